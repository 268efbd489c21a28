#pragma once
// The order's figures from its lines and the tax records: line amounts, taxes grouped by label
// and by tax id, the summary card's totals. Plain functions over plain values: nothing here
// reads the session or talks to the server, so every cent can be checked without a screen.
#include "order/order_records.h"

#include <QString>

#include <utility>
#include <vector>

namespace velk {

// A tax id's share of the order: the lines' base and the tax's rate in percent.
struct TaxGroup {
    double base = 0;
    double rate = 0;
};

// The summary card's three figures.
struct OrderSummary {
    double subtotal = 0; // `_subtotal`: every line's amount rounded on its own
    double iva = 0;      // `_iva`: every line's tax rounded on its own
    double total = 0;    // `_total`: the subtotal plus the taxes rounded once per label
};

// The tax record of a line's "C_Tax_ID" among `taxes`, or null.
const TaxRecord *taxOfLine(const OrderEntryLine &line, const std::vector<TaxRecord> &taxes);

// `noTaxName` names the group of lines without a known tax ("Sin impuesto").
OrderSummary orderSummary(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                          const QString &noTaxName);
// A line's discount in percent: what its price takes off its list price; 0 without a list price.
double lineDiscountPercent(double listPrice, double price);
// The lines at their list prices.
double listSubtotal(const std::vector<OrderEntryLine> &lines);
// What the lines' prices take off their list prices.
double lineDiscountTotal(const std::vector<OrderEntryLine> &lines);
// Label "name (rate%)" -> tax amount, in order of first occurrence.
std::vector<std::pair<QString, double>> getGroupedTaxTotals(const std::vector<OrderEntryLine> &lines,
                                                            const std::vector<TaxRecord> &taxes,
                                                            const QString &noTaxName);
double getTotalTaxAmount(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                         const QString &noTaxName);
// Tax id -> {base, rate}, in order of first occurrence; lines without a numeric tax id are left out.
std::vector<std::pair<qint64, TaxGroup>> _productTaxGroups(const std::vector<OrderEntryLine> &lines,
                                                           const std::vector<TaxRecord> &taxes);

} // namespace velk
