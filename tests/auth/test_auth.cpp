// Sign-in and session loading against the simulator: tokens, terminal and back-office set-up, bad
// replies.
#include "support/demo.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/fe_session.h"
#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "auth/session_config.h"
#include "closing/close_cash_requests.h"
#include "order/order_fetch.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "simulator.h"

#include <QScopeGuard>

#include <qcoro/qcorotimer.h>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

using namespace test::demo;

// Fixed instant for tests that need a known clock. It is local time, so the stored renewal time
// can be compared as 2026-12-14T09:00:00.000, with no offset, in whatever zone the tests run.
const QDateTime kT0(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime);

// Returns the toasts in history order and keeps repeats, so comparing the whole list also catches
// a message shown twice or an unexpected extra one.
QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

// Substring search over the whole current log. An entry written earlier in the same test matches
// too, so a hit shows that the message was logged, not which step logged it.
bool logHas(const QString &needle)
{
    for (const auto &e : CurrentLogMessage::log)
        if (QString::fromStdString(e["message"].get<std::string>()).contains(needle))
            return true;
    return false;
}

} // namespace

// Drives the sign-in code against a simulator that is rebuilt for each test function and data row.
// The session itself lives in static members such as Token, POS and UserData, so init() has to put
// them back before a row starts. Most tests call choose() to set the selections and get the first
// token, then usuarioAuth() to sign in, and judge the outcome by those statics, the stored
// preferences, the log and the requests the simulator counted.
class TestAuth : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    // Valid only between init() and cleanup(), since fx holds nothing outside them.
    velksim::Simulator &sim() { return fx->sim(); }

    // Choices as the configuration page would have made them.
    void choose(std::optional<qint64> terminal, qint64 role, qint64 org = kBellaVista)
    {
        // An empty terminal selects the back-office path. The other values must be set before
        // usuarioAuth(), which builds its token request from them and from the two text
        // controllers.
        POS::terminalId = terminal;
        Token::clientId = kClient;
        Token::roleId = role;
        Token::organizationId = org;
        usuarioController().setText(QStringLiteral("demo"));
        claveController().setText(QStringLiteral("demo"));
        // Run for its side effect: the first token, which the look-ups send as authorization. A
        // failing QVERIFY here leaves only this helper by default; the calling test is marked
        // failed but carries on.
        QVERIFY(test::run(preAuth(QStringLiteral("demo"), QStringLiteral("demo"))));
    }
    // Counts the posts of both preAuth() and usuarioAuth(), as they use the same path. Tests
    // therefore take a count after choose() and compare the difference, never the total.
    int tokenRequests() { return sim().countRequests(QStringLiteral("/api/v1/auth/tokens"), "POST"); }

