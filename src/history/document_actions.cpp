// The actions on one booked document, for the order list and the order detail alike.
#include "history/document_actions.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/page_lifetime.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "history/history_rules.h"
#include "invoice/open_invoices.h"
#include "order/active_return_checks.h"
#include "order/order_action_guard.h"
#include "order/order_new_page_state.h"
#include "order/order_processes.h"
#include "order/order_totals.h"
#include "printing/print_jobs.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// Shared by copying, converting and returning: each opens the order page on a source order, and
// isRefund tells a return from a sale.
QVariantMap orderNewArgs(bool isRefund, std::optional<qint64> docTypeId, std::optional<QString> name, qint64 sourceId)
{
    OrderNewPageArgs args;
    args.isRefund = isRefund;
    args.doctypeID = docTypeId;
    args.orderName = std::move(name);
    args.sourceOrderId = sourceId;
    return args.toVariantMap();
}

// The sentence of a write kept with an outcome not known yet.
QString notKnownYetUntil(const KeptWrite &kept)
{
    return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept.lateUntil())));
}

// The type is tested first because toBool() alone would also accept a non-zero number or a text
// such as "yes". A page closed without a result gives an invalid variant and counts as no.
bool closedWithTrue(const QVariant &result)
{
    return result.metaType().id() == QMetaType::Bool && result.toBool();
}

} // namespace

std::optional<DocumentAction> documentActionOf(const QString &code)
{
    // Codes match exactly, case included. Two codes lead to completing, and an unknown one gives
    // none.
    if (code == u"printTicket"_s)
        return DocumentAction::printTicket;
    if (code == u"duplicate"_s)
        return DocumentAction::duplicate;
    if (code == u"convert"_s)
        return DocumentAction::convert;
    if (code == u"docComplete"_s || code == u"complete"_s)
        return DocumentAction::complete;
    if (code == u"refund"_s)
        return DocumentAction::refund;
    if (code == u"arc"_s)
        return DocumentAction::creditMemo;
    return std::nullopt;
}

bool changesOrder(DocumentAction action)
{
    // These three are the actions for which run() takes the order's lease. The switch has no
    // default, so the compiler can point out an action added later and not sorted in here.
    switch (action) {
    case DocumentAction::complete:
    case DocumentAction::refund:
    case DocumentAction::creditMemo: return true;
    case DocumentAction::printTicket:
    case DocumentAction::duplicate:
    case DocumentAction::convert: return false;
    }
    return false;
}

bool isStateChangingAction(const QString &code)
{
    // An unknown code counts as changing nothing.
    const auto action = documentActionOf(code);
    return action && changesOrder(*action);
}

namespace {

// Printing leaves the order as it is, so a yes here weighs less than in the questions below, which
// lead to bookings.
const Question kPrintTicketQuestion = declareQuestion(u"printTicket"_s, YesAnswer::canBeTakenBack);
// A completed order books its goods and its invoice.
const Question kCompleteQuestion = declareQuestion(u"completeOrder"_s, YesAnswer::cannotBeUndone);
// A return pays money out.
const Question kRefundQuestion = declareQuestion(u"refundOrder"_s, YesAnswer::cannotBeUndone);
const Question kCreditMemoQuestion = declareQuestion(u"creditMemo"_s, YesAnswer::cannotBeUndone);

} // namespace

