/*
 * Runs a JSON array of write operations one after another against the simulator and answers with
 * one JSON array of their replies. Each operation becomes an inner request that passes through
 * sim.answer, and a successful reply can be kept under an alias. Later operations draw on those
 * kept bodies through substitute, so the order of the array matters. Replies are put together as
 * text, because doubleNumbersJson and javaDouble write every number of a body in Java's double
 * notation.
 */
#include "sim_services.h"

#include "sim_http.h"
#include "simulator.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <map>

namespace velksim {

namespace {

// "@alias$.field@" (the whole value) becomes that field of the aliased reply's body.
Json substitute(const Json &value, const std::map<std::string, Json> &aliases)
{
    // Containers are rebuilt member by member, so a reference may sit at any depth; object keys
    // are copied untouched.
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto &[k, v] : value.items())
            out[k] = substitute(v, aliases);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &v : value)
            out.push_back(substitute(v, aliases));
        return out;
    }
    if (!value.is_string())
        return value;
    // The anchors demand that the whole string is a reference. With alias "order" holding {"id":
    // 1000}, "@order$.id@" becomes the number 1000, not the text "1000".
    static const QRegularExpression reference(QStringLiteral("^@([^$@]+)\\$\\.([^@]+)@$"));
    const auto m = reference.match(qs(value.get<std::string>()));
    if (!m.hasMatch())
        return value;
    const auto it = aliases.find(us(m.captured(1)));
    if (it == aliases.end())
        return value;
    // Walks the dotted path by pointer without copying. An unknown alias, a missing field or a
    // step into something that is not an object leaves the original text in place.
    const Json *at = &it->second;
    for (const QString &step : m.captured(2).split(QLatin1Char('.'))) {
        if (!at->is_object() || !at->contains(us(step)))
            return value;
        at = &(*at)[us(step)];
    }
    return *at;
}

} // namespace

std::string javaDouble(double value)
{
    // Zero lies below the plain range tested further down and would come out as "0.0E0", so it is
    // answered here, with its sign.
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // at most 24 characters: 1234.5 gives "1.2345e+03".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string text(buf, res.ptr);
    const bool negative = text[0] == '-';
    if (negative)
        text.erase(0, 1);
    const size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    const double magnitude = std::fabs(value);
    std::string out;
    // From 0.001 up to but excluding 10000000 the number is written plainly, otherwise with an
    // exponent: 12345678 gives "1.2345678E7".
    if (magnitude >= 1e-3 && magnitude < 1e7) {
        // The exponent places the point: digits "12345" with exponent 3 give "1234.5", while "1"
        // with exponent 2 is padded to "100.0".
        if (exponent >= 0) {
            const size_t whole = size_t(exponent) + 1;
            if (digits.size() <= whole)
                out = digits + std::string(whole - digits.size(), '0') + ".0";
            else
                out = digits.substr(0, whole) + "." + digits.substr(whole);
        } else {
            // For 0.05 the digits are "5" and the exponent -2, so one zero goes between the point
            // and the digit.
            out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        }
    } else {
        out = digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" + std::to_string(exponent);
    }
    return negative ? "-" + out : out;
}

