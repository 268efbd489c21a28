/*
 * Serves the payment rows to QML. data() turns an index and a role number into one value,
 * roleNames() supplies the names QML binds to, and rowAt() joins the two into a map for a caller
 * that wants a whole row. New content comes in through sync(), which leaves the row-by-row update
 * to the keyed base and adds the count signal.
 */
#include "order/order_payment_rows_model.h"

#include "app/text_controller.h"

namespace velk {

OrderPaymentRowsModel::OrderPaymentRowsModel(QObject *parent) : OrderPaymentRowsModelBase(parent) {}

QVariant OrderPaymentRowsModel::data(const QModelIndex &index, int role) const
{
    const PaymentRow *row = rowOf(index);
    if (!row)
        return {};
    const PaymentRow &r = *row;
    switch (role) {
    case MethodIdRole:
        return QVariant::fromValue<qint64>(r.id);
    case NameRole:
        return r.name;
    case FieldRole:
        return QVariant::fromValue<TextController *>(r.field);
    case IsDiscountRole:
        return r.traits().discount;
    case IsRetireDiscountRole:
        return r.traits().programDiscount();
    case IsGlobalDiscountRole:
        return r.traits().typedDiscount();
    case IsCashRole:
        return r.traits().givesChange;
    case IsYappyRole:
        return r.traits().needsService;
    case HeadingRole:
        return r.heading;
    case SpaceBeforeRole:
        return r.spaceBefore;
    case LockedRole:
        return r.locked;
    default:
        return {};
    }
}

// A new role needs an entry here as well as its case in data(): rowAt() walks this table, so a
// role without a name is absent from its map too.
QHash<int, QByteArray> OrderPaymentRowsModel::roleNames() const
{
    return {{MethodIdRole, "methodId"},
            {NameRole, "name"},
            {FieldRole, "field"},
            {IsDiscountRole, "isDiscount"},
            {IsRetireDiscountRole, "isRetireDiscount"},
            {IsGlobalDiscountRole, "isGlobalDiscount"},
            {IsCashRole, "isCash"},
            {IsYappyRole, "isYappy"},
            {HeadingRole, "heading"},
            {SpaceBeforeRole, "spaceBefore"},
            {LockedRole, "locked"}};
}

QVariantMap OrderPaymentRowsModel::rowAt(int row) const
{
    QVariantMap out;
    if (row < 0 || row >= rowCount())
        return out;
    const QModelIndex at = index(row);
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(QString::fromLatin1(it.value()), data(at, it.key()));
    return out;
}

void OrderPaymentRowsModel::sync(std::vector<PaymentRow> rows)
{
    // The count is read before the rows are replaced, to compare afterwards. Swapping one tender
    // for another in a list of three leaves three, so countChanged stays silent.
    const int before = rowCount();
    syncRows(std::move(rows));
    if (rowCount() != before)
        emit countChanged();
}

} // namespace velk
