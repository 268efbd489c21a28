#pragma once
// The payment card of the order-entry screen: an amount field per tender type, the retiree and
// global discounts, the Yappy QR payment, and whether the payments cover what remains to pay
// with the change they leave. The screen owns it; QML reads it as `state.paymentCard`.
#include "app/text_controller.h"
#include "order/id_set.h"
#include "order/order_payment_rows_model.h"
#include "order/order_records.h"
#include "order/payment_plan.h"
#include "sale/sale_request.h"
#include "order/yappy_payment.h"
#include "platform/json.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velk {

// Tender type id -> the text of its amount field, in the order the fields were added.
class PaymentControllers {
public:
    // The field of the id; null when it has none.
    TextController *field(qint64 id) const;
    bool contains(qint64 id) const { return field(id) != nullptr; }
    // Adds an empty field for the id unless it has one; the field belongs to `owner`.
    TextController *add(qint64 id, QObject *owner);
    const std::vector<std::pair<qint64, TextController *>> &entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }

private:
    std::vector<std::pair<qint64, TextController *>> m_entries;
};

// The Yappy payment a held ticket carries ("yappyTransactionId", with its row among the
// "lockedPayments" once the customer paid it): the transaction and, once paid, the tender type
// and the amount received. None when the ticket holds no transaction. `isYappyTender` tells the
// Yappy tender type by its id.
struct TicketYappyPayment {
    QString transactionId;
    std::optional<qint64> tenderTypeId;
    double amount = 0;
    bool received() const { return tenderTypeId.has_value(); }
};
std::optional<TicketYappyPayment> ticketYappyPayment(const Json &data, const std::function<bool(qint64)> &isYappyTender);
// The kind of a parked payment ({"id", "name", "amount"} among a held ticket's "paymentDetails"):
// a ticket keeps its payments' tender types by name only, which tells Yappy from the rest (any
// other payment reads as TenderKind::Other).
TenderKind parkedTenderKind(const Json &detail);
// A parked ticket's data without its Yappy transaction: the transaction goes, and the Yappy row
// (named so among the ticket's payment details) loses its amount and its lock.
void dropTicketYappyPayment(Json &data);

// What the card reads of the order it pays for, and how it tells the order about its changes.
struct PaymentCardOrder {
    bool isRefund = false;
    // The order's discount arithmetic: its lines, taxes and figures.
    std::function<PaymentPlan()> plan;
    // The screen still stands (checked after every wait).
    std::function<bool()> shown;
    // True, with a notice, while the order may not change (a sale being processed).
    std::function<bool()> refuseChange;
    // A return of a discounted sale: the pre-tax share of the sale's discount its goods carry
    // (0, or unset, for any other order).
    std::function<double()> carriedDiscountBase;
    // The document number the order will take, for the Yappy code.
    std::function<std::optional<QString>()> documentNo;
    // The card changed: the screen rereads it and keeps the order in progress.
    std::function<void()> changed;
    // The order checks again whether the sale may go (the card's coverage among it).
    std::function<void()> validate;
};

class PaymentCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OrderNewPageState")
    // The rows: one per tender type, the discounts first (when discounts are configured).
    Q_PROPERTY(velk::OrderPaymentRowsModel *paymentRows READ paymentRows CONSTANT)
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethodsList NOTIFY paymentsChanged)
    Q_PROPERTY(QVariantList lockedPayments READ lockedPaymentsList NOTIFY paymentsChanged)
    Q_PROPERTY(bool isLoadingPayments READ isLoadingPayments NOTIFY loadingChanged)
    Q_PROPERTY(bool yappyAvailable READ yappyAvailable NOTIFY yappyChanged)
    Q_PROPERTY(bool yappyOpen READ yappyOpen NOTIFY yappyChanged)
    Q_PROPERTY(QVariant yappyTransactionId READ yappyTransactionIdVariant NOTIFY yappyChanged)
    Q_PROPERTY(bool isYappyLoading READ isYappyLoading NOTIFY yappyChanged)
    Q_PROPERTY(QVariantList specialDiscountSummary READ specialDiscountRows NOTIFY coverageChanged)
    Q_PROPERTY(double changeAmount READ changeAmount NOTIFY coverageChanged)
    // Why the sale cannot be processed yet, under the payment rows; "" when nothing is to say.
    Q_PROPERTY(QString paymentMessage READ paymentMessage NOTIFY coverageChanged)
    // What the copy of the sale did with its payments, under the payment rows; "" for nothing.
    Q_PROPERTY(QString paymentNotice READ paymentNotice NOTIFY paymentsChanged)
