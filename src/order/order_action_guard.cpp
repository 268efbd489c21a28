/*
 * Keeps the ids of busy orders in one set shared by the whole program. A lease takes its id when
 * built and gives it back when destroyed, so early returns and exceptions free the order too.
 */
#include "order/order_action_guard.h"

namespace velk {

OrderActionGuard &OrderActionGuard::instance()
{
    static OrderActionGuard guard;
    return guard;
}

bool OrderActionGuard::tryBegin(qint64 orderId)
{
    if (!m_busy.insert(orderId).second)
        return false;
    emit busyChanged(orderId, true);
    return true;
}

void OrderActionGuard::end(qint64 orderId)
{
    if (m_busy.erase(orderId))
        emit busyChanged(orderId, false);
}

bool OrderActionGuard::isBusy(qint64 orderId) const
{
    return m_busy.contains(orderId);
}

OrderActionLease::OrderActionLease(qint64 orderId)
    : m_orderId(orderId), m_held(OrderActionGuard::instance().tryBegin(orderId))
{
}

OrderActionLease::~OrderActionLease()
{
    // A refused lease must not free the order that another holder took.
    if (m_held)
        OrderActionGuard::instance().end(m_orderId);
}

} // namespace velk
