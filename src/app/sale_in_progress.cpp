/*
 * Guards an action against a running sale: the held ticket store's processing flag decides, and
 * the refusal is a warning toast that can also be shown alone.
 */
#include "app/sale_in_progress.h"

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

void tellSaleInProgress()
{
    ToastMessage::show(uiText(u"saleInProgress"_s), ToastType::warning);
}

} // namespace velk