private slots:
    // Qt Test calls this before each test function and each data row. The profile is reset before
    // the simulator is created, so a row starts without the session of the previous one.
    void init()
    {
        test::resetProfile();
        Clock::reset();
        fx = std::make_unique<test::SimFixture>();
        Navigator::instance().clear();
        // A known page other than LoginPage, so a test can tell whether the session was ended
        // (LoginPage) or left alone (still OrderNewPage).
        Navigator::instance().replaceAll(QStringLiteral("OrderNewPage"));
        ToastMessage::instance().clearHistory();
        // A global that feTimeoutAndLateAnswer() lowers to 200 ms; without this line the short
        // limit would carry over into later tests.
        feRequestTimeoutMs = 15000;
    }
    // Runs after failed tests as well, so a clock replaced by one test does not reach the next.
    void cleanup()
    {
        Clock::reset();
        fx.reset();
    }

    // Covers the three outcomes of the first step: accepted, refused by the server, and stopped in
    // the client before anything is sent.
    void preAuthGivesClientsAndFirstToken()
    {
        const auto reply = test::run(preAuth(QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(reply);
        QVERIFY(Token::preAuth->startsWith(QStringLiteral("Bearer ")));
        QCOMPARE((*reply)["clients"][0]["id"].get<qint64>(), kClient);
        const auto req = sim().lastRequest(QStringLiteral("/api/v1/auth/tokens"));
        // No token exists yet, so the request that fetches the first one must go out without an
        // authorization header.
        QVERIFY(req->header("Authorization").isEmpty());

        QVERIFY(!test::run(preAuth(QStringLiteral("demo"), QStringLiteral("wrong"))));
        QVERIFY(logHas(QStringLiteral("preAuth Error: 401")));
        // Emptied first, so that the count of 0 below proves the empty password was turned down
        // locally rather than by the server.
        sim().clearRequests();
        QVERIFY(!test::run(preAuth(QStringLiteral("demo"), QString())));
        QCOMPARE(sim().requests().size(), size_t(0));
    }

    void lookupsWithFirstToken()
    {
        QVERIFY(test::run(preAuth(QStringLiteral("demo"), QStringLiteral("demo"))));
        const auto roles = test::run(getRoles(kClient));
        QVERIFY(roles && roles->size() == 2);
        // The look-ups before sign-in are authorized by the preAuth token, not by Token::auth,
        // which is only filled later by usuarioAuth().
        QCOMPARE(sim().lastRequest(QStringLiteral("/api/v1/auth/roles"))->header("Authorization"), Token::preAuth->toUtf8());
        const auto orgs = test::run(getOrganizations(kClient, kCashierRole));
        QVERIFY(orgs && orgs->size() == 3);
        // The result is only a success flag; the id is delivered through Token::warehouseId,
        // checked on the next line.
        QVERIFY(test::run(getWarehouse(kClient, kCashierRole, kDavid)));
        QCOMPARE(Token::warehouseId, std::optional<qint64>(1000001));
        // A client id the simulator refuses. The 401 yields an empty result and a log line, in
        // contrast to a dropped connection, which ends the session in
        // transportFailureEndsTheSession().
        QVERIFY(!test::run(getRoles(999)));
        QVERIFY(logHas(QStringLiteral("getRoles Error: 401")));
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("OrderNewPage")); // a status never ends the session
    }

    // The full terminal path: one usuarioAuth() call has to obtain the token and then fill user,
    // terminal, tax, printer, chart and provider data. The expected ids are those of the
    // simulator's demo data.
    void terminalSignInFillsTheSession()
    {
        choose(kTerminal, kCashierRole);
        // Set before signing in, because the stored renewal time checked below is taken from this
        // clock.
        Clock::set([] { return kT0; });
        QVERIFY(test::run(usuarioAuth(true)));

        const auto tokenReq = sim().lastRequest(QStringLiteral("/api/v1/auth/tokens"));
        // Compared as exact text, so key order and number formatting count as well as the values.
        // choose() assigns no warehouse, so the 1000000 had to be filled in before this body was
        // built.
        QCOMPARE(QString::fromUtf8(tokenReq->body),
                 QStringLiteral(R"({"userName":"demo","password":"demo","parameters":{"clientId":1000000,"roleId":1000000,)"
                                R"("organizationId":1000000,"warehouseId":1000000,"language":"en_US"}})"));
        QVERIFY(Token::auth->startsWith(QStringLiteral("Bearer ")));
        QCOMPARE(UserData::id, std::optional<qint64>(1000000));
        QVERIFY(UserData::uu && UserData::name && UserData::imageBytes && !UserData::imageBytes->isEmpty());
        // The user id is kept in the preferences as well as in memory, and both copies must agree.
        QCOMPARE(Preferences::instance().getInt("UserData_id"), std::optional<qint64>(1000000));
        QCOMPARE(Preferences::instance().getString(kLastTokenGeneratedAt), std::optional<QString>("2026-12-14T09:00:00.000"));

        QVERIFY(POS::isPOS);
        QCOMPARE(POS::priceListId, std::optional<qint64>(1000000));
        QCOMPARE(POS::priceListVersionId, std::optional<qint64>(1000000));
        QCOMPARE(POS::salesDocTypeId, std::optional<qint64>(1000000));
        QCOMPARE(POS::salesDocSubTypeSO, std::optional<QString>("WR"));
        QCOMPARE(POS::refundDocTypeId, std::optional<qint64>(1000005));
        QCOMPARE(POS::refundDocSubTypeSO, std::optional<QString>("RM"));
        QCOMPARE(POS::defaultCustomerId, std::optional<qint64>(1000000));
        QVERIFY(POS::defaultCustomerName);
        QCOMPARE(POS::warehouseId, std::optional<qint64>(1000000));
        QCOMPARE(POS::bankAccountId, std::optional<qint64>(1000000));
        QVERIFY(POS::modifyPrice);
        QCOMPARE(POS::discountChargeId, std::optional<qint64>(1000000));
        QCOMPARE(POS::discountTaxId, std::optional<qint64>(1000000));
        QCOMPARE(POS::discountTaxRate, std::optional<double>(7.0));
        // Only the size is checked here; that the entries are keyed by tax category is shown by
        // the twoTaxes row of terminalBranches().
        QCOMPARE(POS::principalTaxs.size(), size_t(3));
        // A terminal gets just its sale and its refund type, in that order, whereas the back
        // office gets a longer list. The ids are strings in these entries, although
        // POS::salesDocTypeId holds a number.
        QCOMPARE(POS::docTypesComplete.size(), size_t(2));
        QCOMPARE(POS::docTypesComplete[0]["id"].get<std::string>(), std::string("1000000"));
        QCOMPARE(POS::docTypesComplete[1]["DocSubTypeSO"].get<std::string>(), std::string("RM"));
        QVERIFY(POS::header1);
        QVERIFY(Base::yappyUrl && POS::yappyApiKey && POS::yappySecretKey);
        QCOMPARE(POS::yappyGroupId, std::optional<QString>("GRP-VELK-0001"));
        QVERIFY(POS::printerName && POS::printerTaxId && POS::printerLogo);
        QVERIFY(POS::hasCustomLogo);
        QVERIFY(Token::orgInfoUid);
        QCOMPARE(Charts::salesYTDBySalesRepID, std::optional<qint64>(1000000));
        QCOMPARE(Charts::salesPerDayByProductCategoryID, std::optional<qint64>(1000001));
        QCOMPARE(POS::multiplePayments, std::optional<bool>(true));
        QVERIFY(appVersion && appVersion->contains(u'+'));
        QVERIFY(hasFEConfig);
        QCOMPARE(fePacConfigId, std::optional<qint64>(1000000)); // the organisation's own configuration
        QVERIFY(fePacLegalName && fePacTaxId && fePacResolution && fePacResolutionDate);
        // A true result is not enough: several loaders may fail without failing the sign-in, as
        // badRepliesNeverCrash() shows. The log is what reveals an exception that was swallowed on
        // the way.
        QVERIFY(!logHas(QStringLiteral("Excepción")));
    }

    // Without a terminal, price list and payment term still get values, while the sale document
    // type and bank account stay empty and no printer configuration is requested.
    void backOfficeSignIn()
    {
        choose(std::nullopt, kAdminRole, kDavid);
        QVERIFY(test::run(usuarioAuth(true)));
        QVERIFY(!POS::isPOS);
        // kDavid leads to warehouse 1000001 where kBellaVista gives 1000000, so this also shows
        // that the warehouse follows the chosen organisation.
        QCOMPARE(sim().lastRequest(QStringLiteral("/api/v1/auth/tokens"))->json()["parameters"]["warehouseId"].get<qint64>(),
                 qint64(1000001));
        QCOMPARE(POS::priceListId, std::optional<qint64>(1000000));
        QCOMPARE(POS::priceListVersionId, std::optional<qint64>(1000000));
        QCOMPARE(POS::paymentTermId, std::optional<qint64>(1000000));
        QVERIFY(!POS::salesDocTypeId && !POS::bankAccountId);
        QVERIFY(POS::docTypesComplete.size() > 2);
        QString previous;
        for (const auto &e : POS::docTypesComplete) { // by name, as the server sorted them
            const QString name = QString::fromStdString(e["name"].get<std::string>());
            // The empty starting string sorts before any name, so the first entry passes. Equal
            // names are allowed, and case is ignored.
            QVERIFY(previous.compare(name, Qt::CaseInsensitive) <= 0);
            previous = name;
        }
        QCOMPARE(sim().countRequests(QStringLiteral("/api/v1/models/QVT_POSPrinterConfig")), 0);
        QVERIFY(!POS::hasCustomLogo); // Tienda David has no logo: the built-in one
        QCOMPARE(*POS::printerLogo, builtInLogo());
        QCOMPARE(*POS::printerAddress, QStringLiteral("Avenida Obaldía, Plaza Chiriquí, Local 12, Diagonal a la Feria de David"));
    }

    void tokenReuseWindow_data()
    {
        QTest::addColumn<qint64>("elapsedSeconds");
        QTest::addColumn<bool>("reused");
        // The window is 40 minutes with its end excluded: 39 * 60 + 59 = 2399 seconds reuses the
        // token, 2400 renews it. A negative age, as after the clock was set back, must not count
        // as fresh.
        QTest::newRow("39:59 reuses") << qint64(39 * 60 + 59) << true;
        QTest::newRow("40:00 renews") << qint64(40 * 60) << false;
        QTest::newRow("stored time in the future renews") << qint64(-60) << false;
    }
    // Signs in at kT0, moves only the clock, and calls usuarioAuth() unforced. Whether the token
    // was reused shows both in the request count and in the token text.
    void tokenReuseWindow()
    {
        QFETCH(qint64, elapsedSeconds);
        QFETCH(bool, reused);
        choose(kTerminal, kCashierRole);
        Clock::set([] { return kT0; });
        QVERIFY(test::run(usuarioAuth(true)));
        const QString token = *Token::auth;
        // Read after the first sign-in, so the earlier posts of choose() and usuarioAuth(true) are
        // already included and only the next call can change it.
        const int before = tokenRequests();
        Clock::set([elapsedSeconds] { return kT0.addSecs(elapsedSeconds); });
        QVERIFY(test::run(usuarioAuth()));
        QCOMPARE(tokenRequests(), before + (reused ? 0 : 1));
        QCOMPARE(*Token::auth == token, reused);
    }

    // The second call follows at once, well inside the reuse window, so the extra request can only
    // come from the forced flag.
    void forcedRenewalAlwaysSignsIn()
    {
        choose(kTerminal, kCashierRole);
        QVERIFY(test::run(usuarioAuth(true)));
        const int before = tokenRequests();
        QVERIFY(test::run(usuarioAuth(true)));
        QCOMPARE(tokenRequests(), before + 1);
    }

    void tokenRejectedKeepsTheOldToken()
    {
        choose(kTerminal, kCashierRole);
        QVERIFY(test::run(usuarioAuth(true)));
        const auto token = Token::auth;
        // Differs from the password the simulator accepts, so the renewal is answered with a 401.
        claveController().setText(QStringLiteral("cambiada"));
        QVERIFY(!test::run(usuarioAuth(true)));
        // The old token stays in memory but its stored time is removed. An unforced call
        // afterwards thus finds no time that would let it reuse the token.
        QCOMPARE(Token::auth, token);
        QVERIFY(!Preferences::instance().contains(kLastTokenGeneratedAt));
        QVERIFY(logHas(QStringLiteral("usuarioAuth Error: 401")));
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("OrderNewPage"));
        QVERIFY(ToastMessage::instance().history().isEmpty());
    }

    void emptyPasswordSendsNothing()
    {
        choose(kTerminal, kCashierRole);
        QVERIFY(test::run(usuarioAuth(true)));
        claveController().clear();
        sim().clearRequests();
        // Fails although the token is still within its reuse window, so the password is checked
        // before reuse is considered. The forced call must stop at the same point.
        QVERIFY(!test::run(usuarioAuth(false)));
        QVERIFY(!test::run(usuarioAuth(true)));
        QCOMPARE(sim().requests().size(), size_t(0));

        // Nor does a session that lost its role while it still holds a warehouse.
        claveController().setText(test::demo::kPassword);
        // Makes sure the warehouse is still set, so that the missing role alone is what stops the
        // next call.
        QVERIFY(Token::warehouseId);
        Token::roleId.reset();
        QVERIFY(!test::run(usuarioAuth(true)));
        QCOMPARE(sim().requests().size(), size_t(0));
    }

    void transportFailureEndsTheSession_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("roles") << "/api/v1/auth/roles";
        QTest::newRow("organisations") << "/api/v1/auth/organizations";
        QTest::newRow("terminal") << "/api/v1/models/C_POS";
    }
    // Each look-up meets a dropped connection after a complete sign-in, so there is a session to
    // lose. Unlike an error status, a drop must clear the session and lead back to the login page.
    void transportFailureEndsTheSession()
    {
        QFETCH(QString, path);
        choose(kTerminal, kCashierRole);
        QVERIFY(test::run(usuarioAuth(true)));
        sim().failNext("GET", path, Failure::drop());
        // Each path has its own caller. The result of _loadPOSData() is ignored because only the
        // effect on the session matters here.
        if (path.contains(u"roles"))
            QVERIFY(!test::run(getRoles(kClient)));
        else if (path.contains(u"organizations"))
            QVERIFY(!test::run(getOrganizations(kClient, kCashierRole)));
        else
            test::run(_loadPOSData());
        // The whole page stack is compared, so no page of the ended session may remain underneath
        // the login page.
        QCOMPARE(Navigator::instance().pages(), QStringList{QStringLiteral("LoginPage")});
        QCOMPARE(ToastMessage::instance().history().size(), 1);
        QCOMPARE(ToastMessage::instance().history().front().text, kSessionExpiredMessage);
        // One value from each group of session data stands for the group: token, terminal, user
        // and provider configuration.
        QVERIFY(!Token::auth && !POS::bankAccountId && !UserData::rolName && !UserData::imageBytes && !hasFEConfig);
        // The password is wiped while the user name and the chosen organisation remain.
        QVERIFY(claveController().text().isEmpty());
        QCOMPARE(usuarioController().text(), QStringLiteral("demo"));
        QCOMPARE(Token::organizationId, std::optional<qint64>(kBellaVista)); // the choice stays
        QVERIFY(!Preferences::instance().contains(kLastTokenGeneratedAt));
    }

    // The tender type look-up comes after the token, so it can fail a sign-in that already holds
    // one. A dropped connection does so; an error status does not.
    void tenderCheckFailureFailsTheSignIn()
    {
        choose(kTerminal, kCashierRole);
        sim().failNext("GET", QStringLiteral("/api/v1/models/C_POSTenderType"), Failure::drop());
        QVERIFY(!test::run(usuarioAuth(true)));
        QVERIFY(Token::auth); // the token was obtained
        // With no stored time, the token obtained by the failed sign-in is not reused by a later
        // unforced call.
        QVERIFY(!Preferences::instance().contains(kLastTokenGeneratedAt));
        QVERIFY(logHas(QStringLiteral("Excepción en usuarioAuth: ")));

        sim().failNext("GET", QStringLiteral("/api/v1/models/C_POSTenderType"), Failure::apiError(500, "boom"));
        QVERIFY(test::run(usuarioAuth(true))); // a status is only logged
        // After the 500 the flag has the definite value false, not an empty one; the undisturbed
        // sign-in of a terminal gives true.
        QCOMPARE(POS::multiplePayments, std::optional<bool>(false));
    }

    void concurrentRenewalsShareOneTokenRequest()
    {
        choose(kTerminal, kCashierRole);
        QVERIFY(test::run(usuarioAuth(true)));
        // The first sign-in used the real clock. Adding 41 minutes puts its token just past the
        // 40-minute window, so both unforced calls below find it expired.
        Clock::set([] { return QDateTime::currentDateTime().addSecs(41 * 60); });
        const int before = tokenRequests();
        auto both = []() -> QCoro::Task<int> {
            // A QCoro task starts running when it is called, not when it is awaited. Both calls
            // are therefore under way before the first co_await, which is what makes them overlap.
            auto a = usuarioAuth();
            auto b = usuarioAuth();
            const bool x = co_await std::move(a);
            const bool y = co_await std::move(b);
            co_return int(x) + int(y);
        };
        // Each successful call adds 1, so 2 means that the caller that merely joined the renewal
        // got a true result too.
        QCOMPARE(test::run(both()), 2);
        QCOMPARE(tokenRequests(), before + 1);

        // A forced call that arrives during a renewal starts its own once that one has ended.
        auto forced = []() -> QCoro::Task<int> {
            auto a = usuarioAuth(true);
            auto b = usuarioAuth(true);
            const bool x = co_await std::move(a);
            const bool y = co_await std::move(b);
            co_return int(x) + int(y);
        };
        QCOMPARE(test::run(forced()), 2);
        // One request from the shared renewal above plus one for each forced call: 1 + 2 = 3.
        // Forced calls are not merged.
        QCOMPARE(tokenRequests(), before + 3);
    }

    // A session the server let expire within the reuse window is renewed at the first request it
    // refuses (401), once for every request refused meanwhile, and the reads are sent again with
    // the new token and answered: an order read, the closing's draft look-up, several at once.
    void expiredSessionIsRenewedOnce_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("count");
        // The count is the number of reads started together. With three, each may be refused with
        // a 401, yet a single renewal has to serve them all.
        QTest::newRow("an order") << u"order"_s << 1;
        QTest::newRow("three orders at once") << u"order"_s << 3;
        QTest::newRow("the closing's draft") << u"closing"_s << 1;
    }
    void expiredSessionIsRenewedOnce()
    {
        QFETCH(QString, read);
        QFETCH(int, count);
        QVERIFY(test::demo::signIn(true));
        const QString before = *Token::auth;
        const int tokensBefore = tokenRequests();
        // Only the server forgets the tokens. By its own clock the client still considers its
        // token reusable, so it learns of the expiry from the 401.
        sim().expireAllTokens();
        ToastMessage::instance().clearHistory();
        int answered = 0;
        int failed = 0;
        // Started without waiting in between, so with a count of 3 the reads for orders 1000000,
        // 1000001 and 1000002 are in flight together.
        for (int i = 0; i < count; ++i) {
            if (read == u"order") {
                QCoro::connect(fetchOrderById(1000000 + i), this, [&](const std::optional<BookedOrder> &order) {
                    ++answered;
                    failed += order ? 0 : 1;
                });
            } else {
                // currentCloseCash() reports failure by throwing, fetchOrderById() by an empty
                // result. This wrapper turns the exception into a bool so both kinds of read can
                // be counted alike. It captures nothing, so the coroutine does not depend on the
                // lambda object while suspended.
                auto closing = []() -> QCoro::Task<bool> {
                    try {
                        co_await currentCloseCash();
                        co_return true;
                    } catch (const std::exception &) {
                        co_return false;
                    }
                };
                QCoro::connect(closing(), this, [&](bool ok) {
                    ++answered;
                    failed += ok ? 0 : 1;
                });
            }
        }
        // Waits for the answers first; a failed count of 0 means nothing until every callback has
        // run.
        QVERIFY(test::settle([&] { return answered == count; }));
        QCOMPARE(failed, 0);
        QCOMPARE(tokenRequests(), tokensBefore + 1);
        QVERIFY(*Token::auth != before);
        QVERIFY(!toastTexts().contains(uiText(u"sessionRenewalFailed"_s)));
        // the reuse window is the renewed token's now: the next read goes at once
        QVERIFY(test::run(fetchOrderById(1000000)));
        QCOMPARE(tokenRequests(), tokensBefore + 1);
    }

    // The renewal refused (the password changed on the server): the reads fail, the cashier is
    // told once why, and the session is not renewed in a loop.
    void failedRenewalIsSaid()
    {
        QVERIFY(test::demo::signIn(true));
        const int tokensBefore = tokenRequests();
        sim().expireAllTokens();
        Failure refused = Failure::apiError(401, "Invalid credentials");
        // Keeps the refusal in force for every further attempt. A repeated renewal would then be
        // refused too, and show up in the request count instead of succeeding unnoticed.
        refused.count = -1;
        sim().failNext("POST", u"/api/v1/auth/tokens"_s, refused);
        ToastMessage::instance().clearHistory();
        int answered = 0;
        for (int i = 0; i < 2; ++i)
            QCoro::connect(fetchOrderById(1000000), this, [&](const std::optional<BookedOrder> &order) {
                // A failure here leaves the callback before answered is raised, so the wait below
                // would then time out as well.
                QVERIFY(!order);
                ++answered;
            });
        QVERIFY(test::settle([&] { return answered == 2; }));
        QCOMPARE(tokenRequests(), tokensBefore + 1);
        // Two reads fail, but the list must hold exactly one message: the notice belongs to the
        // renewal, not to each read.
        QCOMPARE(toastTexts(), QStringList{uiText(u"sessionRenewalFailed"_s)});
        QVERIFY(logHas(u"no se pudo renovar"_s));
    }

    // Terminal configurations and what the session load makes of them.
    void terminalBranches_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("no discount charge") << "noCharge";
        QTest::newRow("charge category without tax") << "categoryWithoutTax";
        QTest::newRow("Yappy without receipt unit") << "noReceiptUnit";
        QTest::newRow("two taxes of one category") << "twoTaxes";
        QTest::newRow("user picture without bytes") << "pictureWithoutData";
    }
    // The simulator's tables are changed before choose() and usuarioAuth(), since the sign-in is
    // what reads them. Each fixture then has its own checks after a sign-in that must succeed in
    // all cases.
    void terminalBranches()
    {
        QFETCH(QString, fixture);
        auto &db = sim();
        if (fixture == u"noCharge") {
            db.table("C_POS").update(kTerminal, Json{{"POS_Discount_Charge_ID", nullptr}});
        } else if (fixture == u"categoryWithoutTax") {
            // The new category has no row in C_Tax, so moving the discount charge to it leaves the
            // charge present but its tax impossible to find.
            const qint64 category = db.table("C_TaxCategory").insert(Json{{"Name", "Sin impuesto"}});
            db.table("C_Charge").update(1000000, Json{{"C_TaxCategory_ID", category}});
        } else if (fixture == u"noReceiptUnit") {
            db.table("C_POS").update(kTerminal, Json{{"QVT_YappyReceiptUnit_ID", nullptr}});
        } else if (fixture == u"twoTaxes") {
            // Shares category 1000000 and the 7% rate with an existing tax, so two rows compete
            // for one entry in principalTaxs.
            db.table("C_Tax").insert(Json{{"Name", "ITBMS 7% (b)"}, {"Rate", 7.0}, {"C_TaxCategory_ID", 1000000}});
        } else if (fixture == u"pictureWithoutData") {
            db.table("AD_Image").update(1000000, Json{{"BinaryData", nullptr}});
            // the picture of an earlier user, as restored from the cache at start
            UserData::imageBytes = QByteArray("earlier");
            Preferences::instance().setString(QStringLiteral("UserData_imageBytes"), QStringLiteral("ZWFybGllcg=="));
        }
        choose(kTerminal, kCashierRole);
        QVERIFY(test::run(usuarioAuth(true)));
        if (fixture == u"noCharge") {
            QVERIFY(!POS::discountChargeId && !POS::discountTaxId && !POS::discountTaxRate);
            // With no charge id on the terminal, the look-up is skipped altogether rather than
            // sent and ignored.
            QCOMPARE(db.countRequests(QStringLiteral("/api/v1/models/C_Charge")), 0);
        } else if (fixture == u"categoryWithoutTax") {
            QVERIFY(!POS::discountTaxId && !POS::discountTaxRate);
            QVERIFY(logHas(QStringLiteral("Configuración fiscal del descuento no disponible: Exception: La categoría ")));
            QVERIFY(logHas(QStringLiteral(" no tiene impuestos configurados.")));
        } else if (fixture == u"noReceiptUnit") {
            // The receipt unit gates both look-ups: without it neither the configuration nor the
            // group is requested.
            QCOMPARE(db.countRequests(QStringLiteral("/api/v1/models/QVT_YappyConf")), 0);
            QCOMPARE(db.countRequests(QStringLiteral("/api/v1/models/QVT_YappyGroup")), 0);
            QVERIFY(!POS::yappyApiKey); // nothing from an earlier load leaks in
        } else if (fixture == u"twoTaxes") {
            // The map is keyed by the category id as text, so the tax that comes later replaces
            // the earlier one.
            QCOMPARE(POS::principalTaxs["1000000"]["name"].get<std::string>(), std::string("ITBMS 7% (b)"));
        } else if (fixture == u"pictureWithoutData") {
            // The earlier picture must go from memory and from the preferences; otherwise one
            // user's picture would appear for another. The rest of the user data still loads.
            QVERIFY(!UserData::imageBytes);
            QVERIFY(UserData::uu);
            QVERIFY(!Preferences::instance().getString(QStringLiteral("UserData_imageBytes")));
        }
    }

    // Every loader meets bad replies with its own failure; only the user data and the
    // token itself decide the sign-in.
    void badRepliesNeverCrash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("signedIn");
        // Replies whose loss the sign-in must survive. Seven paths with four kinds each give 28
        // rows, all expecting success.
        const QStringList optional = {"/api/v1/models/C_POS", "/api/v1/models/C_Tax", "/api/v1/models/AD_OrgInfo",
                                      "/api/v1/models/M_PriceList", "/api/v1/models/FE_PAC_Config",
                                      "/api/v1/models/QVT_YappyGroup", "/api/v1/models/AD_Chart"};
        const char *kinds[] = {"html page", "malformed json", "500 without body", "wrong types"};
        for (const auto &p : optional)
            for (int k = 0; k < 4; ++k)
                QTest::newRow(qPrintable(p.section(u'/', -1) + u' ' + QString::fromLatin1(kinds[k]))) << p << k << true;
        for (int k = 0; k < 4; ++k)
            QTest::newRow(qPrintable(QStringLiteral("AD_User ") + QString::fromLatin1(kinds[k])))
                << "/api/v1/models/AD_User" << k << false;
        // Only the two unreadable kinds are tried for the token itself, and both must fail the
        // sign-in.
        QTest::newRow("token html page") << "/api/v1/auth/tokens" << 0 << false;
        QTest::newRow("token malformed") << "/api/v1/auth/tokens" << 1 << false;
    }
    void badRepliesNeverCrash()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(bool, signedIn);
        choose(kTerminal, kCashierRole);
        // Planned failures are matched by method as well as path, and the token is the one
        // resource here that is fetched with a POST.
        const QByteArray method = path.contains(u"tokens") ? "POST" : "GET";
        switch (kind) {
        case 0: sim().failNext(method, path, Failure::htmlPage(200)); break;
        case 1: sim().failNext(method, path, Failure::malformedJson()); break;
        case 2: sim().failNext(method, path, Failure::withStatus(500)); break;
        // Valid JSON with status 200, but with text where ids are numbers, numbers where text
        // belongs, and a row count given as a string. It passes parsing and strikes the code that
        // reads the fields.
        case 3: sim().failNext(method, path, Failure::withStatus(200, R"({"records":[{"id":"x","Name":5,"uid":7,"C_DocType_ID":"y"}],"row-count":"1"})")); break;
        }
        QCOMPARE(test::run(usuarioAuth(true)), signedIn);
        // Holds for the failing rows too: an unusable reply may fail the sign-in but does not
        // throw the user out to the login page.
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("OrderNewPage"));
    }

    void priceListVersionValidToday_data()
    {
        QTest::addColumn<QString>("versions");
        QTest::addColumn<qint64>("expected");
        // Judged on 2026-12-14: versions 1 and 2 have started and 3 begins only in July 2027, so
        // the later of the started ones, 2, is chosen.
        QTest::newRow("latest started") << R"([{"id":1,"ValidFrom":"2025-01-01"},{"id":2,"ValidFrom":"2026-06-01"},{"id":3,"ValidFrom":"2027-07-01"}])" << qint64(2);
        QTest::newRow("server order does not matter") << R"([{"id":3,"ValidFrom":"2027-07-01T00:00:00-05:00"},{"id":1,"ValidFrom":"2025-01-01T00:00:00-05:00"}])" << qint64(1);
        // If no version has started, or none carries a date, the first one listed is used rather
        // than none.
        QTest::newRow("none dated: first listed") << R"([{"id":5},{"id":6}])" << qint64(5);
        QTest::newRow("only future: first listed") << R"([{"id":7,"ValidFrom":"2030-01-01"},{"id":8,"ValidFrom":"2031-01-01"}])" << qint64(7);
    }
    void priceListVersionValidToday()
    {
        QFETCH(QString, versions);
        QFETCH(qint64, expected);
        // The day is passed in, so the rows do not depend on the real date or on Clock.
        QCOMPARE(versionValidOn(Json::parse(versions.toStdString()), QDate(2026, 12, 14)), std::optional<qint64>(expected));
    }

    void feConfigChoice_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<qint64>("chosen");
        QTest::addColumn<QString>("warning");
        // The choice is made for organisation 5. Its own row wins over one of organisation 0, and
        // the reference may be a plain number or an object with an id.
        QTest::newRow("own before org 0") << R"([{"id":9,"AD_Org_ID":0},{"id":12,"AD_Org_ID":{"id":5}}])" << qint64(12) << "";
        QTest::newRow("two of the org: lowest id") << R"([{"id":7,"AD_Org_ID":5},{"id":3,"AD_Org_ID":5}])" << qint64(3)
                                                   << "Multiple FE configurations for organization 5; selecting lowest ID.";
        // Ids are compared as numbers even when one arrives as text: of "8" and 4, the lowest is
        // 4.
        QTest::newRow("only org 0") << R"([{"id":"8","AD_Org_ID":0},{"id":4,"AD_Org_ID":0}])" << qint64(4)
                                    << "Multiple FE configurations for organization 0; selecting lowest ID.";
        // Rows of another organisation are never used. The -1 stands for an empty result, as a
        // data column cannot hold a missing id.
        QTest::newRow("other orgs only") << R"([{"id":1,"AD_Org_ID":6}])" << qint64(-1) << "";
    }
    void feConfigChoice()
    {
        QFETCH(QString, rows);
        QFETCH(qint64, chosen);
        QFETCH(QString, warning);
        const auto choice = selectFEConfig(Json::parse(rows.toStdString()), 5);
        if (chosen < 0) {
            QVERIFY(!choice);
        } else {
            QCOMPARE(jsonRefId((*choice)["id"]), std::optional<qint64>(chosen));
        }
        // Checks both directions: a warning must be logged when several rows compete, and none
        // when the choice was clear.
        QCOMPARE(logHas(QStringLiteral("Multiple FE configurations")), !warning.isEmpty());
        if (!warning.isEmpty())
            QVERIFY(logHas(warning));
    }

    void feConfigurationsArePaged()
    {
        auto &t = sim().table("FE_PAC_Config");
        std::vector<Json> rows;
        // Of 250 rows only the one at index 200 belongs to the organisation. It opens the third
        // page of 100, so a loader that stopped early would settle for a row of organisation 0.
        for (int i = 0; i < 250; ++i)
            rows.push_back(Json{{"id", 2000000 + i}, {"AD_Org_ID", i == 200 ? kBellaVista : 0}, {"FE_PAC_ID", 1000000}});
        t.setRecords(rows);
        choose(kTerminal, kCashierRole);
        // The session token is taken straight from the simulator instead of through usuarioAuth(),
        // so the configuration requests counted below come from this one loadFESession() call.
        Token::auth = sim().issueSessionToken(1000000, kClient, kCashierRole, kBellaVista);
        test::run(loadFESession());
        const auto pages = sim().requestsTo(QStringLiteral("/api/v1/models/FE_PAC_Config"));
        QCOMPARE(pages.size(), size_t(3));
        QStringList skips;
        for (const auto &p : pages)
            for (const auto &[k, v] : p.query)
                if (k == u"$skip")
                    skips << v;
        // Pages must be requested in order, each starting where the last one ended: 0, 100, 200.
        // The third returns 50 rows and ends the reading.
        QCOMPARE(skips, (QStringList{"0", "100", "200"}));
        QCOMPARE(fePacConfigId, std::optional<qint64>(2000200));
    }

    // Two ways an answer can come too late: after the client's own time limit, and after the
    // session it was meant for has been reset. In neither case may it fill the configuration.
    void feTimeoutAndLateAnswer()
    {
        choose(kTerminal, kCashierRole);
        Token::auth = sim().issueSessionToken(1000000, kClient, kCashierRole, kBellaVista);
        feRequestTimeoutMs = 200;
        // the answer held by the server until the client has given up waiting
        const auto held = Failure::heldUntilReleased(Failure::delay(0));
        sim().failNext("GET", QStringLiteral("/api/v1/models/FE_PAC_Config"), held);
        // Releases the held answer even when a check below leaves the test early.
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        test::run(loadFESession());
        sim().clearFailures(); // (a request that has not reached it yet is answered at once)
        sim().releaseHeld();
        QVERIFY(!hasFEConfig);
        int warnings = 0;
        // Each comparison yields true or false and adds 1 or 0, so this counts the warnings tagged
        // FE. The timeout has to be reported exactly once.
        for (const auto &e : CurrentLogMessage::log)
            warnings += e["tag"] == "FE" && e["level"] == "WARNING";
        QCOMPARE(warnings, 1);

        // A reset while the provider request is out voids its answer.
        feRequestTimeoutMs = 15000;
        // held by the server until the reset
        sim().failNext("GET", QStringLiteral("/api/v1/models/FE_PAC"), held);
        // The load runs up to its first wait and is deliberately not awaited yet, so the test can
        // act while it is in progress.
        auto load = loadFESession();
        // Waits until the provider request has really reached the simulator. A reset before that
        // would not test an answer that is already on its way.
        QTRY_COMPARE_WITH_TIMEOUT(sim().heldCount(), 1, velk::test::kEventWaitMs);
        // The reset has to come before the release; the other way round, the answer could be
        // processed while the session was still valid.
        SessionReset::atCleanSession();
        sim().releaseHeld();
        test::run(std::move(load));
        // The configuration had been answered before the provider request was held, so its id must
        // be empty as well: nothing of a voided load may remain.
        QVERIFY(!hasFEConfig && !fePacConfigId && !fePacLegalName);
    }
};

// The moc include after it is needed because the Q_OBJECT class is defined in this source file
// rather than in a header.
VELK_TEST_MAIN(TestAuth)
#include "test_auth.moc"
