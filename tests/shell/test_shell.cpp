// The program's top: start-up order, the navigator, dialogs, toasts, deep links, the link scheme
// and the theme.
#include "support/test_support.h"
#include "support/order_entry.h"
#include "support/demo.h"
#include "support/idle_window.h"
#include "support/window_clicks.h"
#include "support/window_fit.h"
#include "support/scan_keys.h"
#include "shell_waits.h"

#include "cache/held_ticket_store.h"

#include "auth/login_page_state.h"
#include "history/order_list_page_state.h"

#include "app/app_themes.h"
#include "app/back_request.h"
#include "app/dialogs.h"
#include "app/dynamic_loading_dialog.h"
#include "product/create_category_dialog.h"
#include "app/localization.h"
#include "shell/main_app.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "app/page_lifetime.h"
#include "shell/startup.h"
#include "app/theme_switcher.h"
#include "app/toast_message.h"
#include "platform/link_delivery.h"
#include "platform/preferences.h"
#include "platform/url_scheme_registrar.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>

#include <qcoro/qcorotimer.h>

using namespace velk;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::controlsOutOfReach;
using test::frameDrawn;
using test::itemsBelow;
using test::kEventMs;
using test::pageCameIn;

namespace {

// Every yes/no question the program asks, by the name it is declared with: whether its "yes"
// can't be taken back (never Enter's answer), and why.
struct QuestionRow {
    const char *name;
    bool irreversible;
    const char *why;
};
const QuestionRow kQuestionRows[] = {
    {"printTicket", false, "a ticket is printed again"},
    {"completeOrder", true, "a completed order books its goods and its invoice"},
    {"refundOrder", true, "a return pays money out"},
    {"creditMemo", true, "a credit memo cancels the invoice's debt"},
    {"invoicePayments", false, "payments of invoices received; a receipt shows them"},
    {"printInvoiceReceipt", false, "a receipt is printed again"},
    {"printPaymentReceipt", false, "a receipt is printed again"},
    {"electronicInvoiceAgain", false, "the electronic invoice is sent again under its document"},
    {"openPlainLink", false, "a page opened in the browser"},
    {"serverChange", true, "saving another server clears every preference"},
    {"discardChanges", true, "what was typed and not saved is gone"},
    {"saveOverServerChanges", true, "what the server holds now is written over"},
    {"logout", false, "the user signs in again"},
    {"voidYappyPayment", true, "a voided payment is money given back"},
    {"deleteHeldTicket", true, "a deleted held ticket is gone, its Yappy code voided"},
    {"changeCustomer", true, "the order's lines are emptied, nothing brings them back"},
    {"removeCustomer", true, "the order's lines are emptied, nothing brings them back"},
    {"changePassword", false, "the password is changed again"},
    {"clearCache", true, "the stored records are gone until downloaded again"},
    {"createCustomer", false, "a customer is edited afterwards"},
    {"updateCustomer", false, "a customer is edited again"},
    {"printSaleTicket", false, "a ticket is printed again"},
    {"closeCash", true, "a completed closing is never opened again"},
    {"printClosing", false, "a closing is printed again"},
    {"updateProduct", false, "a product is edited again"},
    {"createProduct", false, "a product is edited afterwards"},
    {"completeSale", false, "a booked sale is returned by a return of it"},
    {"completeReturn", true, "a return pays money out and is itself never returned or copied"},
    {"sendSaleAgain", false, "sent under its key, the server books the sale once"},
};

// The question the program declares under `name`.
std::optional<Question> declaredQuestionNamed(const QString &name)
{
    for (const Question &q : declaredQuestions())
        if (q.name == name)
            return q;
    return std::nullopt;
}

QQuickWindow *mainWindow()
{
    auto *engine = MainApp::instance().engine();
    if (!engine || engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
}

// The program's window started with every page's state known, shown; null when it did not come up.
QQuickWindow *startShownWindow()
{
    registerPageStates();
    if (!MainApp::instance().start())
        return nullptr;
    QQuickWindow *window = mainWindow();
    return window && QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs) ? window : nullptr;
}

// Back to the sign-in, the simulator gone and nothing of the session left.
void endSession(std::unique_ptr<test::SimFixture> &fx)
{
    Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
    // the sign-in in place and every request of the old pages answered before the server goes
    QQuickWindow *window = mainWindow();
    QVERIFY(window ? pageCameIn(window) : test::requestsSettled(kEventMs));
    fx.reset();
    SessionReset::everything();
}

QQuickItem *findItem(QQuickWindow *window, const QString &objectName)
{
    if (auto *item = window->findChild<QQuickItem *>(objectName))
        return item;
    return window->contentItem()->findChild<QQuickItem *>(objectName);
}

// The visible item of that name once `page` is the only route; null when there is none.
QQuickItem *visibleItem(QQuickWindow *window, const QString &page, const QString &objectName)
{
    velk::registerPageStates();
    Navigator::instance().replaceAll(page);
    if (!pageCameIn(window))
        return nullptr;
    QList<QQuickItem *> items = window->findChildren<QQuickItem *>(objectName);
    items += window->contentItem()->findChildren<QQuickItem *>(objectName);
    for (QQuickItem *item : items)
        if (item->isVisible() && item->width() > 0)
            return item;
    return nullptr;
}

// The shown item of that object name in the window's visual tree; null when none is shown.
QQuickItem *shownNamed(QQuickWindow *window, const QString &name)
{
    QQuickItem *found = nullptr;
    for (QQuickItem *item : itemsBelow(window->contentItem()))
        if (item->objectName() == name && item->isVisible() && item->width() > 0)
            found = item;
    return found;
}

// Waits until every shown control of the window is within reach; gives up after the time an
// event may take, and the assertions that follow tell what is out of reach.
void settleInReach(QQuickWindow *window)
{
    test::settle([window] {
        int controls = 0;
        return controlsOutOfReach(window, controls).isEmpty() && controls > 0;
    }, kEventMs);
}

// The popup (drawer, menu) that declares the shown item of that object name, by its id there;
// null when that item is not shown.
QObject *popupHolding(QQuickWindow *window, const QString &itemName, const QString &popupId)
{
    QQuickItem *item = shownNamed(window, itemName);
    // the popup's id may be in an outer scope of the item's (a part made by a Loader)
    for (QQmlContext *context = item ? qmlContext(item) : nullptr; context; context = context->parentContext())
        if (QObject *popup = context->objectForName(popupId))
            return popup;
    return nullptr;
}

// The top dialog is drawn and takes the keys: its place in the dialog host holds the focus.
bool topDialogTakesKeys(QQuickWindow *window)
{
    QQuickItem *host = findItem(window, QStringLiteral("dialogHost"));
    const std::optional<PendingDialog> top = Dialogs::instance().top();
    if (!host || !top)
        return false;
    for (QQuickItem *slot : host->childItems())
        if (slot->property("handle").toInt() == top->handle)
            return test::focusWithin(window, slot);
    return false;
}

// Keys reach the route view again (no dialog holds them).
bool routesTakeKeys(QQuickWindow *window)
{
    return test::focusWithin(window, test::navigatorHost(window));
}

QColor pixelAt(QQuickWindow *window, QPoint p)
{
    const QImage frame = window->grabWindow();
    return frame.pixelColor(int(p.x() * frame.devicePixelRatio()), int(p.y() * frame.devicePixelRatio()));
}

// A page state that records its own deletion.
class ProbeState : public QObject {
public:
    explicit ProbeState(QString name) { setObjectName(std::move(name)); }
};

// A page state with its route's lifetime, counting the times its route was found gone.
class LifetimeProbe : public QObject {
public:
    explicit LifetimeProbe(int &gone) { page.disposeWhenRouteGoes([&gone] { ++gone; }); }
    bool isShown() const { return page.isShown(); }
    PageLifetime page{this};
};

// A page state that takes the back request over and counts it.
class BackTakingState : public QObject, public BackRequestHandler {
public:
    int requests = 0;
    void handleBackRequest() override { ++requests; }
};

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        MainApp::instance().dispose();
        test::resetProfile();
        Navigator::instance().clear();
        Dialogs::instance().dismissAll();
        ToastMessage::instance().clearHistory();
        Localization::instance().initialize();
        appThemeNotifier().setTheme(AppThemes::lightTheme(), false);
        UrlSchemeRegistrar::clearRecorded();
        // what the previous test left to delete later goes now
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- start-up ---

    void startupRunsTheStepsInOrder()
    {
        QStringList order;
        StartupHooks h;
        h.bindToolkit = [&] { order << "toolkit"; };
        h.registerUrlScheme = [&] { order << "scheme"; };
        h.installHttpClientSettings = [&] { order << "http"; };
        h.initializeLocalization = [&] { order << "localization"; };
        h.initializeCaches = [&]() -> QCoro::Task<void> {
            order << "caches";
            co_await QCoro::sleepFor(20ms); // the next step waits for this one
            order << "caches done";
        };
        h.loadUserData = [&] { order << "userData"; };
        h.applyStoredTheme = [&] { order << "theme"; };
        h.startMainApp = [&] { order << "mainApp"; };
        test::run(runStartup(h));
        QCOMPARE(order, (QStringList{"toolkit", "scheme", "http", "localization", "caches", "caches done",
                                     "userData", "theme", "mainApp"}));
    }

    void firstScreen_data()
    {
        QTest::addColumn<QVariant>("storedDark");
        QTest::addColumn<QString>("storedLanguage");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        QTest::newRow("first start") << QVariant() << QString() << false << "es";
        QTest::newRow("dark stored") << QVariant(true) << QString() << true << "es";
        QTest::newRow("light stored") << QVariant(false) << QString() << false << "es";
        QTest::newRow("english stored") << QVariant() << "en" << false << "en";
        QTest::newRow("dark and english") << QVariant(true) << "en" << true << "en";
    }

