#pragma once
// The order's figures from its lines and the tax records: line amounts, taxes grouped by label
// and by tax id, the summary card's totals, and the figures of a sold document. Taxes follow
// the server's rule: per tax, the net amounts of its lines added up and the tax of that sum
// rounded once. Plain functions over plain values: nothing here reads the session or talks to
// the server, so every cent can be checked without a screen.
#include "cache/booked_order.h"
#include "order/order_records.h"
#include "printing/document_figures.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velk {

// A tax id's share of the order: the lines' base and the tax's rate in percent.
struct TaxGroup {
    double base = 0;
    double rate = 0;
};

// The order's figures before any discount line.
struct OrderSummary {
    double subtotal = 0; // `_subtotal`: every line's amount rounded on its own
    double iva = 0;      // `_iva`: the taxes, each rounded once
    double total = 0;    // `_total`: the subtotal plus the taxes
};

// One line's net amount under its tax, as the server adds it up.
struct TaxedAmount {
    std::optional<qint64> taxId; // none: a line without a tax
    double rate = 0;
    QString label;
    double net = 0;
};

// One tax of a document as the server computes it: the net amounts of its lines added up, and
// the tax of that sum rounded once (never the lines' taxes rounded one by one and added).
struct DocumentTax {
    std::optional<qint64> taxId;
    double rate = 0;
    QString label;
    double base = 0;
    double tax = 0;
};

// The tax of a base at a rate, rounded to cents once.
double taxOnBase(double base, double rate);
// The taxes of a document's lines, one per tax in the order of its first line. A tax id has one
// rate and one name on the server; lines read without an id stay apart by rate and label.
std::vector<DocumentTax> documentTaxes(const std::vector<TaxedAmount> &amounts);
// The taxes by label, in order of first occurrence: taxes of different ids that read alike
// share a label, and their bases and amounts (each already rounded) add up.
std::vector<DocumentTax> taxesByLabel(const std::vector<DocumentTax> &taxes);
// A line's net amount as the sale sends it and the server books it: the price rounded to cents
// times the quantity, rounded to cents.
double lineNet(const OrderEntryLine &line);
// The order's lines under their taxes, labelled "name (rate%)" with the rate's two decimals.
std::vector<TaxedAmount> taxedLines(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                                    const QString &noTaxName);
// The taxes the sale's document will carry: its lines, and the discount lines' bases taken off
// where each says (its shares), else under the discount tax at the discount rate.
std::vector<DocumentTax> orderDocumentTaxes(const std::vector<OrderEntryLine> &lines,
                                            const std::vector<TaxRecord> &taxes, const QString &noTaxName,
                                            const std::vector<DiscountLine> &discountLines,
                                            const DiscountSettings &discount);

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
// Label "name (rate%)" -> tax amount of the lines, in order of first occurrence.
std::vector<std::pair<QString, double>> getGroupedTaxTotals(const std::vector<OrderEntryLine> &lines,
                                                            const std::vector<TaxRecord> &taxes,
                                                            const QString &noTaxName);
double getTotalTaxAmount(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                         const QString &noTaxName);
// Tax id -> {base, rate}, in order of first occurrence; lines without a numeric tax id are left out.
std::vector<std::pair<qint64, TaxGroup>> _productTaxGroups(const std::vector<OrderEntryLine> &lines,
                                                           const std::vector<TaxRecord> &taxes);

// A sold line's amount with its tax: its net amount plus the tax of that amount at its tax's
// rate, the line's tax rounded on its own.
double soldLineTotal(const BookedLine &line);
// The figures of a sold document (an OrderRecord) as its papers and screens show them: the
// document's "TotalLines" and "GrandTotal" (the lines' net amounts, and those plus their
// taxes, when it has none), its taxes by the server's rule from its lines ("C_Tax_ID" with its
// "Name" and "Rate", labelled "Name (rate%)" with the rate's whole number), the line totals
// and what the taxes rounded once per tax differ from the lines' own taxes.
DocumentFigures soldDocumentFigures(const BookedOrder &order);

} // namespace velk
