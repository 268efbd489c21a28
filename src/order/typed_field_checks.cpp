/*
 * Passes the typed text to the money, quantity and percent readers and returns their refusal as UI
 * text, or an empty string when nothing is to be shown. Only the quantity check keeps state, its
 * precision.
 */
#include "order/typed_field_checks.h"

#include "app/localization.h"
#include "order/money.h"
#include "order/quantities.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A reading's refusal in the UI language; nothing while the text is a lone decimal mark.
QString shownRefusal(const money::MoneyReading &r)
{
    return r.ok() || r.refusal == u"amountRefusedNoDigits" ? QString() : uiText(r.refusal);
}

} // namespace

QString MoneyFieldCheck::refusalFor(const QString &text) const
{
    return shownRefusal(money::readMoney(text));
}

void QuantityFieldCheck::setPrecision(int precision)
{
    if (precision == m_precision)
        return;
    m_precision = precision;
    emit precisionChanged();
}

QString QuantityFieldCheck::refusalFor(const QString &text) const
{
    const QString t = text.trimmed();
    // At precision 0 a lone mark is not excused: "." goes on to readQuantity, since no decimals
    // may follow it.
    if (t.isEmpty() || (m_precision > 0 && (t == u"." || t == u",")))
        return QString();
    return quantityRefusalText(readQuantity(text, m_precision));
}

QString PercentFieldCheck::refusalFor(const QString &text) const
{
    return shownRefusal(money::readPercent(text));
}

} // namespace velk
