/*
 * Holds each unresolved payment in two places, its key in the write journal and the whole request
 * in a preference list. Keeping and forgetting both touch the journal first and the list second.
 * The settling pass reads the list once, asks settleInvoicePaymentBatch about one payment after
 * another, and drops an entry only when its outcome is known. A flag shared by the whole program
 * stops two passes from overlapping.
 */
#include "invoice/invoice_payment_pending.h"

#include "api/log.h"
#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"
#include "cache/order_history_repository.h"
#include "invoice/invoice_payment_batch.h"
#include "platform/preference_lists.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"settlePendingInvoicePayments"_s;

// Built again on each call, so reads and writes go to the list of the session context of that
// moment.
QString storageKey()
{
    return u"invoice_payments_pending_"_s + HeldTicketStore::sessionContext();
}

std::vector<Json> storedList()
{
    return readPreferenceList(storageKey());
}

void writeList(const std::vector<Json> &list)
{
    writePreferenceList(storageKey(), list);
}

// True while a pass is under way, including the time it is suspended at a co_await; a second call
// then returns at once. It is a plain bool, so callers must share one thread.
bool g_settling = false;

} // namespace

std::vector<InvoicePaymentRequest> pendingInvoicePayments()
{
    std::vector<InvoicePaymentRequest> out;
    // An entry that fromJson refuses (no object, or no key) is left out of the result but stays in
    // the stored list.
    for (const Json &e : storedList())
        if (auto r = InvoicePaymentRequest::fromJson(e))
            out.push_back(std::move(*r));
    return out;
}

void keepPendingInvoicePayment(const InvoicePaymentRequest &request)
{
    // The key and the moment it leaves, by the rule every write follows; then the payment itself.
    WriteJournal::keep(kInvoicePaymentWrite, request.key);
    try {
        std::vector<Json> list = storedList();
        // The replaced entry moves to the end: with A and B kept, keeping A again leaves B, A.
        std::erase_if(list, [&](const Json &e) { return jsonString(e, "key") == request.key; });
        list.push_back(request.toJson());
        writeList(list);
    } catch (...) {
        WriteJournal::settle(request.key); // not sent: nothing to ask about
        throw;
    }
}

void forgetPendingInvoicePayment(const QString &key)
{
    WriteJournal::settle(key);
    try {
        removeFromPreferenceList(storageKey(), "key", key);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo quitar del equipo el pago ya resuelto: "_s + QString::fromUtf8(e.what()), kTag,
                               u"WARNING"_s);
    }
}

QCoro::Task<void> settlePendingInvoicePayments()
{
    if (g_settling || !Token::auth)
        co_return;
    std::vector<InvoicePaymentRequest> pending;
    try {
        // A copy, because forgetPendingInvoicePayment rewrites the stored list while the loop
        // below runs.
        pending = pendingInvoicePayments();
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudieron leer los pagos pendientes de este equipo: "_s + QString::fromUtf8(e.what()), kTag,
                               u"ERROR"_s);
        co_return;
    }
    if (pending.empty())
        co_return;
    g_settling = true;
    // Clears the flag on every way out, also when a co_await throws; otherwise one failure would
    // block later passes. It stands after the early returns so that a call turned away does not
    // clear the flag of the running pass.
    struct Done {
        ~Done() { g_settling = false; }
    } done;
    for (const InvoicePaymentRequest &request : pending) {
        const InvoicePaymentBatchResult result = co_await settleInvoicePaymentBatch(request);
        if (result.outcome.isUnknown())
            continue;
        // Forgotten before the history is written: the server already holds the payment, so a
        // failed history write must not bring it back.
        forgetPendingInvoicePayment(request.key);
        if (!result.outcome.isBooked()) {
            ToastMessage::show(uiTextWith(u"pendingInvoicePaymentNotRecorded"_s, u"name"_s, request.customerName),
                               ToastType::warning);
            continue;
        }
        if (result.receipt) {
            try {
                co_await OrderHistoryRepository::instance().upsertReceipt(*result.receipt, request.organizationId);
            } catch (const std::exception &e) {
                CurrentLogMessage::add(u"El pago pendiente quedó registrado, pero su recibo no se guardó en el historial local: "_s
                                           + QString::fromUtf8(e.what()),
                                       kTag, u"WARNING"_s);
            }
        }
        // A booked result may carry no receipt; the allocation's number is shown then, or "?"
        // without one.
        const QString number = result.receipt ? result.receipt->displayDocumentNo()
                                               : result.allocationDocumentNo.value_or(u"?"_s);
        ToastMessage::show(uiTextWith(u"pendingInvoicePaymentBooked"_s, u"name"_s, request.customerName)
                               .replace(u"{number}"_s, number),
                           ToastType::success);
    }
}

} // namespace velk
