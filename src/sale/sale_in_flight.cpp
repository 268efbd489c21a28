/*
 * Settles held tickets whose sale left without a known outcome: the sale is looked up on the
 * server under its order key, and the answer is written to the held-ticket store and the write
 * journal. Both the list version and the periodic checker go through settleTicketInFlight for one
 * ticket. Because the look-up suspends, the ticket is read from the store again before anything is
 * changed. The checker tells the cashier the results, asks after other kept writes and arms a
 * single-shot timer while something is pending.
 */
#include "sale/sale_in_flight.h"

#include "api/log.h"
#include "api/write_outcome.h"
#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "sale/sales_order_request.h"
#include "platform/clock.h"

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"settleTicketsInFlight"_s;

// Every declared write but the sale, whose look-ups go with its held tickets, and those whose
// screens ask of them themselves (the invoice payments).
std::vector<QString> otherWrites()
{
    std::vector<QString> out;
    for (const QString &name : declaredWrites())
        if (name != kSaleWrite.name && name != u"invoicePayment"_s)
            out.push_back(name);
    return out;
}

} // namespace

bool ticketInFlight(const Json &data)
{
    // The flag must be the boolean true and the key non-empty: without a key the sale cannot be
    // looked up, so the ticket counts as an ordinary one.
    const Json *flag = member(data, "inFlight");
    const auto key = jsonString(data, "orderKey");
    return flag && *flag == Json(true) && key && !key->isEmpty();
}

std::optional<QDateTime> ticketLateCommitUntil(const Json &data)
{
    // The moment kept with the sale's key when it left stands for a ticket that does not say.
    const std::optional<QString> key = jsonString(data, "orderKey");
    const std::optional<KeptWrite> kept = key ? WriteJournal::find(*key) : std::nullopt;
    const std::optional<QString> text = jsonString(data, "lateCommitUntil");
    const QDateTime until = text ? QDateTime::fromString(*text, Qt::ISODateWithMs) : QDateTime();
    // The later moment wins: with 10:05 on the ticket and 10:07 in the journal this test fails and
    // 10:07 is returned below. Text that is missing or does not parse leaves an invalid date and
    // falls through the same way.
    if (until.isValid() && (!kept || until >= kept->lateUntil()))
        return until;
    if (kept)
        return kept->lateUntil();
    return std::nullopt;
}

Json lateCommitJson(const QDateTime &until)
{
    // UTC with milliseconds is what ticketLateCommitUntil parses, so the moment survives a change
    // of local time zone.
    return ustr(until.toUTC().toString(Qt::ISODateWithMs));
}

QCoro::Task<TicketSettlement> settleTicketInFlight(HeldTicket ticket)
{
    TicketSettlement result;
    // These tickets go back with the default outcome, Untouched, and cost no request.
    if (!ticketInFlight(ticket.data) || HeldTicketStore::instance().isTicketProcessing(ticket.id)) {
        result.after = std::move(ticket);
        co_return result;
    }
    const QString key = *jsonString(ticket.data, "orderKey");
    std::optional<KeyedOrder> found;
    try {
        found = co_await findOrderByKey(key);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo comprobar si la venta del ticket en espera quedó registrada: "_s
                                   + QString::fromUtf8(e.what()),
                               kTag, u"ERROR"_s);
        // A failed look-up says nothing about the sale, so the mark and the journal entry both
        // stay for a later check.
        result.outcome = SaleSettlement::Unknown;
        result.after = std::move(ticket);
        co_return result;
    }
    // The list may have changed while the server was asked: the stored ticket is the one settled.
    const std::vector<HeldTicket> stored = co_await HeldTicketStore::instance().load();
    const auto same = std::find_if(stored.begin(), stored.end(), [&](const HeldTicket &t) { return t.id == ticket.id; });
    // Removed meanwhile: "after" stays empty, which makes settleTicketsInFlight drop the ticket
    // from its list.
    if (same == stored.end())
        co_return result;
    // The answer holds for this key alone. A ticket unmarked, taken up by a screen or given
    // another key during the waits must not be changed by it.
    if (!ticketInFlight(same->data) || HeldTicketStore::instance().isTicketProcessing(ticket.id)
        || jsonString(same->data, "orderKey") != key) {
        result.after = *same;
        co_return result;
    }
    if (found) {
        CurrentLogMessage::add(u"La venta del ticket en espera %1 quedó registrada (orden %2): el ticket se quita."_s
                                   .arg(ticket.id)
                                   .arg(found->id),
                               kTag, u"WARNING"_s);
        WriteJournal::settle(key);
        // If the removal throws, the stored ticket still has its mark and key, so the next look-up
        // can find the same order again.
        co_await HeldTicketStore::instance().deleteTicket(ticket.id);
        result.outcome = SaleSettlement::Booked;
        result.documentNo = found->documentNo;
        // "same" points into the local copy of the list, so the change can still be read after the
        // store has dropped the ticket.
        if (const Json *change = member(same->data, "changeDue"); change && change->is_number())
            result.changeDue = change->get<double>();
        co_return result;
    }
    // Not found while the server may still be working on what it was sent proves nothing.
    if (const auto until = ticketLateCommitUntil(same->data); until && Clock::now() < *until) {
        result.outcome = SaleSettlement::NotYet;
        result.after = *same;
        co_return result;
    }
    WriteJournal::settle(key);
    HeldTicket unmarked = *same;
    // Only the mark and its time limit go; orderKey and the other data stay on the ticket.
    unmarked.data.erase("inFlight");
    unmarked.data.erase("lateCommitUntil");
    co_await HeldTicketStore::instance().save(unmarked);
    result.outcome = SaleSettlement::NotBooked;
    result.after = std::move(unmarked);
    co_return result;
}

