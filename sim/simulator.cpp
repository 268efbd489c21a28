/*
 * Serves a simulated ERP REST server over loopback HTTP, with its data in an in-process Database.
 * Each request that the front parses goes to handle(), which drops repeats of earlier dropped
 * reads, records the request, applies a queued failure if one matches, and otherwise calls
 * route(). route() picks the handler by path and method after authorize() has checked the token
 * against m_tokens. Handlers read or write m_db and return a Reply or throw ApiError. Seeds,
 * routes and services are set up in the constructor; listen() comes after it, and baseUrl()
 * depends on the port it obtained.
 */
#include "simulator.h"

#include "sim_documents.h"
#include "sim_http.h"
#include "sim_processes.h"
#include "sim_seed.h"
#include "sim_windows.h"
#include "sim_yappy.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <set>

namespace velksim {

// The simulator's own diagnostics: QT_LOGGING_RULES="velk.sim.debug=true" lists every request.
Q_LOGGING_CATEGORY(lcSim, "velk.sim", QtInfoMsg)

namespace {

// Shared by the login and auth lookup handlers: the title stays the same and only the detail tells
// which check refused.
Reply authenticateError(const std::string &detail)
{
    return Reply::error(401, std::string("Authenticate error"), detail);
}

// The URL alphabet without padding keeps dots out of the encoded parts, so the two dots newToken()
// adds are the only separators.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token shaped like the server's signed tokens; only the simulator reads it back, by value.
std::string newToken(const char *kind, qint64 userId, qint64 expiresMs)
{
    const QByteArray header = R"({"kid":"idempiere","alg":"HS512"})";
    // The payload gives the expiry in seconds, so 1500 ms becomes 1; the expiry that authorize()
    // enforces is the millisecond value kept in the Session.
    const QByteArray payload = QByteArray(R"({"sub":")") + kind + R"(","AD_User_ID":)" + QByteArray::number(userId)
        + R"(,"exp":)" + QByteArray::number(expiresMs / 1000) + "}";
    // The signature is random, not computed. Its 48 bytes become 64 characters and keep two tokens
    // for the same user and expiry apart, which matters because m_tokens is keyed by the token
    // text.
    QByteArray signature(48, Qt::Uninitialized);
    for (char &c : signature)
        c = char(QRandomGenerator::global()->bounded(256));
    return (base64Url(header) + "." + base64Url(payload) + "." + base64Url(signature)).toStdString();
}

// "2026-07-22T18:23:22Z": the instant as the server's runtime prints it.
std::string isoInstant(qint64 ms)
{
    // Rounds down to the whole second, so 1999 ms prints as second 1. The Z is appended by hand,
    // as the time is already in UTC.
    return QDateTime::fromMSecsSinceEpoch(ms - ms % 1000, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        .toStdString() + "Z";
}

std::optional<qint64> idOf(const Json &v)
{
    return idValue(v);
}

// The whole text has to be a number: "12" gives 12, while "12a" and an empty text give no id.
// findRecord() relies on this to tell a record id from a uid.
std::optional<qint64> idOf(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

bool sameCell(const Row &row, int column, qint64 id)
{
    // The type is checked first because get() would throw on a null or text cell; such a cell
    // matches no id.
    const Json &c = row.cell(column);
    return c.is_number_integer() && c.get<qint64>() == id;
}

bool active(const TableDef &def, const Row &row)
{
    // A table without an active column counts all its rows as active. Where the column exists,
    // only a cell that is exactly true passes, so null is inactive.
    return def.isActiveCol < 0 || row.cell(def.isActiveCol) == Json(true);
}

std::string textCell(const Table &t, const Row &row, const char *column)
{
    // A column the table lacks and a cell that is not text both give an empty string, so callers
    // cannot tell these cases apart.
    const int c = t.def().find(column);
    return c >= 0 && row.cell(c).is_string() ? row.cell(c).get<std::string>() : std::string();
}

qint64 idCell(const Table &t, const Row &row, const char *column)
{
    const int c = t.def().find(column);
    // -1 marks a missing id, because 0 is a usable value here: it is the default organisation in
    // postTokens().
    return c >= 0 && row.cell(c).is_number_integer() ? row.cell(c).get<qint64>() : -1;
}

QByteArray requestSignature(const RecordedRequest &r)
{
    // Headers are left out, so a repeat counts as the same request even if its headers differ. The
    // body is included, which keeps two logins with different credentials apart.
    return r.method + ' ' + r.path.toUtf8() + '?' + r.rawQuery + '\n' + r.body;
}

OptionList optionList(const RecordedRequest &r, bool singleRecord)
{
    OptionList out;
    for (const auto &[k, v] : r.query) {
        // For a single record, options other than $select and $expand are dropped silently before
        // the parser sees them, so a $filter there is ignored.
        if (singleRecord && k != QLatin1String("$select") && k != QLatin1String("$expand"))
            continue;
        out.emplace_back(k.toStdString(), v.toStdString());
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- set-up

Simulator::Simulator(Seed seed, QObject *parent)
    : QObject(parent), m_db(std::make_unique<Database>())
{
    m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    // The database asks now() each time instead of taking a copy of m_clock, so a later setClock()
    // moves the database's time too.
    m_db->clock = [this] { return now(); };
    m_docAction = defaultDocAction;
    loadSeed(seed);
    installBuiltInRoutes();
    installServices();
    m_front = std::make_unique<HttpFront>([this](RecordedRequest r, QTcpSocket *s) { handle(std::move(r), s); },
                                          [this] { return now(); });
}

Simulator::~Simulator() = default;

void Simulator::loadSeed(Seed seed)
{
    // The seeds build on each other: the dictionary is loaded for each choice, Demo adds the demo
    // data, and Large adds its catalogue on top of the demo data.
    seeds::loadDictionary(*m_db);
    if (seed == Seed::Demo || seed == Seed::Large)
        seeds::loadDemo(*m_db);
    if (seed == Seed::Large)
        seeds::addLargeCatalogue(*m_db);
}

quint16 Simulator::listen(quint16 port)
{
    // Binds to loopback only. A result of 0 means failure, and then the seeded addresses stay as
    // they are. pointAtServer() has to follow the assignment, since baseUrl() reads m_port.
    m_port = m_front->listen(QHostAddress::LocalHost, port);
    if (m_port)
        seeds::pointAtServer(*m_db, baseUrl());
    return m_port;
}

QString Simulator::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void Simulator::setClock(std::function<QDateTime()> clock)
{
    // The function must not be empty, as now() calls it unchecked. Tokens store an absolute
    // expiry, so moving the clock forward can expire those already issued.
    m_clock = std::move(clock);
}

QDateTime Simulator::now() const
{
    return m_clock();
}

// ---------------------------------------------------------------- tokens

void Simulator::expireAllTokens()
{
    // One second in the past satisfies the test in authorize() at once. Taking the minimum keeps
    // the earlier expiry of a token that had already run out, and leaving the entries in the map
    // lets the 401 text name that instant.
    const qint64 t = now().toMSecsSinceEpoch() - 1000;
    for (auto &[token, s] : m_tokens)
        s.expiresMs = std::min(s.expiresMs, t);
}

QString Simulator::issueSessionToken(qint64 userId, qint64 clientId, qint64 roleId, qint64 orgId, qint64 warehouseId)
{
    // Skips the login: the ids are stored as given, without a check against the user's grants. The
    // result is a complete Authorization value, while the map key is the token without "Bearer ".
    Session s;
    s.full = true;
    s.userId = userId;
    s.clientId = clientId;
    s.roleId = roleId;
    s.orgId = orgId;
    s.warehouseId = warehouseId;
    s.language = "en_US";
    s.expiresMs = now().toMSecsSinceEpoch() + m_tokenLifetimeMs;
    s.token = newToken("session", userId, s.expiresMs);
    m_tokens[s.token] = s;
    return QStringLiteral("Bearer ") + qs(s.token);
}

const Session *Simulator::session(const QString &authorization) const
{
    // Accepts the bare token as well as the header form, and does not look at the expiry, so an
    // expired session is still found. An unknown token gives null.
    QString t = authorization.trimmed();
    if (t.startsWith(QLatin1String("Bearer ")))
        t = t.mid(7).trimmed();
    const auto it = m_tokens.find(us(t));
    return it == m_tokens.end() ? nullptr : &it->second;
}

std::variant<const Session *, Reply> Simulator::authorize(const RecordedRequest &request, Access access) const
{
    // A public route gets a null session even when the request carries a valid token, so its
    // handler must not use the session.
    if (access == Access::Public)
        return static_cast<const Session *>(nullptr);
    const QByteArray header = request.header("Authorization").trimmed();
    if (!header.startsWith("Bearer "))
        return Reply::empty(401);
    const std::string token = header.mid(7).trimmed().toStdString();
    const qint64 nowMs = now().toMSecsSinceEpoch();
    const auto it = m_tokens.find(token);
    // An unknown token gets the same answer as an expired one. Having no expiry of its own, it is
    // reported as expired now. A token is already invalid at the exact millisecond of its expiry.
    if (it == m_tokens.end() || nowMs >= it->second.expiresMs) {
        const qint64 when = it == m_tokens.end() ? nowMs : it->second.expiresMs;
        return Reply::json(401, Json{{"title", "The Token has expired on " + isoInstant(when) + "."}, {"status", 401}});
    }
    // A login token, issued before a role is chosen, is not full: it passes for AnyToken routes
    // and is refused here for Session routes.
    if (access == Access::Session && !it->second.full)
        return Reply::empty(401);
    return &it->second;
}

// ---------------------------------------------------------------- requests

void Simulator::handle(RecordedRequest request, QTcpSocket *socket)
{
    // This comes before recording, so a dropped repeat neither shows up in the request counts nor
    // uses up a queued failure.
    if (isDropEcho(request)) {
        HttpFront::drop(socket);
        return;
    }
    // Recorded on arrival, before any answer, so a test can see a request that is still held or
    // delayed.
    m_requests.push_back(request);
    // Checked before takeFailure(), so a target that is too long leaves the queued failures for
    // later requests.
    if (targetTooLong(request)) {
        m_front->writeReply(socket, Reply::empty(414));
        noteAnswered(request);
        return;
    }
    const std::optional<Failure> failure = takeFailure(request);
    if (!failure) {
        m_front->writeReply(socket, route(request));
        noteAnswered(request);
        return;
    }
    // The answer may be sent long after this call. The QPointer turns null if the socket is
    // deleted meanwhile, where a plain pointer would dangle.
    QPointer<QTcpSocket> guard(socket);
    // The queued call keeps its own copy of the request and discards the reply of route(), so it
    // works whatever happens to the socket. Until releaseHeld() runs it, the data is unchanged
    // although the client has its answer.
    if (failure->commitsWhenReleased) {
        // The front answers now; the server commits the request when the test lets it.
        m_held.push_back([this, request] { route(request); });
        if (failure->dropConnection) {
            if (failure->closeInOrder)
                HttpFront::close(guard);
            else
                HttpFront::drop(guard);
        } else {
            m_front->writeReply(guard, Reply{failure->status, failure->body, failure->contentType});
        }
        noteAnswered(request);
        return;
    }
    // A request that runs before its failure commits when it arrives, as on a server whose
    // answer is lost or late on the way back.
    std::optional<Reply> ran;
    // Besides the reply, ran records that the request was already carried out; the branches below
    // test it so that a write is not applied twice.
    if (failure->afterRunning)
        ran = route(request);
    // The outcome is packed into a function that owns copies of all it needs, because it may run
    // now, from a timer or from releaseHeld(), after handle() has returned.
    auto act = [this, f = *failure, request = std::move(request), ran = std::move(ran), guard] {
        if (!guard || guard->state() == QAbstractSocket::UnconnectedState) {
            // the client has gone (its connection closed, whether or not the socket is deleted
            // yet); a server still working on the request commits it all the same
            if (f.runsWhenAbandoned && !ran)
                route(request);
            noteAnswered(request);
            return;
        }
        // Whatever the branch below does, the request has had its outcome when it returns.
        auto noted = qScopeGuard([this, &request] { noteAnswered(request); });
        // Reading *ran is valid in this branch, since afterRunning made route() run before the
        // function was built.
        if (f.dropConnection && f.afterRunning) {
            // Committed: a copy that the client sends again runs like any request, as it would on
            // the server.
            if (f.replyBytesBeforeClose != 0)
                m_front->writeHalfReply(guard, *ran);
            if (f.closeInOrder)
                HttpFront::close(guard);
            else
                HttpFront::drop(guard);
            return;
        }
        // Dropped before route() was called, so nothing is committed. For a read or a login, the
        // entry noted here allows one first copy and two further ones, within ten seconds of real
        // time.
        if (f.dropConnection) {
            // Qt's HTTP client may send a read again on a fresh connection when the first one
            // closes without an answer, at times more than once; those copies are dropped too
            // (see failNext). A write that comes again is the client's own new attempt, and runs.
            // The copy follows at once, but a busy machine may hold the client's thread for
            // seconds before it goes out.
            if (request.method == "GET" || request.path == QLatin1String("/api/v1/auth/tokens"))
                m_droppedEchoes.push_back({requestSignature(request), 1, 2, QDateTime::currentMSecsSinceEpoch() + 10000});
            HttpFront::drop(guard);
            return;
        }
        // Status 0 means the request's own reply is used, altered by rewriteBody if that is set.
        // With another status the prepared reply goes out instead, even when the request has
        // already run and changed data.
        if (f.status == 0 && f.rewriteBody) {
            Reply reply = ran ? *ran : route(request);
            reply.body = f.rewriteBody(reply.body);
            m_front->writeReply(guard, reply);
        } else if (f.status == 0)
            m_front->writeReply(guard, ran ? *ran : route(request));
        else
            m_front->writeReply(guard, Reply{f.status, f.body, f.contentType});
    };
    // Holding takes precedence over a delay. The timer has this object as its context, so a
    // delayed answer is discarded if the simulator is destroyed first.
    if (failure->held)
        m_held.push_back(std::move(act));
    else if (failure->delayMs > 0)
        QTimer::singleShot(failure->delayMs, this, std::move(act));
    else
        act();
}

void Simulator::releaseHeld(int count)
{
    // A negative count, or one at least as large as the queue, releases everything. With three
    // held and a count of 2, the first two to arrive run in order and the third stays.
    const auto end = count < 0 || std::size_t(count) >= m_held.size() ? m_held.end() : m_held.begin() + count;
    // The functions are moved out and erased from the queue before the first one runs, so a call
    // that adds to m_held cannot disturb this loop.
    std::vector<std::function<void()>> going(std::make_move_iterator(m_held.begin()), std::make_move_iterator(end));
    m_held.erase(m_held.begin(), end);
    for (auto &act : going)
        act();
}

bool Simulator::targetTooLong(const RecordedRequest &request) const
{
    // A limit of 0 or less switches the check off.
    if (m_maxTargetBytes <= 0)
        return false;
    // The path is percent-encoded for counting, with its slashes kept, and 1 is added for the
    // question mark even without a query. Path "/a b" with query "x=1" counts 6 + 1 + 3 = 10
    // bytes.
    const qsizetype target = QUrl::toPercentEncoding(request.path, "/").size() + 1 + request.rawQuery.size();
    return target > m_maxTargetBytes;
}

bool Simulator::isDropEcho(const RecordedRequest &request)
{
    // Real time is used, not now(), because the limit concerns a real client's retry and must not
    // shift with a test clock. The call changes the counters, so it belongs once per request.
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    const QByteArray signature = requestSignature(request);
    // Once its first copy came, another request in between is the client moving on: a copy that
    // comes after it is a new attempt, and runs.
    for (DroppedEcho &e : m_droppedEchoes)
        if (e.signature != signature && e.remaining <= 0)
            e.further = 0;
    // Removes entries that are used up or past their time before matching, so a request equal to
    // one of them runs normally.
    m_droppedEchoes.erase(std::remove_if(m_droppedEchoes.begin(), m_droppedEchoes.end(),
                                         [t](const DroppedEcho &e) {
                                             return (e.remaining <= 0 && e.further <= 0) || e.untilMs < t;
                                         }),
                          m_droppedEchoes.end());
    for (DroppedEcho &e : m_droppedEchoes) {
        if (e.signature != signature)
            continue;
        // The first copy uses remaining, later ones use further. From 1 and 2, three copies in a
        // row are dropped and the fourth runs. If a different request arrives after the first
        // copy, further becomes 0 and the next copy already runs.
        if (e.remaining > 0)
            --e.remaining;
        else
            --e.further;
        return true;
    }
    return false;
}

void Simulator::failNext(const QByteArray &method, const QString &pathPrefix, Failure failure)
{
    // "*" is stored as an empty method, which takeFailure() matches with any request. Failures are
    // tried in the order they were added.
    m_failures.push_back({method == "*" ? QByteArray() : method.toUpper(), pathPrefix, std::move(failure)});
}

void Simulator::clearFailures()
{
    // Also forgets the reads whose copies were to be dropped. Answers already held stay in m_held
    // until releaseHeld().
    m_failures.clear();
    m_droppedEchoes.clear();
}

std::optional<Failure> Simulator::takePendingFailure(const RecordedRequest &request)
{
    // Takes from the same queue as handle(), so each call that finds a match uses up one
    // occurrence.
    return takeFailure(request);
}

std::optional<Failure> Simulator::takeFailure(const RecordedRequest &request)
{
    // The first match in order of registration wins, so an earlier broad prefix hides a later,
    // more specific one until it is used up.
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        if (!it->method.isEmpty() && it->method != request.method)
            continue;
        if (!request.path.startsWith(it->pathPrefix))
            continue;
        // Copied before the count changes, because the erase below invalidates the iterator. A
        // count of 2 serves two requests and is then removed; a count that starts at 0 or below
        // stays until clearFailures().
        Failure f = it->failure;
        if (it->failure.count > 0 && --it->failure.count == 0)
            m_failures.erase(it);
        return f;
    }
    return std::nullopt;
}

std::vector<RecordedRequest> Simulator::requestsTo(const QString &pathPrefix, const QByteArray &method) const
{
    std::vector<RecordedRequest> out;
    // The path is compared as a plain prefix, so "/api/v1/models/C_Order" also finds requests to
    // "/api/v1/models/C_OrderLine". An empty method matches all methods.
    for (const auto &r : m_requests)
        if (r.path.startsWith(pathPrefix) && (method.isEmpty() || r.method == method))
            out.push_back(r);
    return out;
}

int Simulator::countRequests(const QString &pathPrefix, const QByteArray &method) const
{
    return int(requestsTo(pathPrefix, method).size());
}

void Simulator::noteAnswered(const RecordedRequest &request)
{
    // Stored before the signal, so a slot that calls countAnswered() already sees this request.
    // Dropped connections are noted as well: answered means the outcome is settled, not that a
    // reply was sent.
    m_answered.emplace_back(request.method, request.path);
    emit answered(request);
}

int Simulator::countAnswered(const QString &pathPrefix, const QByteArray &method) const
{
    // A request that is held or delayed is missing here until its outcome, though countRequests()
    // already includes it.
    int n = 0;
    for (const auto &[m, path] : m_answered)
        if (path.startsWith(pathPrefix) && (method.isEmpty() || m == method))
            ++n;
    return n;
}

std::optional<RecordedRequest> Simulator::lastRequest(const QString &pathPrefix, const QByteArray &method) const
{
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
        if (it->path.startsWith(pathPrefix) && (method.isEmpty() || it->method == method))
            return *it;
    return std::nullopt;
}

// ---------------------------------------------------------------- routing

void Simulator::addRoute(const QByteArray &method, const QString &pattern, RouteHandler handler, Access access)
{
    // Empty segments are skipped here and in route(), so a leading, trailing or doubled slash
    // makes no difference to matching.
    m_routes.push_back({method.toUpper(), pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler), access});
}

Reply Simulator::answer(const RecordedRequest &request)
{
    // Goes straight to routing: the request is not recorded, takes no queued failure and is not
    // noted as answered.
    return route(request);
}

Reply Simulator::route(const RecordedRequest &request)
{
    qCDebug(lcSim).noquote() << QString::fromLatin1(request.method) << request.path;
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Remembers that some route fits the path, so that a wrong method ends in 405 and an unknown
    // path in 404.
    bool pathKnown = false;
    // Searched from the newest route back, so a route added later overrides an earlier one with
    // the same method and pattern.
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if (it->segments.size() != parts.size())
            continue;
        QHash<QString, QString> params;
        bool match = true;
        for (qsizetype i = 0; i < parts.size() && match; ++i) {
            const QString &seg = it->segments[i];
            // A segment in braces accepts any text and stores it under the name inside: "{table}"
            // against "C_Order" gives params["table"] = "C_Order". Other segments must match
            // exactly, including case.
            if (seg.startsWith(QLatin1Char('{')) && seg.endsWith(QLatin1Char('}')))
                params.insert(seg.mid(1, seg.size() - 2), parts[i]);
            else
                match = seg == parts[i];
        }
        if (!match)
            continue;
        pathKnown = true;
        if (it->method != request.method)
            continue;
        // Access belongs to the matched route, so it is checked only now; an unknown path or
        // method gets its 404 or 405 even without a token.
        const auto auth = authorize(request, it->access);
        if (std::holds_alternative<Reply>(auth))
            return std::get<Reply>(auth);
        // Handlers report refusals by throwing ApiError from any depth. Other standard exceptions
        // become a 500, so they do not escape into the event loop that delivered the request.
        try {
            return it->handler(RouteRequest{request, params, std::get<const Session *>(auth)});
        } catch (const ApiError &e) {
            return Reply::error(e);
        } catch (const std::exception &e) {
            return Reply::error(500, std::nullopt, e.what());
        }
    }
    return pathKnown ? Reply::empty(405) : Reply::empty(404);
}

void Simulator::installBuiltInRoutes()
{
    using namespace std::placeholders;
    // The auth lookups accept any token because a client holding only a login token needs them to
    // choose its role. The model routes keep the default access; their handlers dereference the
    // session, so that access must not become Public.
    addRoute("POST", QStringLiteral("/api/v1/auth/tokens"), std::bind(&Simulator::postTokens, this, _1), Access::Public);
    addRoute("GET", QStringLiteral("/api/v1/auth/roles"), std::bind(&Simulator::authRoles, this, _1), Access::AnyToken);
    addRoute("GET", QStringLiteral("/api/v1/auth/organizations"), std::bind(&Simulator::authOrganizations, this, _1), Access::AnyToken);
    addRoute("GET", QStringLiteral("/api/v1/auth/warehouses"), std::bind(&Simulator::authWarehouses, this, _1), Access::AnyToken);
    addRoute("GET", QStringLiteral("/api/v1/models/{table}"), std::bind(&Simulator::modelList, this, _1));
    addRoute("GET", QStringLiteral("/api/v1/models/{table}/{id}"), std::bind(&Simulator::modelGet, this, _1));
    addRoute("POST", QStringLiteral("/api/v1/models/{table}"), std::bind(&Simulator::modelCreate, this, _1));
    addRoute("PUT", QStringLiteral("/api/v1/models/{table}/{id}"), std::bind(&Simulator::modelUpdate, this, _1));
    addRoute("DELETE", QStringLiteral("/api/v1/models/{table}/{id}"), std::bind(&Simulator::modelDelete, this, _1));
}

// ---------------------------------------------------------------- authentication

namespace {

// The user's active roles, each with its client.
struct Grant {
    qint64 roleId;
    std::string roleName;
    qint64 clientId;
};

std::vector<Grant> grantsOf(Database &db, qint64 userId)
{
    std::vector<Grant> out;
    Table *links = db.table("AD_User_Roles");
    Table *roles = db.table("AD_Role");
    if (!links || !roles)
        return out;
    // Joins the user's role links to the roles. Both rows must be active, and the client is taken
    // from the role, not from the link.
    const int userCol = links->def().find("AD_User_ID");
    const int roleCol = links->def().find("AD_Role_ID");
    for (const auto &l : links->rows()) {
        if (!active(links->def(), *l) || !sameCell(*l, userCol, userId) || !l->cell(roleCol).is_number_integer())
            continue;
        const Row *role = roles->find(l->cell(roleCol).get<qint64>());
        if (!role || !active(roles->def(), *role))
            continue;
        out.push_back({role->id, textCell(*roles, *role, "Name"), idCell(*roles, *role, "AD_Client_ID")});
    }
    return out;
}

std::vector<std::pair<qint64, std::string>> orgsOf(Database &db, qint64 roleId)
{
    std::vector<std::pair<qint64, std::string>> out;
    Table *access = db.table("AD_Role_OrgAccess");
    Table *orgs = db.table("AD_Org");
    if (!access || !orgs)
        return out;
    const int roleCol = access->def().find("AD_Role_ID");
    // Several access rows may name the same organisation; seen keeps the first one. Rows for 11, 0
    // and 11 give 0 and 11, as the result is sorted by id.
    std::set<qint64> seen;
    for (const auto &a : access->rows()) {
        if (!active(access->def(), *a) || !sameCell(*a, roleCol, roleId))
            continue;
        const qint64 orgId = idCell(*access, *a, "AD_Org_ID");
        const Row *org = orgs->find(orgId);
        // The insert comes last in the condition, so an organisation is marked as seen only when
        // it exists and is active.
        if (org && active(orgs->def(), *org) && seen.insert(orgId).second)
            out.emplace_back(orgId, textCell(*orgs, *org, "Name"));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<qint64, std::string>> warehousesOf(Database &db, qint64 clientId, qint64 orgId)
{
    std::vector<std::pair<qint64, std::string>> out;
    Table *wh = db.table("M_Warehouse");
    if (!wh)
        return out;
    // Both the organisation and the client have to match, because organisation 0 by itself would
    // not tie a warehouse to one client.
    for (const auto &w : wh->rows())
        if (active(wh->def(), *w) && idCell(*wh, *w, "AD_Org_ID") == orgId && idCell(*wh, *w, "AD_Client_ID") == clientId)
            out.emplace_back(w->id, textCell(*wh, *w, "Name"));
    return out;
}

// The levels go from the outermost inwards; refusal() checks up to the named one and ignores the
// arguments beyond it.
enum class Upto { Client, Role, Organization };

// Checks a choice of client, role and organisation against the user's grants, as far as `upto`;
// gives the "Authenticate error" detail of the first that the user may not use.
std::optional<std::string> refusal(Database &db, const std::vector<Grant> &grants, Upto upto, std::optional<qint64> client,
                                   std::optional<qint64> role = std::nullopt, std::optional<qint64> org = std::nullopt)
{
    // A missing id is refused like a wrong one. When refusal() returns nothing, the ids up to the
    // requested level therefore hold values, and callers dereference them without another test.
    if (!client || std::none_of(grants.begin(), grants.end(), [&](const Grant &g) { return g.clientId == *client; }))
        return "Invalid client";
    if (upto == Upto::Client)
        return std::nullopt;
    // The role must be held under the chosen client. With a single grant of role 102 in client 11,
    // asking for client 11 and role 103 gives "Invalid role", and client 12 already fails above.
    if (!role || std::none_of(grants.begin(), grants.end(), [&](const Grant &g) { return g.roleId == *role && g.clientId == *client; }))
        return "Invalid role";
    if (upto == Upto::Role)
        return std::nullopt;
    const auto orgs = orgsOf(db, *role);
    if (!org || std::none_of(orgs.begin(), orgs.end(), [&](const auto &o) { return o.first == *org; }))
        return "Invalid organization";
    return std::nullopt;
}

Json idNameList(const std::vector<std::pair<qint64, std::string>> &items)
{
    // Starts as an array so that an empty list is written as [] and not as null.
    Json out = Json::array();
    for (const auto &[id, name] : items)
        out.push_back(Json{{"id", id}, {"name", name}});
    return out;
}

} // namespace

Reply Simulator::postTokens(const RouteRequest &r)
{
    const Json body = r.body();
    // Fields are checked for presence and type before use, and a body that is not an object ends
    // here too. The later comparisons can rely on two strings.
    if (!body.is_object() || !body.contains("userName") || !body["userName"].is_string() || !body.contains("password")
        || !body["password"].is_string())
        return authenticateError("User name and password are required");
    Table *users = m_db->table("AD_User");
    const Row *user = nullptr;
    if (users) {
        const int name = users->def().find("Name");
        const int password = users->def().find("Password");
        for (const auto &u : users->rows()) {
            if (active(users->def(), *u) && u->cell(name) == body["userName"] && u->cell(password) == body["password"]) {
                user = u.get();
                break;
            }
        }
    }
    if (!user)
        return authenticateError("Invalid user name or password");
    const std::vector<Grant> grants = grantsOf(*m_db, user->id);
    std::vector<std::pair<qint64, std::string>> clients;
    Table *clientTable = m_db->table("AD_Client");
    for (const Grant &g : grants) {
        const Row *c = clientTable ? clientTable->find(g.clientId) : nullptr;
        // A user with several roles in one client gets that client once. Grants whose client row
        // does not exist are left out.
        if (c && std::none_of(clients.begin(), clients.end(), [&](const auto &p) { return p.first == g.clientId; }))
            clients.emplace_back(g.clientId, textCell(*clientTable, *c, "Name"));
    }
    if (clients.empty())
        return authenticateError("The user has no role");

    Session s;
    s.userId = user->id;
    s.expiresMs = now().toMSecsSinceEpoch() + m_tokenLifetimeMs;
    // Without parameters this is the first login step: the reply lists the clients, and the token
    // is stored without the full mark, so it opens only AnyToken routes. With parameters one call
    // gives a full session.
    if (!body.contains("parameters")) {
        s.token = newToken("login", user->id, s.expiresMs);
        m_tokens[s.token] = s;
        Json out = Json::object();
        out["clients"] = idNameList(clients);
        out["token"] = s.token;
        return Reply::json(200, out);
    }

    const Json &p = body["parameters"];
    if (!p.is_object())
        return authenticateError("Invalid parameters");
    const auto clientId = p.contains("clientId") ? idOf(p["clientId"]) : std::nullopt;
    const auto roleId = p.contains("roleId") ? idOf(p["roleId"]) : std::nullopt;
    // An absent organisation or warehouse means 0, whereas an absent client or role is refused. A
    // value that is present but is no id gives nullopt and is refused in each case.
    const auto orgId = p.contains("organizationId") ? idOf(p["organizationId"]) : std::optional<qint64>(0);
    if (const auto why = refusal(*m_db, grants, Upto::Organization, clientId, roleId, orgId))
        return authenticateError(*why);
    const auto warehouseId = p.contains("warehouseId") ? idOf(p["warehouseId"]) : std::optional<qint64>(0);
    if (!warehouseId)
        return authenticateError("Invalid warehouse");
    // Warehouse 0 stands for none and skips the lookup. Any other id must be among the active
    // warehouses of the chosen client and organisation.
    if (*warehouseId != 0) {
        const auto whs = warehousesOf(*m_db, *clientId, *orgId);
        if (std::none_of(whs.begin(), whs.end(), [&](const auto &w) { return w.first == *warehouseId; }))
            return authenticateError("Invalid warehouse");
    }
    s.full = true;
    s.clientId = *clientId;
    s.roleId = *roleId;
    s.orgId = *orgId;
    s.warehouseId = *warehouseId;
    s.language = p.contains("language") && p["language"].is_string() ? p["language"].get<std::string>() : "en_US";
    s.token = newToken("session", user->id, s.expiresMs);
    m_tokens[s.token] = s;
    Json out = Json::object();
    out["userId"] = user->id;
    out["language"] = s.language;
    out["menuTreeId"] = 10;
    out["token"] = s.token;
    // Its expiry lies one day after that of the session. It is not entered in m_tokens, so
    // authorize() does not accept it as a bearer token.
    out["refresh_token"] = newToken("refresh", user->id, s.expiresMs + 24 * 3600 * 1000);
    return Reply::json(200, out);
}

Reply Simulator::authRoles(const RouteRequest &r)
{
    const auto clientId = idOf(r.http.queryValue(QStringLiteral("client")));
    std::vector<std::pair<qint64, std::string>> roles;
    // A missing or non-numeric client leaves the list empty, which ends in the same "Invalid
    // client" as a client the user has no role in.
    for (const Grant &g : grantsOf(*m_db, r.session->userId))
        if (clientId && g.clientId == *clientId)
            roles.emplace_back(g.roleId, g.roleName);
    if (roles.empty())
        return authenticateError("Invalid client");
    return Reply::json(200, Json{{"roles", idNameList(roles)}});
}

Reply Simulator::authOrganizations(const RouteRequest &r)
{
    const auto clientId = idOf(r.http.queryValue(QStringLiteral("client")));
    const auto roleId = idOf(r.http.queryValue(QStringLiteral("role")));
    // Passing this check guarantees that roleId holds a value, which the next statement
    // dereferences.
    if (const auto why = refusal(*m_db, grantsOf(*m_db, r.session->userId), Upto::Role, clientId, roleId))
        return authenticateError(*why);
    return Reply::json(200, Json{{"organizations", idNameList(orgsOf(*m_db, *roleId))}});
}

Reply Simulator::authWarehouses(const RouteRequest &r)
{
    const auto clientId = idOf(r.http.queryValue(QStringLiteral("client")));
    const auto roleId = idOf(r.http.queryValue(QStringLiteral("role")));
    const auto orgId = idOf(r.http.queryValue(QStringLiteral("organization")));
    // All three choices are checked again on each call, since the login token records none of
    // them.
    if (const auto why = refusal(*m_db, grantsOf(*m_db, r.session->userId), Upto::Organization, clientId, roleId, orgId))
        return authenticateError(*why);
    return Reply::json(200, Json{{"warehouses", idNameList(warehousesOf(*m_db, *clientId, *orgId))}});
}

// ---------------------------------------------------------------- models

namespace {

Table &modelTable(Database &db, const QString &name)
{
    Table *t = db.table(us(name));
    // Throws instead of returning null, so handlers can use the reference directly; route() turns
    // the exception into the reply.
    if (!t)
        throw ApiError::notFound("Invalid table name", "No match found for table name: " + us(name));
    return *t;
}

} // namespace

Reply Simulator::recordNotFound(const QString &id)
{
    return Reply::error(404, std::string("Record not found"), "No record found matching id: " + us(id));
}

Reply Simulator::modelList(const RouteRequest &r)
{
    Table &table = modelTable(*m_db, r.params.value(QStringLiteral("table")));
    const QueryOptions options = parseQueryOptions(*m_db, table.def(), optionList(r.http, false));
    // The session's client limits both which rows the query returns and what recordJson() may show
    // of them.
    const Scope scope{r.session->clientId};
    const QueryResult result = runQuery(*m_db, table, options, scope);
    Json records = Json::array();
    for (const Row *row : result.rows)
        records.push_back(recordJson(*m_db, table, *row, &options, scope));
    return Reply::json(200, envelopeJson(options, result, std::move(records)));
}

namespace {

Row *findRecord(Database &db, Table &table, const QString &key, const Scope &scope)
{
    // The refresh precedes the lookup, so the returned pointer refers to the table's rows as they
    // stand afterwards.
    db.refresh(table);
    Row *row = nullptr;
    // A key that is a whole number is looked up as a record id and anything else as a uid: "1000"
    // goes to find(), "1000-a" to findByUid().
    if (const auto id = idOf(key))
        row = table.find(*id);
    else
        row = const_cast<Row *>(table.findByUid(us(key)));
    // A record outside the session's scope is reported as missing, so the caller gets the same 404
    // as for an id that does not exist.
    return row && scope.visible(table.def(), *row) ? row : nullptr;
}

} // namespace

Reply Simulator::modelGet(const RouteRequest &r)
{
    Table &table = modelTable(*m_db, r.params.value(QStringLiteral("table")));
    const QueryOptions options = parseQueryOptions(*m_db, table.def(), optionList(r.http, true));
    const Scope scope{r.session->clientId};
    const QString key = r.params.value(QStringLiteral("id"));
    const Row *row = findRecord(*m_db, table, key, scope);
    if (!row)
        return recordNotFound(key);
    return Reply::json(200, recordJson(*m_db, table, *row, &options, scope));
}

Reply Simulator::modelCreate(const RouteRequest &r)
{
    Table &table = modelTable(*m_db, r.params.value(QStringLiteral("table")));
    const Json body = r.body();
    // A discarded value means that the text could not be parsed. This is tested before the
    // transaction opens, so a malformed body never starts one.
    if (body.is_discarded())
        throw ApiError::badRequest("The body is not JSON");
    Transaction tx(*m_db);
    WriteContext ctx = writeContext(*r.session);
    Json saved = createRecord(ctx, table, body);
    // Reached only when createRecord() returned normally; an exception leaves the function with
    // the transaction uncommitted, and route() turns it into the error reply.
    tx.commit();
    return Reply::json(201, saved);
}

Reply Simulator::modelUpdate(const RouteRequest &r)
{
    Table &table = modelTable(*m_db, r.params.value(QStringLiteral("table")));
    const Json body = r.body();
    if (body.is_discarded())
        throw ApiError::badRequest("The body is not JSON");
    const QString key = r.params.value(QStringLiteral("id"));
    // Found before the transaction opens, so an unknown or invisible record returns 404 without
    // starting one.
    Row *row = findRecord(*m_db, table, key, Scope{r.session->clientId});
    if (!row)
        return recordNotFound(key);
    Transaction tx(*m_db);
    WriteContext ctx = writeContext(*r.session);
    Json saved = updateRecord(ctx, table, *row, body);
    tx.commit();
    return Reply::json(200, saved);
}

Reply Simulator::modelDelete(const RouteRequest &r)
{
    Table &table = modelTable(*m_db, r.params.value(QStringLiteral("table")));
    const QString key = r.params.value(QStringLiteral("id"));
    Row *row = findRecord(*m_db, table, key, Scope{r.session->clientId});
    if (!row)
        return recordNotFound(key);
    // The checks run in a fixed order: a record that is not visible gives 404 first, then a view
    // is refused, then a processed record. Tables without a processed column skip the last check.
    if (table.def().view)
        throw ApiError::saveError(table.name() + " cannot be deleted");
    if (table.def().processedCol >= 0 && row->cell(table.def().processedCol) == Json(true))
        throw ApiError::badRequest("The record is processed and cannot be deleted");
    table.removeRow(row->id);
    return Reply::json(200, Json{{"msg", "Deleted"}});
}

// ---------------------------------------------------------------- data

Table &Simulator::table(const QString &name)
{
    Table *t = m_db->table(us(name));
    // Here a wrong name ends the process, unlike in modelTable(), where it becomes a 404: this
    // accessor is called from code, not through a request.
    if (!t)
        qFatal("simulator has no table %s", qPrintable(name));
    // Refreshed on each access, so a caller should fetch the table again after changing other data
    // instead of relying on an earlier look at it.
    m_db->refresh(*t);
    return *t;
}

void Simulator::setRecords(const QString &name, const std::vector<Json> &records)
{
    // Goes through table(), so an unknown name ends the process before anything is replaced.
    table(name).setRecords(records);
}

qint64 Simulator::nextId(const QString &name)
{
    return table(name).nextId();
}

} // namespace velksim
