#include "order/line_rules.h"

#include "app/formatters.h"
#include "app/localization.h"
#include "order/quantities.h"
#include "order/refund_limits.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

QString taxName(std::optional<qint64> taxId, const std::vector<TaxRecord> &taxes)
{
    if (!taxId)
        return uiText(u"noTax"_s);
    for (const TaxRecord &tax : taxes)
        if (tax.taxId() == taxId && !tax.nameText().isEmpty())
            return tax.nameText();
    return u"#"_s + QString::number(*taxId);
}

// The refusal of a line's quantity, read as its field would read it ("" when it reads).
QString quantityRefusal(const Json &lineValues, int precision)
{
    const Json *stored = member(lineValues, "quantity");
    if (!stored || stored->is_null())
        return QString(); // a line without a quantity holds one unit
    const std::optional<double> quantity = jsonNumber(*stored);
    if (!quantity || !std::isfinite(*quantity))
        return u"quantityRefusedCharacters"_s;
    if (*quantity < 0)
        return precision == 0 ? u"quantityMustBePositive"_s : u"quantityMustBeAboveZero"_s;
    return readQuantity(quantityText(*quantity), precision).refusal;
}

} // namespace

QString LineFault::text(const std::vector<TaxRecord> &taxes) const
{
    switch (kind) {
    case Kind::Quantity: {
        QuantityReading reading;
        reading.refusal = refusal;
        reading.precision = decimals;
        return quantityRefusalText(reading);
    }
    case Kind::NotFromSale:
        return uiText(u"refundLinesOnlyFromSale"_s);
    case Kind::SoldQuantity:
        return fillPlaceholders(uiText(u"refundQuantityBeyondSale"_s), {{u"sold"_s, quantityText(limit)}});
    case Kind::SoldPrice:
        return fillPlaceholders(uiText(u"refundPriceBeyondSale"_s), {{u"price"_s, formatMoney(limit)}});
    case Kind::SoldTax:
        return fillPlaceholders(uiText(u"refundTaxOfSale"_s), {{u"tax"_s, taxName(taxId, taxes)}});
    case Kind::ProductTax:
        return fillPlaceholders(uiText(u"lineTaxOfProduct"_s), {{u"tax"_s, taxName(taxId, taxes)}});
    case Kind::CurrentPrice:
        return fillPlaceholders(uiText(u"refundPriceAboveCurrent"_s), {{u"price"_s, formatMoney(limit)}});
    }
    return QString();
}

std::optional<std::optional<qint64>> fixedTaxOf(const Json &lineValues, const LineRuleContext &context)
{
    if (context.refundOfSale) {
        const Json *sold = member(lineValues, kSoldTaxKey);
        if (!sold)
            return std::nullopt;
        return std::optional<std::optional<qint64>>(jsonRefId(*sold));
    }
    if (context.pricesEditable)
        return std::nullopt;
    // The product's own tax, as the product record the line was made of carries it.
    const Json *productTax = member(lineValues, "tax");
    if (!productTax || productTax->is_null())
        return std::nullopt;
    return std::optional<std::optional<qint64>>(jsonRefId(*productTax));
}

std::optional<LineFault> lineFault(const Json &lineValues, const LineRuleContext &context)
{
    const int precision = unitPrecisionOf(lineValues);
    if (const QString refusal = quantityRefusal(lineValues, precision); !refusal.isEmpty()) {
        LineFault fault;
        fault.kind = LineFault::Kind::Quantity;
        fault.refusal = refusal;
        fault.decimals = precision;
        return fault;
    }
    const double quantity = jsonNumber(lineValues, "quantity").value_or(1.0);
    const double price = jsonNumber(lineValues, "price").value_or(0.0);
    const std::optional<qint64> tax = jsonRefId(lineValues, "C_Tax_ID");
    if (context.refundOfSale) {
        const std::optional<double> soldQuantity = soldQuantityOf(lineValues);
        const std::optional<double> soldPrice = soldPriceOf(lineValues);
        // A line without every limit of its sale's line cannot be checked against it: it never passes.
        if (!soldQuantity || !soldPrice || !has(lineValues, kSoldTaxKey))
            return LineFault{LineFault::Kind::NotFromSale};
        if (!refundQuantityAllowed(*soldQuantity, quantity)) {
            LineFault fault{LineFault::Kind::SoldQuantity};
            fault.limit = *soldQuantity;
            return fault;
        }
        if (!std::isfinite(price) || !refundPriceAllowed(*soldPrice, price)) {
            LineFault fault{LineFault::Kind::SoldPrice};
            fault.limit = *soldPrice;
            return fault;
        }
    }
    if (context.refundWithoutSale) {
        const std::optional<double> current = currentPriceOf(lineValues);
        if (current && (!std::isfinite(price) || !refundPriceAllowed(*current, price))) {
            LineFault fault{LineFault::Kind::CurrentPrice};
            fault.limit = *current;
            return fault;
        }
    }
    if (const auto fixed = fixedTaxOf(lineValues, context); fixed && *fixed != tax) {
        LineFault fault{context.refundOfSale ? LineFault::Kind::SoldTax : LineFault::Kind::ProductTax};
        fault.taxId = *fixed;
        return fault;
    }
    return std::nullopt;
}

std::optional<LineFault> linesFault(const std::vector<OrderEntryLine> &lines, const LineRuleContext &context)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (std::optional<LineFault> fault = lineFault(lines[i].values, context)) {
            fault->position = i;
            return fault;
        }
    return std::nullopt;
}

} // namespace velk
