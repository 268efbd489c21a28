/*
 * Drives the choice of client, role and organisation that comes before a session token is
 * requested. Each choice clears the ones below it and looks up the next list, from a per-page
 * cache or the server, and a list with a single entry is chosen without asking. Choices stay in
 * members until _onContinue copies them to the shared Token and UserData, which usuarioAuth then
 * reads to sign in. The lookups are coroutines, so after each wait they check that the page still
 * exists and that the choice they were started for still stands.
 */
#include "auth/config_page_state.h"

#include "api/session.h"
#include "app/dynamic_loading_dialog.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "auth/login_page_state.h"
#include "auth/session_config.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

ConfigPageState::ConfigPageState(const QVariantMap &args, QObject *parent)
    : QObject(parent)
{
    m_clients = fromVariant(args.value(u"clients"_s));
    if (!m_clients.is_array())
        m_clients = Json::array();
    m_fromChangeRole = args.value(u"fromChangeRole"_s).toBool();
    // Runs before the remembered choices are restored, so a lone client chosen here gives way to
    // the remembered one.
    _loadClients();
    _loadRememberedConfig();
}

void ConfigPageState::setBusy(bool b)
{
    m_busy = b;
    emit changed();
}

void ConfigPageState::setRemember(bool on)
{
    m_remember = on;
    emit changed();
}

// Read from the login field on each call and trimmed, so "ana " and "ana" share the same
// preference keys.
QString ConfigPageState::userName() const
{
    return usuarioController().text().trimmed();
}

std::optional<QString> ConfigPageState::nameOf(const Json &list, std::optional<qint64> id) const
{
    if (!id)
        return std::nullopt;
    for (const auto &e : list)
        if (jsonRefId(e, "id") == id)
            return jsonAsText(e, "name");
    return std::nullopt;
}

void ConfigPageState::_loadClients()
{
    setBusy(true);
    Json list = Json::array();
    // Entries are cut down to id and name; a missing field, or an entry that is no object, becomes
    // null rather than being dropped.
    for (const auto &c : m_clients) {
        Json m = Json::object();
        m["id"] = c.is_object() && c.contains("id") ? c["id"] : Json();
        m["name"] = c.is_object() && c.contains("name") ? c["name"] : Json();
        list.push_back(std::move(m));
    }
    m_clients = std::move(list);
    setBusy(false);
    if (m_clients.size() == 1 && !m_client)
        _onClientSelected(jsonRefId(m_clients.front(), "id"));
}

QCoro::Task<void> ConfigPageState::_loadRememberedConfig()
{
    QPointer<ConfigPageState> self(this);
    auto &prefs = Preferences::instance();
    const QString user = userName();
    // The keys end in the user name, so each user has separate choices; they must match the ones
    // _onContinue writes.
    const auto client = prefs.getInt(u"clientId_"_s + user);
    const auto role = prefs.getInt(u"roleId_"_s + user);
    const auto organization = prefs.getInt(u"organizationId_"_s + user);
    if (!role || !organization)
        co_return;
    m_client = client;
    m_role = role;
    m_organization = organization;
    m_remember = true;
    emit changed();
    // The order matters: choosing a client clears role and organisation, and choosing a role
    // clears the organisation. Each step is therefore awaited and the next value replayed from the
    // local copies, not from the members.
    co_await _onClientSelected(client);
    if (!self)
        co_return;
    co_await _onRoleSelected(role);
    if (!self)
        co_return;
    _onOrganizationSelected(organization);
}

QCoro::Task<void> ConfigPageState::_onClientSelected(std::optional<qint64> clientId)
{
    QPointer<ConfigPageState> self(this);
    m_client = clientId;
    // The old lists and choices go before the wait, so a role of the previous client can't be
    // continued with while the new roles load.
    m_roles = Json::array();
    m_organizations = Json::array();
    m_role.reset();
    m_organization.reset();
    setBusy(true);
    if (clientId) {
        std::optional<Json> roles;
        if (auto it = m_rolesCache.find(*clientId); it != m_rolesCache.end()) {
            roles = it->second;
        } else {
            roles = co_await getRoles(*clientId);
            if (!stillShown(self))
                co_return;
            // Only a successful answer is cached; after a failed lookup the list stays empty and
            // choosing the client again asks the server again.
            if (roles)
                m_rolesCache[*clientId] = *roles;
        }
        // An answer for a client that is no longer chosen is kept in the cache only.
        if (roles && m_client == clientId) {
            m_roles = *roles;
            emit changed();
            if (m_roles.size() == 1) {
                m_role = jsonRefId(m_roles.front(), "id");
                _onRoleSelected(m_role);
            }
        }
    }
    if (stillShown(self))
        setBusy(false);
}

