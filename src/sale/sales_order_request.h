#pragma once
// The sales-order window request: one POST that creates the order with its lines, discount
// lines and payments and applies the document action, and the handling of its reply.
#include "api/write_outcome.h"
#include "sale/sale_request.h"
#include "platform/http.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velk {

// How long a sale being sent waits for the server's answer, as long as a read waits; after
// that its outcome is unknown and only a look-up by its key can tell.
inline int saleAnswerWaitMs = 60000;
// An unknown outcome is asked of the server briefly: each look-up by the sale's key waits this
// long, and after a sale whose answer did not come in time, up to saleLookUpTries look-ups are
// made saleLookUpSpacingMs apart before it is left pending confirmation.
inline int saleLookUpWaitMs = 5000;
inline int saleLookUpTries = 3;
inline int saleLookUpSpacingMs = 2000;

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

// The sending of one sale, apart from what the sale is: the body already sent once under the
// sale's key, sent again exactly as it is whatever the session values say now (a key only ever
// carries one content), and the step run with the body once it is built, just before it leaves
// (the sender keeps the body with its key); answering false keeps the sale from being sent.
struct SaleSending {
    std::optional<Json> keptBody;
    std::function<QCoro::Task<bool>(Json body)> beforeSending;
};

// Sends the sale, building its body from the session values as they stand after the token
// renewal (or the kept body as it is). Booked with the order's id on success; booked without an id when the server saved
// the order but its reply carries no usable id. Not booked, with the message, on failure, and
// uncertain when the request left and no clear answer came back (the connection was lost, a
// 5xx, a status the request does not expect, no answer within saleAnswerWaitMs): the order may
// exist all the same, and only a look-up by its key can tell. A 4xx is a clear refusal. Never
// throws.
QCoro::Task<SaleOutcome> postSale(SaleRequest request, SaleSending sending = {});

// Sends the sale with postSale and, when its outcome is uncertain and it carries its key, looks
// the order up by that key before anything else: found, booked with replyLost; not found,
// postSale's failure, refused and saying so, unless the server may still commit it (its
// lateUntil): then the look-up is made again a few times, and a sale still not found stays
// unknown; the look-up failing, postSale's unknown outcome. A sale refused for a
// session the request layer has just renewed is looked up the same way and, not found, sent
// once more under its key with the same body. Never throws.
QCoro::Task<SaleOutcome> sendSale(SaleRequest request, SaleSending sending = {});

// The sale (and the return) as a write of the outcome rule, found by its "C_Order_UU".
extern const KeyedWrite kSaleWrite;

// A new key for a sale (a random UUID).
QString newOrderKey();
// An order the server keeps under a sale's key.
struct KeyedOrder {
    qint64 id = 0;
    QString documentNo;
};
// The order the server keeps under that key, none when it has none; the look-up waits
// saleLookUpWaitMs at most. Throws when the server could not be asked or its answer could not
// be read.
QCoro::Task<std::optional<KeyedOrder>> findOrderByKey(QString key);
// The plain sentence of a sale's request that got no answer in time or no connection.
QString saleTransportText(const http::Response &reply);

} // namespace velk
