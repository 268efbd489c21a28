#include "platform/http.h"

#include "platform/clock.h"
#include "platform/http_guards.h"
#include "platform/json_limits.h"
#include "platform/json_view.h"

#include "platform/encoding.h"
#include "platform/log_categories.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimeZone>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace velk::http {

QDateTime readHttpDate(const QByteArray &text)
{
    // The one form servers send today (RFC 9110's IMF-fixdate), always in GMT; the weekday is
    // not checked.
    static const QRegularExpression form(QStringLiteral("^[A-Z][a-z]{2}, (\\d{2}) ([A-Z][a-z]{2}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
                                    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                                    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text.trimmed()));
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(3).toInt(), int(months.indexOf(m.captured(2))) + 1, m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

QString encodeComponent(const QString &value)
{
    return encodeUriComponent(value);
}

static QString encodeQueryPart(QStringView part)
{
    const qsizetype eq = part.indexOf(u'=');
    if (eq < 0)
        return part.toString();
    return part.left(eq).toString() + u'=' + encodeComponent(part.mid(eq + 1).toString());
}

QUrl buildUrl(const QString &url, const Query &query)
{
    QString base = url;
    QString fixedQuery;
    const qsizetype q = url.indexOf(u'?');
    if (q >= 0) {
        base = url.left(q);
        fixedQuery = url.mid(q + 1);
    }
    QStringList parts;
    if (!fixedQuery.isEmpty()) {
        // A fixed query's options are separated by "&"; each value is encoded as a whole.
        for (const auto &p : QStringView(fixedQuery).split(u'&'))
            parts << encodeQueryPart(p);
    }
    for (const auto &[name, value] : query)
        parts << name + u'=' + encodeComponent(value);
    QUrl u(base, QUrl::StrictMode);
    if (!parts.isEmpty())
        u.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return u;
}

QString Response::text() const
{
    return QString::fromUtf8(body);
}

QString Response::textByCharset() const
{
    QByteArray charset;
    for (const QByteArray &p : contentType.split(';')) {
        const QByteArray t = p.trimmed();
        if (t.toLower().startsWith("charset="))
            charset = t.mid(8).trimmed().replace("\"", "");
    }
    if (!charset.isEmpty()) {
        QStringDecoder dec(charset.constData());
        if (dec.isValid())
            return dec.decode(body);
    }
    return QString::fromUtf8(body);
}

Json Response::json() const
{
    // Read by the fast reader (the same tree and the same failures as parseJson), so that a
    // large answer holds the window's thread as little as it can.
    return JsonPage(std::string_view(body.constData(), std::size_t(body.size()))).root().toJson();
}

Json jsonByCharset(const Response &r)
{
    const QByteArray type = r.contentType.toLower();
    if (!type.contains("charset=") || type.contains("charset=utf-8") || type.contains("charset=\"utf-8\"")) {
        try {
            return r.json(); // no copy of a large body on the way to the parser
        } catch (const JsonUnreadable &e) {
            if (e.tooDeep || e.repeatedKey)
                throw;
            // malformed bytes: read as the decoder replaces them, below
        }
    }
    return parseJson(r.textByCharset().toStdString());
}

QString transportName(Transport t)
{
    switch (t) {
    case Transport::None: return QStringLiteral("none");
    case Transport::Refused: return QStringLiteral("Connection refused");
    case Transport::Lost: return QStringLiteral("Connection closed");
    case Transport::Unresolved: return QStringLiteral("Failed host lookup");
    case Transport::TimedOut: return QStringLiteral("Timed out");
    case Transport::Redirected: return QStringLiteral("Redirect not followed");
    case Transport::TooLarge: return QStringLiteral("Reply too large");
    case Transport::Other: return QStringLiteral("Connection failed");
    }
    return {};
}

bool mayHaveReachedServer(const std::exception &failure)
{
    if (dynamic_cast<const MissingToken *>(&failure))
        return false;
    const auto *transport = dynamic_cast<const TransportFailure *>(&failure);
    return !transport || (transport->kind != Transport::Refused && transport->kind != Transport::Unresolved);
}

static QNetworkAccessManager *g_client = nullptr;

// How much of a reply Qt's network thread reads ahead of this side.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

QNetworkAccessManager &client()
{
    if (!g_client)
        installClientSettings();
    return *g_client;
}

void installClientSettings()
{
    if (g_client)
        return;
    g_client = new QNetworkAccessManager();
    // Certificates are verified by Qt's defaults; nothing here relaxes them.
    g_client->setAutoDeleteReplies(false);
}

static Transport classify(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return Transport::Refused;
    case QNetworkReply::ContentReSendError: // a write's connection closed before any reply byte
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Transport::Lost;
    case QNetworkReply::HostNotFoundError:
        return Transport::Unresolved;
    case QNetworkReply::TimeoutError:
        return Transport::TimedOut;
    default:
        return Transport::Other;
    }
}

