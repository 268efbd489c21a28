#pragma once
// Finding the shown items of the program's window by object name and clicking them as the user
// does, for the walk-through tests.
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/scan_keys.h"
#include "support/waits.h"
#include "support/window_fit.h"

#include "app/custom_search_field.h"
#include "app/scan_input.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <algorithm>
#include <QQuickWindow>
#include <QtTest/QtTest>

#include <functional>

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

// The order detail's header: no two of its items (the electronic-invoice block, the customer's
// name, the date, the document type, the status and the credit-memo pill) overlap; the pairs
// that do ("a/b"), and the items of the header that do not show, otherwise.
inline QStringList headerCovered()
{
    const QStringList shownAlways{QStringLiteral("electronicInvoiceBlock"), QStringLiteral("customerName"),
                                  QStringLiteral("createdText"), QStringLiteral("statusPill")};
    const QStringList names = shownAlways + QStringList{QStringLiteral("headerDocType"), QStringLiteral("creditMemoPill")};
    QStringList covered;
    std::vector<std::pair<QString, QRectF>> boxes;
    for (const QString &name : names) {
        QQuickItem *item = shownItem(name);
        if (item && item->height() > 0)
            boxes.emplace_back(name, sceneBox(item));
        else if (shownAlways.contains(name))
            covered << QStringLiteral("no ") + name;
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].second.intersects(boxes[j].second))
                covered << boxes[i].first + u'/' + boxes[j].first;
    return covered;
}

// Whether the window's keyboard focus lies inside the open dialog (the place that keeps it).
inline bool focusInDialog()
{
    QQuickWindow *window = mainWindow();
    for (QQuickItem *item = window ? window->activeFocusItem() : nullptr; item; item = item->parentItem())
        if (item->inherits("velk::FocusFence"))
            return true;
    return false;
}

// Keys typed this fast may begin a scan: they reach where the keyboard is once the pause after
// them has handed them on as typed. False when they are still held at the event limit.
inline bool typedKeysHandedOn()
{
    return settle([] { return !ScanInput::instance().holdsKeys(); });
}

// Tab three times and `text` typed while a dialog is open, as a user who thinks the form behind
// still has the keys; false when the focus left the dialog at any point.
inline bool tabsAndKeysInTheDialog(const QString &text)
{
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(mainWindow(), Qt::Key_Tab);
        if (!focusInDialog())
            return false;
    }
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, mainWindow(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, mainWindow(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    return typedKeysHandedOn() && focusInDialog();
}

// Scrolls the nearest scrolling ancestor so that the item sits in its upper part, clear of
// the toasts at the bottom, as the user would scroll. An item left above the view (the view was
// scrolled before the screen laid itself out anew and moved it up) is scrolled back down into it.
inline void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->property("contentY").isValid() || !p->property("contentHeight").isValid())
            continue;
        const qreal contentY = p->property("contentY").toReal();
        const QPointF inView = item->mapToItem(p, QPointF(0, 0));
        if (inView.y() < 0) { // above the view: back to where it is seen, no higher than the top
            const qreal top = p->property("originY").isValid() ? p->property("originY").toReal() : 0;
            p->setProperty("contentY", std::max(top, contentY + inView.y() - 16));
            break;
        }
        if (p->property("contentHeight").toReal() <= p->height())
            break; // nothing to scroll
        if (inView.y() > p->height() / 3)
            p->setProperty("contentY", contentY + inView.y() - 16);
        break;
    }
}

// The part of the window where that item can be seen: its own box cut by every ancestor that
// clips (a scrolling view shows only what is inside it) and by the window.
inline QRectF visiblePart(QQuickItem *item)
{
    QRectF seen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->clip())
            seen &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    if (QQuickWindow *window = item->window())
        seen &= QRectF(0, 0, window->width(), window->height());
    return seen;
}

// Waits until the shown item of that name stands still in the window, found again after every
// step (the screen may rebuild it): the animation clock ticked and a frame drawn with its seen
// part unchanged. False when it is gone or still moving at the limit.
inline bool shownItemStandsStill(const QString &name)
{
    const auto where = [&name] {
        QQuickItem *item = shownItem(name);
        return item ? visiblePart(item) : QRectF(-1, -1, 0, 0);
    };
    return standsStill(mainWindow(), where) && shownItem(name) != nullptr;
}

// The side menu slid in all the way: the loader that slides it has come to rest.
inline bool menuSlidIn()
{
    QQuickItem *menu = shownItem(QStringLiteral("menuDrawer"));
    QQuickItem *slide = menu ? menu->parentItem() : nullptr;
    return slide && slide->property("shown").toReal() == 1.0;
}

