// Parking the order as a held ticket, restoring it, and completing the sale.
#include "order/order_new_page_state.h"

namespace velk {

bool OrderNewPageState::_hasMeaningfulContent() const
{
    return !_invoiceLines.empty();
}

Json OrderNewPageState::_heldTicketData() const
{
    return Json::object();
}

QCoro::Task<void> OrderNewPageState::_putOnHold(bool showConfirmation)
{
    Q_UNUSED(showConfirmation);
    co_return;
}

void OrderNewPageState::_resetForNewOrder() {}

QCoro::Task<void> OrderNewPageState::_createInvoice()
{
    co_return;
}

void OrderNewPageState::putOnHold()
{
    _putOnHold();
}

void OrderNewPageState::createInvoice()
{
    _createInvoice();
}

QCoro::Task<void> OrderNewPageState::_restoreHeldTicket(HeldTicket ticket)
{
    Q_UNUSED(ticket);
    co_return;
}

QCoro::Task<void> OrderNewPageState::_autoPutOnHold()
{
    co_return;
}

} // namespace velk
