#pragma once
// The order cards of the history screen in the program's own window, as the walks use them:
// a card scrolled into view, its menu opened with its button and an entry tapped, the pills
// it shows.
#include "history/order_list_page_state.h"
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/waits.h"

#include <QQuickItem>
#include <QtTest/QtTest>

#include <functional>

namespace velk::test::cards {

// The shown item of that name below `root`: hidden branches are passed over.
inline QQuickItem *shownIn(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownIn(child, name))
            return found;
    return nullptr;
}

// A left click in the middle of the item, as the user's.
inline void tap(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
}

// The first row of the shown list whose order offers `code` in its menu and whose order
// passes `also`; -1 when none.
inline int rowOffering(OrderListPageState *s, const QString &code, const std::function<bool(const BookedOrder &)> &also = {})
{
    HistoryEntriesModel *model = s->entries();
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto *order = std::get_if<BookedOrder>(&model->entries()[std::size_t(row)]);
        if (!order || (also && !also(*order)))
            continue;
        for (const QVariant &a : model->index(row).data(HistoryEntriesModel::ActionsRole).toList())
            if (a.toMap().value(QStringLiteral("code")).toString() == code)
                return row;
    }
    return -1;
}

// The row of the order with that id in the shown list; -1 when it is not shown.
inline int rowOfOrder(OrderListPageState *s, qint64 id)
{
    const auto &entries = s->entries()->entries();
    for (std::size_t row = 0; row < entries.size(); ++row)
        if (const auto *order = std::get_if<BookedOrder>(&entries[row]); order && order->id() == id)
            return int(row);
    return -1;
}

// The card of that row, scrolled into view.
inline QQuickItem *cardAt(int row)
{
    QQuickItem *list = shownIn(mainWindow()->contentItem(), QStringLiteral("historyList"));
    if (!list)
        return nullptr;
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* Beginning */));
    QQuickItem *card = nullptr;
    settle([&] {
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, card), Q_ARG(int, row));
        return card != nullptr && card->isVisible();
    });
    return card;
}

// Opens the menu of the card in that row with its button and taps the entry `code`.
inline bool chooseFromCardMenu(int row, const QString &code)
{
    QQuickItem *card = cardAt(row);
    QQuickItem *button = card ? shownIn(card, QStringLiteral("orderMenuButton")) : nullptr;
    if (!button)
        return false;
    // tapped where it stands once the list has stopped moving (found again: the list may rebuild it)
    const auto where = [&] {
        QQuickItem *shown = shownIn(mainWindow()->contentItem(), QStringLiteral("historyList"));
        button = nullptr;
        if (shown) {
            QQuickItem *c = nullptr;
            QMetaObject::invokeMethod(shown, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, c), Q_ARG(int, row));
            button = c ? shownIn(c, QStringLiteral("orderMenuButton")) : nullptr;
        }
        return button ? button->mapRectToScene(QRectF(0, 0, button->width(), button->height())) : QRectF(-1, -1, 0, 0);
    };
    if (!standsStill(mainWindow(), where) || !button)
        return false;
    tap(button);
    const QString name = QStringLiteral("orderAction_") + code;
    if (!settle([&] {
            QQuickItem *entry = shownIn(mainWindow()->contentItem(), name);
            return entry && entry->isEnabled() && entry->height() > 0 && entry->opacity() == 1.0;
        }))
        return false;
    // the menu's entries are made as it opens: tapped once the entry has stopped moving
    QQuickItem *entry = nullptr;
    const auto entryAt = [&] {
        entry = shownIn(mainWindow()->contentItem(), name);
        return entry ? entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height())) : QRectF(-1, -1, 0, 0);
    };
    if (!standsStill(mainWindow(), entryAt) || !entry)
        return false;
    tap(entry);
    return true;
}

// What the card of that row shows: its status pill's text, and "+returned" when its
// credit-memo pill shows.
inline QString cardPills(int row)
{
    QQuickItem *card = cardAt(row);
    if (!card)
        return QStringLiteral("(no card)");
    QString out;
    if (QQuickItem *pill = shownIn(card, QStringLiteral("statusPill")))
        out = pill->property("text").toString();
    if (QQuickItem *pill = shownIn(card, QStringLiteral("creditMemoPill")))
        out += QStringLiteral("+") + pill->property("text").toString();
    return out;
}

} // namespace velk::test::cards
