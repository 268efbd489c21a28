#pragma once
// The order on the order-entry screen as the held-ticket list keeps it: its ticket (id and
// first time), the record parking and the order in progress write, and the order in progress
// itself, written to the held-ticket store as it changes so that a crash or a power cut resumes
// it from the list.
#include "cache/held_ticket_store.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QTimer;

namespace velk {

class OrderNewPageState;

class OrderInProgress {
public:
    // Part of the screen whose order it keeps.
    explicit OrderInProgress(OrderNewPageState &screen);

    // The held ticket of the order on the screen, once it has one.
    const std::optional<QString> &ticketId() const { return _heldTicketId; }
    // A resumed ticket: the order on the screen is that ticket.
    void takeTicket(const HeldTicket &ticket);
    // The ticket is the held-ticket list's now (parked, sold, or left pending confirmation): no
    // longer the screen's order in progress.
    void handedOver();

    // The order on the screen as a held ticket's data.
    Json _heldTicketData() const;
    // The held ticket of the order on the screen as parking and the order in progress write it:
    // the screen's ticket id and first time (both made now for an order that has none yet).
    HeldTicket _heldTicketRecord();
    // The held ticket of the order as parking leaves it in the list: no longer in progress.
    HeldTicket _parkedTicketRecord();

    // The order in progress is kept in the held-ticket store as it changes: written on each line
    // change and at most once a second for other changes, while the order has lines; removed
    // when its lines are all deleted. Nothing is written while a sale is processed, before a
    // resumed or copied order has been put on the screen, or once the session is another one.
    void _scheduleOrderInProgress(bool now);
    QCoro::Task<void> _saveOrderInProgress();
    // From now on the order on the screen is kept as it changes: at start-up for a new order,
    // once a resumed or copied order stands on the screen.
    void armOrderInProgress();
    // A resumed ticket stands on the screen: it is in the store already, and kept from now on.
    void keepResumedTicket();
    // Whether the order is kept as it changes.
    bool armed() const { return m_autosaveArmed; }
    // Nothing more is kept: the screen is leaving with its order handed over.
    void disarm() { m_autosaveArmed = false; }
    // The held-ticket store still holds the list of the session the order was armed in.
    bool sameSession() const;
    // The order's ticket has been written to the store (or removed from it).
    void setInStore(bool on) { m_autosaveInStore = on; }
    // Parking writes the order itself: a write still waiting is not needed.
    void cancelPendingWrite();
    // The screen's route went: a change still waiting for its write is written now.
    void writePendingNow();
    // An order kept in progress by an earlier screen (the program stopped, the session ended
    // with it open) is now an ordinary held ticket: said once, when order entry opens.
    QCoro::Task<void> _noticeRecoveredOrders();

private:
    friend struct OrderNewPageStateTestAccess;

    OrderNewPageState &m_screen;
    std::optional<QString> _heldTicketId;
    std::optional<QDateTime> _heldTicketCreatedAt;
    bool m_autosaveArmed = false;
    bool m_autosaveInStore = false;
    // The order in progress could not be written and the cashier was told; said again only
    // after a write succeeded.
    bool m_autosaveFailureSaid = false;
    QString m_autosaveContext;
    QTimer *m_autosaveTimer = nullptr;
    qint64 m_lastAutosaveMs = 0;
    int m_autosaveGapMs = 1000;
};

} // namespace velk
