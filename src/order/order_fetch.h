#pragma once
// Reading one sales order with everything the screens and printouts show of it, normalised
// into an OrderRecord map, marked with its active-return state and kept in the history cache.
//
// OrderRecord members, in this order:
//   "id"              integer
//   "AD_Org_ID"       integer or null
//   "Created"         text (ISO 8601), as the server sent it
//   "DocumentNo"      text
//   "DateOrdered"     text (ISO 8601)
//   "GrandTotal"      number
//   "TotalLines"      number (lines before tax)
//   "refOrderId"      integer or null: the order this one returns or refers to
//   "DocStatus"       text: the status code ("DR", "CO", ...)
//   "bpartner"        {"id", "name", "location", "taxID", "phone"}, each null when its source is absent
//   "doctypetarget"   {"id", "name", "subtype"}; "subtype" is the server's DocSubTypeSO, a list
//                     reference ({"id": "RM", ...}) or the bare code
//   "SalesRep_ID"     {"id", "name"}
//   "C_OrderLine"     the line records as sent (tax, product and charge expanded); [] when absent
//   "C_Invoice"       the invoices as sent (C_Invoice_ID, RelatedInvoice_ID, DocStatus, C_DocType_ID)
//   "payments"        the C_POSPayment records as sent
//   "hasActiveReturn" boolean; false when it could not be decided
#include "cache/booked_order.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// The "$expand" of the order read: every part of the order the client shows.
extern const QString kOrderFetchExpand;

// A server reference as an integer id: an integer, a number's integer part, a map's "id", or a
// decimal text; none otherwise.
std::optional<qint64> _referenceId(const Json &value);

// The OrderRecord of one C_Order record read with kOrderFetchExpand, "hasActiveReturn" false.
// Throws when a reference that must be an expanded record is not an object, or a list is no list.
Json toOrderRecord(const Json &row);

// The order, its lines read here once, checked for an active return and stored in the history
// cache; none on any failure
// (written to the debug output only). With an expected key, an order read back under another key
// (its "uid") is none too, and is neither kept nor handed on: it is not the sale that was sent.
QCoro::Task<std::optional<BookedOrder>> fetchOrderById(qint64 orderId, std::optional<QString> expectedKey = std::nullopt);

} // namespace velk
