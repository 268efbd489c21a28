#pragma once
// Finding the shown items of the program's window by object name and clicking them as the user
// does, for the walk-through tests.
#include "support/main_window.h"
#include "support/order_entry.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>

namespace velk::test {

// The shown item of the window with that object name; null when none is shown.
inline QQuickItem *shownItemBelow(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name && item->isEnabled() && item->width() > 0)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = shownItemBelow(child, name))
            return found;
    return nullptr;
}

inline QQuickItem *shownItem(const QString &name)
{
    QQuickWindow *window = mainWindow();
    return window ? shownItemBelow(window->contentItem(), name) : nullptr;
}

// Scrolls the nearest scrolling ancestor so that the item sits in its upper part, clear of
// the toasts at the bottom, as the user would scroll.
inline void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->property("contentY").isValid() || !p->property("contentHeight").isValid())
            continue;
        if (p->property("contentHeight").toReal() <= p->height())
            break; // nothing to scroll
        const QPointF inView = item->mapToItem(p, QPointF(0, 0));
        if (inView.y() > p->height() / 3)
            p->setProperty("contentY", p->property("contentY").toReal() + inView.y() - 16);
        break;
    }
}

// A click in the middle of that shown item, as the user's. The item is scrolled into the window
// first, again while a view still being laid out (a slow machine) leaves it outside.
inline bool click(const QString &name)
{
    QQuickItem *item = nullptr;
    QPointF centre;
    const bool inWindow = settle([&] {
        item = shownItem(name);
        if (!item)
            return false;
        scrollIntoView(item);
        QTest::qWait(150);
        item = shownItem(name); // found again: the wait may have rebuilt it
        if (!item)
            return false;
        centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return QRectF(0, 0, mainWindow()->width(), mainWindow()->height()).contains(centre);
    });
    if (!inWindow)
        return false;
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}

} // namespace velk::test
