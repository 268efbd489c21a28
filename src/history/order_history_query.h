#pragma once
// The server reads of the order history: one page of sales orders for a search, and the ids of
// the customers that a typed customer text matches.
#include "api/server_page.h"
#include "app/request_failure.h"
#include "cache/history_search_criteria.h"
#include "cache/order_history_repository.h"
#include "cache/invoice_payment_receipt.h"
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
// The most rows the server gives for one request.
inline constexpr int kHistoryServerPage = kServerPageRows;
// The longest orders request sent: servers refuse longer URLs (414 from about 8 KB).
inline constexpr qint64 kHistoryMaxRequestBytes = 6000;

// The filter clauses of the orders query without the customer clause, in their fixed order.
QStringList historyOrderClauses(const HistorySearchCriteria &criteria, std::optional<qint64> userId);
// The customer clause for the ids that a customer text matched.
QString historyCustomerClause(const std::vector<qint64> &customerIds);
// The query options of the orders request, in their fixed order.
http::Query historyOrdersQuery(const QStringList &clauses, int skip, int top = kHistoryPageSize);
// The customers' ids in shares whose orders requests each stay within `maxBytes`, in order;
// none when even a request with one id would be longer.
std::vector<std::vector<qint64>> historyCustomerShares(const QStringList &clauses, const std::vector<qint64> &ids,
                                                       int skip, qint64 maxBytes);
// The filter of the customer lookup for a typed text.
QString historyCustomerFilter(const QString &customerText);
// The row count of a reply: "row-count" in its text form read as an integer, else `fallback`.
qint64 historyRowCount(const Json &reply, qint64 fallback);

// One page of the server's sales orders for the search, newest first, from `skip`, each read from
// its OrderRecord, with the number of matching orders. When the matching customers' ids would make
// a request too long for the server, the search is split by customers and merged, with the
// same paging and counts. Throws with this program's text on a refused request or a search too
// long to send; transport, body and session failures pass on unchanged.
QCoro::Task<PagedResult<BookedOrder>> fetchOrdersPage(HistorySearchCriteria criteria, int skip);
// The ids of every customer whose name or tax id contains the text (ignoring case), in the
// server's order, each once. A text with a quote is asked by its longest run without one and
// the customers are kept whose name or tax id holds the whole text.
QCoro::Task<std::vector<qint64>> _fetchHistoryCustomerIds(QString customerText);

} // namespace velk
