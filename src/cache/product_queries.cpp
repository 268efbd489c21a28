/*
 * Fetches one product page, either straight from the repository or, for a text the server can only
 * be asked in part, by filtering its answer here. In the second case the pages are read one after
 * another from the first, the matching products are gathered across them, and the wanted page is
 * cut out of that list.
 */
#include "cache/product_queries.h"

using namespace Qt::StringLiterals;

namespace velk {

bool productMatchesSearch(const ProductRecord &product, const ServerTextSearch &search)
{
    return search.matches({product.name, product.sku.value_or(QString()), product.value.value_or(QString())})
        || product.upc.value_or(QString()).toLower() == search.needle;
}

QCoro::Task<ProductPage> fetchProductPage(ProductPageQuery query)
{
    const ServerTextSearch search = serverTextSearch(query.searchTerm);
    if (!search.narrowOnClient)
        co_return co_await ProductRepository::instance().getPage(std::move(query.categoryID), query.pageIndex,
                                                                 query.priceListID, query.preferCache,
                                                                 std::move(query.searchTerm), query.waitForStock);
    // A text with a quote: the server is asked by the text's longest run without one, every page
    // of that answer is read, and the products that hold the whole text make the pages.
    std::vector<ProductRecord> kept;
    ProductPage shape;
    qint64 read = 0;
    for (int i = 0; i < kNarrowedSearchPages; ++i) {
        ProductPage page = co_await ProductRepository::instance().getPage(query.categoryID, i, query.priceListID,
                                                                          query.preferCache, query.searchTerm,
                                                                          query.waitForStock);
        // The first page lends its page size and other fields to the result; it is copied before
        // its items are moved out below.
        if (i == 0)
            shape = page;
        read += qint64(page.items.size());
        for (ProductRecord &item : page.items)
            if (productMatchesSearch(item, search))
                kept.push_back(std::move(item));
        // Rows are counted before filtering: with 250 rows in pages of 100, the third page ends
        // the loop.
        if (page.items.empty() || read >= page.rowCount)
            break;
    }
    // Page index 2 with 50 to a page starts at 100; with 120 products kept it holds 20, and a page
    // past the end is empty.
    const qint64 from = qint64(query.pageIndex) * shape.pageSize;
    std::vector<ProductRecord> items;
    for (qint64 i = from; i < qint64(kept.size()) && i < from + shape.pageSize; ++i)
        items.push_back(std::move(kept[size_t(i)]));
    ProductPage out = shape.copyWith(std::move(items));
    out.pageIndex = query.pageIndex;
    out.rowCount = qint64(kept.size());
    co_return out;
}

} // namespace velk
