#pragma once
// The order screen's sale on its way to the server: processing it once at a time, its key and
// the body sent under it, an outcome not known yet, and the held ticket handed to the list (a
// sale left pending) or removed once the server holds the sale. The sender reaches the order
// only through its contract (SaleSenderOrder), which the order screen implements.
#include "cache/booked_order.h"
#include "cache/held_ticket_store.h"
#include "platform/json.h"
#include "sale/sale_request.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <QVariant>

#include <optional>
#include <vector>

namespace velk {

// What the sender reads of the order it sends and what it asks of the order's screen.
class SaleSenderOrder {
public:
    // --- what the sender reads
    // The screen still shows the order (checked after every wait).
    virtual bool isShown() const = 0;
    // The screen is going away: nothing more of it is written.
    virtual bool isDisposed() const = 0;
    // Whether the order may change now (no sale processed or in flight).
    virtual bool orderEditable() const = 0;
    // The chosen customer; none when there is none.
    virtual std::optional<qint64> customerId() const = 0;
    // The order's lines as the sale sends them.
    virtual std::vector<SaleLine> saleLines() const = 0;
    // The sale's payments (the change taken off) and its discount lines.
    virtual std::vector<SalePayment> salePayments() const = 0;
    virtual std::vector<DiscountLine> discountLines() const = 0;
    // The chosen seller and document action (its code, and its name as the cashier reads it).
    virtual std::optional<qint64> salesRepId() const = 0;
    virtual std::optional<QString> docActionCode() const = 0;
    virtual QString documentActionWord() const = 0;
    // The customer's own price list.
    virtual std::optional<qint64> customerPriceListId() const = 0;
    // What the screen was opened for: a return or a sale, of which document type, and the sale a
    // return gives back.
    virtual bool isRefund() const = 0;
    virtual std::optional<qint64> docTypeId() const = 0;
    virtual std::optional<qint64> sourceOrderId() const = 0;
    // The change the payments leave.
    virtual double changeAmount() const = 0;

    // --- what the sender asks
    // Locks (or frees) the order's fields, and has the screen read the order again.
    virtual void lockOrderFields(bool on) = 0;
    virtual void refresh() = 0;
    // Says the first line that breaks a line rule; true when there was one.
    virtual bool sayLinesFault() = 0;
    // True when every line's price is confirmed with the server; otherwise says why.
    virtual QCoro::Task<bool> checkPrices() = 0;
    // Whether the sale a return gives back already has an active return (throws when the
    // server could not say).
    virtual QCoro::Task<bool> checkActiveReturn(qint64 orderId) = 0;
    // The booked order read back from the server as the sale sent under the key; none when it
    // cannot be read or is another sale.
    virtual QCoro::Task<std::optional<BookedOrder>> readBackOrder(qint64 orderId, std::optional<QString> key) = 0;
    // Prints the booked order's ticket.
    virtual QCoro::Task<void> printTicket(BookedOrder order) = 0;
    // The screen takes the next order, or closes with the result for the screen that opened it.
    virtual void resetAfterSale() = 0;
    virtual void closeWith(const QVariant &result) = 0;

protected:
    ~SaleSenderOrder() = default;
};

// The held ticket of the order being sold, as the sender reads and marks it: its id, whether the
// order in progress is kept in the store (and by this session), its record as the order in
// progress and as parking leave it, and the marks of the ticket in the store.
class SaleSenderTicket {
public:
    virtual std::optional<QString> heldTicketId() const = 0;
    virtual bool ticketArmed() const = 0;
    virtual bool ticketOfThisSession() const = 0;
    virtual HeldTicket heldTicketRecord() = 0;
    virtual HeldTicket parkedTicketRecord() = 0;
    virtual void markTicketInStore() = 0;
    // The ticket is the held-ticket list's now, no longer the order in progress.
    virtual void handTicketOver() = 0;
    // The order in progress is no longer kept in the store.
    virtual void disarmTicket() = 0;

protected:
    ~SaleSenderTicket() = default;
};

class SaleSender : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the order screen")
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    // While the server takes long to answer a sale being sent: says so; "" otherwise.
    Q_PROPERTY(QString slowReplyNotice READ slowReplyNotice NOTIFY changed)
public:
    // Belongs to the screen (parent) whose order it sends, which implements the order's side;
    // the order's held ticket is kept by `ticket`.
    SaleSender(SaleSenderOrder &order, SaleSenderTicket &ticket, QObject *parent);

