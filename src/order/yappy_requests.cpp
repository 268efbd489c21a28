/*
 * Builds and sends the HTTP requests for a Yappy payment: open a device session, ask for a code,
 * read a transaction's status, void it. The calls share POS::yappyDeviceToken, which
 * openYappyDeviceSession() writes and the others send in their headers, so a session has to come
 * first. Replies are reduced to small results in which "refused" and "not known" stay apart where
 * the caller's next step depends on it.
 */
#include "order/yappy_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "api/status_log.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QUrl>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A key or the device token is not held: the request is never sent.
QByteArray required(const std::optional<QString> &value)
{
    // Only an unset value throws; an empty one passes and goes out as an empty header.
    if (!value)
        throw http::MissingToken();
    return value->toUtf8();
}

http::Headers keyHeaders(const char *contentType)
{
    return {{"Content-Type", contentType},
            {"api-key", required(POS::yappyApiKey)},
            {"secret-key", required(POS::yappySecretKey)}};
}

// For every request after the session opening. Throws when no token is held, so callers build
// these inside a try.
http::Headers deviceHeaders(const char *contentType)
{
    http::Headers headers = keyHeaders(contentType);
    headers.emplace_back("authorization", required(POS::yappyDeviceToken));
    return headers;
}

Json textOrNull(const std::optional<QString> &value)
{
    // An unset value is sent as JSON null; the field itself stays in the request.
    return value ? Json(ustr(*value)) : Json();
}

// "body" -> key as text, none when either is missing or not a text.
std::optional<QString> bodyText(const Json &reply, const char *key)
{
    // {"body":{"token":"abc"}} with key "token" gives abc; a numeric token, or one outside "body",
    // gives none.
    const Json *body = member(reply, "body");
    const Json *value = body ? member(*body, key) : nullptr;
    if (!value || !value->is_string())
        return std::nullopt;
    return qstr(value->get<std::string>());
}

} // namespace

// Lets exceptions out (a missing key, a reply that can't be parsed), so the caller has to catch
// them.
QCoro::Task<bool> openYappyDeviceSession()
{
    Json device = Json::object();
    device["id"] = textOrNull(POS::yappyReceiptUnit);
    device["name"] = textOrNull(POS::yappyReceiptUnit);
    device["user"] = textOrNull(POS::yappyReceiptUnit);
    Json session = Json::object();
    session["device"] = device;
    session["group_id"] = textOrNull(POS::yappyGroupId);
    Json sessionRequest = Json::object();
    sessionRequest["body"] = session;
    // Key headers only: the device token is what this request obtains.
    const http::Headers sessionHeaders = keyHeaders(http::kJson);
    const QByteArray sessionBody = QByteArray::fromStdString(sessionRequest.dump());
    const http::Response opened = co_await http::post(EndPoints::yappyDevice(), sessionHeaders, sessionBody);
    // A refusal returns before the assignment below, so a token from an earlier session stays in
    // place.
    if (refusedAndLogged(opened, u"Error al abrir la caja de yappi: "_s, u"showYappyQR"_s, StatusDetail::Body))
        co_return false;
    // A reply without a token leaves none.
    POS::yappyDeviceToken = bodyText(opened.json(), "token");
    // True means the service accepted the request, not that a token came; without one,
    // deviceHeaders() throws on the next request.
    co_return true;
}

QCoro::Task<YappyQRResult> showYappyQR(std::optional<QString> orderId, double subTotal, double total, double tax)
{
    YappyQRResult result;
    // Whatever throws inside, from a missing key to an unreadable reply, ends as a message in the
    // result instead of reaching the caller.
    try {
        // A new device session for every code (a missing key throws on the way).
        if (!co_await openYappyDeviceSession()) {
            result.message = u"Error al abrir la caja de yappi."_s;
            co_return result;
        }

        // The amounts go out as passed in; keeping sub_total plus tax equal to total (10.00 + 0.70
        // = 10.70) is up to the caller. Tip and discount are sent as 0.
        Json amount = Json::object();
        amount["sub_total"] = subTotal;
        amount["tax"] = tax;
        amount["tip"] = 0;
        amount["discount"] = 0;
        amount["total"] = total;
        Json charge = Json::object();
        charge["charge_amount"] = amount;
        // Unlike the device fields, an absent or empty order number is left out altogether, not
        // sent as null.
        if (orderId && !orderId->isEmpty())
            charge["order_id"] = ustr(*orderId);
        Json chargeRequest = Json::object();
        chargeRequest["body"] = charge;
        // Built only now, after the session opened above: headers made earlier would carry the
        // previous token.
        const http::Headers chargeHeaders = deviceHeaders(http::kJson);
        const QByteArray chargeBody = QByteArray::fromStdString(chargeRequest.dump());
        const http::Response generated = co_await http::post(EndPoints::yappyQRGeneratorDYN(), chargeHeaders, chargeBody);
        if (refusedAndLogged(generated, u"Error al generar el QR de yappy: "_s, u"showYappyQR"_s, StatusDetail::Body)) {
            result.message = u"Error al generar el QR de yappy."_s;
            co_return result;
        }
        const Json reply = generated.json();
        const auto hash = bodyText(reply, "hash");
        const auto transactionId = bodyText(reply, "transactionId");
        // The dialog needs both: without them there is no code to show and nothing to follow.
        if (!hash || hash->isEmpty() || !transactionId || transactionId->isEmpty()) {
            CurrentLogMessage::add(u"Error al generar el QR de yappy: "_s + generated.text(), u"showYappyQR"_s, u"ERROR"_s);
            result.message = u"Error al generar el QR de yappy."_s;
            co_return result;
        }
        // Set last, once both texts are known to be non-empty, so success implies a usable hash
        // and id.
        result.success = true;
        result.hash = *hash;
        result.transactionId = *transactionId;
    } catch (const std::exception &e) {
        result.message = u"Excepción inesperada: "_s + QString::fromUtf8(e.what());
    }
    co_return result;
}

