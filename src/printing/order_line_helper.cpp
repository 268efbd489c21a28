#include "printing/order_line_helper.h"

#include "printing/print_format.h"

#include <optional>

namespace velk {

namespace {

bool isBlankOrNull(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

// A reference's display text; a bare id has none.
std::optional<QString> referenceName(const Json *value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    for (const char *key : {"identifier", "Name", "name"}) {
        if (auto text = jsonAsText(*value, key); text && !isBlankOrNull(*text))
            return text;
    }
    return std::nullopt;
}

// The line's name as the server gives it.
QString lineName(const Json &line)
{
    if (auto product = referenceName(member(line, "M_Product_ID"))) {
        const qsizetype underscore = product->indexOf(u'_');
        if (underscore >= 0 && underscore < product->size() - 1)
            return product->mid(underscore + 1).trimmed();
        return *product;
    }
    if (auto charge = referenceName(member(line, "C_Charge_ID")))
        return *charge;
    if (auto description = jsonAsText(line, "Description"); description && !isBlankOrNull(*description))
        return description->trimmed();
    return QStringLiteral("Cargo");
}

} // namespace

QString orderLineDisplayName(const Json &line)
{
    return print::printedName(lineName(line));
}

bool isDiscountLine(const Json &line)
{
    const Json *product = member(line, "M_Product_ID");
    const Json *charge = member(line, "C_Charge_ID");
    if ((product && !product->is_null()) || !charge || charge->is_null())
        return false;
    if (const std::optional<double> net = jsonNumber(line, "LineNetAmt"))
        return *net < 0;
    // Without its net amount, the quantity and price it was sold at.
    const double quantity = jsonNumber(line, "QtyOrdered").value_or(jsonNumber(line, "QtyEntered").value_or(1));
    return quantity * jsonNumber(line, "PriceActual").value_or(0) < 0;
}

} // namespace velk
