// The actions of an order card's menu and the print jobs of the history.
#include "history/order_list_actions.h"

#include "api/log.h"
#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/page_lifetime.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "history/history_rules.h"
#include "invoice/open_invoices.h"
#include "order/active_return_checks.h"
#include "order/order_action_guard.h"
#include "order/order_processes.h"
#include "order/order_totals.h"
#include "printing/print_jobs.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A yes/no question under a large icon, with a note under it (a text) when one is given; true
// only for "yes". An answer that can't be taken back (`irreversible`) is never the Enter answer.
QCoro::Task<bool> askConfirmation(QString titleKey, QString messageKey, QString icon, QString iconColor,
                                  QString note = {}, bool irreversible = false)
{
    QVariantMap args{{u"title"_s, uiText(titleKey)},
                     {u"message"_s, uiText(messageKey)},
                     {u"icon"_s, icon},
                     {u"iconColor"_s, iconColor}};
    if (!note.isEmpty())
        args.insert(u"note"_s, note);
    if (irreversible)
        args.insert(u"irreversible"_s, true);
    const QString kind = u"WarningConfirmDialog"_s;
    const QVariant answer = co_await Dialogs::instance().custom(kind, args);
    co_return answer.isValid() && answer.toBool();
}

QVariantMap orderNewArgs(bool isRefund, std::optional<qint64> docTypeId, std::optional<QString> name, qint64 sourceId)
{
    QVariantMap args{{u"isRefund"_s, isRefund}, {u"sourceOrderId"_s, sourceId}};
    if (docTypeId)
        args.insert(u"doctypeID"_s, *docTypeId);
    if (name)
        args.insert(u"orderName"_s, *name);
    return args;
}

bool closedWithTrue(const QVariant &result)
{
    return result.metaType().id() == QMetaType::Bool && result.toBool();
}

} // namespace

std::optional<qint64> orderIdOf(const Json &order)
{
    return jsonRefId(order, "id");
}

std::vector<ConvertOption> convertOptions(const Json &order, const QString &fallbackName)
{
    std::vector<ConvertOption> out;
    const Json *own = member(order, "doctypetarget");
    const auto ownId = own ? jsonRefId(*own, "id") : std::nullopt;
    if (!POS::docTypesComplete.is_array())
        return out;
    for (const Json &entry : POS::docTypesComplete) {
        const std::optional<qint64> id = jsonRefId(entry, "id");
        const auto subtype = jsonString(entry, "DocSubTypeSO");
        if (subtype == u"RM"_s || (id && POS::refundDocTypeId && *id == *POS::refundDocTypeId) || (id && ownId && *id == *ownId))
            continue;
        QString name;
        if (auto n = jsonString(entry, "name"))
            name = *n;
        else if (auto n2 = jsonString(entry, "Name"))
            name = *n2;
        else
            name = fallbackName.isEmpty() ? uiText(u"genericDocument"_s) : fallbackName;
        out.push_back(ConvertOption{id, name});
    }
    return out;
}

OrderListActions::OrderListActions(OrderListActionsScreen screen, QObject *parent)
    : QObject(parent)
    , m_screen(std::move(screen))
{
}

void OrderListActions::reload()
{
    runDetached(m_screen.reloadPage());
}

GiftInvoiceLabels OrderListActions::giftInvoiceLabels() const
{
    return GiftInvoiceLabels(uiText(u"giftInvoice"_s), uiText(u"orderNumber"_s), uiText(u"dateLabel"_s),
                             uiText(u"servedBy"_s), uiText(u"identification"_s), uiText(u"customer"_s),
                             uiText(u"address"_s), uiText(u"phoneLabel"_s), uiText(u"product"_s),
                             uiText(u"giftQuantityShort"_s));
}

QCoro::Task<bool> OrderListActions::printTicketConfirmation()
{
    return askConfirmation(u"confirmPrintTicket"_s, u"printTicketMessage"_s, u"print"_s, u"primary"_s);
}

QCoro::Task<bool> OrderListActions::completeConfirmation()
{
    // A completed order books its goods and its invoice: "yes" is never the Enter answer.
    return askConfirmation(u"completeOrderTitle"_s, u"completeOrderBody"_s, u"check_circle"_s, u"success"_s, {}, true);
}

