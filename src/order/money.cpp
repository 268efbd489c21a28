/*
 * Reads typed amounts into whole scaled units, cents for money, without going through floating
 * point. The decimal reader finds the fault, the money reader gives it a text key, and the percent
 * reader builds on the money reader and replaces some keys with its own.
 */
#include "order/money.h"

using namespace Qt::StringLiterals;

namespace velk::money {

namespace {

// Nine whole digits: a shop's amounts stay far below it, and cents stay exact in a double.
constexpr int kMaxWholeDigits = 9;

bool isDigit(QChar c)
{
    // Only the ASCII digits count, since the scaling in readDecimal subtracts u'0'.
    return c >= u'0' && c <= u'9';
}

} // namespace

DecimalReading readDecimal(const QString &text, int decimals, int maxWholeDigits)
{
    using Fault = DecimalReading::Fault;
    const QString t = text.trimmed();
    DecimalReading r;
    qsizetype mark = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isDigit(c))
            continue;
        // Comma and point are both decimal marks and there is no grouping: 1,234.50 fails on its
        // second mark.
        if (c != u',' && c != u'.') {
            r.fault = Fault::Characters;
            return r;
        }
        if (mark >= 0) {
            r.fault = Fault::TwoMarks;
            return r;
        }
        mark = i;
    }
    const QString whole = mark < 0 ? t : t.left(mark);
    const QString fraction = mark < 0 ? QString() : t.mid(mark + 1);
    // A lone mark is refused, while an empty text passes and reads as 0.
    if (mark >= 0 && whole.isEmpty() && fraction.isEmpty()) {
        r.fault = Fault::NoDigits;
        return r;
    }
    if (fraction.size() > decimals) {
        r.fault = Fault::Decimals;
        return r;
    }
    // Leading zeros do not count towards the limit: 0012 has two digits.
    qsizetype firstSignificant = 0;
    while (firstSignificant < whole.size() && whole[firstSignificant] == u'0')
        ++firstSignificant;
    if (whole.size() - firstSignificant > maxWholeDigits) {
        r.fault = Fault::TooLarge;
        return r;
    }
    std::int64_t scaled = 0;
    for (const QChar c : whole)
        scaled = scaled * 10 + (c.unicode() - u'0');
    // Missing decimals are filled with zeros: with two decimals, 12.5 goes from 12 to 125 to 1250.
    for (int i = 0; i < decimals; ++i)
        scaled = scaled * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
    r.scaled = scaled;
    return r;
}

MoneyReading readMoney(const QString &text)
{
    // The refusal of each fault, in the order of DecimalReading::Fault.
    static const QString refusals[] = {QString(), u"amountRefusedCharacters"_s, u"amountRefusedTwoMarks"_s,
                                       u"amountRefusedNoDigits"_s, u"amountRefusedDecimals"_s,
                                       u"amountRefusedTooLarge"_s};
    const DecimalReading d = readDecimal(text, 2, kMaxWholeDigits);
    MoneyReading r;
    r.cents = d.scaled;
    r.refusal = refusals[static_cast<int>(d.fault)];
    return r;
}

MoneyReading readPercent(const QString &text)
{
    const QString t = text.trimmed();
    MoneyReading r;
    // Caught first, because readMoney would refuse the minus as a wrong character.
    if (t.startsWith(u'-')) {
        r.refusal = u"lineDiscountNegative"_s;
        return r;
    }
    r = readMoney(t);
    if (r.refusal == u"amountRefusedCharacters" || r.refusal == u"amountRefusedTwoMarks")
        r.refusal = u"lineDiscountUnreadable"_s;
    else if (r.refusal == u"amountRefusedTooLarge" || (r.cents && *r.cents > 100 * 100)) {
        // The limit is in hundredths of a percent: 100.00 is 10000 and passes, 100.01 is 10001 and
        // loses its value.
        r.cents.reset();
        r.refusal = u"lineDiscountAbove100"_s;
    }
    return r;
}

} // namespace velk::money
