#pragma once
// What of the program's window a user can see and reach: controls outside the window, what is
// drawn over what, and the tip a control shows under the resting mouse.
#include "support/waits.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtTest/QtTest>

#include <algorithm>

namespace velk::test {

// Every item drawn below `item`, through the visual tree (pages made by the StackView are not
// QObject children of the window).
inline QList<QQuickItem *> itemsBelow(QQuickItem *item)
{
    QList<QQuickItem *> out;
    for (QQuickItem *child : item->childItems()) {
        out << child;
        out += itemsBelow(child);
    }
    return out;
}

// The item's box in the window.
inline QRectF sceneBox(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The part of the item's box the user sees: cut by every clipping item above it and by the
// window; empty when nothing of it shows.
inline QRectF seenBox(const QQuickItem *item)
{
    QRectF box = sceneBox(item);
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            box = box.intersected(sceneBox(up));
    if (item->window())
        box = box.intersected(QRectF(0, 0, item->window()->width(), item->window()->height()));
    return box;
}

// The shown controls of the window outside it and inside no view that scrolls to them, one
// line each; `controls` counts the shown controls.
inline QStringList controlsOutOfReach(QQuickWindow *window, int &controls)
{
    const QRectF shown(0, 0, window->width(), window->height());
    QStringList outside;
    for (QQuickItem *item : itemsBelow(window->contentItem())) {
        if (!item->isVisible() || !item->inherits("QQuickControl") || item->width() <= 0 || item->height() <= 0)
            continue;
        ++controls;
        const QRectF box = sceneBox(item);
        if (shown.adjusted(-1, -1, 1, 1).contains(box))
            continue;
        // inside a view that scrolls to it?
        bool reachable = false;
        for (QQuickItem *up = item->parentItem(); up && !reachable; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto *content = up->property("contentItem").value<QQuickItem *>();
            const QRectF inContent = content ? item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height())) : QRectF();
            const QRectF view = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            const bool viewShown = view.bottom() <= shown.bottom() + 1 && view.right() <= shown.right() + 1;
            if (up->inherits("QQuickItemView")) { // a list scrolls to each of its rows; its size is an estimate
                reachable = viewShown;
                continue;
            }
            reachable = content && viewShown && inContent.bottom() <= up->property("contentHeight").toReal() + 1
                        && inContent.right() <= std::max(up->width(), up->property("contentWidth").toReal()) + 1;
        }
        if (!reachable)
            outside << QStringLiteral("%1 %2 at %3,%4 %5x%6")
                           .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
                           .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
    }
    return outside;
}

// The shown controls (buttons, fields, ...) under `item` whose seen part meets `area`, one line
// each; `item` itself, what is inside it and what holds it are left out.
inline QStringList controlsMeeting(QQuickItem *under, const QRectF &area, const QQuickItem *except = nullptr)
{
    QStringList met;
    for (QQuickItem *item : itemsBelow(under)) {
        if (!item->isVisible() || item == except || item->width() <= 0 || item->height() <= 0)
            continue;
        if (!item->inherits("QQuickAbstractButton") && !item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit")
            && !item->inherits("QQuickComboBox"))
            continue;
        if (except && (except->isAncestorOf(item) || item->isAncestorOf(except)))
            continue;
        const QRectF seen = seenBox(item);
        if (!seen.isEmpty() && seen.intersects(area))
            met << QStringLiteral("%1 %2 at %3,%4 %5x%6")
                       .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
                       .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height());
    }
    return met;
}

// The mouse brought to rest on `control`: the box in the window of the tip it then shows; an
// empty box when no tip shows.
inline QRectF hoverTip(QQuickWindow *window, QQuickItem *control)
{
    QObject *attached = nullptr;
    for (QObject *child : control->children())
        if (child->inherits("QQuickToolTipAttached"))
            attached = child;
    if (!attached)
        return {};
    auto *tip = attached->property("toolTip").value<QObject *>();
    if (!tip)
        return {};
    QTest::mouseMove(window, QPoint(1, 1)); // from elsewhere, as a mouse arrives
    frameRendered(window);                  // the hover is taken up at the next frame
    QTest::mouseMove(window, sceneBox(control).center().toPoint());
    if (!QTest::qWaitFor([tip] { return tip->property("opened").toBool(); }, kEventWaitMs))
        return {};
    // placed once its text is in and its opening has run
    const auto box = [tip] {
        auto *background = tip->property("background").value<QQuickItem *>();
        return background ? sceneBox(background) : QRectF();
    };
    standsStill(window, box);
    return box();
}

} // namespace velk::test
