/*
 * Settles held tickets whose sale may or may not have reached the server, by looking the order up
 * by its key. settleTicketInFlight decides one ticket; settleTicketsInFlight does it for a list,
 * and PendingSaleChecks for the whole store, again after an interval while a ticket stays marked.
 * m_running keeps the rounds from overlapping, and the checked signal releases whoever waits for
 * the one under way.
 */
#include "order/sale_in_flight.h"

#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "order/sales_order_request.h"

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"settleTicketsInFlight"_s;

} // namespace

// The flag must be the JSON value true and the key non-empty; a mark without a key could not be
// looked up, so it counts as not in flight.
bool ticketInFlight(const Json &data)
{
    const Json *flag = member(data, "inFlight");
    const auto key = jsonString(data, "orderKey");
    return flag && *flag == Json(true) && key && !key->isEmpty();
}

QCoro::Task<std::pair<SaleSettlement, std::optional<HeldTicket>>> settleTicketInFlight(HeldTicket ticket)
{
    using Result = std::pair<SaleSettlement, std::optional<HeldTicket>>;
    if (!ticketInFlight(ticket.data) || HeldTicketStore::instance().isTicketProcessing(ticket.id))
        co_return Result{SaleSettlement::Untouched, std::move(ticket)};
    const QString key = *jsonString(ticket.data, "orderKey");
    std::optional<qint64> found;
    try {
        found = co_await findOrderByKey(key);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo comprobar si la venta del ticket en espera quedó registrada: "_s
                                   + QString::fromUtf8(e.what()),
                               kTag, u"ERROR"_s);
        // A failed look-up says nothing about the sale, so the ticket goes back with its mark and
        // a later round can ask again.
        co_return Result{SaleSettlement::Unknown, std::move(ticket)};
    }
    // The list may have changed while the server was asked: the stored ticket is the one settled.
    const std::vector<HeldTicket> stored = co_await HeldTicketStore::instance().load();
    const auto same = std::find_if(stored.begin(), stored.end(), [&](const HeldTicket &t) { return t.id == ticket.id; });
    if (same == stored.end())
        co_return Result{SaleSettlement::Untouched, std::nullopt};
    // The answer belongs to the key that was asked. If the stored ticket has since lost its mark,
    // is being processed or carries another key, the answer must not delete or unmark it.
    if (!ticketInFlight(same->data) || HeldTicketStore::instance().isTicketProcessing(ticket.id)
        || jsonString(same->data, "orderKey") != key)
        co_return Result{SaleSettlement::Untouched, *same};
    if (found) {
        CurrentLogMessage::add(u"La venta del ticket en espera %1 quedó registrada (orden %2): el ticket se quita."_s
                                   .arg(ticket.id)
                                   .arg(*found),
                               kTag, u"WARNING"_s);
        co_await HeldTicketStore::instance().deleteTicket(ticket.id);
        co_return Result{SaleSettlement::Booked, std::nullopt};
    }
    HeldTicket unmarked = *same;
    // Only the mark goes; the orderKey stays in the ticket's data.
    unmarked.data.erase("inFlight");
    co_await HeldTicketStore::instance().save(unmarked);
    co_return Result{SaleSettlement::NotBooked, std::move(unmarked)};
}

QCoro::Task<std::vector<HeldTicket>> settleTicketsInFlight(std::vector<HeldTicket> tickets)
{
    std::vector<HeldTicket> out;
    for (HeldTicket &ticket : tickets) {
        auto [outcome, after] = co_await settleTicketInFlight(std::move(ticket));
        // A ticket that was booked, or that has left the store meanwhile, comes back empty and
        // drops out of the list.
        if (after)
            out.push_back(std::move(*after));
    }
    co_return out;
}

PendingSaleChecks &PendingSaleChecks::instance()
{
    // Allocated once and not deleted, so its timer is not destroyed during static teardown at
    // exit.
    static auto *checks = new PendingSaleChecks();
    return *checks;
}

PendingSaleChecks::PendingSaleChecks()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkSoon(); });
}

// The task is not awaited: run starts at once and goes on by itself. It catches the errors of the
// round, which nobody here would receive.
void PendingSaleChecks::checkSoon()
{
    if (m_running)
        return;
    m_timer.stop();
    run();
}

void PendingSaleChecks::checkLater()
{
    if (!m_running)
        m_timer.start(m_intervalMs);
}

QCoro::Task<void> PendingSaleChecks::check()
{
    if (m_running) {
        // A second caller waits for the end of the round under way instead of starting another
        // over the same tickets.
        co_await qCoro(this, &PendingSaleChecks::checked);
        co_return;
    }
    m_timer.stop();
    co_await run();
}

QCoro::Task<void> PendingSaleChecks::run()
{
    // Without a session the server cannot be asked; the next session's first screen asks.
    if (m_running || !Token::auth)
        co_return;
    // Set before the first co_await, so that a call arriving while this one is suspended finds it
    // set.
    m_running = true;
    int booked = 0;
    int notBooked = 0;
    bool stillPending = false;
    try {
        const std::vector<HeldTicket> tickets = co_await HeldTicketStore::instance().load();
        for (const HeldTicket &ticket : tickets) {
            if (!ticketInFlight(ticket.data))
                continue;
            const auto [outcome, after] = co_await settleTicketInFlight(ticket);
            booked += outcome == SaleSettlement::Booked;
            notBooked += outcome == SaleSettlement::NotBooked;
            // Judged by the ticket as it stands afterwards: one whose look-up failed still has its
            // mark and brings another round.
            stillPending = stillPending || (after && ticketInFlight(after->data));
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudieron comprobar las ventas pendientes de confirmación: "_s
                                   + QString::fromUtf8(e.what()),
                               kTag, u"ERROR"_s);
        // The round broke off, so tickets after the failure may not have been looked at; another
        // round is due.
        stillPending = true;
    }
    // Cleared before checked is emitted, so a slot that asks for a new round gets one instead of
    // being turned away.
    m_running = false;
    if (booked > 0)
        ToastMessage::show(uiText(u"pendingSaleBooked"_s), ToastType::success);
    if (notBooked > 0)
        ToastMessage::show(uiText(u"pendingSaleNotBooked"_s), ToastType::warning);
    if (stillPending)
        m_timer.start(m_intervalMs);
    emit checked();
}

} // namespace velk
