#pragma once
// The server's product queries: a page of the product search view for a price list version, or
// of the product model where the server has no view (with the stock of its storage rows when
// asked), for categories, a search text or one product.
#include "platform/http.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace velk {

// The server has no product search view; the repository falls back to the product model.
class ProductViewUnavailable : public std::runtime_error {
public:
    ProductViewUnavailable() : std::runtime_error("product search view unavailable") {}
};

// What a page's query asks for: categories (empty: all), the page, a search text, the price list
// version, or one product (its page holds it alone).
struct ProductServerQuery {
    std::vector<qint64> categoryIDs;
    int pageIndex = 0;
    QString searchTerm;
    qint64 priceListVersionID = 0;
    std::optional<qint64> productID;
};

// The search view's answer with status 200; a server without the view fails with
// ProductViewUnavailable, any other refusal with its status.
QCoro::Task<http::Response> fetchProductViewAnswer(ProductServerQuery query);
// The product model's answer with status 200, with the stock at a point of sale when asked.
QCoro::Task<http::Response> fetchProductModelAnswer(ProductServerQuery query, bool withStock);
// Whether a refusal of the search view says the server has no such view.
bool isMissingProductView(int status, const QByteArray &body);

} // namespace velk
