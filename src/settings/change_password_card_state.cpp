#include "settings/change_password_card_state.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/request_failure.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/held_ticket_store.h"
#include "cache/product_sync_controller.h"
#include "api/shop_clock.h"
#include "app/formatters.h"
#include "platform/http.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kPasswordQuestion = declareQuestion(u"changePassword"_s, YesAnswer::canBeTakenBack);

} // namespace

ChangePasswordCardState::ChangePasswordCardState(QObject *parent)
    : QObject(parent)
    , _newPasswordController(new TextController(this))
    , _confirmPasswordController(new TextController(this))
    , m_wait([](int ms) -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); })
{
    connect(_newPasswordController, &TextController::textChanged, this, &ChangePasswordCardState::_validatePassword);
    connect(_confirmPasswordController, &TextController::textChanged, this, &ChangePasswordCardState::_validatePassword);
    // A change of this user's password whose outcome is not known yet (also from before a
    // restart): no other change is offered until the server shows what became of it.
    if (const std::optional<KeptWrite> kept = passwordChangeOnItsWay(UserData::uu.value_or(QString())))
        _pendingText = uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
}

ChangePasswordCardState::~ChangePasswordCardState() = default;

double ChangePasswordCardState::strength() const
{
    return strengthValue(_newPasswordController->text(), m_rules);
}

QString ChangePasswordCardState::newPasswordError() const
{
    return newPasswordProblem(_newPasswordController->text());
}

QString ChangePasswordCardState::confirmError() const
{
    return confirmationProblem(_newPasswordController->text(), _confirmPasswordController->text());
}

void ChangePasswordCardState::_validatePassword()
{
    m_rules = passwordRules(_newPasswordController->text(), _confirmPasswordController->text(),
                            usuarioController().text());
    emit rulesChanged();
}

void ChangePasswordCardState::update()
{
    // While a change's outcome is not known, "update" only asks the server about it again.
    if (isLocked()) {
        if (!_isLoading)
            _askAgain();
        return;
    }
    _confirmUpdate();
}

QCoro::Task<void> ChangePasswordCardState::_confirmUpdate()
{
    QPointer<ChangePasswordCardState> self(this);
    const QString newPassword = _newPasswordController->text();
    if (const auto refusal = passwordPressRefusal(m_rules, newPassword, claveController().text())) {
        ToastMessage::show(uiText(*refusal), ToastType::warning);
        co_return;
    }
    const bool yes = co_await Dialogs::instance().confirm(kPasswordQuestion, uiText(QStringLiteral("updatePassword")),
                                                          uiText(QStringLiteral("updatePasswordMsg")),
                                                          uiText(QStringLiteral("yesUpdate")),
                                                          uiText(QStringLiteral("cancel")), false);
    if (!yes || !self)
        co_return;
    _executeServerUpdate();
}

namespace {

// The downloads running now, stopped (each ends after the page in progress); the stopped ones.
QCoro::Task<std::vector<CatalogSyncController *>> stopRunningDownloads()
{
    std::vector<CatalogSyncController *> stopped;
    for (CatalogSyncController *c : {static_cast<CatalogSyncController *>(&ProductSyncController::instance()),
                                     static_cast<CatalogSyncController *>(&BPartnerSyncController::instance())}) {
        if (!c->isRunning())
            continue;
        stopped.push_back(c);
        co_await c->stopAndWait();
    }
    co_return stopped;
}

} // namespace

QCoro::Task<void> ChangePasswordCardState::_executeServerUpdate()
{
    // The key is made when the user first confirms this password: sending the same password
    // again goes under the same key; another password is another change.
    const QString newPassword = _newPasswordController->text();
    if (!m_change || m_change->password != newPassword)
        m_change = PasswordChange{newPasswordChangeKey(UserData::uu.value_or(QString())), UserData::uu.value_or(QString()),
                                  usuarioController().text().trimmed(), newPassword};
    co_await runChange(*m_change, false);
}

QCoro::Task<void> ChangePasswordCardState::_askAgain()
{
    const std::optional<KeptWrite> kept = passwordChangeOnItsWay(UserData::uu.value_or(QString()));
    if (!kept && !m_change) {
        setPending({});
        co_return;
    }
    // The same password as sent before, when this run of the program sent it: it may go again
    // under its key (the server takes one password either way). After a restart only the
    // server is asked.
    PasswordChange change;
    if (kept)
        change.key = kept->key;
    else
        change = *m_change;
    if (const std::optional<PasswordChange> sent = passwordChangeSent(change.key)) {
        m_change = *sent;
        change = *sent;
    }
    co_await runChange(change, true);
}

QCoro::Task<void> ChangePasswordCardState::runChange(PasswordChange change, bool askFirst)
{
    QPointer<ChangePasswordCardState> self(this);
    setLoading(true);
    const Wait wait = m_wait;
    WriteResult result;
    std::vector<CatalogSyncController *> stopped;
    const QString noFailure;
    if (askFirst)
        result = co_await askPasswordChangeAgain(change.key, noFailure);
    // What follows runs to its end whether or not the card is still shown: once the password
    // is changed on the server, nothing may go on with the old one. No download asks for a
    // page, and nothing signs in, while the request is on its way.
    if (!askFirst || (result.isUnknown() && !change.password.isEmpty())) {
        stopped = co_await stopRunningDownloads();
        holdSignIns(true);
        bool unread = false;
        try {
            result = co_await sendPasswordChange(change);
        } catch (const std::exception &) {
            unread = true;
        }
        holdSignIns(false);
        // A reply that could not be read: the change stays kept and the server is asked.
        if (unread)
            result = co_await askPasswordChangeAgain(change.key, noFailure);
    }
    const bool shown = stillShown(self);

    if (!result.isBooked()) {
        // Refused or not sent: the old password still holds, the stopped downloads go on where
        // they stopped. Unknown: the old password may stop holding at any moment; they wait for
        // the next session.
        if (!result.isUnknown())
            for (CatalogSyncController *c : stopped)
                c->startInBackground();
        if (!shown)
            co_return;
        if (!result.isUnknown())
            m_change.reset();
        setPending(result.isUnknown() ? result.sentence() : QString());
        ToastMessage::show(result.sentence(), ToastType::failure);
        setLoading(false);
        co_return;
    }
    // The login field's password is the old one from now on: nothing may sign in with it.
    claveController().clear();
    if (shown)
        setPending({});
    ToastMessage::show(result.sentence(), ToastType::success);
    co_await wait(kLogoutDelayMs);
    // A sale being processed on another screen ends first, as before the menu's logout.
    co_await HeldTicketStore::instance().waitWhileProcessing();
    _performLogout();
    if (stillShown(self))
        setLoading(false);
}

void ChangePasswordCardState::_performLogout()
{
    SessionReset::atPasswordLogout();
    Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
}

void ChangePasswordCardState::setPending(const QString &text)
{
    if (_pendingText == text)
        return;
    _pendingText = text;
    emit pendingChanged();
    emit rulesChanged();
}

void ChangePasswordCardState::setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    emit loadingChanged();
}

} // namespace velk
