#pragma once
// The Yappy payment of the payment card: the QR code asked of the service for an amount, the
// transaction it opens, its voiding, and the payment the customer makes through it. The card
// owns it and reads what it holds; the QR dialog tells it how the code ended.
#include "app/text_controller.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velk {

// The question before a Yappy payment is voided on the service: "Anular pago" voids it,
// "Conservar pago" keeps it. The void can't be taken back, so Enter (a scanner's last key) and the
// other keys typed while it is open answer nothing; true only for "Anular pago".
QCoro::Task<bool> askToVoidYappy(QString title, QString message);

// Every Yappy transaction's void goes through here, wherever it starts (the payment row, a change
// of the order, the QR dialog, a parked ticket's deletion): so a void under way is known
// everywhere (a parked ticket that holds the transaction is not resumed meanwhile), and a
// transaction the service reports reversed is dropped at once by whatever holds it: the order
// on the screen (transactionReversed) and every parked ticket, whose Yappy payment goes.
class YappyTransactions : public QObject {
    Q_OBJECT
public:
    static YappyTransactions &instance();

    // A void of the transaction was sent and has not been answered yet.
    bool voidUnderWay(const QString &transactionId) const { return m_voiding.contains(transactionId); }
    // Voids the transaction on the service; true when the service reports it reversed (then every
    // holder has been told before this answers). A second void of a transaction whose void is
    // under way waits for that one's answer.
    QCoro::Task<bool> voidTransaction(QString transactionId);

signals:
    void voidStarted(const QString &transactionId);
    void voidEnded(const QString &transactionId);
    void transactionReversed(const QString &transactionId);

private:
    YappyTransactions() = default;
    QCoro::Task<bool> sendVoid(QString transactionId);
    // The parked tickets that hold the transaction lose its payment.
    static QCoro::Task<void> dropFromHeldTickets(QString transactionId);

    QSet<QString> m_voiding;
    QSet<QString> m_reversed;
};

// The one guard of an electronic payment the customer has made (a received Yappy payment):
// every change of an order that would reverse, void or exceed it passes here, through its door.
// The guard lets the change go on, asks the question that can't be taken back (naming the
// amount; "Anular pago" voids the payment on the service first, "Conservar pago" keeps it and
// the change does not happen), or refuses it with a sentence that says the way out.
struct PaymentGuard {
    Q_GADGET
public:
    enum class Door {
        LineChange,      // a line added, edited, deleted, or its server price taken
        Customer,        // another customer chosen, or the customer removed
        RetireeDiscount, // the retiree discount's "%"
        GlobalDiscount,  // an amount typed into a global discount
        RemoveDiscount,  // a discount's remove mark
        TenderAmount,    // an amount typed into a payment row
        TenderFill,      // a payment row's fill button
        YappyCode,       // a QR code asked for the Yappy row's amount
        YappyVoid,       // the Yappy row's red void mark
        TicketResume,    // a parked ticket resumed
        TicketDelete,    // a parked ticket deleted
    };
    Q_ENUM(Door)

    // What a door hands the guard: the order's transaction and the amount the customer paid
    // through it (none: nothing received), the Yappy row, the row the change writes and the
    // amount it writes there, and what would be left to pay after the change.
    struct Change {
        Door door = Door::LineChange;
        std::optional<QString> transactionId;
        std::optional<double> received;
        // What the open code charges, while nothing is received: its row keeps that amount.
        std::optional<double> charged;
        std::optional<qint64> yappyTender;
        std::optional<qint64> tender;
        std::optional<double> amount;
        std::optional<double> leftAfter;
    };
    enum class Step { Pass, Ask, Refuse };
    struct Decision {
        Step step = Step::Pass;
        QString refusal; // the text key of a refusal
    };
    // The rule alone.
    static Decision decide(const Change &change);
    // The rule carried out: the question asked and the payment voided, or the refusal said.
    // True when the change may go on.
    static QCoro::Task<bool> pass(Change change);
    // Says a refusal of the rule (a warning naming the amounts); nothing for any other step.
    static void say(const Change &change, const Decision &decision);
    // The question naming the amount (a parked ticket's deletion says so); true for "Anular pago".
    static QCoro::Task<bool> askToVoid(Door door, double amount);
};

