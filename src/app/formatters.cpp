#include "app/formatters.h"

#include "platform/json.h"

#include "app/localization.h"
#include "app/qml_values.h"
#include "platform/iso_date.h"

#include <cmath>
#include <QLocale>

namespace velk {

namespace {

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

// Adds one to a text of decimal digits.
QString incremented(QString digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = u'0';
    }
    return u'1' + digits;
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

QString dateText(const QDate &date, const QTime &time)
{
    // ISO numbering: QDate's year -1 is year 0.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    const QString yearText = (year < 0 ? QStringLiteral("-") : QString())
                             + QString::number(std::abs(year)).rightJustified(4, u'0');
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/' + yearText + u' '
           + twoDigits(hour12) + u':' + twoDigits(time.minute()) + u' '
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
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    if (std::isinf(value))
        return sign + QStringLiteral("∞");
    const double magnitude = std::fabs(value);
    const double integerPart = std::floor(magnitude);
    const double cents = std::round((magnitude - integerPart) * 100.0); // half away from zero
    // Every double integer is written with all its digits; no int64 limit.
    QString digits = QString::number(integerPart, 'f', 0);
    int centsValue = int(cents);
    if (centsValue >= 100) {
        digits = incremented(digits);
        centsValue -= 100;
    }
    return sign + grouped(digits) + u'.' + twoDigits(centsValue);
}

QString formatAmount(std::optional<double> value)
{
    return formatAmount(value.value_or(0.0));
}

namespace {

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

QString formatMoneyUngrouped(double value)
{
    return moneyFromAmountText(formatAmount(value).remove(u','));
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

QString formatIsoDate(const QString &text, bool utcToLocal)
{
    if (text.isEmpty())
        return QStringLiteral("---");
    const auto fields = readIsoDateTime(text);
    if (!fields)
        return text;
    if (!fields->isUtc)
        return dateText(fields->date, fields->time);
    if (!utcToLocal) {
        // The clock reading as the server wrote it: "13:23:22-05:00" is 01:23 PM, not the UTC 06:23 PM.
        const QDateTime written = QDateTime(fields->date, fields->time, Qt::UTC).addSecs(fields->offsetSeconds);
        return dateText(written.date(), written.time());
    }
    const QDateTime local = QDateTime(fields->date, fields->time, Qt::UTC).toLocalTime();
    return dateText(local.date(), local.time());
}

} // namespace

QString formatIdempiereDateUI(const QString &text)
{
    return formatIsoDate(text, false);
}

QString formatDateUI(const QString &text)
{
    return formatIsoDate(text, true);
}

QString formatDateTimeUI(const QDateTime &moment)
{
    if (!moment.isValid())
        return QStringLiteral("---");
    return dateText(moment.date(), moment.time());
}

QString formatCloseCashDateUI(const QString &text)
{
    return formatIdempiereDateUI(text);
}

QString formatPlainNumber(const QVariant &value)
{
    const std::optional<double> n = jsonNumber(fromVariant(value));
    return n ? doubleToText(*n) : QString();
}

QString plainNumberText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0) + QStringLiteral(".0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace velk
