/*
 * Turns a booked order and its already computed figures into a one-page receipt on a 75 mm roll.
 * generatePOSTicket awaits the electronic invoice data, hands everything to buildPOSTicket and
 * renders the result to PDF bytes. Blocks print in the order they are appended, so the sequence of
 * statements is the layout from top to bottom. Amounts are taken from DocumentFigures and not
 * recalculated here. The styles and margins at the top are shared with fitsOneTicketLine, whose
 * answer therefore follows the same page width and body font.
 */
#include "app/formatters.h"
#include "printing/pos_ticket.h"

#include "api/session.h"
#include "printing/document_blocks.h"
#include "printing/document_number_barcode.h"
#include "printing/order_line_helper.h"
#include "printing/print_format.h"

#include <stdexcept>

namespace velk {

using namespace pdf;
using print::uiLabel;

namespace {

const TextStyle kBody{.size = 8};
const TextStyle kBold{.size = 8, .bold = true};
const TextStyle kSmall{.size = 6};
const TextStyle kSmallBold{.size = 6, .bold = true};
const TextStyle kSmallItalic{.size = 6, .italic = true};
// In points, ordered left, top, right, bottom: 14.173 pt is 5 mm, so the 75 mm roll keeps 65 mm,
// about 184.25 pt, for content.
const Insets kRollMargins{14.173, 8, 14.173, 8};

// Adds the body style as default. The print:: qualifier is needed: an unqualified call would pick
// this function again and recurse without end.
Block labelLine(const char *key, const QString &value, const TextStyle &style = kBody)
{
    return print::labelLine(key, value, style);
}

Block centred(const QString &value, const TextStyle &style = kBody) { return print::centred(value, style); }

// figures.lineTotals is matched to lines by index, so both must keep the same order.
Block linesBlock(const std::vector<BookedLine> &lines, const DocumentFigures &figures)
{
    std::vector<Block> blocks;
    // The 20:15 shares are repeated in each row below so the columns line up: of 184.25 pt the
    // left gets about 105.3 and the right about 79. Changing one row means changing them all.
    blocks.push_back(row({{Width::flex(20), column({text(uiLabel("ticketItemLabel"), kBody, Align::Left, 1),
                                                    text(uiLabel("ticketPriceTimesQuantityLabel"), kSmall, Align::Left, 1)})},
                          {Width::flex(15), text(uiLabel("ticketSubtotalLabel"), kBody, Align::Right, 1)}},
                         VAlign::Center));
    blocks.push_back(divider());
    blocks.push_back(space(6));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const BookedLine &line = lines[i];
        const QString name = orderLineDisplayName(line);
        // The name has no line limit and wraps, while the smaller lines under it are cut to one
        // line each.
        std::vector<Block> left{text(name, kBody)};
        left.push_back(text(QStringLiteral("B/.") + velk::formatAmount(line.price) + QStringLiteral(" x ")
                                + print::quantityText(line.quantity),
                            kSmall, Align::Left, 1));
        // The percentage is only shown; the amount on the right comes from lineTotals and is not
        // reduced by it here. A missing or zero discount prints nothing.
        const double discount = line.discount.value_or(0);
        if (discount > 0)
            left.push_back(text(uiLabel("ticketDiscountLabel") + QStringLiteral(": ") + print::fixed2(discount) + u'%',
                                kSmallItalic, Align::Left, 1));
        const QString description = print::printedName(line.description.value_or(QString()));
        // Skips a description that would merely repeat the name above it.
        if (!description.isEmpty() && description != name)
            left.push_back(text(description, kSmallItalic, Align::Left, 1));
        // A line without a matching total prints as zero instead of reading past the end of the
        // vector.
        const double amount = i < figures.lineTotals.size() ? figures.lineTotals[i] : 0.0;
        blocks.push_back(row({{Width::flex(20), column(std::move(left))},
                              {Width::flex(15), text(print::posMoney(amount), kBody, Align::Right, 1)}},
                             VAlign::Top));
    }
    // Printed as a row of its own, in either sign, and left out only when exactly zero.
    if (figures.rounding != 0)
        blocks.push_back(row({{Width::flex(20), text(uiLabel("ticketTaxRoundingLabel"), kSmallItalic, Align::Left, 1)},
                              {Width::flex(15), text(print::posMoney(figures.rounding), kBody, Align::Right, 1)}},
                             VAlign::Top));
    blocks.push_back(space(6));
    blocks.push_back(divider());
    // What was sold, a charge that adds included: only a discount line is no item.
    std::size_t items = 0;
    // Counts lines, not quantities: one line of 3 units, one of 1 unit and a discount line give 2.
    for (const BookedLine &line : lines)
        if (!line.isDiscount())
            ++items;
    blocks.push_back(labelLine("ticketItemCountLabel", QString::number(items)));
    blocks.push_back(space(12));
    return column(std::move(blocks));
}

// Call only when hasPrintableFE holds, since fe.url is encoded without a check here.
Block electronicInvoiceBlock(const ElectronicInvoiceInfo &fe)
{
    std::vector<Block> blocks = print::electronicInvoiceNotes(fe, {.gapOverTitle = 8, .title = kBold, .gapUnderTitle = 6, .notes = kSmall});
    blocks.push_back(space(6));
    blocks.push_back(text(uiLabel("ticketScanInvoiceQRCode"), kBody));
    blocks.push_back(space(6));
    blocks.push_back(qrCode(fe.url, 120, Align::Center));
    blocks.push_back(space(10));
    return column(std::move(blocks));
}

} // namespace

