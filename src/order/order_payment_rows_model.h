#pragma once
// The payment rows of the order-entry screen: one row per tender type with named roles. A
// change of the rows updates only the rows that changed (locking one row is one dataChanged),
// so the screen keeps every row's field, and its focus, as it is.
#include "order/tender_kind.h"
#include "platform/keyed_rows_model.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velk {

class TextController;

// What one payment row shows.
struct PaymentRow {
    qint64 id = 0; // the tender type
    QString name;
    TextController *field = nullptr; // its amount field (owned by the payment card)
    TenderKind kind = TenderKind::Other; // what its roles "isDiscount" ... "isYappy" say
    QString heading; // text key of a heading above the row, "" for none
    bool spaceBefore = false;
    bool locked = false; // its amount may no longer change

    const TenderTraits &traits() const { return tenderTraits(kind); }
    bool operator==(const PaymentRow &) const = default;
};

using OrderPaymentRowsModelBase = KeyedRowsModel<PaymentRow, &PaymentRow::id>;

class OrderPaymentRowsModel : public OrderPaymentRowsModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by PaymentCardState")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        MethodIdRole = Qt::UserRole + 1,
        NameRole,
        FieldRole,
        // The traits of the row's kind: a discount, the program's discount (the retiree's), a
        // typed discount (a global one), one that gives change (cash), one of the QR service.
        IsDiscountRole,
        IsRetireDiscountRole,
        IsGlobalDiscountRole,
        IsCashRole,
        IsYappyRole,
        HeadingRole,
        SpaceBeforeRole,
        LockedRole,
    };

    explicit OrderPaymentRowsModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<PaymentRow> &rows() const { return m_rows; }
    // One row by its role names ("methodId", "name", "field", ...); empty past the end.
    QVariantMap rowAt(int row) const;
    // Brings the rows to these, keyed by tender type.
    void sync(std::vector<PaymentRow> rows);

signals:
    void countChanged();
};

} // namespace velk
