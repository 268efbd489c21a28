#pragma once
// What the window would wait to draw: the longest time the event loop of this thread left a
// 1 ms timer waiting, while the probe is alive, and how often it waited a frame or more; and
// the most processor time the thread itself spent in one such wait (its own work, without the
// time a busy machine kept it from running). A turn can be marked while it runs (`markTurn`):
// the longest wait and processor time of the turns marked with one name are kept apart (a
// screen's creation, say; one turn may carry several names).
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <utility>

class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 late = now - m_last - 1000000;
            m_longest = std::max(m_longest, late);
            m_overFrame += late >= 16000000;
            m_last = now;
            const qint64 cpu = threadCpuNs();
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            for (const QString &name : std::as_const(m_marks)) {
                Turn &t = m_marked[name];
                t.ms = std::max(t.ms, double(late) / 1e6);
                t.cpuMs = std::max(t.cpuMs, double(cpu - m_lastCpu) / 1e6);
            }
            m_marks.clear();
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    // The most processor time this thread spent between two ticks of the timer.
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }
    // How many times the timer waited a frame (16 ms) or more.
    int overFrame() const { return m_overFrame; }
    // Called during a turn of the loop: that turn's wait and processor time are kept under the name.
    void markTurn(const QString &name) { m_marks.insert(name); }
    // The longest of the turns marked with the name (-1 while none has ended).
    double markedMs(const QString &name) const { return m_marked.value(name).ms; }
    double markedCpuMs(const QString &name) const { return m_marked.value(name).cpuMs; }

    // The processor time this thread has spent.
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

private:

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestCpu = 0;
    int m_overFrame = 0;
    struct Turn {
        double ms = -1;
        double cpuMs = -1;
    };
    QSet<QString> m_marks; // of the turn running
    QHash<QString, Turn> m_marked;
};
