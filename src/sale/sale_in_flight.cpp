#include "sale/sale_in_flight.h"

#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "sale/sales_order_request.h"
#include "platform/clock.h"

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"settleTicketsInFlight"_s;

} // namespace

bool ticketInFlight(const Json &data)
{
    const Json *flag = member(data, "inFlight");
    const auto key = jsonString(data, "orderKey");
    return flag && *flag == Json(true) && key && !key->isEmpty();
}

std::optional<QDateTime> ticketLateCommitUntil(const Json &data)
{
    const std::optional<QString> text = jsonString(data, "lateCommitUntil");
    if (!text)
        return std::nullopt;
    const QDateTime until = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return until.isValid() ? std::optional<QDateTime>(until) : std::nullopt;
}

Json lateCommitJson(const QDateTime &until)
{
    return ustr(until.toUTC().toString(Qt::ISODateWithMs));
}

QCoro::Task<TicketSettlement> settleTicketInFlight(HeldTicket ticket)
{
    TicketSettlement result;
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
        result.outcome = SaleSettlement::Unknown;
        result.after = std::move(ticket);
        co_return result;
    }
    // The list may have changed while the server was asked: the stored ticket is the one settled.
    const std::vector<HeldTicket> stored = co_await HeldTicketStore::instance().load();
    const auto same = std::find_if(stored.begin(), stored.end(), [&](const HeldTicket &t) { return t.id == ticket.id; });
    if (same == stored.end())
        co_return result;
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
        co_await HeldTicketStore::instance().deleteTicket(ticket.id);
        result.outcome = SaleSettlement::Booked;
        result.documentNo = found->documentNo;
        co_return result;
    }
    // Not found while the server may still be working on what it was sent proves nothing.
    if (const auto until = ticketLateCommitUntil(same->data); until && Clock::now() < *until) {
        result.outcome = SaleSettlement::NotYet;
        result.after = *same;
        co_return result;
    }
    HeldTicket unmarked = *same;
    unmarked.data.erase("inFlight");
    unmarked.data.erase("lateCommitUntil");
    co_await HeldTicketStore::instance().save(unmarked);
    result.outcome = SaleSettlement::NotBooked;
    result.after = std::move(unmarked);
    co_return result;
}

QCoro::Task<std::vector<HeldTicket>> settleTicketsInFlight(std::vector<HeldTicket> tickets)
{
    std::vector<HeldTicket> out;
    for (HeldTicket &ticket : tickets) {
        TicketSettlement settled = co_await settleTicketInFlight(std::move(ticket));
        if (settled.after)
            out.push_back(std::move(*settled.after));
    }
    co_return out;
}

PendingSaleChecks &PendingSaleChecks::instance()
{
    static auto *checks = new PendingSaleChecks();
    return *checks;
}

PendingSaleChecks::PendingSaleChecks()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkSoon(); });
}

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
                booked << (settled.documentNo.isEmpty() ? u"?"_s : settled.documentNo);
            notBooked += settled.outcome == SaleSettlement::NotBooked;
            stillPending = stillPending || (settled.after && ticketInFlight(settled.after->data));
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudieron comprobar las ventas pendientes de confirmación: "_s
                                   + QString::fromUtf8(e.what()),
                               kTag, u"ERROR"_s);
        stillPending = true;
    }
    m_running = false;
    if (!booked.isEmpty())
        ToastMessage::show(uiTextWith(u"pendingSaleBooked"_s, u"number"_s, booked.join(u", "_s)),
                           ToastType::success);
    if (notBooked > 0)
        ToastMessage::show(uiText(u"pendingSaleNotBooked"_s), ToastType::warning);
    if (stillPending)
        m_timer.start(m_intervalMs);
    if (m_alsoAsk) {
        const auto ask = m_alsoAsk;
        try {
            co_await ask();
        } catch (const std::exception &e) {
            CurrentLogMessage::add(QString::fromUtf8(e.what()), kTag, u"ERROR"_s);
        }
    }
    emit checked();
}

} // namespace velk
