/*
 * Turns order lines and tax records into figures rounded to cents. Each line becomes a net amount
 * tagged with its tax id, rate and label; these nets are added up per tax, and only then is each
 * tax rounded. The open order, the order with its discount lines and the sold document all pass
 * through that same step, so their taxes agree. The functions keep no state, but tax records are
 * handed round as pointers into the caller's vector, which must stay unchanged while they are in
 * use.
 */
#include "order/order_totals.h"

#include "order/money.h"
#include "order/quantities.h"
#include "platform/json.h"
#include "printing/print_format.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

using money::r2;

namespace {

// Multiplying a quantity by this, rounding to an integer and dividing again cuts it to the finest
// unit decimals; lineNet relies on it.
const double kQuantityScale = std::pow(10.0, kMaxUnitPrecision);

// No record, or a record without a readable rate, counts as 0 percent, so such a line still lands
// in a group and merely adds no tax.
double rateOf(const TaxRecord *tax)
{
    return tax ? tax->rateNumber().value_or(0.0) : 0.0;
}

// "name (7.00%)": the tax's name (`noTaxName` without a record or a name) and the rate, unless
// the name shows it.
QString rateLabel(const TaxRecord *tax, const QString &noTaxName, double rate)
{
    std::optional<QString> name = tax ? jsonAsText(tax->name) : std::nullopt;
    return print::taxLabel(name.value_or(noTaxName), rate, QString::number(rate, 'f', 2));
}

} // namespace

// The result points into `taxes` and dangles once that vector is changed or destroyed.
const TaxRecord *taxOfLine(const OrderEntryLine &line, const std::vector<TaxRecord> &taxes)
{
    if (!line.taxId)
        return nullptr;
    for (const auto &t : taxes)
        if (t.taxId() == line.taxId)
            return &t;
    return nullptr;
}

double taxOnBase(double base, double rate)
{
    // The base goes to cents before the rate is applied, since added doubles carry tiny residues:
    // 10.05 at 7% gives 0.7035, so 0.70.
    return r2(r2(base) * rate / 100.0);
}

std::vector<DocumentTax> documentTaxes(const std::vector<TaxedAmount> &amounts)
{
    std::vector<DocumentTax> out;
    for (const auto &a : amounts) {
        // Id, rate and label must all agree. One tax id used at two rates, as a discount rate of
        // its own can cause, therefore keeps two rows.
        auto it = std::find_if(out.begin(), out.end(), [&a](const DocumentTax &t) {
            return t.taxId == a.taxId && t.rate == a.rate && t.label == a.label;
        });
        if (it == out.end()) {
            out.push_back(DocumentTax{a.taxId, a.rate, a.label, 0, 0});
            // The push may have moved the vector's storage, so the iterator is taken anew.
            it = out.end() - 1;
        }
        it->base += a.net;
    }
    // Rounding waits until all nets are in: three lines of 0.10 at 7% make a base of 0.30 and a
    // tax of 0.02, where rounding line by line would give 0.03.
    for (auto &t : out) {
        t.base = r2(t.base);
        t.tax = taxOnBase(t.base, t.rate);
    }
    return out;
}

std::vector<DocumentTax> taxesByLabel(const std::vector<DocumentTax> &taxes)
{
    std::vector<DocumentTax> out;
    for (const auto &t : taxes) {
        auto it = std::find_if(out.begin(), out.end(), [&t](const DocumentTax &row) { return row.label == t.label; });
        if (it == out.end()) {
            out.push_back(t);
        } else {
            // The tax is added, not worked out again from the joint base: two ids with 0.10 each
            // at 7% keep 0.01 + 0.01 = 0.02, while 7% of 0.20 would round to 0.01.
            it->base = r2(it->base + t.base);
            it->tax = r2(it->tax + t.tax);
        }
    }
    return out;
}