std::string doubleNumbersJson(const Json &value)
{
    if (value.is_object()) {
        std::string out = "{";
        bool first = true;
        for (const auto &[k, v] : value.items()) {
            out += (first ? "" : ",") + Json(k).dump() + ":" + doubleNumbersJson(v);
            first = false;
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        bool first = true;
        for (const Json &v : value) {
            out += (first ? "" : ",") + doubleNumbersJson(v);
            first = false;
        }
        return out + "]";
    }
    // Integers are converted too, so 5 is written as 5.0; beyond 2^53 the conversion can round.
    if (value.is_number())
        return javaDouble(value.get<double>());
    return value.dump();
}

Reply runBatch(Simulator &sim, const RouteRequest &request)
{
    const Json items = request.body();
    // Thrown before any operation has run; a fault in a single item only gives that item an error
    // reply.
    if (!items.is_array())
        throw ApiError::badRequest("The body must be a JSON array of operations");
    const bool transactional = request.http.queryValue(QStringLiteral("transaction")) == QLatin1String("true");
    std::optional<Transaction> tx;
    if (transactional)
        tx.emplace(sim.database());
    std::map<std::string, Json> aliases;
    std::string replies;
    bool stopped = false;
    for (const Json &item : items) {
        int status = 0;
        Json body;
        // A missing or non-text method becomes an empty string, which the 405 branch catches when
        // the path is valid.
        const std::string method = item.is_object() && item.contains("method") && item["method"].is_string()
            ? us(qs(item["method"].get<std::string>()).toUpper())
            : std::string();
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string()) {
            status = 400;
            body = Json{{"title", nullptr}, {"status", 400}, {"detail", "An operation needs a method and a path"}};
        } else if (method != "POST" && method != "PUT" && method != "DELETE") {
            status = 405;
            body = Json{{"title", nullptr}, {"status", 405}, {"detail", "Method " + method + " is not allowed in a batch"}};
        } else {
            QString path = qs(item["path"].get<std::string>());
            // "/api/x", "api/x" and "x" all end up as "/api/x".
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            if (path.startsWith(QLatin1String("api/")))
                path.remove(0, 4);
            RecordedRequest inner;
            inner.method = QByteArray::fromStdString(method);
            const qsizetype q = path.indexOf(QLatin1Char('?'));
            inner.path = QStringLiteral("/api/") + (q < 0 ? path : path.left(q));
            if (q >= 0) {
                inner.rawQuery = path.mid(q + 1).toUtf8();
                inner.query = decodeQuery(inner.rawQuery);
            }
            // Passes on the caller's authorization, so each operation runs with the same
            // credentials as the batch.
            inner.headers = {{"Authorization", request.http.header("Authorization")}, {"Content-Type", "application/json"}};
            // Substitution happens just before running, so only aliases of earlier operations
            // resolve. References in a path are not replaced.
            if (item.contains("body") && !item["body"].is_null())
                inner.body = QByteArray::fromStdString(substitute(item["body"], aliases).dump());
            // A pending failure for this operation's path fails it inside the batch: a status
            // replaces its reply (after running it when asked); a drop gives a 500 without a body.
            const std::optional<Failure> failure = sim.takePendingFailure(inner);
            Reply reply;
            // A failure with neither a status nor a drop changes nothing in the reply, so the
            // operation runs as usual.
            if (!failure || failure->afterRunning || (failure->status == 0 && !failure->dropConnection))
                reply = sim.answer(inner);
            if (failure && failure->dropConnection)
                reply = Reply::empty(500);
            else if (failure && failure->status != 0)
                reply = Reply{failure->status, failure->body, failure->contentType};
            status = reply.status;
            // Parsing without exceptions turns an empty or non-JSON reply into null, and the
            // element then has no "body".
            body = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
            if (body.is_discarded())
                body = Json();
        }
        // Any status outside 200 to 202, even 204, stores no alias and ends a transactional batch.
        const bool ok = status >= 200 && status <= 202;
        if (ok && item.contains("responseAlias") && item["responseAlias"].is_string())
            aliases[item["responseAlias"].get<std::string>()] = body;
        std::string element = "{\"status\":" + Json(reasonPhrase(status).toStdString()).dump()
            + ",\"statusCode\":" + std::to_string(status);
        if (!body.is_null())
            element += ",\"body\":" + doubleNumbersJson(body);
        element += "}";
        replies += (replies.empty() ? "" : ",") + element;
        // The failed operation's reply is already in the list; the operations after it are not run
        // and get no element.
        if (!ok && transactional) {
            stopped = true;
            break;
        }
    }
    // Skipped after a stop, so a transactional batch commits only when every operation succeeded.
    if (tx && !stopped)
        tx->commit();
    const std::string text = "[" + replies + "]";
    // Without a transaction the batch itself answers 200 even if operations failed; callers must
    // read each statusCode.
    return Reply{stopped ? 400 : 200, QByteArray::fromStdString(text), "application/json"};
}

} // namespace velksim