// Gives text keys, not texts; they are looked up when the question is asked. None means that the
// action runs without a question, which askDocumentAction() treats as a yes.
std::optional<DocumentActionQuestion> documentActionQuestion(DocumentAction action)
{
    switch (action) {
    case DocumentAction::printTicket:
        return DocumentActionQuestion{u"confirmPrintTicket"_s, u"printTicketMessage"_s, u"print"_s, u"primary"_s,
                                      kPrintTicketQuestion};
    case DocumentAction::complete:
        return DocumentActionQuestion{u"completeOrderTitle"_s, u"completeOrderBody"_s, u"check_circle"_s, u"success"_s,
                                      kCompleteQuestion};
    case DocumentAction::refund:
        return DocumentActionQuestion{u"confirmRefundTitle"_s, u"confirmRefundBody"_s, u"warning"_s, u"error"_s,
                                      kRefundQuestion};
    case DocumentAction::creditMemo:
        return DocumentActionQuestion{u"confirmCreditNoteTitle"_s, u"confirmCreditNoteBody"_s, u"warning"_s, u"error"_s,
                                      kCreditMemoQuestion};
    case DocumentAction::duplicate:
    case DocumentAction::convert: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<ConvertOption> convertOptions(const BookedOrder &order, const QString &fallbackName)
{
    return offeredDocTypes(POS::docTypesComplete, POS::refundDocTypeId, order.docType().id, fallbackName);
}

QCoro::Task<QString> creditMemoNote(std::optional<qint64> invoiceId)
{
    QString paid;
    // The paid amount is an extra to the question. If the invoice can't be read, the failure is
    // logged as a warning and the note shrinks to the sentence about undoing, so the credit memo
    // can still be asked for.
    if (invoiceId) {
        try {
            if (const std::optional<Json> invoice = co_await fetchCustomerInvoice(*invoiceId))
                paid = creditMemoPaidText(*invoice);
        } catch (const std::exception &e) {
            CurrentLogMessage::add(u"No se pudo leer lo pagado de la factura "_s + QString::number(*invoiceId) + u": "_s
                                       + QString::fromUtf8(e.what()),
                                   u"creditMemo"_s, u"WARNING"_s);
        }
    }
    const QString undo = uiText(u"cannotUndoWarning"_s);
    co_return paid.isEmpty() ? undo : paid + u' ' + undo;
}

// The screen has to supply orderChanged, which is called without a test; documentMade may be left
// empty.
DocumentActions::DocumentActions(DocumentActionsScreen screen, QObject *parent)
    : QObject(parent)
    , m_screen(std::move(screen))
{
}

// True lets the action go on. An earlier write found refused left nothing behind, so the way is
// free; one found booked means the screen shows an outdated order, which is reloaded instead;
// anything else is still open, and the message names the time until which it may be. The order is
// taken by value because the coroutine's frame must own it across the awaits.
QCoro::Task<bool> DocumentActions::noWritePending(DocumentAction action, BookedOrder order)
{
    // The page can close during any await. The pointer lives in the coroutine's frame and is
    // tested after an await before a member is used again.
    QPointer<DocumentActions> self(this);
    const auto id = order.id();
    // A copy of an order whose completion may still stand would sell its goods twice, and a
    // return of a sale whose credit memo may still be made would pay it back twice: the server
    // is asked first.
    std::optional<KeptWrite> kept = id ? keptCompletionOf(*id) : std::nullopt;
    const auto invoiceId = order.firstInvoiceId();
    // Credit memos are kept under the invoice's id, the same id they are created with, so an order
    // without an invoice has none to look for. A kept completion takes precedence.
    if (!kept && action == DocumentAction::refund && invoiceId)
        kept = keptCreditMemoOf(*invoiceId);
    if (!kept)
        co_return true;
    const LookUpResult asked = co_await lookUpKept(*kept);
    // A closed page also answers false, so that run() stops without touching this object.
    if (!stillShown(self))
        co_return false;
    if (asked.outcome == WriteFate::Refused)
        co_return true;
    if (asked.outcome == WriteFate::Booked) {
        ToastMessage::show(uiText(u"replyLostDone"_s), ToastType::warning);
        co_await m_screen.orderChanged();
        co_return false;
    }
    ToastMessage::show(notKnownYetUntil(*kept), ToastType::warning);
    co_return false;
}

QCoro::Task<void> DocumentActions::run(DocumentAction action, BookedOrder order)
{
    // Printing books nothing, and complete() deals with a kept completion after its own call, so
    // neither waits for this look-up.
    if (action != DocumentAction::printTicket && action != DocumentAction::complete) {
        const bool free = co_await noWritePending(action, order);
        if (!free)
            co_return;
    }
    // The first three end here and need no lease. The three that change the order leave the switch
    // and go on below.
    switch (action) {
    case DocumentAction::printTicket: co_await printTicket(std::move(order)); co_return;
    case DocumentAction::duplicate: duplicate(order); co_return;
    case DocumentAction::convert: co_await convert(std::move(order)); co_return;
    case DocumentAction::complete:
    case DocumentAction::refund:
    case DocumentAction::creditMemo: break;
    }
    // The lease is taken per order id, so an order without one can't be changed. It lives in this
    // coroutine's frame and therefore lasts through the question, the write and, for a return, the
    // whole time the pushed page is open. A second attempt meanwhile ends without a message.
    const auto id = order.id();
    if (!id)
        co_return;
    // One action that changes the order at a time, from whichever screen.
    OrderActionLease lease(*id);
    if (!lease.held())
        co_return;
    if (action == DocumentAction::complete)
        co_await complete(*id);
    else if (action == DocumentAction::refund)
        co_await refund(*id, std::move(order));
    else
        co_await creditMemo(*id, std::move(order));
}

QCoro::Task<bool> askDocumentAction(DocumentAction action, QString note)
{
    const std::optional<DocumentActionQuestion> question = documentActionQuestion(action);
    if (!question)
        co_return true;
    QVariantMap args{{u"title"_s, uiText(question->titleKey)},
                     {u"message"_s, uiText(question->messageKey)},
                     {u"icon"_s, question->icon},
                     {u"iconColor"_s, question->iconColor}};
    if (!note.isEmpty())
        args.insert(u"note"_s, note);
    const QVariant answer = co_await Dialogs::instance().custom(u"WarningConfirmDialog"_s, question->question.asked(args));
    // A dialog dismissed without an answer gives an invalid variant, which counts as no.
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<void> DocumentActions::printTicket(BookedOrder order)
{
    QPointer<DocumentActions> self(this);
    const bool confirmed = co_await askDocumentAction(DocumentAction::printTicket);
    if (!confirmed || !stillShown(self))
        co_return;
    // Nothing is tested afterwards, since no member is used once the job has been awaited.
    co_await runPrintJob(orderTicketJob(order, soldDocumentFigures(order), POS::isPOS));
}

void DocumentActions::duplicate(const BookedOrder &order)
{
    // A return is never copied: a copy of it would pay money out again with no sale behind it.
    if (refuseCopyOfReturn(order))
        return;
    const auto id = order.id();
    if (!id)
        return;
    // Type and name each fall back to the sales document by themselves when the order lacks them.
    const auto typeId = order.docType().id;
    const auto typeName = order.docType().name;
    // Opened without waiting for a result, so this needs no coroutine and the screen is not told
    // about the copy; convert() pushes the page and waits.
    Navigator::instance().open(u"OrderNewPage"_s, orderNewArgs(false, typeId ? typeId : POS::salesDocTypeId,
                                                              typeName ? typeName : POS::salesDocTypeName, *id));
}

QCoro::Task<void> DocumentActions::convert(BookedOrder order)
{
    QPointer<DocumentActions> self(this);
    if (refuseCopyOfReturn(order))
        co_return;
    // Tested before the choice is offered, so that the user gets a message instead of an empty
    // list.
    if (!POS::docTypesComplete.is_array() || POS::docTypesComplete.empty()) {
        ToastMessage::show(uiText(u"noDocTypesAvailable"_s), ToastType::help);
        co_return;
    }
    const auto id = order.id();
    if (!id)
        co_return;
    const std::vector<ConvertOption> options = convertOptions(order);
    QVariantList rows;
    // The row's value is its position in options. That vector stays unchanged in the frame while
    // the dialog is open, so the chosen number leads back to the same entry.
    for (size_t i = 0; i < options.size(); ++i)
        rows << QVariantMap{{u"value"_s, int(i)}, {u"label"_s, options[i].name}, {u"icon"_s, u"swap"_s}, {u"chevron"_s, true}};
    const QVariant chosen = co_await Dialogs::instance().choose(uiText(u"convertDocumentTo"_s), rows);
    if (!stillShown(self) || !chosen.isValid())
        co_return;
    const ConvertOption &option = options.at(size_t(chosen.toInt()));
    const QVariant result = co_await Navigator::instance().push(u"OrderNewPage"_s, orderNewArgs(false, option.id, option.name, *id));
    // Only a page closed with true has made a document. The source order itself is unchanged,
    // hence documentMade and not orderChanged.
    if (stillShown(self) && closedWithTrue(result) && m_screen.documentMade)
        co_await m_screen.documentMade();
}

QCoro::Task<void> DocumentActions::complete(qint64 id)
{
    QPointer<DocumentActions> self(this);
    const bool confirmed = co_await askDocumentAction(DocumentAction::complete);
    if (!confirmed || !stillShown(self))
        co_return;
    const WriteResult result = co_await docComplete(id);
    if (!stillShown(self))
        co_return;
    // Booked alone reloads the order. NotSent and a write still kept as unknown have their own
    // messages and return; whatever breaks out of the switch ends in the shared failure message
    // below.
    switch (result.state()) {
    case WriteState::NotSent:
        ToastMessage::show(result.sentence(), ToastType::failure);
        co_return;
    case WriteState::Unknown:
        // Sent, and not known yet: never said to have failed while the server may still complete it.
        if (const std::optional<KeptWrite> kept = keptCompletionOf(id)) {
            ToastMessage::show(notKnownYetUntil(*kept), ToastType::warning);
            co_return;
        }
        break;
    case WriteState::Refused:
        break;
    case WriteState::Booked:
        // When the booking was established without the server's reply, the warning comes first and
        // the success message follows it.
        if (result.replyLost())
            ToastMessage::show(uiText(u"replyLostDone"_s), ToastType::warning);
        ToastMessage::show(result.sentenceOr(uiText(u"orderCompletedSuccess"_s)), ToastType::success);
        co_await m_screen.orderChanged();
        co_return;
    }
    // the server's reason when it gave one ("isError" with its summary)
    ToastMessage::show(result.sentenceOr(uiText(u"errorCompleteOrder"_s)), ToastType::failure);
}

// Answers true for a check that found no return while the page is still there. A found return
// reloads the screen, because the order shown no longer matches; any other result stops the action
// too.
QCoro::Task<bool> DocumentActions::noActiveReturn(qint64 orderId, BookedOrder order)
{
    QPointer<DocumentActions> self(this);
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<bool()> shown = [self] { return stillShown(self); };
    const ActiveReturnCheck check = co_await checkForActiveReturn(orderId, order.invoices(), std::move(shown));
    if (check == ActiveReturnCheck::exists && stillShown(self))
        co_await m_screen.orderChanged();
    co_return check == ActiveReturnCheck::none && stillShown(self);
}

QCoro::Task<void> DocumentActions::refund(qint64 id, BookedOrder order)
{
    QPointer<DocumentActions> self(this);
    // A sale returns as long as something of it is left to return (a later return takes what
    // the earlier ones left).
    std::function<bool()> shown = [self] { return stillShown(self); };
    // Unlike creditMemo(), an earlier return does not block this one; what counts is whether
    // something is left. The order is passed along and not moved, with the callback letting the
    // check notice a closed page.
    const ReturnOpening opening = co_await checkReturnOpening(id, order, std::move(shown));
    if (!stillShown(self))
        co_return;
    // The reload doesn't end the method by itself: nothingLeft also fails the next test, as does
    // every result other than open.
    if (opening == ReturnOpening::nothingLeft)
        co_await m_screen.orderChanged();
    if (opening != ReturnOpening::open)
        co_return;
    const bool confirmed = co_await askDocumentAction(DocumentAction::refund, uiText(u"cannotUndoWarning"_s));
    if (!confirmed || !stillShown(self))
        co_return;
    // Nothing has been booked at this point. The return is entered on the pushed page, which gets
    // the sale's id as its source, and the order is reloaded only if that page closes with true.
    const QVariant result = co_await Navigator::instance().push(
        u"OrderNewPage"_s, orderNewArgs(true, POS::refundDocTypeId, POS::refundDocTypeName, id));
    if (stillShown(self) && closedWithTrue(result))
        co_await m_screen.orderChanged();
}

QCoro::Task<void> DocumentActions::creditMemo(qint64 id, BookedOrder order)
{
    QPointer<DocumentActions> self(this);
    // The order is handed over as a copy because it is needed again for the note, the second check
    // and the invoice id. A failed check has already done what the screen needs, so no message
    // follows.
    if (!co_await noActiveReturn(id, order))
        co_return;
    // What was already paid on the invoice, and what becomes of it, is named in the question.
    const QString note = co_await creditMemoNote(order.firstInvoiceId());
    if (!stillShown(self))
        co_return;
    const bool confirmed = co_await askDocumentAction(DocumentAction::creditMemo, note);
    if (!confirmed || !stillShown(self))
        co_return;
    // a return made while the question was open
    if (!co_await noActiveReturn(id, order))
        co_return;
    const auto invoiceId = order.firstInvoiceId();
    // Built in its own statement: GCC 12 destroys a temporary of a conditional with a co_await twice.
    WriteResult created;
    if (invoiceId)
        created = co_await createCreditMemo(*invoiceId);
    if (!stillShown(self))
        co_return;
    // Works like the switch in complete(), with two differences: a normal booking shows no
    // message, only the reloaded order, and a refusal gets a fixed sentence instead of the
    // server's own.
    switch (created.state()) {
    case WriteState::NotSent:
        ToastMessage::show(created.sentence(), ToastType::failure);
        co_return;
    case WriteState::Unknown:
        // sent, and not known yet: never said to have failed while the server may still make it
        if (const std::optional<KeptWrite> kept = keptCreditMemoOf(*invoiceId)) {
            ToastMessage::show(notKnownYetUntil(*kept), ToastType::warning);
            co_return;
        }
        break;
    case WriteState::Booked:
        if (created.replyLost())
            ToastMessage::show(uiText(u"replyLostDone"_s), ToastType::warning);
        co_await m_screen.orderChanged();
        co_return;
    case WriteState::Refused:
        break;
    }
    ToastMessage::show(uiText(u"noDocComplete"_s), ToastType::failure);
}

} // namespace velk
