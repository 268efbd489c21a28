#include "order/sale_in_flight.h"

#include "api/log.h"
#include "order/sales_order_request.h"

using namespace Qt::StringLiterals;

namespace velk {

bool ticketInFlight(const Json &data)
{
    const Json *flag = member(data, "inFlight");
    const auto key = jsonString(data, "orderKey");
    return flag && *flag == Json(true) && key && !key->isEmpty();
}

QCoro::Task<std::vector<HeldTicket>> settleTicketsInFlight(std::vector<HeldTicket> tickets)
{
    const QString tag = u"settleTicketsInFlight"_s;
    std::vector<HeldTicket> out;
    for (HeldTicket &ticket : tickets) {
        if (!ticketInFlight(ticket.data) || HeldTicketStore::instance().isTicketProcessing(ticket.id)) {
            out.push_back(std::move(ticket));
            continue;
        }
        const QString key = *jsonString(ticket.data, "orderKey");
        std::optional<qint64> found;
        try {
            found = co_await findOrderByKey(key);
        } catch (const std::exception &e) {
            CurrentLogMessage::add(u"No se pudo comprobar si la venta del ticket en espera quedó registrada: "_s
                                       + QString::fromUtf8(e.what()),
                                   tag, u"ERROR"_s);
            out.push_back(std::move(ticket));
            continue;
        }
        // The list may have changed while the server was asked: the stored ticket is the one settled.
        const std::vector<HeldTicket> stored = co_await HeldTicketStore::instance().load();
        const auto same = std::find_if(stored.begin(), stored.end(), [&](const HeldTicket &t) { return t.id == ticket.id; });
        if (same == stored.end() || !ticketInFlight(same->data) || HeldTicketStore::instance().isTicketProcessing(ticket.id)) {
            if (same != stored.end())
                out.push_back(*same);
            continue;
        }
        if (found) {
            CurrentLogMessage::add(u"La venta del ticket en espera %1 quedó registrada (orden %2): el ticket se quita."_s
                                       .arg(ticket.id)
                                       .arg(*found),
                                   tag, u"WARNING"_s);
            co_await HeldTicketStore::instance().deleteTicket(ticket.id);
            continue;
        }
        HeldTicket unmarked = *same;
        unmarked.data.erase("inFlight");
        co_await HeldTicketStore::instance().save(unmarked);
        out.push_back(std::move(unmarked));
    }
    co_return out;
}

} // namespace velk
