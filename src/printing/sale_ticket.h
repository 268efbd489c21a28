#pragma once
// The ticket of a sale just booked at the terminal: the question whether to print it, and its
// printing on the roll (the default printer, else shared).
#include "cache/booked_order.h"
#include "printing/document_figures.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// The print question: true (yes), false (no), none (dismissed).
QCoro::Task<std::optional<bool>> askToPrintSaleTicket();
// The roll ticket of the sold order with its figures on the default printer, else shared; a
// failure is never shown as an error, only as the notice that the ticket was neither printed
// nor saved.
QCoro::Task<void> printSaleTicket(BookedOrder order, DocumentFigures figures);

} // namespace velk