namespace {

// The body of a write: read once, never rewound. Qt's HTTP/1 channel sends a request again by
// itself when the connection closes before any byte of the reply, which happens when a server
// commits a write and then drops the connection; it does so only when it can rewind the body.
// A write carried by this device leaves the program once, and its reply then ends in
// ContentReSendError, an outcome the caller looks up on the server.
class OneShotBody final : public QIODevice {
public:
    OneShotBody(QByteArray bytes, QObject *parent) : QIODevice(parent), m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_read >= m_bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_bytes.size() - m_read);
        if (n <= 0)
            return m_read >= m_bytes.size() ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

struct LaterDelete {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};

} // namespace

// The sentence of a wait that ended, in whole seconds.
static QString unansweredWithin(int ms)
{
    return QStringLiteral("El servidor no respondió en %1 segundos.").arg(std::max(1, (ms + 999) / 1000));
}

static QCoro::Task<Response> sendOnce(Request request, bool endWhenIdle)
{
    Response res;
    const QUrl url = buildUrl(request.url, request.query);
    res.requestUrl = url.toEncoded();
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        res.transport = Transport::Unresolved;
        res.transportMessage = QStringLiteral("Invalid URL: ") + request.url;
        co_return res;
    }
    QNetworkRequest req(url);
    for (const auto &[k, v] : request.headers)
        req.setRawHeader(k, v);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is never followed: a re-posted password or a forwarded token could reach
    // another host. The reply says where the server points instead.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *raw = nullptr;
    const QByteArray body = request.body.value_or(QByteArray());
    // A write (anything but a read) goes out on a connection of its own, so that it never meets
    // a kept-alive connection the server has meanwhile closed, with a body Qt cannot send twice.
    std::unique_ptr<QNetworkAccessManager, LaterDelete> writer;
    if (request.method == "GET") {
        raw = client().get(req);
    } else if (endWhenIdle) {
        raw = request.method == "POST" ? client().post(req, body) : client().sendCustomRequest(req, request.method, body);
    } else {
        writer.reset(new QNetworkAccessManager());
        writer->setAutoDeleteReplies(false);
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto *upload = new OneShotBody(body, writer.get());
        if (request.method == "POST")
            raw = writer->post(req, upload);
        else if (request.method == "PUT")
            raw = writer->put(req, upload);
        else
            raw = writer->sendCustomRequest(req, request.method, upload);
    }
    std::unique_ptr<QNetworkReply, LaterDelete> reply(raw);

    enum class Ended { No, Deadline, Idle, TooLarge };
    auto ended = std::make_shared<Ended>(Ended::No);
    QPointer<QNetworkReply> guard(raw);
    const auto endWith = [guard, ended](Ended why) {
        if (*ended == Ended::No)
            *ended = why;
        if (guard)
            guard->abort();
    };
    // Every write has a deadline: its own, else the layer's.
    const int deadlineMs = request.timeoutMs > 0 ? request.timeoutMs : (endWhenIdle ? 0 : writeDeadlineMs);
    std::unique_ptr<QTimer> timer;
    if (deadlineMs > 0) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [endWith] { endWith(Ended::Deadline); });
        timer->start(deadlineMs);
    }
    std::unique_ptr<QTimer> idle;
    if (endWhenIdle && idleTimeoutMs > 0) {
        idle = std::make_unique<QTimer>();
        idle->setSingleShot(true);
        QObject::connect(idle.get(), &QTimer::timeout, [endWith] { endWith(Ended::Idle); });
        const auto stir = [t = idle.get()] { t->start(); };
        QObject::connect(raw, &QNetworkReply::uploadProgress, idle.get(), stir);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, idle.get(), stir);
        QObject::connect(raw, &QNetworkReply::downloadProgress, idle.get(), stir);
        idle->start(idleTimeoutMs);
    }
    const qint64 cap = maxReplyBytes;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, endWith, cap] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            endWith(Ended::TooLarge);
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [endWith, cap](qint64 received, qint64) {
        if (received > cap)
            endWith(Ended::TooLarge);
    });
    // Qt's network thread reads an unlimited reply for as long as bytes keep coming, and
    // meanwhile handles nothing else: a server streaming without end would hold back the abort
    // above and every later request. A bounded read buffer makes it wait for this side to take
    // each part, so the body is gathered here as it comes.
    auto received = std::make_shared<QByteArray>();
    raw->setReadBufferSize(kReadBufferBytes);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, received, endWith, cap] {
        *received += raw->readAll();
        if (received->size() > cap)
            endWith(Ended::TooLarge);
    });

    if (!raw->isFinished())
        co_await raw;
    if (timer)
        timer->stop();
    if (idle)
        idle->stop();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    switch (*ended) {
    case Ended::Deadline:
        res.transport = Transport::TimedOut;
        res.transportMessage = unansweredWithin(deadlineMs);
        co_return res;
    case Ended::Idle:
        res.transport = Transport::TimedOut;
        res.transportMessage = unansweredWithin(idleTimeoutMs);
        co_return res;
    case Ended::TooLarge:
        res.transport = Transport::TooLarge;
        res.transportMessage = QStringLiteral("La respuesta del servidor pasa de %1 MB y se ha descartado.")
                                   .arg(cap / (1024 * 1024));
        co_return res;
    case Ended::No:
        break;
    }
    // Qt names a write's connection closed before its answer "Unknown error".
    const QString lostAnswer = QStringLiteral("La conexión con el servidor se cerró antes de recibir su respuesta.");
    if (!status.isValid()) {
        res.transport = classify(raw->error());
        res.transportMessage = raw->error() == QNetworkReply::ContentReSendError ? lostAnswer : raw->errorString();
        co_return res;
    }
    res.status = status.toInt();
    if (res.status >= 300 && res.status < 400 && res.status != 304) {
        const QUrl target = raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        res.transport = Transport::Redirected;
        res.transportMessage = target.isEmpty()
            ? QStringLiteral("El servidor respondió con una redirección (%1) sin dirección nueva; revise la dirección del servidor.")
                  .arg(res.status)
            : QStringLiteral("El servidor redirige a %1 y no se ha seguido; si es la dirección correcta, escríbala en la configuración del servidor.")
                  .arg(url.resolved(target).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
        co_return res;
    }
    res.body = *received + raw->readAll();
    res.contentType = raw->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (res.contentType.isEmpty())
        res.contentType = raw->rawHeader("Content-Type");
    res.date = readHttpDate(raw->rawHeader("Date"));
    ServerClock::noteReply(url.toString(), res.date, res.body);
    // A reply cut off in the middle of its body is a lost connection, not a status.
    // (A write's reply cut off ends in ContentReSendError: the channel may not send it again.)
    if (raw->error() == QNetworkReply::RemoteHostClosedError || raw->error() == QNetworkReply::UnknownNetworkError
        || raw->error() == QNetworkReply::ContentReSendError) {
        res.transport = Transport::Lost;
        res.transportMessage = raw->error() == QNetworkReply::ContentReSendError ? lostAnswer : raw->errorString();
    }
    co_return res;
}

