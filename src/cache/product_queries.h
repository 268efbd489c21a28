#pragma once
// The product pages the screens ask for: a page of the product cache for a category, a price
// list and a search text.
#include "api/text_search.h"
#include "cache/product_record.h"
#include "cache/product_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

// The named options of fetchProductPage.
struct ProductPageQuery {
    std::vector<qint64> categoryID;
    int pageIndex = 0;
    bool preferCache = true;
    std::optional<qint64> priceListID;
    QString searchTerm;
    bool waitForStock = false;
};
// One page of the product cache for these options; fails as the cache fails. A search text
// with a quote is asked of the server by its longest run without one (at most
// kNarrowedSearchPages pages of that answer are read) and the pages hold the products whose
// name, code or key contains the whole text, or whose UPC is the text.
QCoro::Task<ProductPage> fetchProductPage(ProductPageQuery query = {});
inline constexpr int kNarrowedSearchPages = 30;
// Whether a product record holds the whole search text as the server's search would.
bool productMatchesSearch(const ProductRecord &product, const ServerTextSearch &search);

} // namespace velk
