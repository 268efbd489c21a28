#pragma once
// The sales-order document on A4 pages: the form used outside point-of-sale mode, with the
// order lines as a bordered table and the QR code of the electronic invoice beside the header.
#include "cache/booked_order.h"
#include "platform/json.h"
#include "printing/document_figures.h"
#include "printing/electronic_invoice.h"
#include "printing/pdf_kit.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// The document of a booked order with its figures and its electronic-invoice
// data, laid out; throws when the record is malformed (lines that are not a list of maps).
pdf::PdfDoc buildOrderTicket(const BookedOrder &order, const DocumentFigures &figures,
                             const std::optional<ElectronicInvoiceInfo> &electronicInvoice);
// Looks up the order's electronic invoice (when it has an integer "id") and gives the PDF bytes.
QCoro::Task<QByteArray> generateOrderTicket(BookedOrder order, DocumentFigures figures);

} // namespace velk
