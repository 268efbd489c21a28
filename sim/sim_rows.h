#pragma once
// Cell access by column name for the simulator's services (documents, windows, processes,
// charts), and the money and date arithmetic they share.
#include "sim_store.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velksim::rows {

// A column's position; aborts on a name the table lacks (a mistake in the simulator itself).
int column(const Table &table, std::string_view name);

std::optional<qint64> id(const Table &table, const Row &row, std::string_view name);
qint64 idOr0(const Table &table, const Row &row, std::string_view name);
std::string text(const Table &table, const Row &row, std::string_view name);
double number(const Table &table, const Row &row, std::string_view name);
bool flag(const Table &table, const Row &row, std::string_view name);
const Json &cell(const Table &table, const Row &row, std::string_view name);
bool isActive(const Table &table, const Row &row);

// Changes cells through the table (so that a transaction can undo them).
void set(Table &table, Row &row, std::initializer_list<std::pair<std::string_view, Json>> values);
void set(Table &table, Row &row, const std::vector<std::pair<std::string, Json>> &values);

// Active rows of `table` whose reference column `name` holds `id`, in id order.
std::vector<Row *> children(Table &table, std::string_view name, qint64 id);

// Rounds half away from zero to `scale` decimals, as the server's decimal arithmetic does on
// amounts written with few decimals (1.005 gives 1.01).
double round(double value, int scale = 2);
// Whole cents of an amount, for exact comparisons.
qint64 cents(double value);

// The server's calendar date of an instant ("yyyy-MM-dd").
std::string dateOf(qint64 ms);
// Midnight at the start of a server date.
qint64 startOfDate(const std::string &date);

} // namespace velksim::rows
