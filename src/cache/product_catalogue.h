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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velk {

class ProductCatalogue {
public:
    // The ids of one page of a search and how many products the whole search holds.
    struct Match {
        std::vector<qint64> ids;
        qint64 rowCount = 0;
    };

    // What the catalogue holds of a product: what the server's search compares.
    struct Product {
        qint64 id = 0;
        std::optional<qint64> category;
        QString name;
        std::optional<QString> value; // the search key
        std::optional<QString> sku;
        std::optional<QString> upc;

        // Read from its JSON form (a stored record or a ProductRecord map); none without an id.
        static std::optional<Product> of(const Json &record);
    };

    // Building: a product by its JSON form (a record without an id is left out), then finish()
    // once all are in (a product appended twice keeps its last form). Appending to a finished
    // catalogue and finishing it again puts the products appended in place of those they renew.
    void append(const Json &record);
    void append(const Product &product);
    void finish();
    // After finish(): a product stored again, or one new to the catalogue, takes its place.
    void add(const Json &record);
    void add(const Product &product);
    // After finish(): whether the catalogue keeps the product with these very texts and category.
    bool keeps(const Product &product) const;
    // After finish(): whether its products are those of `ids`, no more and no fewer.
    bool keepsOnly(std::vector<qint64> ids) const;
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
    // The entry of a product, its texts appended to m_text.
    Entry entryOf(const Product &product);
    // The entry of the product `id`, none when it is not held.
    const Entry *find(qint64 id) const;

    std::vector<Entry> m_entries;
    // the entries' positions in the server's order
    std::vector<std::uint32_t> m_order;
    // (id, entry) sorted by id
    std::vector<std::pair<qint64, std::uint32_t>> m_byId;
    std::string m_text;
};

// The catalogue held while a download renews it, so that a complete download need not read the
// whole catalogue back from the box. Each page's store (on the store's thread) tells the products
// it stored and, for a download's page, the ids it listed; the window's thread tells the products
// it stored elsewhere. Only what differs from the catalogue is kept. Once the download is
// complete, renewed() gives the catalogue with those products in place.
class CatalogueRenewal {
public:
    explicit CatalogueRenewal(std::shared_ptr<ProductCatalogue> catalogue);

    // A product stored by a page of the catalogue's price list version, scope and warehouse.
    void stored(ProductCatalogue::Product product);
    // A download's page stored: the ids it lists, in order, and the row count it gives.
    void pageStored(int pageIndex, qint64 rowCount, std::vector<qint64> ids);
    // Once the download stored every page of a list of `rowCount` rows in `pageCount` pages:
    // the catalogue renewed, none when the pages stored do not make up that list (a page
    // missing, another row count) or do not list the catalogue's products. Called once; the
    // renewal is spent then.
    std::shared_ptr<ProductCatalogue> renewed(qint64 rowCount, int pageCount);

private:
    // A page stored by the download: its row count and ids.
    struct Page {
        qint64 rowCount = 0;
        std::vector<qint64> ids;
    };

    mutable std::mutex m_mutex;
    std::shared_ptr<ProductCatalogue> m_catalogue; // read only until renewed()
    std::vector<ProductCatalogue::Product> m_changes;
    std::unordered_set<qint64> m_changedIds;
    std::map<int, Page> m_pages;
};

} // namespace velk
