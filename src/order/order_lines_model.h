#pragma once
// The order's lines as the screen draws them: one row per line with named roles. A change of
// the lines updates only the rows that changed (a line edit is one dataChanged), so the screen
// keeps every other line's card as it is.
#include "platform/keyed_rows_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velk {

// What one line's card shows.
struct LineCard {
    quint64 key = 0; // the line's handle while it is in the order
    QString name;
    QString description;
    QString detail; // quantity, price and tax text
    bool priceChanged = false;
    QString serverPriceText;
    // Why the line may not be sold as it stands (a line rule it breaks); "" when it may.
    QString fault;

    bool operator==(const LineCard &) const = default;
};

using OrderLinesModelBase = KeyedRowsModel<LineCard, &LineCard::key>;

class OrderLinesModel : public OrderLinesModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OrderNewPageState")
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DescriptionRole,
        DetailRole,
        PriceChangedRole,
        ServerPriceTextRole,
        FaultRole,
    };

    explicit OrderLinesModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<LineCard> &cards() const { return m_rows; }
    // Brings the rows to these cards: lines that left are removed, new ones inserted where
    // they stand, and the rows of kept lines whose card differs report dataChanged.
    void sync(std::vector<LineCard> cards) { syncRows(std::move(cards)); }
};

} // namespace velk
