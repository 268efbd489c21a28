/*
 * Swaps an argument that is no object for an empty one, so documentNo() looks its number up in an
 * object regardless.
 */
#include "order/order_detail_page_state.h"

namespace velk {

OrderDetailPageState::OrderDetailPageState(const QVariantMap &args, QObject *parent)
    : QObject(parent)
    , m_order(fromVariant(args.value(QStringLiteral("order"))))
{
    if (!m_order.is_object())
        m_order = Json::object();
}

QString OrderDetailPageState::documentNo() const
{
    return jsonAsText(m_order, "DocumentNo").value_or(QString());
}

} // namespace velk
