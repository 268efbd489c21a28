// The menu: entries by mode, navigation that parks the order first, logout and change of role.
#include "history/order_list_page_state.h"
#include "support/demo.h"
#include "support/test_support.h"
#include "shell_waits.h"

#include "api/session.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "bpartner/bpartner_list_page_state.h"
#include "cache/held_ticket_store.h"
#include "closing/close_cash_page_state.h"
#include "invoice/invoice_payment_page_state.h"
#include "platform/preferences.h"
#include "settings/debug_page_state.h"
#include "simulator.h"

#include <qcoro/qcorotimer.h>

using namespace velk;
using namespace std::chrono_literals;

namespace {

// The ids in the order the menu shows them, section headings included: a heading counts as an
// entry with an id such as "section:SISTEMA", so comparing the list checks order and grouping as
// well as presence.
QStringList ids(const MenuDrawerState &menu)
{
    QStringList out;
    for (const auto &e : menu.entries())
        out << e.toMap().value("id").toString();
    return out;
}

// The first entry with this id, or an empty map when there is none. Fields read from the empty map
// come out as "" or false, so a check that expects false also passes for an entry that is absent.
QVariantMap entry(const MenuDrawerState &menu, const QString &id)
{
    for (const auto &e : menu.entries())
        if (e.toMap().value("id") == id)
            return e.toMap();
    return {};
}

} // namespace

// The session the menu reads (POS, Token, UserData) and the Navigator, Dialogs and HeldTicketStore
// singletons are global to the process, so each test sets what it relies on and takes out the
// hooks it put in.
class TestMenu : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