static int g_inFlight = 0;

static SessionRenewer &sessionRenewer()
{
    static SessionRenewer renewer;
    return renewer;
}

void setSessionRenewer(SessionRenewer renewer)
{
    sessionRenewer() = std::move(renewer);
}

static std::optional<QByteArray> authorizationOf(const Request &request)
{
    for (const auto &[name, value] : request.headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

int requestsInFlight()
{
    return g_inFlight;
}

static void logAnswer(const QByteArray &method, const Response &res)
{
    if (res.failedInTransport())
        qCDebug(lcHttp).noquote() << QString::fromLatin1(method) << QString::fromUtf8(res.requestUrl) << res.transportMessage;
    else
        qCDebug(lcHttp).noquote() << QString::fromLatin1(method) << QString::fromUtf8(res.requestUrl) << res.status;
}

// Every request: counted while under way, listed on the "velk.http" diagnostics, and a session
// refused on the way renewed once (see setSessionRenewer).
static QCoro::Task<Response> sendGuarded(Request request, bool endWhenIdle)
{
    struct Counting {
        Counting() { ++g_inFlight; }
        ~Counting() { --g_inFlight; }
    } counting;
    const QByteArray method = request.method;
    const std::optional<QByteArray> sent = authorizationOf(request);
    const bool read = method == "GET";
    // kept for a second sending of a read refused for its session
    std::optional<Request> again;
    if (sent && read && sessionRenewer())
        again = request;
    Response res = co_await sendOnce(std::move(request), endWhenIdle);
    logAnswer(method, res);
    if (res.status != 401 || !sent || !sessionRenewer())
        co_return res;
    const auto [renewal, token] = co_await sessionRenewer()(*sent);
    if (renewal == SessionRenewal::None)
        co_return res;
    res.renewal = renewal;
    if (renewal == SessionRenewal::Failed || !again)
        co_return res;
    for (auto &[name, value] : again->headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            value = token;
    Response repeated = co_await sendOnce(std::move(*again), endWhenIdle);
    logAnswer(method, repeated);
    // the new token refused as well: the session cannot be used
    repeated.renewal = repeated.status == 401 ? SessionRenewal::Failed : SessionRenewal::Renewed;
    co_return repeated;
}

QCoro::Task<Response> send(Request request)
{
    const bool read = request.method == "GET";
    co_return co_await sendGuarded(std::move(request), read);
}

QCoro::Task<Response> fetch(Request request)
{
    Response r = co_await send(std::move(request));
    if (r.failedInTransport())
        throw TransportFailure(r.transport, r.transportMessage);
    co_return r;
}

QCoro::Task<Response> get(QString url, Headers headers, Query query, int timeoutMs)
{
    Request r;
    r.method = "GET";
    r.url = std::move(url);
    r.query = std::move(query);
    r.headers = std::move(headers);
    r.timeoutMs = timeoutMs;
    co_return co_await fetch(std::move(r));
}

namespace {
QCoro::Task<Response> fetchWithBody(QByteArray method, QString url, Headers headers, QByteArray body, int timeoutMs)
{
    Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeoutMs = timeoutMs;
    co_return co_await fetch(std::move(r));
}
} // namespace

QCoro::Task<Response> post(QString url, Headers headers, QByteArray body, int timeoutMs)
{
    return fetchWithBody("POST", std::move(url), std::move(headers), std::move(body), timeoutMs);
}

QCoro::Task<Response> put(QString url, Headers headers, QByteArray body, int timeoutMs)
{
    return fetchWithBody("PUT", std::move(url), std::move(headers), std::move(body), timeoutMs);
}

QCoro::Task<Response> postRead(QString url, Headers headers, QByteArray body)
{
    Request r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    Response res = co_await sendGuarded(std::move(r), true);
    if (res.failedInTransport())
        throw TransportFailure(res.transport, res.transportMessage);
    co_return res;
}

Headers withAuth(const std::optional<QString> &token, const char *contentType)
{
    if (!token)
        throw MissingToken();
    return {{"Content-Type", contentType}, {"Authorization", token->toUtf8()}};
}

Headers contentOnly(const char *contentType)
{
    return {{"Content-Type", contentType}};
}

} // namespace velk::http
