#pragma once
// Typed money: how the money, quantity and discount fields read what is typed. The cent rounding
// is platform/cents.h's, the one of the whole program.
#include "platform/cents.h"

#include <QString>

#include <optional>

#include <cmath>
#include <cstdint>

namespace velk::money {

// A typed figure as every money, quantity and discount field reads it: digits with at most one
// decimal mark ("," or "." alike) and at most `decimals` digits after it, at most
// `maxWholeDigits` significant digits before it; white space around the text is ignored and an
// empty text is 0. No sign, no thousands separators, no exponent.
struct DecimalReading {
    enum class Fault { None, Characters, TwoMarks, NoDigits, Decimals, TooLarge };
    std::optional<std::int64_t> scaled; // the figure in units of 10^-decimals
    Fault fault = Fault::None;
};
DecimalReading readDecimal(const QString &text, int decimals, int maxWholeDigits);

// What the text of a money field reads as: the amount in whole cents, or why it is refused
// (a key of the UI text tables). Every money field of the program reads through readMoney, and
// the fields take a keystroke only when the text it makes reads.
struct MoneyReading {
    std::optional<std::int64_t> cents;
    QString refusal;

    bool ok() const { return cents.has_value(); }
    // The amount; 0 for a refused text.
    double amount() const { return cents ? static_cast<double>(*cents) / 100.0 : 0.0; }
};

// Digits with at most one decimal mark, "," or "." alike, and at most two decimals after it;
// white space around the text is ignored and an empty text is 0. A lone mark is no amount yet
// (the fields take it as a step of typing ".5").
// No sign, no thousands separators ("1,000" has three decimals and is refused), no exponent.
MoneyReading readMoney(const QString &text);

// A money field's amount: what readMoney reads, 0 when the text is refused.
inline double typedAmount(const QString &text)
{
    return readMoney(text).amount();
}

// What the text of a line's discount field reads as: the percentage in hundredths (in
// `cents`), from 0 to 100 %, read as readMoney reads an amount (a lone mark is no figure yet);
// a sign is refused as a negative discount, never dropped ("1e1" is no number, never 11).
MoneyReading readPercent(const QString &text);

} // namespace velk::money
