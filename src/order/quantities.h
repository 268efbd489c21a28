#pragma once
// The quantities of order lines: how many decimals a product's unit takes (whole units, or a
// weight such as pounds to the hundredth), how a typed quantity reads, and how a quantity is
// kept and shown. Every quantity field and every check of a line's quantity reads through here.
#include "cache/booked_order.h"
#include "platform/json.h"
#include "sale/sale_request.h"

#include <QString>

#include <optional>

namespace velk {

struct ProductRecord;

// The decimals of the product's unit of measure (C_UOM's StdPrecision), kept in the product
// record and travelling with every line made from it.
inline constexpr const char *kUnitPrecisionKey = "uomPrecision";
// The most decimals a quantity takes, whatever its unit says: the amounts stay exact in cents.
inline constexpr int kMaxUnitPrecision = 4;
// The most a line holds, in its unit. The server's quantity columns take far more, but no till
// sells ten thousand of one product on one line: such a figure is a slip (a code scanned into the
// quantity field, a key held down), and it would be booked, paid and printed as typed.
// The refusal "quantityRefusedTooLarge" names it.
inline constexpr qint64 kMaxLineQuantity = 9999;

// The decimals a product record's or a line's unit takes, 0 to kMaxUnitPrecision; a record
// without a readable precision is sold in whole units.
int unitPrecisionOf(const Json &record);
// A unit's decimals as a quantity takes them, 0 to kMaxUnitPrecision; none (unknown) is whole units.
int unitPrecisionWithin(std::optional<qint64> precision);
// The same for a booked order's line (read with its unit expanded).
int unitPrecisionOfOrderLine(const BookedLine &orderLine);
// The same for a product as the cache hands it.
int unitPrecisionOfProduct(const ProductRecord &product);

// What the text of a quantity field reads as, for a unit of `precision` decimals: the quantity
// in units of 10^-precision, or why it is refused (a key of the UI text tables).
struct QuantityReading {
    std::optional<qint64> scaled;
    int precision = 0;
    QString refusal;

    bool ok() const { return scaled.has_value(); }
    // The quantity; 0 for a refused text.
    double value() const;
    // As a line keeps it: a whole number as an integer, else the number with its decimals.
    Json json() const;
};

// Digits with at most one decimal mark ("," or "." alike) and at most `precision` decimals after
// it, from more than 0 up to kMaxLineQuantity; white space around the text is ignored. With no decimals
// allowed any mark is refused as such, never dropped ("2.5" never becomes 25 or 1).
QuantityReading readQuantity(const QString &text, int precision);
// The reading's refusal as the user reads it, in the UI language ("" when it reads).
QString quantityRefusalText(const QuantityReading &reading);

// The quantity cut to `precision` decimals, as a unit of that precision counts it.
double quantityCutTo(double quantity, int precision);
// A quantity as the screens write it: its decimals up to kMaxUnitPrecision, no trailing zeros
// ("2.5", "3").
QString quantityText(double quantity);
// Whether `asked` is at most `limit`, compared at the finest precision a quantity takes.
bool quantityWithin(double asked, double limit);

} // namespace velk
