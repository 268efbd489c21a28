/*
 * Builds the proof of an invoice payment as PDF bytes, in a letter layout or a roll layout. Both
 * layouts take the same block list from `_body`, which strings together the header, the two
 * tables, the total and the barcode; the `roll` flag picks the sizes and is passed on to the
 * barcode. The letter document flows over pages, while the roll is laid out once to measure it and
 * again on a page of the final height. Logo and organisation lines are read from the shared `POS`
 * state at build time, and blank ones are left out.
 */
#include "printing/invoice_payment_receipt_pdf.h"

#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "printing/document_number_barcode.h"
#include "printing/print_format.h"

#include <algorithm>
#include <optional>

namespace velk {

using namespace pdf;

namespace {

// Sizes that differ between the two layouts; the default text is 12 pt in both.
struct Sizes {
    double logo;
    double title;
    double table;
    double closing;
};
constexpr Sizes kLetter{90, 16, 10, 9};
constexpr Sizes kRoll{72, 12, 8, 7};

const TextStyle kDefault{};
const TextStyle kDefaultBold{.bold = true};

// The sides are given in millimetres and the top and bottom in points, so only the sides are
// converted.
const double kRollSide = 5 * PageFormat::kPointsPerMm;
constexpr double kRollTopBottom = 8;
constexpr double kLetterMargin = 36;

// An organisation value is printed (untrimmed) when it is not blank after trimming.
bool hasValue(const std::optional<QString> &value) { return value && !value->trimmed().isEmpty(); }

std::vector<Block> _header(const InvoicePaymentReceipt &receipt, bool roll)
{
    const Sizes &sz = roll ? kRoll : kLetter;
    std::vector<Block> blocks;
    // Bytes that do not decode to an image give an empty block, which PdfDoc::add later drops, so
    // a bad logo costs the picture and not the receipt.
    if (POS::printerLogo)
        blocks.push_back(image(*POS::printerLogo, {sz.logo, sz.logo}, Align::Center));
    // The check comes before the prefix is joined on, so a caption such as "RUC: " is not printed
    // without its value.
    auto organisationLine = [&](const std::optional<QString> &value, const QString &prefix,
                                const TextStyle &style = kDefault) {
        if (hasValue(value))
            blocks.push_back(text(prefix + *value, style, Align::Center));
    };
    organisationLine(POS::printerName, QString(), kDefaultBold);
    organisationLine(POS::printerAddress, QString());
    organisationLine(POS::printerTaxId, QStringLiteral("RUC: "));
    organisationLine(POS::printerDv, QStringLiteral("DV: "));
    organisationLine(POS::printerPhone, uiText(QStringLiteral("receiptPhoneShort")) + QStringLiteral(": "));

    blocks.push_back(space(10));
    blocks.push_back(text(uiText(QStringLiteral("receiptTitle")), {.size = sz.title, .bold = true}, Align::Center));
    blocks.push_back(space(10));

    // Prints its line even for an empty value; callers that want an empty field to vanish test it
    // first, as the tax id, address and phone do below.
    auto line = [&](const char *captionKey, const QString &value) {
        blocks.push_back(text(uiText(QString::fromLatin1(captionKey)) + QStringLiteral(": ") + value, kDefault));
    };
    line("receiptNumberLabel", receipt.displayDocumentNo());
    // The clock the value carries (UTC, local or its own offset), never converted.
    line("receiptDateLabel", formatDateTimeUI(receipt.date));
    line("receiptCustomerLabel", print::printedName(receipt.customerName));
    // Only an empty string hides the line. A value made of blanks still prints its caption, unlike
    // the organisation lines, which are trimmed for their test.
    if (!receipt.customerTaxId.isEmpty())
        line("receiptIdentificationLabel", print::printedName(receipt.customerTaxId));
    if (!receipt.customerAddress.isEmpty())
        line("receiptAddressLabel", receipt.customerAddress);
    if (!receipt.customerPhone.isEmpty())
        line("receiptPhoneLabel", print::printedName(receipt.customerPhone));
    line("receiptSalesRepLabel", print::printedName(receipt.salesRepName));
    return blocks;
}

// A table of content-sized columns spanning the width; `rightAligned[i]` marks the money columns.
Block receiptTable(const std::vector<QString> &headers, const std::vector<std::vector<QString>> &rows,
                   const std::vector<bool> &rightAligned, double size)
{
    const TextStyle head{.size = size, .bold = true};
    const TextStyle cell{.size = size};
    Table t;
    // Natural columns start at the width of their content. The table node then stretches them to
    // fill the width, or shrinks them in proportion when they are too wide, and the text wraps.
    t.columns.assign(headers.size(), Width::natural());
    // `rightAligned` is indexed without a bounds check, so it needs at least as many entries as
    // there are headers and as the longest row has values.
    for (std::size_t c = 0; c < headers.size(); ++c)
        t.header.emplace_back(text(headers[c], head, rightAligned[c] ? Align::Right : Align::Center), VAlign::Center);
    for (const auto &values : rows) {
        std::vector<TableCell> cells;
        for (std::size_t c = 0; c < values.size(); ++c) {
            // Money sits halfway down the row, level with the middle of a name that wraps; the
            // text cells start at the top.
            if (rightAligned[c])
                cells.emplace_back(text(values[c], cell, Align::Right), VAlign::Center);
            else
                cells.emplace_back(text(values[c], cell, Align::Left), VAlign::Top);
        }
        t.rows.push_back(std::move(cells));
    }
    // With 5 pt above and below, a one-line row on the roll is 0.925 * 8 + 10 = 17.4 pt high.
    t.cellPadding = Insets::all(5);
    t.borderWidth = 1;
    t.borderColor = Qt::black;
    // Matters for the letter layout, where a table can cross pages; the roll is a single page.
    t.repeatHeader = true;
    return table(std::move(t));
}

// Without invoices the table still prints its header row.
Block _invoiceTable(const InvoicePaymentReceipt &receipt, bool roll)
{
    std::vector<std::vector<QString>> rows;
    for (const InvoicePaymentReceiptInvoice &inv : receipt.invoices)
        rows.push_back({inv.documentNo, print::plainMoney(inv.originalAmount), print::plainMoney(inv.appliedAmount)});
    return receiptTable({uiText(QStringLiteral("receiptInvoiceColumn")), uiText(QStringLiteral("receiptValueColumn")), uiText(QStringLiteral("receiptAppliedColumn"))}, rows,
                        {false, true, true}, (roll ? kRoll : kLetter).table);
}

Block _paymentTable(const InvoicePaymentReceipt &receipt, bool roll)
{
    std::vector<std::vector<QString>> rows;
    for (const InvoicePaymentReceiptPayment &p : receipt.payments)
        rows.push_back({p.documentNo, print::printedName(p.methodName), print::plainMoney(p.amount)});
    return receiptTable({uiText(QStringLiteral("receiptPaymentColumn")), uiText(QStringLiteral("receiptMethodColumn")), uiText(QStringLiteral("receiptAmountColumn"))}, rows,
                        {false, false, true}, (roll ? kRoll : kLetter).table);
}

} // namespace

namespace invoice_receipt_pdf {

// The blocks do not depend on a page, so the roll builder can put the same list into two
// documents.
std::vector<Block> _body(const InvoicePaymentReceipt &receipt, bool roll)
{
    const Sizes &sz = roll ? kRoll : kLetter;
    std::vector<Block> blocks = _header(receipt, roll);
    blocks.push_back(space(12));
    blocks.push_back(text(uiText(QStringLiteral("receiptInvoicesHeading")), kDefaultBold));
    blocks.push_back(space(4));
    blocks.push_back(_invoiceTable(receipt, roll));
    blocks.push_back(space(12));
    blocks.push_back(text(uiText(QStringLiteral("receiptMethodsHeading")), kDefaultBold));
    blocks.push_back(space(4));
    blocks.push_back(_paymentTable(receipt, roll));
    blocks.push_back(space(12));
    // The total is asked of the receipt itself and not added up from the printed rows.
    blocks.push_back(text(uiText(QStringLiteral("receiptTotalApplied")) + QStringLiteral(": ") + print::plainMoney(receipt.totalApplied()), kDefaultBold,
                          Align::Right));
    blocks.push_back(space(14));
    // The 1 pt line runs through the middle of the 16 pt band, leaving 7.5 pt on either side.
    blocks.push_back(divider(16, 1, Qt::black));
    blocks.push_back(text(uiText(QStringLiteral("receiptClosingNote")),
                          {.size = sz.closing}, Align::Center));
    blocks.push_back(documentNumberBarcode(receipt.displayDocumentNo(), roll));
    return blocks;
}

} // namespace invoice_receipt_pdf

// With two invoices, one payment, four organisation values and a logo this gives 9 * 3 + 6 * 4 +
// 32 + 190 = 273 mm.
int invoicePaymentRollHeightMm(const InvoicePaymentReceipt &receipt)
{
    int values = 0;
    for (const auto *v : {&POS::printerName, &POS::printerAddress, &POS::printerTaxId, &POS::printerDv,
                          &POS::printerPhone, &POS::printerEmail})
        values += hasValue(*v) ? 1 : 0;
    const int entries = int(receipt.invoices.size() + receipt.payments.size());
    return 9 * entries + 6 * values + (POS::printerLogo ? 32 : 0) + 190;
}

PdfDoc buildInvoicePaymentReceipt(const InvoicePaymentReceipt &receipt)
{
    PdfDoc doc(PageFormat::letter(Insets::all(kLetterMargin)));
    // The temporary vector lives until the loop ends, so its blocks can be moved out.
    for (Block &b : invoice_receipt_pdf::_body(receipt, false))
        doc << std::move(b);
    return doc;
}

PdfDoc buildInvoicePaymentPOSTicket(const InvoicePaymentReceipt &receipt)
{
    // Kept const and copied below, because the same blocks go first into the measuring document
    // and then into the real one.
    const std::vector<Block> blocks = invoice_receipt_pdf::_body(receipt, true);
    const PageFormat roll = PageFormat::roll75({kRollSide, kRollTopBottom, kRollSide, kRollTopBottom});
    PdfDoc measured(roll);
    for (const Block &b : blocks)
        measured << b;
    const double minimum = invoicePaymentRollHeightMm(receipt) * PageFormat::kPointsPerMm;
    // contentHeight leaves the margins out, so the 8 pt at the top and at the bottom are added
    // here; without them the end of the receipt would fall off the page.
    const double needed = measured.contentHeight() + kRollTopBottom * 2;
    // A minimum of 273 mm is about 774 pt: content needing 716 pt gets the 774 pt page, content
    // needing 900 pt gets 900. withHeight also turns page flow off, which keeps the receipt in one
    // piece.
    PdfDoc doc(roll.withHeight(std::max(minimum, needed)));
    for (const Block &b : blocks)
        doc << b;
    return doc;
}

// The coroutine owns its copy of the receipt. Nothing is awaited, so layout and rendering run in
// one stretch.
QCoro::Task<QByteArray> generateInvoicePaymentReceipt(InvoicePaymentReceipt receipt)
{
    co_return buildInvoicePaymentReceipt(receipt).toPdf();
}

// Takes the roll path, which lays the content out once more than the letter path does.
QCoro::Task<QByteArray> generateInvoicePaymentPOSTicket(InvoicePaymentReceipt receipt)
{
    co_return buildInvoicePaymentPOSTicket(receipt).toPdf();
}

} // namespace velk
