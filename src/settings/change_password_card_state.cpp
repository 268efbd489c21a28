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
#include "platform/http.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

namespace velk {

ChangePasswordCardState::ChangePasswordCardState(QObject *parent)
    : QObject(parent)
    , _newPasswordController(new TextController(this))
    , _confirmPasswordController(new TextController(this))
    , m_wait([](int ms) -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); })
{
    connect(_newPasswordController, &TextController::textChanged, this, &ChangePasswordCardState::_validatePassword);
    connect(_confirmPasswordController, &TextController::textChanged, this, &ChangePasswordCardState::_validatePassword);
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
    const bool yes = co_await Dialogs::instance().confirm(uiText(QStringLiteral("updatePassword")),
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

// Whether the server signs the user in with this password (a credentials-only token request,
// which changes no session value): true for yes, false when it refuses the credentials, none
// when it cannot tell.
QCoro::Task<std::optional<bool>> signsInWith(QString userName, QString password)
{
    Json body = Json::object();
    body["userName"] = ustr(userName);
    body["password"] = ustr(password);
    http::Request request;
    request.method = "POST";
    request.url = EndPoints::postUserAuth();
    request.headers = http::contentOnly(http::kJson);
    request.body = dumpJsonBytes(body);
    const http::Response reply = co_await http::send(std::move(request));
    if (reply.failedInTransport())
        co_return std::nullopt;
    if (reply.status == 200)
        co_return true;
    if (reply.status == 401)
        co_return false;
    co_return std::nullopt;
}

} // namespace

QCoro::Task<void> ChangePasswordCardState::_executeServerUpdate()
{
    QPointer<ChangePasswordCardState> self(this);
    setLoading(true);
    const QString newPassword = _newPasswordController->text();
    const Wait wait = m_wait;
    // What follows runs to its end whether or not the card is still shown: once the password
    // is changed on the server, nothing may go on with the old one. No download asks for a
    // page, and nothing signs in, while the request is on its way.
    const std::vector<CatalogSyncController *> stopped = co_await stopRunningDownloads();
    holdSignIns(true);
    PasswordChangeOutcome outcome;
    bool failedOnTheWay = false;
    QString failure = uiText(QStringLiteral("connectionError"));
    try {
        // The token held now goes unchanged: no renewal before this request.
        http::Request request;
        request.method = "POST";
        request.url = Processes::changePassword();
        request.headers = http::withAuth(Token::auth, http::kJson);
        request.body = dumpJsonBytes(changePasswordBody(UserData::uu, newPassword));
        const http::Response reply = co_await http::send(std::move(request));
        const bool mayHaveRun = reply.failedInTransport()
            ? reply.transport != http::Transport::Refused && reply.transport != http::Transport::Unresolved
            : reply.status >= 500;
        if (mayHaveRun) {
            // The reply went missing, or the server failed on its way: the server is asked
            // whether it takes the new password before the user is told anything.
            QString why = requestFailureText(reply);
            if (why.endsWith(u'.'))
                why.chop(1);
            const QString userName = usuarioController().text().trimmed();
            const std::optional<bool> changed = co_await signsInWith(userName, newPassword);
            if (changed == true) {
                outcome = {true, uiText(QStringLiteral("passwordUpdated"))};
            } else {
                failedOnTheWay = true;
                failure = fillPlaceholders(uiText(changed == false ? QStringLiteral("passwordNotChanged")
                                                                   : QStringLiteral("passwordChangeUnknown")),
                                           {{QStringLiteral("why"), why}});
            }
        } else if (reply.failedInTransport()) {
            failedOnTheWay = true;
        } else {
            outcome = passwordChangeOutcome(reply);
        }
    } catch (...) {
        failedOnTheWay = true;
    }
    holdSignIns(false);
    const bool shown = stillShown(self);

    if (failedOnTheWay || !outcome.success) {
        // The old password still holds: the stopped downloads go on where they stopped.
        for (CatalogSyncController *c : stopped)
            c->startInBackground();
        if (!shown)
            co_return;
        ToastMessage::show(failedOnTheWay ? failure : outcome.text, ToastType::failure);
        setLoading(false);
        co_return;
    }
    // The login field's password is the old one from now on: nothing may sign in with it.
    claveController().clear();
    ToastMessage::show(outcome.text, ToastType::success);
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

void ChangePasswordCardState::setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    emit loadingChanged();
}

} // namespace velk