double lineNet(const OrderEntryLine &line)
{
    // The price is rounded before it is multiplied: 2.499 times 10 is 25.00, not 24.99.
    const std::int64_t priceCents = money::cents(line.price);
    // The quantity to the finest decimals a unit takes: whole units and pounds to the
    // hundredth count as typed.
    const double quantity = double(std::llround(line.quantity * kQuantityScale)) / kQuantityScale;
    return double(money::cents((double(priceCents) / 100.0) * quantity)) / 100.0;
}

std::vector<TaxedAmount> taxedLines(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                                    const QString &noTaxName)
{
    // The label of each tax record is the same on every line: built once per record.
    std::vector<std::pair<const TaxRecord *, QString>> labels;
    // A null record is a key like any other, so lines without a known tax share one entry. The
    // label is returned by value because the vector may grow on the next call.
    const auto labelOf = [&labels, &noTaxName](const TaxRecord *tax) -> QString {
        for (const auto &[t, label] : labels)
            if (t == tax)
                return label;
        labels.emplace_back(tax, rateLabel(tax, noTaxName, rateOf(tax)));
        return labels.back().second;
    };
    std::vector<TaxedAmount> out;
    out.reserve(lines.size());
    for (const auto &line : lines) {
        const TaxRecord *tax = taxOfLine(line, taxes);
        out.push_back(TaxedAmount{line.taxId, rateOf(tax),
                                  labelOf(tax), lineNet(line)});
    }
    return out;
}

std::vector<DocumentTax> orderDocumentTaxes(const std::vector<OrderEntryLine> &lines,
                                            const std::vector<TaxRecord> &taxes, const QString &noTaxName,
                                            const std::vector<DiscountLine> &discountLines,
                                            const DiscountSettings &discount)
{
    std::vector<TaxedAmount> amounts = taxedLines(lines, taxes, noTaxName);
    const auto recordOf = [&taxes](qint64 id) -> const TaxRecord * {
        for (const auto &t : taxes)
            if (t.taxId() == id)
                return &t;
        return nullptr;
    };
    // A discount line is a negative amount under its tax; without a discount tax it moves no
    // tax at all. Under the discount tax it counts at the discount rate, under another tax at
    // that tax's own, as its goods do.
    const auto takeOff = [&](qint64 taxId, double base) {
        const TaxRecord *record = recordOf(taxId);
        const double rate = taxId == discount.taxId ? discount.taxRate.value_or(rateOf(record)) : rateOf(record);
        // The label is built just as for the goods, so that documentTaxes can net both in one row:
        // goods of 100 and a discount of 10 at 7% leave a base of 90 and a tax of 6.30.
        amounts.push_back(TaxedAmount{taxId, rate, rateLabel(record, noTaxName, rate), -base});
    };
    if (discount.taxId) {
        for (const DiscountLine &line : discountLines) {
            if (line.shares.empty()) {
                // A zero amount is skipped, else it could open an empty tax row on the document.
                if (line.amount != 0)
                    takeOff(*discount.taxId, line.amount);
                continue;
            }
            for (const DiscountShare &share : line.shares)
                takeOff(share.taxId, share.base);
        }
    }
    return documentTaxes(amounts);
}

OrderSummary orderSummary(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                          const QString &noTaxName)
{
    double runningSubtotal = 0;
    for (const auto &line : lines)
        runningSubtotal += lineNet(line);
    OrderSummary s;
    s.subtotal = r2(runningSubtotal);
    s.iva = getTotalTaxAmount(lines, taxes, noTaxName);
    s.total = r2(s.subtotal + s.iva);
    return s;
}

double lineDiscountPercent(double listPrice, double price)
{
    // Not clamped: list 20 and price 15 give 25, while list 20 and price 25 give -25.
    return listPrice > 0 ? (1 - price / listPrice) * 100 : 0;
}

double listSubtotal(const std::vector<OrderEntryLine> &lines)
{
    double sum = 0;
    for (const auto &line : lines)
        sum += r2(line.listPrice * line.quantity);
    return r2(sum);
}

