#pragma once
// The server's $filter language: a parser that types every literal by its column, and an
// evaluator with SQL's three-valued logic (a comparison with an empty column is unknown).
#include "sim_store.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velksim {

class Filter {
public:
    // Parses `text` for `table`; throws ApiError (400 for what the server refuses, 500 for an
    // unknown function).
    static Filter parse(const TableDef &table, std::string_view text);

    Filter();
    Filter(Filter &&) noexcept;
    Filter &operator=(Filter &&) noexcept;
    ~Filter();

    // True when the row satisfies the condition (unknown counts as not satisfied).
    bool matches(const Row &row) const;
    // True when some column reference of the condition is IsActive.
    bool mentionsIsActive() const { return m_mentionsIsActive; }
    // A readable form of the tree, for tests: (and (eq Name 'x') (contains (tolower Name) 'y')).
    std::string describe() const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    bool m_mentionsIsActive = false;
};

} // namespace velksim
