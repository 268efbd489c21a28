#pragma once
// The sales-order ticket on the 75 mm roll, and the per-tax grouping of order lines.
#include "platform/json.h"
#include "printing/electronic_invoice.h"
#include "printing/pdf_kit.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

struct TaxSummaryGroup {
    QString key; // tax name + " (" + rate without decimals + "%)"
    double net = 0;
    double tax = 0;
    double total = 0;
};
// Groups in the order of their first line.
using TaxSummary = std::vector<TaxSummaryGroup>;

// Groups the lines of every order of the list by tax; each line's tax is rounded to cents
// before it is added.
TaxSummary _calculateTaxSummary(const Json &orders);

// The ticket of an order (an OrderRecord map) with its electronic-invoice data, laid out;
// throws when the record is malformed (lines or payments that are not maps).
pdf::PdfDoc buildPOSTicket(const Json &order, const std::optional<ElectronicInvoiceInfo> &electronicInvoice);
// Looks up the order's electronic invoice (when it has an integer "id") and gives the PDF bytes.
QCoro::Task<QByteArray> generatePOSTicket(Json order);

} // namespace velk
