/*
 * Turns each request that Qt has parsed into a RecordedRequest, passes it with its socket to the
 * dispatch callback, and writes answers as raw HTTP/1.1 bytes. Since the callback holds the
 * socket, it can answer at once, later or not at all. Whole and half answers share one head
 * builder, so they differ only in how much of the body follows. Both ways of ending a connection
 * wait for the event loop.
 */
#include "sim_http.h"

#include <QHttpServerRequest>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace velksim {

namespace {

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

} // namespace

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 414: return "URI Too Long";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Splits before decoding, so an escaped separator stays inside its value: "a=1%262&b" gives ("a",
// "1&2") and ("b", ""). Repeated names are kept, in the order they came.
std::vector<std::pair<QString, QString>> decodeQuery(const QByteArray &rawQuery)
{
    std::vector<std::pair<QString, QString>> out;
    for (const QByteArray &piece : rawQuery.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        QByteArray name = eq < 0 ? piece : piece.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        // Has to come before percent-decoding, or an escaped plus would turn into a blank too:
        // "a%2Bb+c" becomes "a+b c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        out.emplace_back(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value));
    }
    return out;
}

HttpFront::HttpFront(Dispatch dispatch, Clock clock, QObject *parent)
    : QAbstractHttpServer(parent), m_dispatch(std::move(dispatch)), m_clock(std::move(clock))
{
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest r;
    r.method = methodName(request.method());
    const QUrl url = request.url();
    r.path = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    r.rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
    r.query = decodeQuery(r.rawQuery);
    r.headers = request.headers();
    r.body = request.body();
    m_dispatch(std::move(r), socket);
    // True tells QAbstractHttpServer that the request is taken, even if the dispatch has not
    // answered yet.
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    writeReply(socket, Reply::empty(404));
}

static QByteArray httpDate(const QDateTime &moment)
{
    // The C locale keeps day and month names in English whatever the machine's language is, as
    // HTTP requires.
    return QLocale::c().toString(moment.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

QByteArray HttpFront::replyHead(const Reply &reply) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    out += "Date: " + httpDate(m_clock()) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    return out;
}

void HttpFront::writeReply(QTcpSocket *socket, const Reply &reply) const
{
    socket->write(replyHead(reply) + reply.body);
}

void HttpFront::writeHalfReply(QTcpSocket *socket, const Reply &reply) const
{
    // The head still announces the full length: for a body of 9 bytes it says 9 and 4 are sent, so
    // the client keeps waiting for the rest. An empty body makes this a complete answer.
    socket->write(replyHead(reply) + reply.body.left(reply.body.size() / 2));
}

void HttpFront::close(QTcpSocket *socket)
{
    QTimer::singleShot(0, socket, [s = QPointer<QTcpSocket>(socket)] {
        if (s)
            s->disconnectFromHost();
    });
}

void HttpFront::drop(QTcpSocket *socket)
{
    // Later than the parser's own handling of the request, which still uses the socket.
    QTimer::singleShot(0, socket, [s = QPointer<QTcpSocket>(socket)] {
        // Unlike disconnectFromHost, abort throws away bytes that are still waiting to be written.
        if (s)
            s->abort();
    });
}

} // namespace velksim
