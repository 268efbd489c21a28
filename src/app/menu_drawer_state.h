#pragma once
// The side menu of every main screen: who is signed in, the screens of the session's mode,
// the held-ticket count, change of role and logout. A new state is made at each opening.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace velk {

class MenuDrawerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isNavigating READ isNavigating NOTIFY changed)
    Q_PROPERTY(bool isClosingCash READ isClosingCash NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString userName READ userName CONSTANT)
    Q_PROPERTY(QString roleName READ roleName CONSTANT)
    // The session's logo, encoded; the view decodes it (ImageView).
    Q_PROPERTY(QByteArray logoBytes READ logoBytes CONSTANT)
public:
    explicit MenuDrawerState(QObject *parent = nullptr);
    ~MenuDrawerState() override;

    bool isNavigating() const { return _isNavigating; }
    bool isClosingCash() const { return _isClosingCash; }
    void setClosingCash(bool on);
    QString userName() const;
    QString roleName() const;
    // The organisation's logo as a data URL; empty while there is none.
    QByteArray logoBytes() const;

    // The rows, top to bottom: maps with "id", "kind" ("item" or "section"), "text", "icon",
    // "iconColor" (empty for the default), "textColor", "enabled", "isLoading", "page", "args".
    // The logout row is not among them (it sits below the list).
    QVariantList entries() const;

    // A tap on the row with this id ("dashboard", "docType:0", "logout", ...).
    Q_INVOKABLE void activate(const QString &id);
    // The menu closed: awaited work that ends later touches nothing.
    Q_INVOKABLE void closeMenu();
    bool isShown() const { return m_shown; }

    QCoro::Task<void> _navigateTo(QString page, QVariantMap args = {});
    QCoro::Task<void> _runInternalNavigation(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> _handleLogout();
    QCoro::Task<bool> _showLogoutConfirmation();
    QCoro::Task<void> _handleChangeRole();
    QCoro::Task<void> _handleCloseCashLogic();
    // The reference list of what a session end clears.
    static void cleanSessionData();

signals:
    void changed();
    // A screen chosen from the menu is shown: the menu gets out of its way.
    void navigated();

private:
    void setNavigating(bool on);

    bool _isNavigating = false;
    bool _isClosingCash = false;
    bool m_shown = true;
};

// The arguments of a new order for one of the offered document types (an entry of
// POS.docTypesComplete as the menu reads it).
QVariantMap orderArgsForDocType(const QVariantMap &docType);

} // namespace velk
