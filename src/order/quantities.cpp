/*
 * Turns typed quantities into whole numbers of the unit's smallest step, and writes, cuts and
 * compares quantities held as doubles. Decimal counts are clamped to 0..kMaxUnitPrecision before
 * they become powers of ten. readQuantity gives either a scaled value or a refusal key, and
 * quantityRefusalText turns that key into the sentence to show.
 */
#include "order/quantities.h"

#include "app/localization.h"
#include "cache/product_record.h"
#include "order/money.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

constexpr int kMaxWholeDigits = 6;

qint64 powerOfTen(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

// An absent or negative precision means whole units. Clamping before the cast to int keeps a huge
// value from wrapping.
int unitPrecisionWithin(std::optional<qint64> precision)
{
    return precision ? int(std::clamp<qint64>(*precision, 0, kMaxUnitPrecision)) : 0;
}

int unitPrecisionOf(const Json &record)
{
    return unitPrecisionWithin(jsonInt(record, kUnitPrecisionKey));
}

int unitPrecisionOfOrderLine(const BookedLine &orderLine)
{
    return unitPrecisionWithin(orderLine.unitPrecision);
}

int unitPrecisionOfProduct(const ProductRecord &product)
{
    return unitPrecisionWithin(product.uomPrecision);
}

double QuantityReading::value() const
{
    return scaled ? double(*scaled) / double(powerOfTen(precision)) : 0.0;
}

// Whole values become integers: at precision 2, a scaled 300 gives 3 and 125 gives 1.25.
Json QuantityReading::json() const
{
    if (!scaled)
        return Json();
    const qint64 unit = powerOfTen(precision);
    return *scaled % unit == 0 ? Json(*scaled / unit) : Json(value());
}

QuantityReading readQuantity(const QString &text, int precision)
{
    using Fault = money::DecimalReading::Fault;
    QuantityReading r;
    r.precision = std::clamp(precision, 0, kMaxUnitPrecision);
    // Checked before readDecimal, so for whole units even 2.0 is refused for its mark.
    if (r.precision == 0 && (text.contains(u'.') || text.contains(u','))) {
        r.refusal = u"quantityRefusedWholeUnits"_s;
        return r;
    }
    const money::DecimalReading d = money::readDecimal(text, r.precision, kMaxWholeDigits);
    switch (d.fault) {
    case Fault::None:
    case Fault::NoDigits: // a lone decimal mark: no quantity yet
        break;
    case Fault::Characters:
        r.refusal = r.precision == 0 ? u"quantityRefusedCharacters"_s : u"amountRefusedCharacters"_s;
        return r;
    case Fault::TwoMarks:
        r.refusal = u"amountRefusedTwoMarks"_s;
        return r;
    case Fault::Decimals:
        r.refusal = u"quantityRefusedDecimals"_s;
        return r;
    case Fault::TooLarge:
        r.refusal = u"quantityRefusedTooLarge"_s;
        return r;
    }
    // A missing value counts as 0, so it is refused just as 0.00 is; past this check d.scaled is
    // present.
    if (d.scaled.value_or(0) < 1) {
        r.refusal = r.precision == 0 ? u"quantityMustBePositive"_s : u"quantityMustBeAboveZero"_s;
        return r;
    }
    // Compared as scaled integers: at precision 2 the limit is multiplied by 100, so no binary
    // rounding enters.
    if (*d.scaled > kMaxLineQuantity * powerOfTen(r.precision)) {
        r.refusal = u"quantityRefusedTooLarge"_s;
        return r;
    }
    r.scaled = d.scaled;
    return r;
}

QString quantityRefusalText(const QuantityReading &reading)
{
    if (reading.refusal.isEmpty())
        return QString();
    if (reading.refusal == u"quantityRefusedDecimals")
        return fillPlaceholders(uiText(reading.refusal), {{u"decimals"_s, QString::number(reading.precision)}});
    return uiText(reading.refusal);
}

// Cuts toward zero instead of rounding: at precision 2, 2.559 gives 2.55 and -2.559 gives -2.55.
double quantityCutTo(double quantity, int precision)
{
    if (!std::isfinite(quantity))
        return quantity;
    const double scale = double(powerOfTen(std::clamp(precision, 0, kMaxUnitPrecision)));
    // The nudge keeps 2.55 (2.5499999... in binary) at 2.55.
    return std::trunc(quantity * scale + std::copysign(1e-6, quantity)) / scale;
}

QString quantityText(double quantity)
{
    if (!std::isfinite(quantity))
        return QString::number(quantity);
    QString text = QString::number(quantity, 'f', kMaxUnitPrecision);
    // The chopping stops at the decimal point, so 10 does not shrink to 1.
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == u"-0" ? u"0"_s : text;
}

// Both sides are rounded to the finest step first, so 0.1 + 0.2 is within 0.3 although its double
// is slightly larger.
bool quantityWithin(double asked, double limit)
{
    const double scale = double(powerOfTen(kMaxUnitPrecision));
    return std::llround(asked * scale) <= std::llround(limit * scale);
}

} // namespace velk
