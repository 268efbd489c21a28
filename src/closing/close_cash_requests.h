#pragma once
// Cash closings on the server (model QVT_CloseCash with its lines, process
// qvt_closecash_process): the draft lookup, creation, computation, date move, completion and
// the two reads, and the record shapes the closing screens and reports share.
//
// CloseCashRecord, in this order: "id", "Created", "DateFrom", "DateTrx", "IsActive" (true),
//   "Processed" (false), "GrandTotal", "QtyOrders", "QtyReturns", "TotalOrders", "TaxBaseAmt",
//   "TaxAmt", "ExemptAmt", "TotalOrdersAmt", "ReturnTaxBaseAmt", "ReturnTaxAmt",
//   "ReturnExemptAmt", "TotalReturnsAmt" (amounts 0 when absent, in their JSON number type),
//   "C_POS_ID" {"id","name"}, "SalesRep_ID" {"id","name"} (else from "CreatedBy"), "DocStatus"
//   (the status code), "QVT_CloseCash_Line" (as received), "payments" (CloseCashPaymentLine each).
// CloseCashPaymentLine: "C_POSTenderType_ID" {"id","identifier"}, "PayAmt" (0), "C_DocType_ID"
//   {"id","identifier"}.
// CloseCashListRow, in this order: "id", "Created", "DateFrom", "DateTrx", "GrandTotal" (as
//   received), "TotalOrders", "C_POS_ID" {"id","name"}, "SalesRep_ID" {"id","name"},
//   "QVT_CloseCash_Line" ([] when absent), "DocStatus".
#include "api/write_outcome.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace velk {

// A closing's creation and computation: `id` is the closing made (or found under the creation's
// key), also when its computation then failed; none when no closing is known to be made.
// The outcome is Booked once the closing is made and computed; a closing made whose computation
// failed gives the computation's outcome and sentence, with its id.
struct CloseCashCreation {
    WriteResult outcome;
    std::optional<qint64> id;
};

// Why a completion was refused when the screen has more to do than tell it.
enum class CloseCashRefusal {
    Other,
    // the closing's computation failed: the screen offers it again
    NotComputed,
    // the figures computed now differ from those the cashier saw: the screen shows the new ones
    FiguresChanged,
};

// A closing's completion; `refusal` tells a Refused one apart.
struct CloseCashCompletion {
    WriteResult outcome;
    CloseCashRefusal refusal = CloseCashRefusal::Other;
};

// Mapping of one server record; throws UnreadableReply on a malformed record.
Json toCloseCashRecord(const Json &row);
Json toCloseCashPaymentLine(const Json &line);
Json toCloseCashListRow(const Json &row);

// The id of the signed-in user's draft closing on this terminal, or none; the token is renewed
// first, as for every read. Any failure, a refused lookup included, is thrown to the caller:
// whether a draft exists is then unknown.
QCoro::Task<std::optional<qint64>> currentCloseCash();

// Creates a closing dated `dateText` (an instant with its zone, or the terminal's wall clock;
// see formatCloseCashDateForApi) and computes it. The draft carries the key of the next closing
// of its terminal and representative (how many of their closings are no drafts), so that two
// creations within seconds (two presses, two computers at one till) make one draft: the server
// refuses the second key, and the draft it holds is taken up.
// The creation is a write kept on this terminal (kClosingWrite) until its outcome is known: a key
// that cannot be kept sends nothing; an answer that says nothing is looked up by the key, and
// not found while the server may still make it, the closing is said not known yet. A `key` given
// is sent instead of the next closing's key.
QCoro::Task<CloseCashCreation> postNewCloseCash(QString dateText, std::optional<qint64> salesRepId, qint64 terminalId, QString key = {});
// The closing's creation, as a write.
extern const KeyedWrite kClosingWrite;
// Runs the closing process on the closing: Booked with the process's summary (if any); Refused
// with the process's own error; else, as after any write that left, Refused on the server's plain
// refusal and Unknown otherwise, with why.
QCoro::Task<WriteResult> refreshCloseCash(qint64 id);
// The error text of a process reply (null: none), else `fallback`.
QString _processErrorMessage(const Json *reply, const QString &fallback);
// Moves a draft's "DateTrx" to now, never past the server's clock (closeCashNow), and clears the
// "DateFrom" its last computation wrote: until computed again its figures are not its period's.
// Any other answer is Refused when it is the server's plain refusal, else Unknown, without a
// sentence (the caller says it); a request that threw says why.
QCoro::Task<WriteResult> updateCloseCashDateTrx(qint64 id);
// Completes a closing ("CO", processed): the write alone. Not done, Refused on the server's plain
// refusal, else Unknown.
QCoro::Task<WriteResult> updateCloseCashStatus(qint64 id);
// The completion the closing screen runs, given the record the cashier saw (shown()). The
// closing process runs on the draft first, so that it is completed only with figures computed
// for the period it has now: when that computation fails the completion is refused as
// NotComputed (the screen offers the computation again); when the figures it gives differ
// from `shown` it is refused as FiguresChanged (the screen shows the new figures, to be
// confirmed again). Refused too (with a sentence) when a completed closing of the same terminal
// and representative already covers part of its period, or when that cannot be checked; Booked
// at once when the server already holds it completed. After a completion whose answer is not a
// plain success, the closing is read again and what the server holds decides.
// The completion is kept under `key` (a new one when empty) unless one of the closing is kept.
QCoro::Task<CloseCashCompletion> completeCloseCash(qint64 id, Json shown, QString key = {});
// The completion, as a write kept on this terminal until its outcome is known: a completion sent
// before whose outcome is unknown is asked about first, then sent again as it was; an answer that
// says nothing is looked up, and not found completed while the server may still complete it, the
// completion is Unknown ("closeCashOutcomeUnknown").
extern const KeyedWrite kClosingCompletionWrite;
// The completion of the closing kept with an unknown outcome; none when none.
std::optional<KeptWrite> keptClosingCompletion(qint64 id);
// A door that changes the closing (its computation, its date) asks this first: the sentence that
// refuses it while a completion of the closing is still unknown after asking the server; none
// when nothing stands in the way.
QCoro::Task<std::optional<QString>> closingCompletionPending(qint64 id);
// Two closing records (CloseCashRecord) carry the same figures: the same period, counts,
// amounts to the cent and payment lines. A record without a readable period matches nothing.
bool sameCloseCashFigures(const Json &a, const Json &b);

// One closing with its lines; none on any failure (console diagnostics only).
QCoro::Task<std::optional<Json>> fetchCloseCash(qint64 id);
// The closing list, newest first; an empty list on any failure.
QCoro::Task<Json> fetchRecords(bool onlyMine);

} // namespace velk
