/*
 * Answers a request for one chart with its labels, type and data points. chartData looks up the
 * chart's record, picks a calculation by the chart's name and then shapes the resulting points by
 * its type. Both calculations go through forEachSale, which decides which invoices count and with
 * what sign, and add up the amounts per date and label in a sorted map.
 */
#include "sim_rows.h"
#include "sim_services.h"
#include "simulator.h"

#include <QDate>

#include <map>

namespace velksim {

namespace {

// A bad id, an unknown or inactive chart and one outside the session's scope all end here, so the
// caller can't tell them apart. Being noreturn, it lets chartData use the chart pointer after its
// check.
[[noreturn]] void failWithoutBody()
{
    throw ApiError(500, std::nullopt, "chart data unavailable", true);
}

// One point of a category chart: a label, a date text and an amount.
struct Point {
    std::string label;
    // A date with a fixed midnight, such as "2024-05-17 00:00:00.0"; as text it sorts in date
    // order.
    std::string column;
    double value = 0;
};

// The sales invoices of the client that count: completed or closed, credit memos negative.
template<typename Visit>
void forEachSale(Database &db, qint64 clientId, Visit visit)
{
    Table &invoices = *db.table("C_Invoice");
    Table &types = *db.table("C_DocType");
    for (const auto &i : invoices.rows()) {
        const std::string status = rows::text(invoices, *i, "DocStatus");
        if (!rows::isActive(invoices, *i) || !rows::flag(invoices, *i, "IsSOTrx") || (status != "CO" && status != "CL")
            || rows::idOr0(invoices, *i, "AD_Client_ID") != clientId)
            continue;
        // Only a date stored as integer milliseconds counts; an invoice with an empty or text date
        // is passed over.
        const Json &when = rows::cell(invoices, *i, "DateInvoiced");
        if (!when.is_number_integer())
            continue;
        const Row *type = types.find(rows::idOr0(invoices, *i, "C_DocType_ID"));
        // An invoice whose document type can't be found counts as positive.
        const double sign = type && rows::text(types, *type, "DocBaseType") == "ARC" ? -1.0 : 1.0;
        visit(*i, rows::dateOf(when.get<qint64>()), sign);
    }
}

std::vector<Point> salesByRepThisYear(Database &db, qint64 clientId)
{
    Table &invoices = *db.table("C_Invoice");
    Table &users = *db.table("AD_User");
    // Today comes from the database's clock, so the charts follow the simulated time.
    const std::string today = rows::dateOf(db.nowMs());
    std::map<std::pair<std::string, std::string>, double> sums;
    forEachSale(db, clientId, [&](const Row &invoice, const std::string &date, double sign) {
        // ISO dates compare correctly as text; this keeps the current year up to and including
        // today.
        if (date.substr(0, 4) != today.substr(0, 4) || date > today)
            return;
        const Row *rep = users.find(rows::idOr0(invoices, invoice, "SalesRep_ID"));
        const std::string label = rep ? rows::text(users, *rep, "Name") : std::string("?");
        // The month's first day is the key, so an invoice of 2024-05-17 adds to "2024-05-01
        // 00:00:00.0". Representatives with the same name share a sum.
        sums[{date.substr(0, 7) + "-01 00:00:00.0", label}] += sign * rows::number(invoices, invoice, "TotalLines");
    });
    std::vector<Point> out;
    // The map's key is date then label, so the points come out by date first. Rounding waits until
    // the sum is complete.
    for (const auto &[key, value] : sums)
        out.push_back({key.second, key.first, rows::round(value)});
    return out;
}

std::vector<Point> salesByCategoryPerDay(Database &db, qint64 clientId, int days)
{
    Table &lines = *db.table("C_InvoiceLine");
    Table &products = *db.table("M_Product");
    Table &categories = *db.table("M_Product_Category");
    const QDate today = QDate::fromString(qs(rows::dateOf(db.nowMs())), Qt::ISODate);
    // The span includes today: with 7 days and today 2024-05-10 it starts on 2024-05-04. Zero or
    // negative days count as one.
    const std::string first = us(today.addDays(1 - std::max(days, 1)).toString(Qt::ISODate));
    const std::string last = us(today.toString(Qt::ISODate));
    std::map<std::pair<std::string, std::string>, double> sums;
    forEachSale(db, clientId, [&](const Row &invoice, const std::string &date, double sign) {
        if (date < first || date > last)
            return;
        // Sums the lines, not the invoice, as one invoice can hold several categories. Lines
        // without a known product are left out, and a product without a known category goes under
        // "?".
        for (const Row *l : rows::children(lines, "C_Invoice_ID", invoice.id)) {
            const Row *product = products.find(rows::idOr0(lines, *l, "M_Product_ID"));
            if (!product)
                continue;
            const Row *category = categories.find(rows::idOr0(products, *product, "M_Product_Category_ID"));
            const std::string label = category ? rows::text(categories, *category, "Name") : std::string("?");
            sums[{date + " 00:00:00.0", label}] += sign * rows::number(lines, *l, "LineNetAmt");
        }
    });
    std::vector<Point> out;
    for (const auto &[key, value] : sums)
        out.push_back({key.second, key.first, rows::round(value)});
    return out;
}

} // namespace

Reply chartData(Database &db, const RouteRequest &request)
{
    bool ok = false;
    const qint64 chartId = request.params.value(QStringLiteral("id")).toLongLong(&ok);
    Table &charts = *db.table("AD_Chart");
    const Row *chart = ok ? charts.find(chartId) : nullptr;
    const Scope scope{request.session->clientId};
    if (!chart || !rows::isActive(charts, *chart) || !scope.visible(charts.def(), *chart))
        failWithoutBody();
    const std::string name = rows::text(charts, *chart, "Name");
    std::vector<Point> points;
    // Any other name leaves the points empty, and the reply is still a 200 with an empty data
    // array.
    if (name == "Sales YTD By SalesRep") {
        points = salesByRepThisYear(db, request.session->clientId);
    } else if (name == "Sales Per Day By Product Category") {
        const Json &scopeDays = rows::cell(charts, *chart, "TimeScope");
        // Seven days apply when the chart has no integer TimeScope.
        points = salesByCategoryPerDay(db, request.session->clientId, scopeDays.is_number_integer() ? int(scopeDays.get<qint64>()) : 7);
    }
    std::string type = rows::text(charts, *chart, "ChartType");
    if (type.empty())
        type = "BC";

    Json out = Json::object();
    out["name"] = name;
    // The labels, like the orientation below, are left out of the reply when their cell is null.
    for (const auto &[key, column] : {std::pair<const char *, const char *>{"domain-label", "DomainLabel"},
                                      {"range-label", "RangeLabel"}}) {
        const Json &v = rows::cell(charts, *chart, column);
        if (!v.is_null())
            out[key] = v;
    }
    out["display-legend"] = rows::flag(charts, *chart, "IsDisplayLegend");
    if (!rows::cell(charts, *chart, "ChartOrientation").is_null())
        out["orientation"] = rows::cell(charts, *chart, "ChartOrientation");
    out["chart-type"] = type;
    Json data = Json::array();
    // These types have no date axis, so each label's points are added over all dates. A 10 and B 5
    // in May with A 7 in June give A 17 and B 5, in order of first appearance.
    if (type == "PC" || type == "RC") {
        std::vector<std::pair<std::string, double>> totals;
        for (const Point &p : points) {
            auto it = std::find_if(totals.begin(), totals.end(), [&](const auto &t) { return t.first == p.label; });
            if (it == totals.end())
                totals.emplace_back(p.label, p.value);
            else
                it->second += p.value;
        }
        // Rounded again, since adding rounded doubles can bring back stray binary digits.
        for (const auto &[label, value] : totals)
            data.push_back(Json{{"key", label}, {"value", rows::round(value)}});
    } else if (type == "TS") {
        for (const Point &p : points)
            data.push_back(Json{{"series", p.label}, {"x", p.column}, {"y", p.value}});
    } else {
        // Every remaining type, the default "BC" included, gets row, column and value.
        for (const Point &p : points)
            data.push_back(Json{{"row", p.label}, {"column", p.column}, {"value", p.value}});
    }
    out["data"] = std::move(data);
    return Reply::json(200, out);
}

} // namespace velksim
