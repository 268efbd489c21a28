/*
 * Backs the details page of an invoice payment receipt: it turns a stored or freshly built receipt
 * into rows, lists and header texts, and prints or shares it as a PDF. The free functions format a
 * receipt they are given, while the page state holds one receipt plus a flag telling whether it
 * could be read. When the flag is down, the title drops its number and printing and sharing end at
 * once. Both of those are coroutines that may outlive the page, so they hold a guarded pointer to
 * it and take what they need before or between waits.
 */
#include "invoice/invoice_payment_details_page_state.h"

#include "api/session.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "platform/json.h"
#include "platform/print_service.h"
#include "printing/invoice_payment_receipt_pdf.h"
#include "printing/print_format.h"
#include "printing/print_jobs.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// The dialog's texts are not given here but with each asking, so they are looked up at that moment
// and not during static initialisation.
const Question kPrintReceiptQuestion = declareQuestion(u"printPaymentReceipt"_s, YesAnswer::canBeTakenBack);

// The keys are plain strings, so renaming one here compiles even if a reader of the map still uses
// the old name.
QVariantMap row(const QString &label, const QString &value, bool emphasized = false)
{
    return QVariantMap{{u"label"_s, label}, {u"value"_s, value}, {u"emphasized"_s, emphasized}};
}

QVariantMap item(const QString &title, const QString &detail, double amount)
{
    // The amount goes in as finished text, not as a number, so it can't be summed or sorted by
    // readers of the map.
    return QVariantMap{{u"title"_s, title}, {u"detail"_s, detail},
                       {u"amount"_s, InvoicePaymentDetailsPageState::_money(amount)}};
}

