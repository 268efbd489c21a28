#pragma once
// The server reads of the order history: one page of sales orders for a search, and the ids of
// the customers that a typed customer text matches.
#include "app/request_failure.h"
#include "cache/history_search_criteria.h"
#include "cache/order_history_repository.h"
#include "invoice/invoice_payment_receipt.h"
#include "invoice/invoice_receipts_query.h"
#include "platform/http.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace velk {

// A request of the history that the server refused; the text is the one the screen shows.
class HistoryRequestError : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
};

// Orders and receipts of one history page each.
inline constexpr int kHistoryPageSize = 50;

// The filter clauses of the orders query without the customer clause, in their fixed order.
QStringList historyOrderClauses(const HistorySearchCriteria &criteria, std::optional<qint64> userId);
// The customer clause for the ids that a customer text matched.
QString historyCustomerClause(const std::vector<qint64> &customerIds);
// The query options of the orders request, in their fixed order.
http::Query historyOrdersQuery(const QStringList &clauses, int skip);
// The filter of the customer lookup for a typed text.
QString historyCustomerFilter(const QString &customerText);
// The row count of a reply: "row-count" in its text form read as an integer, else `fallback`.
qint64 historyRowCount(const Json &reply, qint64 fallback);

// One page of the server's sales orders for the search, newest first, from `skip`, each as an
// OrderRecord, with the number of matching orders. Throws with this program's text on a
// refused request; transport, body and session failures pass on unchanged.
QCoro::Task<PagedResult<Json>> fetchOrdersPage(HistorySearchCriteria criteria, int skip);
// The ids of every customer whose name or tax id contains the text (ignoring case), in the
// server's order, each once.
QCoro::Task<std::vector<qint64>> _fetchHistoryCustomerIds(QString customerText);

} // namespace velk
