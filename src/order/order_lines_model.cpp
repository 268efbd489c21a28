#include "order/order_lines_model.h"

#include <algorithm>

namespace velk {

OrderLinesModel::OrderLinesModel(QObject *parent) : QAbstractListModel(parent) {}

int OrderLinesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant OrderLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_cards.size()))
        return {};
    const LineCard &c = m_cards[std::size_t(index.row())];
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
    default:
        return {};
    }
}

QHash<int, QByteArray> OrderLinesModel::roleNames() const
{
    return {{NameRole, "name"},
            {DescriptionRole, "description"},
            {DetailRole, "detail"},
            {PriceChangedRole, "priceChanged"},
            {ServerPriceTextRole, "serverPriceText"}};
}

void OrderLinesModel::sync(std::vector<LineCard> cards)
{
    const auto keyIn = [](const std::vector<LineCard> &list, std::size_t from, quint64 key) {
        return std::any_of(list.begin() + std::ptrdiff_t(from), list.end(),
                           [key](const LineCard &c) { return c.key == key; });
    };
    // Lines that left the order, from the last one up.
    for (int row = int(m_cards.size()) - 1; row >= 0; --row) {
        if (keyIn(cards, 0, m_cards[std::size_t(row)].key))
            continue;
        beginRemoveRows({}, row, row);
        m_cards.erase(m_cards.begin() + row);
        endRemoveRows();
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i < m_cards.size() && m_cards[i].key == cards[i].key) {
            if (!(m_cards[i] == cards[i])) {
                m_cards[i] = cards[i];
                const QModelIndex at = index(int(i));
                emit dataChanged(at, at);
            }
            continue;
        }
        if (!keyIn(m_cards, i, cards[i].key)) {
            beginInsertRows({}, int(i), int(i));
            m_cards.insert(m_cards.begin() + std::ptrdiff_t(i), cards[i]);
            endInsertRows();
            continue;
        }
        // A line moved: the rows are laid out again from the new order.
        beginResetModel();
        m_cards = std::move(cards);
        endResetModel();
        return;
    }
}

} // namespace velk
