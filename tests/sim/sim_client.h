/*
 * Sends a request through the client's own request layer, waits for it to end and returns the
 * outcome with the body already parsed. The helpers around it convert between JSON, byte arrays
 * and query options, so a test can state a request and check its answer in a few lines. A refused
 * or lost request comes back as values to compare, not as an exception.
 */
#pragma once
// Plain HTTP calls against the simulator for its own tests, through the client's request layer.
#include "support/test_support.h"

#include "platform/http.h"
#include "sim_types.h"

#include <QStringList>

#include <optional>

namespace simtest {

using velksim::Json;
namespace http = velk::http;

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    http::Transport transport = http::Transport::None;
    Json json;
};

inline Answer call(const QByteArray &method, const QString &url, const http::Query &query, const QString &auth,
                   std::optional<QByteArray> body = std::nullopt, const http::Headers &extraHeaders = {})
{
    http::Request r;
    r.method = method;
    r.url = url;
    r.query = query;
    r.headers = {{"Content-Type", "application/json"}};
    if (!auth.isEmpty())
        r.headers.emplace_back("Authorization", auth.toUtf8());
    for (const auto &h : extraHeaders)
        r.headers.push_back(h);
    r.body = std::move(body);
    const http::Response res = velk::test::run(http::send(std::move(r)));
    Answer a;
    a.status = res.status;
    a.body = res.body;
    a.contentType = res.contentType;
    a.transport = res.transport;
    // With exceptions off, an empty or malformed body gives a discarded value, which tests detect
    // with is_discarded().
    a.json = Json::parse(res.body.constData(), res.body.constData() + res.body.size(), nullptr, false);
    return a;
}

inline QByteArray bytes(const Json &j)
{
    const std::string s = j.dump();
    return QByteArray(s.data(), qsizetype(s.size()));
}

inline QStringList keysOf(const Json &object)
{
    QStringList out;
    for (const auto &[k, v] : object.items())
        out << QString::fromStdString(k);
    return out;
}

// "a=b&c=d" into query options; values are decoded by the request layer again.
inline http::Query queryOf(const QString &text)
{
    http::Query q;
    for (const QString &part : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first '=' splits, so "$expand=AD_User($select=Name)" gives "$expand" and
        // "AD_User($select=Name)".
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        q.emplace_back(part.left(eq), part.mid(eq + 1));
    }
    return q;
}

} // namespace simtest