// None means the status isn't known: no token, a network error, a reply other than 200, or a 200
// without a status text. It must not be read as unpaid.
QCoro::Task<std::optional<QString>> yappyTransactionStatus(QString transactionId)
{
    try {
        // The id comes from the service's reply; it stays one path segment whatever it holds.
        const QString url = EndPoints::yappyTransaction() + u'/'
            + QString::fromLatin1(QUrl::toPercentEncoding(transactionId));
        const http::Headers headers = deviceHeaders(http::kJsonUtf8);
        const http::Response r = co_await http::get(url, headers);
        if (r.status == 200) {
            // A 200 without a readable status falls through to the log line below, like any failed
            // reply.
            if (auto status = bodyText(r.json(), "status"))
                co_return status;
        }
        qCInfo(lcOrder).noquote() << u"Error al verificar el estado de Yappy: "_s + r.text();
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Error de red en checkYappyStatus: "_s + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Only builds the request and sends nothing, so when it throws for a missing key or token the
// caller can be sure the service never heard of the void.
http::Request yappyVoidRequest(const QString &transactionId)
{
    http::Request request;
    request.method = "PUT";
    // The id comes from the service's reply; it stays one path segment whatever it holds.
    request.url = EndPoints::yappyTransaction() + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(transactionId));
    request.headers = deviceHeaders(http::kJsonUtf8);
    request.body = QByteArray();
    return request;
}

// Answers Booked when the void is confirmed, Refused when it didn't happen, and Unknown when the
// reply doesn't settle it. The HTTP outcome comes first, and a Booked one is then checked against
// the code in the reply.
QCoro::Task<WriteFate> cancelYappyTransaction(QString transactionId)
{
    http::Request request;
    try {
        request = yappyVoidRequest(transactionId);
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Error de red en cancelYappyTransaction: "_s + QString::fromUtf8(e.what());
        co_return WriteFate::Refused; // nothing left this terminal
    }
    // Kept out of the try above: once the request is on its way, a failure no longer proves that
    // nothing was done, so it can't share that Refused.
    const http::Response r = co_await http::send(std::move(request));
    WriteFate fate = outcomeOfReply(r);
    if (fate == WriteFate::Booked) {
        // A 200 says what the service did only through its code; a reply without one says nothing.
        std::optional<QString> code;
        // Here "status" is an object at the top level, as in {"status":{"code":"YP-0000"}}, not
        // the text inside "body" that yappyTransactionStatus() reads. A parse error leaves code
        // unset, which gives Unknown.
        try {
            const Json reply = r.json();
            if (const Json *status = member(reply, "status"))
                code = jsonAsText(*status, "code");
        } catch (const std::exception &) {
            // not JSON: says nothing
        }
        if (code) {
            CurrentLogMessage::add(u"Status de la cancelación: "_s + *code, u"cancelYappyTransaction"_s, u"INFO"_s);
            // Either of these two codes counts as voided; any other code turns even a 200 into
            // Refused.
            fate = *code == u"YP-0000" || *code == u"YP-0016" ? WriteFate::Booked : WriteFate::Refused;
        } else {
            fate = WriteFate::Unknown;
        }
    }
    if (fate != WriteFate::Booked) {
        // A transport failure has no reply text to log, so its own message is written instead.
        if (r.failedInTransport())
            qCInfo(lcOrder).noquote() << u"Error de red en cancelYappyTransaction: "_s + r.transportMessage;
        else
            qCInfo(lcOrder).noquote() << u"Operacion para cancelar transacion fallida: "_s + r.text();
    }
    co_return fate;
}

// Only a completed status gives true. False covers pending, ended and unknown alike, which suits
// the QR dialog: it asks again on the next tick, so one failed question costs a second. Use
// yappyTransactionStatus() where those cases must be told apart.
QCoro::Task<bool> checkYappyStatus(QString transactionId)
{
    const std::optional<QString> status = co_await yappyTransactionStatus(transactionId);
    if (!status)
        co_return false;
    if (*status == kYappyCompleted)
        co_return true;
    // Pending is the normal answer while the customer hasn't paid; logging it would add a line for
    // every second of polling.
    if (*status != kYappyPending)
        qCInfo(lcOrder).noquote() << u"Transacción fallida o cancelada: "_s + *status;
    co_return false;
}

} // namespace velk
