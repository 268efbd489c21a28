#pragma once
// The order's lines as the screen draws them: one row per line with named roles. A change of
// the lines updates only the rows that changed (a line edit is one dataChanged), so the screen
// keeps every other line's card as it is.
#include <QAbstractListModel>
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

    bool operator==(const LineCard &) const = default;
};

class OrderLinesModel : public QAbstractListModel {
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
    };

    explicit OrderLinesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<LineCard> &cards() const { return m_cards; }
    // Brings the rows to these cards: lines that left are removed, new ones inserted where
    // they stand, and the rows of kept lines whose card differs report dataChanged.
    void sync(std::vector<LineCard> cards);

private:
    std::vector<LineCard> m_cards;
};

} // namespace velk
