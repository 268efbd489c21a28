#include "printing/print_format.h"

#include "app/formatters.h"

#include "platform/iso_date.h"
#include "printing/pdf_kit.h"

#include <QLocale>
#include <QRegularExpression>

#include <charconv>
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

QString posMoney(std::optional<double> value)
{
    return QStringLiteral("B/.") + velk::formatAmount(value);
}

QString plainMoney(double value)
{
    return QStringLiteral("B/.") + velk::formatAmountUngrouped(value);
}

QString quantityText(double quantity)
{
    return fixedDecimals(quantity, std::fmod(quantity, 1.0) == 0.0 ? 0 : 2);
}

QString a4Money(std::optional<double> value)
{
    const double v = value.value_or(0);
    return (std::signbit(v) ? QStringLiteral("-B/.") : QStringLiteral("B/.")) + velk::formatAmount(std::fabs(v));
}

QString a4Quantity(double quantity)
{
    if (!std::isfinite(quantity))
        return QString::number(quantity);
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, quantity, std::chars_format::fixed).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

QString printedName(const QString &name)
{
    // on one line, each run of spaces one space (a name of blanks stays a blank)
    QString line;
    line.reserve(name.size());
    for (const QChar c : pdf::printableText(name)) {
        const bool space = c.isSpace();
        if (!space || line.isEmpty() || !line.back().isSpace())
            line += space ? QChar(u' ') : c;
    }
    // counted in characters as a reader counts them: a pair of surrogates is one
    qsizetype cut = 0;
    int count = 0;
    while (cut < line.size() && count < kPrintedNameChars) {
        cut += line.at(cut).isHighSurrogate() && cut + 1 < line.size() ? 2 : 1;
        ++count;
    }
    if (cut >= line.size())
        return line;
    // one character less, to make room for the mark that says it was cut
    qsizetype keep = 0;
    for (int i = 0; i + 1 < kPrintedNameChars; ++i)
        keep += line.at(keep).isHighSurrogate() && keep + 1 < line.size() ? 2 : 1;
    return line.left(keep).trimmed() + QChar(0x2026);
}

QString taxLabel(const QString &name, double rate, const QString &rateText)
{
    static const QRegularExpression percent(QStringLiteral("([0-9]+(?:[.,][0-9]+)?)\\s*%"));
    for (auto it = percent.globalMatch(name); it.hasNext();) {
        QString shown = it.next().captured(1);
        shown.replace(QLatin1Char(','), QLatin1Char('.'));
        if (std::abs(shown.toDouble() - rate) < 0.0005)
            return name;
    }
    return name + QStringLiteral(" (") + rateText + QStringLiteral("%)");
}

} // namespace velk::print
