#pragma once
// The Yappy QR payment service as order entry uses it: a dynamic QR code for an amount (each
// with a fresh device session), the status of a transaction and its void. Keys and device token
// stay in memory.
#include "api/write_outcome.h"
#include "platform/http.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// What asking for a QR code gives: the code and its transaction, or why there is none.
struct YappyQRResult {
    bool success = false;
    QString hash;          // what the QR code carries
    QString transactionId;
    QString message;       // why it failed
};

// Opens a device session with the terminal's keys; its token becomes POS.yappyDeviceToken (none
// when the service gives none). False when the service refused it; throws when a key is not
// held or the service cannot be reached.
QCoro::Task<bool> openYappyDeviceSession();

// Opens a device session (its token becomes POS.yappyDeviceToken) and asks for a dynamic QR
// code; "order_id" is sent only for a non-empty order id. Never throws.
QCoro::Task<YappyQRResult> showYappyQR(std::optional<QString> orderId, double subTotal, double total, double tax);

// The transaction's status text as the service reports it ("PENDING", "COMPLETED", ...); none
// when the service could not be asked or gave no readable status. Never throws.
QCoro::Task<std::optional<QString>> yappyTransactionStatus(QString transactionId);

// True only when the service reports the transaction "COMPLETED".
QCoro::Task<bool> checkYappyStatus(QString transactionId);

// The void (cancellation) of a transaction as it leaves: PUT, no body. Throws http::MissingToken
// when a key or the device token is not held.
http::Request yappyVoidRequest(const QString &transactionId);
// Sends the void of a transaction: Booked when the service reports it reversed, now or before
// ("YP-0000", "YP-0016"); Refused on the service's own answer that it did not (another code, its
// 4xx) or when the request never left (a key or the device token not held); Unknown when its
// answer went missing (the connection lost, any 5xx, a time-out, a reply that can't be read).
QCoro::Task<WriteFate> cancelYappyTransaction(QString transactionId);

// The statuses that matter: paid, and not paid yet but still payable. Any other status ends
// the transaction unpaid.
inline const QString kYappyCompleted = QStringLiteral("COMPLETED");
inline const QString kYappyPending = QStringLiteral("PENDING");

} // namespace velk
