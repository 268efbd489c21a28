// The settings and debug screens: password rules, values shown, the log lines and clearing actions.
#include "support/demo.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/bottom_notice.h"
#include "app/clause.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/request_failure.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_repository.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/cache_startup.h"
#include "cache/order_history_repository.h"
#include "cache/product_repository.h"
#include "cache/product_sync_controller.h"
#include "platform/box_store.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "platform/clock.h"
#include "platform/http_guards.h"
#include "settings/change_password_card_state.h"
#include "settings/debug_page_state.h"
#include "settings/debug_values.h"
#include "settings/org_settings_card_state.h"
#include "settings/password_rules.h"
#include "sim_processes.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

// Both the injected failures and the request counts match on these paths. A path that no longer
// equals what the client sends would leave the "zero requests" checks passing without testing
// anything, so change them together with the client.
const QString kProcessPath = u"/api/v1/processes/setuserpasswordprocesspos"_s;
const QString kTokenPath = u"/api/v1/auth/tokens"_s;
const QString kProductView = u"/api/v1/models/RV_POS_Product_Search"_s;

// Each value picks one case of the switch in serverOutcomes. Most arm a reply for the next
// password request. `success` arms nothing, and `expiredToken` acts on the tokens the simulator
// issued, not on the reply.
enum class Reply { success, isErrorNoSummary201, isErrorNoSummary, isErrorWithSummary, status500, status500PastItsWindow,
                   expiredToken, notJson, dropped, closedWhileWaiting, committedReplyDropped };

} // namespace

// The macro specialises a template at global scope, so the unnamed namespace is closed before it
// and opened again after it. The test tables carry both types inside QVariant.
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(DebugValue)

namespace {

// The state is read back from the navigator after the push, not from what the push returns. The
// result is null both when the page has no state and when its state is of another type, so check
// it before use.
template<typename State>
State *pushPage(const QString &page, const QVariantMap &args = {})
{
    auto pushed = Navigator::instance().push(page, args);
    QObject *state = Navigator::instance().currentState();
    // Both failures end in a null pointer. This line in the test output tells a page without a
    // state from one whose state is not a `State`.
    if (!state)
        qWarning() << "no state on" << Navigator::instance().pages();
    return qobject_cast<State *>(state);
}

// Puts SettingsPage under the card, so a pop from the card lands on a known page. serverOutcomes
// relies on this when it closes the card during a request.
ChangePasswordCardState *openPasswordCard()
{
    Navigator::instance().replaceAll(u"SettingsPage"_s);
    return pushPage<ChangePasswordCardState>(
        u"SettingsContentPage"_s, {{u"title"_s, uiText(u"changePassword"_s)}, {u"content"_s, u"ChangePasswordCard"_s}});
}

// A page of the Velk module shown offscreen in a window of its own.
struct ShownPage {
    // The order of these members matters. They are destroyed from last to first: the window, then
    // the page object, then the engine, which has to outlive what it created.
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    std::unique_ptr<QQuickWindow> window;

    // `state` and `args` are handed over as initial properties, so the page's bindings find them
    // on their first evaluation. If the component does not load, `object` stays null, no window is
    // made and find() returns null.
    ShownPage(const QString &type, QObject *state, const QVariantMap &args)
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/Velk/"_s + type + u".qml"_s));
        object.reset(component.createWithInitialProperties(
            {{u"state"_s, QVariant::fromValue(state)}, {u"args"_s, args}}));
        if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
            window = std::make_unique<QQuickWindow>();
            window->resize(900, 700);
            // This sets the visual parent only. The item still belongs to `object`, and the window
            // never deletes it.
            item->setParentItem(window->contentItem());
            item->setSize(QSizeF(900, 700));
            window->show();
        }
    }
    // Searches the whole object tree by objectName. Null means either that the page did not load
    // or that nothing in it has that name, so the tests check the result before they read from it.
    QObject *find(const QString &name) const { return object ? object->findChild<QObject *>(name) : nullptr; }
};

} // namespace

// The app keeps its state in process-wide singletons and static fields, so init() brings them to a
// known start and builds a new simulator for each row, and cleanup() undoes what a row may leave
// behind. A typical test sets text on a card's state object, calls update(), answers the pending
// dialog, waits for the visible result, and then reads the simulator's recorded requests, the
// toast history and the navigator's pages. The state objects are driven directly; just the last
// two tests load QML.
class TestSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    // The late window as it was when the program started. One row of serverOutcomes sets the
    // global to 0, and cleanup() puts this value back.
    int m_lateWindow = 0;

