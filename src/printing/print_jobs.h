#pragma once
// The print jobs of the order history and the order detail screen: which document each job
// builds in each mode, the file name it is shared under, and the flow after the user confirmed:
// build, print on the default printer (else share), and for the order ticket the A4 document
// shared when the roll ticket cannot be built or handed over. Every failure is silent.
#include "cache/invoice_payment_receipt.h"
#include "platform/json.h"
#include "printing/document_figures.h"
#include "printing/gift_invoice.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace velk {

// A return's ticket is an order's ticket named as a return.
enum class PrintJobKind { OrderTicket, GiftInvoice, PaymentReceipt, ReturnTicket };

enum class PrintDocument {
    RollTicket,     // the point-of-sale ticket of the order
    OrderDocument,  // the A4 sales-order document
    GiftRoll,       // the gift invoice on the roll
    GiftA4,         // the gift invoice on A4
    ReceiptRoll,    // the invoice-payment receipt on the roll
    ReceiptA4,      // the invoice-payment receipt on A4
};

// The document a job builds: the roll form in point-of-sale mode, A4 otherwise.
PrintDocument printDocumentFor(PrintJobKind kind, bool pointOfSale);
// The start of a shared document's file name in the user's language: "Pedido_", "Factura_Regalo_",
// "Recibo_Pago_" or "Devolucion_" ("Order_", "Gift_Invoice_", "Payment_Receipt_", "Return_").
QString printFilePrefix(PrintJobKind kind);
// The prefix and the document number made safe as a file name, ending in ".pdf".
QString printFileName(PrintJobKind kind, const QString &documentNo);
// Whether the job shares the A4 order document when its own cannot be built or handed over.
bool hasOrderDocumentFallback(PrintJobKind kind);
// The kind of an order's own ticket: a return's (its document subtype "RM") is named as one.
PrintJobKind orderTicketKind(const BookedOrder &order);

using PdfBuilder = std::function<QCoro::Task<QByteArray>()>;

struct PrintJob {
    PrintJobKind kind = PrintJobKind::OrderTicket;
    QString documentNo;
    PdfBuilder build;
    PdfBuilder fallback; // empty: none
};

// The jobs of the three documents in the given mode; the order's documents print its figures.
PrintJob orderTicketJob(const BookedOrder &order, const DocumentFigures &figures, bool pointOfSale);
PrintJob giftInvoiceJob(const BookedOrder &order, const GiftInvoiceLabels &labels, bool pointOfSale);
PrintJob paymentReceiptJob(const InvoicePaymentReceipt &receipt, bool pointOfSale);

// Builds the document, prints it through the print service (the default printer, else the
// first, job "Document"; shared under the job's file name when that fails) and falls back as
// the job says. True when the document (or its fallback) was printed or shared.
QCoro::Task<bool> runPrintJob(PrintJob job);

} // namespace velk
