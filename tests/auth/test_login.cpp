// The login and configuration screens: fields, sign-in through both modes, the choices and going
// back.
#include "support/test_support.h"
#include "support/waits.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "platform/http_guards.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "sale/sales_order_request.h"
#include "simulator.h"
#include "support/hostile_server.h"

#include <QScopeGuard>

#include <qcoro/qcorotimer.h>

using namespace velk;

namespace {

// Lets queued work (detached coroutines, their requests) run until `done` holds.
bool settle(const std::function<bool()> &done, int ms = velk::test::kEventWaitMs)
{
    // Runs the event loop while polling the predicate and returns as soon as it holds, or false
    // once the time is up. The result has to be checked, with QVERIFY or an if, because a timeout
    // by itself fails nothing.
    return QTest::qWaitFor(done, ms);
}

// Gives the whole history in its stored order, so comparing it with a list of one text checks both
// the wording and that no second toast was shown.
QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

} // namespace

// Drives the two screens through their state objects, without QML except in the last test, against
// a simulator created anew for each test. The usual path is freshLogin, the shared user and
// password controllers, login(), then on the configuration page a role, an organisation and
// _onContinue. Results are read from process-wide state (Navigator, Dialogs, ToastMessage,
// Preferences, Base, POS, Token, UserData), which is why init has to clear what an earlier test
// left there.
class TestLogin : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    // Reads the navigator at the moment of the call and gives null when another kind of page is
    // current, so call it again after a navigation instead of keeping the earlier pointer.
    LoginPageState *loginState()
    {
        return qobject_cast<LoginPageState *>(Navigator::instance().currentState());
    }
    ConfigPageState *configState()
    {
        return qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
    }
    // The login screen pointed at the simulator, as after the server dialog.
    LoginPageState *freshLogin()
    {
        // Replacing the whole stack opens a new login page whatever the test had open before. The
        // address goes into both the field and Base::url because writing to the controller here
        // bypasses the server dialog, which otherwise puts a new address in force.
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        auto *s = loginState();
        s->urlController().setText(fx->url());
        Base::url = fx->url();
        return s;
    }
    // Returns null when the configuration page is not reached in time, for instance after a
    // refused sign-in. A non-null result only says that the page is open: its roles may still be
    // loading, so callers wait for roles() and busy() before choosing.
    ConfigPageState *signInAs(const QString &user, const QString &password)
    {
        auto *s = freshLogin();
        usuarioController().setText(user);
        claveController().setText(password);
        s->login();
        if (!settle([] { return Navigator::instance().currentPage() == QStringLiteral("ConfigPage"); }))
            return nullptr;
        return configState();
    }

