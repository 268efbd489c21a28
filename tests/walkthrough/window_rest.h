#pragma once
// The walk-throughs wait for the program's window to come to rest before they tap, measure or
// picture it: no page sliding, no popup opening or closing, and what they look at standing
// where it is seen over steps of the animation clock, each followed by a rendered frame. The
// waits follow the window's own clock and frames, so a slow machine only takes longer.
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/window_clicks.h"
#include "support/window_fit.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <vector>

namespace velk::test {

// Counts the steps of the clock that drives the window's animations (transitions, behaviours)
// for as long as it lives: an item that stands still over two steps and a frame is not moved by
// any of them.
class AnimationSteps : public QAbstractAnimation {
public:
    AnimationSteps() { start(); }
    // Stopped, and Qt's bookkeeping of the stop (queued calls) run at once: left for later, it
    // could cross a scroll bar's fading pause starting meanwhile, and Qt then warns that it stops
    // an animation driver already stopped.
    ~AnimationSteps() override
    {
        stop();
        for (int i = 0; i < 2; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    int duration() const override { return -1; } // runs until it goes
    int count() const { return m_count; }

protected:
    void updateCurrentTime(int time) override
    {
        if (time != m_last)
            ++m_count;
        m_last = time;
    }

private:
    int m_count = 0;
    int m_last = -1;
};

// The warnings that speak of the program: all but the one Qt's animation bookkeeping may print
// when the step counter above stops just as a scroll bar's fading pause starts (it then stops a
// driver that is stopped already; nothing on screen changes).
inline QStringList programWarnings(QStringList warnings)
{
    warnings.removeAll(QStringLiteral("QUnifiedTimer::stopAnimationDriver: driver is not running"));
    return warnings;
}

// The first item of the window with that object name that is visible with all its ancestors
// (disabled ones too); null when none is.
inline QQuickItem *seenItem(const QString &name)
{
    QQuickWindow *window = mainWindow();
    if (!window)
        return nullptr;
    for (QQuickItem *item : itemsBelow(window->contentItem()))
        if (item->objectName() == name && item->isVisible()) {
            bool seen = true;
            for (QQuickItem *up = item->parentItem(); up && seen; up = up->parentItem())
                seen = up->isVisible();
            if (seen)
                return item;
        }
    return nullptr;
}

// No page or popup of the window on its way: every page stack with no push, pop or replace
// running (the pages that went are gone, the one that came is in its place), and every popup
// (drawers, menus, lists, tips) either shut or wholly open.
inline bool nothingOnItsWay()
{
    QQuickWindow *window = mainWindow();
    if (!window)
        return false;
    for (QQuickItem *item : itemsBelow(window->contentItem())) {
        if (item->inherits("QQuickStackView") && item->property("busy").toBool())
            return false;
        QObject *popup = item->parent();
        if (popup && popup->inherits("QQuickPopup") && popup->property("visible").toBool()
            && !popup->property("opened").toBool())
            return false;
    }
    return true;
}

// What the window shows on top: the open dialogs, else the current page; and the side menu
// while it is shown.
inline QList<QQuickItem *> topOfTheWindow()
{
    QList<QQuickItem *> top;
    if (QQuickItem *host = seenItem(QStringLiteral("dialogHost")))
        for (QQuickItem *slot : host->childItems())
            for (QQuickItem *child : slot->childItems())
                if (child->inherits("QQuickLoader"))
                    if (auto *dialog = child->property("item").value<QQuickItem *>())
                        top << dialog;
    if (top.isEmpty())
        if (QQuickItem *routes = seenItem(QStringLiteral("navigatorHost")))
            if (auto *page = routes->property("currentItem").value<QQuickItem *>())
                top << page;
    if (QQuickItem *menu = seenItem(QStringLiteral("menuDrawer")))
        top << menu;
    return top;
}

// Where each item is seen and how opaque it is drawn; an item that went counts as nothing seen.
struct ItemLook {
    QRectF seen;
    qreal opacity = 0;
    bool operator==(const ItemLook &) const = default;
};

inline std::vector<ItemLook> lookOf(const QList<QPointer<QQuickItem>> &items)
{
    std::vector<ItemLook> looks;
    for (const QPointer<QQuickItem> &item : items) {
        ItemLook look;
        if (item && item->isVisible()) {
            look.seen = visiblePart(item);
            look.opacity = 1;
            for (const QQuickItem *up = item; up; up = up->parentItem())
                look.opacity *= up->opacity();
        }
        looks.push_back(look);
    }
    return looks;
}

// Waits until the items that `items` gives (asked again at each look: a screen may rebuild them)
// look the same before and after two steps of the animation clock and a frame drawn after them.
inline bool standStill(const std::function<QList<QQuickItem *>()> &items, int ms = kEventWaitMs)
{
    QQuickWindow *window = mainWindow();
    if (!window)
        return false;
    const QDeadlineTimer deadline(ms);
    AnimationSteps steps;
    int frames = 0;
    // (the count goes with `steps`: a frame reported after the wait reaches nothing)
    QObject::connect(window, &QQuickWindow::frameSwapped, &steps, [&frames] { ++frames; });
    const auto current = [&items] {
        QList<QPointer<QQuickItem>> out;
        for (QQuickItem *item : items())
            out << item;
        return out;
    };
    while (!deadline.hasExpired()) {
        const QList<QPointer<QQuickItem>> watched = current();
        const std::vector<ItemLook> before = lookOf(watched);
        const int from = steps.count();
        if (!QTest::qWaitFor([&] { return steps.count() >= from + 2; }, int(deadline.remainingTime())))
            return false;
        const int drawn = frames;
        window->update();
        if (!QTest::qWaitFor([&] { return frames > drawn; }, int(deadline.remainingTime())))
            return false;
        const QList<QPointer<QQuickItem>> again = current();
        if (again == watched && lookOf(again) == before)
            return true;
    }
    return false;
}

// Waits until that item stands still where it is seen; false when it goes meanwhile.
inline bool standsStill(QQuickItem *item, int ms = kEventWaitMs)
{
    QPointer<QQuickItem> guard(item);
    return item && standStill([guard] { return guard ? QList<QQuickItem *>{guard.data()} : QList<QQuickItem *>{}; }, ms)
        && guard;
}

// The window at rest: its pages in place, its popups shut or open, and what it shows on top
// standing still, with the shown items of these names as well.
inline bool windowAtRest(const QStringList &alsoNamed = {}, int ms = kEventWaitMs)
{
    const QDeadlineTimer deadline(ms);
    const auto left = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    const auto watched = [alsoNamed] {
        QList<QQuickItem *> items = topOfTheWindow();
        for (const QString &name : alsoNamed)
            items << seenItem(name); // null while none is shown: "nothing seen" then
        return items;
    };
    while (!deadline.hasExpired()) {
        if (!settle(nothingOnItsWay, left()))
            return false;
        // a page or popup that started to move meanwhile is waited for again
        if (standStill(watched, left()) && nothingOnItsWay())
            return true;
    }
    return false;
}

} // namespace velk::test
