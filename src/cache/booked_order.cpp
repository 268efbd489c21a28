#include "cache/booked_order.h"

#include "cache/product_record.h"

#include <cmath>

namespace velk {

namespace {

bool isBlankOrNull(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

// A reference's display text ("identifier", else "Name", else "name"); a bare id has none.
std::optional<QString> referenceName(const Json *value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    for (const char *key : {"identifier", "Name", "name"})
        if (auto text = jsonAsText(*value, key); text && !isBlankOrNull(*text))
            return text;
    return std::nullopt;
}

bool present(const Json *value)
{
    return value && !value->is_null();
}

BookedLine readLine(const Json &row)
{
    BookedLine line;
    const Json *product = member(row, "M_Product_ID");
    line.productId = product ? jsonRefId(*product) : std::nullopt;
    line.productIdentifier = referenceName(product);
    if (product && product->is_object())
        line.productName = jsonAsText(*product, "Name");
    const Json *charge = member(row, "C_Charge_ID");
    line.onCharge = present(charge);
    line.chargeName = referenceName(charge);
    line.description = jsonAsText(row, "Description");
    line.quantity = jsonNumber(row, "QtyOrdered").value_or(jsonNumber(row, "QtyEntered").value_or(0));
    line.price = jsonNumber(row, "PriceActual").value_or(0);
    line.listPrice = jsonNumber(row, "PriceList");
    line.discount = jsonNumber(row, "Discount");
    line.netAmount = jsonNumber(row, "LineNetAmt");
    if (const Json *tax = member(row, "C_Tax_ID")) {
        line.taxId = jsonRefId(*tax);
        if (tax->is_object()) {
            line.taxName = jsonAsText(*tax, "Name").value_or(QString());
            line.taxRate = jsonNumber(*tax, "Rate").value_or(0);
        }
    }
    if (const Json *unit = member(row, "C_UOM_ID"))
        line.unitPrecision = productUnitPrecision(*unit);
    line.id = jsonRefId(row, "id");
    return line;
}

} // namespace

bool BookedLine::isDiscount() const
{
    if (productId || !onCharge || std::trunc(quantity) != -1)
        return false;
    if (netAmount)
        return *netAmount < 0;
    return quantity * price < 0;
}

double BookedLine::discountBase() const
{
    return isDiscount() ? -(quantity * price) : 0;
}

QString BookedLine::name() const
{
    if (productIdentifier) {
        const qsizetype underscore = productIdentifier->indexOf(u'_');
        if (underscore >= 0 && underscore < productIdentifier->size() - 1)
            return productIdentifier->mid(underscore + 1).trimmed();
        return *productIdentifier;
    }
    if (chargeName)
        return *chargeName;
    if (description && !isBlankOrNull(*description))
        return description->trimmed();
    return QStringLiteral("Cargo");
}

BookedOrder::BookedOrder(Json record)
    : m_record(std::move(record))
{
    const Json *lines = member(m_record, "C_OrderLine");
    if (!present(lines))
        return;
    if (!lines->is_array()) {
        m_linesFault = LinesFault::notAList;
        return;
    }
    for (const Json &row : *lines) {
        if (!row.is_object()) {
            m_linesFault = LinesFault::notAMap;
            continue;
        }
        m_lines.push_back(readLine(row));
    }
}

} // namespace velk
