#include "order/money.h"

using namespace Qt::StringLiterals;

namespace velk::money {

namespace {

// Nine whole digits: a shop's amounts stay far below it, and cents stay exact in a double.
constexpr int kMaxWholeDigits = 9;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

MoneyReading readMoney(const QString &text)
{
    const QString t = text.trimmed();
    MoneyReading r;
    qsizetype mark = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isDigit(c))
            continue;
        if (c != u',' && c != u'.') {
            r.refusal = u"amountRefusedCharacters"_s;
            return r;
        }
        if (mark >= 0) {
            r.refusal = u"amountRefusedTwoMarks"_s;
            return r;
        }
        mark = i;
    }
    const QString whole = mark < 0 ? t : t.left(mark);
    const QString decimals = mark < 0 ? QString() : t.mid(mark + 1);
    if (mark >= 0 && whole.isEmpty() && decimals.isEmpty()) {
        r.refusal = u"amountRefusedNoDigits"_s;
        return r;
    }
    if (decimals.size() > 2) {
        r.refusal = u"amountRefusedDecimals"_s;
        return r;
    }
    qsizetype firstSignificant = 0;
    while (firstSignificant < whole.size() && whole[firstSignificant] == u'0')
        ++firstSignificant;
    if (whole.size() - firstSignificant > kMaxWholeDigits) {
        r.refusal = u"amountRefusedTooLarge"_s;
        return r;
    }
    std::int64_t cents = 0;
    for (QChar c : whole)
        cents = cents * 10 + (c.unicode() - u'0');
    cents *= 100;
    if (!decimals.isEmpty())
        cents += (decimals[0].unicode() - u'0') * 10;
    if (decimals.size() == 2)
        cents += decimals[1].unicode() - u'0';
    r.cents = cents;
    return r;
}

} // namespace velk::money
