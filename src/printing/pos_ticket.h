#pragma once
// The sales-order ticket on the 75 mm roll.
#include "cache/booked_order.h"
#include "platform/json.h"
#include "printing/document_figures.h"
#include "printing/electronic_invoice.h"
#include "printing/pdf_kit.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// The ticket of a booked order with its figures and its electronic-invoice
// data, laid out; throws when the record is malformed (lines or payments that are not maps).
pdf::PdfDoc buildPOSTicket(const BookedOrder &order, const DocumentFigures &figures,
                           const std::optional<ElectronicInvoiceInfo> &electronicInvoice);
// Whether a ticket header or footer line prints on one line of the roll, as the ticket prints it
// (centred, in its body type): a longer one would wrap onto several.
bool fitsOneTicketLine(const QString &line);
// Looks up the order's electronic invoice (when it has an integer "id") and gives the PDF bytes.
QCoro::Task<QByteArray> generatePOSTicket(BookedOrder order, DocumentFigures figures);

} // namespace velk
