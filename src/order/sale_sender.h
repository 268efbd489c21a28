#pragma once
// The order screen's sale on its way to the server: processing it once at a time, its key and
// the body sent under it, an outcome not known yet, and the held ticket handed to the list (a
// sale left pending) or removed once the server holds the sale.
#include "order/order_records.h"
#include "platform/json.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

class OrderNewPageState;
struct SaleOutcome;
struct SaleRequest;

class SaleSender : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the order screen")
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    // While the server takes long to answer a sale being sent: says so; "" otherwise.
    Q_PROPERTY(QString slowReplyNotice READ slowReplyNotice NOTIFY changed)
public:
    // Belongs to the screen whose order it sends.
    explicit SaleSender(OrderNewPageState *screen);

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
    // Writes the held ticket of the order being sold with its in-flight mark set or taken off.
    QCoro::Task<void> writeTicketInFlight(bool inFlight);

signals:
    void changed();

private:
    friend struct OrderNewPageStateTestAccess;

    // The completion itself: the checks, the confirmation, the sending and what follows.
    QCoro::Task<void> completeSaleOnce(qint64 customerId, std::vector<OrderEntryLine> lines);
    // The sale of the order on the screen, as it would be sent now (its key not yet chosen).
    SaleRequest requestFromScreen(qint64 customerId, const std::vector<OrderEntryLine> &lines) const;
    // Sends the sale under its key and takes what became of it: booked, completed; not booked,
    // said; unknown, left pending confirmation.
    QCoro::Task<void> sendAndTakeOutcome(SaleRequest request);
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

    OrderNewPageState *m_screen;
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
