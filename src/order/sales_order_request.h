#pragma once
// The sales-order window request: one POST that creates the order with its lines, discount
// lines and payments and applies the document action, and the handling of its reply.
#include "order/order_records.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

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
};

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
// failure. Never throws.
QCoro::Task<Json> postInvoice(PostInvoiceArgs args);

} // namespace velk
