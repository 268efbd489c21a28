#pragma once
// A held ticket whose sale was sent and whose outcome is not known: the program stopped while
// the sale was on its way (killed, a power cut), or the server neither answered in time nor
// could be asked afterwards. The ticket is marked in flight, with the sale's key and the body
// sent under it, and is pending confirmation: the mark is settled against the server before the
// ticket can be sold.
#include "cache/held_ticket_store.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace velk {

// Whether the ticket's data is marked in flight ("inFlight" true with an "orderKey").
bool ticketInFlight(const Json &data);
// Until when the server may still book the ticket's sale ("lateCommitUntil"), none when it is
// not said; and the value written under that name.
std::optional<QDateTime> ticketLateCommitUntil(const Json &data);
Json lateCommitJson(const QDateTime &until);

// What the server said of a ticket's sale.
enum class SaleSettlement {
    Booked,    // the order is there: the ticket was removed
    NotBooked, // it is not there: the mark was taken off
    NotYet,    // it is not there yet, but the server may still book it: the ticket stays marked
    Unknown,   // the server could not be asked: the ticket stays marked
    Untouched, // not marked, being processed, or changed meanwhile: left as it is
};

// What a look-up of one ticket's sale found.
struct TicketSettlement {
    SaleSettlement outcome = SaleSettlement::Untouched;
    std::optional<HeldTicket> after; // the ticket as it stands afterwards; none once removed
    QString documentNo;              // Booked: the order's number, when the server said it
    double changeDue = 0;            // Booked: the change its payments left, to be handed over
};

// The sentence of a pending sale found booked: its number and, when its payments left change,
// the change to hand over.
QString pendingSaleBookedText(const TicketSettlement &settled);

// Looks the sale of one ticket marked in flight up on the server by its key, unless a screen of
// this run is processing it, and writes the answer to the store.
QCoro::Task<TicketSettlement> settleTicketInFlight(HeldTicket ticket);

// settleTicketInFlight for each ticket; gives the tickets as they stand afterwards, in their order.
QCoro::Task<std::vector<HeldTicket>> settleTicketsInFlight(std::vector<HeldTicket> tickets);

// Asks the server again, while the program runs, about the session's tickets pending
// confirmation: when asked (a session's first screen, a sale left pending) and then every
// interval for as long as one is pending; nothing runs while none is. The cashier is told when
// a pending sale turns out booked or not booked.
class PendingSaleChecks : public QObject {
    Q_OBJECT
public:
    static PendingSaleChecks &instance();

    // A check now, unless one is running; nothing without a session token.
    void checkSoon();
    // A check after the interval (a sale was just left pending).
    void checkLater();
    bool isScheduled() const { return m_timer.isActive(); }
    void setIntervalMs(int ms) { m_intervalMs = ms; }
    // Asked after each check as well: the other writes left unknown (the invoice payments, whose
    // screens are above this layer).
    void setAlsoAsk(std::function<QCoro::Task<void>()> ask) { m_alsoAsk = std::move(ask); }
    // Runs one check and waits for it (a running one is waited for instead).
    QCoro::Task<void> check();

signals:
    // A check has ended.
    void checked();

private:
    PendingSaleChecks();
    QCoro::Task<void> run();

    QTimer m_timer;
    int m_intervalMs = 60000;
    bool m_running = false;
    std::function<QCoro::Task<void>()> m_alsoAsk;
};

} // namespace velk
