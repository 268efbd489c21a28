#pragma once
// The one request layer: URL building, headers, JSON bodies, decoding, and a result that
// tells a transport failure apart from an HTTP status. No retries.
#include "platform/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace velk::http {

// Redirected: the server answered with a redirect, which is never followed. TooLarge: the reply
// passed the size a reply may have and was abandoned.
enum class Transport { None, Refused, Lost, Unresolved, TimedOut, Redirected, TooLarge, Other };

// What became of a session the server refused (401) on the way: untouched (the request carried
// no session token, or no renewal is installed), renewed (a read was sent again with the new
// token; a write was not), or not renewable.
enum class SessionRenewal { None, Renewed, Failed };

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
using Query = std::vector<std::pair<QString, QString>>;

struct Request {
    QByteArray method = "GET";
    QString url;                 // full URL text; a fixed query in it is encoded like the rest
    Query query;                 // options appended after the URL's own query
    Headers headers;
    std::optional<QByteArray> body;
    int timeoutMs = 0;           // 0: a read ends when the server stalls, a write at writeDeadlineMs
};

struct Response {
    Transport transport = Transport::None;
    QString transportMessage;    // set when the request never got a status
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray requestUrl;       // the URL as sent, encoded
    QDateTime date;              // the server's clock when it answered ("Date"); invalid when absent
    SessionRenewal renewal = SessionRenewal::None; // after a 401 on the way (the final status may be 401 still)

    bool failedInTransport() const { return transport != Transport::None; }
    // Body decoded as UTF-8 (invalid bytes replaced).
    QString text() const;
    // Body decoded by the charset of Content-Type; UTF-8 when none is named.
    QString textByCharset() const;
    // Body parsed as UTF-8 JSON; throws on malformed bytes or text.
    Json json() const;
};

// Thrown by `fetch` when no status arrived (refused, lost, unresolved, timed out).
class TransportFailure : public std::runtime_error {
public:
    TransportFailure(Transport kind, const QString &message)
        : std::runtime_error(message.toStdString()), kind(kind) {}
    Transport kind;
};

// Thrown before sending when the token a request needs is not held.
class MissingToken : public std::runtime_error {
public:
    MissingToken() : std::runtime_error("No hay sesión iniciada.") {}
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as a UTC moment; invalid when it is not one.
QDateTime readHttpDate(const QByteArray &text);

// Percent-encodes UTF-8 bytes keeping letters, digits and - _ . ! ~ * ' ( ).
QString encodeComponent(const QString &value);
// The URL of a request: every query value (the URL's own fixed query included) encoded
// as a component; option names, "=" and "&" as they are.
QUrl buildUrl(const QString &url, const Query &query = {});

// Sends and never throws; a time-out or a connection problem shows in `transport`.
QCoro::Task<Response> send(Request request);
// The requests sent and not yet answered (or failed), across the program.
int requestsInFlight();
// Sends and throws TransportFailure when no status arrived.
QCoro::Task<Response> fetch(Request request);

QCoro::Task<Response> get(QString url, Headers headers, Query query = {}, int timeoutMs = 0);
QCoro::Task<Response> post(QString url, Headers headers, QByteArray body, int timeoutMs = 0);
QCoro::Task<Response> put(QString url, Headers headers, QByteArray body, int timeoutMs = 0);

// "Content-Type" header values.
inline constexpr const char *kJsonUtf8 = "application/json; charset=UTF-8";
inline constexpr const char *kJson = "application/json";

// {"Content-Type": contentType, "Authorization": token}; throws MissingToken when no token.
Headers withAuth(const std::optional<QString> &token, const char *contentType = kJsonUtf8);
Headers contentOnly(const char *contentType = kJson);

// Renews the session after a request sent with the Authorization value `sent` was refused with
// 401: gives Renewed with the value to send from now on, Failed when the session could not be
// renewed, None when `sent` was no session's token (the reply is left as it is).
using SessionRenewer = std::function<QCoro::Task<std::pair<SessionRenewal, QByteArray>>(QByteArray sent)>;
// Installed once by the sign-in layer. A 401 to a request carrying an Authorization header then
// asks it once: a read is sent again with the renewed token; a write is not (whether it ran is
// for its caller to find out by its key before sending it again).
void setSessionRenewer(SessionRenewer renewer);

// The process-wide client; created on first use on the GUI thread.
QNetworkAccessManager &client();
// The start-up step that installs the client's settings.
void installClientSettings();

QString transportName(Transport t);
// Whether a request that failed with this error may have reached the server and run there:
// a refused connection, an unknown host or a missing token never carried it.
bool mayHaveReachedServer(const std::exception &failure);

} // namespace velk::http