PdfDoc buildPOSTicket(const BookedOrder &order, const DocumentFigures &figures,
                      const std::optional<ElectronicInvoiceInfo> &electronicInvoice)
{
    // Decides all three electronic invoice parts together: the heading, the QR section and the
    // closing legends. It also guards the dereference of the optional further down.
    const bool withFE = hasPrintableFE(electronicInvoice);

    const print::OrderHeading heading = print::orderHeading(order);
    const std::vector<BookedLine> &lines = print::linesOf(order);
    const std::vector<BookedPayment> &payments = print::paymentsOf(order);

    PdfDoc doc(PageFormat::roll75(kRollMargins));

    if (withFE) {
        for (Block &b : print::electronicInvoiceHeading({.sealWidth = 32, .gapUnderSeal = 3, .spanish = kSmallBold, .english = kSmall}))
            doc << std::move(b);
    }
    // Bytes that are no image give an empty block, so a bad logo takes no space and the ticket
    // still prints.
    if (POS::printerLogo)
        doc << image(*POS::printerLogo, {60, 60}, Align::Center);
    doc << space(4);

    for (Block &b : print::companyLines(uiLabel("ticketPhoneShortLabel"), kBody, true))
        doc << std::move(b);

    doc << space(12) << centred(heading.docTypeName, kBold);
    // A return says so whatever its document type is called.
    if (heading.isReturn)
        doc << centred(uiLabel("ticketRefundTitle"), kBold);
    doc << space(18);

    doc << labelLine("ticketReceiptNumberLabel", heading.documentNo) << labelLine("ticketDateLabel", heading.date);
    if (!heading.salesRep.isEmpty())
        doc << labelLine("ticketServedByLabel", heading.salesRep);
    doc << print::labelLine(heading.taxIdCaption, heading.taxId, kBody)
        << labelLine("ticketCustomerLabel", heading.customer) << labelLine("ticketAddressLabel", heading.address);
    if (!heading.phone.isEmpty())
        doc << labelLine("ticketPhoneLabel", heading.phone);
    doc << space(12);

    // With no lines the whole section goes, including the column titles, the rounding row and the
    // item count.
    if (!lines.empty())
        doc << linesBlock(lines, figures);

    if (!payments.empty()) {
        doc << text(uiLabel(heading.isReturn ? "ticketRefundPaidOutLabel" : "ticketPaymentMethodsLabel"), kBold);
        // A payment without a tender name gets the generic label, and one without an amount prints
        // as zero rather than being dropped.
        for (const BookedPayment &payment : payments) {
            const QString tender = print::printedName(payment.tenderName.value_or(uiLabel("ticketOtherPaymentMethod")));
            doc << text(QStringLiteral("- ") + tender + QStringLiteral(": ") + print::posMoney(payment.amount.value_or(0)),
                        kBody);
        }
        doc << space(10);
    }

    // A return changes the captions only; the figures print with whatever sign they arrive with.
    doc << labelLine("ticketNetBeforeITBMSLabel", print::posMoney(figures.net), kBold)
        << text(QStringLiteral("ITBMS: ") + print::posMoney(figures.tax), kBody) << space(12)
        << labelLine(heading.isReturn ? "ticketRefundTotalLabel" : "ticketTotalLabel", print::posMoney(figures.total),
                     TextStyle{.size = 14, .bold = true})
        << space(10);

    if (withFE)
        doc << electronicInvoiceBlock(*electronicInvoice);
    doc << documentNumberBarcode(heading.documentNo, true);
    if (withFE) {
        for (const QString &legend : buildPACFooter())
            doc << centred(legend, TextStyle{.size = 7});
    }
    // Loops over addresses so the settings are not copied; hence the double dereference, first to
    // the setting and then to its text.
    for (const auto *f : {&POS::footer1, &POS::footer2, &POS::footer3, &POS::footer4}) {
        if (_hasHeaderValue(*f))
            doc << centred(**f);
    }
    // The roll page is as tall as its content, so this space lengthens the paper: with the 8 pt
    // bottom margin, 64 pt or about 22.6 mm stay blank under the last printed block.
    doc << space(56);
    return doc;
}

// Measures unwrapped in regular 8 pt against the full content width of about 184.25 pt. It does
// not answer for bold text or for the narrower item column.
bool fitsOneTicketLine(const QString &line)
{
    return text(line, kBody).naturalWidth() <= PageFormat::roll75(kRollMargins).contentWidth();
}

// Both arguments are taken by value because the coroutine may suspend at the await; references
// could outlive the caller's objects before the ticket is built.
QCoro::Task<QByteArray> generatePOSTicket(BookedOrder order, DocumentFigures figures)
{
    const std::optional<ElectronicInvoiceInfo> electronicInvoice = co_await print::electronicInvoiceOf(order.id());
    co_return buildPOSTicket(order, figures, electronicInvoice).toPdf();
}

} // namespace velk
