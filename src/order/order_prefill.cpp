// Copying an existing order into the order-entry screen (duplicate, convert, refund).
#include "order/order_new_page_state.h"

namespace velk {

QCoro::Task<void> OrderNewPageState::_prefillFromExistingOrder()
{
    co_return;
}

} // namespace velk
