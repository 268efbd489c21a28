/*
 * Sends an authenticated request and turns its reply into JSON, and reads members of JSON objects
 * by reference. A caller awaits invoiceRequest, checks the HTTP status itself, because a reply of
 * any status is returned, and then hands the reply to invoiceReplyJson.
 */
#include "invoice/invoice_requests.h"

#include "api/session.h"
#include "invoice/invoice_funtions.h"

namespace velk {

const Json &memberOrNull(const Json &object, const char *key)
{
    // Static because callers receive a reference, which must stay valid after the call when the
    // member is absent. A member that is found lives only as long as `object`, so don't pass a
    // temporary and keep the result.
    static const Json none;
    const Json *m = member(object, key);
    return m ? *m : none;
}

const Json &firstPresent(const Json &object, std::initializer_list<const char *> keys)
{
    static const Json none;
    for (const char *k : keys)
        if (const Json *m = member(object, k); m && !m->is_null())
            return *m;
    return none;
}

QCoro::Task<http::Response> invoiceRequest(QByteArray method, QString url, http::Query query,
                                           std::optional<QByteArray> body)
{
    if (!Token::auth)
        throw InvoicePaymentFailure(requestFailureText(RequestFailure::NoSession));
    http::Request request;
    request.method = method;
    request.url = url;
    request.query = std::move(query);
    request.headers = http::withAuth(Token::auth, http::kJsonUtf8);
    request.body = std::move(body);
    http::Response response = co_await http::send(std::move(request));
    if (response.failedInTransport())
        throw InvoicePaymentFailure(requestFailureText(response.transport));
    co_return response;
}

Json invoiceReplyJson(const http::Response &response)
{
    const Json value = parseJsonOrDiscarded(std::string_view(response.body.constData(), size_t(response.body.size())));
    if (value.is_discarded())
        throw InvoicePaymentFailure(requestFailureText(RequestFailure::Unreadable));
    return value;
}

} // namespace velk
