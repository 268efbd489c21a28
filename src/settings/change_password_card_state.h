#pragma once
// The password change card: the two fields with their rules, the press checks, the request
// that stores the new password and the end of the session after it.
#include "app/page_lifetime.h"
#include "settings/password_change.h"
#include "settings/password_rules.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>
#include <qqmlintegration.h>

#include <functional>
#include <optional>

namespace velk {

class TextController;

class ChangePasswordCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page that shows the card")
    Q_PROPERTY(velk::TextController *newPasswordController READ newPasswordController CONSTANT)
    Q_PROPERTY(velk::TextController *confirmPasswordController READ confirmPasswordController CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasExactLength READ hasExactLength NOTIFY rulesChanged)
    Q_PROPERTY(bool hasUppercase READ hasUppercase NOTIFY rulesChanged)
    Q_PROPERTY(bool hasLowercase READ hasLowercase NOTIFY rulesChanged)
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY rulesChanged)
    Q_PROPERTY(double strength READ strength NOTIFY rulesChanged)
    Q_PROPERTY(QColor strengthColor READ strengthColor NOTIFY rulesChanged)
    // The sentences under the two fields ("" when there is nothing to say).
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY rulesChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY rulesChanged)
    // A change of the password whose outcome is not known yet: the fields are read-only, and
    // "update" only asks the server again. Its sentence ("" while no change is pending).
    Q_PROPERTY(bool locked READ isLocked NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY pendingChanged)
public:
    // The wait between the success toast and the session's end; tests shorten it.
    using Wait = std::function<QCoro::Task<void>(int ms)>;
    static constexpr int kLogoutDelayMs = 1500;

    explicit ChangePasswordCardState(QObject *parent = nullptr);
    ~ChangePasswordCardState() override;

    TextController *newPasswordController() const { return _newPasswordController; }
    TextController *confirmPasswordController() const { return _confirmPasswordController; }
    bool isLoading() const { return _isLoading; }
    bool hasExactLength() const { return m_rules.hasExactLength; }
    bool hasUppercase() const { return m_rules.hasUppercase; }
    bool hasLowercase() const { return m_rules.hasLowercase; }
    bool differsFromUser() const { return m_rules.differsFromUser; }
    bool passwordsMatch() const { return m_rules.passwordsMatch; }
    bool canUpdate() const { return isLocked() || canUpdatePassword(m_rules); }
    bool isLocked() const { return !_pendingText.isEmpty(); }
    QString pendingText() const { return _pendingText; }
    double strength() const;
    QColor strengthColor() const { return velk::strengthColor(m_rules); }
    bool noBlankEnds() const { return m_rules.noBlankEnds; }
    QString newPasswordError() const;
    QString confirmError() const;

    void setWait(Wait wait) { m_wait = std::move(wait); }

    // Recomputes the rules from the two fields as typed.
    void _validatePassword();
    // The "update" button: the checks, the confirmation, then the request (not awaited).
    Q_INVOKABLE void update();
    QCoro::Task<void> _confirmUpdate();
    QCoro::Task<void> _executeServerUpdate();
    // "update" while a change's outcome is not known: the server is asked again.
    QCoro::Task<void> _askAgain();
    // Ends the session after a successful change and leaves the login screen alone.
    static void _performLogout();

    bool isShown() const { return m_page.isShown(); }

signals:
    void loadingChanged();
    void rulesChanged();
    void pendingChanged();

private:
    void setLoading(bool loading);
    void setPending(const QString &text);
    QCoro::Task<void> runChange(PasswordChange change, bool askFirst);

    TextController *_newPasswordController;
    TextController *_confirmPasswordController;
    bool _isLoading = false;
    QString _pendingText;
    // The change confirmed last, while it may be sent again under its key.
    std::optional<PasswordChange> m_change;
    PasswordRules m_rules;
    Wait m_wait;
    PageLifetime m_page{this};
};

} // namespace velk
