/*
 * Runs the login screen from stored preferences to the push of the next page. Construction fills
 * the fields and puts the server address and terminal into force in Base::url and POS::terminalId,
 * which the rest of the session reads. Signing in asks for a first token, stores the preferences
 * and passes the client list on. The server dialog edits the same fields, but its values come into
 * force only after every check and question has passed. Writes to the local store go through
 * keptOnThisComputer, whose false result ends the step that needed them.
 */
#include "auth/login_page_state.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "app/formatters.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/request_failure.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "platform/store_recovery.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// Saving another server clears every preference.
const Question kServerChangeQuestion = declareQuestion(u"serverChange"_s, YesAnswer::cannotBeUndone);
const QString kBaseUrl = u"baseURL"_s;
const QString kPosId = u"cPosID"_s;
const QString kRememberUser = u"rememberUser"_s;
const QString kRememberedUser = u"usuario"_s;
const QString kLanguageCode = u"languageCode"_s;
} // namespace

std::optional<qint64> terminalIdFromText(const QString &text)
{
    return idFromText(text);
}

QString storeNotWritableText(const std::exception &e)
{
    return fillPlaceholders(uiText(u"storeNotWritable"_s), {{u"error"_s, localStoreFailureText(e)}, {u"folder"_s, appDataDir()}});
}

bool keptOnThisComputer(const std::function<void()> &write)
{
    // Only SqliteError becomes a toast and false; an exception of another type thrown by the write
    // goes on to the caller.
    try {
        write();
        return true;
    } catch (const SqliteError &e) {
        ToastMessage::show(storeNotWritableText(e), ToastType::failure);
        return false;
    }
}

LoginPageState::LoginPageState(QObject *parent)
    : QObject(parent)
    , m_url(new TextController(this))
    , m_terminal(new TextController(this))
{
    // The order matters: the two text controllers already exist from the initialiser list, and the
    // saved language is set before the notice below is worded with uiText.
    _loadConfig();
    _loadRememberedUser();
    _loadSavedLanguage();
    _checkVersion();
    // Said once, on the first login screen after an unreadable preferences file was set aside.
    if (const auto aside = takePreferencesSetAsideNotice())
        ToastMessage::show(fillPlaceholders(uiText(u"preferencesSetAside"_s), {{u"path"_s, *aside}}),
                           ToastType::warning);
}

// The user and password controllers live outside this page and are only handed on, whereas the
// address and terminal controllers are its own children and go with it.
QObject *LoginPageState::user() const { return &usuarioController(); }
QObject *LoginPageState::password() const { return &claveController(); }
QObject *LoginPageState::urlField() const { return m_url; }
QObject *LoginPageState::terminalField() const { return m_terminal; }

QVariantList LoginPageState::languages() const
{
    return {QVariantMap{{u"id"_s, u"es"_s}, {u"name"_s, u"Español"_s}},
            QVariantMap{{u"id"_s, u"en"_s}, {u"name"_s, u"English"_s}}};
}

void LoginPageState::setBusy(bool b)
{
    if (b == m_busy)
        return;
    m_busy = b;
    emit busyChanged();
}

void LoginPageState::setRemember(bool on)
{
    if (on == m_remember)
        return;
    m_remember = on;
    emit rememberChanged();
}

void LoginPageState::applyFields()
{
    Base::url = m_url->text().trimmed();
    POS::terminalId = terminalIdFromText(m_terminal->text());
}

void LoginPageState::_loadConfig()
{
    auto &prefs = Preferences::instance();
    // The default address is used only when none is stored. It comes into force through
    // applyFields without being written to the preferences.
    m_url->setText(prefs.getString(kBaseUrl).value_or(kDefaultServerUrl));
    m_terminal->setText(prefs.getString(kPosId).value_or(QString()));
    applyFields();
}

void LoginPageState::_loadRememberedUser()
{
    auto &prefs = Preferences::instance();
    // The box is ticked only when both the flag and a name are stored; the flag alone leaves the
    // user field and the box as they were.
    if (prefs.getBool(kRememberUser).value_or(false)) {
        if (const auto user = prefs.getString(kRememberedUser)) {
            usuarioController().setText(*user);
            setRemember(true);
        }
    }
}

void LoginPageState::_loadSavedLanguage()
{
    auto &prefs = Preferences::instance();
    if (prefs.getBool(kRememberUser).value_or(false))
        if (const auto code = prefs.getString(kLanguageCode))
            Localization::instance().setLanguage(*code);
}

void LoginPageState::_checkVersion()
{
    m_versionText = QStringLiteral(VELK_VERSION_NAME);
    emit versionTextChanged();
}

void LoginPageState::login()
{
    _funcionLogin(usuarioController().text().trimmed(), claveController().text().trimmed());
}

