#pragma once
// The printed proof of an invoice-payment operation: on US Letter (flowing onto further pages)
// or on the 75 mm roll (one page). Every text is fixed Spanish, whatever the UI language.
#include "cache/invoice_payment_receipt.h"
#include "printing/pdf_kit.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <vector>

namespace velk {

namespace invoice_receipt_pdf {
// The blocks of the receipt, top to bottom, for the roll or the letter layout.
std::vector<pdf::Block> _body(const InvoicePaymentReceipt &receipt, bool roll);
} // namespace invoice_receipt_pdf

// The roll's minimum page height in whole millimetres:
// 9 per invoice and payment, 6 per non-blank organisation value (the e-mail counts, though it is
// not printed), 32 with a logo, plus 190.
int invoicePaymentRollHeightMm(const InvoicePaymentReceipt &receipt);

// The laid-out documents. The roll page is as tall as the height above, or taller when the
// content needs more, so nothing is cut off.
pdf::PdfDoc buildInvoicePaymentReceipt(const InvoicePaymentReceipt &receipt);
pdf::PdfDoc buildInvoicePaymentPOSTicket(const InvoicePaymentReceipt &receipt);

// The PDF bytes of either layout.
QCoro::Task<QByteArray> generateInvoicePaymentReceipt(InvoicePaymentReceipt receipt);
QCoro::Task<QByteArray> generateInvoicePaymentPOSTicket(InvoicePaymentReceipt receipt);

} // namespace velk
