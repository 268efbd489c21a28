/*
 * Turns a server model's records into the id and name pairs that a form offers. readOptionList
 * renews the token, fetches the address it was given and passes the "records" array to optionsOf,
 * which does no input or output of its own. Failures end as an empty optional, so a caller can
 * tell them from a list that is really empty.
 */
#include "auth/option_lists.h"

#include "api/session.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "platform/http.h"
#include "platform/log_categories.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace velk {

Json optionsOf(const Json &records, const OptionListRead &read)
{
    Json out = Json::array();
    for (const Json &record : records) {
        const Json *id = member(record, "id");
        const Json *name = member(record, "Name");
        if ((!name || name->is_null()) && read.nameFallback)
            name = member(record, "name");
        Json option = Json::object();
        // A record without an id still yields an option, with a null id, so the output keeps one
        // entry per record.
        option["id"] = id ? *id : Json();
        option["name"] = name && !name->is_null() ? *name : Json("");
        // The identification types carry their code, which says how a number is written.
        if (read.withValue)
            if (const auto value = jsonAsText(record, "Value"))
                option["value"] = ustr(*value);
        out.push_back(std::move(option));
    }
    return out;
}

namespace {

// Built apart from the co_await: GCC 12 mishandles braced temporaries inside one.
http::Request optionListRequest(const QString &url)
{
    http::Request r;
    r.method = "GET";
    r.url = url;
    r.headers = http::withAuth(Token::auth, http::kJsonUtf8);
    return r;
}

} // namespace

QCoro::Task<std::optional<Json>> readOptionList(OptionListRead read)
{
    try {
        // Must come before the request is built, because optionListRequest copies Token::auth into
        // the headers at that moment. Being inside the try, a failed renewal also ends as none.
        co_await usuarioAuth();
        const http::Response r = co_await http::fetch(optionListRequest(read.url));
        if (r.status != 200) {
            qCDebug(lcCatalog).noquote() << u"Error: "_s + QString::number(r.status) + u", "_s + r.text();
            co_return std::nullopt;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array()) {
            qCDebug(lcCatalog).noquote() << u"Error: formato inesperado de la respuesta."_s;
            co_return std::nullopt;
        }
        co_return optionsOf(*records, read);
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << read.failurePrefix + requestFailureText(e);
    }
    co_return std::nullopt;
}

} // namespace velk
