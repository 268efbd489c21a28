#pragma once
// Parked sales: one JSON list per session context in the preferences, the number of tickets
// the menu shows, and the hook through which an open order-entry screen parks its order
// before the user is taken elsewhere.
#include "cache/change_notifier.h"
#include "platform/json.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace velk {

// One parked sale; `data` is the order entry's HeldTicketData, of which the store reads only
// "isRefund" and "sourceOrderId".
struct HeldTicket {
    // The forms of `data` by version: in the first, its "invoiceLines" are the open maps order
    // entry kept its lines in; from the second on, each line is written in the line's own form.
    static constexpr int kOpenMapLines = 1;
    static constexpr int kTypedLines = 2;
    static constexpr int kCurrentVersion = kTypedLines;

    QString id;
    QDateTime createdAt;
    QDateTime updatedAt;
    Json data = Json::object();
    // The form `data` was written in; order entry writes its tickets in the current one.
    int version = kOpenMapLines;

    Json toJson() const;
    // None unless the value is a ticket object of a known version with readable times, an id and
    // an object as data.
    static std::optional<HeldTicket> fromJson(const Json &value);
};

// A date-time as "yyyy-MM-ddTHH:mm:ss.mmm" followed by its offset ("-05:00", "Z" for zero), so the
// text names one instant in any zone: a time that carries an offset keeps it, one on this
// terminal's clock is written on the shop's.
QString heldTicketTimeText(const QDateTime &dt);

class HeldTicketStore : public QObject, public ChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int ticketCount READ ticketCount NOTIFY ticketCountChanged)
public:
    using OrderSaver = std::function<QCoro::Task<void>()>;

    static HeldTicketStore &instance();
    static HeldTicketStore *create(QQmlEngine *, QJSEngine *);
    explicit HeldTicketStore(QObject *parent = nullptr);

    // The number of tickets of the list last read or written; listeners and ticketCountChanged
    // are told when it changes.
    int ticketCount() const { return m_ticketCount; }

    // The preference that holds the list of the current session context.
    static QString storageKey();
    // Server, client, role, user, organisation and terminal ("non-pos" without one), joined by "|".
    static QString sessionContext();

    QCoro::Task<std::vector<HeldTicket>> load();
    QCoro::Task<void> save(HeldTicket ticket);
    QCoro::Task<void> deleteTicket(QString id);
    QCoro::Task<void> deleteRefundsForSourceOrder(qint64 orderId);
    QCoro::Task<void> refresh();

    // activeOrderSaver: the registering screen keeps the token and clears only its own
    // registration, so a newer screen's saver survives an older screen closing.
    quint64 setActiveOrderSaver(OrderSaver saver);
    void clearActiveOrderSaver(quint64 token);
    const OrderSaver &activeOrderSaver() const { return m_activeOrderSaver; }
    // Waits for every sale being processed to end, then runs the registered saver and waits
    // for it; completes at once when nothing is processed and no saver is registered.
    QCoro::Task<void> runActiveOrderSaver();

    // Sales being processed (sent to the server and completed): a screen marks its sale, with
    // the parked ticket it came from (empty for none), for as long as the processing lasts.
    // Whatever takes the cashier off the order screen waits for them first, and a ticket
    // whose sale is being processed is never resumed. An invoice payment on its way to the
    // server is marked the same way (no ticket): it holds the cashier on its screen as a sale does.
    enum class Processing { Sale, InvoicePayment };
    quint64 beginProcessing(const QString &ticketId, Processing what = Processing::Sale);
    void endProcessing(quint64 token);
    bool isProcessing() const { return !m_processing.empty(); }
    // What is being processed: a sale when any sale is.
    Processing processingKind() const;
    bool isTicketProcessing(const QString &ticketId) const;
    // Completes once no sale is being processed (at once when none is).
    QCoro::Task<void> waitWhileProcessing();

Q_SIGNALS:
    void ticketCountChanged();
    void processingChanged();

private:
    std::vector<HeldTicket> readList();
    void writeList(const std::vector<HeldTicket> &tickets);
    void setTicketCount(int count);

    int m_ticketCount = 0;
    OrderSaver m_activeOrderSaver;
    quint64 m_saverToken = 0;
    quint64 m_nextSaverToken = 1;
    std::map<quint64, std::pair<QString, Processing>> m_processing; // token -> parked ticket id, what
    quint64 m_nextProcessingToken = 1;
};

} // namespace velk
