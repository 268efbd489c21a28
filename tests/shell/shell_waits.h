#pragma once
// What the shell's tests wait on instead of a time: the window's next frame, the route view at
// rest with its page loaded and its requests answered, the keyboard focus where a key is meant
// to land, and the moment a stopped timer would have ticked.
#include "app/navigator.h"
#include "platform/http.h"
#include "support/order_entry.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QtTest>

namespace velk::test {

// How long a wait for an event may take before the test gives up (the suite's limit).
constexpr int kEventMs = kEventWaitMs;

// The window has drawn a frame since this call: everything changed before it is laid out and
// painted, and the events queued before it have been delivered.
inline bool frameDrawn(QQuickWindow *window, int ms = kEventMs)
{
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    window->update();
    return frames.count() > 0 || frames.wait(ms);
}

inline QQuickItem *navigatorHost(QQuickWindow *window)
{
    if (auto *host = window->findChild<QQuickItem *>(QStringLiteral("navigatorHost")))
        return host;
    return window->contentItem()->findChild<QQuickItem *>(QStringLiteral("navigatorHost"));
}

// The route view follows the navigator and rests: no page transition running, one page per
// route, and the top route's page loaded.
inline bool routesAtRest(QQuickWindow *window)
{
    QQuickItem *host = navigatorHost(window);
    if (!host || host->property("busy").toBool() || host->property("depth").toInt() != Navigator::instance().depth())
        return false;
    auto *top = host->property("currentItem").value<QQuickItem *>();
    if (Navigator::instance().depth() == 0)
        return top == nullptr;
    if (!top || top->property("page").toString() != Navigator::instance().currentPage())
        return false;
    for (QQuickItem *child : top->childItems()) // the frame's loader of the page
        if (child->property("status").isValid())
            return child->property("status").toInt() == 1 /* Loader.Ready */ && child->property("item").value<QObject *>();
    return false;
}

// The page on top has come in: shown with no transition running, what it asked the server
// answered and handled, and drawn.
inline bool pageCameIn(QQuickWindow *window, int ms = kEventMs)
{
    return settle([window] { return routesAtRest(window); }, ms) && requestsSettled(ms) && frameDrawn(window, ms);
}

// The keyboard focus lies inside `item` (a key pressed now reaches it).
inline bool focusWithin(QQuickWindow *window, const QQuickItem *item)
{
    const QQuickItem *focus = window->activeFocusItem();
    return item && focus && (focus == item || item->isAncestorOf(focus));
}

// Waits until a timer started now with twice `intervalMs` has fired. Timers of one thread fire
// in the order they fall due, so the next tick of a timer of that interval still running would
// have been delivered first (a coarse timer's slack included): what a test waits for that
// proves such a timer ticks no more.
inline bool intervalPassed(int intervalMs, int ms = kEventMs)
{
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&marker, &QTimer::timeout);
    marker.start(2 * intervalMs);
    return fired.wait(std::max(ms, 4 * intervalMs));
}

} // namespace velk::test
