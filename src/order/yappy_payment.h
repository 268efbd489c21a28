#pragma once
// The Yappy payment of the payment card: the QR code asked of the service for an amount, the
// transaction it opens, its voiding, and the payment the customer makes through it. The card
// owns it and reads what it holds; the QR dialog tells it how the code ended.
#include "app/text_controller.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velk {

// The question before a Yappy payment is voided on the service: "Anular pago" voids it,
// "Conservar pago" keeps it. The void can't be taken back, so Enter (a scanner's last key) and the
// other keys typed while it is open answer nothing; true only for "Anular pago".
QCoro::Task<bool> askToVoidYappy(QString title, QString message);

// What the Yappy payment reads of the card it belongs to, and how it tells the card.
struct YappyPaymentCard {
    // The amount field of a tender type; null when it has none.
    std::function<TextController *(qint64)> field;
    // The row of the tender type holds money received (its amount may no longer change).
    std::function<bool(qint64)> isLocked;
    // Locks the row of the tender type: the customer paid it.
    std::function<void(qint64)> lock;
    // The screen still stands (checked after every wait).
    std::function<bool()> shown;
    // The document number the order will take, for the code.
    std::function<std::optional<QString>()> documentNo;
    // The transaction, its loading or a row changed: the order rereads the card.
    std::function<void()> changed;
    // The order checks again whether the sale may go.
    std::function<void()> validate;
};

class YappyPayment : public QObject {
    Q_OBJECT
public:
    YappyPayment(YappyPaymentCard card, QObject *parent);

    // The terminal holds the service's keys.
    bool available() const { return m_available; }
    // A transaction is open (a code was shown, and it was neither voided nor let go).
    bool isOpen() const { return m_transactionId.has_value(); }
    const std::optional<QString> &transactionId() const { return m_transactionId; }
    // A code is being asked of the service.
    bool isLoading() const { return m_loading; }

    // The transaction a held ticket carried becomes the order's again.
    void resume(const QString &transactionId);
    // The order no longer holds the transaction (it was voided, or the order ended).
    void forget() { m_transactionId.reset(); }

    // The QR button of the Yappy row: a code for the amount, shown until paid, cancelled or
    // out of time.
    QCoro::Task<void> showQR(qint64 tenderTypeId, double subTotal, double total);
    // The void button of the Yappy row, after the cashier confirms.
    QCoro::Task<void> voidPayment(qint64 tenderTypeId);
    // Voids an open transaction from the QR dialog; gives true when it turns out paid after all.
    // A refused cancellation asks the service's status once more: a paid transaction counts as
    // paid, one that ended unpaid is let go, and one that may still be paid keeps its id so
    // that the row's void button can try again.
    QCoro::Task<bool> endTransaction(qint64 tenderTypeId, QString transactionId);
    // The payment arrived: its amount may no longer change.
    void paymentReceived(qint64 tenderTypeId);

    bool isShown() const { return m_card.shown(); }

private:
    friend struct OrderNewPageStateTestAccess;

    void changedAndValidated();

    YappyPaymentCard m_card;
    std::optional<QString> m_transactionId;
    bool m_loading = false;
    bool m_available = false;
};

} // namespace velk