// A click in the middle of that shown item, as the user's. The item is scrolled into the window
// first, again while a view still being laid out (a slow machine) leaves it outside; the click
// waits until the item stands still where it is seen, so it lands where the user would tap and
// not where the item was before the screen laid itself out anew.
inline bool click(const QString &name)
{
    QQuickItem *item = nullptr;
    QPointF centre;
    const bool inWindow = settle([&] {
        item = shownItem(name);
        if (!item)
            return false;
        scrollIntoView(item);
        const QRectF before = visiblePart(item);
        if (!shownItemStandsStill(name))
            return false;
        item = shownItem(name); // found again: the wait may have rebuilt it
        if (!item)
            return false;
        const QRectF seen = visiblePart(item);
        centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return seen == before && seen.contains(centre);
    });
    if (!inWindow)
        return false;
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// The logic behind a shown CustomSearchField of the window.
inline CustomSearchFieldState *searchStateOf(const QString &fieldName)
{
    QQuickItem *field = shownItem(fieldName);
    return field ? field->property("searchState").value<CustomSearchFieldState *>() : nullptr;
}

// The search field tapped and `text` typed into it with the keyboard, replacing what it held.
// Without `enter` the keys go as fast as they can; with it they are a person's, and Enter follows
// them (keys as fast as a scanner's that end in Enter are a scan, which scan_keys.h types).
inline bool typeIntoSearchField(const QString &fieldName, const QString &text, bool enter = false)
{
    QQuickItem *field = shownItem(fieldName);
    QQuickItem *input = field ? field->property("input").value<QQuickItem *>() : nullptr;
    if (!input)
        return false;
    scrollIntoView(field);
    if (!shownItemStandsStill(fieldName))
        return false;
    field = shownItem(fieldName); // found again: the wait may have rebuilt it
    input = field ? field->property("input").value<QQuickItem *>() : nullptr;
    if (!input)
        return false;
    const QPointF centre = input->mapToScene(QPointF(input->width() / 2, input->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    if (!settle([input] { return input->hasActiveFocus(); }))
        return false;
    QTest::keyClick(mainWindow(), Qt::Key_A, Qt::ControlModifier); // what the field held is replaced
    if (enter) {
        typeAsPerson(mainWindow(), text, true);
        return true;
    }
    for (const QChar c : text)
        QTest::keyClick(mainWindow(), c.toLatin1());
    // before the keys are handed on, a tap would hand them on and land on a list they change
    return typedKeysHandedOn();
}

// The first row of the field's shown list whose entry `pick` takes, tapped as the user taps it
// (the list scrolled to it first) until the field has taken it; false when no such row came. A
// late answer may rebuild the list between the press and the release, when the tap takes
// nothing and a user taps the row again where it is now.
inline bool tapSuggestion(const QString &fieldName, const std::function<bool(const Json &)> &pick)
{
    QPointer<CustomSearchFieldState> state = searchStateOf(fieldName);
    if (!state)
        return false;
    QSignalSpy chosen(state.data(), &CustomSearchFieldState::choiceMade);
    // The row of the entry `pick` takes; -1 while the list does not show it.
    const auto listedRow = [&] {
        int row = -1;
        const auto &rows = state->suggestions()->rows();
        for (std::size_t i = 0; i < rows.size() && row < 0; ++i)
            if (!rows[i].isCreate && pick(rows[i].entry))
                row = int(i);
        return row >= 0 && state->listOpen() && shownItem(QStringLiteral("suggestionList")) != nullptr ? row : -1;
    };
    // Everything found again on every try: a late answer may list the suggestions anew, moving
    // the entry to another row or rebuilding the list while it is scrolled to it.
    QPointF centre;
    return settle([&] {
        if (!chosen.isEmpty())
            return true;
        if (!state)
            return false;
        const int row = listedRow();
        if (row < 0)
            return false;
        QQuickItem *list = shownItem(QStringLiteral("suggestionList"));
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 2 /* ListView.Contain */));
        const QString rowName = QStringLiteral("suggestionRow%1").arg(row);
        const auto where = [&] {
            QQuickItem *shownList = shownItem(QStringLiteral("suggestionList"));
            QQuickItem *item = shownList ? shownItemBelow(shownList, rowName) : nullptr;
            return item ? visiblePart(item) : QRectF(-1, -1, 0, 0);
        };
        if (!standsStill(mainWindow(), where) || listedRow() != row)
            return false;
        const QRectF seen = where();
        if (seen.isEmpty())
            return false;
        centre = seen.center();
        QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
        return !chosen.isEmpty();
    });
}

} // namespace velk::test
