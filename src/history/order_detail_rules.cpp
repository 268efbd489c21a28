/*
 * Builds the receipt's texts and choices as plain functions: each takes a booked order, line or
 * payment and returns a new value, keeping nothing between calls, so they can run in any order. A
 * line passes through the discount, quantity and money helpers into one row, while the summary
 * formats figures worked out elsewhere for the whole document. The status pill and the action list
 * both start from the order's status code; labels come from the UI language at the moment of the
 * call.
 */
#include "history/order_detail_rules.h"

#include "app/formatters.h"
#include "app/localization.h"
#include "history/history_rules.h"
#include "order/order_totals.h"
#include "printing/order_line_helper.h"
#include "printing/print_format.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

QString money(double value)
{
    return formatMoney(value);
}

} // namespace

double orderDetailLineDiscount(const BookedLine &line)
{
    // Presence decides, not size: a stated discount of 0 is returned as 0 and the list price is
    // not consulted.
    if (line.discount)
        return *line.discount;
    return lineDiscountPercent(line.listPrice.value_or(line.price), line.price);
}

QString orderDetailQuantity(double quantity)
{
    // The exact value is tested before rounding, so 2 gives "2" and 1.5 gives "1.50", but 1.999
    // gives "2.00".
    return QString::number(quantity, 'f', quantity == std::floor(quantity) ? 0 : 2);
}

OrderDetailLine orderDetailLine(const BookedLine &line)
{
    OrderDetailLine row;
    row.name = orderLineDisplayName(line);
    row.quantity = orderDetailQuantity(line.quantity);
    row.priceLine = row.quantity + u" x "_s + money(line.price);
    row.discount = orderDetailLineDiscount(line);
    // Only the text is rounded to a whole percent, halves away from zero: 12.5 reads as 13 while
    // row.discount keeps 12.5.
    if (row.discount > 0)
        row.discountText = fillPlaceholders(uiText(u"lineDiscountPercent"_s),
                                           {{u"percent"_s, QString::number(std::round(row.discount), 'f', 0)}});
    row.total = money(soldLineTotal(line));
    row.taxLabel = print::taxLabel(line.taxName, line.taxRate, QString::number(line.taxRate, 'f', 0));
    return row;
}

OrderDetailPayment orderDetailPayment(const BookedPayment &payment)
{
    return {payment.tenderName.value_or(u"---"_s), payment.amount.value_or(0)};
}

OrderDetailSummary orderDetailSummary(const BookedOrder &order)
{
    const DocumentFigures figures = soldDocumentFigures(order);
    OrderDetailSummary summary;
    for (const DocumentFigures::Tax &tax : figures.taxes)
        summary.taxes.push_back({tax.label, money(tax.amount)});
    summary.grossTotal = money(figures.net);
    summary.finalTotal = money(figures.total);
    // The difference can go either way, so a negative one is written too.
    if (figures.rounding != 0)
        summary.rounding = money(figures.rounding);
    return summary;
}

OrderDetailStatus orderDetailStatus(const BookedOrder &order)
{
    const QString &code = order.docStatus();
    if (code.isEmpty())
        return {};
    const DocStatusInfo info = docStatusInfo(code);
    // A code without a known label still gets a pill, showing the raw code.
    if (info.labelKey.isEmpty())
        return {code, QColor(), u"flag"_s};
    return {uiText(info.labelKey), info.color, info.icon};
}

QStringList orderDetailActions(const BookedOrder &order, bool pointOfSale, bool wide)
{
    const QString &status = order.docStatus();
    const bool isReturnOrder = order.isReturn();
    const bool hasInvoice = order.hasInvoice();
    const bool returnable = status == u"CO"_s && !isReturnOrder && !orderCardActiveReturn(order) && hasInvoice;
    // A return takes what earlier returns left of the sale (its check says when nothing is left);
    // a credit note credits the whole invoice, so only a sale with no return takes one.
    const bool partlyReturnable = status == u"CO"_s && !isReturnOrder && hasInvoice;
    QStringList actions;
    // Share, duplicate, convert and printTicket pass unconditionally. Refund and arc need opposite
    // values of pointOfSale, so they never appear together.
    const auto add = [&](const QString &action) {
        if (action == u"complete"_s && status != u"DR"_s)
            return;
        if (action == u"refund"_s && !(partlyReturnable && pointOfSale))
            return;
        if (action == u"arc"_s && !(returnable && !pointOfSale))
            return;
        actions << action;
    };
    // Both lists hold the same seven actions and only printTicket moves; an action added to one
    // list alone would disappear at the other width.
    const QStringList order_ = wide ? QStringList{u"share"_s, u"duplicate"_s, u"convert"_s, u"complete"_s, u"refund"_s, u"arc"_s, u"printTicket"_s}
                                    : QStringList{u"share"_s, u"printTicket"_s, u"duplicate"_s, u"convert"_s, u"complete"_s, u"refund"_s, u"arc"_s};
    for (const QString &action : order_)
        add(action);
    return actions;
}

QString orderDetailTitle(const BookedOrder &order)
{
    return order.docType().name.value_or(QString()) + u" #"_s + order.documentNo();
}

} // namespace velk