    void firstScreen()
    {
        QFETCH(QVariant, storedDark);
        QFETCH(QString, storedLanguage);
        QFETCH(bool, dark);
        QFETCH(QString, language);
        if (storedDark.isValid())
            Preferences::instance().setBool(QStringLiteral("isDarkMode"), storedDark.toBool());
        if (!storedLanguage.isEmpty())
            Preferences::instance().setString(QStringLiteral("app_language"), storedLanguage);

        test::WarningCollector warnings;
        test::run(runStartup(defaultStartupHooks()));
        QQuickWindow *window = mainWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));

        QCOMPARE(window->title(), QStringLiteral("Demo Velk"));
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
        QCOMPARE(appThemeNotifier().isDark(), dark);
        QCOMPARE(Localization::instance().language(), language);
        // The very first frame already has the stored theme's background.
        const QColor expected = dark ? AppThemes::darkTheme().background : AppThemes::lightTheme().background;
        QCOMPARE(pixelAt(window, QPoint(4, window->height() - 4)), expected);
        QVERIFY(findItem(window, QStringLiteral("syncOverlayLayer")));
        QVERIFY(pageCameIn(window)); // the first screen whole, as a warning would come with it
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // --- navigator ---

    void pushGivesThePopResult()
    {
        auto &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("Home"));
        auto first = nav.push(QStringLiteral("A"), {{"n", 1}});
        // On the stack as soon as push returned to its caller.
        QCOMPARE(nav.pages(), (QStringList{"Home", "A"}));
        QCOMPARE(nav.routes().last().args.value("n").toInt(), 1);
        auto second = nav.push(QStringLiteral("B"));
        nav.pop(QStringLiteral("from B"));
        nav.pop(42);
        QCOMPARE(nav.pages(), QStringList{"Home"});
        QCOMPARE(test::run(std::move(second)), QVariant(QStringLiteral("from B")));
        QCOMPARE(test::run(std::move(first)), QVariant(42));
    }

    void popNeverRemovesTheLastRoute()
    {
        auto &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("Home"));
        QVERIFY(!nav.canPop());
        nav.pop(1);
        QCOMPARE(nav.pages(), QStringList{"Home"});
    }

    void replaceAndReplaceAllEndTheirPushes()
    {
        auto &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("Home"));
        auto a = nav.push(QStringLiteral("A"));
        nav.replace(QStringLiteral("A2"), {{"k", "v"}});
        QCOMPARE(nav.pages(), (QStringList{"Home", "A2"}));
        QCOMPARE(test::run(std::move(a)), QVariant());

        auto b = nav.push(QStringLiteral("B"));
        auto c = nav.push(QStringLiteral("C"));
        nav.replaceAll(QStringLiteral("LoginPage"));
        QCOMPARE(nav.pages(), QStringList{"LoginPage"});
        QCOMPARE(nav.currentPage(), QStringLiteral("LoginPage"));
        QCOMPARE(test::run(std::move(b)), QVariant());
        QCOMPARE(test::run(std::move(c)), QVariant());
    }

    void statesComeFromTheFactoryAndGoWithTheirRoute()
    {
        auto &nav = Navigator::instance();
        QVariantMap seen;
        Navigator::registerPage(QStringLiteral("ProbePage"), [&seen](const QVariantMap &args) -> QObject * {
            seen = args;
            return new ProbeState(QStringLiteral("made"));
        });
        nav.replaceAll(QStringLiteral("Home"));
        QVERIFY(!nav.currentState()); // a page without a factory has no state
        auto t = nav.push(QStringLiteral("ProbePage"), {{"id", 7}});
        QCOMPARE(seen.value("id").toInt(), 7);
        QPointer<QObject> made = nav.currentState();
        QVERIFY(made);
        QCOMPARE(made->objectName(), QStringLiteral("made"));
        QVERIFY(nav.isShown(made));

        QPointer<QObject> given = new ProbeState(QStringLiteral("given"));
        auto u = nav.push(QStringLiteral("ProbePage"), {}, given);
        QCOMPARE(nav.currentState(), given.data()); // a given state wins over the factory
        QVERIFY(nav.isShown(made));                  // covered, still shown

        nav.pop();
        QVERIFY(!nav.isShown(given));
        nav.pop();
        QVERIFY(!nav.isShown(made));
        QTRY_VERIFY_WITH_TIMEOUT(made.isNull(), kEventMs);
        QTRY_VERIFY_WITH_TIMEOUT(given.isNull(), kEventMs);
        test::run(std::move(t));
        test::run(std::move(u));
    }

    void aStateFollowsItsRoute()
    {
        auto &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("Home"));
        int gone = 0;
        QPointer<LifetimeProbe> probe = new LifetimeProbe(gone);
        QVERIFY(!probe->page.isShown()); // not yet on the stack: nothing is gone
        auto answer = nav.push(QStringLiteral("ProbePage"), {}, probe);
        QVERIFY(probe->page.isShown() && probe->page.isOnTop());
        QVERIFY(stillShown(probe));

        // Covered, it is still shown, and closes nothing that is not its own.
        auto above = nav.push(QStringLiteral("Other"));
        QVERIFY(probe->page.isShown() && !probe->page.isOnTop());
        probe->page.popIfOnTop(1);
        probe->page.showAboveFirstIfOnTop(QStringLiteral("Elsewhere"));
        QCOMPARE(nav.pages(), (QStringList{"Home", "ProbePage", "Other"}));
        QCOMPARE(gone, 0);
        nav.pop();
        test::run(std::move(above));

        probe->page.popIfOnTop(5);
        QCOMPARE(nav.pages(), QStringList{"Home"});
        QCOMPARE(gone, 1);
        QVERIFY(probe && !probe->page.isShown() && probe->page.isDisposed());
        QVERIFY(!stillShown(probe));
        probe->page.dispose();
        nav.replaceAll(QStringLiteral("Home"));
        QCOMPARE(test::run(std::move(answer)), QVariant(5));
        QTRY_VERIFY_WITH_TIMEOUT(probe.isNull(), kEventMs);
        QCOMPARE(gone, 1); // once, its destruction included

        // Disposed twice without a route, what goes with it runs once.
        int neverGone = 0;
        {
            LifetimeProbe never(neverGone);
            never.page.dispose();
            never.page.dispose();
        }
        QCOMPARE(neverGone, 1);
    }

    // --- dialogs ---

    void askIsAnsweredByTheView()
    {
        auto &d = Dialogs::instance();
        auto task = d.ask(QStringLiteral("QuantityDialog"), {{"qty", 2}});
        QCOMPARE(d.pendingKinds(), QStringList{"QuantityDialog"});
        QCOMPARE(d.top()->args.value("qty").toInt(), 2);
        d.answer(5);
        QCOMPARE(d.count(), 0);
        QCOMPARE(test::run(std::move(task)), QVariant(5));
    }

    void confirm_data()
    {
        QTest::addColumn<int>("action"); // 0 confirm, 1 cancel, 2 dismiss
        QTest::addColumn<bool>("result");
        QTest::newRow("confirmed") << 0 << true;
        QTest::newRow("cancelled") << 1 << false;
        QTest::newRow("dismissed") << 2 << false;
    }

    void confirm()
    {
        QFETCH(int, action);
        QFETCH(bool, result);
        auto &d = Dialogs::instance();
        auto task = d.confirm(Question{}, QStringLiteral("¿Seguro?"), QStringLiteral("Se borrará"), QStringLiteral("Sí"));
        QCOMPARE(d.top()->kind, QStringLiteral("ConfirmDialog"));
        QCOMPARE(d.top()->args.value("message").toString(), QStringLiteral("Se borrará"));
        QCOMPARE(d.top()->args.value("confirmText").toString(), QStringLiteral("Sí"));
        if (action == 0)
            d.answer(d.top()->handle, true);
        else if (action == 1)
            d.answer(d.top()->handle, false);
        else
            d.dismiss();
        QCOMPARE(test::run(std::move(task)), result);
    }

    void chooseAndTextGiveTheAnswerOrNothing()
    {
        auto &d = Dialogs::instance();
        auto choice = d.choose(QStringLiteral("Impresora"),
                               {QStringLiteral("EPSON"), QVariantMap{{"value", 3}, {"label", "Otra"}}});
        const QVariantList options = d.top()->args.value("options").toList();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options[0].toMap().value("label").toString(), QStringLiteral("EPSON"));
        d.answer(options[1].toMap().value("value"));
        QCOMPARE(test::run(std::move(choice)), QVariant(3));

        auto typed = d.text(QStringLiteral("Nombre"), QStringLiteral("Cliente"), QStringLiteral("Ana"));
        QCOMPARE(d.top()->args.value("text").toString(), QStringLiteral("Ana"));
        d.answer(QStringLiteral("Ana María"));
        QCOMPARE(test::run(std::move(typed)), std::optional<QString>(QStringLiteral("Ana María")));

        auto dropped = d.text(QStringLiteral("Nombre"), QStringLiteral("Cliente"));
        d.dismiss();
        QCOMPARE(test::run(std::move(dropped)), std::optional<QString>());
    }

    void dialogsStackAndCloseByHandle()
    {
        auto &d = Dialogs::instance();
        QAbstractItemModelTester tester(&d, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QPointer<QObject> loadingState = new QObject();
        const int loading = d.open(QStringLiteral("DynamicLoadingDialog"), {}, loadingState);
        auto question = d.ask(QStringLiteral("ConfirmDialog"));
        QCOMPARE(d.pendingKinds(), (QStringList{"DynamicLoadingDialog", "ConfirmDialog"}));
        const int questionHandle = d.top()->handle;

        d.close(loading); // the one beneath goes; the question stays on top
        QCOMPARE(d.pendingKinds(), QStringList{"ConfirmDialog"});
        QTRY_VERIFY_WITH_TIMEOUT(loadingState.isNull(), kEventMs);
        d.answer(loading, true); // unknown handle: nothing happens
        QCOMPARE(d.count(), 1);
        d.answer(questionHandle, true);
        QCOMPARE(test::run(std::move(question)), QVariant(true));
    }

    void replacingAllRoutesDismissesTheDialogs()
    {
        auto &d = Dialogs::instance();
        Navigator::instance().replaceAll(QStringLiteral("Home"));
        auto question = d.confirm(Question{}, QStringLiteral("t"), QStringLiteral("m"));
        DynamicLoadingDialog::show();
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        QCOMPARE(d.count(), 0);
        QCOMPARE(test::run(std::move(question)), false);
    }

    // --- loading dialog ---

    void loadingTextsAdvanceAndStay()
    {
        DynamicLoadingDialogState::intervalMs = 20;
        const int handle = DynamicLoadingDialog::show();
        auto *state = qobject_cast<DynamicLoadingDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(state);
        QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("DynamicLoadingDialog"));
        QStringList seen{state->textKey()};
        connect(state, &DynamicLoadingDialogState::indexChanged, this, [&] { seen << state->textKey(); });
        QTRY_VERIFY_WITH_TIMEOUT(!state->isRunning(), kEventMs);
        QVERIFY(test::intervalPassed(DynamicLoadingDialogState::intervalMs)); // when a next text would have come
        QCOMPARE(seen, (QStringList{"loadingMsg1", "loadingMsg2", "loadingMsg3", "loadingMsg4", "loadingMsg5"}));
        QCOMPARE(state->textKey(), QStringLiteral("loadingMsg5"));
        DynamicLoadingDialog::hide(handle);
        QCOMPARE(Dialogs::instance().count(), 0);
        DynamicLoadingDialogState::intervalMs = 2000;
    }

    void closingTheLoadingDialogStopsItsTexts()
    {
        DynamicLoadingDialogState::intervalMs = 20;
        const int handle = DynamicLoadingDialog::show();
        QPointer<DynamicLoadingDialogState> state =
            qobject_cast<DynamicLoadingDialogState *>(Dialogs::instance().top()->state);
        QTRY_VERIFY_WITH_TIMEOUT(state->index() >= 1, kEventMs);
        DynamicLoadingDialog::hide(handle);
        QTRY_VERIFY_WITH_TIMEOUT(state.isNull(), kEventMs); // its timer went with it
        DynamicLoadingDialogState::intervalMs = 2000;
    }

    // --- toasts ---

    void toastsCloseByTimeEachFromItsOwnStart()
    {
        auto &toasts = ToastMessage::instance();
        QAbstractItemModelTester tester(&toasts, QAbstractItemModelTester::FailureReportingMode::QtTest);
        toasts.setAutoCloseMs(300);
        QObject scope; // what the waits below connect goes with the test
        QList<QList<Toast>> leftByClose; // the open toasts as each close left them
        connect(&toasts, &QAbstractItemModel::rowsRemoved, &scope, [&] { leftByClose << toasts.openToasts(); });
        ToastMessage::show(QStringLiteral("primero"), ToastType::success);
        // The next two come half the first one's time after it, on a timer: timers fire in the
        // order they fall due, so the first toast is still open then however late both fire.
        int openWhenShown = -1;
        QTimer::singleShot(150, Qt::PreciseTimer, &scope, [&] {
            ToastMessage::show(QStringLiteral("segundo"), ToastType::failure);
            ToastMessage::show(QStringLiteral("tercero"), ToastType::warning);
            openWhenShown = toasts.count();
        });
        QTRY_VERIFY_WITH_TIMEOUT(openWhenShown >= 0, kEventMs);
        QCOMPARE(openWhenShown, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!leftByClose.isEmpty(), kEventMs);
        QCOMPARE(leftByClose.first().size(), 2);
        QCOMPARE(leftByClose.first().first().text, QStringLiteral("segundo"));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 0, kEventMs);
        QCOMPARE(toasts.history().size(), 3);
        QCOMPARE(toasts.history()[2].type, ToastType::warning);
        toasts.setAutoCloseMs(8000);
    }

    void toastCloseButtonClosesAtOnce()
    {
        auto &toasts = ToastMessage::instance();
        ToastMessage::show(QStringLiteral("hola"), ToastType::help);
        const QString id = toasts.openToasts().first().id;
        QVERIFY(!QUuid::fromString(id).isNull());
        QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);
        toasts.close(id);
        QCOMPARE(toasts.count(), 0);
    }

    void toastStyles_data()
    {
        QTest::addColumn<ToastType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("success") << ToastType::success << "ToastType.success" << "check_circle" << QColor(0xFF00B69B) << QColor(0xFF32BC32);
        QTest::newRow("failure") << ToastType::failure << "ToastType.failure" << "error" << QColor(0xFFEF3826) << QColor(0xFFFF3A30);
        QTest::newRow("warning") << ToastType::warning << "ToastType.warning" << "warning" << QColor(0xFFFFA756) << QColor(0xFFFFB600);
        QTest::newRow("help") << ToastType::help << "ToastType.help" << "info" << QColor(0xFF5A8CFF) << QColor(0xFF47AFFF);
    }

    void toastStyles()
    {
        QFETCH(ToastType, type);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        QFETCH(QColor, tint);
        QCOMPARE(toString(type), text);
        QCOMPARE(toastStyle(type).icon, icon);
        QCOMPARE(toastStyle(type).color, color);
        QCOMPARE(toastStyle(type).tint, tint);
        QVERIFY(QFile::exists(QStringLiteral(":/assets/img/icons/") + icon + QStringLiteral(".png")));
    }

    // --- deep links ---

    void loginLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("login");
        QTest::newRow("plain") << "velkanto://login" << true;
        QTest::newRow("path, query, fragment") << "velkanto://login/x/y?a=1#top" << true;
        QTest::newRow("upper-case scheme and host") << "VELKANTO://LOGIN" << true;
        QTest::newRow("mixed case") << "Velkanto://Login/" << true;
        QTest::newRow("user and port") << "velkanto://someone@login:99" << true;
        QTest::newRow("other host") << "velkanto://dashboard" << false;
        QTest::newRow("host with dot") << "velkanto://login." << false;
        QTest::newRow("path, no host") << "velkanto:login" << false;
        QTest::newRow("empty host") << "velkanto:///login" << false;
        QTest::newRow("other scheme") << "https://login" << false;
        QTest::newRow("similar scheme") << "velkant://login" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("garbage") << "::::" << false;
    }

    void loginLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, login);
        QCOMPARE(MainApp::isLoginLink(link), login);
    }

    void loginLinkReplacesEveryRouteAfterParkingTheOrder()
    {
        auto &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("DashboardPage"));
        nav.push(QStringLiteral("OrderNewPage"));
        QStringList pagesWhileSaving;
        const quint64 saver = HeldTicketStore::instance().setActiveOrderSaver([&]() -> QCoro::Task<void> {
            pagesWhileSaving = Navigator::instance().pages();
            co_await QCoro::sleepFor(10ms);
        });
        test::run(MainApp::instance()._handleDeepLink(QStringLiteral("velkanto://login?x=1")));
        QCOMPARE(pagesWhileSaving, (QStringList{"DashboardPage", "OrderNewPage"}));
        QCOMPARE(nav.pages(), QStringList{"LoginPage"});

        pagesWhileSaving.clear();
        nav.push(QStringLiteral("OrderNewPage"));
        test::run(MainApp::instance()._handleDeepLink(QStringLiteral("velkanto://other")));
        QCOMPARE(nav.pages(), (QStringList{"LoginPage", "OrderNewPage"}));
        QVERIFY(pagesWhileSaving.isEmpty()); // nothing parked for a link that is ignored
        HeldTicketStore::instance().clearActiveOrderSaver(saver);

        // A sale that cannot be parked keeps its screen, and the cashier is told.
        const quint64 failing = HeldTicketStore::instance().setActiveOrderSaver([]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("disk full");
        });
        test::run(MainApp::instance()._handleDeepLink(QStringLiteral("velkanto://login")));
        QCOMPARE(nav.pages(), (QStringList{"LoginPage", "OrderNewPage"}));
        QCOMPARE(ToastMessage::instance().history().back().type, ToastType::failure);
        HeldTicketStore::instance().clearActiveOrderSaver(failing);
    }

    // A later start on the program's data folder hands its link over and ends; so does a plain
    // later start, which brings the first forward and is answered with the sentence it prints.
    void aSecondStartForwardsItsLink()
    {
        QTemporaryDir folder;
        LinkDelivery first(folder.path());
        QCOMPARE(test::run(first.start(std::nullopt)), LinkDelivery::Start::Run);
        QVERIFY(first.isListening());
        QVERIFY(first.holdsFolder());
        first.setAnswer([] { return QStringLiteral("ya abierto"); });
        QSignalSpy received(&first, &LinkDelivery::linkReceived);
        QSignalSpy plain(&first, &LinkDelivery::plainStart);

        LinkDelivery second(folder.path());
        QCOMPARE(test::run(second.start(QStringLiteral("velkanto://login"))), LinkDelivery::Start::HandedOver);
        QVERIFY(!second.isListening());
        QVERIFY(!second.holdsFolder());
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, kEventMs);
        QCOMPARE(received[0][0].toString(), QStringLiteral("velkanto://login"));
        QCOMPARE(plain.size(), 0);
        // every connection the first start took is read to its end and gone
        auto *server = first.findChild<QLocalServer *>();
        QVERIFY(server);
        const auto connectionsGone = [server] { return server->findChildren<QLocalSocket *>().isEmpty(); };
        QTRY_VERIFY_WITH_TIMEOUT(connectionsGone(), kEventMs);

        LinkDelivery third(folder.path()); // a plain second start: the first comes forward
        QCOMPARE(test::run(third.start(std::nullopt)), LinkDelivery::Start::HandedOver);
        QVERIFY(!third.isListening());
        QVERIFY(!third.holdsFolder());
        QCOMPARE(third.answer(), QStringLiteral("ya abierto"));
        QCOMPARE(plain.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(connectionsGone(), kEventMs);
        QCOMPARE(received.size(), 1);
    }

    // One program per data folder: programs on two folders run side by side, each reached by
    // the starts on its own folder only; a folder whose program ended is taken by the next start.
    void oneProgramPerDataFolder()
    {
        QTemporaryDir one, two;
        auto first = std::make_unique<LinkDelivery>(one.path());
        LinkDelivery other(two.path());
        QCOMPARE(test::run(first->start(std::nullopt)), LinkDelivery::Start::Run);
        QCOMPARE(test::run(other.start(std::nullopt)), LinkDelivery::Start::Run);
        QVERIFY(first->holdsFolder() && other.holdsFolder());
        QVERIFY(first->serverName() != other.serverName());
        QSignalSpy reachedFirst(first.get(), &LinkDelivery::plainStart);
        QSignalSpy reachedOther(&other, &LinkDelivery::plainStart);

        LinkDelivery later(two.path());
        QCOMPARE(test::run(later.start(std::nullopt)), LinkDelivery::Start::HandedOver);
        QCOMPARE(reachedOther.size(), 1);
        QCOMPARE(reachedFirst.size(), 0);

        // another spelling of the same folder is the same folder
        LinkDelivery spelled(one.path() + QStringLiteral("/./"));
        QCOMPARE(spelled.serverName(), first->serverName());
        QCOMPARE(test::run(spelled.start(std::nullopt)), LinkDelivery::Start::HandedOver);
        QCOMPARE(reachedFirst.size(), 1);

        first.reset(); // the program on the first folder ends
        LinkDelivery next(one.path());
        QCOMPARE(test::run(next.start(std::nullopt)), LinkDelivery::Start::Run);
        QVERIFY(next.holdsFolder());
        QVERIFY(next.isListening());
    }

    // A program that holds the folder but answers nothing: a later start does not run beside
    // it, and says so.
    void aHolderThatDoesNotAnswerKeepsTheFolder()
    {
        QTemporaryDir folder;
        LinkDelivery first(folder.path());
        QCOMPARE(test::run(first.start(std::nullopt)), LinkDelivery::Start::Run);
        // its socket taken by one that reads nothing and answers nothing
        auto *server = first.findChild<QLocalServer *>();
        QVERIFY(server);
        server->close();
        QLocalServer mute;
        QVERIFY(mute.listen(first.serverName()));
        const auto keepWait = LinkDelivery::answerWaitMs;
        const auto restore = qScopeGuard([keepWait] { LinkDelivery::answerWaitMs = keepWait; });
        LinkDelivery::answerWaitMs = 300;
        LinkDelivery second(folder.path());
        QCOMPARE(test::run(second.start(QStringLiteral("velkanto://login"))), LinkDelivery::Start::NoAnswer);
        QVERIFY(!second.isListening());
        QVERIFY(!second.holdsFolder());
        // and with nobody listening at all, the folder's lock still holds it
        mute.close();
        LinkDelivery third(folder.path());
        QCOMPARE(test::run(third.start(std::nullopt)), LinkDelivery::Start::NoAnswer);
        QVERIFY(!third.isListening());
    }

    // A lock the program cannot replace nor read (a read-only folder keeps the lock of a program
    // long gone; here a folder stands in its place): nobody answers on the folder, so the start
    // runs without it, and a later start reaches it.
    void aLockThatCannotBeReplacedHoldsNothing()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("velkanto.lock")));
        const auto keepWait = LinkDelivery::answerWaitMs;
        const auto restore = qScopeGuard([keepWait] { LinkDelivery::answerWaitMs = keepWait; });
        LinkDelivery::answerWaitMs = 300;
        LinkDelivery first(folder.path());
        QCOMPARE(test::run(first.start(std::nullopt)), LinkDelivery::Start::Run);
        QVERIFY(!first.holdsFolder());
        QVERIFY(first.isListening());
        QSignalSpy plain(&first, &LinkDelivery::plainStart);
        // the first answers when its turn comes, however busy the machine: waited for as any event
        LinkDelivery::answerWaitMs = kEventMs;
        LinkDelivery later(folder.path());
        QCOMPARE(test::run(later.start(std::nullopt)), LinkDelivery::Start::HandedOver);
        QCOMPARE(plain.size(), 1);
    }

    // A later start brings the window forward, out of the task bar; a plain one also says the
    // program was open already.
    void aLaterStartBringsTheWindowForward()
    {
        QTemporaryDir folder;
        LinkDelivery links(folder.path());
        QCOMPARE(test::run(links.start(std::nullopt)), LinkDelivery::Start::Run);
        MainApp::instance().setLinkDelivery(&links, std::nullopt);
        auto &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("LoginPage"));
        QVERIFY(MainApp::instance().start());
        const auto cleanUp = qScopeGuard([] {
            MainApp::instance().dispose();
            MainApp::instance().setLinkDelivery(nullptr, std::nullopt);
        });
        auto *window = qobject_cast<QQuickWindow *>(MainApp::instance().engine()->rootObjects().constFirst());
        QVERIFY(window);
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->windowStates() & Qt::WindowMinimized, kEventMs);
        ToastMessage::instance().clearHistory();

        LinkDelivery later(folder.path());
        QCOMPARE(test::run(later.start(std::nullopt)), LinkDelivery::Start::HandedOver);
        QCOMPARE(later.answer(),
                 fillPlaceholders(uiText(QStringLiteral("programAlreadyOpen")), {{QStringLiteral("folder"), folder.path()}}));
        QTRY_VERIFY_WITH_TIMEOUT(!(window->windowStates() & Qt::WindowMinimized), kEventMs);
        QVERIFY(window->isVisible());
        QCOMPARE(ToastMessage::instance().history().back().text, uiText(QStringLiteral("programAlreadyOpenHere")));

        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->windowStates() & Qt::WindowMinimized, kEventMs);
        const auto toasts = ToastMessage::instance().history().size();
        LinkDelivery linked(folder.path());
        QCOMPARE(test::run(linked.start(QStringLiteral("velkanto://login"))), LinkDelivery::Start::HandedOver);
        QTRY_VERIFY_WITH_TIMEOUT(!(window->windowStates() & Qt::WindowMinimized), kEventMs);
        QCOMPARE(ToastMessage::instance().history().size(), toasts); // a link says nothing
    }

    // The link the program started with and a link a later start hands over both reach the
    // running program's handler: each takes the cashier back to the sign-in.
    void startingAndLaterLinksReachTheRunningProgram()
    {
        QTemporaryDir folder;
        LinkDelivery links(folder.path());
        QCOMPARE(test::run(links.start(QStringLiteral("velkanto://login"))), LinkDelivery::Start::Run);
        MainApp::instance().setLinkDelivery(&links, QStringLiteral("velkanto://login"));
        auto &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("DashboardPage"));
        QVERIFY(MainApp::instance().start());
        QTRY_COMPARE_WITH_TIMEOUT(nav.pages(), QStringList{"LoginPage"}, kEventMs);

        nav.push(QStringLiteral("DashboardPage"));
        LinkDelivery later(folder.path());
        QCOMPARE(test::run(later.start(QStringLiteral("velkanto://login"))), LinkDelivery::Start::HandedOver);
        QTRY_COMPARE_WITH_TIMEOUT(nav.pages(), QStringList{"LoginPage"}, kEventMs);
        MainApp::instance().dispose();
        MainApp::instance().setLinkDelivery(nullptr, std::nullopt);
    }

    void linkArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{"velkanto"} << QString();
        QTest::newRow("link") << QStringList{"velkanto", "velkanto://login"} << "velkanto://login";
        QTest::newRow("after an option") << QStringList{"velkanto", "--self-test", "velkanto://login"} << "velkanto://login";
    }

    void linkArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, link);
        QCOMPARE(LinkDelivery::linkFromArguments(args).value_or(QString()), link);
    }

    // --- URL scheme ---

    void registryCommand_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("command");
        QTest::newRow("blanks in the path") << R"(C:\Program Files\Velkanto\velkanto.exe)"
                                            << R"("C:\Program Files\Velkanto\velkanto.exe" "%1")";
        QTest::newRow("plain path") << R"(D:\pos\velkanto.exe)" << R"("D:\pos\velkanto.exe" "%1")";
    }

    void registryCommand()
    {
        QFETCH(QString, path);
        QFETCH(QString, command);
        QCOMPARE(UrlSchemeRegistrar::commandFor(path), command);
    }

    void registeringTwiceWritesTheSameValues()
    {
        const QString exe = R"(C:\Program Files\Velkanto\velkanto.exe)";
        QVERIFY(UrlSchemeRegistrar::registerScheme(QStringLiteral("velkanto"), exe));
        QVERIFY(UrlSchemeRegistrar::registerScheme(QStringLiteral("velkanto"), exe));
        const QList<RegistryValue> expected{
            {R"(Software\Classes\velkanto)", QStringLiteral("URL Protocol"), QString()},
            {R"(Software\Classes\velkanto\shell\open\command)", QString(), R"("C:\Program Files\Velkanto\velkanto.exe" "%1")"},
        };
        QCOMPARE(UrlSchemeRegistrar::recorded(), expected);
    }

    // --- theme switch ---

    void revealRadius_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<QPointF>("farCorner");
        QTest::newRow("top-left") << QPointF(0, 0) << QPointF(1280, 800);
        QTest::newRow("near top-right") << QPointF(1250, 20) << QPointF(0, 800);
        QTest::newRow("near bottom-left") << QPointF(30, 790) << QPointF(1280, 0);
        QTest::newRow("middle") << QPointF(640, 400) << QPointF(0, 0);
        QTest::newRow("left of middle") << QPointF(600, 400) << QPointF(1280, 0);
    }

    void revealRadius()
    {
        QFETCH(QPointF, centre);
        QFETCH(QPointF, farCorner);
        const QSizeF area(1280, 800);
        const qreal expected = std::hypot(farCorner.x() - centre.x(), farCorner.y() - centre.y());
        QCOMPARE(revealMaxRadius(area, centre), expected);
        // At the end the circle just covers the far corner.
        const QPointF inward = farCorner + (centre - farCorner) * 0.001;
        QVERIFY(revealCircle(area, centre, 1.0).contains(inward));
        QVERIFY(!revealCircle(area, centre, 0.99).contains(inward));
        for (const QPointF corner : {QPointF(0, 0), QPointF(1280, 0), QPointF(0, 800), QPointF(1280, 800)})
            QVERIFY(revealCircle(area, centre, 1.0).contains(corner + (centre - corner) * 0.001));
    }

    void themeButtonRevealsAndASecondPressOnlyFlips()
    {
        ThemeSwitcherController::durationMs = 250;
        auto &switcher = ThemeSwitcherController::instance();
        test::WarningCollector warnings;
        registerPageStates(); // the sign-in page comes first, with its state
        QVERIFY(MainApp::instance().start());
        QQuickWindow *window = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));
        auto *button = visibleItem(window, QStringLiteral("DashboardPage"), QStringLiteral("themeToggle"));
        QVERIFY(button);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        const QColor light = AppThemes::lightTheme().background;
        const QPoint farPoint(4, window->height() - 4);
        QCOMPARE(pixelAt(window, farPoint), light);

        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(switcher.animating());
        QVERIFY(switcher.towardsDark());
        QCOMPARE(switcher.centre(), centre); // the button's centre, wherever the tap was
        QVERIFY(appThemeNotifier().isDark());
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("isDarkMode")), std::optional<bool>(true));
        // The picture is the light frame; while the circle is still large it covers the far corner.
        QCOMPARE(switcher.picture().pixelColor(int(farPoint.x() * switcher.picture().devicePixelRatio()),
                                               int(farPoint.y() * switcher.picture().devicePixelRatio())),
                 light);
        QCOMPARE(pixelAt(window, farPoint), light);
        const qint64 picture = switcher.picture().cacheKey();

        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(!appThemeNotifier().isDark());
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("isDarkMode")), std::optional<bool>(false));
        QVERIFY(switcher.animating());
        QVERIFY(switcher.towardsDark()); // the first reveal goes on
        QCOMPARE(switcher.picture().cacheKey(), picture);

        QTRY_VERIFY_WITH_TIMEOUT(!switcher.animating(), kEventMs);
        QVERIFY(switcher.picture().isNull());
        QTRY_COMPARE_WITH_TIMEOUT(pixelAt(window, farPoint), light, kEventMs); // once the colours have settled
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
        ThemeSwitcherController::durationMs = 600;
    }

    void switchingToLightGrowsTheNewThemeFromTheButton()
    {
        Preferences::instance().setBool(QStringLiteral("isDarkMode"), true);
        applyStoredTheme();
        ThemeSwitcherController::durationMs = 100000; // hold the reveal still
        ThemeSwitcherController::startDelayMs = 100000;
        auto &switcher = ThemeSwitcherController::instance();
        QVERIFY(MainApp::instance().start());
        QQuickWindow *window = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));
        const QPoint farPoint(4, window->height() - 4);
        QCOMPARE(pixelAt(window, farPoint), AppThemes::darkTheme().background);

        switcher.toggleTheme(QPointF(window->width() - 20, 20));
        QVERIFY(switcher.animating());
        QVERIFY(!switcher.towardsDark());
        QCOMPARE(switcher.circleFraction(), 0.0);
        QVERIFY(frameDrawn(window)); // the switch on screen
        // The circle has not grown yet: the whole window still shows the old dark frame.
        QCOMPARE(pixelAt(window, farPoint), AppThemes::darkTheme().background);

        ThemeSwitcherController::durationMs = 600;
        ThemeSwitcherController::startDelayMs = 32;
        MainApp::instance().start(); // a new window: the old overlay goes and the reveal with it
        QVERIFY(!switcher.animating());
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("isDarkMode")), std::optional<bool>(false));
    }

    void themeButtonWithoutLayoutRevealsFromTheOrigin()
    {
        QVERIFY(MainApp::instance().start());
        QQuickWindow *window = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));
        auto *button = visibleItem(window, QStringLiteral("DashboardPage"), QStringLiteral("themeToggle"));
        button->setVisible(false);
        QMetaObject::invokeMethod(button, "clicked");
        auto &switcher = ThemeSwitcherController::instance();
        QVERIFY(switcher.animating());
        QCOMPARE(switcher.centre(), QPointF(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!switcher.animating(), kEventMs);
    }

    // The logo pill on the dashboard, invoice payment and order entry; the theme switch on the
    // dashboard only, never on the sign-in screen.
    void logoAndThemeSwitchWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("logo");
        QTest::addColumn<bool>("themeSwitch");
        QTest::newRow("sign-in") << "LoginPage" << false << false;
        QTest::newRow("dashboard") << "DashboardPage" << true << true;
        QTest::newRow("invoice payment") << "InvoicePaymentPage" << true << false;
        QTest::newRow("settings") << "SettingsPage" << false << false;
        QTest::newRow("products") << "ProductListPage" << false << false;
    }
    void logoAndThemeSwitchWhereTheyBelong()
    {
        QFETCH(QString, page);
        QFETCH(bool, logo);
        QFETCH(bool, themeSwitch);
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        QCOMPARE(visibleItem(window, page, QStringLiteral("themeToggle")) != nullptr, themeSwitch);
        QCOMPARE(visibleItem(window, page, QStringLiteral("logoPill")) != nullptr, logo);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // Every page is usable on a small screen: at 1024x640 and at the window's own size each
    // control lies inside the window, or inside a view that scrolls to it. "Mis órdenes" is
    // shown signed in, with its orders, and once more with its search drawer open; its
    // "filter this page" box leaves the list most of a short window.
    void pagesFitOrScroll_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("searchDrawer");
        for (const char *page : {"LoginPage", "ConfigPage", "HeldTicketPage", "DashboardPage", "SettingsPage", "InvoicePaymentPage",
                                 "OrderListPage"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 small").arg(page))) << page << QSize(1024, 640) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 default").arg(page))) << page << QSize(1280, 800) << false;
        }
        QTest::newRow("OrderListPage search small") << "OrderListPage" << QSize(1024, 640) << true;
        QTest::newRow("OrderListPage search default") << "OrderListPage" << QSize(1280, 800) << true;
    }
    void pagesFitOrScroll()
    {
        QFETCH(QString, page);
        QFETCH(QSize, size);
        QFETCH(bool, searchDrawer);
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        window->resize(size);
        std::unique_ptr<test::SimFixture> fx;
        if (page == u"OrderListPage") {
            SessionReset::everything();
            fx = std::make_unique<test::SimFixture>();
            QVERIFY(test::demo::signIn(true));
        }
        Navigator::instance().replaceAll(page);
        QVERIFY(pageCameIn(window));
        if (page == u"OrderListPage") {
            auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
            QVERIFY(list);
            QVERIFY(test::settle([list] { return !list->isLoadingHistory() && !list->isPageLoading() && list->entries()->rowCount() > 0; }, kEventMs));
            QVERIFY(pageCameIn(window)); // the orders drawn
            QQuickItem *filter = shownNamed(window, QStringLiteral("historyLocalFilter"));
            QVERIFY(filter);
            QVERIFY(shownNamed(window, QStringLiteral("historyChips")));
            if (size.height() < 720) // the box leaves the list most of a short window
                QVERIFY2(filter->height() <= 0.25 * size.height(),
                         qPrintable(QStringLiteral("%1 of %2").arg(filter->height()).arg(size.height())));
            if (searchDrawer) {
                QQuickItem *button = shownNamed(window, QStringLiteral("searchButton"));
                QVERIFY(button);
                QTest::mouseClick(window, Qt::LeftButton, {}, test::sceneBox(button).center().toPoint());
                QTRY_VERIFY_WITH_TIMEOUT(list->search()->drawerOpen(), kEventMs);
                const auto slidIn = [window] { // its entering transition over
                    QObject *drawer = popupHolding(window, QStringLiteral("searchDrawerButton"), QStringLiteral("drawer"));
                    return drawer && drawer->property("opened").toBool();
                };
                QTRY_VERIFY_WITH_TIMEOUT(slidIn(), kEventMs);
                QVERIFY(shownNamed(window, QStringLiteral("searchDrawerButton")));
            }
        }
        settleInReach(window);
        int controls = 0;
        const QStringList outside = controlsOutOfReach(window, controls);
        QVERIFY(controls > 0);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
        if (searchDrawer) { // Escape closes the drawer, and leaves the page where it is
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!shownNamed(window, QStringLiteral("searchDrawerButton")), kEventMs);
            QCOMPARE(Navigator::instance().pages(), QStringList{"OrderListPage"});
        }
        window->resize(1280, 800);
        if (fx) {
            endSession(fx);
        }
    }

    // The order cards of "Mis órdenes" share one action menu: tapped on a card's button it lists
    // that card's actions, and tapped on another card's the other's (on two orders whose actions
    // differ where the page has such).
    void cardMenuListsTheTappedCardsActions()
    {
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        SessionReset::everything();
        auto fx = std::make_unique<test::SimFixture>();
        QVERIFY(test::demo::signIn(true));
        Navigator::instance().replaceAll(QStringLiteral("OrderListPage"));
        QVERIFY(pageCameIn(window));
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        // the server's page in (a page stored by an earlier test shows first)
        QVERIFY(test::settle([list] {
            return !list->isLoadingHistory() && !list->isPageLoading() && !list->isSyncing() && list->entries()->rowCount() > 1;
        }, kEventMs));
        HistoryEntriesModel *model = list->entries();
        const auto codesOf = [model](int row) {
            QStringList codes;
            for (const QVariant &a : model->index(row).data(HistoryEntriesModel::ActionsRole).toList())
                codes << a.toMap().value(QStringLiteral("code")).toString();
            codes.sort();
            return codes;
        };
        // the first order with actions, and after it one whose actions differ (else the next with any)
        std::vector<int> rows;
        for (int row = 0; row < model->rowCount() && rows.empty(); ++row)
            if (!codesOf(row).isEmpty())
                rows.push_back(row);
        QVERIFY(!rows.empty());
        int other = -1;
        for (int row = rows.front() + 1; row < model->rowCount(); ++row) {
            const QStringList codes = codesOf(row);
            if (codes.isEmpty())
                continue;
            if (other < 0)
                other = row;
            if (codes != codesOf(rows.front())) {
                other = row;
                break;
            }
        }
        QVERIFY(other > rows.front());
        rows.push_back(other);
        // the list laid out as shown (its size comes with the next layout of the page)
        QQuickItem *view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((view = shownNamed(window, QStringLiteral("historyList"))) != nullptr, kEventMs);
        const auto shownEntries = [window] {
            QStringList codes;
            for (QQuickItem *item : itemsBelow(window->contentItem()))
                if (item->objectName().startsWith(u"orderAction_") && item->isVisible() && item->height() > 0)
                    codes << item->objectName().mid(QStringLiteral("orderAction_").size());
            codes.sort();
            return codes;
        };
        for (const int row : rows) {
            QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* Beginning */));
            QQuickItem *button = nullptr;
            QVERIFY(test::settle([&] {
                QQuickItem *card = nullptr;
                QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, card), Q_ARG(int, row));
                button = nullptr;
                for (QQuickItem *item : card ? itemsBelow(card) : QList<QQuickItem *>{})
                    if (item->objectName() == u"orderMenuButton" && item->isVisible())
                        button = item;
                return button != nullptr;
            }, kEventMs));
            QVERIFY(pageCameIn(window)); // the list at rest where it was put
            QTest::mouseClick(window, Qt::LeftButton, {}, test::sceneBox(button).center().toPoint());
            QTRY_COMPARE_WITH_TIMEOUT(shownEntries(), codesOf(row), kEventMs);
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(shownEntries().isEmpty(), kEventMs);
        }
        endSession(fx);
    }

    // A tip never takes a click meant for the control under it: once the mouse has left the
    // tip's own control, a click at once on a field the tip covered reaches the field.
    void aTipLeftBehindTakesNoClick()
    {
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        QVERIFY(pageCameIn(window));
        QQuickItem *button = shownNamed(window, QStringLiteral("loginButton"));
        QQuickItem *field = shownNamed(window, QStringLiteral("userField"));
        QVERIFY(button && field);
        const auto run = [button](const QString &js) {
            QQmlExpression e(qmlContext(button), button, js);
            const QVariant v = e.evaluate();
            return e.hasError() ? QVariant(e.error().toString()) : v;
        };
        // the button's tip, held over the field
        const QPointF centre = button->mapFromScene(test::sceneBox(field).center());
        run(QStringLiteral("ToolTip.show('Iniciar Sesión')"));
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("ToolTip.toolTip.opened")).toBool(), kEventMs);
        run(QStringLiteral("ToolTip.toolTip.x = %1 - ToolTip.toolTip.width / 2; ToolTip.toolTip.y = %2 - ToolTip.toolTip.height / 2")
                .arg(centre.x()).arg(centre.y()));
        QVERIFY(frameDrawn(window)); // the tip drawn over the field
        run(QStringLiteral("ToolTip.hide()")); // the mouse has left the button
        QTest::mouseClick(window, Qt::LeftButton, {}, test::sceneBox(field).center().toPoint());
        auto *editor = field->property("editor").value<QQuickItem *>();
        QVERIFY(editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->property("inputFocus").toBool(), kEventMs);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(u'\n')));
    }

    // The sign-in card is the first thing a shop sees: at the default size and at 1024x640 it
    // shows whole, the sign-in button included, with nothing to scroll.
    void signInFitsWithoutScrolling_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(1024, 640);
        QTest::newRow("default") << QSize(1280, 800);
    }
    void signInFitsWithoutScrolling()
    {
        QFETCH(QSize, size);
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        window->resize(size);
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        QVERIFY(pageCameIn(window));
        const QRectF shown(0, 0, window->width(), window->height());
        for (const char *name : {"userField", "passwordField", "loginButton"}) {
            QQuickItem *item = shownNamed(window, QString::fromLatin1(name));
            QVERIFY2(item, name);
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(shown.contains(box), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(QString::fromLatin1(name))
                                                         .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        }
        QQuickItem *flick = shownNamed(window, QStringLiteral("loginScroll"));
        QVERIFY(flick);
        {
            QVERIFY2(flick->property("contentHeight").toReal() <= flick->height() + 1,
                     qPrintable(QStringLiteral("%1 high in %2").arg(flick->property("contentHeight").toReal()).arg(flick->height())));
        }
        window->resize(1280, 800);
    }

    // Every dialog is usable on a small window too: at 1024x640 and at the window's own size its
    // controls, buttons included, lie inside the window or inside a view that scrolls to them.
    // Enter in a form dialog's single-line field (`enterIn`) does what its confirm button does.
    void dialogsFitOrScroll_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("enterIn");
        const QList<std::pair<const char *, const char *>> dialogs{
            {"ConfirmDialog", ""}, {"ChooseDialog", ""}, {"TextDialog", ""}, {"WarningConfirmDialog", ""},
            {"ServerDialog", "terminalField"}, {"OrgPrinterLinesDialog", "printerLine5"}, {"OrgLocationDialog", "address1Field"},
            {"LineDialog", "priceField"}, {"CreateCategoryDialog", "categoryNameField"}};
        for (const auto &[dialog, field] : dialogs) {
            QTest::newRow(qPrintable(QStringLiteral("%1 small").arg(dialog))) << dialog << QSize(1024, 640) << field;
            QTest::newRow(qPrintable(QStringLiteral("%1 default").arg(dialog))) << dialog << QSize(1280, 800) << "";
        }
        QTest::newRow("ServerDialog url field") << "ServerDialog" << QSize(1280, 800) << "urlField";
        QTest::newRow("LineDialog quantity field") << "LineDialog" << QSize(1280, 800) << "quantityField";
    }
    void dialogsFitOrScroll()
    {
        QFETCH(QString, dialog);
        QFETCH(QSize, size);
        QFETCH(QString, enterIn);
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        window->resize(size);
        SessionReset::everything();
        auto fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(fx->sim(), true);
        const QString longText = QStringLiteral("Una explicación larga que ocupa varias líneas del diálogo. ").repeated(12);
        QVariantList options;
        for (int i = 0; i < 20; ++i)
            options << QVariantMap{{QStringLiteral("value"), i}, {QStringLiteral("label"), QStringLiteral("Opción %1").arg(i)}};
        const QVariantMap generic{{QStringLiteral("title"), QStringLiteral("Título")}, {QStringLiteral("message"), longText},
                                  {QStringLiteral("options"), options}, {QStringLiteral("label"), QStringLiteral("Nombre")}};
        std::optional<QCoro::Task<QVariant>> asked;
        std::optional<QCoro::Task<void>> quantity;
        std::optional<QCoro::Task<void>> category;
        OrderNewPageState *order = nullptr;
        if (dialog == u"ServerDialog") {
            Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
            QVERIFY(pageCameIn(window));
            qobject_cast<LoginPageState *>(Navigator::instance().currentState())->openServerDialog();
        } else if (dialog == u"OrgPrinterLinesDialog" || dialog == u"OrgLocationDialog") {
            Navigator::instance().replaceAll(QStringLiteral("OrgSettingsPage"));
            QVERIFY(pageCameIn(window));
            QObject *card = Navigator::instance().currentState();
            QVERIFY(QMetaObject::invokeMethod(card, dialog == u"OrgLocationDialog" ? "openLocationDialog" : "openPrinterLinesDialog"));
        } else if (dialog == u"LineDialog") {
            POS::defaultCustomerId = 1000000;
            auto *s = test::openOrderScreen();
            QVERIFY(s);
            order = s;
            Json product = Json::object();
            product["id"] = 1000000;
            product["name"] = "Arroz Blanco Selecto 5 lb con un nombre largo de verdad";
            product["value"] = "P-1000000";
            product["price"] = 4.25;
            product["priceList"] = 4.94;
            product["tax"] = Json{{"id", 1000001}};
            quantity.emplace(s->lines()._showQuantityDialog(ProductRecord::fromJson(product)));
        } else if (dialog == u"CreateCategoryDialog") {
            category.emplace(showCreateCategoryDialog(&Navigator::instance(), QStringLiteral("Bebidas frías"), true, {}));
        } else {
            asked.emplace(Dialogs::instance().ask(dialog, generic));
        }
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds().value(Dialogs::instance().count() - 1), dialog, kEventMs);
        QVERIFY(pageCameIn(window)); // the dialog drawn, what it asked the server answered
        settleInReach(window);
        int controls = 0;
        const QStringList outside = controlsOutOfReach(window, controls);
        QVERIFY(controls > 0);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
        if (!enterIn.isEmpty()) {
            // another server than the one in force is asked about before it is saved
            const bool anotherServer = dialog == u"ServerDialog" && Base::url != std::optional<QString>(fx->url());
            if (dialog == u"ServerDialog")
                qobject_cast<LoginPageState *>(Navigator::instance().currentState())->urlController().setText(fx->url());
            QQuickItem *field = shownNamed(window, enterIn);
            QVERIFY(field);
            test::scrollIntoView(field);
            QVERIFY(frameDrawn(window)); // the field drawn where it was scrolled to
            QTest::mouseClick(window, Qt::LeftButton, {}, test::sceneBox(field).center().toPoint());
            QPointer<QQuickItem> editor = field->property("editor").value<QQuickItem *>();
            QVERIFY(editor);
            QTRY_VERIFY_WITH_TIMEOUT(editor->property("inputFocus").toBool(), kEventMs);
            QTest::keyClick(window, Qt::Key_Return);
            if (dialog == u"CreateCategoryDialog") { // "save" asks first
                QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds().value(Dialogs::instance().count() - 1), QStringLiteral("CategoryConfirmDialog"), kEventMs);
            } else { // answered as its confirm button answers: gone, and for the line dialog a line added
                QTRY_VERIFY_WITH_TIMEOUT(!Dialogs::instance().pendingKinds().contains(dialog), kEventMs);
                if (order)
                    QTRY_COMPARE_WITH_TIMEOUT(order->lineCount(), 1, kEventMs);
                if (anotherServer) {
                    QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds().value(Dialogs::instance().count() - 1), QStringLiteral("ConfirmDialog"), kEventMs);
                    Dialogs::instance().answer(true);
                }
                if (dialog == u"ServerDialog")
                    QTRY_COMPARE_WITH_TIMEOUT(Base::url, std::optional<QString>(fx->url()), kEventMs);
            }
        }
        Dialogs::instance().dismissAll();
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        window->resize(1280, 800);
        QVERIFY(pageCameIn(window)); // the sign-in drawn at its size: a warning of the change would be in
        fx.reset();
        SessionReset::everything();
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(u'\n')));
    }

    // Every yes/no question the program declares has a row here saying whether its "yes" can be
    // taken back, and why: a question declared later fails until it has one. Each row names a
    // question the program declares.
    void everyQuestionHasARow()
    {
        registerPageStates();
        const std::vector<Question> declared = declaredQuestions();
        QStringList names;
        for (const Question &q : declared) {
            names << q.name;
            const auto row = std::find_if(std::begin(kQuestionRows), std::end(kQuestionRows),
                                          [&q](const QuestionRow &r) { return q.name == QLatin1String(r.name); });
            QVERIFY2(row != std::end(kQuestionRows),
                     qPrintable(u"the question \""_s + q.name + u"\" has no row: say whether its yes can be taken back"_s));
            QVERIFY2(q.irreversible == row->irreversible, qPrintable(q.name + u": "_s + QLatin1String(row->why)));
        }
        for (const QuestionRow &row : kQuestionRows)
            QVERIFY2(names.contains(QLatin1String(row.name)), row.name);
    }

    // The dialogs that ask a yes/no question are every QML dialog that reads whether its answer
    // can be taken back.
    void questionKindsAreTheDialogsThatAsk()
    {
        QStringList reading;
        QDirIterator files(QStringLiteral(VELK_QML_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (QString::fromUtf8(file.readAll()).contains(QStringLiteral("args.irreversible")))
                reading << QFileInfo(file.fileName()).completeBaseName();
        }
        reading.sort();
        QStringList kinds = questionKinds();
        kinds.sort();
        QCOMPARE(reading, kinds);
    }

    // Every declared question, in each dialog that asks one, in the program's window: one that
    // can't be taken back answers nothing to Enter (nor to a scanner's code and Enter) and no
    // button holds the focus; one that can be taken back answers yes to Enter. A question that
    // names none declared is one that can't be taken back.
    void everyQuestionAnswersEnterAsDeclared_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("irreversible");
        registerPageStates();
        std::vector<Question> questions = declaredQuestions();
        QVERIFY(questions.size() > 10);
        questions.push_back(Question{QStringLiteral("(none declared)"), true});
        for (const QString &kind : questionKinds())
            for (const Question &q : questions)
                QTest::newRow(qPrintable(kind + u" "_s + q.name)) << kind << q.name << q.irreversible;
    }
    void everyQuestionAnswersEnterAsDeclared()
    {
        QFETCH(QString, kind);
        QFETCH(QString, question);
        QFETCH(bool, irreversible);
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        const QString yes = kind == u"ConfirmDialog"_s ? QStringLiteral("confirmDialogAccept") : QStringLiteral("yesButton");
        const QVariantMap args{{QStringLiteral("title"), question}, {QStringLiteral("message"), QStringLiteral("¿Seguro?")},
                               {QStringLiteral("question"), question}};
        auto asked = Dialogs::instance().ask(kind, args);
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds(), QStringList{kind}, kEventMs);
        QVERIFY(pageCameIn(window));
        QQuickItem *button = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((button = shownNamed(window, yes)) != nullptr, kEventMs);
        if (irreversible) {
            QVERIFY(!button->hasActiveFocus());
            test::scanCode(window, QStringLiteral("7501234567890"));
            QTest::keyClick(window, Qt::Key_Return);
            QTest::keyClick(window, Qt::Key_Enter);
            QVERIFY(frameDrawn(window)); // every key delivered and handled
            QCOMPARE(Dialogs::instance().count(), 1);
            QTest::mouseClick(window, Qt::LeftButton, {}, test::sceneBox(button).center().toPoint());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(button->hasActiveFocus(), kEventMs);
            QTest::keyClick(window, Qt::Key_Return);
        }
        QCOMPARE(test::run(std::move(asked)), QVariant(true));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(u'\n')));
    }

    // A question whose answer can't be taken back: Enter and a scanner's keys answer nothing,
    // no button holds the focus when it opens; a click answers. An ordinary question keeps
    // Enter as its confirm button.
    void irreversibleQuestionIgnoresEnter_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("yes");
        QTest::newRow("confirm") << "ConfirmDialog" << "confirmDialogAccept";
        QTest::newRow("warning") << "WarningConfirmDialog" << "yesButton";
    }
    void irreversibleQuestionIgnoresEnter()
    {
        QFETCH(QString, kind);
        QFETCH(QString, yes);
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        // a question that names no declared one is taken as one that can't be undone
        const QVariantMap args{{QStringLiteral("title"), QStringLiteral("¿Anular el pago?")},
                               {QStringLiteral("message"), QStringLiteral("Se devolverá B/.7.05.")}};
        auto asked = Dialogs::instance().ask(kind, args);
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds(), QStringList{kind}, kEventMs);
        QVERIFY(pageCameIn(window));
        QQuickItem *button = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((button = shownNamed(window, yes)) != nullptr, kEventMs);
        QVERIFY(!button->hasActiveFocus());
        for (const QChar c : QStringLiteral("7501234567890"))
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter);
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(frameDrawn(window)); // every key delivered and handled
        QCOMPARE(Dialogs::instance().count(), 1);
        QTest::mouseClick(window, Qt::LeftButton, {}, test::sceneBox(button).center().toPoint());
        QCOMPARE(test::run(std::move(asked)), QVariant(true));

        // a question declared as one that can be taken back: Enter answers yes
        const std::optional<Question> printing = declaredQuestionNamed(QStringLiteral("printSaleTicket"));
        QVERIFY(printing && !printing->irreversible);
        auto plain = Dialogs::instance().ask(kind, printing->asked({{QStringLiteral("title"), QStringLiteral("¿Imprimir?")}}));
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::instance().pendingKinds(), QStringList{kind}, kEventMs);
        QVERIFY(pageCameIn(window));
        QTRY_VERIFY_WITH_TIMEOUT((button = shownNamed(window, yes)) != nullptr && button->hasActiveFocus(), kEventMs);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(test::run(std::move(plain)), QVariant(true));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(u'\n')));
    }

    // The order-entry screen of a terminal with a few lines and typed payments, through its own
    // start-up against the simulator. The red sentence under the payment rows (a Yappy amount not
    // collected) is seen whole once the cards are scrolled to it: nothing of it lies under the
    // footer line or below the window.
    void orderScreenFitsOrScrolls_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(1024, 640);
        QTest::newRow("default") << QSize(1280, 800);
        QTest::newRow("1366x900") << QSize(1366, 900);
    }
    void orderScreenFitsOrScrolls()
    {
        QFETCH(QSize, size);
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        SessionReset::everything();
        auto fx = std::make_unique<test::SimFixture>();
        test::terminalSession(fx->sim());
        POS::defaultCustomerId = 1000000;
        POS::multiplePayments = true;
        // the demo terminal's discounts, as its sign-in loads them: their rows head the payments
        POS::discountChargeId = 1000000;
        POS::discountTaxId = 1000000;
        POS::discountTaxRate = 7.0;
        window->resize(size);
        auto *s = test::openOrderScreen();
        QVERIFY(s);
        QVERIFY(test::settle([s] { return s->customer().id().has_value() && !inside(s)._isLoadingPayments && !inside(s)._paymentMethods.empty(); }, kEventMs));
        test::setLines(*s, Json::parse(R"([{"id":1000001,"name":"Arroz Blanco Selecto 5 lb","price":4.25,"PriceList":4.94,"quantity":2,"C_Tax_ID":1000001,"Description":"bolsa"},
            {"id":1000002,"name":"Atún en Agua","price":1.35,"quantity":3,"C_Tax_ID":1000000},
            {"id":1000003,"name":"Lentejas","price":1.5,"quantity":1,"C_Tax_ID":1000000}])"));
        s->_recalculateSummary();
        for (const auto &[method, text] : {std::pair{qint64(1000001), QStringLiteral("5.00")}, std::pair{qint64(1000000), QStringLiteral("20")}}) {
            inside(s)._paymentControllers.field(method)->setText(text);
            s->paymentCard()->paymentEdited(method, text);
        }
        QVERIFY(s->paymentCard()->changeAmount() > 0);
        QVERIFY(pageCameIn(window));
        settleInReach(window);
        int controls = 0;
        const QStringList outside = controlsOutOfReach(window, controls);
        QVERIFY(controls > 0);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));

        // A Yappy amount typed and not collected: the red sentence under the payment rows. Where
        // it appears with the cards scrolled so that the footer would cut it, the cards move just
        // enough to show it whole (its end used to stay under the footer, the cards just taller
        // than the window).
        // one line left: the payment rows make the tallest card
        test::setLines(*s, Json::parse(R"([{"id":1000003,"name":"Lentejas","price":1.5,"quantity":1,"C_Tax_ID":1000000}])"));
        s->_recalculateSummary();
        const auto typed = [s](qint64 tender, const QString &amount) {
            s->paymentCard()->amountField(tender)->setText(amount);
            s->paymentCard()->paymentEdited(tender, amount);
        };
        const auto yappyTyped = [&typed](const QString &amount) { typed(1000003, amount); };
        // paid to the cent in cash: nothing to say under the rows
        typed(1000001, QString());
        typed(1000000, QString::number(s->netTotalAmount(), 'f', 2));
        QCOMPARE(s->paymentCard()->paymentMessage(), QString());
        yappyTyped(QStringLiteral("5.00"));
        QCOMPARE(s->paymentCard()->paymentMessage(), uiText(QStringLiteral("yappyNotCollected")));
        QQuickItem *message = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((message = shownNamed(window, QStringLiteral("paymentMessage"))) != nullptr, kEventMs);
        QQuickItem *footer = shownNamed(window, QStringLiteral("footerText"));
        QVERIFY(footer);
        QQuickItem *scroller = nullptr;
        for (QQuickItem *up = message; up && !scroller; up = up->parentItem())
            if (up->inherits("QQuickFlickable"))
                scroller = up;
        QVERIFY(scroller);
        QVERIFY(test::standsStill(window, [&] { return test::sceneBox(message); }));
        // where the sentence lies in the cards, and the cards scrolled so that its lower half
        // would lie under the footer
        const QRectF inCards = message->mapRectToItem(scroller->property("contentItem").value<QQuickItem *>(),
                                                      QRectF(0, 0, message->width(), message->height()));
        yappyTyped(QString());
        QTRY_VERIFY_WITH_TIMEOUT(!message->isVisible(), kEventMs);
        const qreal end = std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height());
        scroller->setProperty("contentY", std::clamp(inCards.center().y() - scroller->height(), 0.0, end));
        QVERIFY(frameDrawn(window));
        yappyTyped(QStringLiteral("5.00"));
        QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), kEventMs);
        QVERIFY(test::standsStill(window, [&] { return std::pair{test::seenBox(message), test::sceneBox(message)}; }));
        const QRectF box = test::sceneBox(message);
        QVERIFY(box.height() > 0);
        QCOMPARE(test::seenBox(message), box);
        QVERIFY2(!box.intersects(test::sceneBox(footer)),
                 qPrintable(QStringLiteral("message %1..%2, footer from %3").arg(box.top()).arg(box.bottom()).arg(test::sceneBox(footer).top())));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(u'\n')));
        Navigator::instance().clear();
        window->resize(1280, 800);
        QVERIFY(test::requestsSettled(kEventMs)); // the order screen's requests answered before the server goes
        SessionReset::everything();
    }

    // A window at rest renders nothing: each page, once it has loaded and settled, puts at most
    // the text cursor's blinks on screen in 2 s. With "covered", the page lies under the
    // settings page, and renders nothing either.
    void pagesAtRestRenderNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("pointOfSale");
        QTest::addColumn<bool>("covered");
        for (const char *page : {"LoginPage", "ConfigPage", "DashboardPage", "OrderNewPage", "OrderListPage",
                                 "HeldTicketPage", "InvoicePaymentPage", "CloseCashPage", "ProductListPage",
                                 "BPartnerListPage", "ProductNewPage", "BPartnerNewPage", "SettingsPage", "DebugPage"})
            QTest::newRow(page) << page << true << false;
        QTest::newRow("DashboardPage back office") << "DashboardPage" << false << false;
        QTest::newRow("OrderNewPage covered") << "OrderNewPage" << true << true;
        QTest::newRow("DashboardPage covered") << "DashboardPage" << false << true;
    }
    void pagesAtRestRenderNothing()
    {
        QFETCH(QString, page);
        QFETCH(bool, pointOfSale);
        QFETCH(bool, covered);
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        SessionReset::everything();
        auto fx = std::make_unique<test::SimFixture>();
        QVERIFY(test::demo::signIn(pointOfSale));
        QVariantMap args;
        if (page == u"OrderNewPage")
            args = QVariantMap{{QStringLiteral("isRefund"), false}, {QStringLiteral("doctypeID"), QVariant::fromValue(*POS::salesDocTypeId)}};
        Navigator::instance().replaceAll(page, args);
        if (covered)
            Navigator::instance().push(QStringLiteral("SettingsPage"));
        QVERIFY(test::requestsSettled(kEventMs));
        QVERIFY(pageCameIn(window));
        // Its transitions, delayed loads and their toasts end however slow the machine: measured
        // again until a span shows the page at rest, for as long as an event may take.
        QElapsedTimer measuring;
        measuring.start();
        test::IdleFigures rest;
        do {
            QVERIFY(test::requestsSettled(kEventMs));
            for (const Toast &t : ToastMessage::instance().openToasts()) // a toast is something happening
                ToastMessage::instance().close(t.id);
            rest = test::measureIdle(window, 2000);
        } while (rest.frames > 5 && measuring.elapsed() < kEventMs);
        QVERIFY2(rest.frames <= 5, qPrintable(QStringLiteral("%1 frames in 2 s").arg(rest.frames)));
        endSession(fx);
    }

    // Screens chosen from the menu one after another take each other's place above the session's
    // first screen: after 20 rounds of every menu screen the stack holds two routes and the window
    // two pages, and the process has not grown with the rounds.
    void menuScreensDoNotPileUp()
    {
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        SessionReset::everything();
        auto fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(fx->sim(), true);
        POS::docTypesComplete = Json::parse(R"([{"id":1000000,"name":"Orden POS","DocSubTypeSO":"WR"}])");
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        QVERIFY(pageCameIn(window));
        const auto livePages = [window] {
            int n = 0;
            for (QQuickItem *item : itemsBelow(window->contentItem()))
                if (QString::fromLatin1(item->metaObject()->className()).startsWith(u"RouteFrame"))
                    ++n;
            return n;
        };
        QStringList screens;
        {
            MenuDrawerState menu;
            for (const QVariant &e : menu.entries()) {
                const QVariantMap m = e.toMap();
                if (!m.value(QStringLiteral("page")).toString().isEmpty())
                    screens << m.value(QStringLiteral("id")).toString();
            }
        }
        QVERIFY(screens.size() >= 8);
        const auto round = [&] {
            for (const QString &id : std::as_const(screens)) {
                MenuDrawerState menu;
                menu.activate(id);
                QTRY_VERIFY_WITH_TIMEOUT(!menu.isNavigating(), kEventMs);
                QVERIFY(frameDrawn(window)); // the chosen screen on screen before the next choice
            }
        };
        // a page's state lives until its page is destroyed: only the two shown pages' remain
        const auto liveStates = [] { return int(Navigator::instance().children().size()); };
        // Waits until the pages and states a round replaced are gone, its last screen come in (the
        // assertions below tell what is left when they do not go).
        const auto roundDone = [&] {
            test::settle([&] { return test::routesAtRest(window) && livePages() == 2 && liveStates() == 2; }, kEventMs);
        };
        round(); // every page's types and caches are in memory once
        QVERIFY(test::requestsSettled(kEventMs));
        roundDone();
        const qint64 before = test::residentBytes();
        for (int i = 1; i < 20; ++i)
            round();
        QVERIFY(test::requestsSettled(kEventMs));
        roundDone();
        QCOMPARE(Navigator::instance().depth(), 2);
        QCOMPARE(Navigator::instance().pages().constFirst(), QStringLiteral("DashboardPage"));
        QCOMPARE(livePages(), 2);
        QCOMPARE(liveStates(), 2);
        const qint64 after = test::residentBytes();
        qInfo().noquote() << QStringLiteral("after 20 rounds of %1 menu screens: %2 routes, %3 live pages, %4 live page "
                                            "states, resident memory %5 MB after the first round, %6 MB after the last")
                                 .arg(screens.size()).arg(Navigator::instance().depth()).arg(livePages()).arg(liveStates())
                                 .arg(before / 1048576.0, 0, 'f', 1).arg(after / 1048576.0, 0, 'f', 1);
        // Memory stays flat: what 19 more rounds add is far below what piling up their pages took.
        QVERIFY2(after - before < 40 * 1048576, qPrintable(QString::number(after - before)));
        // Choosing the first screen again opens it anew, alone.
        {
            MenuDrawerState menu;
            menu.activate(QStringLiteral("dashboard"));
            QTRY_VERIFY_WITH_TIMEOUT(!menu.isNavigating(), kEventMs);
        }
        QCOMPARE(Navigator::instance().pages(), QStringList{"DashboardPage"});
        endSession(fx);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(u'\n')));
    }

    // --- the views ---

    void pageStatesOutliveTheirPages_data()
    {
        QTest::addColumn<int>("removal");
        QTest::addColumn<bool>("pushDone"); // the page's push transition over before it goes
        QTest::newRow("pop") << 0 << true;
        QTest::newRow("pop during the push") << 0 << false;
        QTest::newRow("replace") << 1 << true;
        QTest::newRow("replace during the push") << 1 << false;
        QTest::newRow("replace all") << 2 << true;
        QTest::newRow("replace all during the push") << 2 << false;
    }

    // StateBoundPage binds to its state without a guard: a state deleted before its page
    // would show up as a warning.
    void pageStatesOutliveTheirPages()
    {
        QFETCH(int, removal);
        QFETCH(bool, pushDone);
        test::WarningCollector warnings;
        QVERIFY(MainApp::instance().start());
        QQuickWindow *window = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));
        QPointer<QObject> state = new ProbeState(QStringLiteral("bound"));
        Navigator::instance().push(QStringLiteral("StateBoundPage"), {}, state);
        if (pushDone)
            QVERIFY(pageCameIn(window));
        if (removal == 0)
            Navigator::instance().pop();
        else if (removal == 1)
            Navigator::instance().replace(QStringLiteral("LoginPage"));
        else
            Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        QTRY_VERIFY_WITH_TIMEOUT(state.isNull(), kEventMs);
        QVERIFY(pageCameIn(window)); // the page that came in drawn too
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void windowFollowsNavigatorAndDialogs()
    {
        test::WarningCollector warnings;
        QVERIFY(MainApp::instance().start());
        QQuickWindow *window = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));
        auto *stack = findItem(window, QStringLiteral("navigatorHost"));
        QVERIFY(stack);
        QCOMPARE(stack->property("depth").toInt(), 1);

        QPointer<QObject> state = new LoginPageState();
        auto pushed = Navigator::instance().push(QStringLiteral("LoginPage"), {}, state);
        QCOMPARE(stack->property("depth").toInt(), 2);
        Navigator::instance().pop(QStringLiteral("back"));
        QCOMPARE(test::run(std::move(pushed)), QVariant(QStringLiteral("back")));
        QCOMPARE(stack->property("depth").toInt(), 1);
        // The state lives until the page has left the view, then goes.
        QTRY_VERIFY_WITH_TIMEOUT(state.isNull(), kEventMs);

        auto question = Dialogs::instance().confirm(Question{}, QStringLiteral("Título"), QStringLiteral("Mensaje"));
        auto choice = Dialogs::instance().choose(QStringLiteral("Elija"), {QStringLiteral("a"), QStringLiteral("b")});
        auto typed = Dialogs::instance().text(QStringLiteral("Nombre"), QStringLiteral("Etiqueta"));
        DynamicLoadingDialogState::intervalMs = 30;
        const int loading = DynamicLoadingDialog::show();
        QPointer<DynamicLoadingDialogState> texts = qobject_cast<DynamicLoadingDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(texts);
        ToastMessage::show(QStringLiteral("Un aviso largo que ocupa varias líneas en la parte de abajo de la ventana"),
                           ToastType::help);
        // every text of the loading dialog has come in, and the window drew the last
        QTRY_VERIFY_WITH_TIMEOUT(!texts->isRunning(), kEventMs);
        QVERIFY(frameDrawn(window));
        DynamicLoadingDialog::hide(loading);
        Dialogs::instance().dismissAll();
        QCOMPARE(test::run(std::move(question)), false);
        QCOMPARE(test::run(std::move(choice)), QVariant());
        QCOMPARE(test::run(std::move(typed)), std::optional<QString>());
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        QCOMPARE(stack->property("depth").toInt(), 1);
        QVERIFY(pageCameIn(window)); // the dialogs gone and the sign-in drawn
        DynamicLoadingDialogState::intervalMs = 2000;
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void escapeDismissesOnlyWhatMayBeDismissed()
    {
        QVERIFY(MainApp::instance().start());
        QQuickWindow *window = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));
        const int loading = DynamicLoadingDialog::show();
        QTRY_VERIFY_WITH_TIMEOUT(topDialogTakesKeys(window), kEventMs); // the key and the tap reach it
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{"DynamicLoadingDialog"});
        DynamicLoadingDialog::hide(loading);

        auto question = Dialogs::instance().confirm(Question{}, QStringLiteral("t"), QStringLiteral("m"));
        QTRY_VERIFY_WITH_TIMEOUT(topDialogTakesKeys(window), kEventMs);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5)); // the barrier
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(test::run(std::move(question)), false);
    }

    // Escape closes what is open (a dialog, the side menu) and does nothing else: it never leaves
    // a screen, never asks a screen to go back.
    void escapeClosesWhatIsOpenAndNothingElse()
    {
        test::WarningCollector warnings;
        QQuickWindow *window = startShownWindow();
        QVERIFY(window);
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"), {}, new LoginPageState());
        auto *taker = new BackTakingState();
        QPointer<QObject> guard(taker);
        Navigator::instance().push(QStringLiteral("SettingsPage"), {}, taker);
        QVERIFY(pageCameIn(window));
        QTRY_VERIFY_WITH_TIMEOUT(routesTakeKeys(window), kEventMs);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(frameDrawn(window)); // what the key did is on screen
        QCOMPARE(Navigator::instance().depth(), 2);
        QCOMPARE(taker->requests, 0);

        auto question = Dialogs::instance().confirm(Question{}, QStringLiteral("t"), QStringLiteral("m"));
        QTRY_VERIFY_WITH_TIMEOUT(topDialogTakesKeys(window), kEventMs);
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(test::run(std::move(question)), false);
        QTRY_VERIFY_WITH_TIMEOUT(routesTakeKeys(window), kEventMs);
        QTest::keyClick(window, Qt::Key_Escape); // nothing open any more: nothing happens
        QVERIFY(frameDrawn(window));
        QCOMPARE(Navigator::instance().depth(), 2);
        QCOMPARE(taker->requests, 0);

        // the side menu of a main screen
        Navigator::instance().replaceAll(QStringLiteral("SettingsPage"));
        QVERIFY(pageCameIn(window));
        QQuickItem *menuButton = shownNamed(window, QStringLiteral("menuButton"));
        QVERIFY(menuButton);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          menuButton->mapToScene(QPointF(menuButton->width() / 2, menuButton->height() / 2)).toPoint());
        const auto menuShown = [window] { return shownNamed(window, QStringLiteral("menuDrawer")) != nullptr; };
        QTRY_VERIFY_WITH_TIMEOUT(menuShown(), kEventMs);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!menuShown(), kEventMs);
        QCOMPARE(Navigator::instance().pages(), QStringList{"SettingsPage"});
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"), {}, new LoginPageState());
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kEventMs);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void backRequestReachesOneEntry_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Back key") << 0;
        QTest::newRow("Alt+Left") << 1;
        QTest::newRow("mouse back button") << 2;
        QTest::newRow("back arrow") << 3;
    }

    // Every way back reaches Navigator::requestBack: a plain page pops, a state that takes the
    // request over gets it and stays, the first route stays, an open dialog takes it alone.
    // Escape is none of them (see escapeClosesWhatIsOpenAndNothingElse).
    void backRequestReachesOneEntry()
    {
        QFETCH(int, way);
        test::WarningCollector warnings;
        QVERIFY(MainApp::instance().start());
        QQuickWindow *window = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, velk::test::kEventWaitMs));
        const auto back = [&] {
            switch (way) {
            case 0: QTest::keyClick(window, Qt::Key_Back); break;
            case 1: QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier); break;
            case 2: QTest::mouseClick(window, Qt::BackButton, {}, QPoint(600, 400)); break;
            default: {
                QQuickItem *arrow = nullptr;
                for (auto *item : window->contentItem()->findChildren<QQuickItem *>(QStringLiteral("backButton")))
                    if (item->isVisible())
                        arrow = item;
                if (!arrow) { // a page without the app bar: the request comes from code
                    Navigator::instance().requestBack();
                    break;
                }
                QTest::mouseClick(window, Qt::LeftButton, {},
                                  arrow->mapToScene(QPointF(arrow->width() / 2, arrow->height() / 2)).toPoint());
            }
            }
            QVERIFY(pageCameIn(window)); // what the request did is on screen
        };
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"), {}, new LoginPageState());
        Navigator::instance().push(QStringLiteral("SettingsPage"));
        QVERIFY(pageCameIn(window));
        back();
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
        back();
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});

        auto *taker = new BackTakingState();
        QPointer<QObject> guard(taker);
        Navigator::instance().push(QStringLiteral("SettingsPage"), {}, taker);
        QVERIFY(pageCameIn(window));
        back();
        QCOMPARE(taker->requests, 1);
        QCOMPARE(Navigator::instance().currentState(), taker);

        auto question = Dialogs::instance().confirm(Question{}, QStringLiteral("t"), QStringLiteral("m"));
        QTRY_VERIFY_WITH_TIMEOUT(topDialogTakesKeys(window), kEventMs);
        if (way == 3)
            QCOMPARE(Navigator::instance().requestBack(), false);
        else
            back();
        if (way != 3 && way != 1) { // Alt+Left and the code's request leave the dialog to the user
            QCOMPARE(Dialogs::instance().count(), 0);
            QCOMPARE(test::run(std::move(question)), false);
        } else {
            QCOMPARE(Dialogs::instance().count(), 1);
            Dialogs::instance().dismissAll();
        }
        QCOMPARE(taker->requests, 1);
        QCOMPARE(Navigator::instance().currentState(), taker);
        // after the dialog, keys reach the stack again
        back();
        QCOMPARE(taker->requests, 2);
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"), {}, new LoginPageState());
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kEventMs);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void qmlFilesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<bool>("dark");
        const QVariantList options{QVariantMap{{"value", 1}, {"label", "<b>EPSON</b>"}}};
        const QVariantMap dialog{{"handle", 1},
                                 {"args", QVariantMap{{"title", "Título"}, {"message", "Mensaje"}, {"options", options}}},
                                 {"state", QVariant::fromValue<QObject *>(nullptr)}};
        const QVariantMap page{{"args", QVariantMap()}, {"state", QVariant::fromValue<QObject *>(nullptr)}};
        const QVariantMap toast{{"toastId", "x"}, {"text", "Guardado"}, {"icon", "check_circle"},
                                {"accent", QColor(0xFF00B69B)}, {"tint", QColor(0xFF32BC32)}};
        const QList<std::pair<QString, QVariantMap>> files{
            {"Main", {}},
            {"LoginPage", page},
            {"NavigatorHost", {}},
            {"RouteFrame", {{"page", "LoginPage"}, {"args", QVariantMap()}, {"state", QVariant::fromValue<QObject *>(nullptr)}}},
            {"DialogHost", {}},
            {"ToastHost", {}},
            {"ToastItem", toast},
            {"ConfirmDialog", dialog},
            {"ChooseDialog", dialog},
            {"TextDialog", dialog},
            {"DynamicLoadingDialog", dialog},
            {"DialogCard", {{"title", "Título"}}},
            {"Icon", {{"name", "menu"}}},
            {"ThemeToggleIconButton", {}},
        };
        for (const auto &[type, props] : files) {
            QTest::newRow(qPrintable(type + " light")) << type << props << false;
            QTest::newRow(qPrintable(type + " dark")) << type << props << true;
        }
    }

    void qmlFilesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(QVariantMap, properties);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
        if (type == u"DynamicLoadingDialog")
            properties.insert("state", QVariant::fromValue<QObject *>(new DynamicLoadingDialogState(this)));
        if (type == u"LoginPage" || type == u"RouteFrame")
            properties.insert("state", QVariant::fromValue<QObject *>(new LoginPageState(this)));
        const QStringList warnings = test::loadQmlOffscreen(type, properties, 100);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

VELK_TEST_MAIN(TestShell)
#include "test_shell.moc"
