#pragma once
// The one cent rounding of the program. Every amount that is rounded to the cent, counted in
// cents or shown with two decimals (the totals, the payments, the invoice allocations, the
// closings' figures, the formatters on screen and on paper) goes through `roundToCents`, so
// that what is shown is what is counted.
#include <cmath>
#include <cstdint>

namespace velk::money {

// An amount rounded to whole cents: its sign, its whole units and its cents (0 to 99).
struct RoundedAmount {
    bool negative = false; // the amount's sign bit (-0.004 and -0.0 too)
    double units = 0;      // a whole number, every digit of it exact
    int cents = 0;
};

// Below this count of cents (2^53) a double holds every whole number of cents exactly.
inline constexpr double kExactCentCount = 9007199254740992.0;

// x × 100 nudged by 1e-9 in the sign's direction, then to the nearest integer with halves
// away from zero: the nudge lifts values stored just below a half cent (1.005 is
// 1.00499999999999989... in binary) to the half they were typed as, whatever the sign
// (-2.675 gives -2.68). Beyond 2^53 cents (about 90 trillion) a double counts no single cents:
// there the whole units and the fraction of x, both exact, are rounded apart, so a large
// amount keeps every digit it has (1e21 is 1e21 units and 0 cents).
inline RoundedAmount roundToCents(double x)
{
    RoundedAmount r;
    r.negative = std::signbit(x);
    const double magnitude = std::fabs(x);
    if (!std::isfinite(magnitude)) {
        r.units = magnitude;
        return r;
    }
    double cents = 0;
    if (magnitude * 100.0 < kExactCentCount) {
        const double c = std::round(magnitude * 100.0 + 1e-9);
        cents = std::fmod(c, 100.0);
        r.units = (c - cents) / 100.0;
    } else {
        r.units = std::floor(magnitude);
        cents = std::round((magnitude - r.units) * 100.0);
        if (cents >= 100.0) {
            r.units += 1.0;
            cents = 0.0;
        }
    }
    r.cents = static_cast<int>(cents);
    return r;
}

// The amount in whole cents, rounded by `roundToCents` (an amount beyond ±9.2e16 units has no
// count in 64 bits).
inline std::int64_t cents(double x)
{
    const RoundedAmount r = roundToCents(x);
    const std::int64_t magnitude =
        r.units < 9.2e16 ? std::llround(r.units) * 100 + r.cents : std::llround(r.units * 100.0);
    return r.negative ? -magnitude : magnitude;
}

// The amount rounded to whole cents by `roundToCents`, as the nearest double; no cents at all
// is 0 (never -0).
inline double r2(double x)
{
    const RoundedAmount r = roundToCents(x);
    const double count = r.units * 100.0 + r.cents;
    const double magnitude = count < kExactCentCount ? count / 100.0 : r.units + r.cents / 100.0;
    return r.negative && magnitude != 0 ? -magnitude : magnitude;
}

} // namespace velk::money
