#include "order/typed_field_checks.h"

#include "app/localization.h"
#include "order/line_dialog_state.h"
#include "order/money.h"

using namespace Qt::StringLiterals;

namespace velk {

QString MoneyFieldCheck::refusalFor(const QString &text) const
{
    const money::MoneyReading r = money::readMoney(text);
    return r.ok() || r.refusal == u"amountRefusedNoDigits" ? QString() : uiText(r.refusal);
}

QString QuantityFieldCheck::refusalFor(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return QString();
    const LineDialogState::QuantityReading r = LineDialogState::readQuantity(text);
    return r.units ? QString() : uiText(r.refusal);
}

} // namespace velk