private slots:
    // Qt Test calls this once, before the first test. The registration has to come before any test
    // opens a page by name and asks the navigator for its state.
    void initTestCase() { registerPageStates(); }
    void init()
    {
        // Runs before every test and every data row. The singletons below outlive a test, so a
        // leftover toast or dialog would break checks such as a history of exactly one entry or an
        // empty list of pending dialogs.
        test::resetProfile();
        fx = std::make_unique<test::SimFixture>();
        Navigator::instance().clear();
        Dialogs::instance().dismissAll();
        ToastMessage::instance().clearHistory();
        // The expected toasts are mostly Spanish literals, and rememberedLanguageAndUser switches
        // the shared language to English, so the language is set again each time.
        Localization::instance().setLanguage(QStringLiteral("es"));
    }
    // Qt Test also calls this after a failed check, so the simulator of one test or data row does
    // not live on into the next.
    void cleanup() { fx.reset(); }

    void firstStartDefaults()
    {
        // Opens the page directly and not through freshLogin, which would overwrite the very
        // address whose default is checked here.
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        auto *s = loginState();
        QCOMPARE(s->urlController().text(), kDefaultServerUrl);
        QCOMPARE(Base::url, std::optional<QString>(kDefaultServerUrl));
        QVERIFY(s->terminalController().text().isEmpty());
        QVERIFY(!POS::terminalId);
        QVERIFY(!s->remember());
        QVERIFY(!s->versionText().isEmpty());
    }

    void terminalDigitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("id"); // -1: none
        // Blanks around the digits are ignored, but any other character refuses the whole text:
        // "12a" gives no id, not 12, and "-5" gives none either.
        QTest::newRow("digits") << "1000000" << qint64(1000000);
        QTest::newRow("blanks around") << " 12 " << qint64(12);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("letters") << "12a" << qint64(-1);
        QTest::newRow("sign") << "-5" << qint64(-1);
    }
    void terminalDigitsOnly()
    {
        QFETCH(QString, text);
        QFETCH(qint64, id);
        // A negative id in the table stands for an empty optional, since the column type cannot
        // hold one: the row "sign" has -1, so std::nullopt is expected.
        QCOMPARE(terminalIdFromText(text), id < 0 ? std::nullopt : std::optional<qint64>(id));
    }

    void wrongCredentialsShowOneToast()
    {
        auto *s = freshLogin();
        usuarioController().setText(QStringLiteral("demo"));
        claveController().setText(QStringLiteral("mala"));
        // Empties the request log so that the count below covers this one sign-in and nothing the
        // page did while opening.
        fx->sim().clearRequests();
        s->login();
        // Waits for both signs of the end: the toast shown and the page no longer busy. Either one
        // alone could hold while the attempt is still under way.
        QVERIFY(settle([s] { return !s->busy() && !ToastMessage::instance().history().isEmpty(); }));
        QCOMPARE(ToastMessage::instance().history().front().text, QStringLiteral("Credenciales incorrectas"));
        // Exactly one request: a refusal of the credentials is not tried again.
        QCOMPARE(fx->sim().requests().size(), size_t(1));
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("LoginPage"));
        // The server address is not stored by a sign-in that was refused.
        QVERIFY(!Preferences::instance().contains(QStringLiteral("baseURL")));

        claveController().clear(); // empty password: no request at all
        s->login();
        // The history still holds the first toast, so two entries mean that one was added. The
        // request count stays at 1 from the first attempt because the log was not cleared in
        // between.
        QVERIFY(settle([] { return ToastMessage::instance().history().size() == 2; }));
        QCOMPARE(fx->sim().requests().size(), size_t(1));
    }

    // A failed sign-in says what happened; "Credenciales incorrectas" only for the server's
    // refusal of the credentials.
    void signInSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("toast");
        QTest::newRow("wrong password") << "wrong password" << "Credenciales incorrectas";
        QTest::newRow("redirect") << "307" << "El servidor respondió con una redirección, que no se sigue; revise la dirección del servidor.";
        QTest::newRow("reply nested too deeply") << "deep" << "La respuesta del servidor no se pudo leer.";
        QTest::newRow("reply too large, cut") << "endless" << "La respuesta del servidor no se pudo leer.";
        QTest::newRow("reply without a token") << "no token" << "La respuesta del servidor no se pudo leer.";
        QTest::newRow("no connection") << "closed" << "No se pudo conectar con el servidor.";
        QTest::newRow("server error") << "500" << "El servidor no atendió la solicitud (estado 500).";
    }
    void signInSaysWhatHappened()
    {
        QFETCH(QString, server);
        QFETCH(QString, toast);
        // The limit is global to the process, and a failing QCOMPARE or QVERIFY returns from the
        // function at once. The guard puts the old value back on every way out.
        const auto limits = qScopeGuard([cap = http::maxReplyBytes] { http::maxReplyBytes = cap; });
        // The limit is 4,194,304 bytes. The "deep" reply has 800 * 1024 = 819,200 bytes, well
        // under it, so that row fails on its nesting and not on its size; the "endless" row is the
        // one that meets the limit.
        http::maxReplyBytes = 4LL * 1024 * 1024;
        // The first server answers the sign-in in the rows that use it. The second is only the
        // target of the redirect, there to show at the end that nobody called it.
        test::HostileServer hostile, other;
        other.replyJson("{}");
        auto *s = freshLogin();
        if (server == u"307")
            hostile.replyRedirect(307, other.url() + QStringLiteral("/api/v1/auth/tokens"));
        else if (server == u"deep")
            hostile.replyJson(QByteArray(800 * 1024, '['));
        else if (server == u"endless")
            hostile.endless();
        else if (server == u"no token")
            hostile.replyJson(R"({"clients":[]})");
        else if (server == u"closed")
            hostile.close();
        else if (server == u"500")
            fx->sim().failNext("POST", QStringLiteral("/api/v1/auth/tokens"), velksim::Failure::apiError(500, "boom"));
        // Two rows stay on the simulator: the wrong password, which it refuses itself, and the
        // 500, armed through failNext. The others move to the hostile server, and this has to come
        // after freshLogin, which points Base::url at the simulator.
        if (server != u"wrong password" && server != u"500")
            Base::url = hostile.url();
        usuarioController().setText(QStringLiteral("demo"));
        // Only the first row sends a wrong password. Everywhere else the credentials are good, so
        // the toast can only come from how the server behaved.
        claveController().setText(server == u"wrong password" ? QStringLiteral("mala") : QStringLiteral("demo"));
        s->login();
        QVERIFY(settle([s] { return !s->busy() && !ToastMessage::instance().history().isEmpty(); }, velk::test::kEventWaitMs));
        // One failure gives one toast; a second message from another layer would show up here.
        QCOMPARE(ToastMessage::instance().history().size(), 1);
        QCOMPARE(ToastMessage::instance().history().front().text, toast);
        QCOMPARE(ToastMessage::instance().history().front().type, ToastType::failure);
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("LoginPage"));
        QCOMPARE(other.requests().size(), 0); // a redirect is never followed
    }

    // A data folder that cannot be written: the sign-in says so at once (why, and which folder),
    // sends nothing and leaves nothing spinning; so does "Continuar". A store that stops taking
    // writes while the session loads is said the same way, the loading closed.
    void storeThatCannotBeWrittenIsSaidAtOnce()
    {
        // The write fault lives in the Preferences singleton, so it is lifted on every way out, a
        // failed check included.
        const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
        // Builds the expected sentence from the same translated texts and the real data folder, so
        // the comparison also covers both placeholders being filled in.
        const QString said = fillPlaceholders(uiText(QStringLiteral("storeNotWritable")),
                                              {{QStringLiteral("error"), uiText(QStringLiteral("localStoreReadOnly"))},
                                               {QStringLiteral("folder"), appDataDir()}});
        auto *s = freshLogin();
        usuarioController().setText(QStringLiteral("demo"));
        claveController().setText(QStringLiteral("demo"));
        // Set only after the login page is open, so that the fault meets the sign-in and not the
        // opening of the page.
        Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
        fx->sim().clearRequests();
        s->login();
        // at once: said before the event loop has run once
        QCOMPARE(toastTexts(), QStringList{said});
        QCOMPARE(ToastMessage::instance().history().back().type, ToastType::failure);
        QVERIFY(!s->busy());
        // Zero requests proves nothing while one could still be on its way, so outstanding work is
        // allowed to finish before the count is taken.
        QVERIFY(test::requestsSettled());
        QCOMPARE(fx->sim().requests().size(), size_t(0));
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("LoginPage"));

        Preferences::instance().setWriteFault(Preferences::WriteFault::None);
        // The second part needs a real configuration page, so the store is made writable again for
        // this sign-in and turned read-only only after the choices are made.
        auto *cfg = signInAs(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(cfg);
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        // Choosing a role is a coroutine that loads the organisations of that role, so it is run
        // to its end before one of them is picked. Choosing an organisation is a plain call.
        test::run(cfg->_onRoleSelected(1000001));
        cfg->_onOrganizationSelected(1000001);
        Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
        ToastMessage::instance().clearHistory();
        fx->sim().clearRequests();
        test::run(cfg->_onContinue());
        QCOMPARE(toastTexts(), QStringList{said});
        QVERIFY(!cfg->busy());
        QCOMPARE(fx->sim().requests().size(), size_t(0));
        QVERIFY(!Dialogs::instance().pendingKinds().contains(QStringLiteral("DynamicLoadingDialog")));

        // The store turns read-only while the session token is on its way back.
        Preferences::instance().setWriteFault(Preferences::WriteFault::None);
        ToastMessage::instance().clearHistory();
        // The reply hook is used for its timing and not to change anything: the body goes back as
        // it came, while the store turns read-only in passing. The store is still writable when
        // _onContinue starts, so the fault is met in the middle of the loading.
        fx->sim().failNext("POST", QStringLiteral("/api/v1/auth/tokens"),
                           velksim::Failure::rewrittenReply([](const QByteArray &body) {
                               Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
                               return body;
                           }));
        test::run(cfg->_onContinue());
        QCOMPARE(toastTexts(), QStringList{said});
        QVERIFY(!cfg->busy());
        // The loading dialog must be closed on this path as well, or it would stay over a page on
        // which the cashier has to go on working.
        QVERIFY(!Dialogs::instance().pendingKinds().contains(QStringLiteral("DynamicLoadingDialog")));
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("ConfigPage"));
    }

    void terminalSignInReachesOrderEntry()
    {
        auto *login = freshLogin();
        // The field and POS::terminalId are set together, as the server dialog would leave them.
        // It is the terminal id that makes this sign-in end at the order page; without one it ends
        // at the dashboard, as backOfficeSignInReachesTheDashboard shows.
        login->terminalController().setText(QStringLiteral("1000000"));
        POS::terminalId = 1000000;
        login->setRemember(true);
        // The blanks are deliberate: the name stored further down must be "demo", without them.
        usuarioController().setText(QStringLiteral(" demo "));
        claveController().setText(QStringLiteral("demo"));
        login->login();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == QStringLiteral("ConfigPage"); }));
        QCOMPARE(Preferences::instance().getString(QStringLiteral("usuario")), std::optional<QString>("demo"));
        QCOMPARE(Preferences::instance().getString(QStringLiteral("cPosID")), std::optional<QString>("1000000"));
        auto *cfg = configState();
        // one client: chosen by itself, its roles loaded
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        QCOMPARE(cfg->clientId(), std::optional<qint64>(1000000));
        // The client was chosen by itself, but with two roles the choice is left to the user, and
        // the organisations arrive only after it.
        test::run(cfg->_onRoleSelected(1000000));
        QCOMPARE(cfg->organizations().size(), size_t(2)); // organisation 0 is never offered
        for (const auto &o : cfg->organizations())
            QVERIFY(o["id"] != 0);
        QVERIFY(!Token::roleId); // nothing reaches the session before continue
        cfg->_onOrganizationSelected(1000000);
        cfg->setRemember(true);
        test::run(cfg->_onContinue());
        // Comparing the whole stack, and not just the current page, shows that neither the login
        // nor the configuration page is left underneath to go back to.
        QCOMPARE(Navigator::instance().pages(), QStringList{QStringLiteral("OrderNewPage")});
        const auto args = Navigator::instance().routes().front().args;
        QCOMPARE(args.value("doctypeID").toLongLong(), qint64(1000000));
        QCOMPARE(args.value("isRefund").toBool(), false);
        QCOMPARE(UserData::rolName, std::optional<QString>("Cajero POS"));
        QCOMPARE(UserData::clientName, std::optional<QString>("Velk Demo"));
        // The keys end in the user name, so each user of this computer has a remembered choice of
        // their own.
        QCOMPARE(Preferences::instance().getInt(QStringLiteral("roleId_demo")), std::optional<qint64>(1000000));
        QCOMPARE(Preferences::instance().getString(QStringLiteral("roleName_demo")), std::optional<QString>("Cajero POS"));
        QVERIFY(Dialogs::instance().pendingKinds().isEmpty()); // the loading dialog is gone

        // The next time this user opens the page the choice comes back, with the switch on.
        auto *again = signInAs(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(again);
        // No role or organisation is picked in this second round. Waiting for the organisation
        // covers the whole restored chain, since its list depends on the role.
        QVERIFY(settle([again] { return again->organizationId() == 1000000 && !again->busy(); }));
        QCOMPARE(again->roleId(), std::optional<qint64>(1000000));
        QVERIFY(again->remember());
    }

    // The terminal's login screen sent with the user "demo", the switch of the user name as given.
    LoginPageState *loginAsTerminal(bool remember)
    {
        // Returns right after login() has been called, without waiting, so that a caller can look
        // at a sign-in that fails on this page. Qt Test does not run this helper as a test, though
        // it stands among the slots: it takes only those without parameters that return void.
        auto *login = freshLogin();
        login->terminalController().setText(QStringLiteral("1000000"));
        POS::terminalId = 1000000;
        login->setRemember(remember);
        usuarioController().setText(QStringLiteral("demo"));
        claveController().setText(QStringLiteral("demo"));
        login->login();
        return login;
    }
    // The terminal's sign-in through the configuration page, the switch of the user name as given.
    bool signInAsTerminal(bool remember, qint64 organization = 1000000)
    {
        // Returns false if the configuration page or its two roles do not come in time, or if
        // continuing does not leave the order page alone on the stack. A refused choice therefore
        // gives false with the configuration page still open, which
        // terminalOfAnotherOrganisationIsRefused builds on.
        loginAsTerminal(remember);
        if (!settle([] { return Navigator::instance().currentPage() == QStringLiteral("ConfigPage"); }))
            return false;
        auto *cfg = configState();
        if (!settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }))
            return false;
        test::run(cfg->_onRoleSelected(1000000));
        cfg->_onOrganizationSelected(organization);
        test::run(cfg->_onContinue());
        return Navigator::instance().pages() == QStringList{QStringLiteral("OrderNewPage")};
    }

    // The values one step of the sign-in keeps on this computer are kept together: when its last
    // one cannot be written, none of the step's values is kept, and the step says so and stays.
    void signInStepKeepsAllOrNone_data()
    {
        // atLogin selects the step under test, failing is the key whose write is refused, and
        // earlier is another key of the same step, which must not stay behind on its own.
        QTest::addColumn<bool>("atLogin");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("earlier");
        QTest::newRow("user and terminal") << true << QStringLiteral("cPosID") << QStringLiteral("usuario");
        QTest::newRow("the remembered choice") << false << QStringLiteral("roleName_demo") << QStringLiteral("roleId_demo");
    }
    void signInStepKeepsAllOrNone()
    {
        QFETCH(bool, atLogin);
        QFETCH(QString, failing);
        QFETCH(QString, earlier);
        const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
        // The fault names a single key, so other writes still succeed. That is why the second row
        // gets through the login step with the fault already set: roleName_demo is written only
        // when continuing.
        Preferences::instance().setWriteFault(Preferences::WriteFault::Full, failing);
        // Looks at the kind of the last toast and not its text, so it serves both steps.
        const auto failureSaid = [] {
            const auto &said = ToastMessage::instance().history();
            return !said.empty() && said.back().type == ToastType::failure;
        };
        // The user name is to be remembered here, since otherwise "usuario" would be missing for a
        // reason unrelated to the failed write.
        auto *login = loginAsTerminal(true);
        if (atLogin) {
            QVERIFY(settle(failureSaid));
            QVERIFY(!login->busy());
            QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("LoginPage"));
            // The switch belongs to the same step as the name and the terminal, so it must not be
            // kept either.
            QVERIFY(!Preferences::instance().contains(QStringLiteral("rememberUser")));
        } else {
            QVERIFY(settle([] { return Navigator::instance().currentPage() == QStringLiteral("ConfigPage"); }));
            auto *cfg = configState();
            QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
            test::run(cfg->_onRoleSelected(1000000));
            cfg->_onOrganizationSelected(1000000);
            cfg->setRemember(true);
            test::run(cfg->_onContinue());
            // No waiting is needed here: test::run has already taken the coroutine to its end. In
            // the login branch the work goes on after login() returns, hence the settle there.
            QVERIFY(failureSaid());
            QVERIFY(!cfg->busy());
            QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("ConfigPage"));
        }
        QVERIFY(!Preferences::instance().contains(earlier));
        QVERIFY(!Preferences::instance().contains(failing));
    }

    // With the switch off the stored user name goes; without a warehouse the token carries 0.
    void signInWithoutRememberingNorWarehouse()
    {
        // Stores another user's name first, so that its absence afterwards shows a removal and not
        // merely that nothing was written.
        Preferences::instance().setString(QStringLiteral("usuario"), QStringLiteral("ana"));
        // An empty list in a successful reply is a valid answer and not an error: the sign-in has
        // to go on without a warehouse.
        fx->sim().failNext("GET", QStringLiteral("/api/v1/auth/warehouses"),
                           velksim::Failure::withStatus(200, R"({"warehouses":[]})"));
        QVERIFY(signInAsTerminal(false));
        QVERIFY(!Preferences::instance().getString(QStringLiteral("usuario")));
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("rememberUser")), std::optional<bool>(false));
        // The path is posted to twice, first by the login page and then when continuing. The last
        // request is the one that carries the chosen role, organisation and warehouse.
        const auto token = fx->sim().lastRequest(QStringLiteral("/api/v1/auth/tokens"), "POST");
        QVERIFY(token);
        // The comma in the pattern ends the number, so only a plain 0 matches.
        QVERIFY2(token->body.contains(R"("warehouseId":0,)"), token->body.constData());
        QVERIFY(Token::auth);
    }

    // A terminal whose sales type is a refund type ("RM") sells refunds.
    void refundTerminalOpensInRefundMode()
    {
        // This is the document type the terminal opens with, the doctypeID seen in
        // terminalSignInReachesOrderEntry. It has to be changed before the sign-in, during which
        // the terminal's data is read.
        fx->sim().table(QStringLiteral("C_DocType")).update(1000000, Json{{"DocSubTypeSO", "RM"}});
        QVERIFY(signInAsTerminal(true));
        QCOMPARE(Navigator::instance().routes().front().args.value("isRefund").toBool(), true);
    }

    // A terminal belongs to one organisation: signing in on it with another one is refused with a
    // sentence that names the terminal's, and nothing of that session stays; the terminal's own
    // organisation then signs in.
    void terminalOfAnotherOrganisationIsRefused()
    {
        // Organisation 1000001 is open to this role but is not the terminal's own, so the choice
        // itself is valid and the refusal comes only when continuing.
        QVERIFY(!signInAsTerminal(true, 1000001));
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("ConfigPage"));
        QCOMPARE(ToastMessage::instance().history().back().text,
                 QStringLiteral("El terminal 1000000 es de la organización Tienda Bella Vista: elija esa organización para "
                                "iniciar sesión en él."));
        QCOMPARE(ToastMessage::instance().history().back().type, ToastType::failure);
        // The terminal's settings and the token must all be absent together; a leftover one would
        // let later code take the terminal for signed in.
        QVERIFY(!Token::auth);
        QVERIFY(!POS::isPOS);
        QVERIFY(!POS::salesDocTypeId && !POS::header1 && !POS::yappyApiKey);
        QVERIFY(!Preferences::instance().contains(QStringLiteral("last_token_generated_at")));
        auto *cfg = configState();
        QVERIFY(cfg && !cfg->busy());
        // Only the organisation is changed, on the same page state: the client and the role chosen
        // before the refusal still hold, and no new login is needed.
        cfg->_onOrganizationSelected(1000000);
        test::run(cfg->_onContinue());
        QCOMPARE(Navigator::instance().pages(), QStringList{QStringLiteral("OrderNewPage")});
        QVERIFY(POS::isPOS && Token::auth);
    }

    void backOfficeSignInReachesTheDashboard()
    {
        // No terminal is set on this path, and that alone sends the sign-in to the dashboard and
        // not to order entry.
        auto *cfg = signInAs(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(cfg);
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2; }));
        test::run(cfg->_onRoleSelected(1000001));
        cfg->_onOrganizationSelected(1000001);
        test::run(cfg->_onContinue());
        QCOMPARE(Navigator::instance().pages(), QStringList{QStringLiteral("DashboardPage")});
        QVERIFY(!Preferences::instance().contains(QStringLiteral("roleId_demo"))); // the switch was off
    }

    void singleRoleAndOrganisationAreChosenByThemselves()
    {
        // The second demo user may only use the cashier role; give that role a single organisation.
        auto &access = fx->sim().table("AD_Role_OrgAccess");
        // Removes the cashier role's access to every organisation but 1000000 and leaves the rows
        // of other roles alone. This has to happen before the sign-in, which loads the lists.
        for (const auto &row : access.all())
            if (row.value("AD_Role_ID", Json()) == 1000000 && row.value("AD_Org_ID", Json()) != 1000000)
                access.remove(row["id"].get<qint64>());
        auto *cfg = signInAs(QStringLiteral("mcastillo"), QStringLiteral("demo"));
        QVERIFY(cfg);
        // The organisation is the last link of the chain client, role, organisation, so once it
        // has a value the other two have been chosen as well.
        QVERIFY(settle([cfg] { return cfg->organizationId().has_value() && !cfg->busy(); }));
        QCOMPARE(cfg->clientId(), std::optional<qint64>(1000000));
        QCOMPARE(cfg->roleId(), std::optional<qint64>(1000000));
        QCOMPARE(cfg->organizationId(), std::optional<qint64>(1000000));
    }

    void continueNeedsAllThreeChoices()
    {
        auto *cfg = signInAs(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(cfg);
        QVERIFY(settle([cfg] { return !cfg->busy(); }));
        // Set after the sign-in, which would otherwise put its own value there. The marker then
        // shows whether a refused continue touches the token in force.
        Token::auth = QStringLiteral("Bearer previous");
        test::run(cfg->_onContinue());
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Seleccione una empresa, rol y organización"));
        QCOMPARE(Token::auth, std::optional<QString>("Bearer previous")); // nothing reset
    }

    void backLeavesTheSessionAlone()
    {
        // A working session exists beneath; choices made and abandoned must not touch it.
        Token::roleId = 77;
        // Marker values that no sign-in in the simulator would produce, so any write to the
        // session by the abandoned choice shows up at the end.
        UserData::rolName = QStringLiteral("Anterior");
        Navigator::instance().replaceAll(QStringLiteral("OrderNewPage"));
        usuarioController().setText(QStringLiteral("demo"));
        // Signs in by request alone, without opening the login page, so that the order page stays
        // at the bottom of the stack as in a real change of role.
        QVERIFY(test::run(preAuthForTest()));
        // The page takes its clients from the arguments as id and name. With a single one it goes
        // on to load the roles by itself, which is what the wait below relies on.
        QVariantMap args{{"clients", QVariantList{QVariantMap{{"id", 1000000}, {"name", "Velk Demo"}}}}, {"fromChangeRole", true}};
        Navigator::instance().push(QStringLiteral("ConfigPage"), args);
        auto *cfg = configState();
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        test::run(cfg->_onRoleSelected(1000001));
        // Leaves after a role was chosen but before continuing: until then the choice lives only
        // in the page, so the old session goes on unchanged.
        cfg->back();
        QCOMPARE(Navigator::instance().pages(), QStringList{QStringLiteral("OrderNewPage")});
        QCOMPARE(Token::roleId, std::optional<qint64>(77));
        QCOMPARE(UserData::rolName, std::optional<QString>("Anterior"));
    }

    void failedChangeOfRoleDoesNotReturnToTheOldScreen()
    {
        Navigator::instance().replaceAll(QStringLiteral("OrderNewPage"));
        usuarioController().setText(QStringLiteral("demo"));
        claveController().setText(QStringLiteral("demo"));
        QVERIFY(test::run(preAuthForTest()));
        QVariantMap args{{"clients", QVariantList{QVariantMap{{"id", 1000000}, {"name", "Velk Demo"}}}}, {"fromChangeRole", true}};
        Navigator::instance().push(QStringLiteral("ConfigPage"), args);
        auto *cfg = configState();
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        test::run(cfg->_onRoleSelected(1000000));
        cfg->_onOrganizationSelected(1000000);
        // Armed after the preliminary sign-in, which posts to the same path and would otherwise
        // use up the failure.
        fx->sim().failNext("POST", QStringLiteral("/api/v1/auth/tokens"), velksim::Failure::apiError(500, "down"));
        test::run(cfg->_onContinue());
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("ConfigPage"));
        QVERIFY(!cfg->busy());
        // Unlike in backLeavesTheSessionAlone, continuing was tried here and failed, so back leads
        // to the login page and not to the order screen of the old session.
        cfg->back();
        QCOMPARE(Navigator::instance().pages(), QStringList{QStringLiteral("LoginPage")});
    }

    void serverDialogCancelRestoresTheFields()
    {
        auto *s = freshLogin();
        // A marker among the preferences: it has to survive a cancelled dialog and disappear when
        // the server is really changed.
        Preferences::instance().setBool(QStringLiteral("isDarkMode"), true);
        s->openServerDialog();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{QStringLiteral("ServerDialog")});
        // Typing in the dialog writes straight to the controllers of the login page, so cancelling
        // has to put the old texts back.
        s->urlController().setText(QStringLiteral("http://evil.example"));
        s->terminalController().setText(QStringLiteral("5"));
        Dialogs::instance().dismiss();
        // The fields are restored by the waiting flow once it learns that the dialog was
        // dismissed, not by dismiss() itself, hence the wait.
        QVERIFY(settle([s, this] { return s->urlController().text() == fx->url(); }));
        QVERIFY(s->terminalController().text().isEmpty());
        QCOMPARE(Base::url, std::optional<QString>(fx->url()));
        QVERIFY(Preferences::instance().contains(QStringLiteral("isDarkMode")));

        s->openServerDialog();
        s->urlController().setText(QStringLiteral(" http://otro:9000 "));
        s->terminalController().setText(QStringLiteral("1000001"));
        Dialogs::instance().answer(true);
        // another server: asked first, since what this computer keeps (parked sales too) goes
        QVERIFY(settle([] { return Dialogs::instance().pendingKinds() == QStringList{QStringLiteral("ConfirmDialog")}; }));
        Dialogs::instance().answer(true);
        QVERIFY(settle([] { return Dialogs::instance().pendingKinds() == QStringList{QStringLiteral("InfoDialog")}; }));
        QCOMPARE(Base::url, std::optional<QString>("http://otro:9000"));
        QCOMPARE(POS::terminalId, std::optional<qint64>(1000001));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("isDarkMode"))); // every preference cleared first
        // Clearing removes every preference, the address included, so the new one has to be
        // written after it to be found here.
        QCOMPARE(Preferences::instance().getString(QStringLiteral("baseURL")), std::optional<QString>("http://otro:9000"));
        Dialogs::instance().dismiss();
    }

    // Saving the server dialog clears what this computer keeps (parked sales among it) only when
    // the server really changed, and asks first; saving it unchanged keeps everything.
    void serverDialogClearsOnlyForAnotherServer_data()
    {
        QTest::addColumn<QString>("url");      // typed in the dialog
        QTest::addColumn<QString>("terminal"); // typed in the dialog
        QTest::addColumn<int>("answer");       // to the question: 1 yes, 0 no, -1 none asked
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QString>("terminalKept"); // the terminal in force afterwards
        // SAME stands for the simulator's address. Qt Test builds the rows before init runs, when
        // there is no fixture yet, so the test puts the address in later.
        QTest::newRow("unchanged") << "SAME" << "1000000" << -1 << false << "1000000";
        QTest::newRow("unchanged, with blanks around") << " SAME " << " 1000000 " << -1 << false << "1000000";
        QTest::newRow("another terminal only") << "SAME" << "1000001" << -1 << false << "1000001";
        QTest::newRow("another server, confirmed") << "http://otro:9000" << "1000000" << 1 << true << "1000000";
        QTest::newRow("another server, not confirmed") << "http://otro:9000" << "1000001" << 0 << false << "1000000";
    }
    void serverDialogClearsOnlyForAnotherServer()
    {
        QFETCH(QString, url);
        QFETCH(QString, terminal);
        QFETCH(int, answer);
        QFETCH(bool, cleared);
        QFETCH(QString, terminalKept);
        auto &prefs = Preferences::instance();
        // Stored before the page opens, since the page reads its terminal from there: the check on
        // POS::terminalId right after freshLogin confirms it.
        prefs.setString(QStringLiteral("baseURL"), fx->url());
        prefs.setString(QStringLiteral("cPosID"), QStringLiteral("1000000"));
        auto *s = freshLogin();
        QCOMPARE(POS::terminalId, std::optional<qint64>(1000000));
        const QString parked = QStringLiteral("held_tickets_v1_parked");
        prefs.setString(parked, QStringLiteral(R"([{"id":"1_1000000"}])"));
        s->openServerDialog();
        s->urlController().setText(QString(url).replace(QStringLiteral("SAME"), fx->url()));
        s->terminalController().setText(terminal);
        Dialogs::instance().answer(true);
        if (answer >= 0) {
            QVERIFY(settle([] { return Dialogs::instance().pendingKinds() == QStringList{QStringLiteral("ConfirmDialog")}; }));
            // The question has to mention the parked tickets, because confirming it deletes them.
            QVERIFY(Dialogs::instance().top()->args.value(QStringLiteral("message")).toString().contains(QStringLiteral("tickets en espera")));
            Dialogs::instance().answer(answer == 1);
        }
        // "saved" is told when something was stored
        const bool saved = answer == 1 || (answer < 0 && terminalKept != QStringLiteral("1000000"));
        // For "another terminal only" there is no question (-1) and the terminal kept is 1000001,
        // so a saved message is expected. For "unchanged" the terminal stays 1000000, and for "not
        // confirmed" the answer is 0, so neither shows one.
        if (saved) {
            QVERIFY(settle([] { return Dialogs::instance().pendingKinds() == QStringList{QStringLiteral("InfoDialog")}; }));
            Dialogs::instance().dismiss();
        }
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(test::workSettled()); // the answer has reached the flow
        QCOMPARE(prefs.contains(parked), !cleared);
        // In the row "not confirmed" 1000001 was typed, yet 1000000 stays in force: refusing the
        // change of server drops the terminal typed along with it.
        QCOMPARE(POS::terminalId, std::optional<qint64>(terminalKept.toLongLong()));
        QCOMPARE(prefs.getString(QStringLiteral("cPosID")), std::optional<QString>(terminalKept));
        // Only a confirmed question leads to the other server. The stored values, those in force
        // and the texts in the fields must all agree afterwards.
        const QString serverKept = answer == 1 ? QStringLiteral("http://otro:9000") : fx->url();
        QCOMPARE(Base::url, std::optional<QString>(serverKept));
        QCOMPARE(s->urlController().text(), serverKept);
        QCOMPARE(s->terminalController().text(), terminalKept);
    }

    // While a write to the server has an unknown outcome, the server cannot be changed (another
    // spelling of it included): its keys and the pending tickets stay, the fields show the
    // values in force, and the cashier is told why and until when.
    void serverChangeWaitsForAWriteOfUnknownOutcome()
    {
        auto &prefs = Preferences::instance();
        prefs.setString(QStringLiteral("baseURL"), fx->url());
        auto *s = freshLogin();
        // Puts a sale write into the journal without sending anything, so its outcome stays
        // unknown for as long as the test needs. The returned entry also gives the time named in
        // the message.
        const KeptWrite kept = WriteJournal::keep(kSaleWrite, QStringLiteral("5d1f3a2b-0000-4f6a-9b7d-1e2f3a4b5c6d"));
        const QString parked = QStringLiteral("held_tickets_v1_parked");
        prefs.setString(parked, QStringLiteral(R"([{"id":"1_1000000","data":{"inFlight":true}}])"));
        ToastMessage::instance().clearHistory();
        s->openServerDialog();
        // The upper-case address differs as text but names the same server, and even that must be
        // refused while the write is open.
        s->urlController().setText(fx->url().toUpper());
        Dialogs::instance().answer(true);
        QVERIFY(settle([] { return !ToastMessage::instance().history().isEmpty(); }));
        QCOMPARE(ToastMessage::instance().history().front().text, uiTextWith(QStringLiteral("serverChangePendingWrites"), QStringLiteral("time"),
                                                        formatDateTimeUI(onShopClock(kept.lateUntil()))));
        // The refusal comes before any question: there is no confirmation to answer and no message
        // that something was saved.
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(prefs.contains(parked));
        QVERIFY(WriteJournal::find(kept.key));
        QCOMPARE(Base::url, std::optional<QString>(fx->url()));
        QCOMPARE(s->urlController().text(), fx->url());
        // Nothing was sent, so no reply will ever close this entry; the test settles it itself.
        WriteJournal::settle(kept.key);
    }

    void rememberedLanguageAndUser()
    {
        auto &prefs = Preferences::instance();
        // The switch is stored as on but there is no user name yet, so the page has to show it as
        // off.
        prefs.setBool(QStringLiteral("rememberUser"), true);
        prefs.setString(QStringLiteral("languageCode"), QStringLiteral("en"));
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        QCOMPARE(Localization::instance().language(), QStringLiteral("en"));
        QVERIFY(!loginState()->remember()); // no "usuario": the switch stays off

        prefs.setString(QStringLiteral("usuario"), QStringLiteral("ana"));
        // The stored values are read when the page opens, so it is opened again for the new user
        // name to be seen.
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        QVERIFY(loginState()->remember());
        QCOMPARE(usuarioController().text(), QStringLiteral("ana"));
        loginState()->chooseLanguage(QStringLiteral("es"));
        QCOMPARE(prefs.getString(QStringLiteral("languageCode")), std::optional<QString>("es"));
    }

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dark");
        // Gives two rows for each page or dialog, one per theme, since a binding can fail under
        // one theme only.
        for (const char *t : {"LoginPage", "ConfigPage", "ServerDialog", "InfoDialog"}) {
            QTest::newRow(qPrintable(QString::fromLatin1(t) + " light")) << QString::fromLatin1(t) << false;
            QTest::newRow(qPrintable(QString::fromLatin1(t) + " dark")) << QString::fromLatin1(t) << true;
        }
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        // The test object is the parent, so the state outlives the loading of the page. It is
        // created for the dialogs too, because their arguments carry its two fields.
        auto *login = new LoginPageState(this);
        QVariantMap props;
        if (type == u"LoginPage") {
            props = {{"state", QVariant::fromValue<QObject *>(login)}, {"args", QVariantMap()}};
        } else if (type == u"ConfigPage") {
            // With a single client the page would choose it and ask for its roles; this test has
            // no sign-in behind it, so it passes two.
            QVariantMap args{{"clients", QVariantList{QVariantMap{{"id", 1}, {"name", "Velk Demo"}}, QVariantMap{{"id", 2}, {"name", "Otra"}}}}};
            props = {{"state", QVariant::fromValue<QObject *>(new ConfigPageState(args, this))}, {"args", args}};
        } else {
            // Dialogs take a handle and arguments but have no state of their own, so a null
            // QObject pointer is passed. Both kinds get the same arguments, the message for one
            // and the fields for the other.
            props = {{"handle", 1},
                     {"state", QVariant::fromValue<QObject *>(nullptr)},
                     {"args", QVariantMap{{"title", "Servidor"}, {"message", "Se guardó la dirección del servidor."},
                                          {"urlField", QVariant::fromValue<QObject *>(login->urlField())},
                                          {"terminalField", QVariant::fromValue<QObject *>(login->terminalField())},
                                          {"urlExample", kServerUrlExample}}}};
        }
        const QStringList warnings = test::loadQmlOffscreen(type, props, 150);
        // Any warning fails the row, and the joined texts become the failure message, so the cause
        // can be read from the test log.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

private:
    // A coroutine cannot use the checking macros, which leave with a plain return, so it hands
    // back a bool for the caller to verify.
    static QCoro::Task<bool> preAuthForTest();
};

#include "auth/auth_requests.h"

// Reports only whether a reply came. The clients in it are not used: the tests that call this pass
// their own client list to the configuration page.
QCoro::Task<bool> TestLogin::preAuthForTest()
{
    const auto reply = co_await preAuth(QStringLiteral("demo"), QStringLiteral("demo"));
    co_return reply.has_value();
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it, or the meta-object would be missing at link time.
VELK_TEST_MAIN(TestLogin)
#include "test_login.moc"
