/*
 * Turns amounts, moments and numbers into text with fixed symbols, whatever the system's locale.
 * Doubles are rounded to cents while integers keep their own path, and the money functions only
 * place "$" and the sign in the finished amount text. Both date paths, for ISO text and for
 * moments, end in dateText, which converts nothing: the change to the shop's clock must come
 * before it.
 */
#include "app/formatters.h"

#include "platform/json.h"

#include "api/shop_clock.h"
#include "app/localization.h"
#include "app/qml_values.h"
#include "platform/cents.h"
#include "platform/iso_date.h"

#include <cmath>
#include <QLocale>

namespace velk {

namespace {

// Takes bare digits, without sign or point. A comma goes in where the digits left are a multiple
// of three: "1234567" gets one with 6 left and one with 3 left, giving "1,234,567".
QString grouped(const QString &digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return out;
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

QString dateText(const QDate &date, const QTime &time, bool seconds = false)
{
    // ISO numbering: QDate's year -1 is year 0.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    // The sign stands apart so that the zeros pad the digits alone: year -5 gives "-0005".
    const QString yearText = (year < 0 ? QStringLiteral("-") : QString())
                             + QString::number(std::abs(year)).rightJustified(4, u'0');
    // Hours 0 and 12 both read 12, told apart by AM and PM: 00:05 is "12:05 AM", 13:05 is "01:05
    // PM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/' + yearText + u' '
           + twoDigits(hour12) + u':' + twoDigits(time.minute())
           + (seconds ? u':' + twoDigits(time.second()) : QString()) + u' '
           + (time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

} // namespace

QString formatAmountOfInteger(bool negative, quint64 magnitude)
{
    return (negative ? QStringLiteral("-") : QString()) + grouped(QString::number(magnitude))
           + QStringLiteral(".00");
}

QString lengthProblem(const QString &text, int max)
{
    // QString counts UTF-16 units, so an emoji outside the basic plane takes two of `max`.
    if (text.size() <= max)
        return {};
    return fillPlaceholders(uiText(QStringLiteral("textTooLong")),
                            {{QStringLiteral("max"), QString::number(max)}, {QStringLiteral("count"), QString::number(text.size())}});
}

bool hasVisibleText(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        // Characters are looked at as single UTF-16 units. Half of a surrogate pair is in none of
        // these categories, so an emoji alone counts as visible.
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            continue;
        default:
            return true;
        }
    }
    return false;
}

QString formatAmount(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // signbit, as `value < 0` would miss -0.0.
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    if (std::isinf(value))
        return sign + QStringLiteral("∞");
    // The cents as the program counts them (money::roundToCents), every digit of the units kept.
    const money::RoundedAmount rounded = money::roundToCents(value);
    return sign + grouped(QString::number(rounded.units, 'f', 0)) + u'.' + twoDigits(rounded.cents);
}

QString formatAmount(std::optional<double> value)
{
    return formatAmount(value.value_or(0.0));
}

namespace {

// Works on the rounded text, not the number: -0.004 arrives as "-0.00" and loses its sign here,
// while "-6.88" becomes "-$6.88".
QString moneyFromAmountText(const QString &amount)
{
    if (!amount.startsWith(u'-'))
        return QStringLiteral("$") + amount;
    const QString magnitude = amount.mid(1);
    return magnitude == QStringLiteral("0.00") ? QStringLiteral("$0.00") : QStringLiteral("-$") + magnitude;
}

} // namespace

QString formatMoney(double value)
{
    return moneyFromAmountText(formatAmount(value));
}

QString formatMoney(const QVariant &value)
{
    return moneyFromAmountText(formatAmount(value));
}

QString formatAmountUngrouped(double value)
{
    return formatAmount(value).remove(u',');
}

QString formatMoneyUngrouped(double value)
{
    return moneyFromAmountText(formatAmountUngrouped(value));
}

QString formatAmount(const QVariant &value)
{
    const QVariant v = plainVariant(value);
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Not through double, which would lose digits of whole numbers above 2^53.
        return formatAmount(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return formatAmount(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return formatAmount(v.toDouble());
    default:
        return formatAmount(0.0);
    }
}

namespace {

QString momentText(const QDateTime &moment, bool seconds)
{
    if (!moment.isValid())
        return QStringLiteral("---");
    const QDateTime shop = onShopClock(moment);
    return dateText(shop.date(), shop.time(), seconds);
}

QString isoDateText(const QString &text, bool seconds)
{
    if (text.isEmpty())
        return QStringLiteral("---");
    const auto fields = readIsoDateTime(text);
    // Text that cannot be read as a date is shown as it came, not hidden behind "---".
    if (!fields)
        return text;
    // Without a zone the text is already a reading of the shop's clock: its digits, unconverted
    // (a moment the terminal's zone skips over in spring still shows as written).
    if (!fields->isUtc)
        return dateText(fields->date, fields->time, seconds);
    // Here the fields are UTC: 14:07 becomes 09:07 AM in a shop at UTC-5.
    return momentText(QDateTime(fields->date, fields->time, Qt::UTC), seconds);
}

} // namespace

QString formatIdempiereDateUI(const QString &text)
{
    return isoDateText(text, false);
}

QString formatDateUI(const QString &text)
{
    return isoDateText(text, false);
}

QString formatDateTimeUI(const QDateTime &moment)
{
    return momentText(moment, false);
}

QString formatCloseCashDateUI(const QString &text)
{
    return isoDateText(text, true);
}

QString formatPlainNumber(const QVariant &value)
{
    const std::optional<double> n = jsonNumber(fromVariant(value));
    return n ? doubleToText(*n) : QString();
}

QString plainNumberText(double value)
{
    // Infinity equals its own trunc, so without isfinite it would get a ".0" too. From 1e21 on,
    // whole numbers take the shortest form below, with an exponent.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0) + QStringLiteral(".0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace velk
