/*
 * Works out what a return may still give back and how much of the sale's discount goes with it.
 * The quantities are spread over the sale's lines from a working copy of the returned totals,
 * while the discount share is the difference of two rounded running totals. Quantities are
 * compared through quantityWithin and prices in cents, so the noise of binary fractions does not
 * decide a limit.
 */
#include "order/refund_limits.h"

#include "order/money.h"
#include "order/quantities.h"

#include <algorithm>
#include <cmath>

namespace velk {

namespace {

// A missing, non-numeric, infinite or NaN value reads as none, so fromJson refuses it before it
// reaches a division.
std::optional<double> finiteNumber(const Json &value, const char *key)
{
    const std::optional<double> number = jsonNumber(value, key);
    return number && std::isfinite(*number) ? number : std::nullopt;
}

} // namespace

std::vector<double> quantitiesLeftToReturn(const std::vector<ReturnableLine> &sold, const ReturnedSoFar &returned)
{
    std::vector<double> left;
    left.reserve(sold.size());
    std::map<qint64, double> given = returned.byProduct;
    for (const ReturnableLine &line : sold) {
        double rest = returned.wholeSale ? 0.0 : std::max(0.0, line.quantity);
        if (line.productId && rest > 0) {
            // The balance is shared by the lines of one product. With lines of 3 and 2 sold and 4
            // returned, the first takes 3 and keeps 0, the second takes the remaining 1 and keeps
            // 1.
            double &back = given[*line.productId];
            const double taken = std::min(rest, std::max(0.0, back));
            rest = quantityCutTo(rest - taken, kMaxUnitPrecision);
            back -= taken;
        }
        left.push_back(std::max(0.0, rest));
    }
    return left;
}

std::optional<double> currentPriceOf(const OrderEntryLine &line)
{
    return line.serverPrice ? line.serverPrice : line.catalogPriceAtAdd;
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
    // What the returns of goods worth `goods` carry together.
    const auto carried = [this](double goods) {
        if (goods <= 0)
            return 0.0;
        if (money::cents(goods) >= money::cents(saleSubtotal))
            return money::r2(base);
        return money::r2(base * goods / saleSubtotal);
    };
    // With a base of 10 on goods of 30, three returns of 10 carry 3.33, 3.34 and 3.33: the rounded
    // totals 3.33, 6.67 and 10.00 less the one before, which add up to 10.
    const double before = std::max(0.0, returnedSubtotal);
    return money::r2(carried(before + subtotal) - carried(before));
}

Json SaleDiscountShare::toJson() const
{
    Json out = Json::object();
    out["base"] = base;
    out["saleSubtotal"] = saleSubtotal;
    if (returnedSubtotal > 0)
        out["returnedSubtotal"] = returnedSubtotal;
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
    const std::optional<double> returned = finiteNumber(value, "returnedSubtotal");
    return SaleDiscountShare{*base, *subtotal, returned && *returned > 0 ? *returned : 0.0};
}

double saleDiscountBase(const std::vector<BookedLine> &lines)
{
    double sum = 0;
    for (const BookedLine &line : lines)
        sum += line.discountBase();
    return money::r2(sum);
}

} // namespace velk
