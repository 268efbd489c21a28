/*
 * Presents three option lists and three optional choices to QML as read-only properties that share
 * the single signal changed, so one emission refreshes every binding on the page. The lists are
 * held as Json and turned into variant lists on each read, while C++ callers take the Json and the
 * optional ids directly. Input from QML enters through invokables that take a QVariant; the
 * underscore-named methods work on optional ids, and those that may have to wait return coroutine
 * tasks.
 */
#pragma once
// The choice of client, role and organisation after the credentials-only sign-in, and the
// continue that starts the real session.
#include "app/page_lifetime.h"
#include "platform/json.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

namespace velk {

class ConfigPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the navigator")
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY changed)
    Q_PROPERTY(QVariantList clients READ clientsList NOTIFY changed)
    Q_PROPERTY(QVariantList roles READ rolesList NOTIFY changed)
    Q_PROPERTY(QVariantList organizations READ organizationsList NOTIFY changed)
    Q_PROPERTY(QVariant selectedClient READ selectedClient NOTIFY changed)
    Q_PROPERTY(QVariant selectedRole READ selectedRole NOTIFY changed)
    Q_PROPERTY(QVariant selectedOrganization READ selectedOrganization NOTIFY changed)
public:
    // args: "clients" (the token reply's list), "fromChangeRole" (opened over a working screen).
    explicit ConfigPageState(const QVariantMap &args, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    bool remember() const { return m_remember; }
    void setRemember(bool on);
    // Each read converts the whole Json list again, so C++ code that only inspects it is better
    // served by the reference accessors below.
    QVariantList clientsList() const { return toVariant(m_clients).toList(); }
    QVariantList rolesList() const { return toVariant(m_roles).toList(); }
    QVariantList organizationsList() const { return toVariant(m_organizations).toList(); }
    // The test is on the optional, not on the number: id 0 reaches QML as 0, and only a missing
    // choice becomes an invalid QVariant, which QML sees as undefined.
    QVariant selectedClient() const { return m_client ? QVariant(*m_client) : QVariant(); }
    QVariant selectedRole() const { return m_role ? QVariant(*m_role) : QVariant(); }
    QVariant selectedOrganization() const { return m_organization ? QVariant(*m_organization) : QVariant(); }

    // These are references into this object: they show later changes to the lists and must not
    // outlive the page.
    const Json &clients() const { return m_clients; }
    const Json &roles() const { return m_roles; }
    const Json &organizations() const { return m_organizations; }
    std::optional<qint64> clientId() const { return m_client; }
    std::optional<qint64> roleId() const { return m_role; }
    std::optional<qint64> organizationId() const { return m_organization; }

    void _loadClients();
    QCoro::Task<void> _loadRememberedConfig();
    QCoro::Task<void> _onClientSelected(std::optional<qint64> clientId);
    QCoro::Task<void> _onRoleSelected(std::optional<qint64> roleId);
    void _onOrganizationSelected(std::optional<qint64> organizationId);
    QCoro::Task<void> _onContinue();

    // The drop-downs, the continue and back buttons.
    Q_INVOKABLE void selectClient(const QVariant &id);
    Q_INVOKABLE void selectRole(const QVariant &id);
    Q_INVOKABLE void selectOrganization(const QVariant &id);
    Q_INVOKABLE void continueSession();
    Q_INVOKABLE void back();

signals:
    void changed();

public:
    // Whether the screen's route still stands.
    bool isShown() const { return m_page.isShown(); }

private:
    void setBusy(bool b);
    QString userName() const;
    std::optional<QString> nameOf(const Json &list, std::optional<qint64> id) const;

    // The lists start as empty arrays rather than null Json, so they are already lists before
    // anything is loaded.
    Json m_clients = Json::array();
    Json m_roles = Json::array();
    Json m_organizations = Json::array();
    std::optional<qint64> m_client, m_role, m_organization;
    std::map<qint64, Json> m_rolesCache;
    std::map<QString, Json> m_organizationsCache;
    bool m_busy = false;
    bool m_remember = false;
    bool m_fromChangeRole = false;
    // A failed continue has already reset the session of the screen beneath.
    bool m_sessionLost = false;
    // Declared last, so it is destroyed first, while the fields above still exist.
    PageLifetime m_page{this};
};

} // namespace velk
