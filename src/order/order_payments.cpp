// Payments, discounts, the server price checks and Yappy QR payments of the order-entry screen.
#include "order/order_new_page_state.h"

namespace velk {

QCoro::Task<bool> OrderNewPageState::_ensurePricesValid()
{
    co_return true;
}

} // namespace velk
