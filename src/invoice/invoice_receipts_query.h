#pragma once
// Past invoice payments read back from the server as receipts for the order history: one page
// of completed manual allocations, the invoices, payments, customers and payment traces they
// refer to fetched in batches, each allocation turned into an InvoicePaymentReceipt.
#include "cache/history_search_criteria.h"
#include "cache/order_history_repository.h"
#include "cache/invoice_payment_receipt.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace velk {

// How many ids one "in (...)" filter names.
inline constexpr int kReceiptIdChunk = 75;
// How many allocations one history page reads.
inline constexpr int kReceiptPageSize = 50;

// One page of receipts at the offset `skip` (the history passes its page index × 50), newest
// first, with the server's count of matching allocations. A server without the payment trace
// model gives an empty page. Throws InvoicePaymentFailure.
QCoro::Task<PagedResult<InvoicePaymentReceipt>> fetchInvoicePaymentReceiptsPage(HistorySearchCriteria criteria, int skip);

// The records of the ids, keyed by their "id", read in chunks one request after the other; no
// ids, no request. Throws InvoicePaymentFailure (the records of earlier chunks are dropped).
QCoro::Task<std::map<qint64, Json>> _fetchRecordsByIds(QString modelUrl, QString idColumn, std::vector<qint64> ids,
                                                       QString select, std::optional<QString> expand = std::nullopt);

// The text form of the first of "Name", "name", "identifier", "DocumentNo" that an object holds
// and is not null; otherwise the fallback.
QString _lookupLabel(const Json &value, const QString &fallback);

// "Created" as the receipt's date: a numeric offset keeps the clock as written (with that
// offset), "Z" is UTC, no zone local time; unreadable gives 1 January 1970.
QDateTime historicalReceiptDate(const Json &created);

// An allocation header, its lines' references replaced by the fetched records where there were
// any, as a receipt; none when no line's payment has a trace or no invoice or payment remains.
// `traces` maps a payment id to its trace.
std::optional<InvoicePaymentReceipt> _normalizeHistoricalReceipt(const Json &header, const std::map<qint64, Json> &traces);

// The receipts that match the criteria's customer text (name or tax id), document text (the
// receipt's number or one of its invoices') and own-movements flag (`userId`), in their order.
std::vector<InvoicePaymentReceipt> filterHistoricalReceipts(std::vector<InvoicePaymentReceipt> receipts,
                                                            const HistorySearchCriteria &criteria,
                                                            std::optional<qint64> userId);

} // namespace velk
