// The actions of an order card's menu and the print jobs of the history.
#include "history/order_list_actions.h"

#include "api/session.h"
#include "app/localization.h"
#include "app/page_lifetime.h"
#include "cache/cache_support.h"
#include "history/history_rules.h"
#include "order/active_return_checks.h"
#include "printing/print_jobs.h"

using namespace Qt::StringLiterals;

namespace velk {

OrderListActions::OrderListActions(OrderListActionsScreen screen, QObject *parent)
    : QObject(parent)
    , m_screen(std::move(screen))
{
    DocumentActionsScreen document;
    document.shown = m_screen.shown;
    // a change of the order, or a new document made from it, shows on the page read again
    document.orderChanged = m_screen.reloadPage;
    document.documentMade = m_screen.reloadPage;
    m_document = new DocumentActions(std::move(document), this);
}

GiftInvoiceLabels OrderListActions::giftInvoiceLabels() const
{
    return GiftInvoiceLabels(uiText(u"giftInvoice"_s), uiText(u"orderNumber"_s), uiText(u"dateLabel"_s),
                             uiText(u"servedBy"_s), uiText(u"identification"_s), uiText(u"customer"_s),
                             uiText(u"address"_s), uiText(u"phoneLabel"_s), uiText(u"product"_s),
                             uiText(u"giftQuantityShort"_s));
}

QCoro::Task<void> OrderListActions::printGiftInvoice(BookedOrder order)
{
    const GiftInvoiceLabels labels = giftInvoiceLabels();
    const bool confirmed = co_await askDocumentAction(DocumentAction::printTicket);
    if (!confirmed)
        co_return;
    PrintJob job = giftInvoiceJob(order, labels, POS::isPOS);
    co_await runPrintJob(std::move(job));
}

QCoro::Task<void> OrderListActions::printReceipt(InvoicePaymentReceipt receipt)
{
    const bool confirmed = co_await askDocumentAction(DocumentAction::printTicket);
    if (!confirmed)
        co_return;
    PrintJob job = paymentReceiptJob(receipt, POS::isPOS);
    co_await runPrintJob(std::move(job));
}

QCoro::Task<void> OrderListActions::run(QString action, BookedOrder order)
{
    if (action == u"printGiftInvoice"_s) {
        if (order.docStatus() == u"CO"_s && !order.isReturn())
            runDetached(printGiftInvoice(std::move(order)));
        co_return;
    }
    const std::optional<DocumentAction> document = documentActionOf(action);
    if (!document)
        co_return;
    // A print runs on its own: the menu that chose it is free at once.
    if (*document == DocumentAction::printTicket)
        runDetached(m_document->run(*document, std::move(order)));
    else
        co_await m_document->run(*document, std::move(order));
}

} // namespace velk
