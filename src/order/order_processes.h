#pragma once
// The server processes that act on a document already on the server: completing a draft
// order, turning a customer invoice into a credit memo, and sending an invoice's electronic
// invoice again. None fails towards its caller: a failure is logged and gives a result value.
// None renews the session token first.
#include "api/write_outcome.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// docComplete and syncFEProcess give a WriteResult: Booked when the server answered 200 with a
// JSON object whose "isError" is not true, Refused when it is (the reply's "summary", when it is a
// text, is the sentence of both) or when the server refused the call, Unknown when the request
// left and no clear answer came back (the connection lost, a 5xx, an unreadable reply). A
// completion whose answer was lost but whose order the server shows completed is Booked with
// replyLost; one whose key could not be kept is NotSent.

// The completion of an order, as a write whose outcome is kept on this terminal until known.
extern const KeyedWrite kOrderCompletionWrite;
// The completion of the order this terminal sent whose outcome is not known yet; none when none.
std::optional<KeptWrite> keptCompletionOf(qint64 orderId);
// Completes the order ("DocAction" "CO") under `key` (a new one when empty; the key of an earlier
// completion of the order whose outcome is unknown, which is asked about first, when there is
// one). The key is kept before anything is sent: when it cannot be, nothing is sent (NotSent, with
// the sentence). When the answer is lost the order's status is read: completed means booked; not
// completed while the server may still complete it, Unknown and kept.
QCoro::Task<WriteResult> docComplete(qint64 orderId, QString key = {});
// Sends the invoice's electronic invoice to the provider again.
QCoro::Task<WriteResult> syncFEProcess(qint64 invoiceId);
// The customer credit-memo document type for sales, the default one first; none when the
// server lists none or cannot be read.
QCoro::Task<std::optional<qint64>> _fetchCreditDocType();
// The invoice a credit memo of the order is made for: the first entry of its "C_Invoice" list,
// by its "id", else its "C_Invoice_ID" (a number, a numeric text or a reference).
std::optional<qint64> creditMemoInvoiceId(const Json &order);
// The credit memo, as a write kept on this terminal until its outcome is known.
extern const KeyedWrite kCreditMemoWrite;
// The credit memo of the invoice kept with an unknown outcome; none when none.
std::optional<KeptWrite> keptCreditMemoOf(qint64 invoiceId);
// Creates and completes a credit memo of the invoice, dated today, under `key` (a new one when
// empty; the key of an earlier memo of the invoice whose outcome is unknown, asked about first,
// when there is one); done when the server answered 200 or 201 and did not report the process as
// failed, or, when the answer was lost, when the server holds a completed credit memo of the
// invoice (replyLost then); Unknown when it holds none yet while it may still make it; NotSent
// (with the sentence) when the key could not be kept.
QCoro::Task<WriteResult> createCreditMemo(qint64 invoiceId, QString key = {});

} // namespace velk
