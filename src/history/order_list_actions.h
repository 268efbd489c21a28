#pragma once
// The actions of an order card's menu and the receipt card's print button, for the my-orders
// screen: the gift invoice and the receipt are the list's own; the actions on the document itself
// (print, duplicate, convert, complete, return, credit note) are the ones the order detail runs
// too (DocumentActions).
#include "cache/invoice_payment_receipt.h"
#include "history/document_actions.h"
#include "platform/json.h"
#include "printing/gift_invoice.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace velk {

// What the actions read of the list and ask of it.
struct OrderListActionsScreen {
    // The screen still stands (checked after every wait).
    std::function<bool()> shown;
    // Loads the shown page again from the server (an action changed an order on it).
    std::function<QCoro::Task<void>()> reloadPage;
};

class OrderListActions : public QObject {
    Q_OBJECT
public:
    OrderListActions(OrderListActionsScreen screen, QObject *parent);

    // A chosen entry of an order card's menu.
    QCoro::Task<void> run(QString action, BookedOrder order);
    // The receipt card's printer button.
    QCoro::Task<void> printReceipt(InvoicePaymentReceipt receipt);
    bool isShown() const { return m_screen.shown(); }

private:
    QCoro::Task<void> printGiftInvoice(BookedOrder order);
    GiftInvoiceLabels giftInvoiceLabels() const;

    OrderListActionsScreen m_screen;
    DocumentActions *m_document = nullptr;
};

} // namespace velk
