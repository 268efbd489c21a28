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
    if (line.discount)
        return *line.discount;
    return lineDiscountPercent(line.listPrice.value_or(line.price), line.price);
}

QString orderDetailQuantity(double quantity)
{
    return QString::number(quantity, 'f', quantity == std::floor(quantity) ? 0 : 2);
}

OrderDetailLine orderDetailLine(const BookedLine &line)
{
    OrderDetailLine row;
    row.name = orderLineDisplayName(line);
    row.quantity = orderDetailQuantity(line.quantity);
    row.priceLine = row.quantity + u" x "_s + money(line.price);
    row.discount = orderDetailLineDiscount(line);
    if (row.discount > 0)
        row.discountText = fillPlaceholders(uiText(u"lineDiscountPercent"_s),
                                           {{u"percent"_s, QString::number(std::round(row.discount), 'f', 0)}});
    row.total = money(soldLineTotal(line));
    row.taxLabel = print::taxLabel(line.taxName, line.taxRate, QString::number(line.taxRate, 'f', 0));
    return row;
}

QString orderDetailTenderName(const Json &payment)
{
    const Json *tender = member(payment, "C_POSTenderType_ID");
    if (!tender || tender->is_null())
        return u"---"_s;
    if (tender->is_object()) {
        if (auto identifier = jsonAsText(*tender, "identifier"))
            return *identifier;
        if (auto name = jsonAsText(*tender, "name"))
            return *name;
        return u"---"_s;
    }
    return jsonAsText(*tender).value_or(u"---"_s);
}

double orderDetailPaymentAmount(const Json &payment)
{
    if (const auto amount = jsonNumber(payment, "PayAmt"))
        return *amount;
    return jsonNumber(payment, "Amount").value_or(0);
}

Json orderDetailPayments(const Json &order)
{
    for (const char *key : {"C_POSPayment", "payments"}) {
        const Json *list = member(order, key);
        if (list && list->is_array())
            return *list;
    }
    return Json::array();
}

OrderDetailSummary orderDetailSummary(const BookedOrder &order)
{
    const DocumentFigures figures = soldDocumentFigures(order);
    OrderDetailSummary summary;
    for (const DocumentFigures::Tax &tax : figures.taxes)
        summary.taxes.push_back({tax.label, money(tax.amount)});
    summary.grossTotal = money(figures.net);
    summary.finalTotal = money(figures.total);
    if (figures.rounding != 0)
        summary.rounding = money(figures.rounding);
    return summary;
}

OrderDetailStatus orderDetailStatus(const Json &order)
{
    const QString code = jsonAsText(order, "DocStatus").value_or(QString());
    if (code.isEmpty())
        return {};
    const DocStatusInfo info = docStatusInfo(code);
    if (info.labelKey.isEmpty())
        return {code, QColor(), u"flag"_s};
    return {uiText(info.labelKey), info.color, info.icon};
}

QStringList orderDetailActions(const Json &order, bool pointOfSale, bool isReturnOrder, bool wide)
{
    const QString status = jsonAsText(order, "DocStatus").value_or(QString());
    const Json *invoices = member(order, "C_Invoice");
    const bool hasInvoice = invoices && invoices->is_array() && !invoices->empty();
    const bool returnable = status == u"CO"_s && !isReturnOrder && !orderCardActiveReturn(order, isReturnOrder) && hasInvoice;
    // A return takes what earlier returns left of the sale (its check says when nothing is left);
    // a credit note credits the whole invoice, so only a sale with no return takes one.
    const bool partlyReturnable = status == u"CO"_s && !isReturnOrder && hasInvoice;
    QStringList actions;
    const auto add = [&](const QString &action) {
        if (action == u"complete"_s && status != u"DR"_s)
            return;
        if (action == u"refund"_s && !(partlyReturnable && pointOfSale))
            return;
        if (action == u"arc"_s && !(returnable && !pointOfSale))
            return;
        actions << action;
    };
    const QStringList order_ = wide ? QStringList{u"share"_s, u"duplicate"_s, u"convert"_s, u"complete"_s, u"refund"_s, u"arc"_s, u"printTicket"_s}
                                    : QStringList{u"share"_s, u"printTicket"_s, u"duplicate"_s, u"convert"_s, u"complete"_s, u"refund"_s, u"arc"_s};
    for (const QString &action : order_)
        add(action);
    return actions;
}

QString orderDetailTitle(const Json &order)
{
    const Json *type = member(order, "doctypetarget");
    const QString name = type ? jsonAsText(*type, "name").value_or(QString()) : QString();
    return name + u" #"_s + jsonAsText(order, "DocumentNo").value_or(QString());
}

} // namespace velk
