#pragma once
// The iDempiere REST server stand-in: listens on loopback, answers as the real server does,
// records every request and fails on demand. Everything runs on the thread of this object.
#include "sim_types.h"
#include "sim_writes.h"

#include <QDateTime>
#include <QHash>
#include <deque>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QTcpSocket;

namespace velksim {

class HttpFront;
class Documents;
class Windows;
class Processes;
class YappyService;

enum class Seed {
    Empty, // the dictionary only, no rows
    Demo,  // the demo shop of sim/seed/demo.json
    Large, // the demo shop plus 50,000 products and 20,000 customers
};

// Who may call a route.
enum class Access {
    Public,     // no Authorization header needed
    AnyToken,   // a first token or a session token
    Session,    // a session token only
};

// A request as a route handler sees it.
struct RouteRequest {
    const RecordedRequest &http;
    QHash<QString, QString> params; // the {placeholders} of the route's pattern, decoded
    const Session *session;         // null on public routes
    Json body() const { return http.json(); }
};

using RouteHandler = std::function<Reply(const RouteRequest &)>;

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(Seed seed = Seed::Demo, QObject *parent = nullptr);
    explicit Simulator(QObject *parent) : Simulator(Seed::Demo, parent) {}
    ~Simulator() override;

    // Listens on 127.0.0.1; 0 takes a free port. Gives the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString baseUrl() const;

    // --- time and tokens ---
    // The clock behind token expiry and the Created/Updated stamps.
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;
    // Session tokens (and first tokens) expire this long after they were issued.
    void setTokenLifetimeSeconds(qint64 seconds) { m_tokenLifetimeMs = seconds * 1000; }
    // Every token issued so far becomes invalid (401 with the "expired" body).
    void expireAllTokens();
    // A session for tests that skip the sign-in: gives "Bearer <token>".
    QString issueSessionToken(qint64 userId, qint64 clientId, qint64 roleId, qint64 orgId, qint64 warehouseId = 0);
    // The session behind an Authorization value ("Bearer ..." or the bare token); null when unknown.
    const Session *session(const QString &authorization) const;

    // --- recorded requests ---
    const std::vector<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); m_answered.clear(); }
    // The requests whose path starts with `pathPrefix` (and whose method matches, when given).
    std::vector<RecordedRequest> requestsTo(const QString &pathPrefix, const QByteArray &method = {}) const;
    int countRequests(const QString &pathPrefix, const QByteArray &method = {}) const;
    // The last such request; none when there is none.
    std::optional<RecordedRequest> lastRequest(const QString &pathPrefix, const QByteArray &method = {}) const;
    // How many recorded requests got their outcome on the wire: the reply written (also a
    // failure's or a late one's) or the connection dropped. A test that waits for a delayed or
    // lost reply waits on this (or on answered()), never on a time.
    int countAnswered(const QString &pathPrefix, const QByteArray &method = {}) const;

signals:
    // A recorded request's reply was handed to its connection, or the connection was dropped.
    void answered(const velksim::RecordedRequest &request);

