#pragma once
// The sales-order window request: one POST that creates the order with its lines, discount
// lines and payments and applies the document action, and the handling of its reply.
#include "order/sale_request.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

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

// The request body (keys in the server's expected order) from the request and the terminal's
// set-up. The refund's document type must be known (see postSale).
Json buildSalesOrderRequest(const SaleRequest &request, const TerminalSetup &terminal);

// Sends the sale, building its body from the session values as they stand after the token
// renewal. Booked with the order's id on success; booked without an id when the server saved
// the order but its reply carries no usable id. Not booked, with the message, on failure, and
// uncertain when the request left and no clear answer came back (the connection was lost, a
// 5xx, a status the request does not expect, no answer within saleAnswerWaitMs): the order may
// exist all the same, and only a look-up by its key can tell. A 4xx is a clear refusal. Never
// throws.
QCoro::Task<SaleOutcome> postSale(SaleRequest request);

// Sends the sale with postSale and, when its outcome is uncertain and it carries its key, looks
// the order up by that key before anything else: found, booked with replyLost; not found,
// postSale's failure, no longer uncertain but notRecorded; the look-up failing, postSale's
// uncertain failure. Never throws.
QCoro::Task<SaleOutcome> sendSale(SaleRequest request);

// A new key for a sale (a random UUID).
QString newOrderKey();
// The id of the order the server keeps under that key, none when it has none. Throws when the
// server could not be asked or its answer could not be read.
QCoro::Task<std::optional<qint64>> findOrderByKey(QString key);

} // namespace velk
