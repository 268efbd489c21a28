#pragma once
// The processor time of this process over a span, by who spent it: the window's thread, the
// renderer (the scene graph's render thread and the software rasteriser's threads), the cache's
// store thread and the rest. Read from /proc/self/task/*/stat; a thread that ended within the
// span counts only in the process's whole time (getrusage), which the rest takes up.
#include <QDir>
#include <QFile>
#include <QString>

#include <map>

#include <sys/resource.h>
#include <unistd.h>

struct CpuShares {
    double process = 0; // seconds, every thread
    double window = 0;
    double renderer = 0;
    double store = 0;
    // Of the window's and the store's threads: the seconds spent ready to run but waiting for a
    // core (the scheduler's run queue), and how often each went to sleep waiting for something
    // (each such sleep ends with a wake-up by another thread or an answer).
    double windowQueued = 0;
    double storeQueued = 0;
    qint64 windowSleeps = 0;
    qint64 storeSleeps = 0;
    double rest() const { return process - window - renderer - store; }
};

class ThreadCpuProbe {
public:
    ThreadCpuProbe() : m_start(now()) {}
    // The time spent since the probe was made.
    CpuShares spent() const
    {
        const Sample end = now();
        CpuShares s;
        s.process = end.process - m_start.process;
        for (const auto &[tid, thread] : end.threads) {
            const auto before = m_start.threads.find(tid);
            const double d = thread.seconds - (before != m_start.threads.end() ? before->second.seconds : 0.0);
            const bool had = before != m_start.threads.end();
            const double queued = thread.queued - (had ? before->second.queued : 0.0);
            const qint64 sleeps = thread.sleeps - (had ? before->second.sleeps : 0);
            if (tid == m_pid) {
                s.window += d;
                s.windowQueued += queued;
                s.windowSleeps += sleeps;
            } else if (isRenderer(thread.name)) {
                s.renderer += d;
            } else if (thread.name == u"velk-store") {
                s.store += d;
                s.storeQueued += queued;
                s.storeSleeps += sleeps;
            }
        }
        return s;
    }
    // Whether a thread of that name draws the window: the scene graph's render thread, Mesa's
    // software rasteriser (llvmpipe, softpipe) and its shader compiler.
    static bool isRenderer(const QString &name)
    {
        return name.startsWith(u"QSGRenderThread") || name.startsWith(u"llvmpipe") || name.startsWith(u"softpipe")
            || name.startsWith(u"lp:") || name.startsWith(u"gallium");
    }
    // The names of the threads alive now, for the bench's first lines.
    static QStringList threadNames()
    {
        QStringList names;
        for (const auto &[tid, thread] : now().threads)
            names << thread.name;
        names.removeDuplicates();
        return names;
    }

private:
    struct Thread {
        QString name;
        double seconds = 0;
        double queued = 0; // seconds waiting in the run queue
        qint64 sleeps = 0; // voluntary context switches
    };
    struct Sample {
        double process = 0;
        std::map<qint64, Thread> threads;
    };
    static Sample now()
    {
        Sample s;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        s.process = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        const double tick = double(sysconf(_SC_CLK_TCK));
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(tid) + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // pid (comm) state ppid ... : the name may hold blanks and brackets, the last ')' ends it
            const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
            if (open < 0 || close < open)
                continue;
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (fields.size() < 13)
                continue;
            // fields from the state on: utime is the 12th, stime the 13th
            Thread thread{QString::fromUtf8(line.mid(open + 1, close - open - 1)),
                          (fields[11].toDouble() + fields[12].toDouble()) / tick};
            // schedstat: time on a core, time waiting in the run queue (ns), slices run
            QFile schedstat(tasks.filePath(tid) + QStringLiteral("/schedstat"));
            if (schedstat.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> sched = schedstat.readAll().trimmed().split(' ');
                if (sched.size() >= 2)
                    thread.queued = sched[1].toDouble() / 1e9;
            }
            QFile status(tasks.filePath(tid) + QStringLiteral("/status"));
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray &entry : status.readAll().split('\n'))
                    if (entry.startsWith("voluntary_ctxt_switches:"))
                        thread.sleeps = entry.mid(entry.indexOf(':') + 1).trimmed().toLongLong();
            }
            s.threads[tid.toLongLong()] = thread;
        }
        return s;
    }

    Sample m_start;
    qint64 m_pid = getpid();
};
