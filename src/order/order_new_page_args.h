#pragma once
// What the order-entry screen is opened for: its parameters, fixed for its life.
#include "cache/held_ticket_store.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace velk {

// The screen's parameters, fixed for its life. As navigator arguments: "isRefund",
// "doctypeID", "orderName", "sourceOrderId", "docSubTypeSO" and "heldTicket" (the ticket's
// JSON form).
struct OrderNewPageArgs {
    bool isRefund = false;
    std::optional<qint64> doctypeID;
    std::optional<QString> orderName;
    std::optional<qint64> sourceOrderId;
    std::optional<QString> docSubTypeSO;
    std::optional<HeldTicket> heldTicket;

    QVariantMap toVariantMap() const;
    static OrderNewPageArgs fromVariantMap(const QVariantMap &args);
};

} // namespace velk
