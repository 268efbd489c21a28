#pragma once
// The scheduler's figures of every thread at a named moment, for seeing where a span's wall time
// went on a busy machine: with VELK_BENCH_SCHEDSTAT=<file>, each mark appends to the file a line
// "MARK <name> <monotonic ns>" and, for each thread of this process ("app") and of the process
// VELK_BENCH_SIM_PID ("sim"), a line "<who> <tid> <thread name> <ns on a core> <ns waiting for a
// core> <slices run>" (/proc/<pid>/task/<tid>/schedstat). bench/schedstat_spans.py sums the
// spans between a name's "start" and "end" marks. Without the variable a mark does nothing.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <ctime>

namespace sched_marks {

inline void appendThreads(QByteArray &out, const char *who, const QString &pid)
{
    const QDir tasks(QStringLiteral("/proc/") + pid + QStringLiteral("/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid) + QStringLiteral("/comm"));
        QFile schedstat(tasks.filePath(tid) + QStringLiteral("/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        QByteArray name = comm.readAll().trimmed();
        name.replace(' ', '_');
        out += who + QByteArray(" ") + tid.toUtf8() + ' ' + name + ' ' + schedstat.readAll().trimmed() + '\n';
    }
}

inline void mark(const QString &name)
{
    static const QString path = qEnvironmentVariable("VELK_BENCH_SCHEDSTAT");
    if (path.isEmpty())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    QByteArray out = "MARK " + QString(name).replace(u' ', u'_').toUtf8() + ' '
        + QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) + '\n';
    appendThreads(out, "app", QStringLiteral("self"));
    if (qEnvironmentVariableIsSet("VELK_BENCH_SIM_PID"))
        appendThreads(out, "sim", qEnvironmentVariable("VELK_BENCH_SIM_PID"));
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(out);
}

} // namespace sched_marks
