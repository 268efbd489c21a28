/*
 * Builds the small values the simulator works with: ids read from JSON, replies, lookups in a
 * recorded request, and injected failures. The failure builders are layered. withStatus, delay and
 * drop set the basic fields, afterCommit marks that the request runs first, and the named cases
 * combine these, so a change in a basic builder reaches those built on it. A Failure only carries
 * flags, times and bytes; building one neither waits nor sends.
 */
#include "sim_types.h"

namespace velksim {

std::optional<qint64> idValue(const Json &v)
{
    if (v.is_number_integer())
        return v.get<qint64>();
    // The round trip through qint64 must give the same number back: 10.0 yields 10, while 10.5
    // becomes 10, differs and ends as no value.
    if (v.is_number_float() && v.get<double>() == double(qint64(v.get<double>())))
        return qint64(v.get<double>());
    if (v.is_string()) {
        bool ok = false;
        // The whole text must be a number, so "12" gives 12 but "12a", "12.0" and an empty text
        // give none.
        const qint64 n = QString::fromStdString(v.get<std::string>()).toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

Reply Reply::json(int status, const Json &value)
{
    const std::string text = value.dump();
    return Reply{status, QByteArray(text.data(), qsizetype(text.size())), "application/json"};
}

Reply Reply::error(int status, std::optional<std::string> title, std::string detail)
{
    Json body = Json::object();
    // An absent title is written as a JSON null, so the member is there in either case.
    body["title"] = title ? Json(*title) : Json();
    body["status"] = status;
    body["detail"] = std::move(detail);
    return json(status, body);
}

Reply Reply::error(const ApiError &e)
{
    if (e.noBody)
        return empty(e.status);
    return error(e.status, e.title, e.detail);
}

Reply Reply::empty(int status)
{
    return Reply{status, QByteArray(), QByteArray()};
}

QString RecordedRequest::queryValue(const QString &name) const
{
    QString out;
    // The loop runs on after a match, so "a=1&a=2" gives "2". A null value turns into an empty,
    // non-null text, which keeps a present option apart from an absent one.
    for (const auto &[k, v] : query)
        if (k == name)
            out = v.isNull() ? QStringLiteral("") : v;
    return out;
}

bool RecordedRequest::hasQuery(const QString &name) const
{
    for (const auto &[k, v] : query)
        if (k == name)
            return true;
    return false;
}

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    // The first match wins here, unlike queryValue.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

Json RecordedRequest::json() const
{
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

Failure Failure::withStatus(int status, QByteArray body, QByteArray contentType)
{
    Failure f;
    f.status = status;
    f.body = std::move(body);
    // The test reads f.body because the parameter has already been moved from.
    f.contentType = f.body.isEmpty() ? QByteArray() : std::move(contentType);
    return f;
}

Failure Failure::apiError(int status, const std::string &detail)
{
    return withStatus(status, Reply::error(status, std::nullopt, detail).body);
}

Failure Failure::htmlPage(int status)
{
    return withStatus(status,
                      "<html><head><title>" + QByteArray::number(status)
                          + " Bad Gateway</title></head><body><center><h1>" + QByteArray::number(status)
                          + " Bad Gateway</h1></center><hr><center>nginx</center></body></html>",
                      "text/html");
}

Failure Failure::malformedJson(int status)
{
    return withStatus(status, "{\"page-count\":1,\"records-size\":100,\"records\":[{\"id\":10", "application/json");
}

Failure Failure::delay(int ms)
{
    Failure f;
    f.status = 0;
    f.delayMs = ms;
    return f;
}

Failure Failure::drop(int delayMs)
{
    Failure f;
    f.dropConnection = true;
    f.delayMs = delayMs;
    return f;
}

Failure Failure::afterCommit(Failure failure)
{
    failure.afterRunning = true;
    return failure;
}

Failure Failure::commitThenClose()
{
    // drop() supplies the dropConnection flag that closeInOrder depends on.
    Failure f = afterCommit(drop());
    f.closeInOrder = true;
    return f;
}

Failure Failure::lostReply()
{
    Failure f = commitThenClose();
    f.replyBytesBeforeClose = -1; // the status line, the headers and half of the body
    return f;
}

Failure Failure::slowReply(int ms)
{
    return afterCommit(delay(ms));
}

Failure Failure::rewrittenReply(std::function<QByteArray(const QByteArray &)> rewrite)
{
    Failure f = afterCommit(delay(0));
    f.rewriteBody = std::move(rewrite);
    return f;
}

Failure Failure::duplicatedId(qint64 otherId)
{
    return rewrittenReply([otherId](const QByteArray &body) {
        // The last brace closes the outer object: {"id":10} with 7 becomes {"id":10,"id":7}. A
        // body without a brace passes unchanged.
        const qsizetype end = body.lastIndexOf('}');
        if (end < 0)
            return body;
        return body.left(end) + ",\"id\":" + QByteArray::number(otherId) + body.mid(end);
    });
}

Failure Failure::heldUntilReleased(Failure failure)
{
    failure.held = true;
    failure.delayMs = 0;
    return failure;
}

Failure Failure::answerNowCommitWhenReleased(Failure answer)
{
    // Clearing these flags keeps the request from running now; how the client is answered stays as
    // given.
    answer.afterRunning = false;
    answer.runsWhenAbandoned = false;
    answer.held = false;
    answer.commitsWhenReleased = true;
    return answer;
}

Failure Failure::lateCommit(int ms)
{
    Failure f = delay(ms);
    f.runsWhenAbandoned = true;
    return f;
}

} // namespace velksim