private slots:
    // Runs once, before the first init(). The caches have to be initialised here because init()
    // clears the three repositories.
    void initTestCase()
    {
        m_lateWindow = writeLateWindowMs;
        registerPageStates();
        test::run(initializeCaches());
    }
    // Runs before every data row, not just before every test. The language is set to Spanish
    // because the expected sentences are written out in Spanish, and both sign-in fields are
    // emptied because the password card compares against them.
    void init()
    {
        SessionReset::everything();
        CurrentLogMessage::clear();
        fx = std::make_unique<test::SimFixture>();
        Navigator::instance().clear();
        Dialogs::instance().dismissAll();
        ToastMessage::instance().clearHistory();
        BottomNotice::instance().clearHistory();
        Localization::instance().setLanguage(u"es"_s);
        usuarioController().setText(QString());
        claveController().setText(QString());
        // A write kept by an earlier row would lock the next password card and spoil the checks
        // that expect an empty journal.
        for (const KeptWrite &kept : WriteJournal::kept())
            WriteJournal::settle(kept.key);
        // The caches outlast a single row, so rows left by one test would otherwise count in the
        // next one's sizes and downloads.
        test::run(ProductRepository::instance().clearCache());
        test::run(BPartnerRepository::instance().clearCache());
        test::run(OrderHistoryRepository::instance().clearCache());
    }
    // Runs even when a test stopped at a failed check, so shared settings are restored here and
    // not at the end of the tests. The two downloads are stopped and awaited while the simulator
    // still exists, since they may have a request open with it, and the fixture goes last.
    void cleanup()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        test::run(ProductSyncController::instance().stopAndWait());
        test::run(BPartnerSyncController::instance().stopAndWait());
        Clock::reset();
        writeLateWindowMs = m_lateWindow;
        fx.reset();
    }

    // --- password rules ---

    // A password is never cut or trimmed: what breaks a rule is said under its field.
    void passwordRules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("confirmation");
        // The order is fixed by the two lists built in passwordRules(), one from the rules and one
        // from the card. Change all three together, or a flag gets compared with the wrong rule.
        QTest::addColumn<QList<bool>>("flags"); // length, upper, lower, differs, match, no blank ends
        // In these rows the strength is the share of the first three flags that hold: length,
        // upper case and lower case. "abcdefgh" has two of them, so 2/3. The other three flags do
        // not move it: a password with a blank at its end still gets 1.0.
        QTest::addColumn<double>("strength");
        // The colour goes with the strength: red for 0 and 1/3, orange for 2/3, green for 1.
        QTest::addColumn<QColor>("colour");
        // True where length, both cases, matching and blank ends all hold. Being equal to the user
        // name does not count here; that is refused only when the button is pressed.
        QTest::addColumn<bool>("canUpdate");
        QTest::addColumn<QString>("newError");     // under the new password
        QTest::addColumn<QString>("confirmError"); // under the confirmation
        const QColor red(0xFFF44336), orange(0xFFFF9800), green(0xFF4CAF50);
        const QString noMatch = u"Las contraseñas no coinciden."_s;
        // With nothing typed every flag is false, even "match" for two equal empty texts and "no
        // blank ends". No sentence appears either, so an untouched card shows no error.
        QTest::newRow("empty") << "" << "" << QList<bool>{false, false, false, false, false, false} << 0.0 << red << false
                               << QString() << QString();
        // A missing upper-case letter disables the button without a sentence. In these rows the
        // sentences under the new password concern only its length and the blanks at its ends.
        QTest::newRow("eight lower-case letters") << "abcdefgh" << "abcdefgh"
                                                  << QList<bool>{true, false, true, true, true, true} << 2 / 3.0 << orange
                                                  << false << QString() << QString();
        QTest::newRow("one upper-case, same confirmation") << "abcDefgh" << "abcDefgh"
                                                           << QList<bool>{true, true, true, true, true, true} << 1.0 << green
                                                           << true << QString() << QString();
        QTest::newRow("confirmation off by one") << "abcDefgh" << "abcDefgx"
                                                 << QList<bool>{true, true, true, true, false, true} << 1.0 << green << false
                                                 << QString() << noMatch;
        // The match flag is already false, but the sentence waits until something is typed in the
        // confirmation. Compare the row before, where a full but different confirmation is told
        // that it does not match.
        QTest::newRow("confirmation not typed yet") << "abcDefgh" << ""
                                                    << QList<bool>{true, true, true, true, false, true} << 1.0 << green
                                                    << false << QString() << QString();
        // Five upper-case and three lower-case accented letters make the length right at 8, yet
        // neither case flag is set. One flag of three gives 1/3, and so red.
        QTest::newRow("accented letters count for neither case") << u"ÁÉÍÓÚáéí"_s << u"ÁÉÍÓÚáéí"_s
                                                                  << QList<bool>{true, false, false, true, true, true} << 1 / 3.0
                                                                  << red << false << QString() << QString();
        // The confirmation is the first eight characters of the pasted text. If the field cut its
        // input to eight, the two would match and the change would go through with a password the
        // user never meant, so both sentences are expected.
        QTest::newRow("twelve pasted: kept whole, refused") << "Abcdefgh1234" << "Abcdefgh"
                                                            << QList<bool>{false, true, true, true, false, true} << 2 / 3.0
                                                            << orange << false
                                                            << u"La contraseña debe tener exactamente 8 caracteres; tiene 12."_s
                                                            << noMatch;
        QTest::newRow("twelve twice") << "Abcdefgh1234" << "Abcdefgh1234"
                                      << QList<bool>{false, true, true, true, true, true} << 2 / 3.0 << orange << false
                                      << u"La contraseña debe tener exactamente 8 caracteres; tiene 12."_s << QString();
        QTest::newRow("seven") << "Abcdefg" << "Abcdefg" << QList<bool>{false, true, true, true, true, true} << 2 / 3.0
                               << orange << false << u"La contraseña debe tener exactamente 8 caracteres; tiene 7."_s
                               << QString();
        // The user name in this test is "Demo1234", so only the "differs" flag falls. The button
        // stays enabled because the refusal comes from update(), which pressChecks covers.
        QTest::newRow("equal to the user name, still enabled") << "Demo1234" << "Demo1234"
                                                               << QList<bool>{true, true, true, false, true, true} << 1.0
                                                               << green << true << QString() << QString();
        // Seven letters and a blank make eight characters, so length, strength and colour are all
        // at their best. Only the blank-ends flag holds the button back. Trimming would leave
        // seven characters and a different sentence.
        QTest::newRow("trailing blank refused, not trimmed") << "Abcdefg " << "Abcdefg "
                                                             << QList<bool>{true, true, true, true, true, false} << 1.0
                                                             << green << false
                                                             << u"La contraseña no puede empezar ni terminar con un espacio."_s
                                                             << QString();
        QTest::newRow("leading blank refused") << " Abcdefg" << " Abcdefg" << QList<bool>{true, true, true, true, true, false}
                                               << 1.0 << green << false
                                               << u"La contraseña no puede empezar ni terminar con un espacio."_s << QString();
        // Blanks are refused at the two ends only. An inner one counts towards the eight like any
        // other character.
        QTest::newRow("blank inside kept") << "Abc defg" << "Abc defg" << QList<bool>{true, true, true, true, true, true}
                                           << 1.0 << green << true << QString() << QString();
        // the length counts what the user sees: an emoji or a letter with a combining accent is one
        QTest::newRow("an emoji is one character") << QString::fromUtf8("Abcdefg\U0001F600") << QString::fromUtf8("Abcdefg\U0001F600")
                                                   << QList<bool>{true, true, true, true, true, true} << 1.0 << green << true
                                                   << QString() << QString();
        // Six letters and an emoji are seven visible characters but eight UTF-16 units, because
        // the emoji takes two. A rule built on QString::size() would accept this password.
        QTest::newRow("seven letters and an emoji counted once")
            << QString::fromUtf8("Abcdef\U0001F600") << QString::fromUtf8("Abcdef\U0001F600")
            << QList<bool>{false, true, true, true, true, true} << 2 / 3.0 << orange << false
            << u"La contraseña debe tener exactamente 8 caracteres; tiene 7."_s << QString();
        // Eight letters and a combining accent are nine UTF-16 units but eight visible characters,
        // so here QString::size() would wrongly refuse.
        QTest::newRow("a combining accent is part of its letter")
            << QString::fromUtf8("Abcdefge\u0301") << QString::fromUtf8("Abcdefge\u0301")
            << QList<bool>{true, true, true, true, true, true} << 1.0 << green << true << QString() << QString();
    }
    void passwordRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, confirmation);
        QFETCH(QList<bool>, flags);
        QFETCH(double, strength);
        QFETCH(QColor, colour);
        QFETCH(bool, canUpdate);
        QFETCH(QString, newError);
        QFETCH(QString, confirmError);
        // The `velk::` is needed: inside this class the plain name finds the test slot of the same
        // name first and hides the free function.
        const PasswordRules r = velk::passwordRules(typed, confirmation, u"Demo1234"_s);
        QCOMPARE((QList<bool>{r.hasExactLength, r.hasUppercase, r.hasLowercase, r.differsFromUser, r.passwordsMatch,
                              r.noBlankEnds}),
                 flags);
        // QCOMPARE compares doubles with a small tolerance, so values such as 2 / 3.0 need not
        // agree to the last bit.
        QCOMPARE(strengthValue(typed, r), strength);
        QCOMPARE(strengthColor(r), colour);
        QCOMPARE(canUpdatePassword(r), canUpdate);
        QCOMPARE(newPasswordProblem(typed), newError);
        QCOMPARE(confirmationProblem(typed, confirmation), confirmError);

        // the card keeps every typed character and holds the same flags and sentences
        usuarioController().setText(u"Demo1234"_s);
        // The user name is set before the card is built, so the card's "differs" flag is measured
        // against the same name as the direct call above.
        ChangePasswordCardState card;
        // The confirmation goes in first and the new password second, the reverse of how a user
        // types. The match flag and the confirmation's sentence therefore have to be worked out
        // again when the new password changes, not only when the confirmation does.
        card.confirmPasswordController()->setText(confirmation);
        card.newPasswordController()->setText(typed);
        QCOMPARE(card.newPasswordController()->text(), typed);
        QCOMPARE(card.confirmPasswordController()->text(), confirmation);
        QCOMPARE((QList<bool>{card.hasExactLength(), card.hasUppercase(), card.hasLowercase(), card.differsFromUser(),
                              card.passwordsMatch(), card.noBlankEnds()}),
                 flags);
        QCOMPARE(card.strength(), strength);
        QCOMPARE(card.canUpdate(), canUpdate);
        QCOMPARE(card.newPasswordError(), newError);
        QCOMPARE(card.confirmError(), confirmError);
    }

    void pressChecks_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("signInPassword");
        // A non-empty value is the key of a UI text and not the text itself; the test looks it up
        // with uiText().
        QTest::addColumn<QString>("refusal"); // empty: the confirmation opens
        QTest::newRow("equal to the user name, same case") << "Vendedor" << "demo" << "passwordSameAsUserError";
        // The comparison with the user name respects case. The last letter is lower case because
        // the password must still meet the case rules, or canUpdate() would be false before the
        // press.
        QTest::newRow("user name in another case goes on") << "VENDEDOr" << "demo" << "";
        // The sign-in password is trimmed for this comparison, so " Abcdefgh " counts as
        // "Abcdefgh". The new password is compared as typed.
        QTest::newRow("equal to the sign-in password after trimming") << "Abcdefgh" << " Abcdefgh " << "passwordSameAsPreviousError";
        QTest::newRow("empty sign-in password skips the check") << "Abcdefgh" << "" << "";
        // Three blanks trim to nothing and so behave like the empty field in the row above: there
        // is no earlier password to compare with.
        QTest::newRow("blank sign-in password skips the check") << "Abcdefgh" << "   " << "";
    }
    void pressChecks()
    {
        QFETCH(QString, password);
        QFETCH(QString, signInPassword);
        QFETCH(QString, refusal);
        usuarioController().setText(u"Vendedor"_s);
        claveController().setText(signInPassword);
        auto *card = openPasswordCard();
        QVERIFY(card);
        card->newPasswordController()->setText(password);
        card->confirmPasswordController()->setText(password);
        // All rows start with an enabled button. The refusals tested here are ones the button does
        // not show in advance, so they can only come from update().
        QVERIFY(card->canUpdate());
        // Clears the record, so the count of zero further down covers the press and its answer
        // alone.
        fx->sim().clearRequests();
        card->update();
        if (refusal.isEmpty()) {
            // update() has either opened its dialog or shown its toast by the time it returns,
            // which is why these checks need no wait.
            QCOMPARE(ToastMessage::instance().history().size(), 0);
            QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{u"ConfirmDialog"_s});
            const QVariantMap args = Dialogs::instance().top()->args;
            QCOMPARE(args.value(u"title"_s).toString(), u"¿Actualizar clave?"_s);
            QCOMPARE(args.value(u"confirmText"_s).toString(), u"Sí, actualizar"_s);
            // A tap outside must not close this question, so the user has to answer yes or no.
            QCOMPARE(args.value(u"barrierDismissible"_s), QVariant(false));
            Dialogs::instance().answer(false); // cancel: idle again with the texts kept
            QCOMPARE(card->newPasswordController()->text(), password);
        } else {
            QCOMPARE(Dialogs::instance().count(), 0);
            QCOMPARE(ToastMessage::instance().history().size(), 1);
            QCOMPARE(ToastMessage::instance().history().last().text, uiText(refusal));
            QCOMPARE(ToastMessage::instance().history().last().type, ToastType::warning);
        }
        // Waiting for the work to settle gives the zero below its meaning. Without it, a request
        // just about to be sent would be missed.
        QVERIFY(test::workSettled()); // the answer or the refusal has run its course: a request would be here
        QCOMPARE(fx->sim().countRequests(kProcessPath), 0);
        QVERIFY(!card->isLoading());
    }

    // --- the password change against the simulator ---

    void serverOutcomes_data()
    {
        QTest::addColumn<Reply>("reply");
        // Also empty in the rows with an `unknownWhy`. Their sentence names a time that is known
        // only once the write has been kept, so the test builds it then.
        QTest::addColumn<QString>("toast"); // empty: none
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("checks"); // sign-ins that ask the server whether the password changed
        QTest::addColumn<QString>("unknownWhy"); // not empty: the outcome is not known yet, for this reason
        QTest::newRow("success") << Reply::success << u"Contraseña actualizada."_s << true << 0 << QString();
        // Here the whole reply is injected, with status 201. The next row gets the same result
        // from the simulator's own process with its normal status. Without a summary from the
        // server, both fall back to the plain word "Error".
        QTest::newRow("201 with isError and no summary") << Reply::isErrorNoSummary201 << u"Error"_s << false << 0 << QString();
        QTest::newRow("200 with isError and no summary") << Reply::isErrorNoSummary << u"Error"_s << false << 0 << QString();
        QTest::newRow("isError with its summary") << Reply::isErrorWithSummary << u"Usuario bloqueado"_s << false << 0 << QString();
        // After a server failure or a lost reply the server is asked with the new password
        // whether it changed; while it may still change it, the outcome is not known yet.
        QTest::newRow("500") << Reply::status500 << QString() << false << 1 << u"El servidor no atendió la solicitud (estado 500)"_s;
        // Same 500 as above, but with a late window of zero. The server can no longer apply the
        // change once the sign-in with the new password has been refused, so this row may say that
        // the password did not change.
        QTest::newRow("500, its late window passed") << Reply::status500PastItsWindow
            << u"La contraseña no cambió: El servidor no atendió la solicitud (estado 500); el servidor no acepta la nueva. Intente de nuevo."_s
            << false << 1 << QString();
        // An expired token is taken as a definite refusal: nothing is kept, no check follows, and
        // the program does not sign in again to retry.
        QTest::newRow("expired token") << Reply::expiredToken << u"Error del servidor"_s << false << 0 << QString();
        QTest::newRow("body not JSON") << Reply::notJson << QString() << false << 1 << u"La respuesta del servidor no se pudo leer"_s;
        QTest::newRow("dropped connection") << Reply::dropped << QString() << false << 1
            << u"Se perdió la conexión con el servidor antes de recibir su respuesta"_s;
        // The server changes the password and then closes the connection. The program sees the
        // same lost connection as in the row above, but the one check signs in with the new
        // password, so the change counts as done.
        QTest::newRow("changed, the reply dropped") << Reply::committedReplyDropped << u"Contraseña actualizada."_s << true << 1 << QString();
        // the change went through: the session ends although the card is no longer shown
        QTest::newRow("card closed while waiting") << Reply::closedWhileWaiting << u"Contraseña actualizada."_s << true << 0 << QString();
    }
    void serverOutcomes()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, toast);
        QFETCH(bool, success);
        QFETCH(int, checks);
        QFETCH(QString, unknownWhy);
        auto &sim = fx->sim();
        QVERIFY(test::demo::signIn(true));
        // The token, the user's id and the client id are copied now because a successful change
        // clears the first two, and the checks at the end still compare against all three.
        const QString token = *Token::auth;
        const QString uid = *UserData::uu;
        const auto clientId = Token::clientId;
        auto *card = openPasswordCard();
        QVERIFY(card);
        QList<int> waits;
        // Stands in for the card's pause: it notes the length and returns at once. The success
        // rows then run without the real delay, and the test can still check that exactly one
        // pause of 1500 ms was asked for.
        card->setWait([&waits](int ms) -> QCoro::Task<void> {
            waits << ms;
            co_return;
        });
        card->newPasswordController()->setText(u"Abcdefg1"_s);
        card->confirmPasswordController()->setText(u"Abcdefg1"_s);

        // The replies are armed after signing in and for the password path only, so the sign-in
        // above and any later check of the outcome meet a normally working server.
        switch (reply) {
        case Reply::success: break;
        case Reply::isErrorNoSummary201:
            sim.failNext("POST", kProcessPath, velksim::Failure::withStatus(201, R"({"isError":true})"));
            break;
        case Reply::isErrorNoSummary:
            sim.processes().setOutcome("setuserpasswordprocesspos", velksim::ProcessResult{true, std::nullopt, {}});
            break;
        case Reply::isErrorWithSummary:
            sim.processes().setOutcome("setuserpasswordprocesspos", velksim::ProcessResult{true, "Usuario bloqueado", {}});
            break;
        case Reply::status500: sim.failNext("POST", kProcessPath, velksim::Failure::withStatus(500)); break;
        // Setting the window to 0 lets it pass immediately. cleanup() restores the value, also if
        // a check below fails.
        case Reply::status500PastItsWindow:
            writeLateWindowMs = 0;
            sim.failNext("POST", kProcessPath, velksim::Failure::withStatus(500));
            break;
        // Only the server forgets the token. The program goes on holding it, and the check of the
        // Authorization header below shows that it is sent unchanged.
        case Reply::expiredToken: sim.expireAllTokens(); break;
        case Reply::notJson: sim.failNext("POST", kProcessPath, velksim::Failure::malformedJson(200)); break;
        case Reply::dropped: sim.failNext("POST", kProcessPath, velksim::Failure::drop()); break;
        // The delay keeps the request open long enough for the card to be closed while it is still
        // loading.
        case Reply::closedWhileWaiting: sim.failNext("POST", kProcessPath, velksim::Failure::delay(300)); break;
        case Reply::committedReplyDropped: sim.failNext("POST", kProcessPath, velksim::Failure::commitThenClose()); break;
        }
        // signIn() has made token requests of its own. They have to go from the record, or the
        // count compared with `checks` would include them.
        sim.clearRequests();
        // Compared again after the outcome: neither a success nor a failure of the password change
        // may add a line to the log that the debug screen shows.
        const std::size_t logBefore = CurrentLogMessage::log.size();

        // Closed while the change is under way: as the server answers, before the answer is in.
        bool loadingWhenClosed = false;
        QString pageAfterClosing;
        // The callback only records what it sees. A failing QVERIFY returns from the function it
        // stands in, which here would be the lambda and not the test, so the values are checked
        // further down. After the pop the test no longer touches `card`.
        const test::OnAnswer change(sim, kProcessPath, "POST", [&] {
            if (reply != Reply::closedWhileWaiting)
                return;
            loadingWhenClosed = card->isLoading();
            Navigator::instance().pop();
            pageAfterClosing = Navigator::instance().currentPage();
        });
        card->update();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{u"ConfirmDialog"_s});
        Dialogs::instance().answer(true);
        // In this row the request must first have been answered with the card closed; only then
        // does reaching the login page prove that the session ends without the card.
        if (reply == Reply::closedWhileWaiting) {
            QTRY_VERIFY_WITH_TIMEOUT(change.seen(), test::kEventWaitMs);
            QVERIFY(loadingWhenClosed);
            QCOMPARE(pageAfterClosing, u"SettingsPage"_s);
            QTRY_COMPARE(Navigator::instance().pages(), QStringList{u"LoginPage"_s});
        } else if (success) {
            QTRY_COMPARE(Navigator::instance().pages(), QStringList{u"LoginPage"_s});
        } else {
            // On failure the toast and the end of loading are awaited one after the other, since
            // the card may still be finishing when its toast appears.
            QTRY_COMPARE(ToastMessage::instance().history().size(), 1);
            QTRY_VERIFY(!card->isLoading());
        }

        // the request: the held token unchanged, no renewal before it, the password as typed;
        // a check of the outcome only after it
        QCOMPARE(sim.countRequests(kTokenPath), checks);
        for (const auto &r : sim.requests()) {
            if (r.path == kProcessPath)
                break;
            QVERIFY(r.path != kTokenPath);
        }
        const auto post = sim.lastRequest(kProcessPath, "POST");
        QVERIFY(post);
        // The header equals Token::auth as a whole, so that field already holds the complete
        // header value and nothing is put in front of it.
        QCOMPARE(QString::fromUtf8(post->header("Authorization")), token);
        QCOMPARE(post->header("Content-Type"), QByteArray("application/json"));
        // Comparing the whole body, not single members, also shows that nothing besides the user's
        // id and the new password is sent.
        QCOMPARE(QByteArray::fromStdString(post->json().dump()),
                 QByteArray(R"({"AD_User_UU":")" + uid.toUtf8() + R"(","Password":"Abcdefg1"})"));
        QCOMPARE(CurrentLogMessage::log.size(), logBefore);

        const auto toasts = ToastMessage::instance().history();
        const std::vector<KeptWrite> kept = WriteJournal::kept(u"password"_s);
        if (!unknownWhy.isEmpty()) {
            // kept with its key, the card read-only until the server shows what became of it
            QCOMPARE(kept.size(), size_t(1));
            // Fills in the toast the table left empty. The time is the end of the late window of
            // this very write, turned to the shop's clock and formatted as the UI does.
            toast = fillPlaceholders(uiText(u"passwordNotKnownYet"_s),
                                     {{u"why"_s, unknownWhy}, {u"time"_s, formatDateTimeUI(onShopClock(kept.front().lateUntil()))}});
            // The card repeats the toast's sentence for as long as the write is kept, so the user
            // can still read it after the toast has gone.
            QVERIFY(card->isLocked());
            QCOMPARE(card->pendingText(), toast);
        } else {
            QVERIFY(kept.empty());
        }
        if (toast.isEmpty()) {
            QCOMPARE(toasts.size(), 0);
        } else {
            QCOMPARE(toasts.size(), 1);
            QCOMPARE(toasts[0].text, toast);
            // An outcome that is not known yet is shown with the failure type too; only a
            // confirmed change gets the success type.
            QCOMPARE(toasts[0].type, success ? ToastType::success : ToastType::failure);
        }

        if (success) {
            QCOMPARE(waits, QList<int>{1500});
            // Signing out clears the session and what belongs to the user and the terminal, but
            // leaves the client id in place.
            QVERIFY(!Token::auth && !UserData::uu && !UserData::name && !Token::orgInfoUid && !POS::bankAccountId);
            QCOMPARE(Token::clientId, clientId);
            // the user name stays; the old password is gone, so nothing signs in with it again
            QCOMPARE(usuarioController().text(), test::demo::kUserName);
            QCOMPARE(claveController().text(), QString());
            // With the password field empty, usuarioAuth() fails without asking the server. The
            // next line confirms it: the number of token requests has not grown.
            QVERIFY(!test::run(usuarioAuth()));
            QCOMPARE(sim.countRequests(kTokenPath), checks);
            // the next sign-in takes the new password; the login screen took its server address
            // from its own field
            Base::url = fx->url();
            QVERIFY(test::run(preAuth(test::demo::kUserName, u"Abcdefg1"_s)).has_value());
            // The old password being refused proves that the simulator really changed it, and that
            // the program did not merely report so.
            QVERIFY(!test::run(preAuth(test::demo::kUserName, test::demo::kPassword)).has_value());
        } else {
            // No pause, the same token, the same sign-in password and the same page: after a
            // failed or unknown change the user keeps working in the running session.
            QVERIFY(waits.isEmpty());
            QCOMPARE(*Token::auth, token);
            QCOMPARE(*UserData::uu, uid);
            QCOMPARE(claveController().text(), test::demo::kPassword);
            QCOMPARE(Navigator::instance().currentPage(), u"SettingsContentPage"_s);
        }
    }

    // A change the server commits after the program stopped waiting: never said unchanged; the
    // card stays read-only, "update" asks the server again (and sends the same password under
    // the same key, never the text typed since), and the change is settled once the server
    // takes the new password.
    void changeCommittedAfterTheDeadline_data()
    {
        QTest::addColumn<bool>("commitsFirst");
        QTest::newRow("the server commits, then update asks") << true;
        QTest::newRow("update before the server commits") << false;
    }
    void changeCommittedAfterTheDeadline()
    {
        QFETCH(bool, commitsFirst);
        auto &sim = fx->sim();
        QVERIFY(test::demo::signIn(true));
        const int deadline = http::writeDeadlineMs;
        // cleanup() does not restore this deadline, so the guard does, on every way out of the
        // test including a failed check.
        const auto restore = qScopeGuard([deadline] { http::writeDeadlineMs = deadline; });
        http::writeDeadlineMs = 1000; // the held request ends the program's wait
        auto *card = openPasswordCard();
        card->setWait([](int) -> QCoro::Task<void> { co_return; });
        card->newPasswordController()->setText(u"Abcdefg1"_s);
        card->confirmPasswordController()->setText(u"Abcdefg1"_s);
        // The server receives the request but neither applies nor answers it until releaseHeld().
        // The test thus decides whether the change lands before or after the second press, without
        // depending on timing.
        sim.failNext("POST", kProcessPath, velksim::Failure::heldUntilReleased(velksim::Failure::lateCommit(0)));
        card->update();
        Dialogs::instance().answer(true);
        // Both conditions are needed. The card has to be locked and also done with its own check;
        // a press while it is still loading would test something else.
        QTRY_VERIFY_WITH_TIMEOUT(card->isLocked() && !card->isLoading(), test::kEventWaitMs);

        const auto toasts = ToastMessage::instance().history();
        QCOMPARE(toasts.size(), 1);
        QVERIFY2(!toasts[0].text.contains(u"no cambió"_s), qPrintable(toasts[0].text));
        const std::vector<KeptWrite> kept = WriteJournal::kept(u"password"_s);
        QCOMPARE(kept.size(), size_t(1));
        QCOMPARE(toasts[0].text, fillPlaceholders(uiText(u"passwordNotKnownYet"_s),
                                                  {{u"why"_s, asClause(uiText(u"requestFailureTimedOut"_s))},
                                                   {u"time"_s, formatDateTimeUI(onShopClock(kept.front().lateUntil()))}}));
        QCOMPARE(card->pendingText(), toasts[0].text);
        // The button stays enabled on a locked card because pressing it now means "ask again", not
        // "change to what is typed".
        QVERIFY(card->canUpdate());
        QCOMPARE(Navigator::instance().currentPage(), u"SettingsContentPage"_s);
        // The stored sign-in password must not move to the new one while the outcome is unknown,
        // as the server may still accept only the old one.
        QCOMPARE(claveController().text(), test::demo::kPassword);

        // what is typed meanwhile is never sent
        card->newPasswordController()->setText(u"Zyxwvut1"_s);
        card->confirmPasswordController()->setText(u"Zyxwvut1"_s);
        // Once no request is held any more, the server has the new password and the coming check
        // will find it. In the other row the first request stays held through the second press.
        if (commitsFirst) {
            sim.releaseHeld();
            QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 0, test::kEventWaitMs);
        }
        // Counted before the second press, so the comparison below shows whether that press sent
        // the change again: no further POST in the first row, exactly one in the second.
        const int sent = sim.countRequests(kProcessPath, "POST");
        card->update();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList()); // no second question
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().pages(), QStringList{u"LoginPage"_s}, test::kEventWaitMs);
        // found by a sign-in with the new password; sent again under its key only while the
        // server had not taken it yet
        QCOMPARE(sim.countRequests(kProcessPath, "POST"), commitsFirst ? sent : sent + 1);
        if (!commitsFirst) {
            const auto post = sim.lastRequest(kProcessPath, "POST");
            QCOMPARE(QString::fromStdString(post->json().value("Password", std::string())), u"Abcdefg1"_s);
            // The first request is still held in this row. It is let through and awaited before
            // the sign-ins below, to show that its late arrival, with the same password, does not
            // disturb the settled change.
            sim.releaseHeld();
            QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 0, test::kEventWaitMs);
        }
        QCOMPARE(ToastMessage::instance().history().back().text, u"Contraseña actualizada."_s);
        QVERIFY(WriteJournal::kept().empty());
        Base::url = fx->url();
        QVERIFY(test::run(preAuth(test::demo::kUserName, u"Abcdefg1"_s)).has_value());
        QVERIFY(!test::run(preAuth(test::demo::kUserName, test::demo::kPassword)).has_value());
        // The text typed while the card was locked never became a password on the server either.
        QVERIFY(!test::run(preAuth(test::demo::kUserName, u"Zyxwvut1"_s)).has_value());
    }

    // A change kept from before a restart: its password is no longer known, so the card only
    // stays closed to another change until the server's late window has passed.
    void aChangeKeptBeforeARestart()
    {
        auto &sim = fx->sim();
        QVERIFY(test::demo::signIn(true));
        // The write goes into the journal by hand before the card opens, as a restarted program
        // would find it. It holds no password, which separates this case from the one above.
        const KeptWrite kept = WriteJournal::keep(kPasswordWrite, *UserData::uu + u":before-a-restart"_s);
        auto *card = openPasswordCard();
        const QString notKnown = uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept.lateUntil())));
        QVERIFY(card->isLocked());
        QCOMPARE(card->pendingText(), notKnown);
        // Even here the button can be pressed: the press only looks again whether the late window
        // is over.
        QVERIFY(card->canUpdate());
        sim.clearRequests();
        card->update();
        QTRY_COMPARE_WITH_TIMEOUT(ToastMessage::instance().history().size(), 1, test::kEventWaitMs);
        QTRY_VERIFY(!card->isLoading());
        QCOMPARE(ToastMessage::instance().history().back().text, notKnown);
        QVERIFY(card->isLocked());
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList());

        // One second past the end of the window is the first moment at which the write can be
        // called lapsed by a clear margin. The clock then stands still at that time until
        // cleanup() resets it.
        const QDateTime later = kept.lateUntil().addSecs(1);
        Clock::set([later] { return later; });
        card->update();
        QTRY_COMPARE_WITH_TIMEOUT(ToastMessage::instance().history().size(), 2, test::kEventWaitMs);
        QTRY_VERIFY(!card->isLoading());
        QCOMPARE(ToastMessage::instance().history().back().text, uiText(u"passwordChangeLapsed"_s));
        QVERIFY(!card->isLocked());
        // Once the window has passed, the journal entry goes and the card opens again. The user
        // learns that the change lapsed, not that it succeeded.
        QVERIFY(WriteJournal::kept().empty());
        // Nothing is sent again and no sign-in is tried over both presses, because without the
        // password there is nothing to ask the server with.
        QCOMPARE(sim.countRequests(kProcessPath, "POST"), 0);
        QCOMPARE(sim.countRequests(kTokenPath, "POST"), 0);
    }

    // A customer download running when the password is changed stops (after its page in
    // progress) before the change is sent, and asks for no further page: past the token's reuse
    // window its next page would have signed in with the password the change replaces. When
    // the server refuses the change, the download goes on where it stopped.
    void downloadStopsBeforeThePasswordChange_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("password changed") << true;
        QTest::newRow("change refused") << false;
    }
    void downloadStopsBeforeThePasswordChange()
    {
        QFETCH(bool, changed);
        auto &sim = fx->sim();
        QVERIFY(test::demo::signIn(true));
        auto &download = BPartnerSyncController::instance();
        const QString partners = u"/api/v1/models/C_BPartner"_s;
        // Slow pages make sure that the first one is still in progress when the password change is
        // confirmed.
        velksim::Failure slow = velksim::Failure::delay(250);
        slow.count = -1;
        sim.failNext("GET", partners, slow);
        if (!changed)
            sim.processes().setOutcome("setuserpasswordprocesspos", velksim::ProcessResult{true, "Usuario bloqueado", {}});
        auto *card = openPasswordCard();
        card->setWait([](int) -> QCoro::Task<void> { co_return; });
        card->newPasswordController()->setText(u"Abcdefgh"_s);
        card->confirmPasswordController()->setText(u"Abcdefgh"_s);
        sim.clearRequests();
        download.startInBackground();
        // The clock may be moved only after this point. If it jumped before the first page was
        // requested, that page would need the new sign-in itself and the test would prove nothing.
        QTRY_COMPARE(sim.countRequests(partners, "GET"), 1); // the first page on its way
        const QDateTime later = QDateTime::currentDateTime().addSecs(41 * 60);
        Clock::set([later] { return later; });

        sim.failNext("POST", kProcessPath, velksim::Failure::delay(300)); // answered while the test looks
        card->update();
        Dialogs::instance().answer(true);
        // The simulator counts the request on arrival, before its delayed answer, so the next
        // checks look at the moment between sending and answering.
        QTRY_COMPARE(sim.countRequests(kProcessPath, "POST"), 1);
        std::size_t post = 0;
        const auto &sent = sim.requests();
        // The wait above guarantees that the request is in the record, so this search ends. `post`
        // then separates what came before the change from what came after it.
        while (sent[post].path != kProcessPath)
            ++post;
        // The download must be stopped, not just waiting, by the time the change has reached the
        // server.
        QVERIFY(!download.isRunning());
        QCOMPARE(sim.countRequests(partners, "GET"), 1); // no page after the one in progress
        for (std::size_t i = 0; i < post; ++i)
            QVERIFY2(sent[i].path != kTokenPath, "signed in again before the change");

        if (changed) {
            QTRY_COMPARE(Navigator::instance().pages(), QStringList{u"LoginPage"_s});
            // the page in progress answered and everything the sign-out set off run: a next page would be asked by now
            QVERIFY(test::answeredAndHandled(sim, partners, "GET", 1));
            QCOMPARE(sim.countRequests(partners, "GET"), 1);
            QCOMPARE(sim.countRequests(kTokenPath), 0);
            QVERIFY(!download.isRunning());
            // The row counts differ, so the download was really cut short. Had it finished by
            // itself, the checks above would pass without showing any stop.
            QVERIFY(download.processedRows() < download.totalRows());
        } else {
            QTRY_COMPARE(ToastMessage::instance().history().size(), 1);
            // Equal row counts show that the resumed download ran to its end, rather than merely
            // starting again.
            QTRY_VERIFY_WITH_TIMEOUT(!download.isRunning() && download.processedRows() == download.totalRows(), velk::test::kEventWaitMs);
            const auto &all = sim.requests();
            QVERIFY(all.size() > post + 1);
            bool resumed = false;
            // At least one customer page has to be asked for after the password request; pages
            // from before it do not count as resuming.
            for (std::size_t i = post + 1; i < all.size(); ++i)
                resumed = resumed || all[i].path == partners;
            QVERIFY(resumed);
            QCOMPARE(Navigator::instance().currentPage(), u"SettingsContentPage"_s);
        }
    }

    // --- console values ---

    void formatBytes_data()
    {
        // QTest requires the streamed type to be exactly the column's, hence the qint64 casts even
        // on small values.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is chosen from the exact byte count and the rounding comes afterwards. 1048575
        // bytes are below 1 MiB, so the unit is KB, and 1023.999 rounds to 1024.0.
        QTest::newRow("1 MiB - 1, unit before rounding") << qint64(1024 * 1024 - 1) << "1024.0 KB";
        QTest::newRow("1 MiB") << qint64(1024 * 1024) << "1.00 MB";
        QTest::newRow("1 GiB") << qint64(1024) * 1024 * 1024 << "1.00 GB";
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // Qualified for the same reason as in passwordRules(): the slot hides the free function.
        QCOMPARE(velk::formatBytes(bytes), text);
    }

    void valueTexts_data()
    {
        QTest::addColumn<DebugValue>("id");
        QTest::addColumn<DebugValue>("name");
        QTest::addColumn<QString>("value");  // valueText of `name`
        QTest::addColumn<QString>("named");  // namedValueText(id, name)
        const DebugValue none = std::monostate{};
        QTest::newRow("nothing") << none << none << "No aplica" << "No aplica";
        // The two functions differ on the text "null": valueText() treats it as no value, while
        // namedValueText() shows it as it is.
        QTest::newRow("text null") << none << DebugValue(u"null"_s) << "No aplica" << "null";
        // A name made of blanks counts as missing in both. The id then stands alone as "5",
        // without the brackets and "#" it has next to a name.
        QTest::newRow("blanks") << DebugValue(qint64(5)) << DebugValue(u"   "_s) << "No aplica" << "5";
        // valueText() keeps the outer blanks, namedValueText() trims them.
        QTest::newRow("untrimmed value") << none << DebugValue(u" Caja "_s) << " Caja " << "Caja";
        QTest::newRow("both") << DebugValue(qint64(5)) << DebugValue(u"Caja"_s) << "Caja" << "Caja (#5)";
        // A whole rate keeps its decimal, so 7.0 is not shown as "7" and cannot be mistaken for an
        // id.
        QTest::newRow("rate of seven") << DebugValue(qint64(1000000)) << DebugValue(7.0) << "7.0" << "7.0 (#1000000)";
        QTest::newRow("fractional rate") << none << DebugValue(10.5) << "10.5" << "10.5";
        QTest::newRow("date-time") << none << DebugValue(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 45)))
                                   << "2024-03-05 09:07:03.045" << "2024-03-05 09:07:03.045";
    }
    void valueTexts()
    {
        QFETCH(DebugValue, id);
        QFETCH(DebugValue, name);
        QFETCH(QString, value);
        QFETCH(QString, named);
        // The texts are passed in, so these functions do not depend on the current language. No
        // row holds a yes/no value, and so just the first of the three shows up here.
        const DebugTexts t{u"No aplica"_s, u"Habilitado"_s, u"Deshabilitado"_s};
        QCOMPARE(valueText(name, t), value);
        QCOMPARE(namedValueText(id, name, t), named);
        QCOMPARE(plainNumberText(7.0), u"7.0"_s);
    }

    void posOnlyRowsInBackOffice_data()
    {
        QTest::addColumn<bool>("pos");
        QTest::newRow("point of sale") << true;
        QTest::newRow("back office") << false;
    }
    void posOnlyRowsInBackOffice()
    {
        QFETCH(bool, pos);
        // Both rows fill in the same values and differ in isPOS alone. A "No aplica" in the
        // back-office row therefore comes from the mode and not from a missing value.
        POS::isPOS = pos;
        POS::terminalId = 1000000;
        POS::modifyPrice = true;
        POS::defaultCustomerId = 1000001;
        POS::defaultCustomerName = u"Cliente Contado"_s;
        POS::priceListId = 1000000;
        POS::priceListVersionId = 1000001;
        // Only the token's warehouse is set, none for the terminal, so the warehouse row below can
        // get its number from nowhere else.
        Token::warehouseId = 1000002;
        POS::paymentTermId = 1000003;
        POS::bankAccountId = 1000004;
        POS::salesDocTypeId = 1000005;
        POS::salesDocTypeName = u"Orden POS"_s;
        POS::refundDocTypeId = 1000006;
        POS::refundDocTypeName = u"Devolución"_s;
        POS::discountChargeId = 1000007;
        POS::discountTaxId = 1000008;
        POS::discountTaxRate = 7.0;
        POS::multiplePayments = true;
        hasFEConfig = true;
        fePacResolutionDate = QDateTime(QDate(2021, 6, 15), QTime(0, 0));
        // Built after all the values above are in place, so its sections describe this session.
        DebugPageState state;
        // Flattens the sections into label and value, so the checks do not depend on the section a
        // row is in. A label that no longer exists yields an empty text, which matches none of the
        // expected values and fails the test.
        QMap<QString, QString> rows;
        for (const QVariant &s : state.sections())
            for (const QVariant &r : s.toMap().value(u"rows"_s).toList())
                rows.insert(r.toMap().value(u"label"_s).toString(), r.toMap().value(u"value"_s).toString());
        const QString na = u"No aplica"_s;
        const QMap<QString, QString> posOnly{{u"Terminal PDV ID"_s, u"1000000"_s},
                                             {uiText(u"modifyPricePermission"_s), u"Habilitado"_s},
                                             {uiText(u"defaultCustomer"_s), u"Cliente Contado (#1000001)"_s},
                                             {uiText(u"bankAccount"_s), u"1000004"_s},
                                             {uiText(u"refundDocumentType"_s), u"Devolución (#1000006)"_s},
                                             {uiText(u"discountCharge"_s), u"1000007"_s},
                                             {uiText(u"discountTax"_s), u"7.0 (#1000008)"_s},
                                             {uiText(u"multiplePayments"_s), u"Habilitado"_s}};
        // The same rows have to be present in both modes: in the back office they read "No aplica"
        // and are not left out.
        for (auto it = posOnly.begin(); it != posOnly.end(); ++it)
            QCOMPARE(rows.value(it.key()), pos ? it.value() : na);
        // shown in both modes; the warehouse falls back to the token's
        QCOMPARE(rows.value(u"Lista de precios ID"_s), u"1000000"_s);
        QCOMPARE(rows.value(u"Versión de lista de precios ID"_s), u"1000001"_s);
        QCOMPARE(rows.value(uiText(u"warehouse"_s)), u"1000002"_s);
        QCOMPARE(rows.value(uiText(u"paymentTerm"_s)), u"1000003"_s);
        QCOMPARE(rows.value(uiText(u"salesDocumentType"_s)), u"Orden POS (#1000005)"_s);
        QCOMPARE(rows.value(uiText(u"production"_s)), u"Deshabilitado"_s);
        // labels in the user's language and values formatted, never the stored keys
        QCOMPARE(rows.value(u"Facturación electrónica"_s), u"Habilitado"_s);
        QCOMPARE(rows.value(u"PAC ID"_s), na);
        QCOMPARE(rows.value(u"Fecha de la resolución"_s), u"15/06/2021"_s);
        // The date is a global that this test set, so it is emptied again once the rows have been
        // read.
        fePacResolutionDate.reset();
        QCOMPARE(rows.value(uiText(u"email"_s)), na);
    }

    void logLines_data()
    {
        QTest::addColumn<QString>("entry");
        // The three pieces a line is drawn in, with their separators included: the time in
        // brackets, the level with its colon, and the message.
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QColor>("colour");
        // fromRgba() keeps the transparency in the top byte. The QColor constructor used for the
        // other three ignores that byte, which makes no difference for opaque colours.
        const QColor red(0xFFFF5252), orange(0xFFFFAB40), green(0xFF69F0AE), dim = QColor::fromRgba(0xB3FFFFFF);
        // An entry without a level counts as INFO and is green. The level is padded to five
        // characters before the colon, so "INFO" becomes "INFO : " and lines up with "DEBUG: ".
        QTest::newRow("no level") << R"({"ts":"2024-03-05T09:07:03.045","tag":"sync","message":"listo"})"
                                  << QStringList{"[2024-03-05T09:07:03.045] ", "INFO : ", "listo"} << green;
        QTest::newRow("WARNING") << R"({"ts":"t","level":"WARNING","message":"m"})" << QStringList{"[t] ", "WARNING: ", "m"} << orange;
        // Upper or lower case does not matter when the colour is chosen, but the level is shown
        // just as it was written.
        QTest::newRow("warn") << R"({"ts":"t","level":"warn","message":"m"})" << QStringList{"[t] ", "warn : ", "m"} << orange;
        QTest::newRow("DEBUG") << R"({"ts":"t","level":"DEBUG","message":"m"})" << QStringList{"[t] ", "DEBUG: ", "m"} << dim;
        // A missing time leaves empty brackets and a missing message an empty text. An incomplete
        // entry still gives a full line of three pieces.
        QTest::newRow("SEVERE ERROR") << R"({"level":"severe error"})" << QStringList{"[] ", "severe error: ", ""} << red;
    }
    void logLines()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, runs);
        QFETCH(QColor, colour);
        const LogLine l = logLine(Json::parse(entry.toStdString()));
        QCOMPARE((QStringList{l.ts, l.level, l.message}), runs);
        QCOMPARE(l.colour, colour);

        // the console's list: the entries present when it was built, refilled after "clear"
        CurrentLogMessage::log.push_back(Json::parse(entry.toStdString()));
        DebugPageState state;
        CurrentLogMessage::add(u"después"_s, u"test"_s);
        DebugLogModel *model = state.log();
        // Created before clearLog(), so it also watches the signals the model sends while it
        // empties and fails the test if they contradict its row count.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // One row, although the log holds two entries by now: the second was added after the model
        // had been built.
        QCOMPARE(model->rowCount(), 1);
        const QModelIndex i = model->index(0);
        QCOMPARE(model->data(i, DebugLogModel::LevelRole).toString(), runs[1]);
        QCOMPARE(model->data(i, DebugLogModel::ColourRole).value<QColor>(), colour);
        // Empties both the model and the log itself, and so also drops the entry the model never
        // showed.
        state.clearLog();
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(CurrentLogMessage::log.empty());
    }

    // --- cache sizes and clear actions ---

    void clearActions_data()
    {
        // The enum travels through the table as an int and is cast back at the start of the test.
        QTest::addColumn<int>("cache");
        QTest::addColumn<QString>("answer"); // "yes", "no", "outside"
        QTest::newRow("products, yes") << int(DebugPageState::Cache::product) << "yes";
        QTest::newRow("products, no") << int(DebugPageState::Cache::product) << "no";
        QTest::newRow("products, tap outside") << int(DebugPageState::Cache::product) << "outside";
        QTest::newRow("orders, yes") << int(DebugPageState::Cache::orderHistory) << "yes";
        QTest::newRow("customers, yes") << int(DebugPageState::Cache::bPartner) << "yes";
        QTest::newRow("customers, tap outside") << int(DebugPageState::Cache::bPartner) << "outside";
    }
    void clearActions()
    {
        QFETCH(int, cache);
        QFETCH(QString, answer);
        const auto which = DebugPageState::Cache(cache);
        auto &sim = fx->sim();
        test::demo::quickSession(sim, true);
        // some 100 KB in every box
        const std::string filler(1000, 'x');
        for (const auto &box : {ProductRepository::instance().box(), BPartnerRepository::instance().box(),
                                OrderHistoryRepository::instance().box()}) {
            // The "probe" entry is the marker: whether it is still there afterwards tells if the
            // box was emptied.
            box->putText("probe", "x");
            for (int i = 0; i < 100; ++i)
                box->putText("filler:" + std::to_string(i), filler);
        }
        // a product download that is running, its page held back by the server
        sim.failNext("GET", kProductView, velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        // The early return and every failed check leave this request held. Releasing it here,
        // before cleanup() runs, lets the wait for the product download come to an end.
        const auto letGo = qScopeGuard([&sim] { sim.releaseHeld(); });
        ProductSyncController::instance().startInBackground();
        // Both conditions together mean that the download is in the middle of a page, which is the
        // state the clearing has to cope with.
        QTRY_VERIFY(ProductSyncController::instance().isRunning() && sim.heldCount() == 1);

        Navigator::instance().replaceAll(u"SettingsPage"_s);
        auto *state = pushPage<DebugPageState>(u"DebugPage"_s);
        QVERIFY(state);
        // The sizes are worked out in the background. Reading one before it is ready would give a
        // text that is no size to compare with later.
        QTRY_VERIFY(!state->sizePending(DebugPageState::Cache::product) && !state->sizePending(DebugPageState::Cache::orderHistory)
                    && !state->sizePending(DebugPageState::Cache::bPartner));
        const QString sizeBefore = which == DebugPageState::Cache::product ? state->productCacheSize()
                                   : which == DebugPageState::Cache::orderHistory ? state->orderCacheSize()
                                                                                  : state->customerCacheSize();
        // 100 entries of 1000 characters are about 97.7 KB, well under 1 MiB, so the size has to
        // be in KB.
        QVERIFY(sizeBefore.endsWith(u" KB"_s));
        auto box = which == DebugPageState::Cache::product ? ProductRepository::instance().box()
                   : which == DebugPageState::Cache::orderHistory ? OrderHistoryRepository::instance().box()
                                                                  : BPartnerRepository::instance().box();

        // The call runs up to its question and then waits, so the dialog can be inspected on the
        // next lines. The task is awaited only after the answer, as it cannot finish before.
        auto task = which == DebugPageState::Cache::product        ? state->_clearProductCache()
                    : which == DebugPageState::Cache::orderHistory ? state->_clearOrderHistoryCache()
                                                                   : state->_clearBPartnerCache();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{u"WarningConfirmDialog"_s});
        QCOMPARE(Dialogs::instance().top()->args.value(u"icon"_s).toString(), u"delete"_s);
        QCOMPARE(Dialogs::instance().top()->args.value(u"irreversible"_s).toBool(), true); // a deletion: never Enter's answer
        if (answer == u"yes") {
            Dialogs::instance().answer(true);
            sim.releaseHeld(); // a stopped download's page in flight lands first
        } else if (answer == u"no")
            Dialogs::instance().answer(false);
        else
            Dialogs::instance().dismiss();
        test::run(std::move(task));

        // "No" and a tap outside must have the same effect: the box, its size, the notices and the
        // running download all stay as they were.
        if (answer != u"yes") {
            QVERIFY(box->contains("probe"));
            QVERIFY(!state->sizePending(which));
            QVERIFY(BottomNotice::instance().history().isEmpty());
            QVERIFY(ProductSyncController::instance().isRunning());
            return;
        }
        QVERIFY(!box->contains("probe"));
        const QString cleared = which == DebugPageState::Cache::product        ? u"El caché de productos fue eliminado."_s
                                : which == DebugPageState::Cache::orderHistory ? u"El caché de órdenes fue eliminado."_s
                                                                               : u"El caché de clientes fue eliminado."_s;
        QCOMPARE(BottomNotice::instance().history().size(), 1);
        QCOMPARE(BottomNotice::instance().history().last().text, cleared);
        QTRY_VERIFY(!state->sizePending(which)); // a new request, after the box was emptied
        QVERIFY(state->sizeText(which) != sizeBefore);
        if (which == DebugPageState::Cache::product) {
            // the download was stopped first: the page it had in flight landed before the box was emptied
            QVERIFY(!ProductSyncController::instance().isRunning());
            // A download that was stopped on purpose must not be reported as one that failed.
            QVERIFY(!ProductSyncController::instance().lastError());
            // Rows were processed and yet the box is empty below. Together this proves the order:
            // the page landed first and the box was emptied after it, so no late page fills it
            // again.
            QVERIFY(ProductSyncController::instance().processedRows() > 0);
            QCOMPARE(box->count(), qint64(0));
        } else {
            // Clearing orders or customers has no reason to stop the product download.
            QVERIFY(ProductSyncController::instance().isRunning()); // nothing stopped
        }
    }

    // --- the bottom notice ---

    void bottomNoticeClosesByItsOwnTime()
    {
        BottomNotice::show(u"uno"_s, 100);
        // a timer of the same time started after the first notice's: once it fires, so has that one
        QTimer sameTime;
        sameTime.setSingleShot(true);
        sameTime.setTimerType(Qt::PreciseTimer); // as the notice's own
        QSignalSpy firstTimeOver(&sameTime, &QTimer::timeout);
        sameTime.start(100);
        // Called before the event loop runs again, so the first notice is still open and gets
        // replaced rather than followed.
        BottomNotice::showLong(u"dos"_s, QColor(Qt::red));
        QCOMPARE(BottomNotice::instance().text(), u"dos"_s);
        QVERIFY(BottomNotice::instance().hasBackground());
        QTRY_VERIFY_WITH_TIMEOUT(!firstTimeOver.isEmpty(), test::kEventWaitMs);
        QVERIFY(BottomNotice::instance().shown()); // the first one's time does not close the second
        // The replaced notice stays in the history, although only the newest one is shown.
        QCOMPARE(BottomNotice::instance().history().size(), 2);
        QCOMPARE(BottomNotice::instance().history()[1].durationMs, BottomNotice::kLongMs);
        BottomNotice::instance().close();
        QVERIFY(!BottomNotice::instance().shown());
    }

    // --- pages offscreen ---

    // The password page opened from the settings entry: its title follows a language switch,
    // as the settings page's own texts do.
    void passwordPageTitleFollowsTheLanguage()
    {
        // Set up before any page is loaded, so it also catches warnings from loading the two pages
        // and from the language switches.
        test::WarningCollector warnings;
        Navigator::instance().replaceAll(u"SettingsPage"_s);
        ShownPage settings(u"SettingsPage"_s, nullptr, {});
        QObject *entry = settings.find(u"changePasswordEntry"_s);
        QVERIFY(entry);
        // Emits the entry's own signal, as a tap would. The page is then opened by the handler in
        // the QML and not by the test, so its real arguments are what gets tested.
        QVERIFY(QMetaObject::invokeMethod(entry, "tapped"));
        QCOMPARE(Navigator::instance().currentPage(), u"SettingsContentPage"_s);
        const Route route = Navigator::instance().routes().last();
        QVERIFY(qobject_cast<ChangePasswordCardState *>(route.state));

        // The navigator only records the route and these pages stand in no shared window, so the
        // test shows the page itself with the state and arguments the entry supplied.
        ShownPage page(u"SettingsContentPage"_s, route.state, route.args);
        QObject *title = page.find(u"pageTitle"_s);
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), u"Cambiar contraseña"_s);
        // The title is read straight after the switch, with no wait: it has to be bound to the
        // language, not set once when the page opened.
        Localization::instance().setLanguage(u"en"_s);
        QCOMPARE(title->property("text").toString(), u"Change password"_s);
        Localization::instance().setLanguage(u"es"_s);
        QCOMPARE(title->property("text").toString(), u"Cambiar contraseña"_s);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("dark");
        // Four pages in two themes give eight rows, each named after its page and theme, such as
        // "DebugPage dark".
        for (const char *p : {"SettingsPage", "OrgSettingsPage", "SettingsContentPage", "DebugPage"})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(p) + (dark ? " dark" : " light"))) << QString::fromLatin1(p) << dark;
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, page);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        // Dark rows also run as back office and light rows as point of sale, so both modes are
        // loaded for each page without doubling the table.
        POS::isPOS = !dark;
        // One ordinary line and one error, so the debug page has log lines of two colours to draw.
        CurrentLogMessage::add(u"inicio"_s, u"test"_s);
        CurrentLogMessage::add(u"falla"_s, u"test"_s, u"ERROR"_s);
        QVariantMap args;
        // Owned here, so the state outlives the page that is loaded with a plain pointer to it.
        // For SettingsPage it stays null, as that page is shown without a state.
        std::unique_ptr<QObject> state;
        if (page == u"SettingsContentPage") {
            args = {{u"title"_s, uiText(u"changePassword"_s)}, {u"content"_s, u"ChangePasswordCard"_s}};
            state.reset(new ChangePasswordCardState());
        } else if (page == u"DebugPage") {
            state.reset(new DebugPageState());
        } else if (page == u"OrgSettingsPage") {
            state.reset(new OrgSettingsCardState());
        }
        const QStringList warnings = test::loadQmlOffscreen(
            page, {{u"state"_s, QVariant::fromValue<QObject *>(state.get())}, {u"args"_s, args}}, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// Q_OBJECT is used in a .cpp file, so the moc output has to be included below, after the class.
// Without it the program does not link.
VELK_TEST_MAIN(TestSettings)
#include "test_settings.moc"
