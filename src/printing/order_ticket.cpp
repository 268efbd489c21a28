/*
 * Lays out a booked order on A4 and renders it to PDF bytes. `generateOrderTicket` awaits the
 * electronic-invoice data first, then `buildOrderTicket` adds the header, line table, totals,
 * barcode and footers in reading order. The electronic-invoice parts (heading, QR code and notes)
 * hang on one flag, so they appear together or not at all. Line totals, tax rounding and the
 * document totals come ready in `DocumentFigures`, while company data and footers are read from
 * the shared `POS` state.
 */
#include "printing/order_ticket.h"

#include "api/session.h"
#include "app/formatters.h"
#include "printing/document_blocks.h"
#include "printing/document_number_barcode.h"
#include "printing/order_line_helper.h"
#include "printing/print_format.h"

namespace velk {

using namespace pdf;
using print::a4Money;
using print::labelLine;
using print::uiLabel;

namespace {

// In points, on all four sides. A4 is about 595.28 pt wide, which leaves about 481.9 pt for
// content.
constexpr double kMargin = 56.693;
const TextStyle kBody{.size = 12};
const TextStyle kCell{.size = 10};
const TextStyle kTitleCell{.size = 12, .bold = true};

Block cell(const QString &value, const TextStyle &style, Align align) { return text(value, style, align); }

// The alignments, titles, widths and cell values are tied together by column index alone, so a new
// column must be added at the same place in each of them and in the loop bounds.
Block linesTable(const std::vector<BookedLine> &lines, const DocumentFigures &figures)
{
    static constexpr Align kAlign[] = {Align::Left, Align::Left, Align::Right, Align::Right, Align::Right, Align::Right};
    static constexpr const char *kTitles[] = {"ticketProductLabel",  "ticketDescriptionLabel", "ticketQuantityTimesPriceLabel",
                                              "ticketTaxLabel",      "ticketSubtotalLabel",    "ticketTotalLabel"};
    Table t;
    // The fixed columns take 95 + 90 + 40 + 65 + 65 = 355 pt, so the description gets the
    // remaining 126.9 pt or so and wraps within it.
    t.columns = {Width::fixed(95), Width::flex(1), Width::fixed(90), Width::fixed(40), Width::fixed(65), Width::fixed(65)};
    for (int c = 0; c < 6; ++c)
        t.header.emplace_back(cell(uiLabel(kTitles[c]), kTitleCell, kAlign[c]));
    // Taking a reference to an array of exactly six makes the compiler reject a row with another
    // number of cells.
    const auto addRow = [&t](const QString(&cells)[6]) {
        std::vector<TableCell> row;
        for (int c = 0; c < 6; ++c)
            row.emplace_back(cell(cells[c], kCell, kAlign[c]));
        t.rows.push_back(std::move(row));
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const BookedLine &line = lines[i];
        // A line without a net amount prints zero there, and a line beyond the end of `lineTotals`
        // prints 0.0 instead of reading past the vector.
        const QString cells[] = {
            orderLineDisplayName(line),
            print::printedName(line.description.value_or(QString())),
            print::a4Quantity(line.quantity) + QStringLiteral(" x ") + a4Money(line.price),
            print::fixedDecimals(line.taxRate, 0) + u'%',
            a4Money(line.netAmount.value_or(0)),
            a4Money(i < figures.lineTotals.size() ? figures.lineTotals[i] : 0.0),
        };
        addRow(cells);
    }
    // The taxes are rounded once per tax, not per line: the row that closes the lines onto the total.
    if (figures.rounding != 0)
        addRow({uiLabel("ticketTaxRoundingLabel"), QString(), QString(), QString(), QString(), a4Money(figures.rounding)});
    return table(std::move(t));
}

} // namespace

PdfDoc buildOrderTicket(const BookedOrder &order, const DocumentFigures &figures,
                        const std::optional<ElectronicInvoiceInfo> &electronicInvoice)
{
    // The optional is dereferenced further down under this flag alone, so the flag must be false
    // whenever there is no value.
    const bool withFE = hasPrintableFE(electronicInvoice);

    const print::OrderHeading heading = print::orderHeading(order);
    const std::vector<BookedLine> &lines = print::linesOf(order);

    PdfDoc doc(PageFormat::a4(Insets::all(kMargin)));

    if (withFE) {
        for (Block &b : print::electronicInvoiceHeading(
                 {.sealWidth = 50, .gapUnderSeal = 4, .spanish = {.size = 9, .bold = true}, .english = {.size = 9}}))
            doc << std::move(b);
        doc << space(10);
    }

    // Gathered in a list of its own first, because the whole header goes either straight down the
    // page or into the left column of a row.
    std::vector<Block> header;
    if (POS::printerLogo)
        header.push_back(image(*POS::printerLogo, {100, 100}, Align::Center));
    header.push_back(space(4));
    for (Block &b : print::companyLines(uiLabel("ticketPhoneShortLabel"), kBody, false))
        header.push_back(std::move(b));
    header.push_back(space(12));
    header.push_back(print::centred(heading.docTypeName, {.size = 14, .bold = true}));
    header.push_back(space(18));
    // For fields that may be missing: an empty value leaves out the caption too. Number, date and
    // customer bypass it and print regardless.
    auto optionalLine = [&header](const char *key, const QString &value) {
        if (!value.isEmpty())
            header.push_back(labelLine(key, value, kBody));
    };
    header.push_back(labelLine("ticketOrderNumberLabel", heading.documentNo, kBody));
    header.push_back(labelLine("ticketDateLabel", heading.date, kBody));
    optionalLine("ticketSalesRepresentativeLabel", heading.salesRep);
    optionalLine("ticketIdentificationNumberLabel", heading.taxId);
    header.push_back(labelLine("ticketCustomerLabel", heading.customer, kBody));
    optionalLine("ticketAddressLabel", heading.address);
    optionalLine("ticketPhoneLabel", heading.phone);
    // The columns share the width 3 to 2 after the 10 pt gap: about 283 pt for the header and 189
    // pt for the 120 pt code. A row is placed whole, whereas the plain column below can break
    // between its lines.
    if (withFE)
        doc << row({{Width::flex(3), column(std::move(header))},
                    {Width::flex(2), qrCode(electronicInvoice->url, 120, Align::Right)}},
                   VAlign::Top, 10);
    else
        doc << column(std::move(header));
    doc << space(12);

    // An order without lines gets neither the table's header row nor the space under it.
    if (!lines.empty())
        doc << linesTable(lines, figures) << space(20);

    // The totals on one page.
    doc << box(column({labelLine("ticketNetTotalLabel", a4Money(figures.net), {.size = 12, .bold = true}),
                       labelLine(QStringLiteral("ITBMS"), a4Money(figures.tax), {.size = 12}),
                       labelLine("ticketGrandTotalLabel", a4Money(figures.total), {.size = 13, .bold = true})}),
               BoxStyle{})
        << space(16);

    if (withFE) {
        for (Block &b : print::electronicInvoiceNotes(
                 *electronicInvoice, {.gapOverTitle = 6, .title = {.size = 10, .bold = true}, .gapUnderTitle = 4, .notes = {.size = 8}}))
            doc << std::move(b);
        doc << space(6);
    }
    doc << documentNumberBarcode(heading.documentNo, false);
    // Pointers avoid copying the strings, hence the double dereference below: first the pointer,
    // then the optional.
    for (const auto *f : {&POS::footer1, &POS::footer2, &POS::footer3, &POS::footer4}) {
        if (_hasHeaderValue(*f))
            doc << print::centred(**f, kBody);
    }
    return doc;
}

// Both arguments are taken by value because they are used after the co_await, when a caller's own
// objects may already be gone.
QCoro::Task<QByteArray> generateOrderTicket(BookedOrder order, DocumentFigures figures)
{
    const std::optional<ElectronicInvoiceInfo> electronicInvoice = co_await print::electronicInvoiceOf(order.id());
    co_return buildOrderTicket(order, figures, electronicInvoice).toPdf();
}

} // namespace velk