double lineDiscountTotal(const std::vector<OrderEntryLine> &lines)
{
    // A price above its list price counts 0 instead of eating into the other lines' discounts:
    // list 10, price 12 adds nothing; list 10, price 8, quantity 3 adds 6.00.
    double sum = 0;
    for (const auto &line : lines) {
        const double list = line.listPrice;
        // A negative list price leaves no room for a discount.
        const double unit = list > 0 ? std::clamp(list - line.price, 0.0, list) : 0.0;
        sum += r2(unit * line.quantity);
    }
    return r2(sum);
}

std::vector<std::pair<QString, double>> getGroupedTaxTotals(const std::vector<OrderEntryLine> &lines,
                                                            const std::vector<TaxRecord> &taxes,
                                                            const QString &noTaxName)
{
    std::vector<std::pair<QString, double>> out;
    for (const DocumentTax &tax : taxesByLabel(documentTaxes(taxedLines(lines, taxes, noTaxName))))
        out.emplace_back(tax.label, tax.tax);
    return out;
}

double getTotalTaxAmount(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                         const QString &noTaxName)
{
    double sum = 0;
    // Adds up the amounts shown per label, so the total always matches the rows above it.
    for (const auto &g : getGroupedTaxTotals(lines, taxes, noTaxName))
        sum += g.second;
    return r2(sum);
}

std::vector<std::pair<qint64, TaxGroup>> _productTaxGroups(const std::vector<OrderEntryLine> &lines,
                                                           const std::vector<TaxRecord> &taxes)
{
    std::vector<std::pair<qint64, TaxGroup>> groups;
    for (const auto &line : lines) {
        if (!line.taxId)
            continue;
        const qint64 id = *line.taxId;
        auto it = std::find_if(groups.begin(), groups.end(), [id](const auto &g) { return g.first == id; });
        if (it == groups.end()) {
            // An id without a record still gets a group, at rate 0.
            groups.emplace_back(id, TaxGroup{0, rateOf(taxOfLine(line, taxes))});
            it = groups.end() - 1;
        }
        it->second.base = r2(it->second.base + lineNet(line));
    }
    return groups;
}

// --- sold documents ---

double soldLineTotal(const BookedLine &line)
{
    const double net = line.netAmount.value_or(0);
    return r2(net + taxOnBase(net, line.taxRate));
}

DocumentFigures soldDocumentFigures(const BookedOrder &order)
{
    DocumentFigures f;
    std::vector<TaxedAmount> amounts;
    double nets = 0;
    double lineTaxes = 0;
    for (const BookedLine &line : order.lines()) {
        const double net = line.netAmount.value_or(0);
        amounts.push_back(TaxedAmount{line.taxId, line.taxRate,
                                      print::taxLabel(line.taxName, line.taxRate, print::fixedDecimals(line.taxRate, 0)), net});
        f.lineTotals.push_back(soldLineTotal(line));
        nets += net;
        // The line's own tax is got back by taking the net off the line total.
        lineTaxes += f.lineTotals.back() - net;
    }
    double taxes = 0;
    for (const DocumentTax &tax : taxesByLabel(documentTaxes(amounts))) {
        f.taxes.push_back({tax.label, tax.base, tax.tax});
        taxes += tax.tax;
    }
    f.net = jsonNumber(order.record(), "TotalLines").value_or(r2(nets));
    // The fallback builds on `f.net`, which may be the document's own figure, so that has to be
    // set first.
    f.total = jsonNumber(order.record(), "GrandTotal").value_or(r2(f.net + taxes));
    f.tax = r2(taxes);
    // Three lines of 0.10 at 7% carry 0.03 of line taxes against 0.02 for the document, so the
    // rounding is -0.01.
    f.rounding = r2(taxes - lineTaxes);
    return f;
}

} // namespace velk