QCoro::Task<bool> OrderListActions::refundConfirmation(QString note)
{
    return askConfirmation(u"confirmCreditNoteTitle"_s, u"confirmCreditNoteBody"_s, u"warning"_s, u"error"_s, note, true);
}

QCoro::Task<QString> creditMemoNote(Json order)
{
    QString paid;
    if (const auto invoiceId = creditMemoInvoiceId(order)) {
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

QCoro::Task<void> OrderListActions::printTicket(Json order)
{
    const bool confirmed = co_await printTicketConfirmation();
    if (!confirmed)
        co_return;
    PrintJob job = orderTicketJob(order, soldDocumentFigures(order), POS::isPOS);
    co_await runPrintJob(std::move(job));
}

QCoro::Task<void> OrderListActions::printGiftInvoice(Json order)
{
    const GiftInvoiceLabels labels = giftInvoiceLabels();
    const bool confirmed = co_await printTicketConfirmation();
    if (!confirmed)
        co_return;
    PrintJob job = giftInvoiceJob(order, labels, POS::isPOS);
    co_await runPrintJob(std::move(job));
}

QCoro::Task<void> OrderListActions::printReceipt(InvoicePaymentReceipt receipt)
{
    const bool confirmed = co_await printTicketConfirmation();
    if (!confirmed)
        co_return;
    PrintJob job = paymentReceiptJob(receipt, POS::isPOS);
    co_await runPrintJob(std::move(job));
}

QCoro::Task<void> OrderListActions::run(QString action, Json order)
{
    if (action == u"printTicket"_s) {
        runDetached(printTicket(order));
    } else if (action == u"printGiftInvoice"_s) {
        if (jsonString(order, "DocStatus") == u"CO"_s && !_isReturnOrder(order))
            runDetached(printGiftInvoice(order));
    } else if (action == u"duplicate"_s) {
        // A return is never copied: a copy of it would pay money out again with no sale behind it.
        if (refuseCopyOfReturn(order))
            co_return;
        const auto id = orderIdOf(order);
        const Json *type = member(order, "doctypetarget");
        auto typeId = type ? jsonRefId(*type, "id") : std::nullopt;
        auto typeName = type ? jsonString(*type, "name") : std::nullopt;
        if (id)
            Navigator::instance().open(u"OrderNewPage"_s,
                                       orderNewArgs(false, typeId ? typeId : POS::salesDocTypeId,
                                                    typeName ? typeName : POS::salesDocTypeName, *id));
    } else if (action == u"convert"_s) {
        co_await convert(order);
    } else if (action == u"docComplete"_s) {
        co_await complete(order);
    } else if (action == u"refund"_s) {
        co_await refund(order);
    } else if (action == u"arc"_s) {
        co_await creditMemo(order);
    }
}

QCoro::Task<void> OrderListActions::convert(Json order)
{
    QPointer<OrderListActions> self(this);
    if (refuseCopyOfReturn(order))
        co_return;
    const auto id = orderIdOf(order);
    if (POS::docTypesComplete.empty()) {
        ToastMessage::show(uiText(u"noDocTypesAvailable"_s), ToastType::help);
        co_return;
    }
    if (!id)
        co_return;
    const std::vector<ConvertOption> options = convertOptions(order);
    QVariantList rows;
    for (size_t i = 0; i < options.size(); ++i)
        rows << QVariantMap{{u"value"_s, int(i)}, {u"label"_s, options[i].name}, {u"icon"_s, u"swap"_s},
                            {u"chevron"_s, true}};
    const QString title = uiText(u"documentType"_s);
    const QVariant chosen = co_await Dialogs::instance().choose(title, rows);
    if (!stillShown(self) || !chosen.isValid())
        co_return;
    const ConvertOption &option = options.at(size_t(chosen.toInt()));
    const QString page = u"OrderNewPage"_s;
    const QVariantMap args = orderNewArgs(false, option.id, option.name, *id);
    const QVariant result = co_await Navigator::instance().push(page, args);
    if (stillShown(self) && closedWithTrue(result))
        reload();
}

QCoro::Task<void> OrderListActions::complete(Json order)
{
    QPointer<OrderListActions> self(this);
    const auto id = orderIdOf(order);
    if (!id)
        co_return;
    OrderActionLease lease(*id);
    if (!lease.held())
        co_return;
    const bool confirmed = co_await completeConfirmation();
    if (!confirmed || !stillShown(self))
        co_return;
    const DocumentProcessResult result = co_await docComplete(*id);
    if (!stillShown(self))
        co_return;
    if (processSucceeded(result)) {
        if (processReplyLost(result))
            ToastMessage::show(uiText(u"replyLostDone"_s), ToastType::warning);
        reload();
        co_return;
    }
    const Json *isError = member(result, "isError");
    const auto summary = processSummary(result);
    const bool rejected = result.value("success", false) && isError && *isError == Json(true);
    ToastMessage::show(rejected && summary ? *summary : uiText(u"noDocComplete"_s), ToastType::failure);
}

QCoro::Task<bool> OrderListActions::noActiveReturn(qint64 orderId, Json order)
{
    QPointer<OrderListActions> self(this);
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<bool()> shown = [self] { return stillShown(self); };
    const ActiveReturnCheck check = co_await checkForActiveReturn(orderId, std::move(order), std::move(shown));
    if (check == ActiveReturnCheck::exists)
        co_await m_screen.reloadPage();
    co_return check == ActiveReturnCheck::none;
}

QCoro::Task<bool> OrderListActions::returnCheckedAndConfirmed(qint64 orderId, Json order, bool creditMemo)
{
    QPointer<OrderListActions> self(this);
    const bool noReturn = co_await noActiveReturn(orderId, order);
    if (!noReturn || !self)
        co_return false;
    // A credit memo names what was already paid on the invoice and what becomes of it.
    QString note = uiText(u"cannotUndoWarning"_s);
    if (creditMemo) {
        note = co_await creditMemoNote(order);
        if (!stillShown(self))
            co_return false;
    }
    const bool confirmed = co_await refundConfirmation(note);
    co_return confirmed && stillShown(self);
}

QCoro::Task<void> OrderListActions::refund(Json order)
{
    QPointer<OrderListActions> self(this);
    const auto id = orderIdOf(order);
    if (!id)
        co_return;
    OrderActionLease lease(*id);
    if (!lease.held())
        co_return;
    // A sale returns as long as something of it is left to return (a later return takes what
    // the earlier ones left).
    std::function<bool()> shown = [self] { return stillShown(self); };
    const ReturnOpening opening = co_await checkReturnOpening(*id, order, std::move(shown));
    if (!self)
        co_return;
    if (opening == ReturnOpening::nothingLeft)
        co_await m_screen.reloadPage();
    if (opening != ReturnOpening::open || !self)
        co_return;
    const bool confirmed = co_await refundConfirmation(uiText(u"cannotUndoWarning"_s));
    if (!confirmed || !stillShown(self))
        co_return;
    const QString page = u"OrderNewPage"_s;
    const QVariantMap args = orderNewArgs(true, POS::refundDocTypeId, POS::refundDocTypeName, *id);
    const QVariant result = co_await Navigator::instance().push(page, args);
    if (stillShown(self) && closedWithTrue(result))
        co_await m_screen.reloadPage();
}

QCoro::Task<void> OrderListActions::creditMemo(Json order)
{
    QPointer<OrderListActions> self(this);
    const auto id = orderIdOf(order);
    if (!id)
        co_return;
    OrderActionLease lease(*id);
    if (!lease.held())
        co_return;
    const bool goOn = co_await returnCheckedAndConfirmed(*id, order, true);
    if (!goOn || !self)
        co_return;
    const bool stillNoReturn = co_await noActiveReturn(*id, order);
    if (!stillNoReturn || !self)
        co_return;
    const auto invoiceId = creditMemoInvoiceId(order);
    WriteOutcome created;
    if (invoiceId)
        created = co_await createCreditMemo(*invoiceId);
    if (!stillShown(self))
        co_return;
    if (created.replyLost)
        ToastMessage::show(uiText(u"replyLostDone"_s), ToastType::warning);
    if (created.done)
        reload();
    else
        ToastMessage::show(uiText(u"noDocComplete"_s), ToastType::failure);
}

} // namespace velk
