/*
 * Answers what a view asks about the order's line cards: roleNames gives the names a delegate
 * binds to, and data gives the value of one role in one row. The rows belong to the keyed base
 * model, whose rowOf finds the card for an index. An index without a card, or a role not handled
 * here, gives an invalid QVariant.
 */
#include "order/order_lines_model.h"

namespace velk {

OrderLinesModel::OrderLinesModel(QObject *parent) : OrderLinesModelBase(parent) {}

QVariant OrderLinesModel::data(const QModelIndex &index, int role) const
{
    const LineCard *card = rowOf(index);
    if (!card)
        return {};
    const LineCard &c = *card;
    switch (role) {
    case NameRole:
        return c.name;
    case DescriptionRole:
        return c.description;
    case DetailRole:
        return c.detail;
    case PriceChangedRole:
        return c.priceChanged;
    case ServerPriceTextRole:
        return c.serverPriceText;
    case FaultRole:
        return c.fault;
    default:
        return {};
    }
}

QHash<int, QByteArray> OrderLinesModel::roleNames() const
{
    // A role that data() answers needs its name here too, or QML delegates cannot reach it.
    return {{NameRole, "name"},
            {DescriptionRole, "description"},
            {DetailRole, "detail"},
            {PriceChangedRole, "priceChanged"},
            {ServerPriceTextRole, "serverPriceText"},
            {FaultRole, "fault"}};
}

} // namespace velk
