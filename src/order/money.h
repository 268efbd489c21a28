#pragma once
// The cent rounding of order entry. Every total of the order-entry screen applies it exactly
// where its formula says; rounding anywhere else moves results by a cent.
#include <QString>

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

// The amount rounded to cents (`_r2`).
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

// A typed amount as the user meant it, without a cent step: trimmed, every "," read as ".",
// and 0 when the text is empty or no decimal number ("1.2.3").
inline double typedAmountUnrounded(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// A typed amount in cents: the reading above rounded to the cent. Every amount field of order
// entry is read this way.
inline double typedAmount(const QString &text)
{
    return r2(typedAmountUnrounded(text));
}

} // namespace velk::money