// What the Yappy payment reads of the card it belongs to, and how it tells the card.
struct YappyPaymentCard {
    // The amount field of a tender type; null when it has none.
    std::function<TextController *(qint64)> field;
    // The row of the tender type holds money received (its amount may no longer change).
    std::function<bool(qint64)> isLocked;
    // Locks the row of the tender type: the customer paid it.
    std::function<void(qint64)> lock;
    // Frees the row of the tender type: what it held is no longer received.
    std::function<void(qint64)> unlock;
    // The Yappy tender type's row; none when the card has none.
    std::function<std::optional<qint64>()> yappyTender;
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
    // The transaction came back with a parked ticket and the service has not yet said what
    // became of it: no sale goes until it has.
    bool awaitingService() const { return isOpen() && m_awaitingService; }

    // The transaction a held ticket carried becomes the order's again, its code charging what
    // its row was parked with; the service is asked about it at once (confirmResumed).
    void resume(const QString &transactionId);
    // Asks the service what became of the resumed transaction: paid (the row locked as
    // received), still payable (asked again every few seconds until it is paid or ends), ended
    // or reversed (let go: the amount leaves the row). Runs again while the service can't say.
    QCoro::Task<void> confirmResumed();
    // The order no longer holds the transaction (it was voided, or the order ended).
    void forget();

    // The QR button of the Yappy row: a code for the amount, shown until paid, cancelled or
    // out of time.
    QCoro::Task<void> showQR(qint64 tenderTypeId, double subTotal, double total);
    // The void button of the Yappy row, after the cashier confirms (the payment guard's
    // question): the row is free again once the service has voided it.
    QCoro::Task<void> voidPayment(qint64 tenderTypeId);
    // Voids an open transaction from the QR dialog; gives true when it turns out paid after all.
    // A refused cancellation asks the service's status once more: a paid transaction counts as
    // paid, one that ended unpaid is let go, and one that may still be paid keeps its id so
    // that the row's void button can try again.
    QCoro::Task<bool> endTransaction(qint64 tenderTypeId, QString transactionId);
    // The payment arrived: its amount may no longer change.
    void paymentReceived(qint64 tenderTypeId);
    // What the customer paid through it, as its row held it when it was received (or when a
    // parked ticket brought it back); none when nothing is received.
    const std::optional<double> &receivedAmount() const { return m_receivedAmount; }
    // What the open transaction's code charges the customer; none without one.
    std::optional<double> chargedAmount() const { return isOpen() ? m_charged : std::nullopt; }
    // A parked ticket brought back a payment received of that amount.
    void holdReceived(double amount) { m_receivedAmount = amount; }

    bool isShown() const { return m_card.shown(); }

    // The pause between two questions about a resumed transaction that is still payable, and
    // how long it is asked about (a code lives five minutes).
    static constexpr int kResumedPollMs = 3000;
    static constexpr int kResumedPollCount = 100;

private:
    friend struct OrderNewPageStateTestAccess;

    void changedAndValidated();
    // The transaction ended reversed (voided here or anywhere else): the payment is gone.
    void onReversed(const QString &transactionId);
    // Lets the transaction go: the amount it held leaves the row, which is free again.
    void letGo();

    YappyPaymentCard m_card;
    std::optional<QString> m_transactionId;
    bool m_loading = false;
    bool m_available = false;
    bool m_awaitingService = false;
    std::optional<double> m_receivedAmount;
    // The amount of the code of m_transactionId.
    std::optional<double> m_charged;
    bool m_confirming = false;
    int m_polls = 0;
    QTimer m_poll;
};

} // namespace velk
