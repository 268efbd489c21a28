#include "order/refund_limits.h"

#include "app/formatters.h"
#include "app/localization.h"
#include "order/money.h"
#include "order/quantities.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

std::optional<double> finiteNumber(const Json &lineValues, const char *key)
{
    const std::optional<double> value = jsonNumber(lineValues, key);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace

std::optional<double> soldQuantityOf(const Json &lineValues)
{
    return finiteNumber(lineValues, kSoldQuantityKey);
}

std::optional<double> soldPriceOf(const Json &lineValues)
{
    return finiteNumber(lineValues, kSoldPriceKey);
}

bool refundQuantityAllowed(double sold, double asked)
{
    return quantityWithin(asked, sold);
}

bool refundPriceAllowed(double sold, double asked)
{
    return money::cents(asked) <= money::cents(sold);
}

double SaleDiscountShare::baseFor(double subtotal) const
{
    if (base <= 0 || saleSubtotal <= 0 || subtotal <= 0)
        return 0;
    if (money::cents(subtotal) >= money::cents(saleSubtotal))
        return money::r2(base);
    return money::r2(base * subtotal / saleSubtotal);
}

Json SaleDiscountShare::toJson() const
{
    Json out = Json::object();
    out["base"] = base;
    out["saleSubtotal"] = saleSubtotal;
    return out;
}

std::optional<SaleDiscountShare> SaleDiscountShare::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<double> base = finiteNumber(value, "base");
    const std::optional<double> subtotal = finiteNumber(value, "saleSubtotal");
    if (!base || !subtotal || *base <= 0 || *subtotal <= 0)
        return std::nullopt;
    return SaleDiscountShare{*base, *subtotal};
}

bool isSaleDiscountLine(const Json &orderLine)
{
    double quantity = 1;
    for (const char *key : {"QtyOrdered", "QtyEntered", "quantity"})
        if (const std::optional<double> n = jsonNumber(orderLine, key)) {
            quantity = *n;
            break;
        }
    return std::trunc(quantity) == -1;
}

double saleDiscountBase(const Json &lines)
{
    if (!lines.is_array())
        return 0;
    double sum = 0;
    for (const Json &line : lines) {
        if (!line.is_object() || !isSaleDiscountLine(line))
            continue;
        const Json *product = member(line, "M_Product_ID");
        const Json *charge = member(line, "C_Charge_ID");
        if ((product && !product->is_null()) || !charge || charge->is_null())
            continue;
        sum += finiteNumber(line, "PriceActual").value_or(0.0);
    }
    return money::r2(sum);
}

QString RefundLineFault::text() const
{
    switch (kind) {
    case Kind::Quantity:
        return fillPlaceholders(uiText(u"refundQuantityBeyondSale"_s), {{u"sold"_s, quantityText(sold.value_or(0))}});
    case Kind::Price:
        return fillPlaceholders(uiText(u"refundPriceBeyondSale"_s), {{u"price"_s, formatMoney(sold.value_or(0))}});
    case Kind::NotFromSale:
        break;
    }
    return uiText(u"refundLinesOnlyFromSale"_s);
}

std::optional<RefundLineFault> refundLineFault(const Json &saleLine, double quantity, double price)
{
    const std::optional<double> soldQuantity = soldQuantityOf(saleLine);
    const std::optional<double> soldPrice = soldPriceOf(saleLine);
    // A line without both limits cannot be checked against its sale: it never passes.
    if (!soldQuantity || !soldPrice)
        return RefundLineFault{RefundLineFault::Kind::NotFromSale, 0, std::nullopt, quantity};
    if (!std::isfinite(quantity) || !refundQuantityAllowed(*soldQuantity, quantity))
        return RefundLineFault{RefundLineFault::Kind::Quantity, 0, soldQuantity, quantity};
    if (!std::isfinite(price) || !refundPriceAllowed(*soldPrice, price))
        return RefundLineFault{RefundLineFault::Kind::Price, 0, soldPrice, price};
    return std::nullopt;
}

std::optional<RefundLineFault> refundBeyondSale(const std::vector<OrderEntryLine> &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (std::optional<RefundLineFault> fault = refundLineFault(lines[i].values, lines[i].quantity(), lines[i].price())) {
            fault->position = i;
            return fault;
        }
    return std::nullopt;
}

} // namespace velk
