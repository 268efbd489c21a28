#pragma once
// What a return of a sale may give back: on each line at most the quantity that line of the
// sale sold, at no more than the price it was sold at (after its discount), and no line the
// sale did not have. The prefill of a return keeps the sale's line in each line
// (OrderEntryLine::sold), so the limits travel with the line into held tickets; the line rules
// (line_rules.h) apply them.
#include "cache/booked_order.h"
#include "order/order_records.h"

#include <QString>

#include <map>

#include <optional>
#include <vector>

namespace velk {

// The product's current price a line knows: the server's, once its price check answered, else
// its price list's when the line was made; none for a line that knows neither.
std::optional<double> currentPriceOf(const OrderEntryLine &line);

// The discount a sale took off its total, as its discount lines' pre-tax bases added up, and the
// subtotal of the goods a return of it copied: a return gives back its goods less their share of
// that discount, or it would pay back more than the customer paid.
struct SaleDiscountShare {
    double base = 0;
    double saleSubtotal = 0;
    // The goods of the sale that its earlier returns gave back, at the sale's prices.
    double returnedSubtotal = 0;

    // The pre-tax discount a return of goods worth `subtotal` carries: the same part of the sale's
    // discount as of its goods, all of it for all of them, never more. Rounded once for the goods
    // given back up to this return and once for those before it, so that the returns of a whole
    // sale carry its whole discount, to the cent, however it is returned.
    double baseFor(double subtotal) const;
    Json toJson() const;
    // None unless both are numbers above 0.
    static std::optional<SaleDiscountShare> fromJson(const Json &value);
};

// The pre-tax bases of a sale's discount lines (BookedLine::isDiscount) added up, in cents; 0
// when it has none. A copy of the order leaves these lines out and carries their sum instead.
double saleDiscountBase(const std::vector<BookedLine> &lines);

// What the returns of a sale gave back so far: per product, the quantities of the active return
// orders that refer to it; `wholeSale` when an active credit note credits one of its invoices.
struct ReturnedSoFar {
    bool wholeSale = false;
    std::map<qint64, double> byProduct;
    bool any() const { return wholeSale || !byProduct.empty(); }
};
// One line of a sale as a return of it counts: its product and the quantity it sold.
struct ReturnableLine {
    std::optional<qint64> productId;
    double quantity = 0;
};
// What is left to return on each of the sale's lines, in their order: what the returns gave back
// of a product is taken off that product's lines from the first on; nothing is left of any line
// once a credit note credits the whole sale.
std::vector<double> quantitiesLeftToReturn(const std::vector<ReturnableLine> &sold, const ReturnedSoFar &returned);

// Whether a return line may carry `asked` of a sale line that sold `sold`.
bool refundQuantityAllowed(double sold, double asked);
// Whether a return line may pay back `asked` a unit of a sale line sold at `sold` (to the cent).
bool refundPriceAllowed(double sold, double asked);

} // namespace velk