public:

    // --- failures ---
    // The next `failure.count` requests whose method matches (empty or "*": any) and whose path
    // starts with `pathPrefix` get the failure instead of their answer. Failures queue in order.
    // A dropped connection: Qt's HTTP client may send a read once more on a new connection when
    // the first closes without an answer, so the same request (method, path, query and body)
    // arriving again within 2 seconds is dropped once more and not recorded. A test that repeats
    // the request at once on purpose calls clearFailures() first. A failure after the request
    // ran (afterCommit, commitThenClose, lostReply, slowReply) swallows nothing: a copy sent
    // again runs and is recorded, as on the server.
    // Inside a batch, each operation takes a pending failure whose method and path match its
    // own (a drop there gives that operation a 500 without a body).
    void failNext(const QByteArray &method, const QString &pathPrefix, Failure failure);
    // The pending failure that a request with this method and path would take, taken off the
    // queue (the batch service lets each of its operations take one).
    std::optional<Failure> takePendingFailure(const RecordedRequest &request);
    // Forgets pending failures and the resends a drop still waits for.
    void clearFailures();
    // Lets the first `count` held failures (Failure::heldUntilReleased) go, in the order their
    // requests came (all of them by default); how many are held.
    void releaseHeld(int count = -1);
    int heldCount() const { return int(m_held.size()); }
    // The longest request target (path and query as sent) the server reads; a longer one gets
    // 414 without a body, as from the servlet container in front of the REST plugin, whose
    // request buffer holds 8 KB. 0: no limit.
    void setMaxRequestTargetBytes(int bytes) { m_maxTargetBytes = bytes; }

    // --- data ---
    Database &database() { return *m_db; }
    // A table by name (case-insensitive); aborts on an unknown table (a fixture mistake).
    Table &table(const QString &name);
    void setRecords(const QString &table, const std::vector<Json> &records);
    qint64 nextId(const QString &table);

    // --- extension ---
    // A route for later features (windows, processes, charts, batch, Yappy). The pattern is a
    // path with {name} segments ("/api/v1/processes/{slug}"); routes added later win over
    // earlier ones and over the built-in model routes.
    void addRoute(const QByteArray &method, const QString &pattern, RouteHandler handler, Access access = Access::Session);
    // Replaces the stand-in document action of model writes.
    void setDocActionHandler(DocActionHandler handler) { m_docAction = std::move(handler); }
    // The context for writes made by route handlers on behalf of a session.
    WriteContext writeContext(const Session &session);

    // Standard replies.
    static Reply recordNotFound(const QString &id);
    // A request answered as if it had arrived, without recording it or injecting failures (the
    // batch service runs its operations through it).
    Reply answer(const RecordedRequest &request);

    // --- services: windows, processes, batch, charts, Yappy ---
    // The document rules behind every write (line amounts, totals, the document engine) and the
    // electronic-invoice provider's answer (Documents::fiscalReply).
    Documents &documents() { return *m_documents; }
    // The window service; lastIgnoredKeys() shows what the last window request skipped.
    Windows &windows() { return *m_windows; }
    // The process service: define(), setOutcome().
    Processes &processes() { return *m_processes; }
    // The Yappy QR service under /yappy: settings(), scriptNext(), transactions().
    YappyService &yappy() { return *m_yappy; }
    // The next `count` document actions (of model writes, windows and processes) fail with
    // 500 "Can't perform document action" and `detail`; what they belong to rolls back.
    void failNextDocAction(const std::string &detail, int count = 1);

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        RouteHandler handler;
        Access access;
    };
    struct PendingFailure {
        QByteArray method;
        QString pathPrefix;
        Failure failure;
    };
    // A dropped request that the HTTP client may send again on a new connection: its first copy
    // is dropped whenever it comes within the window; the client's further copies follow one
    // another with no other request between them, and a request of another kind ends them.
    struct DroppedEcho {
        QByteArray signature;
        int remaining;
        int further;
        qint64 untilMs;
    };

    void handle(RecordedRequest request, QTcpSocket *socket);
    void noteAnswered(const RecordedRequest &request);
    Reply route(const RecordedRequest &request);
    std::optional<Failure> takeFailure(const RecordedRequest &request);
    bool isDropEcho(const RecordedRequest &request);
    bool targetTooLong(const RecordedRequest &request) const;
    void installBuiltInRoutes();
    void installServices();
    void loadSeed(Seed seed);

    // Authorization: the session of the header, or the 401 reply.
    std::variant<const Session *, Reply> authorize(const RecordedRequest &request, Access access) const;

    Reply postTokens(const RouteRequest &r);
    Reply authRoles(const RouteRequest &r);
    Reply authOrganizations(const RouteRequest &r);
    Reply authWarehouses(const RouteRequest &r);
    Reply modelList(const RouteRequest &r);
    Reply modelGet(const RouteRequest &r);
    Reply modelCreate(const RouteRequest &r);
    Reply modelUpdate(const RouteRequest &r);
    Reply modelDelete(const RouteRequest &r);

    std::unique_ptr<Database> m_db;
    std::unique_ptr<HttpFront> m_front;
    quint16 m_port = 0;
    std::function<QDateTime()> m_clock;
    qint64 m_tokenLifetimeMs = 60 * 60 * 1000;
    std::map<std::string, Session> m_tokens;
    std::vector<Route> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::pair<QByteArray, QString>> m_answered; // method and path, in answer order
    std::vector<PendingFailure> m_failures;
    std::vector<DroppedEcho> m_droppedEchoes;
    std::vector<std::function<void()>> m_held;
    DocActionHandler m_docAction;
    std::deque<std::string> m_docActionFailures;
    std::unique_ptr<Documents> m_documents;
    std::unique_ptr<Windows> m_windows;
    std::unique_ptr<Processes> m_processes;
    std::unique_ptr<YappyService> m_yappy;
    int m_maxTargetBytes = 8192;
};

} // namespace velksim
