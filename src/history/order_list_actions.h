#pragma once
// The actions of an order card's menu (print, duplicate, copy into another document, complete,
// return, credit note) and the receipt card's print button, for the my-orders screen.
#include "cache/invoice_payment_receipt.h"
#include "platform/json.h"
#include "printing/gift_invoice.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace velk {

// The note of the credit-note question for an order (an OrderRecord): what becomes of the money
// already paid on the invoice it credits, when some was (read from the server now; nothing said
// when it cannot be read), then that the action cannot be undone.
QCoro::Task<QString> creditMemoNote(Json order);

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
    QCoro::Task<void> run(QString action, Json order);
    // The receipt card's printer button.
    QCoro::Task<void> printReceipt(InvoicePaymentReceipt receipt);
    bool isShown() const { return m_screen.shown(); }

private:
    QCoro::Task<void> printTicket(Json order);
    QCoro::Task<void> printGiftInvoice(Json order);
    // The three questions: true for "yes"; false for "no" or a dismissed dialog.
    QCoro::Task<bool> printTicketConfirmation();
    QCoro::Task<bool> completeConfirmation();
    QCoro::Task<bool> refundConfirmation(QString note);
    GiftInvoiceLabels giftInvoiceLabels() const;
    QCoro::Task<void> convert(Json order);
    QCoro::Task<void> complete(Json order);
    QCoro::Task<void> refund(Json order);
    QCoro::Task<void> creditMemo(Json order);
    // The return check of the refund and the credit memo: true when the action may go on;
    // otherwise it has shown why (and reloaded when a return exists).
    QCoro::Task<bool> noActiveReturn(qint64 orderId, Json order);
    // The return check, then the credit-note question: true when the action may go on.
    QCoro::Task<bool> returnCheckedAndConfirmed(qint64 orderId, Json order, bool creditMemo = false);
    // The page again, without waiting for it.
    void reload();

    OrderListActionsScreen m_screen;
};

// A row of the convert sheet: a document type the order can be copied into.
struct ConvertOption {
    std::optional<qint64> id;
    QString name;
};
// The order's "id" as an integer.
std::optional<qint64> orderIdOf(const Json &order);
// The document types of the convert sheet for the order, in the session's order: neither
// returns ("RM", the refund type) nor the order's own type.
std::vector<ConvertOption> convertOptions(const Json &order, const QString &fallbackName = {});
// Whether an action code changes the order on the server (held one at a time per order).
bool isStateChangingAction(const QString &code);

} // namespace velk
