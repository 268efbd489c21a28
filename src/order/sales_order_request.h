#pragma once
// The sales-order window request: one POST that creates the order with its lines, discount
// lines and payments and applies the document action, and the handling of its reply.
#include "order/order_records.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace velk {

// What the completion of a sale hands to postInvoice.
struct PostInvoiceArgs {
    qint64 customerId = 0;                    // 0 when the screen has none
    std::vector<DiscountLine> discountLines;  // only "Amount" is sent
    QString docAction;                        // "CO", "PR", "DR", ...
    std::optional<qint64> docTypeId;          // the document type the screen was opened for
    // OrderPostLine maps: "M_Product_ID", "Price", "PriceList" (may be absent), "Quantity",
    // "C_Tax_ID", "Description" (may be absent).
    Json lines = Json::array();
    bool isRefund = false;
    // OrderPostPayment maps: "C_POSTenderType_ID", "PayAmt" and, for an open Yappy payment, "RoutingNo".
    Json payments = Json::array();
    std::optional<qint64> bpartnerPriceListId;
    std::optional<qint64> salesRepId;
    std::optional<qint64> sourceOrderId;
    // The mode (POS.isPOS) the screen computed the order with; the token renewal may reload the
    // terminal setup, and a request built for the other mode is refused. None: not checked.
    std::optional<bool> expectedPOSMode;
    // The sale's own key, made once for the order and sent as its "C_Order_UU": the server keeps
    // it as the order's uid and its unique index refuses a second order with the same key.
    std::optional<QString> orderKey;
    // The body already sent once under orderKey: sent again exactly as it is, whatever the
    // session values say now, so that a key only ever carries one content.
    std::optional<Json> sentBody;
    // Runs with the body once it is built, just before it leaves (the caller keeps the body with
    // its key); answering false keeps the sale from being sent.
    std::function<QCoro::Task<bool>(Json body)> beforeSending;
};

// How long a sale being sent waits for the server's answer, as long as a read waits; after
// that its outcome is unknown and only a look-up by its key can tell.
inline int saleAnswerWaitMs = 60000;

inline const QString kSalesOrderWindowPath = QStringLiteral("/api/v1/windows/sales-order");
inline const QString kDiscountConfigMissing =
    QStringLiteral("No se puede procesar la orden: el POS no tiene configurado el charge o impuesto de descuento.");
inline const QString kSaveOrderFailed = QStringLiteral("Error al guardar o actualizar la orden.");
inline const QString kTerminalModeChanged =
    QStringLiteral("No se puede procesar la orden: la configuración del terminal cambió. Revise la orden e intente nuevamente.");
inline const QString kRefundDocTypeMissing =
    QStringLiteral("No se puede procesar la nota de crédito: el POS no tiene configurado el tipo de documento de devolución.");

// {"id": n}, or {"identifier": "Standard"} without an id: the customer's price list in back-office
// mode, the terminal's otherwise.
Json buildPriceListReference(std::optional<qint64> bpartnerPriceListId, bool isPOS, std::optional<qint64> posPriceListId);

// The request body (keys in the server's expected order) from the arguments and the session
// values as they stand. The refund's document type must be known (see postInvoice).
Json buildSalesOrderRequest(const PostInvoiceArgs &args);

// Sends the sale. {"success": true, "Record_ID": id} on success; "Record_ID" is null when the
// server saved the order but its reply carries no usable id. {"success": false, "message"} on
// failure, with "uncertain": true when the request left and no clear answer came back (the
// connection was lost, a 5xx, a status the request does not expect, no answer within
// saleAnswerWaitMs): the order may exist all the same, and only a look-up by its key can tell.
// A 4xx is a clear refusal. Never throws.
QCoro::Task<Json> postInvoice(PostInvoiceArgs args);
// Whether the result above leaves the sale's outcome unknown.
bool saleOutcomeUncertain(const Json &result);

// Sends the sale with postInvoice and, when its outcome is unknown and it carries its key, looks
// the order up by that key before anything else: found, the result is {"success": true,
// "Record_ID": id, "replyLost": true}; not found, postInvoice's failure with "notRecorded": true
// in place of "uncertain"; the look-up failing, postInvoice's uncertain failure. Never throws.
QCoro::Task<Json> sendSale(PostInvoiceArgs args);
// Whether sendSale's result is a sale whose reply was lost and that the server holds.
bool saleReplyLost(const Json &result);
// Whether sendSale's result is a sale that the server, asked after a lost reply, does not hold.
bool saleNotRecorded(const Json &result);

// A new key for a sale (a random UUID).
QString newOrderKey();
// The id of the order the server keeps under that key, none when it has none. Throws when the
// server could not be asked or its answer could not be read.
QCoro::Task<std::optional<qint64>> findOrderByKey(QString key);

} // namespace velk
