#pragma once
// The cent rounding of order entry. Every total of the order-entry screen applies it exactly
// where its formula says; rounding anywhere else moves results by a cent.
#include <QString>

#include <optional>

#include <cmath>
#include <cstdint>

namespace velk::money {

// x × 100 nudged by 1e-9 in the sign's direction, then to the nearest integer with halves
// away from zero: the nudge lifts values stored just below a half cent (1.005 is
// 1.00499999999999989... in binary) to the half they were typed as.
inline std::int64_t cents(double x)
{
    const double scaled = x * 100.0 + (x < 0 ? -1e-9 : 1e-9);
    return static_cast<std::int64_t>(std::llround(scaled));
}

// The amount rounded to whole cents the way `cents` counts them.
inline double r2(double x)
{
    return static_cast<double>(cents(x)) / 100.0;
}

// Integer cents for an invoice-payment allocation: x × 100 plus a fixed 1e-7, whatever the
// sign, then to the nearest integer with halves away from zero. Unlike `cents` the nudge does
// not follow the sign, so -2.675 counts -267 cents here and -268 there.
inline std::int64_t _moneyToCents(double x)
{
    return static_cast<std::int64_t>(std::llround(x * 100.0 + 1e-7));
}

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
