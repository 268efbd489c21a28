#pragma once
// The rules every line of the order keeps, whichever door it comes in by: the line dialog, a
// scan, the product picker, the copy of an order, a resumed held ticket, and the completion that
// checks them all once more. A line's quantity takes its unit's decimals and stays within what a
// line may hold; a return of a sale gives back, on each line, no more than the sale's line sold,
// at no more than its price and under the very tax it was charged; and where the terminal does
// not let prices be typed, a line keeps its product's tax. Plain functions over a line:
// the order-entry screen calls them at every door (OrderLines::_passLineGate).
#include "order/order_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk {

// What the rules read of the order a line stands in.
struct LineRuleContext {
    // A return of a sale: its lines come from the sale and stay within what each of them sold.
    bool refundOfSale = false;
    // A return with no sale to show for it: a line pays back at most its product's current
    // price, whatever the terminal lets prices be typed.
    bool refundWithoutSale = false;
    // The terminal lets prices be typed; a line's tax may then change too. A return never
    // changes a tax, whatever the terminal allows.
    bool pricesEditable = true;
};

// Why a line may not stand in the order as it is.
struct LineFault {
    enum class Kind {
        Quantity,     // not a quantity above 0, or more than a line holds (see `refusal`)
        NotFromSale,  // a return's line that its sale did not have
        SoldQuantity, // more than the sale's line sold
        SoldPrice,    // a higher price than the sale's line was sold at
        SoldTax,      // another tax than the sale's line was charged
        ProductTax,   // another tax than its product's, at a terminal that types no prices
        CurrentPrice, // a return with no sale paying back more than the product's current price
    };
    Kind kind = Kind::Quantity;
    // The line's position among the lines checked.
    std::size_t position = 0;
    // Quantity: the key of the refusal in the UI text tables (as readQuantity gives it) and the
    // decimals the unit takes.
    QString refusal;
    int decimals = 0;
    // SoldQuantity, SoldPrice, CurrentPrice: what the sale's line sold, or its price, or the
    // product's current price.
    double limit = 0;
    // SoldTax, ProductTax: the tax the line must keep (none when it had none).
    std::optional<qint64> taxId;

    // The sentence that tells the cashier, in the UI language; `taxes` name the tax.
    QString text(const std::vector<TaxRecord> &taxes = {}) const;
};

// The tax a line must keep, when it must keep one: the sold line's on a return, the product's
// own at a terminal that types no prices; none when the line's tax may change. The outer
// optional says whether a tax is fixed at all; the inner one is that tax (none: no tax).
std::optional<std::optional<qint64>> fixedTaxOf(const OrderEntryLine &line, const LineRuleContext &context);

// The fault of a line as it would stand in the order; none when every rule holds.
std::optional<LineFault> lineFault(const OrderEntryLine &line, const LineRuleContext &context);
// The first of these lines that breaks a rule, with its position.
std::optional<LineFault> linesFault(const std::vector<OrderEntryLine> &lines, const LineRuleContext &context);

} // namespace velk
