#pragma once
// The server lookups of order entry: tender types, sales representatives, a customer's address,
// the next document number, taxes, document actions and product categories (the product pages
// and the customer searches it uses are the caches': product_queries.h, customer_queries.h).
// None of them fails towards its caller: a failure is logged and an empty result stands for it.
#include "cache/customer_queries.h"
#include "cache/product_queries.h"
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
// Whether the customer (else the terminal's walk-in customer) has an address: the stored
// record at once (refreshed behind it), else the server's.
QCoro::Task<bool> fetchBPartnerHasLocation(std::optional<qint64> customerId);
// The number sequence of a document type, and that sequence's next number as text.
QCoro::Task<std::optional<qint64>> getDocNoSequenceID(qint64 docTypeId);
QCoro::Task<std::optional<QString>> getDocNoSequence(qint64 sequenceId);

// Every tax, in the server's order.
QCoro::Task<std::vector<TaxRecord>> fetchTax();
// Replaces POS.documentActions by the actions the session's role may apply to the document
// type, in the server's order; the list is empty while the request runs and after a failure.
QCoro::Task<void> fetchDocumentActions(qint64 docTypeId);
// The product categories, by name.
QCoro::Task<std::vector<CategoryRecord>> fetchProductCategory();

} // namespace velk
