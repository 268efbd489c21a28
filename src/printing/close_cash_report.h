#pragma once
// The cash-closing report of one closing record (an ordered map of the closing's totals,
// terminal, cashier, dates and payment lines): on the 80 mm roll or on US Letter. Every text is
// fixed Spanish, whatever the UI language.
#include "platform/json.h"
#include "printing/pdf_kit.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

// How both reports read a closing record.
namespace close_cash_report {

// Absent or null: 0; a number as it is; a text parsed as a decimal number (0 when it is none);
// anything else 0.
double toDouble(const Json *value);
// "B/." and two decimals of toDouble.
QString money(const Json *value);
// An organisation value is printed when present and not empty; it is not trimmed.
bool hasHeaderValue(const std::optional<QString> &value);
// The tender of a payment line: the first non-null of "C_POSTenderType_ID", "TenderType",
// "tender", "PaymentMethod"; a map gives its "identifier", else its "name", else "---".
QString tenderName(const Json &line);
// The first non-null of "PayAmt", "Amount", "Amt" by toDouble.
double paymentAmount(const Json &line);
// A draft, not completed yet: status "DR", or no status and "Processed" false.
bool isDraft(const Json &record);
// Whether a closing record's figures were computed for the period it has: those of a closing
// that is no draft are; a draft's only while it holds the start its computation wrote
// ("DateFrom"). Moving a
// draft's end clears that start, so a draft whose computation failed since, or never ran, has
// none, and its figures (zeros, or an earlier period's) are no figures of its period.
bool figuresComputed(const Json &record);

struct Payment {
    QString tender;
    double amount = 0;
};

// Everything the reports print, read before any page is laid out.
struct Values {
    // A draft, not completed yet (isDraft): the papers say "BORRADOR", for its figures may
    // still change.
    bool draft = false;
    // figuresComputed: without it every figure reads "Sin calcular".
    bool computed = true;
    QString terminal, cashier, closingDate, periodStart;
    qint64 qtyOrders = 0;
    double taxBase = 0, tax = 0, exempt = 0, totalOrders = 0;
    double grandTotal = 0;
    qint64 qtyReturns = 0;
    double returnTaxBase = 0, returnTax = 0, returnExempt = 0, totalReturns = 0;
    std::vector<Payment> payments;
};

// Throws std::runtime_error (a Spanish sentence) when a count is present but not an integer,
// "payments" is not a list, a payment line is not a map, or the terminal or cashier is neither
// a map nor null.
Values readRecord(const Json &record);

} // namespace close_cash_report

// The laid-out reports; both throw as close_cash_report::readRecord does.
pdf::PdfDoc buildCloseCashPOSTicket(const Json &record);
pdf::PdfDoc buildCloseCashCartaTicket(const Json &record);

// The PDF bytes; a malformed record fails the task and no bytes are produced.
QCoro::Task<QByteArray> generateCloseCashPOSTicket(Json record);
QCoro::Task<QByteArray> generateCloseCashCartaTicket(Json record);

} // namespace velk