// None when the stored form is no receipt: not an object, or lists and amounts of the wrong kind.
std::optional<InvoicePaymentReceipt> receiptFromArgs(const QVariantMap &args)
{
    // A missing key gives an invalid variant, not an error.
    const QVariant value = args.value(u"receipt"_s);
    // The receipt may come as JSON text or as a variant structure; both end up as the same Json
    // value before the checks below.
    const Json stored = value.typeId() == QMetaType::QString ? parseJsonOrDiscarded(value.toString().toStdString())
                                                             : fromVariant(value);
    if (!stored.is_object())
        return std::nullopt;
    // An object can still hold fields of the wrong kind, and the reader reports that by throwing.
    // It is caught here because the constructor that calls this expects an empty result, not an
    // exception.
    try {
        return InvoicePaymentReceipt::fromJson(stored);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// (kept out of the coroutines below: a braced list of pairs does not build inside one)
QString receiptJobName(const InvoicePaymentReceipt &receipt)
{
    return fillPlaceholders(uiText(u"paymentReceiptJob"_s), {{u"number"_s, receipt.displayDocumentNo()}});
}

QString notSharedText(const QString &reason)
{
    return fillPlaceholders(uiText(u"receiptNotShared"_s), {{u"why"_s, reason}});
}

} // namespace

QVariantList invoicePaymentDetailRows(const InvoicePaymentReceipt &receipt)
{
    QVariantList rows;
    // The receipt number is the only emphasized row. The customer and sales rep rows are added
    // even when their value is empty, unlike the tax id row.
    rows << row(uiText(u"ticketReceiptNumberLabel"_s), receipt.displayDocumentNo(), true)
         << row(uiText(u"customer"_s), receipt.customerName);
    if (!receipt.customerTaxId.isEmpty())
        rows << row(uiText(u"identification"_s), receipt.customerTaxId);
    rows << row(uiText(u"salesRepShort"_s), receipt.salesRepName);
    // The row depends on the id, not the name: id 12 with an empty name shows "12", and a name
    // without an id shows nothing.
    if (receipt.posId)
        rows << row(uiText(u"posShort"_s), receipt.posName.isEmpty() ? QString::number(*receipt.posId) : receipt.posName);
    return rows;
}

QVariantList invoicePaymentDetailInvoices(const InvoicePaymentReceipt &receipt)
{
    QVariantList out;
    // Two amounts per invoice: the detail text carries the invoice's original amount, the amount
    // column what this payment applied. An invoice of 100 paid with 40 has 100 in its detail and
    // 40 as its amount.
    for (const auto &i : receipt.invoices)
        out << item(uiText(u"invoice"_s) + u' ' + i.documentNo,
                    fillPlaceholders(uiText(u"invoiceValueWithAmount"_s),
                                     {{u"amount"_s, InvoicePaymentDetailsPageState::_money(i.originalAmount)}}),
                    i.appliedAmount);
    return out;
}

QVariantList invoicePaymentDetailPayments(const InvoicePaymentReceipt &receipt)
{
    QVariantList out;
    for (const auto &p : receipt.payments)
        out << item(p.methodName, fillPlaceholders(uiText(u"paymentWithNumber"_s), {{u"number"_s, p.documentNo}}), p.amount);
    return out;
}

// Printing and sharing both take their file name from here, so the same receipt gets the same name
// either way.
QString invoicePaymentReceiptFileName(const InvoicePaymentReceipt &receipt)
{
    return printFileName(PrintJobKind::PaymentReceipt, receipt.displayDocumentNo());
}

// Does not throw on an unreadable receipt: m_receipt then stays at its default and m_readable is
// cleared, so members that use the receipt must check the flag first.
InvoicePaymentDetailsPageState::InvoicePaymentDetailsPageState(const QVariantMap &args, QObject *parent)
    : QObject(parent)
{
    if (auto receipt = receiptFromArgs(args))
        m_receipt = std::move(*receipt);
    else
        m_readable = false;
}

InvoicePaymentDetailsPageState::InvoicePaymentDetailsPageState(InvoicePaymentReceipt receipt, QObject *parent)
    : QObject(parent), m_receipt(std::move(receipt))
{
}

QString InvoicePaymentDetailsPageState::_money(double amount)
{
    return print::plainMoney(amount);
}

QString InvoicePaymentDetailsPageState::title() const
{
    // An unreadable receipt has no number to show, so the title is the kind alone, without the
    // "#".
    if (!m_readable)
        return uiText(u"receiptKindInvoicePayment"_s);
    return uiText(u"receiptKindInvoicePayment"_s) + u" #"_s + m_receipt.displayDocumentNo();
}

QString InvoicePaymentDetailsPageState::unreadableText() const
{
    // Empty text means the receipt was read.
    return m_readable ? QString() : uiText(u"invoiceReceiptUnreadable"_s);
}

QByteArray InvoicePaymentDetailsPageState::logoBytes() const
{
    return POS::printerLogo.value_or(QByteArray());
}

QString InvoicePaymentDetailsPageState::organizationName() const
{
    // Trimmed before the test, so a name made only of spaces also falls back to the general title.
    const QString name = POS::printerName.value_or(QString()).trimmed();
    return name.isEmpty() ? uiText(u"invoicePaymentReceiptTitle"_s) : name;
}

QString InvoicePaymentDetailsPageState::taxIdText() const
{
    const QString taxId = POS::printerTaxId.value_or(QString()).trimmed();
    // Returns nothing at all without a tax id, so the "RUC: " label never stands alone.
    return taxId.isEmpty() ? QString() : u"RUC: "_s + taxId;
}

QCoro::Task<QByteArray> InvoicePaymentDetailsPageState::_pdf()
{
    // The device decides the layout: a POS gets the ticket, anything else the receipt document.
    // Printing and sharing both go through this choice.
    if (POS::isPOS)
        co_return co_await generateInvoicePaymentPOSTicket(m_receipt);
    co_return co_await generateInvoicePaymentReceipt(m_receipt);
}

// Three outcomes: true for yes, false for no, and none when the dialog gave no answer.
QCoro::Task<std::optional<bool>> InvoicePaymentDetailsPageState::_printConfirmation()
{
    const QVariantMap args{{u"title"_s, uiText(u"confirmPrintTicket"_s)},
                           {u"message"_s, uiText(u"printTicketMessage"_s)},
                           {u"icon"_s, u"print"_s},
                           {u"noText"_s, uiText(u"no"_s)},
                           {u"yesText"_s, uiText(u"yes"_s)}};
    const QVariant answer = co_await Dialogs::instance().custom(u"WarningConfirmDialog"_s, kPrintReceiptQuestion.asked(args));
    // Checked before toBool, which would turn an invalid variant into false and make a missing
    // answer look like a no.
    if (!answer.isValid() || answer.isNull())
        co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<void> InvoicePaymentDetailsPageState::_print()
{
    if (!m_readable)
        co_return;
    // The page can be destroyed while the dialog is open; the guard then reads as null, and no
    // member may be touched.
    QPointer<InvoicePaymentDetailsPageState> self(this);
    const std::optional<bool> confirmed = co_await _printConfirmation();
    // Compared with true on purpose: an empty optional and a false one both differ from it, so
    // only a clear yes goes on.
    if (!self || confirmed != true)
        co_return;
    // A copy held by the coroutine, so the file and job names built after the PDF is awaited don't
    // read the page's member.
    const InvoicePaymentReceipt receipt = m_receipt;
    try {
        const QByteArray pdf = co_await _pdf();
        co_await PrintService::instance().printOrShare(pdf, invoicePaymentReceiptFileName(receipt),
                                                       receiptJobName(receipt),
                                                       uiText(u"noPrintersAvailable"_s));
    } catch (const std::exception &) {
        // Printing already fell back to sharing; nothing more to offer.
    }
}

QCoro::Task<void> InvoicePaymentDetailsPageState::_share()
{
    if (!m_readable)
        co_return;
    QPointer<InvoicePaymentDetailsPageState> self(this);
    // Taken before the first wait, so the sharing step needs nothing from the page.
    const QString fileName = invoicePaymentReceiptFileName(m_receipt);
    // Doubles as the failure flag: empty means nothing has failed so far.
    QString reason;
    QByteArray pdf;
    try {
        pdf = co_await _pdf();
    } catch (const std::exception &) {
        reason = uiText(u"pdfNotGenerated"_s);
    }
    // Skipped when the PDF could not be made, so an empty document is not shared and the first
    // reason is the one reported.
    if (reason.isEmpty()) {
        try {
            co_await PrintService::instance().sharePdf(pdf, fileName);
        } catch (const std::exception &) {
            reason = uiText(u"pdfNotSaved"_s);
        }
    }
    // A message bar at the bottom, not a toast.
    if (!reason.isEmpty() && self && Navigator::instance().isShown(self.data()))
        BottomNotice::show(notSharedText(reason));
}

void InvoicePaymentDetailsPageState::print()
{
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle, so
    // this returns at the first real wait and the caller learns nothing of the result.
    _print();
}

void InvoicePaymentDetailsPageState::share()
{
    _share();
}

} // namespace velk