QCoro::Task<void> ConfigPageState::_onRoleSelected(std::optional<qint64> roleId)
{
    QPointer<ConfigPageState> self(this);
    m_role = roleId;
    m_organizations = Json::array();
    m_organization.reset();
    setBusy(true);
    // Copied because m_client may change during the wait; the cache key and the check afterwards
    // need the client this lookup was made for.
    const auto client = m_client;
    if (roleId && client) {
        // The separator keeps pairs apart: client 1 with role 23 gives "1_23", client 12 with role
        // 3 gives "12_3".
        const QString key = QString::number(*client) + u'_' + QString::number(*roleId);
        std::optional<Json> orgs;
        if (auto it = m_organizationsCache.find(key); it != m_organizationsCache.end()) {
            orgs = it->second;
        } else {
            orgs = co_await getOrganizations(*client, *roleId);
            if (!stillShown(self))
                co_return;
            if (orgs) {
                // Organisations with id 0 are left out before caching, so a cached list needs no
                // filtering. With ids 0 and 5 only 5 remains, and being alone it is then chosen
                // automatically.
                Json kept = Json::array();
                for (const auto &o : *orgs)
                    if (jsonRefId(o, "id") != 0)
                        kept.push_back(o);
                orgs = kept;
                m_organizationsCache[key] = kept;
            }
        }
        // Both must still match: if role 3 was asked for and role 4 chosen meanwhile, the answer
        // for 3 leaves the list shown untouched.
        if (orgs && m_client == client && m_role == roleId) {
            m_organizations = *orgs;
            emit changed();
            if (m_organizations.size() == 1)
                _onOrganizationSelected(jsonRefId(m_organizations.front(), "id"));
        }
    }
    if (stillShown(self))
        setBusy(false);
}

void ConfigPageState::_onOrganizationSelected(std::optional<qint64> organizationId)
{
    m_organization = organizationId;
    emit changed();
}

QCoro::Task<void> ConfigPageState::_onContinue()
{
    QPointer<ConfigPageState> self(this);
    if (!m_client || !m_role || !m_organization) {
        ToastMessage::show(uiText(u"selectCompanyRoleOrganization"_s), ToastType::failure);
        co_return;
    }
    // Nothing is sent while this computer cannot keep the session's values: said at once.
    if (!keptOnThisComputer([] { Preferences::instance().checkWritable(); }))
        co_return;
    // The choices become session values only here, so going back leaves the session as it was.
    Token::clientId = m_client;
    Token::roleId = m_role;
    // The names come from the lists on the page, since only ids are held as choices; an id not in
    // its list gives no name.
    UserData::clientName = nameOf(m_clients, m_client);
    UserData::rolName = nameOf(m_roles, m_role);
    UserData::organizations = m_organizations;
    Token::organizationId = m_organization;
    setBusy(true);
    const int loading = DynamicLoadingDialog::show();
    SessionReset::atConfigContinue();
    SessionChange::notify();
    bool ok = false;
    std::optional<QString> storeRefused;
    try {
        // Forced, because a token still within its reuse time was issued for the earlier role and
        // organisation. The Token values must be set before this call, as the request body is
        // built from them.
        ok = co_await usuarioAuth(true);
    } catch (const SqliteError &e) {
        // The session's values could not be kept on this computer: said at once, no spinning.
        storeRefused = storeNotWritableText(e);
    }
    if (!stillShown(self))
        co_return;
    DynamicLoadingDialog::hide(loading);
    if (storeRefused) {
        setBusy(false);
        ToastMessage::show(*storeRefused, ToastType::failure);
        co_return;
    }
    if (ok) {
        // Written only after a successful sign-in, so a refused combination is not remembered. If
        // writing fails the page stays open instead of moving on.
        if (m_remember && !keptOnThisComputer([this] {
                auto &prefs = Preferences::instance();
                const QString user = userName();
                prefs.together([&] {
                    prefs.setInt(u"clientId_"_s + user, *m_client);
                    prefs.setInt(u"roleId_"_s + user, *m_role);
                    prefs.setInt(u"organizationId_"_s + user, *m_organization);
                    prefs.setString(u"roleName_"_s + user, UserData::rolName.value_or(QString()));
                });
            })) {
            setBusy(false);
            co_return;
        }
        if (POS::isPOS) {
            const QVariantMap args{{u"doctypeID"_s, POS::salesDocTypeId ? QVariant(*POS::salesDocTypeId) : QVariant()},
                                   {u"orderName"_s, POS::salesDocTypeName ? QVariant(*POS::salesDocTypeName) : QVariant()},
                                   {u"isRefund"_s, POS::salesDocSubTypeSO.value_or(QString()) == u"RM"}};
            Navigator::instance().replaceAll(u"OrderNewPage"_s, args);
        } else {
            Navigator::instance().replaceAll(u"DashboardPage"_s);
        }
        co_return;
    }
    // Coming from a role change, the earlier session's values have already been overwritten, so
    // back() must lead to the login page. Coming from elsewhere, it simply pops this page.
    m_sessionLost = m_fromChangeRole;
    setBusy(false);
    // usuarioAuth answers only false when the terminal is refused, so the reason is fetched
    // separately here.
    if (const std::optional<QString> why = terminalRefusal())
        ToastMessage::show(*why, ToastType::failure);
}

void ConfigPageState::selectClient(const QVariant &id)
{
    _onClientSelected(idFromQml(id));
}

void ConfigPageState::selectRole(const QVariant &id)
{
    _onRoleSelected(idFromQml(id));
}

void ConfigPageState::selectOrganization(const QVariant &id)
{
    _onOrganizationSelected(idFromQml(id));
}

void ConfigPageState::continueSession()
{
    // Busy covers running lookups as well as a sign-in, so a second press can't start another
    // sign-in beside the first.
    if (!m_busy)
        _onContinue();
}

void ConfigPageState::back()
{
    if (m_sessionLost) {
        // The working screen beneath belongs to a session that no longer exists.
        Navigator::instance().replaceAll(u"LoginPage"_s);
        return;
    }
    Navigator::instance().pop();
}

} // namespace velk