public:
    PaymentCardState(PaymentCardOrder order, QObject *parent);

    // --- the tender types ---
    // Loads the tender types and gives each its amount field.
    QCoro::Task<void> _loadPayment();
    bool isLoadingPayments() const { return _isLoadingPayments; }
    const std::vector<PaymentMethodRecord> &paymentMethods() const { return _paymentMethods; }
    QVariantList paymentMethodsList() const;
    // The amount field of a tender type; null when it has none.
    TextController *amountField(qint64 tenderTypeId) const { return _paymentControllers.field(tenderTypeId); }

    // --- discounts ---
    // The terminal's discount charge, tax and rate; discounts exist only with all three.
    static DiscountSettings discountSettings();
    static bool discountsConfigured();
    std::vector<PaymentMethodRecord> _orderedDiscountMethods() const;
    std::vector<DiscountLine> _buildDiscountLines() const;
    // What remains to pay once the discount lines are applied.
    double netTotalAmount() const;
    // The total the discount rows may take from: the order's, less the share of the sale's
    // discount a return carries.
    double discountableTotal() const;
    // 25 % of the total with taxes, made reachable.
    double retireDiscountAmount() const;
    // The retiree discount's button: its amount, the global discounts cut to what remains, the
    // ordinary payments emptied when they now exceed what remains to pay (voiding an open Yappy
    // payment first; when that fails nothing changes), and the retiree row locked.
    QCoro::Task<void> _applyRetireDiscount(qint64 methodId);
    // A global discount field's change: capped to what the other discounts leave of the total
    // and, once two decimals are typed, replaced by what its discount line really takes off.
    void _clampGlobalDiscount(qint64 methodId, const QString &typed);
    // The remove-discount button of a retiree or global discount row.
    void _clearRetireDiscount(qint64 methodId);
    // Per discount method with an effect: its name and the amount it takes off the total.
    std::vector<std::pair<QString, double>> specialDiscountSummary() const;
    // The same with the base its discount lines book before tax.
    struct DiscountSummaryRow {
        QString name;
        double amount = 0;
        double base = 0;
        // Why the discount takes less off than was typed ("" when it takes what was typed): the
        // discounts' tax is rounded to the cent, so some amounts cannot be reached exactly.
        QString note;
    };
    std::vector<DiscountSummaryRow> discountSummaryRows() const;
    // discountSummaryRows as {"Name", "Amount", "Base", "Note"} maps.
    QVariantList specialDiscountRows() const;

    // --- amounts and coverage ---
    double _controllerAmount(qint64 tenderTypeId) const;
    // Every amount field, in field order, read to cents.
    std::vector<TypedPayment> typedPayments() const;
    // The tender type with that id, or none.
    std::optional<PaymentMethodRecord> _paymentMethod(qint64 tenderTypeId) const;
    static bool _isDiscountMethod(const std::optional<PaymentMethodRecord> &method);
    // The Yappy tender type (the one that needs the QR service); none when the server has none.
    std::optional<qint64> yappyTender() const;
    // Whether the payments let the sale go once `orderReady` (a customer, lines, no changed
    // price); sets the change and the payment message on the way.
    bool coversSale(bool orderReady);
    double changeAmount() const { return _changeAmount; }
    QString paymentMessage() const;
    // Some amount field holds an amount.
    bool hasAmounts() const;
    QString paymentNotice() const { return m_paymentNotice; }
    // A return of a sale pays back in the tender types the sale was paid with, except Yappy: a
    // Yappy payment cannot be paid back through the card (nothing would pay it out), so the
    // sale's Yappy part goes to the first cash row, and the notice says so; the cashier may move
    // it to any other row. `paid` are the sale's payments (tender type id, amount).
    void takeSalePaymentsForReturn(const std::vector<std::pair<qint64, double>> &paid);
    // The payments the sale sends (the change taken off the cash payments).
    std::vector<SalePayment> salePayments() const;

    // --- Yappy ---
    // The Yappy payment: its QR code, transaction and voiding (yappy_payment.h).
    YappyPayment *yappy() const { return m_yappy; }
    bool yappyAvailable() const { return m_yappy->available(); }
    bool yappyOpen() const { return m_yappy->isOpen(); }
    const std::optional<QString> &yappyTransactionId() const { return m_yappy->transactionId(); }
    QVariant yappyTransactionIdVariant() const;
    bool isYappyLoading() const { return m_yappy->isLoading(); }
    // The tender type of the Yappy payment the customer has made (its row locked, its
    // transaction held); none when there is none.
    std::optional<qint64> receivedYappyPayment() const;

    // --- what the order does to the card ---
    // Answers true when the lines (or the customer) may change: an open Yappy payment is voided
    // first, then every amount becomes "0.00" and every lock goes. A Yappy payment already
    // received passes the payment guard through `door` (voided only after the cashier agrees
    // to it), and then the other payments keep their amounts (the discounts, which follow the
    // lines, are emptied).
    QCoro::Task<bool> _resetPaymentsForProductChange(PaymentGuard::Door door = PaymentGuard::Door::LineChange);
    // What a change through `door` hands the payment guard about this card: the received
    // payment, its row and transaction.
    PaymentGuard::Change guardChange(PaymentGuard::Door door) const;
    // What would be left to pay with `amount` typed into the discount row `methodId`.
    double netTotalWith(qint64 methodId, double amount) const;
    // The card as a held ticket keeps it: field texts by tender type, the rows with an amount
    // ({"id", "name", "amount"}) and the locked rows.
    struct TicketPayments {
        Json payments;
        Json details;
        Json locked;
    };
    TicketPayments ticketPayments() const;
    // Puts back what a held ticket kept ("payments", "lockedPayments", "yappyTransactionId").
    void restoreFromTicket(const Json &data);
    // Locks or frees the amount fields (a sale is being processed).
    void lockFields(bool on);
    // The next order: no Yappy transaction and no lock.
    void forgetYappyAndLocks();
    // The next order: every field empty, no change.
    void clearAmounts();

    // --- what the payment rows draw and do ---
    // What the payment rows draw, in row order: the discount rows (when discounts are
    // configured) under the "discounts" heading, then the ordinary tender types.
    std::vector<PaymentRow> paymentRowList() const;
    // The same rows as a model; kept in step with the card at every change of the payments.
    OrderPaymentRowsModel *paymentRows() const { return m_paymentRows; }
    QVariantList lockedPaymentsList() const;
    // An amount field's text as the payment rows read it (money::readMoney): 0 when refused.
    Q_INVOKABLE double typedAmount(const QString &text) const;
    // Why a payment field refuses that text; "" when it reads.
    Q_INVOKABLE QString amountRefusal(const QString &text) const;
    Q_INVOKABLE void paymentEdited(qint64 methodId, const QString &text);
    Q_INVOKABLE void applyRetireDiscount(qint64 methodId);
    Q_INVOKABLE void removeDiscount(qint64 methodId);
    // The fill button of an ordinary payment row: what remains to pay after the other payments.
    Q_INVOKABLE void fillWithMaximum(qint64 methodId);
    Q_INVOKABLE void openYappyQR(qint64 methodId);
    Q_INVOKABLE void cancelYappyPayment(qint64 methodId);

    // The screen tells QML what changed: the rows, the figures, the Yappy payment, the loading.
    void announce(bool rows, bool figures, bool yappy, bool loading);
    bool isShown() const { return m_order.shown(); }

signals:
    void paymentsChanged();
    void coverageChanged();
    void yappyChanged();
    void loadingChanged();

private:
    friend struct OrderNewPageStateTestAccess;

    void fillRemaining(qint64 methodId);
    void changedAndValidated();
    double carriedDiscountBase() const;

    PaymentCardOrder m_order;
    OrderPaymentRowsModel *m_paymentRows = nullptr;
    YappyPayment *m_yappy = nullptr;
    std::vector<PaymentMethodRecord> _paymentMethods;
    PaymentControllers _paymentControllers;
    IdSet _lockedPayments;
    bool _isLoadingPayments = true;
    double _changeAmount = 0;
    // the text key of paymentMessage, "" for none
    QString m_paymentMessageKey;
    QString m_paymentNotice;
    // A global discount whose typed amount the snap rewrote: the text written and the amount typed.
    std::map<qint64, std::pair<QString, double>> m_snappedDiscounts;
};

} // namespace velk
