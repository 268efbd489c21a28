#pragma once
// A held ticket whose sale was being sent when the program stopped (killed, a power cut): the
// order entry marks the ticket in flight, with the sale's key, before the sale leaves, and the
// mark is settled against the server before the ticket can be resumed.
#include "cache/held_ticket_store.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace velk {

// Whether the ticket's data is marked in flight ("inFlight" true with an "orderKey").
bool ticketInFlight(const Json &data);

// Each ticket marked in flight that no screen of this run is processing is looked up on the
// server by its sale's key: booked, the ticket is removed from the store; not booked, its mark
// is taken off. A ticket the server could not be asked about stays marked. Gives the tickets as
// they stand afterwards, in their order.
QCoro::Task<std::vector<HeldTicket>> settleTicketsInFlight(std::vector<HeldTicket> tickets);

} // namespace velk
