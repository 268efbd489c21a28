/*
 * Turns an order or a payment receipt into a PrintJob and then runs it. A job carries closures
 * that build the PDF, so nothing is generated until runPrintJob calls them. The job makers choose
 * the closure through printDocumentFor, and the file name follows from the job's kind and document
 * number. runPrintJob tries build first and goes on to fallback only when an exception is thrown
 * or the outcome is Failed.
 */
#include "printing/print_jobs.h"

#include "app/localization.h"
#include "platform/print_service.h"
#include "printing/document_blocks.h"
#include "printing/invoice_payment_receipt_pdf.h"
#include "printing/order_ticket.h"
#include "printing/pos_ticket.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace velk {

PrintDocument printDocumentFor(PrintJobKind kind, bool pointOfSale)
{
    // Order and return tickets get the same document; their kind matters for the file name prefix.
    // There is no default: PaymentReceipt breaks out to the return at the end, so each enumerator
    // is named and a compiler that warns about unhandled ones can point at a new kind.
    switch (kind) {
    case PrintJobKind::OrderTicket:
    case PrintJobKind::ReturnTicket:
        return pointOfSale ? PrintDocument::RollTicket : PrintDocument::OrderDocument;
    case PrintJobKind::GiftInvoice:
        return pointOfSale ? PrintDocument::GiftRoll : PrintDocument::GiftA4;
    case PrintJobKind::PaymentReceipt:
        break;
    }
    return pointOfSale ? PrintDocument::ReceiptRoll : PrintDocument::ReceiptA4;
}

QString printFilePrefix(PrintJobKind kind)
{
    switch (kind) {
    case PrintJobKind::OrderTicket:
        return uiText(u"pdfFileOrder"_s);
    case PrintJobKind::GiftInvoice:
        return uiText(u"pdfFileGiftInvoice"_s);
    case PrintJobKind::ReturnTicket:
        return uiText(u"pdfFileReturn"_s);
    case PrintJobKind::PaymentReceipt:
        break;
    }
    return uiText(u"pdfFilePaymentReceipt"_s);
}

QString printFileName(PrintJobKind kind, const QString &documentNo)
{
    return sanitizedPdfFileName(printFilePrefix(kind), documentNo);
}

bool hasOrderDocumentFallback(PrintJobKind kind)
{
    return kind == PrintJobKind::OrderTicket || kind == PrintJobKind::ReturnTicket;
}

PrintJobKind orderTicketKind(const BookedOrder &order)
{
    return order.isReturn() ? PrintJobKind::ReturnTicket : PrintJobKind::OrderTicket;
}

PrintJob orderTicketJob(const BookedOrder &order, const DocumentFigures &figures, bool pointOfSale)
{
    PrintJob job;
    job.kind = orderTicketKind(order);
    job.documentNo = order.documentNo();
    // Order and figures are captured by value, because the job may run after the caller's
    // references are gone. This closure is set in both modes: on the roll it is the second choice,
    // otherwise build is a copy of it, so a failed A4 document is generated once more and then
    // shared.
    job.fallback = [order, figures] { return generateOrderTicket(order, figures); };
    if (printDocumentFor(job.kind, pointOfSale) == PrintDocument::RollTicket)
        job.build = [order, figures] { return generatePOSTicket(order, figures); };
    else
        job.build = job.fallback;
    return job;
}

PrintJob giftInvoiceJob(const BookedOrder &order, const GiftInvoiceLabels &labels, bool pointOfSale)
{
    // The fallback stays empty, so a gift invoice that fails ends runPrintJob with false.
    PrintJob job;
    job.kind = PrintJobKind::GiftInvoice;
    job.documentNo = order.documentNo();
    if (printDocumentFor(job.kind, pointOfSale) == PrintDocument::GiftRoll)
        job.build = [order, labels] { return generateGiftPOSTicket(order, labels); };
    else
        job.build = [order, labels] { return generateGiftOrderTicket(order, labels); };
    return job;
}

PrintJob paymentReceiptJob(const InvoicePaymentReceipt &receipt, bool pointOfSale)
{
    PrintJob job;
    job.kind = PrintJobKind::PaymentReceipt;
    job.documentNo = receipt.displayDocumentNo();
    if (printDocumentFor(job.kind, pointOfSale) == PrintDocument::ReceiptRoll)
        job.build = [receipt] { return generateInvoicePaymentPOSTicket(receipt); };
    else
        job.build = [receipt] { return generateInvoicePaymentReceipt(receipt); };
    return job;
}

// The job is taken by value so that its closures stay alive in the coroutine's frame while it is
// suspended.
QCoro::Task<bool> runPrintJob(PrintJob job)
{
    const QString fileName = printFileName(job.kind, job.documentNo);
    const QString jobName = QStringLiteral("Document");
    try {
        const QByteArray pdf = co_await job.build();
        const PrintOutcome outcome = co_await PrintService::instance().printOrShare(pdf, fileName, jobName,
                                                                                    uiText(u"noPrintersAvailable"_s));
        if (outcome.kind != PrintOutcome::Kind::Failed)
            co_return true;
    } catch (const std::exception &) {
        // The document could not be built: the fallback below, if any.
    }
    // The fallback is awaited after the try block because C++ allows no co_await inside a catch
    // handler. Both the closure and the kind must permit it; calling an empty std::function would
    // throw.
    if (!job.fallback || !hasOrderDocumentFallback(job.kind))
        co_return false;
    try {
        const QByteArray pdf = co_await job.fallback();
        co_await PrintService::instance().sharePdf(pdf, fileName);
        co_return true;
    } catch (const std::exception &) {
    }
    co_return false;
}

} // namespace velk
