/*
 * Refuses an action with a warning toast while the held-ticket store reports processing, worded
 * for a payment or a sale.
 */
#include "sale/sale_in_progress.h"

#include "app/localization.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"

using namespace Qt::StringLiterals;

namespace velk {

bool refusedWhileSaleInProgress()
{
    if (!HeldTicketStore::instance().isProcessing())
        return false;
    tellSaleInProgress();
    return true;
}

namespace {

// Only picks the wording: any kind other than InvoicePayment, including none at all, gets the
// sale's text.
bool paymentProcessing()
{
    return HeldTicketStore::instance().processingKind() == HeldTicketStore::Processing::InvoicePayment;
}

} // namespace

void tellSaleInProgress()
{
    ToastMessage::show(uiText(paymentProcessing() ? u"paymentInProgress"_s : u"saleInProgress"_s), ToastType::warning);
}

void tellSaleInProgressOnClose()
{
    ToastMessage::show(uiText(paymentProcessing() ? u"paymentInProgressClose"_s : u"saleInProgressClose"_s),
                       ToastType::warning);
}

} // namespace velk
