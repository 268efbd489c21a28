#pragma once
// The order on the order-entry screen as the held-ticket list keeps it: its ticket (id and
// first time), the record parking and the order in progress write, and the order in progress
// itself, written to the held-ticket store as it changes so that a crash or a power cut resumes
// it from the list.
#include "cache/held_ticket_store.h"
#include "order/order_new_page_args.h"
#include "order/order_part_screen.h"
#include "order/refund_limits.h"
#include "platform/json.h"
#include "sale/sale_sender.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QTimer;

namespace velk {

class CustomerChoice;
class OrderLines;
class OrderLookups;
class PaymentCardState;
class ProductSuggestions;
class TextController;

// What the order in progress reads of the order's screen: what the screen was opened for, the
// customer's field, the figures, the payment card and the sale on its way.
class OrderInProgressScreen : public OrderPartScreen {
public:
    virtual const OrderNewPageArgs &widget() const = 0;
    virtual TextController *customerController() const = 0;
    // A return of a discounted sale: the sale's discount share the return carries.
    virtual const std::optional<SaleDiscountShare> &saleDiscount() const = 0;
    virtual double subtotal() const = 0;
    virtual double iva() const = 0;
    virtual double netTotalAmount() const = 0;
    // The order holds something worth keeping (lines, a customer, payments).
    virtual bool _hasMeaningfulContent() const = 0;
    virtual bool isProcessing() const = 0;
    // The payments, the change and the Yappy transaction kept with the ticket.
    virtual PaymentCardState *paymentCard() const = 0;
    // The sale's key and the body sent under it, and whether it is in flight.
    virtual SaleSender *saleSender() const = 0;

protected:
    ~OrderInProgressScreen() = default;
};

// The order's held ticket is this part's: the sale sender reads and marks it here.
class OrderInProgress : public SaleSenderTicket {
public:
    // Part of the screen whose order it keeps: the ticket holds the lines, the chosen tax, seller
    // and action, the customer and the product field's categories.
    OrderInProgress(OrderInProgressScreen &screen, const OrderLines &lines, const OrderLookups &lookups,
                    const CustomerChoice &customer, const ProductSuggestions &products);

    // The held ticket of the order on the screen, once it has one.
    const std::optional<QString> &ticketId() const { return _heldTicketId; }
    // A resumed ticket: the order on the screen is that ticket.
    void takeTicket(const HeldTicket &ticket);
    // The ticket is the held-ticket list's now (parked, sold, or left pending confirmation): no
    // longer the screen's order in progress.
    void handedOver();

    // The order on the screen as a held ticket's data.
    Json _heldTicketData() const;
    // The held ticket of the order on the screen as parking and the order in progress write it:
    // the screen's ticket id and first time (both made now for an order that has none yet).
    HeldTicket _heldTicketRecord();
    // The held ticket of the order as parking leaves it in the list: no longer in progress.
    HeldTicket _parkedTicketRecord();

    // The order in progress is kept in the held-ticket store as it changes: written on each line
    // change and at most once a second for other changes, while the order has lines; removed
    // when its lines are all deleted. Nothing is written while a sale is processed, before a
    // resumed or copied order has been put on the screen, or once the session is another one.
    void _scheduleOrderInProgress(bool now);
    QCoro::Task<void> _saveOrderInProgress();
    // From now on the order on the screen is kept as it changes: at start-up for a new order,
    // once a resumed or copied order stands on the screen.
    void armOrderInProgress();
    // A resumed ticket stands on the screen: it is in the store already, and kept from now on.
    void keepResumedTicket();
    // Whether the order is kept as it changes.
    bool armed() const { return m_autosaveArmed; }
    // Nothing more is kept: the screen is leaving with its order handed over.
    void disarm() { m_autosaveArmed = false; }
    // The held-ticket store still holds the list of the session the order was armed in.
    bool sameSession() const;
    // The order's ticket has been written to the store (or removed from it).
    void setInStore(bool on) { m_autosaveInStore = on; }
    // Parking writes the order itself: a write still waiting is not needed.
    void cancelPendingWrite();
    // The screen's route went: a change still waiting for its write is written now.
    void writePendingNow();
    // An order kept in progress by an earlier screen (the program stopped, the session ended
    // with it open) is now an ordinary held ticket: said once, when order entry opens.
    QCoro::Task<void> _noticeRecoveredOrders();

private:
    friend struct OrderNewPageStateTestAccess;

    // --- the held ticket as the sale sender reads and marks it (SaleSenderTicket) ---
    std::optional<QString> heldTicketId() const override { return _heldTicketId; }
    bool ticketArmed() const override { return armed(); }
    bool ticketOfThisSession() const override { return sameSession(); }
    HeldTicket heldTicketRecord() override { return _heldTicketRecord(); }
    HeldTicket parkedTicketRecord() override { return _parkedTicketRecord(); }
    void markTicketInStore() override { setInStore(true); }
    void handTicketOver() override { handedOver(); }
    void disarmTicket() override { disarm(); }

    // Writes the order in progress without waiting for it.
    void writeInBackground();

    OrderInProgressScreen &m_screen;
    const OrderLines &m_lines;
    const OrderLookups &m_lookups;
    const CustomerChoice &m_customer;
    const ProductSuggestions &m_products;
    std::optional<QString> _heldTicketId;
    std::optional<QDateTime> _heldTicketCreatedAt;
    bool m_autosaveArmed = false;
    bool m_autosaveInStore = false;
    // The order in progress could not be written and the cashier was told; said again only
    // after a write succeeded.
    bool m_autosaveFailureSaid = false;
    QString m_autosaveContext;
    QTimer *m_autosaveTimer = nullptr;
    qint64 m_lastAutosaveMs = 0;
    int m_autosaveGapMs = 1000;
};

} // namespace velk
