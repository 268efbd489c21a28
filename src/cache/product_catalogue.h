#pragma once
// The whole catalogue of one price list version and warehouse, as a complete download stored
// it, held for searching without the server: each product's id, category and the texts the
// server's product search compares, kept in the order the server lists products (by name without
// regard to case, then by name, then by id). A search over it gives the products the server's
// search gives for the same text and categories, in the same order; the records themselves stay
// in the cache's box.
#include "platform/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

class ProductCatalogue {
public:
    // The ids of one page of a search and how many products the whole search holds.
    struct Match {
        std::vector<qint64> ids;
        qint64 rowCount = 0;
    };

    // Building: a product by its JSON form (a stored record or a ProductRecord map; a record
    // without an id is left out), then finish() once all are in (a product appended twice
    // keeps its last form).
    void append(const Json &record);
    void finish();
    // After finish(): a product stored again, or one new to the catalogue, takes its place.
    void add(const Json &record);
    // The page `pageIndex` (of `pageSize` products) of the products whose name, search key or
    // SKU holds the text, or whose UPC is the text, as the server compares them, within the
    // categories (empty: all). An empty text keeps every product of the categories.
    Match search(const QString &searchTerm, const std::vector<qint64> &categoryIDs, int pageIndex, int pageSize) const;
    std::size_t size() const { return m_entries.size(); }

private:
    enum Field : std::size_t { SortName, Name, Folded, Value, Sku, Upc, kFields };
    struct Entry {
        qint64 id = 0;
        std::optional<qint64> category;
        std::uint64_t offset = 0;                 // of its texts in m_text, one after another
        std::uint32_t lengths[kFields] = {};
        std::uint8_t present = 0;                 // one bit per field: a code the product has
    };

    std::string_view text(const Entry &e, Field f) const;
    bool has(const Entry &e, Field f) const { return e.present & (1u << f); }
    // Whether `a` comes before `b` in the server's order.
    bool before(const Entry &a, const Entry &b) const;
    // The entry of a record, its texts appended to m_text; none without an id.
    std::optional<Entry> entryOf(const Json &record);

    std::vector<Entry> m_entries;
    // the entries' positions in the server's order
    std::vector<std::uint32_t> m_order;
    // (id, entry) sorted by id
    std::vector<std::pair<qint64, std::uint32_t>> m_byId;
    std::string m_text;
};

} // namespace velk
