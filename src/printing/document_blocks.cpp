/*
 * Builds the pieces that sales documents are printed from: checked order data, heading values and
 * ready blocks. The order checks turn a fault that BookedOrder reports into a thrown Spanish
 * sentence, so a caller runs them before it lays out a page. The block builders take their sizes
 * from the caller and return vectors, which leaves the place on the page to each document. Company
 * lines and invoice notes share one rule, _hasHeaderValue, for leaving out a value. Only
 * electronicInvoiceOf may wait for the network.
 */
#include "printing/document_blocks.h"

#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "printing/print_format.h"

#include <QFile>

#include <stdexcept>

namespace velk::print {

using namespace pdf;

namespace {

// Wraps the reason in one sentence: a "payments" that is no list ends as: Orden ilegible:
// "payments" no es una lista. Since it never returns, the cases in refuseFault need no break.
[[noreturn]] void unreadable(const QString &what)
{
    throw std::runtime_error(QStringLiteral("Orden ilegible: %1.").arg(what).toStdString());
}

QString quoted(std::string_view key) { return u'"' + QString::fromUtf8(key.data(), qsizetype(key.size())) + u'"'; }

// Returns only for ListFault::none, so code after the call can rely on the list. A bad list is
// named by its key, a bad entry by the phrase in `entry`, which is read as UTF-8 for its accents.
void refuseFault(BookedOrder::ListFault fault, std::string_view list, const char *entry)
{
    switch (fault) {
    case BookedOrder::ListFault::none: return;
    case BookedOrder::ListFault::notAList: unreadable(quoted(list) + QStringLiteral(" no es una lista"));
    case BookedOrder::ListFault::notAMap: unreadable(QString::fromUtf8(entry) + QStringLiteral(" no es un mapa"));
    }
}

} // namespace

QString uiLabel(const char *key) { return uiText(QString::fromLatin1(key)); }

const std::vector<BookedLine> &linesOf(const BookedOrder &order)
{
    // The check must come before the list is handed out; the result is a reference, so the order
    // has to outlive its use.
    refuseFault(order.linesFault(), "C_OrderLine", "una línea de la orden");
    return order.lines();
}

const std::vector<BookedPayment> &paymentsOf(const BookedOrder &order)
{
    refuseFault(order.paymentsFault(), "payments", "un pago");
    return order.payments();
}

void requireHeadingMaps(const BookedOrder &order)
{
    // The seller is tested first: with both members malformed, the error names only "SalesRep_ID".
    if (order.salesRepNotAMap())
        unreadable(quoted("SalesRep_ID") + QStringLiteral(" no es un mapa"));
    if (order.partnerNotAMap())
        unreadable(quoted("bpartner") + QStringLiteral(" no es un mapa"));
}

OrderHeading orderHeading(const BookedOrder &order)
{
    const BookedPartner &partner = order.partner();
    // value_or replaces only an absent customer name; one that is present but empty does not get
    // the cash customer's caption here.
    return {.docTypeName = printedName(order.docType().name.value_or(QString())),
            .documentNo = printedName(order.documentNo()),
            .date = velk::formatIdempiereDateUI(order.dateOrdered()),
            .salesRep = printedName(order.salesRepName()),
            .customer = printedName(partner.name.value_or(uiLabel("ticketCashCustomerLabel"))),
            .taxId = printedName(partner.taxId),
            .taxIdCaption = [&partner] {
                // Trimmed, so a type name made of blanks also falls back to the general caption.
                const QString type = printedName(partner.taxIdType).trimmed();
                return type.isEmpty() ? uiLabel("ticketIdentificationLabel") : type;
            }(),
            .address = partner.location,
            .phone = printedName(partner.phone),
            .isReturn = order.isReturn()};
}

Block labelLine(const QString &caption, const QString &value, const TextStyle &style)
{
    return text(caption + QStringLiteral(": ") + value, style);
}

// A string literal as first argument selects this overload and is looked up as a key; a finished
// caption has to arrive as a QString.
Block labelLine(const char *key, const QString &value, const TextStyle &style)
{
    return labelLine(uiLabel(key), value, style);
}

Block centred(const QString &value, const TextStyle &style) { return text(value, style, Align::Center); }

QByteArray assetBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<Block> companyLines(const QString &phoneCaption, const TextStyle &style, bool withHeaders)
{
    std::vector<Block> lines;
    // The prefix is added only after the value has passed, so "RUC: " never stands alone; a value
    // of "?" drops its line.
    auto line = [&](const std::optional<QString> &value, const QString &prefix = QString()) {
        if (_hasHeaderValue(value))
            lines.push_back(centred(prefix + *value, style));
    };
    line(POS::printerName);
    line(POS::printerAddress);
    line(POS::printerTaxId, QStringLiteral("RUC: "));
    line(POS::printerDv, QStringLiteral("DV: "));
    line(POS::printerPhone, phoneCaption + QStringLiteral(": "));
    line(POS::printerEmail);
    if (withHeaders) {
        for (const auto *h : {&POS::header1, &POS::header2, &POS::header3, &POS::header4})
            line(*h);
    }
    return lines;
}

std::vector<Block> electronicInvoiceHeading(const AuxiliaryTitleSizes &sizes)
{
    const QString key = QStringLiteral("ticketElectronicInvoiceAuxiliaryTitle");
    std::vector<Block> blocks{image(assetBytes(QStringLiteral(":/assets/img/dgi.png")), {sizes.sealWidth, 0}, Align::Center),
                              space(sizes.gapUnderSeal), centred(uiTextEs(key), sizes.spanish)};
    // The Spanish title is there in any language; uiText follows the UI language, so without this
    // test a Spanish UI would print the title twice.
    if (Localization::instance().language() == u"en")
        blocks.push_back(centred(uiText(key), sizes.english));
    return blocks;
}

std::vector<Block> electronicInvoiceNotes(const ElectronicInvoiceInfo &fe, const ElectronicInvoiceNoteSizes &sizes)
{
    std::vector<Block> blocks{divider(), space(sizes.gapOverTitle), centred(uiLabel("ticketElectronicInvoiceTitle"), sizes.title),
                              space(sizes.gapUnderTitle)};
    if (_hasHeaderValue(std::optional<QString>(fe.protocolo)))
        blocks.push_back(labelLine("ticketAuthorizationProtocolLabel", fe.protocolo, sizes.notes));
    blocks.push_back(text(uiLabel("ticketInvoiceAccessKeyConsultation"), sizes.notes));
    blocks.push_back(text(kDgiInvoiceLookupUrl, sizes.notes));
    // Caption and number go in together or not at all, because an order may have neither a usable
    // CUFE nor a fiscal number.
    if (const QString cufe = electronicInvoiceCUFE(fe); !cufe.isEmpty()) {
        blocks.push_back(text(uiLabel("ticketUsingCUFE"), sizes.notes));
        blocks.push_back(text(cufe, sizes.notes));
    }
    return blocks;
}

QCoro::Task<std::optional<ElectronicInvoiceInfo>> electronicInvoiceOf(std::optional<qint64> orderId)
{
    // Without an id no request is sent.
    if (orderId)
        co_return co_await fetchElectronicInvoiceInfo(*orderId);
    co_return std::nullopt;
}

} // namespace velk::print
