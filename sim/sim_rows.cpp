/*
 * Gives services typed access to cells by column name and rounds their amounts. Each call resolves
 * the name through column, and the typed readers turn a null or differently typed cell into a
 * neutral value. Writes resolve their names first and reach the table as one setCells call.
 */
#include "sim_rows.h"

#include <cmath>

namespace velksim::rows {

int column(const Table &table, std::string_view name)
{
    const int c = table.def().find(name);
    if (c < 0)
        qFatal("simulator table %s has no column %.*s", table.name().c_str(), int(name.size()), name.data());
    return c;
}

const Json &cell(const Table &table, const Row &row, std::string_view name)
{
    return row.cell(column(table, name));
}

std::optional<qint64> id(const Table &table, const Row &row, std::string_view name)
{
    const Json &v = cell(table, row, name);
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

qint64 idOr0(const Table &table, const Row &row, std::string_view name)
{
    return id(table, row, name).value_or(0);
}

std::string text(const Table &table, const Row &row, std::string_view name)
{
    const Json &v = cell(table, row, name);
    return v.is_string() ? v.get<std::string>() : std::string();
}

double number(const Table &table, const Row &row, std::string_view name)
{
    const Json &v = cell(table, row, name);
    return v.is_number() ? v.get<double>() : 0.0;
}

bool flag(const Table &table, const Row &row, std::string_view name)
{
    const Json &v = cell(table, row, name);
    return v.is_boolean() && v.get<bool>();
}

bool isActive(const Table &table, const Row &row)
{
    // A table without the column counts as active throughout; a null flag does not.
    const int c = table.def().isActiveCol;
    return c < 0 || row.cell(c) == Json(true);
}

void set(Table &table, Row &row, std::initializer_list<std::pair<std::string_view, Json>> values)
{
    std::vector<std::pair<int, Json>> changes;
    for (const auto &[name, value] : values)
        changes.emplace_back(column(table, name), value);
    table.setCells(row, changes);
}

void set(Table &table, Row &row, const std::vector<std::pair<std::string, Json>> &values)
{
    std::vector<std::pair<int, Json>> changes;
    for (const auto &[name, value] : values)
        changes.emplace_back(column(table, name), value);
    table.setCells(row, changes);
}

std::vector<Row *> children(Table &table, std::string_view name, qint64 id)
{
    std::vector<Row *> out;
    for (const Row *r : table.withValue(column(table, name), id))
        if (isActive(table, *r))
            out.push_back(table.find(r->id));
    return out;
}

double round(double value, int scale)
{
    const double factor = std::pow(10.0, scale);
    // 1.005 * 100 comes out just below 100.5 in binary and would round down to 100; the nudge
    // lifts it over, giving 1.01.
    const double nudge = value >= 0 ? 1e-9 : -1e-9;
    return std::round(value * factor + nudge) / factor;
}

qint64 cents(double value)
{
    // Rounds to two decimals first, then llround clears the binary remainder of the product: 1.005
    // becomes 1.01, then 101.
    return qint64(std::llround(round(value) * 100.0));
}

std::string dateOf(qint64 ms)
{
    return Database::formatDateTime(ms).substr(0, 10);
}

qint64 startOfDate(const std::string &date)
{
    // An unreadable date gives 0, the same as the epoch.
    return Database::parseDateTime(date).value_or(0);
}

} // namespace velksim::rows
