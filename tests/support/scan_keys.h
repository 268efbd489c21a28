#pragma once
// Keys typed to a window as a barcode scanner types them and as a person types them, each key
// with the time it was pressed, so that what the program makes of them never depends on how
// fast the test machine is: a scanner's code and its Enter arrive 4 ms apart, all of them before
// the event loop turns once; a person's keys 150 ms apart. The times lie far ahead of the
// window system's own, so that no real key ever seems to belong to these.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtTest/QtTest>

namespace velk::test {

// The time of the next key typed by these helpers; each run of keys starts well after the last.
inline quint64 nextKeyTime(quint64 span)
{
    static quint64 clock = 4'000'000'000ULL;
    clock += 10'000 + span;
    return clock - span;
}

inline void sendTimedKey(QWindow *window, QEvent::Type type, int key, const QString &text, quint64 time)
{
    if (!window)
        return;
    QKeyEvent event(type, key, Qt::NoModifier, text);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(window, &event);
}

inline int keyOf(QChar c)
{
    const char ascii = c.toLatin1();
    return ascii ? int(QTest::asciiToKey(ascii)) : int(Qt::Key_unknown);
}

// A code scanned: its characters and Enter, 4 ms apart, delivered before anything else runs.
inline void scanCode(QWindow *window, const QString &code)
{
    constexpr quint64 kStep = 4;
    quint64 time = nextKeyTime(kStep * quint64(code.size() + 1));
    const QPointer<QWindow> target(window);
    for (const QChar c : code) {
        sendTimedKey(target, QEvent::KeyPress, keyOf(c), QString(c), time);
        sendTimedKey(target, QEvent::KeyRelease, keyOf(c), QString(c), time + 1);
        time += kStep;
    }
    sendTimedKey(target, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"), time);
    sendTimedKey(target, QEvent::KeyRelease, Qt::Key_Return, QStringLiteral("\r"), time + 1);
}

// Keys typed by a person, 150 ms apart (the event loop turning after each), and Enter after
// them when `enter`. The last character reaches its field once the program has seen the pause
// after it: a test waits for the field's text.
inline void typeAsPerson(QWindow *window, const QString &text, bool enter = false)
{
    constexpr quint64 kStep = 150;
    quint64 time = nextKeyTime(kStep * quint64(text.size() + 1));
    const QPointer<QWindow> target(window);
    for (const QChar c : text) {
        sendTimedKey(target, QEvent::KeyPress, keyOf(c), QString(c), time);
        sendTimedKey(target, QEvent::KeyRelease, keyOf(c), QString(c), time + 60);
        QCoreApplication::processEvents();
        time += kStep;
    }
    if (enter) {
        sendTimedKey(target, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"), time);
        sendTimedKey(target, QEvent::KeyRelease, Qt::Key_Return, QStringLiteral("\r"), time + 60);
        QCoreApplication::processEvents();
    }
}

} // namespace velk::test
