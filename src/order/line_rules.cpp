/*
 * Checks one line or a list of lines against the quantity, return and tax rules and reports the
 * first one broken. The fault carries the raw facts, such as a limit or a tax id, and becomes a
 * sentence only when its text is asked for. The tax to keep is decided in one function, which the
 * check itself calls, so a caller that asks for it beforehand gets the same answer for the same
 * line and context.
 */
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
    // A tax missing from the list, or listed without a name, shows as its id, such as #7.
    return u"#"_s + QString::number(*taxId);
}

// The refusal of a line's quantity, read as its field would read it ("" when it reads).
QString quantityRefusal(double quantity, int precision)
{
    // Infinity and NaN are caught before the number is turned into text.
    if (!std::isfinite(quantity))
        return u"quantityRefusedCharacters"_s;
    if (quantity < 0)
        return precision == 0 ? u"quantityMustBePositive"_s : u"quantityMustBeAboveZero"_s;
    return readQuantity(quantityText(quantity), precision).refusal;
}

} // namespace

QString LineFault::text(const std::vector<TaxRecord> &taxes) const
{
    switch (kind) {
    case Kind::Quantity: {
        // Rebuilds a reading from the stored refusal and decimals, so that quantityRefusalText can
        // word it.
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

std::optional<std::optional<qint64>> fixedTaxOf(const OrderEntryLine &line, const LineRuleContext &context)
{
    if (context.refundOfSale) {
        if (!line.sold)
            return std::nullopt;
        // A sold line without tax still returns a present outer value: the return must then carry
        // no tax either.
        return std::optional<std::optional<qint64>>(line.sold->taxId);
    }
    // A product with no tax of its own fixes nothing, even where prices cannot be typed.
    if (context.pricesEditable || !line.productTaxId)
        return std::nullopt;
    // The product's own tax, as the product record the line was made of carried it.
    return std::optional<std::optional<qint64>>(line.productTaxId);
}

std::optional<LineFault> lineFault(const OrderEntryLine &line, const LineRuleContext &context)
{
    const int precision = line.unitPrecision();
    // Comes first, so the sold quantity below is compared with a finite quantity that reads.
    if (const QString refusal = quantityRefusal(line.quantity, precision); !refusal.isEmpty()) {
        LineFault fault;
        fault.kind = LineFault::Kind::Quantity;
        fault.refusal = refusal;
        fault.decimals = precision;
        return fault;
    }
    const double quantity = line.quantity;
    const double price = line.price;
    if (context.refundOfSale) {
        // A line without every limit of its sale's line cannot be checked against it: it never passes.
        if (!line.sold)
            return LineFault{LineFault::Kind::NotFromSale};
        if (!refundQuantityAllowed(line.sold->quantity, quantity)) {
            LineFault fault{LineFault::Kind::SoldQuantity};
            fault.limit = line.sold->quantity;
            return fault;
        }
        if (!std::isfinite(price) || !refundPriceAllowed(line.sold->price, price)) {
            LineFault fault{LineFault::Kind::SoldPrice};
            fault.limit = line.sold->price;
            return fault;
        }
    }
    if (context.refundWithoutSale) {
        const std::optional<double> current = currentPriceOf(line);
        // With no current price known, there is no limit to hold the line to.
        if (current && (!std::isfinite(price) || !refundPriceAllowed(*current, price))) {
            LineFault fault{LineFault::Kind::CurrentPrice};
            fault.limit = *current;
            return fault;
        }
    }
    // Compares the inner tax, so none against 3 is a fault too. When the sale charged tax 2 and
    // the line now carries 3, the fault is SoldTax and names 2.
    if (const auto fixed = fixedTaxOf(line, context); fixed && *fixed != line.taxId) {
        LineFault fault{context.refundOfSale ? LineFault::Kind::SoldTax : LineFault::Kind::ProductTax};
        fault.taxId = *fixed;
        return fault;
    }
    return std::nullopt;
}

std::optional<LineFault> linesFault(const std::vector<OrderEntryLine> &lines, const LineRuleContext &context)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (std::optional<LineFault> fault = lineFault(lines[i], context)) {
            // The check of a single line leaves the position at 0; the index is known only here.
            fault->position = i;
            return fault;
        }
    return std::nullopt;
}

} // namespace velk
