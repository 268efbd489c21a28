#pragma once
// How an order comes onto the order-entry screen already filled: the copy of an existing order
// (duplicate, convert, refund) and the resume of a held ticket.
#include "cache/held_ticket_store.h"
#include "order/order_new_page_args.h"
#include "order/order_part_screen.h"
#include "order/refund_limits.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

class CustomerChoice;
class OrderInProgress;
class OrderLines;
class OrderLookups;
class PaymentCardState;
class ProductSuggestions;
class SaleSender;
class TextController;

// What the prefill reads of the order's screen and what it asks of it.
class OrderPrefillScreen : public OrderPartScreen {
public:
    // What the screen was opened for: the source order, a return, the document type.
    virtual const OrderNewPageArgs &widget() const = 0;
    virtual TextController *customerController() const = 0;
    virtual TextController *taxController() const = 0;
    // The payment card, which takes the source's or the ticket's payments.
    virtual PaymentCardState *paymentCard() const = 0;
    // Whether the screen shows its payment card (point-of-sale mode).
    virtual bool showPaymentsCard() const = 0;
    // The sale a resumed ticket was sending.
    virtual SaleSender *saleSender() const = 0;
    // The lines' subtotal, and the share of a discounted sale's discount the order carries.
    virtual double subtotal() const = 0;
    virtual void setSaleDiscount(std::optional<SaleDiscountShare> share) = 0;
    // Whether the order may change now, and the lock of the customer and payment fields.
    virtual bool orderEditable() const = 0;
    virtual void _lockOrderFields(bool on) = 0;
    // The totals are counted again; the sale is checked again.
    virtual void _recalculateSummary() = 0;
    virtual void _validateForm() = 0;

protected:
    ~OrderPrefillScreen() = default;
};

// Whether a copy of an order brings the source's payments along: only onto a screen that shows
// its payment card (point-of-sale mode), and never into an offer (a quotation) or into a
// document the chosen action leaves in draft.
bool prefillCopiesPayments(bool paymentsCardShown, const std::optional<QString> &targetDocSubType,
                           const std::optional<QString> &docAction);

class OrderPrefill {
public:
    // Part of the screen the order comes onto: it fills the lines, the chosen tax, seller and
    // action, the customer and the categories, and has the order kept in progress afterwards.
    OrderPrefill(OrderPrefillScreen &screen, OrderLines &lines, OrderLookups &lookups, CustomerChoice &customer,
                 ProductSuggestions &products, OrderInProgress &inProgress);

    // Copies the source order in (duplicate, convert, refund) and restores a parked sale.
    QCoro::Task<void> _prefillFromExistingOrder();
    QCoro::Task<void> _restoreHeldTicket(HeldTicket ticket);
    // The DocSubTypeSO of the document type the screen makes ("OB" for a quotation), when known.
    std::optional<QString> _targetDocSubType() const;

private:
    OrderPrefillScreen &m_screen;
    OrderLines &m_lines;
    OrderLookups &m_lookups;
    CustomerChoice &m_customer;
    ProductSuggestions &m_products;
    OrderInProgress &m_inProgress;
};

} // namespace velk
