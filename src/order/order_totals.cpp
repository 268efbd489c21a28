#include "order/order_totals.h"

#include "order/money.h"
#include "order/quantities.h"
#include "platform/json.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

using money::r2;

namespace {

const double kQuantityScale = std::pow(10.0, kMaxUnitPrecision);

// Ids compare as numbers when both are numbers (7 equals 7.0), otherwise as JSON values.
bool sameId(const Json &a, const Json &b)
{
    if (a.is_number() && b.is_number())
        return a.get<double>() == b.get<double>();
    return a == b;
}

double rateOf(const TaxRecord *tax)
{
    return tax ? tax->rateNumber().value_or(0.0) : 0.0;
}

} // namespace

const TaxRecord *taxOfLine(const OrderEntryLine &line, const std::vector<TaxRecord> &taxes)
{
    const Json *taxId = member(line.values, "C_Tax_ID");
    if (!taxId || taxId->is_null())
        return nullptr;
    for (const auto &t : taxes)
        if (sameId(t.id, *taxId))
            return &t;
    return nullptr;
}

OrderSummary orderSummary(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                          const QString &noTaxName)
{
    // Line by line in cents: each line's amount and each line's tax are rounded on their own.
    double runningSubtotal = 0;
    double runningTax = 0;
    for (const auto &line : lines) {
        const std::int64_t priceCents = money::cents(line.price());
        // The quantity to the finest decimals a unit takes: whole units and pounds to the
        // hundredth count as typed.
        const double quantity = double(std::llround(line.quantity() * kQuantityScale)) / kQuantityScale;
        const std::int64_t amountCents = money::cents((double(priceCents) / 100.0) * quantity);
        runningSubtotal += double(amountCents) / 100.0;
        const double rate = r2(rateOf(taxOfLine(line, taxes)));
        const std::int64_t taxCents = money::cents((rate / 100.0) * (double(amountCents) / 100.0));
        runningTax += double(taxCents) / 100.0;
    }
    OrderSummary s;
    s.subtotal = r2(runningSubtotal);
    s.iva = r2(runningTax);
    // The grand total takes the taxes rounded once per label, not the line-wise sum above.
    s.total = r2(s.subtotal + getTotalTaxAmount(lines, taxes, noTaxName));
    return s;
}

double lineDiscountPercent(double listPrice, double price)
{
    return listPrice > 0 ? (1 - price / listPrice) * 100 : 0;
}

double listSubtotal(const std::vector<OrderEntryLine> &lines)
{
    double sum = 0;
    for (const auto &line : lines)
        sum += r2(line.listPrice() * line.quantity());
    return r2(sum);
}

double lineDiscountTotal(const std::vector<OrderEntryLine> &lines)
{
    double sum = 0;
    for (const auto &line : lines) {
        const double list = line.listPrice();
        // A negative list price leaves no room for a discount.
        const double unit = list > 0 ? std::clamp(list - line.price(), 0.0, list) : 0.0;
        sum += r2(unit * line.quantity());
    }
    return r2(sum);
}

std::vector<std::pair<QString, double>> getGroupedTaxTotals(const std::vector<OrderEntryLine> &lines,
                                                            const std::vector<TaxRecord> &taxes,
                                                            const QString &noTaxName)
{
    std::vector<std::pair<QString, double>> groups;
    // The label of each tax record is the same on every line: built once per record.
    std::vector<std::pair<const TaxRecord *, QString>> labels;
    const auto labelOf = [&labels, &noTaxName](const TaxRecord *tax) -> QString {
        for (const auto &[t, label] : labels)
            if (t == tax)
                return label;
        std::optional<QString> name = tax ? jsonAsText(tax->name) : std::nullopt;
        if (!name)
            name = noTaxName;
        labels.emplace_back(tax, *name + u" ("_s + QString::number(rateOf(tax), 'f', 2) + u"%)"_s);
        return labels.back().second;
    };
    for (const auto &line : lines) {
        const TaxRecord *tax = taxOfLine(line, taxes);
        const QString label = labelOf(tax);
        const double lineTax = (line.price() * line.quantity()) * (rateOf(tax) / 100.0);
        auto it = std::find_if(groups.begin(), groups.end(), [&label](const auto &g) { return g.first == label; });
        if (it == groups.end())
            groups.emplace_back(label, lineTax);
        else
            it->second += lineTax;
    }
    for (auto &g : groups)
        g.second = r2(g.second);
    return groups;
}

double getTotalTaxAmount(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                         const QString &noTaxName)
{
    double sum = 0;
    for (const auto &g : getGroupedTaxTotals(lines, taxes, noTaxName))
        sum += g.second;
    return r2(sum);
}

std::vector<std::pair<qint64, TaxGroup>> _productTaxGroups(const std::vector<OrderEntryLine> &lines,
                                                           const std::vector<TaxRecord> &taxes)
{
    std::vector<std::pair<qint64, TaxGroup>> groups;
    for (const auto &line : lines) {
        const Json *taxId = member(line.values, "C_Tax_ID");
        if (!taxId || !taxId->is_number())
            continue;
        const qint64 id = *jsonRefId(*taxId);
        auto it = std::find_if(groups.begin(), groups.end(), [id](const auto &g) { return g.first == id; });
        if (it == groups.end()) {
            groups.emplace_back(id, TaxGroup{0, rateOf(taxOfLine(line, taxes))});
            it = groups.end() - 1;
        }
        const double lineBase = r2(line.price() * line.quantity());
        it->second.base = r2(it->second.base + lineBase);
    }
    return groups;
}

} // namespace velk
