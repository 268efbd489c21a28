#pragma once
// Whether orders already have an active return, asked of the server: a return order that refers
// to the order, or a sales credit note that refers to one of its invoices, neither voided nor
// reversed. The checks fail rather than answer "no return" when the server could not be asked.
#include "cache/booked_order.h"
#include "order/refund_limits.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace velk {

// The sales credit-note document types of one server, client and role ("url|client|role"),
// replaced together after each successful read and never cleared.
inline std::optional<QString> _returnDocTypeScope;
inline std::optional<std::set<qint64>> _returnDocTypeIds;

// Ids per request of the "or"-joined filters (which keeps each URL well within what servers and
// proxies accept); the paged reads ask for the server's pages (kServerPageRows).
inline constexpr int kReturnCheckIdsPerRequest = 50;

// True when the order has an active return. Without `invoices` the order's invoices are read first.
QCoro::Task<bool> hasActiveReturnForOrder(qint64 orderId, Json invoices = Json::array());

// The check a screen makes before an action that would give the order a return: the order's
// invoices (when it lists any) go with the question. A failure to ask shows
// "returnValidationError" and a return found shows "returnAlreadyExists", each only while
// `stillShown()` holds; `none` only when the server answered that there is no return.
enum class ActiveReturnCheck { none, exists, unanswered };
QCoro::Task<ActiveReturnCheck> checkForActiveReturn(qint64 orderId, Json invoices, std::function<bool()> stillShown);
// The ids of those orders (by their ids and their invoices) that have an active return.
QCoro::Task<std::set<qint64>> fetchActiveReturnOrderIds(std::vector<BookedOrder> orders);
// The credit-note document type ids, from the cache of this session's scope or from the server.
QCoro::Task<std::set<qint64>> fetchReturnInvoiceDocTypeIds();
// The subset of the order ids that active return orders refer to.
QCoro::Task<std::set<qint64>> _fetchReferencedReturnOrderIds(std::set<qint64> orderIds);

// What the returns of the sale gave back so far (refund_limits.h), asked of the server: the
// active return orders that refer to it with their lines, and the active credit notes on its
// invoices (`invoices`, read first when empty). Throws when the server could not be asked.
QCoro::Task<ReturnedSoFar> fetchReturnedSoFar(qint64 orderId, Json invoices = Json::array());
// The sale's lines as a return counts them: those with a product, each with its quantity turned
// positive (the discount lines and the charges left out).
std::vector<ReturnableLine> soldLinesOf(const std::vector<BookedLine> &orderLines);

// The one check before a return of a sale opens, from the order list and the order detail
// alike: a sale returns as long as something of it is left to return. A sale given back whole
// says "saleFullyReturned" (or "returnAlreadyExists" for a credit note), and a failure to ask
// says "returnValidationError", each only while `stillShown()` holds. `order` is the sale as the
// screen holds it; its lines are read from the server when it has none.
enum class ReturnOpening { open, nothingLeft, unanswered };
QCoro::Task<ReturnOpening> checkReturnOpening(qint64 orderId, BookedOrder order, std::function<bool()> stillShown);

// A return is never copied into a new document (duplicate, convert): the copy would pay money out
// again with no sale behind it. True, with "returnNotCopied" said, for a return; false for any
// other order.
bool refuseCopyOfReturn(const BookedOrder &order);

// An order record with an expanded "C_DocTypeTarget_ID": subtype "RM", or the terminal's refund type.
bool _isReturnOrderRecord(const Json &record);
// Any status but voided ("VO") and reversed ("RE"); a missing status counts as active.
bool _isActiveReturnStatus(const Json &status);

} // namespace velk
