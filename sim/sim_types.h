#pragma once
// Small value types shared by the simulator's parts: JSON, errors, replies, recorded requests.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velksim {

// Same type as the client's records: member order and 10.0 vs 10 are kept.
using Json = nlohmann::ordered_json;

// A whole number given as an integer, a whole double or a numeric text; none otherwise.
std::optional<qint64> idValue(const Json &value);

inline QString qs(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string us(const QString &s) { return s.toStdString(); }

// A refusal in the server's error form {"title","status","detail"}; `noBody` gives the status alone.
struct ApiError : std::runtime_error {
    ApiError(int status, std::optional<std::string> title, std::string detail, bool noBody = false)
        : std::runtime_error(detail), status(status), title(std::move(title)), detail(std::move(detail)), noBody(noBody) {}
    static ApiError badRequest(std::string detail) { return {400, std::nullopt, std::move(detail)}; }
    static ApiError notFound(std::string title, std::string detail) { return {404, std::move(title), std::move(detail)}; }
    static ApiError saveError(std::string detail) { return {500, std::string("Save error"), std::move(detail)}; }
    int status;
    std::optional<std::string> title;
    std::string detail;
    bool noBody;
};

// What a route answers; the body is sent as it is.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static Reply json(int status, const Json &value);
    static Reply error(const ApiError &e);
    static Reply error(int status, std::optional<std::string> title, std::string detail);
    static Reply empty(int status);
};

// One request as it reached the simulator.
struct RecordedRequest {
    QByteArray method;
    QString path;                                   // percent-decoded, without the query
    QByteArray rawQuery;                            // as sent, still encoded
    std::vector<std::pair<QString, QString>> query; // decoded ("+" is a blank, as servlets read it)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The last value of a query option; a null QString when absent.
    QString queryValue(const QString &name) const;
    bool hasQuery(const QString &name) const;
    // Header lookup, case-insensitive; empty when absent.
    QByteArray header(QByteArrayView name) const;
    // The body as JSON; a discarded value when it is not JSON.
    Json json() const;
};

// An injected fault for the next requests of a route.
struct Failure {
    int status = 500;          // 0: answer normally (after `delayMs`)
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool dropConnection = false; // close the socket without answering (after `delayMs`)
    int count = 1;               // how many requests it applies to; -1: until cleared
    // Run the request when it arrives (committing what it writes), then, after `delayMs`, drop
    // the connection or write this failure's status and body in place of the real reply (the
    // real reply itself when `status` is 0).
    bool afterRunning = false;
    // With `afterRunning` and `dropConnection`: close the connection in order (no reset), after
    // writing nothing of the real reply (0) or its head and half of its body (-1).
    bool closeInOrder = false;
    int replyBytesBeforeClose = 0;
    // With `delayMs` and no `afterRunning`: the request runs when the delay ends even when the
    // client has given up meanwhile, as a server that is still working on it commits late.
    bool runsWhenAbandoned = false;
    // With `afterRunning` and status 0: the real reply's body as the client gets it.
    std::function<QByteArray(const QByteArray &)> rewriteBody;
    // In place of `delayMs`: what the failure does waits until the test lets it go
    // (Simulator::releaseHeld), however long the client and the test take meanwhile.
    bool held = false;
    // The client gets this failure (a dropped or closed connection, a status) while the request
    // itself waits, uncommitted, until the test lets it run (Simulator::releaseHeld): a front that
    // gave up on the request while the server behind it commits it later.
    bool commitsWhenReleased = false;

    static Failure withStatus(int status, QByteArray body = {}, QByteArray contentType = "application/json");
    // A JSON error body in the server's form.
    static Failure apiError(int status, const std::string &detail);
    // A reverse proxy's HTML page.
    static Failure htmlPage(int status = 502);
    // A 200 whose body is cut-off JSON.
    static Failure malformedJson(int status = 200);
    static Failure delay(int ms);
    static Failure drop(int delayMs = 0);
    // The same failure, given after the request has run and committed.
    static Failure afterCommit(Failure failure);
    // The server commits the request, then closes the connection without a byte of reply.
    static Failure commitThenClose();
    // The server commits the request and starts its reply; the connection breaks halfway
    // through the body.
    static Failure lostReply();
    // The server commits the request at once and answers `ms` later.
    static Failure slowReply(int ms);
    // The server holds the request `ms` before it runs, then commits it whether the client still
    // waits or not, and answers the client when it is still there.
    static Failure lateCommit(int ms);
    // The request runs and the client gets its real reply with the body passed through
    // `rewrite` (a member doubled, a value no client can read, ...).
    static Failure rewrittenReply(std::function<QByteArray(const QByteArray &)> rewrite);
    // The reply's top-level object with a second "id" member after its own, naming another record.
    static Failure duplicatedId(qint64 otherId);
    // The same failure, held until Simulator::releaseHeld() lets it go: delay(0) held answers
    // normally then, slowReply(0) held commits at once and answers then, drop() held drops then.
    static Failure heldUntilReleased(Failure failure);
    // `answer` (drop(), commitThenClose()'s orderly close, withStatus(502), ...) goes to the
    // client now; the request runs and commits only when Simulator::releaseHeld lets it go.
    static Failure answerNowCommitWhenReleased(Failure answer);
};

} // namespace velksim

namespace velksim {

// A signed-in user as a token stands for it.
struct Session {
    std::string token;
    bool full = false; // a session token (with client, role, organisation); else a first token
    qint64 userId = 0;
    qint64 clientId = 0;
    qint64 roleId = 0;
    qint64 orgId = 0;
    qint64 warehouseId = 0;
    std::string language;
    qint64 expiresMs = 0;
};

} // namespace velksim