QString pendingSaleBookedText(const TicketSettlement &settled)
{
    QString text = uiTextWith(u"pendingSaleBooked"_s, u"number"_s, settled.documentNo.isEmpty() ? u"?"_s : settled.documentNo);
    if (settled.changeDue > 0)
        text += u' ' + uiTextWith(u"pendingSaleChangeDue"_s, u"amount"_s, formatMoney(settled.changeDue));
    return text;
}

QCoro::Task<std::vector<HeldTicket>> settleTicketsInFlight(std::vector<HeldTicket> tickets)
{
    std::vector<HeldTicket> out;
    for (HeldTicket &ticket : tickets) {
        // Tickets are settled one after another, which keeps their order. Unmarked ones pass
        // straight through.
        TicketSettlement settled = co_await settleTicketInFlight(std::move(ticket));
        if (settled.after)
            out.push_back(std::move(*settled.after));
    }
    co_return out;
}

PendingSaleChecks &PendingSaleChecks::instance()
{
    // Created on first use and never deleted, so the timer and its connection last as long as the
    // program.
    static auto *checks = new PendingSaleChecks();
    return *checks;
}

PendingSaleChecks::PendingSaleChecks()
{
    // Single shot, so checks do not repeat by themselves: run() arms the timer again when
    // something is still pending.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkSoon(); });
}

void PendingSaleChecks::checkSoon()
{
    if (m_running)
        return;
    m_timer.stop();
    // The task is not awaited: a QCoro task starts at once and carries on after its handle is
    // dropped.
    run();
}

void PendingSaleChecks::checkLater()
{
    // Starting an active timer restarts its wait, so the interval counts from the latest call.
    if (!m_running)
        m_timer.start(m_intervalMs);
}

QCoro::Task<void> PendingSaleChecks::check()
{
    if (m_running) {
        // The caller shares the running check and resumes on its signal instead of asking the
        // server twice.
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
    // Set before the first suspension, so a call arriving during the look-ups finds it.
    m_running = true;
    QStringList booked;
    int notBooked = 0;
    bool stillPending = false;
    try {
        const std::vector<HeldTicket> tickets = co_await HeldTicketStore::instance().load();
        for (const HeldTicket &ticket : tickets) {
            if (!ticketInFlight(ticket.data))
                continue;
            const TicketSettlement settled = co_await settleTicketInFlight(ticket);
            if (settled.outcome == SaleSettlement::Booked)
                booked << pendingSaleBookedText(settled);
            notBooked += settled.outcome == SaleSettlement::NotBooked;
            // Judged by the ticket as it stands afterwards, not by the outcome: NotYet, Unknown
            // and an untouched ticket that is still marked all count.
            stillPending = stillPending || (settled.after && ticketInFlight(settled.after->data));
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudieron comprobar las ventas pendientes de confirmación: "_s
                                   + QString::fromUtf8(e.what()),
                               kTag, u"ERROR"_s);
        // What was left unchecked is not known, so another check is due. Results gathered before
        // the failure are still told below.
        stillPending = true;
    }
    m_running = false;
    for (const QString &text : booked)
        ToastMessage::show(text, ToastType::success);
    if (notBooked > 0)
        ToastMessage::show(uiText(u"pendingSaleNotBooked"_s), ToastType::warning);
    // Armed before the other writes are asked about, so a slow answer there does not delay the
    // next check of the sales.
    if (stillPending)
        m_timer.start(m_intervalMs);
    // The other writes kept with an unknown outcome (the sales are settled above with their
    // tickets).
    try {
        const std::vector<QString> names = otherWrites();
        if (!names.empty()) {
            const auto others = co_await askAllKept(names);
            for (const auto &[write, found] : others)
                stillPending = stillPending || found.outcome == WriteFate::Unknown;
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(QString::fromUtf8(e.what()), kTag, u"ERROR"_s);
    }
    // A countdown already started above is left alone; starting it again would push the sales'
    // check back.
    if (stillPending && !m_timer.isActive())
        m_timer.start(m_intervalMs);
    if (m_alsoAsk) {
        // Called through a copy, so setAlsoAsk can replace the member while this one is suspended.
        const auto ask = m_alsoAsk;
        try {
            co_await ask();
        } catch (const std::exception &e) {
            CurrentLogMessage::add(QString::fromUtf8(e.what()), kTag, u"ERROR"_s);
        }
    }
    // Comes last, after failures too, because check() callers that joined this run wait for it.
    emit checked();
}

} // namespace velk