private slots:
    void initTestCase() { registerPageStates(); }
    // Qt Test runs this before each test function and again before each data row, so no row starts
    // on the pages, dialogs or simulator of the one before. The language is fixed because the
    // expected labels are Spanish.
    void init()
    {
        test::resetProfile();
        fx = std::make_unique<test::SimFixture>();
        Navigator::instance().clear();
        Dialogs::instance().dismissAll();
        Localization::instance().setLanguage(QStringLiteral("es"));
    }
    // Runs after a failed test too, so the simulator of one test is gone before init() makes the
    // next.
    void cleanup() { fx.reset(); }

    void entriesByMode_data()
    {
        QTest::addColumn<bool>("pos");
        QTest::addColumn<QString>("docTypes");
        QTest::addColumn<QStringList>("expected");
        // The part both modes share. Without a terminal it follows "newOrder" whole, which gives 3
        // + 8 = 11 entries.
        const QStringList tail{"myOrders", "section:CATÁLOGOS", "products", "customers", "section:SISTEMA",
                               "settings", "changeRole", "console"};
        QTest::newRow("back office, no document types")
            << false << "[]" << (QStringList{"dashboard", "section:OPERACIONES COMERCIALES", "newOrder"} + tail);
        // On a terminal "newOrder" is absent and one entry per document type stands in its place.
        // The number after "docType:" is the position in the list, not the type's id: 1000000
        // becomes docType:0 and 1000005 becomes docType:1.
        QStringList pos{"dashboard", "section:OPERACIONES COMERCIALES", "invoicePayment", "docType:0", "docType:1", "myOrders",
                        "section:PUNTO DE VENTA", "closeCash", "mycloseCashs"};
        // "myOrders" already stands before the point of sale section here, so the first element of
        // the tail is dropped to avoid listing it twice: 9 + 7 = 16 entries.
        pos += tail.mid(1);
        QTest::newRow("terminal with sales and refund types")
            << true << R"([{"id":"1000000","name":"Orden POS","DocSubTypeSO":"WR"},{"id":"1000005","name":"Devolución","DocSubTypeSO":"RM"}])"
            << pos;
    }
    void entriesByMode()
    {
        QFETCH(bool, pos);
        QFETCH(QString, docTypes);
        QFETCH(QStringList, expected);
        POS::isPOS = pos;
        POS::docTypesComplete = Json::parse(docTypes.toStdString());
        MenuDrawerState menu;
        // The whole list is compared, so an extra, missing or misplaced entry fails the row. A new
        // menu entry has to be added to the expected lists above.
        QCOMPARE(ids(menu), expected);
    }

    void documentTypeEntries()
    {
        POS::refundDocTypeId = 77;
        // Three shapes of the same data: a numeric id with "name", an id sent as text with a
        // capital "Name", and an id that is no number with no name at all.
        POS::docTypesComplete = Json::parse(
            R"([{"id":77,"name":"Nota","DocSubTypeSO":"WR"},{"id":"12","Name":"Solo Name"},{"id":"x"}])");
        MenuDrawerState menu;
        const auto refund = entry(menu, "docType:0");
        QCOMPARE(refund.value("icon").toString(), QStringLiteral("undo")); // the refund type, also without "RM"
        QCOMPARE(refund.value("args").toMap().value("isRefund").toBool(), true);
        const auto nameOnly = entry(menu, "docType:1");
        QCOMPARE(nameOnly.value("text").toString(), QStringLiteral("Solo Name"));
        // The id arrived as the text "12" and is passed on as a number.
        QCOMPARE(nameOnly.value("args").toMap().value("doctypeID").toLongLong(), qint64(12));
        QVERIFY(!nameOnly.value("args").toMap().contains("orderName"));
        // With no name the label falls back to a general word. The id "x" cannot become a number,
        // so the argument is left out altogether instead of being passed as 0.
        QCOMPARE(entry(menu, "docType:2").value("text").toString(), QStringLiteral("Documento"));
        QVERIFY(!entry(menu, "docType:2").value("args").toMap().contains("doctypeID"));
    }

    void heldTicketEntryFollowsTheCount()
    {
        test::demo::quickSession(fx->sim(), true);
        // The same menu is read before and after the saves: the entry is absent with no ticket
        // held, and its label carries the count once there are some.
        MenuDrawerState menu;
        QVERIFY(!ids(menu).contains("heldTickets"));
        for (int i = 0; i < 3; ++i) {
            HeldTicket t;
            // Each ticket gets its own id, 0 to 2, so the three saves add up to the 3 in the
            // label.
            t.id = QString::number(i);
            t.createdAt = t.updatedAt = QDateTime::currentDateTime();
            test::run(HeldTicketStore::instance().save(t));
        }
        QCOMPARE(entry(menu, "heldTickets").value("text").toString(), QStringLiteral("Tickets en espera (3)"));
    }

    void navigationParksTheOrderFirstAndIgnoresASecondTap()
    {
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        QStringList pagesWhileSaving;
        int saves = 0;
        // The saver notes the pages before it suspends, then sleeps, which keeps the first
        // navigation under way while the checks below run and the second tap arrives.
        const auto token = HeldTicketStore::instance().setActiveOrderSaver([&]() -> QCoro::Task<void> {
            ++saves;
            pagesWhileSaving = Navigator::instance().pages();
            co_await QCoro::sleepFor(50ms);
        });
        MenuDrawerState menu;
        menu.activate("myOrders");
        QVERIFY(menu.isNavigating());
        QVERIFY(!entry(menu, "products").value("enabled").toBool());
        // Only part of the menu is held back during a navigation: "products" is disabled while
        // "changeRole" stays enabled.
        QVERIFY(entry(menu, "changeRole").value("enabled").toBool());
        menu.activate("products"); // ignored while the first runs
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentPage(), QStringLiteral("OrderListPage"), test::kEventMs);
        QCOMPARE(saves, 1);
        // The dashboard was still the only page when the save began, which proves that parking
        // comes before the page change.
        QCOMPARE(pagesWhileSaving, QStringList{"DashboardPage"});
        QCOMPARE(Navigator::instance().depth(), 2);
        // The menu counts as navigating for as long as the page it opened is there, not just until
        // it appears; the pop is what ends it.
        Navigator::instance().pop(); // back from my orders: the menu reacts again
        QTRY_VERIFY_WITH_TIMEOUT(!menu.isNavigating(), test::kEventMs);
        // The saver refers to local variables of this function, so it has to be taken out before
        // they go.
        HeldTicketStore::instance().clearActiveOrderSaver(token);
    }

    // A sale that cannot be parked keeps its screen: the navigation stops and the menu reacts again.
    void navigationStopsWhenTheOrderCannotBeParked()
    {
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        // The failure comes after a suspension, so it reaches the menu later, once activate() has
        // already returned.
        const auto token = HeldTicketStore::instance().setActiveOrderSaver([]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(10ms);
            throw std::runtime_error("disk full");
        });
        MenuDrawerState menu;
        menu.activate("products");
        QVERIFY(menu.isNavigating());
        // the navigation has given up: it ends there, nothing of it comes later
        QTRY_VERIFY_WITH_TIMEOUT(!menu.isNavigating(), test::kEventMs);
        QCOMPARE(Navigator::instance().pages(), QStringList{"DashboardPage"});
        QVERIFY(entry(menu, "products").value("enabled").toBool());
        // The store outlives this function; left in, the failing saver could stop the navigation
        // of a later test.
        HeldTicketStore::instance().clearActiveOrderSaver(token);
    }

    void logoutClearsTheSession()
    {
        QVERIFY(test::demo::signIn(true));
        Preferences::instance().setString(QStringLiteral("baseURL"), fx->url()); // as the login screen stored them
        Preferences::instance().setString(QStringLiteral("cPosID"), QStringLiteral("1000000"));
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        Navigator::instance().push(QStringLiteral("ProductListPage"));
        const auto url = Base::url;
        MenuDrawerState menu;
        // the logout a tap on its row runs, awaited to its end
        QCoro::Task<void> refused = menu._handleLogout();
        // The handler waits for the answer, so the task is kept and awaited only after the dialog
        // has been answered. Awaiting it first would never end.
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds(), QStringList{"ConfirmDialog"}, test::kEventMs);
        Dialogs::instance().answer(false); // "no" changes nothing
        test::run(std::move(refused));
        QVERIFY(Token::auth);
        // activate() hands back no task to await, so from here the outcome is polled for.
        menu.activate("logout");
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().count(), 1, test::kEventMs);
        Dialogs::instance().answer(true);
        // The login screen takes the place of the top page and the one beneath stays:
        // DashboardPage, ProductListPage becomes DashboardPage, LoginPage.
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().pages(), (QStringList{"DashboardPage", "LoginPage"}), test::kEventMs);
        QVERIFY(!Token::auth && !Token::preAuth && !Token::clientId && !Token::roleId && !Token::organizationId);
        QVERIFY(!Token::warehouseId && !Token::orgInfoUid);
        QVERIFY(!UserData::id && !UserData::name && !UserData::imageBytes && UserData::organizations.empty());
        QVERIFY(!POS::isPOS && !POS::priceListId && !POS::salesDocTypeId && POS::docTypesComplete.empty());
        QVERIFY(!POS::printerLogo && !POS::hasCustomLogo && !hasFEConfig);
        QVERIFY(usuarioController().text().isEmpty() && claveController().text().isEmpty());
        for (const auto &k : Preferences::instance().keys())
            QVERIFY(!k.startsWith("UserData_"));
        // The server address and the terminal outlast the session; the rest checked above does
        // not.
        QCOMPARE(Base::url, url);
        QCOMPARE(POS::terminalId, std::optional<qint64>(test::demo::kTerminal));
    }

    // A store that cannot be written does not keep the cashier signed in: the session ends, the
    // login screen follows, and what could not be erased from this computer is said.
    void logoutWithAStoreThatCannotBeWritten()
    {
        QVERIFY(test::demo::signIn(true));
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        // The guard is made before the fault is set. A failing check returns from the function at
        // once, and the guard still makes the store writable for the tests that follow.
        const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
        Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
        // The first toast of the history is read below, so earlier ones must be gone.
        ToastMessage::instance().clearHistory();
        MenuDrawerState menu;
        QCoro::Task<void> logout = menu._handleLogout();
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds(), QStringList{"ConfirmDialog"}, test::kEventMs);
        Dialogs::instance().answer(true);
        test::run(std::move(logout));
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
        QVERIFY(!Token::auth);
        // value(0) gives an empty text when no toast was shown, so the comparison fails instead of
        // reading past the end. The expected sentence has the reason for the failure filled into
        // its "error" placeholder.
        QCOMPARE(test::toastTexts().value(0),
                 fillPlaceholders(uiText(QStringLiteral("sessionDataNotCleared")),
                                  {{QStringLiteral("error"), uiText(QStringLiteral("localStoreReadOnly"))}}));
    }

    void changeOfRole()
    {
        QVERIFY(test::demo::signIn(true));
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        const auto auth = Token::auth;
        {
            // Each change of role gets a menu of its own, destroyed before the next begins.
            MenuDrawerState menu;
            test::run(menu._handleChangeRole());
        }
        QCOMPARE(Navigator::instance().pages(), (QStringList{"DashboardPage", "ConfigPage"}));
        QCOMPARE(Token::auth, auth); // nothing reset until continue

        // The server no longer takes the credentials: session reset, the login screen alone.
        claveController().setText(QStringLiteral("cambiada"));
        {
            MenuDrawerState menu;
            // The role change signs in again with the texts of the login fields, which is why
            // altering the password field is enough to have it refused.
            test::run(menu._handleChangeRole());
        }
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
        QVERIFY(!Token::auth);
    }

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dark");
        // Nine types in two themes make 18 rows, each with a fresh init().
        for (const char *t : {"MenuDrawer", "OrderListPage", "HeldTicketPage", "InvoicePaymentPage",
                              "ProductListPage", "BPartnerListPage", "CloseCashPage", "SettingsPage", "DebugPage"})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(t) + (dark ? " dark" : " light"))) << QString::fromLatin1(t) << dark;
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        POS::isPOS = true;
        POS::docTypesComplete = Json::parse(R"([{"id":"1","name":"Orden POS","DocSubTypeSO":"WR"},{"id":"2","name":"Devolución","DocSubTypeSO":"RM"}])");
        UserData::name = QStringLiteral("Ana Pérez");
        QVariantMap props;
        // The properties hold only a bare pointer to the state, so its owner is declared out here
        // and lives until the page has been loaded and checked.
        std::unique_ptr<QObject> state;
        if (type == u"BPartnerListPage") {
            state = std::make_unique<BPartnerListPageState>();
        } else if (type == u"DebugPage") {
            state = std::make_unique<DebugPageState>();
        } else if (type == u"CloseCashPage") {
            test::demo::quickSession(fx->sim(), true);
            state = std::make_unique<CloseCashPageState>();
        } else if (type == u"InvoicePaymentPage") {
            state = std::make_unique<InvoicePaymentPageState>();
        }
        // The drawer gets no properties. A page with no branch above, such as SettingsPage,
        // receives a null state.
        if (type != u"MenuDrawer")
            props = {{"state", QVariant::fromValue<QObject *>(state.get())}, {"args", QVariantMap()}};
        // A page that declares its state's type needs one.
        std::unique_ptr<OrderListPageState> history;
        if (type == u"OrderListPage") {
            history = std::make_unique<OrderListPageState>();
            props["state"] = QVariant::fromValue<QObject *>(history.get());
        } else if (type == u"ProductListPage") {
            // This state belongs to the Navigator, which makes it when the page is opened, so the
            // page must stay on top while it is loaded below.
            test::demo::quickSession(fx->sim(), true);
            Navigator::instance().replaceAll(type);
            props["state"] = QVariant::fromValue<QObject *>(Navigator::instance().currentState());
        }
        const QStringList warnings = test::loadQmlOffscreen(type, props, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// after it for the program to link.
VELK_TEST_MAIN(TestMenu)
#include "test_menu.moc"
