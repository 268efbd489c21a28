#pragma once
// The request helpers the invoice-payment operations share: the shared JSON headers with the
// session token, transport failures and unreadable replies as the program's failure sentences.
#include "platform/http.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <initializer_list>
#include <optional>

namespace velk {

// A value's text form: a text as is, a number as the server writes it, anything else as JSON.
QString valueTextForm(const Json &value);

// The member, or null when absent or when the value is no object.
const Json &memberOrNull(const Json &object, const char *key);
// The first of the keys whose value is neither absent nor null; null when none is.
const Json &firstPresent(const Json &object, std::initializer_list<const char *> keys);

// Sends with "Content-Type" and "Authorization"; throws InvoicePaymentFailure when no session
// token is held or no reply arrived.
QCoro::Task<http::Response> invoiceRequest(QByteArray method, QString url, http::Query query,
                                           std::optional<QByteArray> body = std::nullopt);
// The reply body as JSON; throws InvoicePaymentFailure when it is not JSON.
Json invoiceReplyJson(const http::Response &response);

} // namespace velk