QCoro::Task<void> LoginPageState::_funcionLogin(QString user, QString password)
{
    // The page can be destroyed while the coroutine is suspended. The QPointer then turns null,
    // and no member may be touched after a co_await until it has been checked.
    QPointer<LoginPageState> self(this);
    // Nothing is sent while this computer cannot keep what a session writes: said at once.
    if (!keptOnThisComputer([] { Preferences::instance().checkWritable(); }))
        co_return;
    setBusy(true);
    const FirstTokenReply answer = co_await requestFirstToken(user, password);
    if (!self)
        co_return;
    const std::optional<Json> &reply = answer.reply;
    if (!reply) {
        ToastMessage::show(answer.failure, ToastType::failure);
    } else if (keptOnThisComputer([&] {
                   auto &prefs = Preferences::instance();
                   // The name, the flag and the server settings are written as one group. If the
                   // store refuses, the next page is not opened, although the server accepted the
                   // sign-in.
                   prefs.together([&] {
                       if (m_remember)
                           prefs.setString(kRememberedUser, user);
                       else
                           prefs.remove(kRememberedUser);
                       prefs.setBool(kRememberUser, m_remember);
                       _saveConfig();
                   });
               })) {
        // A reply without "clients" still opens the next page, with an empty list instead of a
        // null value.
        const Json *clients = member(*reply, "clients");
        QVariantMap args{{u"clients"_s, toVariant(clients ? *clients : Json::array())}};
        Navigator::instance().push(u"ConfigPage"_s, args);
    }
    setBusy(false);
}

void LoginPageState::_saveConfig()
{
    // The values in force are stored: a cancelled dialog edit never reaches them.
    auto &prefs = Preferences::instance();
    prefs.together([&] {
        prefs.setString(kBaseUrl, Base::url.value_or(QString()));
        // No terminal is stored as an empty text, which _loadConfig puts back in the field and
        // terminalIdFromText reads as none again.
        prefs.setString(kPosId, POS::terminalId ? QString::number(*POS::terminalId) : QString());
    });
}

QString LoginPageState::addressWarning(const QString &url) const
{
    // Accepted (a shop's own network may have nothing else), but the password travels readable.
    if (url.trimmed().startsWith(u"http://"_s, Qt::CaseInsensitive))
        return uiText(u"plainServerAddress"_s);
    return {};
}

void LoginPageState::openServerDialog()
{
    _showBaseURLDialog();
}

QCoro::Task<void> LoginPageState::_showBaseURLDialog()
{
    QPointer<LoginPageState> self(this);
    // Copies taken before the dialog opens, because typing there changes the controllers at once.
    // A dismissal or a refused step puts these texts back.
    const QString url = m_url->text(), terminal = m_terminal->text();
    // The dialog edits the screen's own two fields.
    const QVariantMap args{{u"urlExample"_s, kServerUrlExample},
                           {u"urlField"_s, QVariant::fromValue<QObject *>(m_url)},
                           {u"terminalField"_s, QVariant::fromValue<QObject *>(m_terminal)},
                           {u"addressCheck"_s, QVariant::fromValue<QObject *>(this)}};
    const QVariant answer = co_await Dialogs::instance().custom(u"ServerDialog"_s, args);
    if (!self)
        co_return;
    const auto restore = [this, url, terminal] {
        // The fields show the values in force again.
        m_url->setText(url);
        m_terminal->setText(terminal);
    };
    if (!answer.toBool()) {
        restore();
        co_return;
    }
    m_url->setText(m_url->text().trimmed());
    m_terminal->setText(m_terminal->text().trimmed());
    // The comparison is with the values in force, not with the texts saved above, and the terminal
    // is compared as an id.
    const bool serverChanged = m_url->text() != Base::url.value_or(QString());
    const bool terminalChanged = terminalIdFromText(m_terminal->text()) != POS::terminalId;
    if (!serverChanged && !terminalChanged)
        co_return; // nothing changed: nothing is cleared, nothing is stored
    // Only a change of server is held back by pending writes; a change of terminal alone goes on.
    if (serverChanged && !WriteJournal::kept().empty()) {
        // A write whose outcome is not known yet is kept with its key until the server it went
        // to says what became of it: that server's data cannot go meanwhile.
        const QDateTime until = WriteJournal::kept().back().lateUntil();
        ToastMessage::show(uiTextWith(u"serverChangePendingWrites"_s, u"time"_s, formatDateTimeUI(onShopClock(until))),
                           ToastType::failure);
        restore();
        co_return;
    }
    if (serverChanged) {
        // What is kept on this computer belongs to the server it came from: it goes when the
        // server changes, parked sales included, and only after the cashier said so.
        const bool yes = co_await Dialogs::instance().confirm(kServerChangeQuestion, uiText(u"server"_s), uiText(u"serverChangeClears"_s),
                                                                         uiText(u"serverChangeConfirm"_s), uiText(u"cancel"_s));
        // The confirmation was a second suspension, so the page has to be checked again before
        // restore or any field is used.
        if (!self)
            co_return;
        if (!yes) {
            restore();
            co_return;
        }
        // Clearing comes before applyFields and _saveConfig. A refused clear leaves the old server
        // in force, and the new address is written into the emptied store instead of being wiped
        // with it.
        if (!keptOnThisComputer([] { Preferences::instance().clear(); })) {
            restore();
            co_return;
        }
    }
    applyFields();
    if (!keptOnThisComputer([this] { _saveConfig(); }))
        co_return;
    // The page may have been left meanwhile; the confirmation is not opened over another screen.
    if (isShown())
        co_await _resetDialog();
}

QCoro::Task<void> LoginPageState::_resetDialog()
{
    const QVariantMap args{{u"title"_s, uiText(u"server"_s)}, {u"message"_s, uiText(u"serverSaved"_s)}};
    co_await Dialogs::instance().custom(u"InfoDialog"_s, args);
}

void LoginPageState::chooseLanguage(const QString &code)
{
    Localization::instance().setLanguage(code);
    // The new language applies at once but is stored only while the box is ticked, matching
    // _loadSavedLanguage, which reads it only under the stored flag.
    if (m_remember)
        keptOnThisComputer([&code] { Preferences::instance().setString(kLanguageCode, code); });
}

} // namespace velk
