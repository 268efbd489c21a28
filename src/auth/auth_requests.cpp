#include "auth/auth_requests.h"

#include "api/endpoints.h"
#include "api/fe_session.h"
#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/request_failure.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/session_config.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/http_guards.h"
#include "platform/in_flight.h"
#include "platform/iso_date.h"
#include "platform/preferences.h"
#include "platform/log_categories.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

QString statusText(const http::Response &r)
{
    return QString::number(r.status) + u", "_s + r.textByCharset();
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

Json listOfIdName(const Json &reply, const char *listKey)
{
    Json out = Json::array();
    const Json *list = member(reply, listKey);
    if (!list || !list->is_array())
        throw std::runtime_error(std::string("no list \"") + listKey + "\"");
    for (const auto &e : *list) {
        Json m = Json::object();
        m["id"] = e.is_object() && e.contains("id") ? e["id"] : Json();
        m["name"] = e.is_object() && e.contains("name") ? e["name"] : Json();
        out.push_back(std::move(m));
    }
    return out;
}

// The roles and organisations lookups share everything but the list and the decoding.
QCoro::Task<std::optional<Json>> authLookup(QString url, const char *contentType, bool bodyAsUtf8,
                                            const char *listKey, QString tag)
{
    try {
        auto r = co_await http::get(url, http::withAuth(Token::preAuth, contentType));
        if (r.status == 200) {
            const Json body = bodyAsUtf8 ? r.json() : http::jsonByCharset(r);
            co_return listOfIdName(body, listKey);
        }
        CurrentLogMessage::add(tag + u" Error: "_s + statusText(r), tag, u"ERROR"_s);
        co_return std::nullopt;
    } catch (const http::TransportFailure &) {
        handle401();
        co_return std::nullopt;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

bool g_signInsHeld = false;

SingleFlight<bool> &renewal()
{
    static SingleFlight<bool> flight;
    return flight;
}

// The session token a running renewal replaces, and the tokens renewals have replaced (the
// newest last): a request still on its way with one of them is the session's, and is sent again
// with the token held now.
QString g_renewingFrom;
QStringList &replacedTokens()
{
    static QStringList tokens;
    return tokens;
}
// The refused tokens whose failed renewal the cashier was told of: said once, not per request.
QStringList &refusalsSaid()
{
    static QStringList tokens;
    return tokens;
}

void holdToken(const QString &token)
{
    if (Token::auth && !Token::auth->isEmpty() && *Token::auth != token) {
        replacedTokens().removeAll(*Token::auth);
        replacedTokens().append(*Token::auth);
        while (replacedTokens().size() > 8)
            replacedTokens().removeFirst();
    }
    Token::auth = token;
}

// The session-token request, with the login fields' credentials and the session's client, role,
// organisation and warehouse: true with Token.auth and UserData.id set and the time kept. A
// refusal is logged and clears the time; an unreadable answer throws.
QCoro::Task<bool> obtainSessionToken()
{
    if (!Token::clientId || !Token::roleId || !Token::organizationId)
        throw std::runtime_error("Faltan el cliente, el rol o la organización de la sesión.");
    if (!Token::warehouseId)
        co_await getWarehouse(Token::clientId, Token::roleId, Token::organizationId);
    Json body = Json::object();
    body["userName"] = ustr(usuarioController().text().trimmed());
    body["password"] = ustr(claveController().text().trimmed());
    Json params = Json::object();
    params["clientId"] = *Token::clientId;
    params["roleId"] = *Token::roleId;
    params["organizationId"] = *Token::organizationId;
    params["warehouseId"] = Token::warehouseId.value_or(0);
    params["language"] = "en_US";
    body["parameters"] = std::move(params);

    auto r = co_await http::postRead(EndPoints::postUserAuth(), http::contentOnly(http::kJson), dumpJsonBytes(body));
    if (r.status != 200) {
        _clearLastTokenGeneratedAt();
        CurrentLogMessage::add(u"usuarioAuth Error: "_s + statusText(r), u"usuarioAuth"_s,
                               u"ERROR"_s);
        co_return false;
    }
    const Json reply = http::jsonByCharset(r);
    const auto token = expectText(reply, "token");
    if (!token)
        throw std::runtime_error("La respuesta del servidor no trae el token de la sesión.");
    holdToken(Token::tokenType + u' ' + *token);
    UserData::id = expectInt(reply, "userId");
    _saveLastTokenGeneratedAt();
    co_return true;
}

QCoro::Task<bool> signInAndReload()
{
    g_renewingFrom = Token::auth.value_or(QString());
    try {
        if (!co_await obtainSessionToken())
            co_return false;
        const bool userLoaded = co_await _loadUserData();
        co_await loadFESession();
        co_await _loadPOSData();
        if (terminalRefusal()) {
            // Nothing of this session may be used: the terminal is another organisation's.
            Token::auth.reset();
            _clearLastTokenGeneratedAt();
            co_return false;
        }
        co_await _loadPOSPrinterData();
        co_await _loadChartIDs();
        POS::multiplePayments = co_await _posTenderExists();
        _loadAppVersion();
        if (userLoaded)
            UserData::saveToCache();
        co_return userLoaded;
    } catch (const std::exception &e) {
        _clearLastTokenGeneratedAt();
        CurrentLogMessage::add(u"Excepción en usuarioAuth: "_s + errorText(e), u"usuarioAuth"_s,
                               u"ERROR"_s);
        co_return false;
    }
}

// A new token for the session held, its configuration left as it was loaded: what a token the
// server refused needs. Reloading the configuration here would change the session's values under
// the screens at any moment a background read happened to be refused.
QCoro::Task<bool> renewTokenOnly()
{
    g_renewingFrom = Token::auth.value_or(QString());
    try {
        co_return co_await obtainSessionToken();
    } catch (const std::exception &e) {
        _clearLastTokenGeneratedAt();
        CurrentLogMessage::add(u"Excepción en usuarioAuth: "_s + errorText(e), u"usuarioAuth"_s,
                               u"ERROR"_s);
        co_return false;
    }
}

// A request carrying the session token `sent` was refused with 401: the session is renewed once
// (a forced sign-in, shared by every request refused meanwhile) and the new token handed back.
QCoro::Task<std::pair<http::SessionRenewal, QByteArray>> renewAfterRefusal(QByteArray sentBytes)
{
    using Answer = std::pair<http::SessionRenewal, QByteArray>;
    const QString sent = QString::fromUtf8(sentBytes);
    // While sign-ins are held (a password change on its way) the refusal is its caller's alone.
    if (!Token::auth || Token::auth->isEmpty() || sent.isEmpty() || g_signInsHeld)
        co_return Answer{http::SessionRenewal::None, {}};
    if (sent != *Token::auth)
        co_return replacedTokens().contains(sent) ? Answer{http::SessionRenewal::Renewed, Token::auth->toUtf8()}
                                                   : Answer{http::SessionRenewal::None, {}};
    if (renewal().isRunning()) {
        // A renewal's own requests refused with its new token: renewing again would not help.
        if (g_renewingFrom != sent)
            co_return Answer{http::SessionRenewal::Failed, {}};
        co_await renewal().settle();
    } else {
        CurrentLogMessage::add(u"El servidor rechazó la sesión (401): se renueva."_s, u"usuarioAuth"_s, u"WARNING"_s);
        if (!usuarioController().text().isEmpty() && !claveController().text().isEmpty()) {
            const std::function<QCoro::Task<bool>()> renew = renewTokenOnly;
            co_await renewal().run(renew);
        }
    }
    if (Token::auth && !Token::auth->isEmpty() && *Token::auth != sent)
        co_return Answer{http::SessionRenewal::Renewed, Token::auth->toUtf8()};
    if (!refusalsSaid().contains(sent)) {
        refusalsSaid().append(sent);
        CurrentLogMessage::add(u"La sesión expiró en el servidor y no se pudo renovar."_s, u"usuarioAuth"_s, u"ERROR"_s);
        ToastMessage::show(uiText(u"sessionRenewalFailed"_s), ToastType::failure);
    }
    co_return Answer{http::SessionRenewal::Failed, {}};
}

// Installed with the sign-in itself: every request of the program refused for its session asks
// it (see http::setSessionRenewer).
[[maybe_unused]] const bool g_renewerInstalled = [] {
    http::setSessionRenewer(renewAfterRefusal);
    return true;
}();

} // namespace

QCoro::Task<FirstTokenReply> requestFirstToken(QString userName, QString password)
{
    FirstTokenReply out;
    if (userName.isEmpty() || password.isEmpty()) {
        out.failure = uiText(u"credentialsMissing"_s);
        co_return out;
    }
    try {
        Json body = Json::object();
        body["userName"] = ustr(userName);
        body["password"] = ustr(password);
        auto r = co_await http::postRead(EndPoints::postUserAuth(), http::contentOnly(http::kJson), dumpJsonBytes(body));
        if (r.failedInTransport()) {
            // A stall, a redirect or an oversized reply: the text names it (never the body).
            CurrentLogMessage::add(u"preAuth Error: "_s + r.transportMessage, u"preAuth"_s, u"ERROR"_s);
            out.failure = requestFailureText(r);
            co_return out;
        }
        if (r.status == 200) {
            Json reply = http::jsonByCharset(r);
            const auto token = expectText(reply, "token");
            if (!token)
                throw UnreadableReply(u"sin \"token\""_s);
            Token::preAuth = u"Bearer "_s + *token;
            out.reply = std::move(reply);
            co_return out;
        }
        CurrentLogMessage::add(u"preAuth Error: "_s + statusText(r), u"preAuth"_s,
                               u"ERROR"_s);
        // Only a refusal of the credentials is said to be one.
        out.failure = r.status == 401 ? uiText(u"invalidCredentials"_s) : requestFailureText(r);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"preAuth Error: "_s + requestFailureLogText(e), u"preAuth"_s, u"ERROR"_s);
        out.failure = requestFailureText(e);
    }
    co_return out;
}

QCoro::Task<std::optional<Json>> preAuth(QString userName, QString password)
{
    FirstTokenReply answer = co_await requestFirstToken(std::move(userName), std::move(password));
    co_return std::move(answer.reply);
}

QCoro::Task<std::optional<Json>> getRoles(qint64 clientId)
{
    return authLookup(GetRol{clientId}.endPoint(), http::kJsonUtf8, true, "roles", u"getRoles"_s);
}

QCoro::Task<std::optional<Json>> getOrganizations(qint64 clientId, qint64 roleId)
{
    return authLookup(GetOrganization{clientId, roleId}.endPoint(), http::kJson, false, "organizations",
                      u"getOrganizations"_s);
}

QCoro::Task<bool> getWarehouse(std::optional<qint64> clientId, std::optional<qint64> roleId,
                               std::optional<qint64> organizationId)
{
    const QString tag = u"getWarehouse"_s;
    try {
        if (!clientId || !roleId || !organizationId)
            throw std::runtime_error("Faltan el cliente, el rol o la organización de la sesión.");
        auto r = co_await http::get(GetWarehouse{*clientId, *roleId, *organizationId}.endPoint(),
                                    http::withAuth(Token::preAuth, http::kJson));
        if (r.status == 200) {
            const Json body = http::jsonByCharset(r);
            if (body.is_null()) {
                Token::warehouseId.reset();
                co_return true;
            }
            const Json &first = firstRecord(body, "warehouses");
            Token::warehouseId = expectInt(first, "id");
            co_return true;
        }
        CurrentLogMessage::add(u"Error en getWarehouse: "_s + statusText(r), tag, u"ERROR"_s);
        co_return false;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción en getWarehouse: "_s + errorText(e), tag, u"ERROR"_s);
        co_return false;
    }
}

QCoro::Task<bool> usuarioAuth(bool forceNewToken)
{
    if (usuarioController().text().isEmpty() || claveController().text().isEmpty())
        co_return false;
    auto &flight = renewal();
    const std::function<QCoro::Task<bool>()> renew = signInAndReload;
    if (flight.isRunning()) {
        if (!forceNewToken)
            co_return co_await flight.run(renew);
        co_await flight.settle();
    }
    if (!forceNewToken && _canReuseCurrentToken())
        co_return true;
    if (g_signInsHeld)
        co_return false;
    const bool signedIn = co_await flight.run(renew);
    qCDebug(lcAuth) << "usuarioAuth: nuevo token" << (signedIn ? "obtenido" : "no obtenido");
    co_return signedIn;
}

void holdSignIns(bool held)
{
    g_signInsHeld = held;
}

bool signInsHeld()
{
    return g_signInsHeld;
}

bool _canReuseCurrentToken()
{
    if (!Token::auth || Token::auth->trimmed().isEmpty())
        return false;
    const auto last = _getLastTokenGeneratedAt();
    if (!last)
        return false;
    const qint64 elapsedMs = last->msecsTo(Clock::now());
    // A time in the future cannot be trusted: the clock moved or the value was tampered with.
    if (elapsedMs < 0)
        return false;
    return elapsedMs / 60000 < kTokenReuseMinutes;
}

std::optional<QDateTime> _getLastTokenGeneratedAt()
{
    const auto text = Preferences::instance().getString(kLastTokenGeneratedAt);
    if (!text || text->isEmpty())
        return std::nullopt;
    return parseIsoDateTime(*text);
}

void _saveLastTokenGeneratedAt()
{
    Preferences::instance().setString(kLastTokenGeneratedAt, isoLocalText(Clock::now()));
}

void _clearLastTokenGeneratedAt()
{
    Preferences::instance().remove(kLastTokenGeneratedAt);
}

QCoro::Task<void> handle401()
{
    SessionReset::atHandle401();
    _clearLastTokenGeneratedAt();
    Navigator::instance().replaceAll(u"LoginPage"_s);
    ToastMessage::show(kSessionExpiredMessage, ToastType::warning);
    co_return;
}

void _loadAppVersion()
{
    appVersion = QStringLiteral(VELK_VERSION_NAME) + u'+' + QStringLiteral(VELK_BUILD_NUMBER);
}

} // namespace velk
