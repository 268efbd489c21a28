/*
 * Lays out a sales order as a list of goods and quantities, with one routine for both papers.
 * _generateGiftInvoice first reads the order into strings, then adds merchant header, title,
 * customer details, table, barcode and footer to one document in printing order. The lambdas only
 * build blocks; `add` moves them into the document. layoutFor supplies the sizes, and the `roll`
 * flag also picks the compact barcode and the blank end of the roll. The two tasks at the end
 * differ only in that flag.
 */
#include "printing/gift_invoice.h"

#include "api/session.h"
#include "app/formatters.h"
#include "printing/document_blocks.h"
#include "printing/document_number_barcode.h"
#include "printing/electronic_invoice.h"
#include "printing/order_line_helper.h"
#include "printing/print_format.h"

#include <cmath>

namespace velk {

using namespace pdf;

namespace {

// What differs between the roll and the A4 layout.
struct Layout {
    PageFormat page;
    TextStyle body;
    TextStyle title;
    // Side of the square box the logo is given.
    double logoBox;
    TextStyle tableHeader;
    TextStyle tableCell;
    double quantityWidth;
};

const Layout &layoutFor(bool roll)
{
    // Built once, on the first call, so the returned reference stays valid. The values are matched
    // to the fields of Layout by position: moving a field means moving it in both initialisers.
    static const Layout kRoll{PageFormat::roll75({14.173, 8, 14.173, 8}), {.size = 8}, {.size = 12, .bold = true}, 60,
                              {.size = 8, .bold = true}, {.size = 7}, 32};
    static const Layout kA4{PageFormat::a4(Insets::all(56.693)), {.size = 10}, {.size = 16, .bold = true}, 100,
                            {.size = 11, .bold = true}, {.size = 10}, 55};
    return roll ? kRoll : kA4;
}

} // namespace

// The fields are const, so this list is the only place that can set them. All ten arguments are
// QStrings, and the compiler will not notice two that are swapped.
GiftInvoiceLabels::GiftInvoiceLabels(QString title, QString orderNumber, QString date, QString servedBy,
                                     QString identification, QString customer, QString address, QString phone,
                                     QString product, QString quantity)
    : title(std::move(title)), orderNumber(std::move(orderNumber)), date(std::move(date)), servedBy(std::move(servedBy)),
      identification(std::move(identification)), customer(std::move(customer)), address(std::move(address)),
      phone(std::move(phone)), product(std::move(product)), quantity(std::move(quantity))
{
}

PdfDoc _generateGiftInvoice(const BookedOrder &booked, bool roll, const GiftInvoiceLabels &labels)
{
    const Layout &layout = layoutFor(roll);

    // Every value first, so a malformed order fails before anything is laid out.
    const QString documentNo = booked.documentNo();
    const QString date = velk::formatIdempiereDateUI(booked.dateOrdered());
    // Has to run before the seller and the customer are read below, so that a malformed one stops
    // the document with a readable error.
    print::requireHeadingMaps(booked);
    const QString salesRep = print::printedName(booked.salesRepName());
    const BookedPartner &partner = booked.partner();
    std::vector<std::pair<QString, QString>> lines;
    for (const BookedLine &line : print::linesOf(booked)) {
        // A gift invoice lists the goods: a discount is no present.
        if (line.isDiscount())
            continue;
        // Only name and quantity are taken from a line, which keeps its price out of everything
        // that follows.
        lines.emplace_back(orderLineDisplayName(line), print::quantityText(line.quantity));
    }

    auto merchantHeader = [&] {
        std::vector<Block> blocks;
        if (POS::printerLogo)
            blocks.push_back(image(*POS::printerLogo, {layout.logoBox, layout.logoBox}, Align::Center));
        for (Block &b : print::companyLines(labels.phone, layout.body, true))
            blocks.push_back(std::move(b));
        return blocks;
    };
    auto customerDetails = [&] {
        std::vector<Block> blocks;
        // Order number and date are printed even when empty, leaving the caption and ": "; any
        // other detail without a value loses its whole line.
        auto detail = [&](const QString &caption, const QString &value, bool always = false) {
            if (always || !value.isEmpty())
                blocks.push_back(print::labelLine(caption, value, layout.body));
        };
        detail(labels.orderNumber, documentNo, true);
        detail(labels.date, date, true);
        detail(labels.servedBy, salesRep);
        detail(labels.identification, print::printedName(partner.taxId));
        // An absent name becomes "" and drops the line; no cash customer caption takes its place
        // here.
        detail(labels.customer, print::printedName(partner.name.value_or(QString())));
        detail(labels.address, partner.location);
        detail(labels.phone, print::printedName(partner.phone));
        return blocks;
    };
    auto footer = [&] {
        std::vector<Block> blocks;
        for (const auto *f : {&POS::footer1, &POS::footer2, &POS::footer3, &POS::footer4}) {
            // The check guarantees a value, which the double dereference below needs: first the
            // pointer, then the optional.
            if (_hasHeaderValue(*f))
                blocks.push_back(print::centred(**f, layout.body));
        }
        return blocks;
    };

    PdfDoc doc(layout.page);
    auto add = [&doc](std::vector<Block> blocks) {
        for (Block &b : blocks)
            doc << std::move(b);
    };
    add(merchantHeader());
    doc << space(12) << print::centred(labels.title, layout.title) << space(14);
    add(customerDetails());
    doc << space(12);
    // An order whose lines are all discounts has nothing to list and gets no table, not even its
    // header.
    if (!lines.empty()) {
        Table t;
        t.columns = {Width::flex(5), Width::fixed(layout.quantityWidth)};
        t.header = {text(labels.product, layout.tableHeader, Align::Left),
                    text(labels.quantity, layout.tableHeader, Align::Right)};
        for (const auto &[name, quantity] : lines)
            t.rows.push_back({text(name, layout.tableCell, Align::Left), text(quantity, layout.tableCell, Align::Right)});
        doc << table(std::move(t));
    }
    // The number goes in as it is: documentNumberBarcode trims it and adds nothing for a blank
    // one.
    doc << space(14) << documentNumberBarcode(documentNo, roll);
    add(footer());
    // The roll page is as tall as its content, so this leaves blank paper under the footer.
    if (roll)
        doc << space(56);
    return doc;
}

// Order and labels are taken by value, so the task keeps its own copies and does not depend on the
// caller's. A malformed order surfaces as an exception when the task is awaited.
QCoro::Task<QByteArray> generateGiftPOSTicket(BookedOrder order, GiftInvoiceLabels labels)
{
    co_return _generateGiftInvoice(order, true, labels).toPdf();
}

QCoro::Task<QByteArray> generateGiftOrderTicket(BookedOrder order, GiftInvoiceLabels labels)
{
    co_return _generateGiftInvoice(order, false, labels).toPdf();
}

} // namespace velk
