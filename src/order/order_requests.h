#pragma once
// The server lookups of order entry: tender types, sales representatives, customers, the next
// document number, taxes, document actions, product categories, product pages, and the
// cancellation of a Yappy transaction. None of them fails towards its caller: a failure is
// logged and an empty result stands for it.
#include "api/text_search.h"
#include "cache/product_repository.h"
#include "order/order_records.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace velk {

// The server's tender types (C_POSTenderType) in the order of their search key.
QCoro::Task<std::vector<PaymentMethodRecord>> fetchPaymentMethods();
// The sales representatives; partners without a user are left out.
QCoro::Task<std::vector<SalesRepRecord>> fetctSalesRep();
// The customers the customer cache's search finds for the term (BPartnerRecord maps); with a
// limit only the first ones are copied out of the cache.
QCoro::Task<std::vector<Json>> fetchBPartner(QString searchTerm, std::optional<std::size_t> limit = std::nullopt);
// A customer field's choices: the first `limit` stored customers among those matching `term`
// (every stored one when it is empty) whose "name" or "TaxID" holds `lowerQuery`. Until the
// customer cache's mirror is built the search waits for it: `busy(true)` is called before that
// wait and `busy(false)` after it. A newer search that comes meanwhile replaces it: it gives none.
QCoro::Task<std::vector<Json>> customerChoices(QString term, QString lowerQuery, int limit,
                                               std::function<void(bool)> busy = {});
// Whether the customer (else the terminal's walk-in customer) has an address: the stored
// record at once (refreshed behind it), else the server's.
QCoro::Task<bool> fetchBPartnerHasLocation(std::optional<qint64> customerId);
// The number sequence of a document type, and that sequence's next number as text.
QCoro::Task<std::optional<qint64>> getDocNoSequenceID(qint64 docTypeId);
QCoro::Task<std::optional<QString>> getDocNoSequence(qint64 sequenceId);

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
bool productMatchesSearch(const Json &product, const ServerTextSearch &search);

// Every tax, in the server's order.
QCoro::Task<std::vector<TaxRecord>> fetchTax();
// Replaces POS.documentActions by the actions the session's role may apply to the document
// type, in the server's order; the list is empty while the request runs and after a failure.
QCoro::Task<void> fetchDocumentActions(qint64 docTypeId);
// The product categories, by name.
QCoro::Task<std::vector<CategoryRecord>> fetchProductCategory();

// Voids a Yappy transaction; true when the service confirms it is (or already was) reversed.
QCoro::Task<bool> cancelYappyTransaction(QString transactionId);

} // namespace velk
