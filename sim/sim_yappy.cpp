/*
 * Plays a payment service over four routes: open a device session, generate a QR transaction, ask
 * for its status and reverse it. Requests are first matched to a group by their two key headers,
 * and all but the session request also need a live token of that group. The groups and receipt
 * units come from the database, while sessions and transactions are kept in this object. A client
 * opens a session, generates a transaction with the token and then uses its id to poll or cancel.
 * Scripts queued from outside decide which statuses the polls report.
 */
#include "sim_yappy.h"

#include "sim_rows.h"
#include "simulator.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

namespace velksim {

namespace {

// Status codes of the service; YP-0000, YP-0013, YP-0014 and YP-0016 are the service's own,
// the 04xx codes stand in for its refusals, whose codes nobody has seen.
constexpr const char *kOk = "YP-0000";
constexpr const char *kBadRequest = "YP-0400";
constexpr const char *kBadKeys = "YP-0401";
constexpr const char *kBadToken = "YP-0402";
constexpr const char *kUnknown = "YP-0404";
constexpr const char *kSessionOpen = "YP-0409";
// cancel sends these refusals with HTTP 200, so a client has to read the code and cannot go by the
// HTTP status.
constexpr const char *kReversalFailed = "YP-0013";
constexpr const char *kSettled = "YP-0014";
constexpr const char *kAlreadyReversed = "YP-0016";

// Codes without a text of their own, kBadRequest among them, get the general text at the end.
std::string describe(const std::string &code)
{
    if (code == kOk)
        return "Ejecución exitosa";
    if (code == kReversalFailed)
        return "No se pudo reversar la transacción";
    if (code == kSettled)
        return "La transacción ya fue liquidada y no se puede reversar";
    if (code == kAlreadyReversed)
        return "La transacción ya fue reversada";
    if (code == kBadKeys)
        return "Credenciales inválidas";
    if (code == kBadToken)
        return "Token de sesión inválido";
    if (code == kUnknown)
        return "Transacción no encontrada";
    if (code == kSessionOpen)
        return "El dispositivo ya tiene una sesión abierta";
    return "Solicitud inválida";
}

// {"body":...,"status":{"code","description"}}; an error carries only the status.
Reply envelope(int httpStatus, const std::string &code, std::optional<Json> body = std::nullopt)
{
    // The "body" key is left out altogether when there is no body, not sent as null.
    Json out = Json::object();
    if (body)
        out["body"] = std::move(*body);
    out["status"] = Json{{"code", code}, {"description", describe(code)}};
    return Reply::json(httpStatus, out);
}

// The request's {"body":{...}}; none when the request is not wrapped.
std::optional<Json> innerBody(const RecordedRequest &r)
{
    const Json j = r.json();
    if (!j.is_object() || !j.contains("body") || !j["body"].is_object())
        return std::nullopt;
    return j["body"];
}

// 24 random bytes give a token of 32 characters. The URL alphabet has no "+" or "/".
std::string newToken()
{
    QByteArray bytes(24, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

} // namespace

// Each call queues the statuses of one future transaction; generate takes the queued lists in the
// order they were added.
void YappyService::scriptNext(std::vector<std::string> statuses)
{
    m_nextScripts.push_back(std::move(statuses));
}

// Replaces what is left of the transaction's script. An unknown id is ignored, and an empty list
// makes the polls repeat the current status.
void YappyService::script(const std::string &transactionId, std::vector<std::string> statuses)
{
    if (Transaction *t = transaction(transactionId))
        t->script.assign(statuses.begin(), statuses.end());
}

YappyService::Transaction *YappyService::transaction(const std::string &id)
{
    for (Transaction &t : m_transactions)
        if (t.id == id)
            return &t;
    return nullptr;
}

// Tokens retired by ReplaceToken are left out; the rest come in the order their sessions were
// opened.
std::vector<std::string> YappyService::liveTokens() const
{
    std::vector<std::string> out;
    for (const DeviceSession &s : m_sessions)
        if (s.live)
            out.push_back(s.token);
    return out;
}

// The routes hold a plain pointer to this object, so it must live as long as the simulator can
// call them. They are registered as public because the handlers check the service's own headers
// themselves.
void YappyService::install(Simulator &sim)
{
    using namespace std::placeholders;
    sim.addRoute("POST", QStringLiteral("/yappy/session/device"), std::bind(&YappyService::openSession, this, _1), Access::Public);
    sim.addRoute("POST", QStringLiteral("/yappy/qr/generate/DYN"), std::bind(&YappyService::generate, this, _1), Access::Public);
    sim.addRoute("GET", QStringLiteral("/yappy/transaction/{id}"), std::bind(&YappyService::status, this, _1), Access::Public);
    sim.addRoute("PUT", QStringLiteral("/yappy/transaction/{id}"), std::bind(&YappyService::cancel, this, _1), Access::Public);
}

// Gives the Value of the first active group whose two keys both match; the other handlers use that
// text as the group id. The refusal is filled only when nothing is returned, so callers must test
// the result before using it.
std::optional<std::string> YappyService::groupOf(const RecordedRequest &r, Reply &refusal) const
{
    const std::string apiKey = r.header("api-key").toStdString();
    const std::string secretKey = r.header("secret-key").toStdString();
    const Table *groups = m_db.table("QVT_YappyGroup");
    if (groups && !apiKey.empty()) {
        for (const auto &g : groups->rows())
            if (rows::isActive(*groups, *g) && rows::text(*groups, *g, "QVT_API_Key") == apiKey
                && rows::text(*groups, *g, "QVT_Secret_Key") == secretKey)
                return rows::text(*groups, *g, "Value");
    }
    refusal = envelope(401, kBadKeys);
    return std::nullopt;
}

// Finds the live session for the token in the authorization header, and fills the refusal when it
// returns null. The result points into m_sessions.
const YappyService::DeviceSession *YappyService::sessionOf(const RecordedRequest &r, const std::string &groupId,
                                                          Reply &refusal) const
{
    std::string value = r.header("authorization").trimmed().toStdString();
    const bool bearer = value.rfind("Bearer ", 0) == 0;
    // Bare refuses a token with the prefix and Bearer refuses one without it; with another setting
    // both forms pass.
    if ((bearer && m_settings.authorization == Authorization::Bare)
        || (!bearer && m_settings.authorization == Authorization::Bearer)) {
        refusal = envelope(401, kBadToken);
        return nullptr;
    }
    // Cuts off "Bearer " with its space, seven characters, to compare the plain token.
    if (bearer)
        value = value.substr(7);
    // The group must match too, so a token opened with one group's keys does not work with the
    // keys of another.
    for (const DeviceSession &s : m_sessions)
        if (s.live && !value.empty() && s.token == value && s.groupId == groupId)
            return &s;
    refusal = envelope(401, kBadToken);
    return nullptr;
}

// Checks the keys, the shape of the body and the device before it looks at existing sessions, so a
// refused request leaves them as they were.
Reply YappyService::openSession(const RouteRequest &r)
{
    Reply refusal;
    const auto group = groupOf(r.http, refusal);
    if (!group)
        return refusal;
    const auto body = innerBody(r.http);
    if (!body || !body->contains("device") || !(*body)["device"].is_object() || !(*body)["device"].contains("id")
        || !(*body)["device"]["id"].is_string() || !body->contains("group_id") || !(*body)["group_id"].is_string())
        return envelope(400, kBadRequest);
    const std::string device = (*body)["device"]["id"].get<std::string>();
    // The group named in the body must be the one the header keys belong to.
    if ((*body)["group_id"].get<std::string>() != *group)
        return envelope(400, kBadRequest);
    // The device must be a receipt unit of the group.
    const Table *units = m_db.table("QVT_YappyReceiptUnit");
    const Table *groups = m_db.table("QVT_YappyGroup");
    bool known = false;
    for (const auto &u : units->rows()) {
        // A unit counts only if it is active, its Value is the device id and its group row has the
        // caller's group Value.
        const Row *g = groups->find(rows::idOr0(*units, *u, "QVT_YappyGroup_ID"));
        if (rows::isActive(*units, *u) && rows::text(*units, *u, "Value") == device && g
            && rows::text(*groups, *g, "Value") == *group)
            known = true;
    }
    if (!known)
        return envelope(400, kBadRequest);
    for (DeviceSession &s : m_sessions) {
        if (!s.live || s.groupId != *group || s.deviceId != device)
            continue;
        // What happens to a live session of the same device is a setting. With ReplaceToken and
        // KeepBoth the break leaves only the switch, so the loop goes on through the remaining
        // sessions and a new one is added after it; SameToken and Refuse answer at the first live
        // session found.
        switch (m_settings.secondSession) {
        case SecondSession::ReplaceToken:
            s.live = false;
            break;
        case SecondSession::KeepBoth:
            break;
        case SecondSession::SameToken:
            return envelope(200, kOk, Json{{"token", s.token}});
        case SecondSession::Refuse:
            return envelope(409, kSessionOpen);
        }
    }
    m_sessions.push_back({newToken(), *group, device, true});
    return envelope(200, kOk, Json{{"token", m_sessions.back().token}});
}

Reply YappyService::generate(const RouteRequest &r)
{
    Reply refusal;
    const auto group = groupOf(r.http, refusal);
    if (!group)
        return refusal;
    const DeviceSession *session = sessionOf(r.http, *group, refusal);
    if (!session)
        return refusal;
    const auto body = innerBody(r.http);
    if (!body || !body->contains("charge_amount") || !(*body)["charge_amount"].is_object())
        return envelope(400, kBadRequest);
    const Json &amount = (*body)["charge_amount"];
    // Gives none for a missing key or a value that is no JSON number. That makes sub_total and
    // total required, while tax, tip and discount fall back to 0 below.
    const auto number = [&](const char *key) -> std::optional<double> {
        if (!amount.contains(key) || !amount[key].is_number())
            return std::nullopt;
        return amount[key].get<double>();
    };
    // The total must be above zero. It is taken as sent and not compared with the other amounts.
    if (!number("sub_total") || !number("total") || *number("total") <= 0)
        return envelope(400, kBadRequest);
    Transaction t;
    char id[24];
    // The counter moves first, so the first id is YQR000000001: twelve characters, well within the
    // buffer.
    std::snprintf(id, sizeof id, "YQR%09d", ++m_counter);
    t.id = id;
    t.groupId = *group;
    t.deviceId = session->deviceId;
    t.subTotal = *number("sub_total");
    t.tax = number("tax").value_or(0);
    t.tip = number("tip").value_or(0);
    t.discount = number("discount").value_or(0);
    t.total = *number("total");
    if (body->contains("order_id") && (*body)["order_id"].is_string())
        t.orderId = (*body)["order_id"].get<std::string>();
    // The hash covers the id and the total, which std::to_string writes with six decimals: 12.5 is
    // hashed as "YQR000000001:12.500000".
    t.hash = QCryptographicHash::hash(QByteArray::fromStdString(t.id + ":" + std::to_string(t.total)), QCryptographicHash::Sha256)
                 .toBase64()
                 .toStdString();
    // Takes one queued script off the list; with none queued the transaction keeps its starting
    // status until a script or a cancel changes it.
    if (!m_nextScripts.empty()) {
        t.script.assign(m_nextScripts.front().begin(), m_nextScripts.front().end());
        m_nextScripts.pop_front();
    }
    m_transactions.push_back(t);
    return envelope(200, kOk, Json{{"date", Database::formatDateTime(m_db.nowMs())}, {"transactionId", t.id}, {"hash", t.hash}});
}

// Shared entry check of status and cancel: keys, then token, then transaction. Null means that the
// refusal holds the reply to send.
YappyService::Transaction *YappyService::transactionOf(const RouteRequest &r, Reply &refusal)
{
    const auto group = groupOf(r.http, refusal);
    if (!group || !sessionOf(r.http, *group, refusal))
        return nullptr;
    Transaction *t = transaction(us(r.params.value(QStringLiteral("id"))));
    // A transaction of another group gets the same answer as an id that does not exist.
    if (!t || t->groupId != *group) {
        refusal = envelope(404, kUnknown);
        return nullptr;
    }
    return t;
}

Reply YappyService::status(const RouteRequest &r)
{
    Reply refusal;
    Transaction *t = transactionOf(r, refusal);
    if (!t)
        return refusal;
    ++t->polls;
    // Each poll takes the next status, but the last one stays in the script. With PENDING,
    // COMPLETED the first poll reports PENDING and the second and all later ones COMPLETED.
    if (!t->script.empty()) {
        t->status = t->script.front();
        if (t->script.size() > 1)
            t->script.pop_front();
    }
    return envelope(200, kOk, Json{{"transactionId", t->id}, {"status", t->status}, {"total", t->total}});
}

Reply YappyService::cancel(const RouteRequest &r)
{
    Reply refusal;
    Transaction *t = transactionOf(r, refusal);
    if (!t)
        return refusal;
    ++t->cancels;
    std::string code;
    // A preset code overrides the status rules. If it is kOk, the transaction is reversed whatever
    // its status; otherwise the status, the settled flag and the setting for pending ones decide.
    if (t->cancelCode)
        code = *t->cancelCode;
    else if (t->status == "REVERSED")
        code = kAlreadyReversed;
    else if (t->status == "PENDING")
        code = m_settings.cancelPendingWorks ? kOk : kReversalFailed;
    else if (t->status == "COMPLETED")
        code = t->settled ? kSettled : kOk;
    else
        code = kReversalFailed;
    // A refused reversal changes only the count of cancels; status and script stay as they were.
    if (code != kOk)
        return envelope(200, code);
    t->status = "REVERSED";
    // Without this the next poll would take a status from the script and overwrite REVERSED.
    t->script.clear();
    return envelope(200, kOk, Json{{"transactionId", t->id}, {"status", t->status}});
}

} // namespace velksim
