/*
 * Carries the ticket's header and footer lines between PrinterLines, the server's JSON and the
 * session's POS fields. The fetch logs its failures and returns null, which is also what a
 * terminal without a record gets, so a caller cannot tell the two apart by the result.
 */
#include "settings/pos_printer_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "bpartner/bpartner_requests.h"
#include "platform/http.h"

using namespace Qt::StringLiterals;

namespace velk {

Json posPrinterConfigBody(qint64 posId, const PrinterLines &lines)
{
    Json body = Json::object();
    body["C_POS_ID"] = Json{{"id", posId}};
    // The keys count from 1 and the arrays from 0: headers[0] goes to "Header1" and headers[3] to
    // "Header4". Empty lines are sent too.
    for (int i = 0; i < 4; ++i)
        body["Header" + std::to_string(i + 1)] = ustr(lines.headers[size_t(i)]);
    for (int i = 0; i < 4; ++i)
        body["Footer" + std::to_string(i + 1)] = ustr(lines.footers[size_t(i)]);
    return body;
}

QCoro::Task<Json> fetchPOSPrinterConfig(qint64 posId)
{
    const QString tag = u"fetchPOSPrinterConfig"_s;
    try {
        // Awaited before the request is built, because the header below reads Token::auth at that
        // moment.
        co_await usuarioAuth();
        http::Request r;
        r.url = EndPoints::qvtPOSPrinterConfig() + u"?$filter=C_POS_ID eq "_s + QString::number(posId);
        r.headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const auto reply = co_await http::fetch(std::move(r));
        if (reply.status != 200) {
            CurrentLogMessage::add(u"fetchPOSPrinterConfig: "_s + QString::number(reply.status) + u", "_s + reply.text(),
                                   tag, u"ERROR"_s);
            co_return Json();
        }
        const Json body = reply.json();
        const Json *records = member(body, "records");
        // The empty test must come before front(), which is undefined on an empty array.
        if (records && records->is_array() && !records->empty() && records->front().is_object())
            co_return records->front();
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepcion en fetchPOSPrinterConfig: "_s + requestFailureText(e), tag, u"ERROR"_s);
    }
    co_return Json();
}

void usePrinterLines(const PrinterLines &lines)
{
    // The session holds eight separate fields, and these pointers let one index reach them in
    // order. Assigning a QString fills the optional, so an empty line becomes an empty text, not
    // an absent one.
    std::optional<QString> *headers[] = {&POS::header1, &POS::header2, &POS::header3, &POS::header4};
    std::optional<QString> *footers[] = {&POS::footer1, &POS::footer2, &POS::footer3, &POS::footer4};
    for (size_t i = 0; i < 4; ++i) {
        *headers[i] = lines.headers[i];
        *footers[i] = lines.footers[i];
    }
}

} // namespace velk
