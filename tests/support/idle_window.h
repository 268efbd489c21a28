#pragma once
// Measuring a window at rest: the frames it renders and the processor time the process spends
// while nothing happens on screen; and the memory the process holds.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace velk::test {

// User and system time of the whole process (every thread, the renderer's included), in seconds.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's resident memory in bytes (0 where the system does not tell).
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// What a window did over a span of rest.
struct IdleFigures {
    int frames = 0;          // frames the window put on screen
    double cpuSeconds = 0;   // processor time of the process
    double wallSeconds = 0;
    // The processor time as a share of one core, in percent.
    double cpuPercent() const { return wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0; }
};

// Runs the event loop for `ms` while counting the window's frames and the process's time.
inline IdleFigures measureIdle(QQuickWindow *window, int ms)
{
    IdleFigures figures;
    QEventLoop loop;
    const auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                                          [&figures] { ++figures.frames; }, Qt::DirectConnection);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    figures.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = processCpuSeconds() - cpuBefore;
    QObject::disconnect(counter);
    return figures;
}

} // namespace velk::test
