#include "printing/print_format.h"

#include "platform/iso_date.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <string>

namespace velk::print {

QString fixedDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString::number(value);
    decimals = std::max(0, decimals);
    // printf writes the exact decimal expansion; rounding is done here on its digits so an
    // exact half goes away from zero instead of to the even digit.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.60f", std::fabs(value));
    const std::string all(buffer);
    const std::size_t dot = all.find('.');
    std::string digits = all.substr(0, dot) + all.substr(dot + 1, std::size_t(decimals));
    const char next = all[dot + 1 + std::size_t(decimals)];
    if (next >= '5') {
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[std::size_t(i)] == '9')
            digits[std::size_t(i--)] = '0';
        if (i >= 0)
            ++digits[std::size_t(i)];
        else
            digits.insert(digits.begin(), '1');
    }
    std::string out = digits.substr(0, digits.size() - std::size_t(decimals));
    if (decimals > 0)
        out += '.' + digits.substr(digits.size() - std::size_t(decimals));
    if (std::signbit(value))
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}

double roundByFormat2(double value)
{
    return fixed2(value).toDouble();
}

QString formatAmount(std::optional<double> value)
{
    const double v = value.value_or(0.0);
    if (!std::isfinite(v))
        return QString::number(v);
    double whole = std::floor(std::fabs(v));
    long long cents = std::llround((std::fabs(v) - whole) * 100.0);
    if (cents >= 100) {
        whole += 1;
        cents -= 100;
    }
    const QString digits = QString::number(whole, 'f', 0);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u',';
        grouped += digits[i];
    }
    return (std::signbit(v) ? QStringLiteral("-") : QString()) + grouped + u'.'
           + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
}

QString posMoney(std::optional<double> value)
{
    return QStringLiteral("B/.") + formatAmount(value);
}

QString plainMoney(double value)
{
    return QStringLiteral("B/.") + fixed2(value);
}

QString quantityText(double quantity)
{
    return fixedDecimals(quantity, std::fmod(quantity, 1.0) == 0.0 ? 0 : 2);
}

QString formatIdempiereDateUI(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("---");
    const auto dt = parseIsoDateTimeAsWritten(text);
    if (!dt)
        return text;
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(dt->date(), QStringLiteral("dd/MM/yyyy")) + u' '
           + us.toString(dt->time(), QStringLiteral("hh:mm AP"));
}

} // namespace velk::print