    // From the press of the process button until the processing ends, however it ends.
    bool isProcessing() const { return m_processing; }
    QString slowReplyNotice() const;
    // True from just before the sale leaves until it is known booked or not booked.
    bool inFlight() const { return m_inFlight; }
    // The order was sent and whether the server booked it is not known: until the server says,
    // the order stays as it was sent and processing only asks the server by the sale's key.
    bool outcomeUnknown() const { return m_inFlight && !m_processing; }
    // The sale's key (its "C_Order_UU") and the body sent under it, once it has been sent.
    const std::optional<QString> &key() const { return m_key; }
    const std::optional<Json> &keyBody() const { return m_keyBody; }

    // Until when the server may still book the sale sent under the key (its answer did not come
    // in time): a look-up that does not find it before then proves nothing. None otherwise.
    const std::optional<QDateTime> &lateCommitUntil() const { return m_lateCommitUntil; }
    // A resumed ticket's sale: its key, the body sent under it, whether it is still in flight and
    // until when it may still be booked late.
    void resume(std::optional<QString> key, std::optional<Json> keyBody, bool inFlight,
                std::optional<QDateTime> lateCommitUntil = std::nullopt);
    // The next order is another sale, with a key of its own.
    void forget();

    // The process button's work, once at a time: the completion of the order on the screen or,
    // while its outcome is unknown, the look-up of the sale by its key.
    QCoro::Task<void> processSale();
    // Writes the held ticket of the order being sold with its in-flight mark set or taken off. A
    // store that cannot be written is logged, or, when the mark must be kept, throws its error.
    QCoro::Task<void> writeTicketInFlight(bool inFlight, bool mustBeKept = false);

signals:
    void changed();

private:
    friend struct OrderNewPageStateTestAccess;

    // The completion itself: the checks, the confirmation, the sending and what follows.
    QCoro::Task<void> completeSaleOnce(qint64 customerId, std::vector<SaleLine> lines);
    // The sale of the order on the screen, as it would be sent now (its key not yet chosen).
    SaleRequest requestFromScreen(qint64 customerId, std::vector<SaleLine> lines) const;
    // Sends the sale under its key (the body kept under it, if any, as it is) and takes what
    // became of it: booked, completed; not booked, said; unknown, left pending confirmation.
    QCoro::Task<void> sendAndTakeOutcome(SaleRequest request);
    // The screen still shows the order of the sender (which goes with its screen).
    static bool stillShown(const QPointer<SaleSender> &self);
    // Whether the sale sent under the key may still be booked by the server (see lateCommitUntil).
    bool lateCommitPossible() const;
    // What processing does while the outcome is unknown: the server is asked for the sale by its
    // key. Booked: completed as if the server had answered; not booked: the order may change.
    QCoro::Task<void> settleUnknownOutcome();
    // The server holds the sale (as sendSale or the look-up found): the held ticket goes, the
    // change is shown, the order is read back and printed, and the screen takes the next one.
    QCoro::Task<void> completeBookedSale(SaleOutcome outcome);
    // The outcome is unknown and the server cannot be asked now: the order is kept as a held
    // ticket pending confirmation and the screen is freed for the next order. When the ticket
    // cannot be written the order stays on the screen, read-only, until its outcome is known.
    QCoro::Task<void> leaveSalePending(QString why = {});
    // The body of the sale is about to leave under its key: kept with the key, and the ticket
    // marked in flight. False when the screen has gone meanwhile (the sale is then not sent).
    static QCoro::Task<bool> keepSaleBeingSent(QPointer<SaleSender> self, Json body);
    // Whether the body the order would send now under its key is the one already sent under it.
    bool keyStillFits(const SaleRequest &request) const;
    void setProcessing(bool on);

    SaleSenderOrder &m_order;
    SaleSenderTicket &m_ticket;
    bool m_processing = false;
    // Made when the order is first sent; kept with the held ticket and until the sale is booked
    // or the screen takes another order. A key belongs to one content: an order changed after
    // its sending is sent under a new key.
    std::optional<QString> m_key;
    // The body sent under m_key: a new try of the unchanged order sends exactly this.
    std::optional<Json> m_keyBody;
    bool m_inFlight = false;
    std::optional<QDateTime> m_lateCommitUntil;
    // After how long without an answer a sale being sent is said to be still on its way.
    int m_slowReplyNoticeMs = 20000;
    bool m_slowReply = false;
};

} // namespace velk
