#pragma once
// Model reads: the query options ($filter, $select, $expand, $orderby, $top, $skip), their
// execution over a table and the records in the server's JSON form.
#include "sim_filter.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velksim {

struct QueryOptions;

struct Expansion {
    std::string name;                 // as written in the request: the key of a child array
    bool reference = false;
    int column = kNoColumn;           // the reference column (reference)
    const TableDef *child = nullptr;  // the child table (child)
    int linkColumn = kNoColumn;       // the child's column that holds the parent's id
    std::shared_ptr<QueryOptions> options;
};

struct OrderKey {
    int column = kNoColumn;
    bool descending = false;
};

struct QueryOptions {
    std::optional<Filter> filter;
    std::string filterText;           // as written; with the order it keys the cached matches
    bool hasSelect = false;
    std::vector<int> select;          // column positions
    std::vector<Expansion> expand;
    std::vector<OrderKey> orderBy;    // empty when absent or ignored
    bool hasTop = false;
    int top = 100;                    // the effective page size
    int skip = 0;
};

using OptionList = std::vector<std::pair<std::string, std::string>>;

// Reads the options of a request (names with their "$"); throws ApiError for what the
// server refuses. `nested` is true inside an expansion, `reference` inside a reference's.
QueryOptions parseQueryOptions(const Database &db, const TableDef &table, const OptionList &options,
                               bool nested = false, bool reference = false);

// Splits at `sep` outside parentheses and quotes; pieces are trimmed.
std::vector<std::string> splitTopLevel(std::string_view text, char sep);

// What a session may see: rows of its client and of the system client.
struct Scope {
    std::optional<qint64> clientId;
    bool visible(const TableDef &def, const Row &row) const;
};

struct QueryResult {
    std::vector<const Row *> rows; // the page
    qint64 rowCount = 0;           // every row that matches
};

// Runs a query: scope, the filter (and the implicit IsActive=true), the order and the page.
QueryResult runQuery(Database &db, Table &table, const QueryOptions &options, const Scope &scope);
// The positions in table.rows() in that order (cached until the table changes).
const std::vector<quint32> &orderedPositions(const Table &table, const std::vector<OrderKey> &keys);

// A record in the server's form: "id", "uid", the non-null columns, "model-name", then the
// expansions. `omitColumn` leaves out a child's link column.
Json recordJson(Database &db, const Table &table, const Row &row, const QueryOptions *options, const Scope &scope,
                int omitColumn = kNoColumn);
// A column's value in the server's form (a reference object for references and lists).
Json columnJson(const Database &db, const ColumnDef &column, const Json &cell);
// The envelope of a list read, members in the server's order.
Json envelopeJson(const QueryOptions &options, const QueryResult &result, Json records);

} // namespace velksim
