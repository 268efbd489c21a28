#pragma once
// How an order comes onto the order-entry screen already filled: the copy of an existing order
// (duplicate, convert, refund) and the resume of a held ticket.
#include "cache/held_ticket_store.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

class OrderNewPageState;

// Whether a copy of an order brings the source's payments along: only onto a screen that shows
// its payment card (point-of-sale mode), and never into an offer (a quotation) or into a
// document the chosen action leaves in draft.
bool prefillCopiesPayments(bool paymentsCardShown, const std::optional<QString> &targetDocSubType,
                           const std::optional<QString> &docAction);

class OrderPrefill {
public:
    // Part of the screen the order comes onto.
    explicit OrderPrefill(OrderNewPageState &screen);

    // Copies the source order in (duplicate, convert, refund) and restores a parked sale.
    QCoro::Task<void> _prefillFromExistingOrder();
    QCoro::Task<void> _restoreHeldTicket(HeldTicket ticket);
    // The DocSubTypeSO of the document type the screen makes ("OB" for a quotation), when known.
    std::optional<QString> _targetDocSubType() const;

private:
    OrderNewPageState &m_screen;
};

} // namespace velk
