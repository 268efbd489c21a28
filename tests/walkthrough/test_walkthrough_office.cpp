// The back office's day through the program's own window against the simulator, control by control.
#include "support/demo.h"
#include "support/state_access.h"
#include "support/main_window.h"
#include "support/history_cards.h"
#include "support/order_entry.h"
#include "support/test_support.h"
#include "support/spanish_left.h"
#include "support/window_clicks.h"
#include "window_rest.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "shell/main_app.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/app_themes.h"
#include "app/theme_switcher.h"
#include "app/toast_message.h"
#include "app/bottom_notice.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "dashboard/chart_caches.h"
#include "app/offered_doc_types.h"
#include "dashboard/dashboard_page_state.h"
#include "dashboard/dashboard_requests.h"
#include "order/money.h"
#include "app/bottom_notice.h"
#include "app/text_controller.h"
#include "history/order_list_page_state.h"
#include "history/order_detail_page_state.h"
#include "bpartner/bpartner_form_state.h"
#include "bpartner/bpartner_list_page_state.h"
#include "product/create_category_dialog.h"
#include "product/product_list_page_state.h"
#include "product/product_new_page_state.h"
#include "order/order_new_page_state.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/print_service.h"
#include "simulator.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>

using namespace velk;
using test::click;
using test::focusInDialog;
using test::mainWindow;
using test::settle;
using namespace velk::test::cards;

namespace {

bool topDialogIs(const QString &kind)
{
    return settle([&] {
        const auto top = Dialogs::instance().top();
        return top && top->kind == kind;
    });
}

OrderListPageState *history()
{
    return qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
}

bool idle(const OrderListPageState *s)
{
    return s && !inside(s)._isLoadingHistory && !inside(s)._isPageLoading && !inside(s)._isSyncing;
}

// An item of the window by its object name, through the visual tree (pages sit in loaders).
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

DashboardPageState *dashboardState()
{
    return qobject_cast<DashboardPageState *>(Navigator::instance().currentState());
}

bool idle(const MetricCardState *card)
{
    return !card->isLoading() && !inside(card)._debounceTimer.isActive();
}

// Scrolls the dashboard's body so that the named item shows at its top.
void scrollDashboardTo(const QString &name)
{
    QQuickItem *body = test::shownItem(QStringLiteral("dashboardBody"));
    QQuickItem *item = test::shownItem(name);
    if (!body || !item)
        return;
    const qreal top = item->mapToItem(body, QPointF(0, 0)).y() + body->property("contentY").toReal();
    const qreal most = std::max<qreal>(0, body->property("contentHeight").toReal() - body->height());
    body->setProperty("contentY", std::min(most, std::max<qreal>(0, top - 200)));
}

QString numberOf(const Json &order)
{
    return jsonAsText(order, "DocumentNo").value_or(QString());
}

QString customerOf(const Json &order)
{
    const Json *partner = member(order, "bpartner");
    return partner ? jsonAsText(*partner, "name").value_or(QString()) : QString();
}

// Typed into the focused field of the window, a character at a time.
void typeText(const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, mainWindow(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, mainWindow(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    (void)test::typedKeysHandedOn();
}

// A tap in the middle of a shown item of the window, once a drawer or a page moving in has come
// to rest.
bool tapItem(const QString &name)
{
    QQuickItem *item = nullptr;
    const auto shown = [&] {
        item = findItem(mainWindow()->contentItem(), name);
        return item && item->isVisible() && item->isEnabled() && item->width() > 0;
    };
    if (!settle(shown) || !test::windowAtRest({name}) || !shown()) // found again: it may have been rebuilt
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// Which of `names` holds the window's keyboard focus (the focused item or an ancestor of it);
// "" for none.
QString focusedAmong(const QStringList &names)
{
    for (QQuickItem *item = mainWindow()->activeFocusItem(); item; item = item->parentItem())
        if (names.contains(item->objectName()))
            return item->objectName();
    return QString();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(mainWindow(), key, modifiers);
}

// The choice of that value in the focused drop-down, with the keys only: Enter opens its list,
// Down moves to the entry, Enter takes it.
bool chooseWithKeys(const QString &dropdown, const QVariantList &entries, const QVariant &value)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < entries.size() && at < 0; ++i)
        if (entries[i].toMap().value(QStringLiteral("id")) == value)
            at = i;
    QQuickItem *field = test::shownItem(dropdown);
    if (at < 0 || !field)
        return false;
    press(Qt::Key_Return);
    if (!settle([field] { return field->property("isOpen").toBool(); }))
        return false;
    for (qsizetype i = 0; i < at; ++i)
        press(Qt::Key_Down);
    press(Qt::Key_Return);
    return true;
}

OrderDetailPageState *orderDetail()
{
    return qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
}

// Whether each line of the shown order detail leaves the separator of the next line clear: no
// text of a line reaches below the top of the line after it.
bool linesLeaveTheirSeparatorsClear()
{
    QRectF previous;
    for (int i = 0;; ++i) {
        QQuickItem *line = test::shownItem(QStringLiteral("line_") + QString::number(i));
        if (!line)
            return true;
        const QRectF box = test::sceneBox(line);
        if (i > 0 && previous.bottom() > box.top() - 6)
            return false;
        // every text of the line inside the line's box
        for (const char *name : {"priceLine", "lineTotal"}) {
            QQuickItem *text = test::shownItemBelow(line, QString::fromLatin1(name));
            if (text && test::sceneBox(text).bottom() > box.bottom() + 0.5)
                return false;
        }
        previous = box;
    }
}

// Opens the card of the order of that number on the history's shown page; false when it is not there.
bool openOrderNumbered(const QString &number)
{
    auto *s = history();
    if (!s || !settle([s] { return idle(s); }))
        return false;
    HistoryEntriesModel *cards = s->entries();
    for (int row = 0; row < cards->rowCount(); ++row) {
        if (!cards->data(cards->index(row), HistoryEntriesModel::SubtitleRole).toString().endsWith(QStringLiteral(" #") + number))
            continue;
        s->openEntry(row);
        return settle([] { return orderDetail() != nullptr; });
    }
    return false;
}

} // namespace

// A back-office day in the demo, through the program's own window against the simulator:
// sign-in, the order history from the menu, paging to its end, a refresh, an order opened and
// left with Alt+Left, the stored page shown while the server is slow, and back to the dashboard.
class TestWalkthroughOffice : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::unique_ptr<test::WarningCollector> warnings;
    int shot = 0;

    void snapshot(const QString &name) { test::snapshotMainWindow(QStringLiteral("office"), shot, name); }

    void noWarnings()
    {
        const QStringList seen = test::programWarnings(warnings->warnings());
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u'\n')));
    }

    std::shared_ptr<RecordingPrintBackend> printer;

    // The order history, opened from the menu when another screen shows, its page loaded.
    OrderListPageState *historyShown()
    {
        if (Navigator::instance().currentPage() != u"OrderListPage")
            openFromMenu(QStringLiteral("myOrders"));
        if (!settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }))
            return nullptr;
        OrderListPageState *s = history();
        if (!s || !settle([s] { return idle(s) && s->entries()->rowCount() > 0; }))
            return nullptr;
        return test::windowAtRest() ? s : nullptr; // the screen's way in has run
    }

    // The customer list's search typed (what the field held replaced) and sent with Enter, and
    // the first card tapped: its edit form, loaded and read from the server; null when any step
    // did not come.
    BPartnerDetailPageState *customerFoundInTheList(const QString &search)
    {
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        if (!list || !settle([list] { return !list->loading(); }) || !tapItem(QStringLiteral("searchField")))
            return nullptr;
        press(Qt::Key_A, Qt::ControlModifier);
        typeText(search);
        press(Qt::Key_Return);
        if (!settle([list] { return !list->loading() && !list->pageLoading() && list->hasRows(); })
            || !tapItem(QStringLiteral("customerCard0"))
            || !settle([] { return Navigator::instance().currentPage() == u"BPartnerDetailPage"; }))
            return nullptr;
        auto *form = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        return form && settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups() && !form->readingServer(); })
            ? form
            : nullptr;
    }

    // The menu's entry, as a tap on it does; the menu goes once its screen is shown (a refused
    // entry's menu stays until the end of the walk).
    void openFromMenu(const QString &entry)
    {
        auto *menu = new MenuDrawerState(this);
        QObject::connect(menu, &MenuDrawerState::navigated, menu, &QObject::deleteLater);
        menu->activate(entry);
    }

    // The demo credentials, the back-office role and the organisation from the login screen: the
    // dashboard, whose password warning (the demo password is the user name) is answered "later".
    void signInToTheDashboard(LoginPageState *login, bool changePasswordNow = false)
    {
        usuarioController().setText(test::demo::kUserName);
        claveController().setText(test::demo::kPassword);
        login->login();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ConfigPage"; }));
        auto *cfg = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
        QVERIFY(cfg);
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        cfg->selectRole(test::demo::kAdminRole);
        QVERIFY(settle([cfg] { return cfg->organizations().size() == 2 && !cfg->busy(); }));
        cfg->selectOrganization(test::demo::kBellaVista);
        cfg->continueSession();
        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList{"DashboardPage"}; }));
        if (!changePasswordNow) {
            answerPasswordWarningLater();
            return;
        }
        // "changePasswordNow" opens the password page, whose back action returns to the dashboard
        QVERIFY(topDialogIs(QStringLiteral("PasswordWarningDialog")));
        QVERIFY(click(QStringLiteral("changePasswordNowButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"SettingsContentPage"; }));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(Navigator::instance().routes().last().args.value(QStringLiteral("content")).toString(),
                 QStringLiteral("ChangePasswordCard"));
        snapshot(QStringLiteral("password-page"));
        QVERIFY(test::windowAtRest());
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        QCOMPARE(Dialogs::instance().count(), 0);
    }

    // The sign-in's first dashboard warns of the demo password after its first frame: "later".
    void answerPasswordWarningLater()
    {
        QVERIFY(topDialogIs(QStringLiteral("PasswordWarningDialog")));
        QVERIFY(click(QStringLiteral("maybeLaterButton")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
    }

    // A dashboard opened again in the same sign-in (from the menu, back from a list): its first
    // frame shown, no password warning (once per sign-in is enough), and no dashboard under it.
    void noPasswordWarningAgain()
    {
        QVERIFY(settle([] {
            auto *d = dashboardState();
            return d && d->passwordChecked();
        }));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(Navigator::instance().pages(), QStringList{"DashboardPage"});
    }

private slots:
    void initTestCase()
    {
        fx = std::make_unique<test::SimFixture>();
        warnings = std::make_unique<test::WarningCollector>();
        test::run(runStartup(defaultStartupHooks()));
        QQuickWindow *window = mainWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // the window the user works in has the keyboard (an X server without a window manager
        // gives it to no window by itself): its shortcuts, Alt+Left among them, answer
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
    }

    void cleanupTestCase()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        // what the dialogs and screens left under way has ended, and what they left to delete is gone
        test::requestsSettled();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainApp::instance().dispose();
        warnings.reset();
        fx.reset();
    }

    // 1. The server through the gear dialog, the demo credentials, the back-office role and the
    // organisation: the dashboard.
    void signInAsTheBackOffice()
    {
        auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
        QVERIFY(login);
        login->openServerDialog();
        QVERIFY(topDialogIs(QStringLiteral("ServerDialog")));
        login->urlController().setText(fx->url());
        login->terminalController().setText(QString());
        const bool anotherServer = Base::url != std::optional<QString>(fx->url());
        const bool anotherTerminal = terminalIdFromText(QString()) != POS::terminalId; // the field left empty
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        if (anotherServer) { // asked first, for what this computer keeps goes
            QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
            Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        }
        if (anotherServer || anotherTerminal) { // what changed is said saved
            QVERIFY(topDialogIs(QStringLiteral("InfoDialog")));
            Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        }
        QCOMPARE(Base::url, std::optional<QString>(fx->url()));

        signInToTheDashboard(login);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!POS::isPOS);
        snapshot(QStringLiteral("dashboard"));
        noWarnings();
    }

    // 2. "Mis órdenes" from the menu: the order cards, newest first.
    void openTheHistory()
    {
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        auto *s = history();
        QVERIFY(s);
        QVERIFY(settle([s] { return idle(s); }));
        QCOMPARE(inside(s)._orders.size(), std::size_t(50));
        QCOMPARE(inside(s)._totalCount, qint64(275));
        QCOMPARE(numberOf(inside(s)._orders.front()), QStringLiteral("10233"));
        for (std::size_t i = 1; i < inside(s)._orders.size(); ++i)
            QVERIFY(jsonAsText(inside(s)._orders[i - 1], "Created") >= jsonAsText(inside(s)._orders[i], "Created"));
        QCOMPARE(s->rangeText(), QStringLiteral("Mostrando 1–50 de 275 movimientos"));
        auto *list = findItem(mainWindow()->contentItem(), QStringLiteral("historyList"));
        QVERIFY(list);
        QVERIFY(settle([list] { return list->property("count").toInt() == 50; }));
        snapshot(QStringLiteral("history"));
        noWarnings();
    }

    // 3. Next until the last order: the pages follow what they hold (50 orders each here, no
    // receipts), so every order is reachable and the last page says which ones it shows.
    void pageToTheEnd()
    {
        auto *s = history();
        QVERIFY(s);
        int pages = 1;
        while (s->canNext()) {
            s->nextPage();
            QVERIFY(settle([s, pages] { return s->page() == pages && idle(s); }));
            ++pages;
        }
        QCOMPARE(pages, 6);
        QCOMPARE(inside(s)._orders.size(), std::size_t(25));
        QCOMPARE(s->pageCount(), 6);
        QVERIFY(!s->canNext());
        QCOMPARE(s->rangeText(), QStringLiteral("Mostrando 251–275 de 275 movimientos"));
        // scrolled down to the range text and the page bar
        QVERIFY(test::windowAtRest({QStringLiteral("historyList")}));
        QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("historyList")), "positionViewAtEnd");
        snapshot(QStringLiteral("last-page"));
        noWarnings();
    }

    // 4. Pull to refresh: back on the first page.
    void pullToRefresh()
    {
        auto *s = history();
        QVERIFY(s);
        s->refresh();
        QVERIFY(settle([s] { return s->page() == 0 && idle(s) && !s->isRefreshing(); }));
        QCOMPARE(numberOf(inside(s)._orders.front()), QStringLiteral("10233"));
        snapshot(QStringLiteral("refreshed"));
        noWarnings();
    }

    // 5. An order opened from its card and left with Alt+Left.
    void openAnOrderAndComeBack()
    {
        auto *s = history();
        QVERIFY(s);
        s->openEntry(0);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderDetailPage"; }));
        snapshot(QStringLiteral("order-detail"));
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s; }));
        QCOMPARE(Navigator::instance().pages(), QStringList({"DashboardPage", "OrderListPage"}));
        noWarnings();
    }

    // 6. With the server slow, the screen opened again shows the stored page at once under
    // the sync banner, then the server's.
    void storedPageWhileTheServerIsSlow()
    {
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        // one dashboard, opened anew: none piled up under it
        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList({"DashboardPage"}); }));
        noPasswordWarningAgain();
        const auto toasts = ToastMessage::instance().history().size();
        // the server's page held until the stored one has been seen under the banner
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        auto *s = history();
        QVERIFY(s);
        QVERIFY(settle([s] { return s->isSyncing(); }));
        QCOMPARE(inside(s)._orders.size(), std::size_t(50));
        QVERIFY(test::windowAtRest()); // the page of the earlier visit has gone with its transition
        QPointer<QQuickItem> banner = findItem(mainWindow()->contentItem(), QStringLiteral("syncBanner"));
        QVERIFY(banner);
        QVERIFY(settle([banner] { return banner && banner->isVisible(); }));
        snapshot(QStringLiteral("sync-banner"));
        QVERIFY(settle([this] { return fx->sim().heldCount() == 1; }));
        fx->sim().releaseHeld();
        QVERIFY(settle([s] { return idle(s); }));
        QCOMPARE(ToastMessage::instance().history().size(), toasts);
        noWarnings();
    }

    // 7. Back to the dashboard: no second warning of the password in this sign-in.
    void backToTheDashboard()
    {
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noPasswordWarningAgain();
        snapshot(QStringLiteral("dashboard-again"));
        noWarnings();
    }

    // 8. A refresh on the bar card empties both chart caches; the dashboard opened again from the
    // menu shows the skeleton while the category chart is read (slowly), without the password
    // warning (it came once, at the sign-in), then both cards with the simulator's figures.
    void dashboardSkeletonWarningAndCards()
    {
        // the dashboard shown again builds its cards once its charts are read
        QVERIFY(settle([] {
            auto *d = dashboardState();
            return d && d->barCard() && d->pieCard();
        }));
        auto *first = dashboardState();
        QVERIFY(click(QStringLiteral("barRefresh")));
        QVERIFY(settle([first] { return !first->barCard()->isLoading(); }));
        QVERIFY(salesYTDBySalesRepCache && !salesPerDayByProductCategoryCache);

        // the category chart held until the skeleton and the warning have been seen
        fx->sim().failNext("GET", QStringLiteral("/api/v1/charts/"), velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        openFromMenu(QStringLiteral("dashboard"));
        QVERIFY(settle([first] { return Navigator::instance().currentPage() == u"DashboardPage" && dashboardState() != first; }));
        auto *s = dashboardState();
        QVERIFY(s->isLoading());
        QVERIFY(settle([] {
            return test::shownItem(QStringLiteral("dashboardSkeleton")) != nullptr;
        }));
        QVERIFY(s->isLoading());
        noPasswordWarningAgain();
        QVERIFY(s->isLoading());
        snapshot(QStringLiteral("skeleton"));
        QVERIFY(settle([this] { return fx->sim().heldCount() == 1; }));
        fx->sim().releaseHeld();
        QVERIFY(settle([s] { return !s->isLoading(); }));

        // the simulator's rows of this month and of today, totalled
        const QDate today = QDate::currentDate();
        const MetricTotals byRep = totalMetricRows(*salesYTDBySalesRepCache, monthPeriod(today, 0));
        const MetricTotals byCategory = totalMetricRows(*salesPerDayByProductCategoryCache, dayPeriod(today, 0));
        QVERIFY(!byRep.empty() && !byCategory.empty());
        QCOMPARE(inside(s->barCard())._totals, byRep);
        QCOMPARE(inside(s->pieCard())._totals, byCategory);
        QCOMPARE(s->barCard()->area(), QStringLiteral("chart"));
        QCOMPARE(s->pieCard()->area(), QStringLiteral("chart"));
        snapshot(QStringLiteral("bar-card"));
        scrollDashboardTo(QStringLiteral("pieChartArea"));
        snapshot(QStringLiteral("pie-card"));
        scrollDashboardTo(QStringLiteral("myOrdersButton"));
        noWarnings();
    }

    // 9. A month back on the bar card, a day back on the pie card, then a refresh that reads
    // both charts again.
    void dashboardPeriodsAndRefresh()
    {
        auto *s = dashboardState();
        QVERIFY(s);
        const QDate today = QDate::currentDate();
        scrollDashboardTo(QStringLiteral("barPeriodHeader"));
        QVERIFY(click(QStringLiteral("barPrevious")));
        QCOMPARE(s->barCard()->periodText(), monthPeriodLabel(-1));
        QVERIFY(settle([s] { return s->barCard()->animationKey() > 0 && idle(s->barCard()); }));
        QCOMPARE(inside(s->barCard())._totals, totalMetricRows(*salesYTDBySalesRepCache, monthPeriod(today, -1)));
        snapshot(QStringLiteral("month-back"));
        QVERIFY(click(QStringLiteral("barCurrentPeriod")));
        QVERIFY(settle([s] { return s->barCard()->offset() == 0 && idle(s->barCard()); }));

        scrollDashboardTo(QStringLiteral("piePeriodHeader"));
        QVERIFY(click(QStringLiteral("piePrevious")));
        QCOMPARE(s->pieCard()->periodText(), QStringLiteral("Ayer"));
        QVERIFY(settle([s] { return s->pieCard()->animationKey() > 0 && idle(s->pieCard()); }));
        QCOMPARE(inside(s->pieCard())._totals, totalMetricRows(*salesPerDayByProductCategoryCache, dayPeriod(today, -1)));
        snapshot(QStringLiteral("day-back"));

        const int reads = fx->sim().countRequests(QStringLiteral("/api/v1/charts/"));
        scrollDashboardTo(QStringLiteral("piePeriodHeader"));
        QVERIFY(click(QStringLiteral("pieRefresh")));
        QVERIFY(settle([s] { return idle(s->pieCard()); }));
        QCOMPARE(s->pieCard()->offset(), -1); // the period stays
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/charts/")), reads + 1);
        QVERIFY(!salesYTDBySalesRepCache); // the bar card reads again on its next load
        snapshot(QStringLiteral("refreshed-day"));
        noWarnings();
    }

    // 10. Days back to one outside the category chart's seven days: the empty state, whose sheet
    // offers the session's sales types and starts an order of the chosen one; back to the
    // dashboard with Alt+Left.
    void emptyDayStartsAnOrder()
    {
        auto *s = dashboardState();
        QVERIFY(s);
        while (s->pieCard()->offset() > -7) {
            const int offset = s->pieCard()->offset();
            QVERIFY(click(QStringLiteral("piePrevious")));
            QVERIFY(settle([s, offset] { return s->pieCard()->offset() == offset - 1; }));
        }
        QVERIFY(settle([s] { return idle(s->pieCard()) && s->pieCard()->area() == u"empty"; }));
        QVERIFY(inside(s->pieCard())._totals.empty());
        snapshot(QStringLiteral("empty-day"));

        QVERIFY(click(QStringLiteral("newOrderButton")));
        QVERIFY(topDialogIs(QStringLiteral("ChooseDialog")));
        const auto sheet = Dialogs::instance().top();
        QCOMPARE(sheet->args.value(QStringLiteral("title")).toString(), QStringLiteral("Tipo de operación comercial"));
        const QVariantList options = sheet->args.value(QStringLiteral("options")).toList();
        const auto offered = offeredDocTypes(POS::docTypesComplete, POS::refundDocTypeId);
        QCOMPARE(options.size(), qsizetype(offered.size()));
        QVERIFY(!offered.empty());
        snapshot(QStringLiteral("order-sheet"));
        Dialogs::instance().answer(sheet->handle, options.first().toMap().value(QStringLiteral("value")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        const QVariantMap args = Navigator::instance().routes().last().args;
        QCOMPARE(args.value(QStringLiteral("doctypeID")).toLongLong(), *offered.front().id);
        QCOMPARE(args.value(QStringLiteral("orderName")).toString(), offered.front().name);
        QCOMPARE(args.value(QStringLiteral("isRefund")), QVariant(false));
        snapshot(QStringLiteral("first-order"));
        // Alt+Left again while a field of the screen, still loading on a slow machine, took it
        // (pressed again only once the screen has loaded and the window has come to rest after the
        // press before)
        QVERIFY(settle([s] {
            if (Navigator::instance().currentState() == s)
                return true;
            auto *order = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
            if (order && test::orderScreenLoaded(order) && test::windowAtRest())
                QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
            return Navigator::instance().currentState() == s;
        }));
        QVERIFY(test::windowAtRest()); // the order screen slides away
        scrollDashboardTo(QStringLiteral("piePeriodHeader"));
        QVERIFY(click(QStringLiteral("pieCurrentPeriod")));
        QVERIFY(settle([s] { return s->pieCard()->offset() == 0 && idle(s->pieCard()); }));
        scrollDashboardTo(QStringLiteral("myOrdersButton"));
        noWarnings();
    }

    // 11. The dashboard opened again from the menu, over the customer list and back from it:
    // one dashboard each time, no second password warning in this sign-in, and the month's total
    // the server's of now.
    void dashboardOpenedAgainWarnsOnce()
    {
        auto *before = dashboardState();
        openFromMenu(QStringLiteral("dashboard"));
        QVERIFY(settle([before] { return dashboardState() && dashboardState() != before; }));
        noPasswordWarningAgain();
        openFromMenu(QStringLiteral("customers"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(test::windowAtRest());
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noPasswordWarningAgain();
        QVERIFY(!Navigator::instance().canPop()); // no back arrow to an older dashboard
        auto *s = dashboardState();
        QVERIFY(settle([s] { return !s->isLoading() && s->barCard() && !s->barCard()->isLoading(); }));
        const MetricTotals byRep = totalMetricRows(*salesYTDBySalesRepCache, monthPeriod(QDate::currentDate(), 0));
        QCOMPARE(inside(s->barCard())._totals, byRep);
        snapshot(QStringLiteral("dashboard-back-from-customers"));
        noWarnings();
    }

    // 12. Two back presses within 2 seconds: the hint, then the login screen with empty fields in
    // place of the dashboard; signed in again, the password warning comes again (a new sign-in),
    // its "changePasswordNow" opens the password page, and the walk goes on from the dashboard.
    void twoBackPressesSignOut()
    {
        QVERIFY(dashboardState());
        const int depth = Navigator::instance().depth();
        // the program's clock stands still between the presses: the second comes within the two
        // seconds however long the machine takes to picture the hint
        const QDateTime pressed = QDateTime::currentDateTime();
        Clock::set([pressed] { return pressed; });
        const auto clockBack = qScopeGuard([] { Clock::reset(); });
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return BottomNotice::instance().shown(); }));
        QCOMPARE(BottomNotice::instance().text(), QStringLiteral("Presione nuevamente para cerrar sesión"));
        QVERIFY(test::windowAtRest({QStringLiteral("bottomNoticeBar")}));
        snapshot(QStringLiteral("logout-hint"));
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"LoginPage"; }));
        Clock::reset();
        QCOMPARE(Navigator::instance().depth(), depth); // the dashboard's route replaced
        QVERIFY(usuarioController().text().isEmpty() && claveController().text().isEmpty());
        QVERIFY(!Token::auth);
        snapshot(QStringLiteral("signed-out"));

        auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
        QVERIFY(login);
        signInToTheDashboard(login, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(settle([] { return dashboardState() && !dashboardState()->isLoading(); }));
        noWarnings();
    }

    // 12b. Signed out through the menu, English chosen in the login screen's language list and
    // signed in again: the dashboard, the menu with its section headers, the history, an order's
    // detail, the products, the customers and the settings show no Spanish of the text tables.
    // Then Spanish again the same way, and the walk goes on from the dashboard.
    void englishModeThroughTheWindow()
    {
        const test::SpanishLeft spanish(test::serverTexts(fx->sim()));
        QVERIFY(spanish.valid());
        // what the window shows in Spanish once at rest, named by the screen
        const auto spanishLeft = [&](const QString &where) {
            if (!test::windowAtRest())
                return where + QStringLiteral(": never at rest");
            const QStringList left = spanish.in(mainWindow());
            return left.isEmpty() ? QString() : where + QStringLiteral(":\n") + left.join(u'\n');
        };
        const auto signOutAndChoose = [&](const QString &language) {
            QVERIFY(click(QStringLiteral("menuButton")));
            QVERIFY(click(QStringLiteral("logoutEntry")));
            QVERIFY(click(QStringLiteral("confirmDialogAccept")));
            QVERIFY(settle([] { return Navigator::instance().currentPage() == u"LoginPage"; }));
            QVERIFY(click(QStringLiteral("dropdownField")));
            QVERIFY(click(QStringLiteral("dropdownRow") + QString::number(language == u"en" ? 1 : 0)));
            QVERIFY(settle([language] { return Localization::instance().language() == language; }));
            auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
            QVERIFY(login);
            signInToTheDashboard(login);
        };

        // a failure below leaves the later steps in Spanish still
        const auto spanishAfter = qScopeGuard([] { Localization::instance().setLanguage(QStringLiteral("es")); });
        QString left;
        signOutAndChoose(QStringLiteral("en"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(settle([] { return dashboardState() && !dashboardState()->isLoading(); }));
        left = spanishLeft(QStringLiteral("dashboard"));
        QVERIFY2(left.isEmpty(), qPrintable(left));
        QVERIFY(click(QStringLiteral("menuButton")));
        left = spanishLeft(QStringLiteral("menu"));
        QVERIFY2(left.isEmpty(), qPrintable(left));
        snapshot(QStringLiteral("english-menu"));
        QVERIFY(click(QStringLiteral("menuEntry_myOrders")));
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        left = spanishLeft(QStringLiteral("history"));
        QVERIFY2(left.isEmpty(), qPrintable(left));
        s->openEntry(0);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderDetailPage"; }));
        QVERIFY(test::requestsSettled());
        left = spanishLeft(QStringLiteral("order detail"));
        QVERIFY2(left.isEmpty(), qPrintable(left));
        snapshot(QStringLiteral("english-order"));
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        const QList<std::pair<QString, QString>> screens{{QStringLiteral("products"), QStringLiteral("ProductListPage")},
                                                         {QStringLiteral("customers"), QStringLiteral("BPartnerListPage")},
                                                         {QStringLiteral("settings"), QStringLiteral("SettingsPage")}};
        for (const auto &[entry, page] : screens) {
            QVERIFY(click(QStringLiteral("menuButton")));
            QVERIFY(click(QStringLiteral("menuEntry_") + entry));
            QVERIFY(settle([page] { return Navigator::instance().currentPage() == page; }));
            QVERIFY(test::requestsSettled());
            left = spanishLeft(page);
            QVERIFY2(left.isEmpty(), qPrintable(left));
        }
        snapshot(QStringLiteral("english-settings"));

        signOutAndChoose(QStringLiteral("es"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(settle([] { return dashboardState() && !dashboardState()->isLoading(); }));
        noWarnings();
    }

    // 8. "Mis órdenes" again; the search drawer finds the orders of a customer by part of
    // the name, typed in capitals.
    void findOrdersByCustomerThroughTheDrawer()
    {
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        auto *s = history();
        QVERIFY(s);
        QVERIFY(settle([s] { return idle(s); }));
        const QString name = customerOf(inside(s)._orders.front());
        QVERIFY(name.size() >= 6);
        const QString part = name.mid(1, 5).trimmed();
        QVERIFY(tapItem(QStringLiteral("searchButton")));
        QVERIFY(settle([s] { return s->search()->drawerOpen(); }));
        QVERIFY(tapItem(QStringLiteral("customerField")));
        typeText(part.toUpper());
        QCOMPARE(s->search()->pending().customerText, part.toUpper());
        snapshot(QStringLiteral("search-drawer"));
        QVERIFY(tapItem(QStringLiteral("searchDrawerButton")));
        QVERIFY(settle([s, part] { return idle(s) && inside(s)._appliedCriteria.customerText == part.toUpper(); }));
        QVERIFY(!s->search()->drawerOpen());
        QVERIFY(!inside(s)._orders.empty());
        for (const Json &o : inside(s)._orders)
            QVERIFY2(customerOf(o).contains(part, Qt::CaseInsensitive), qPrintable(customerOf(o)));
        QVERIFY(findItem(mainWindow()->contentItem(), QStringLiteral("criteriaDot"))->isVisible());
        snapshot(QStringLiteral("found-by-customer"));
        noWarnings();
    }

    // 9. Status "Completado" and "Solo mis movimientos" pinned; back on the dashboard and
    // into the screen again, the same criteria and the dot.
    void pinCompletedAndOnlyMine()
    {
        auto *s = history();
        QVERIFY(s);
        QVERIFY(tapItem(QStringLiteral("searchButton")));
        QVERIFY(settle([s] { return s->search()->drawerOpen(); }));
        inside(s)._customerTextController.clear();
        s->search()->setPendingDocStatus(QStringLiteral("CO")); // the status list's "Completado"
        QVERIFY(tapItem(QStringLiteral("onlyMineSwitch")));
        QVERIFY(settle([s] { return s->search()->pending().onlyMyMovements; }));
        snapshot(QStringLiteral("pin-draft"));
        QVERIFY(tapItem(QStringLiteral("pinButton")));
        QVERIFY(settle([s] { return idle(s) && s->search()->hasPinnedFilters() && inside(s)._appliedCriteria.docStatus; }));
        const QString key = s->search()->_pinnedFiltersKey();
        QCOMPARE(Preferences::instance().getString(key).value_or(QString()),
                 QStringLiteral(R"({"customerText":"","documentText":"","docStatus":"CO","onlyMyMovements":true,"organizationId":null})"));
        // the drawer has slid out
        QVERIFY(settle([] {
            auto *field = findItem(mainWindow()->contentItem(), QStringLiteral("customerField"));
            return !field || !field->isVisible();
        }));

        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noPasswordWarningAgain(); // the history's back action opens the dashboard anew
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        s = history();
        QVERIFY(s);
        QVERIFY(settle([s] { return idle(s) && s->hasCriteria(); }));
        QCOMPARE(inside(s)._appliedCriteria.docStatus, std::optional<QString>(QStringLiteral("CO")));
        QVERIFY(inside(s)._appliedCriteria.onlyMyMovements);
        QVERIFY(s->search()->hasPinnedFilters());
        for (const Json &o : inside(s)._orders)
            QCOMPARE(o["DocStatus"], Json("CO"));
        QVERIFY(test::windowAtRest()); // the earlier screen has gone with its transition
        QVERIFY(findItem(mainWindow()->contentItem(), QStringLiteral("criteriaDot"))->isVisible());
        QVERIFY(tapItem(QStringLiteral("searchButton")));
        QVERIFY2(settle([s] { return s->search()->drawerOpen(); }), qPrintable(QStringLiteral("dialogs %1 pages %2").arg(Dialogs::instance().count()).arg(Navigator::instance().pages().join(u','))));
        snapshot(QStringLiteral("pinned-again"));
        noWarnings();
    }

    // 10. Clear: the list without filters, the pins kept; then reset: the pins gone.
    void clearThenResetThePins()
    {
        auto *s = history();
        QVERIFY(s && s->search()->drawerOpen());
        QVERIFY(tapItem(QStringLiteral("clearSearchButton")));
        QVERIFY(settle([s] { return idle(s) && inside(s)._appliedCriteria.isEmpty(); }));
        QVERIFY(!findItem(mainWindow()->contentItem(), QStringLiteral("criteriaDot"))->isVisible());
        QVERIFY(Preferences::instance().contains(s->search()->_pinnedFiltersKey()));
        QCOMPARE(inside(s)._totalCount, qint64(275));
        snapshot(QStringLiteral("cleared"));
        QVERIFY(tapItem(QStringLiteral("searchButton")));
        QVERIFY(settle([s] { return s->search()->drawerOpen(); }));
        QVERIFY(tapItem(QStringLiteral("resetPinsButton")));
        QVERIFY(settle([s] { return idle(s) && !s->search()->hasPinnedFilters() && !s->search()->drawerOpen(); }));
        QVERIFY(!Preferences::instance().contains(s->search()->_pinnedFiltersKey()));
        QVERIFY(inside(s)._appliedCriteria.isEmpty());
        snapshot(QStringLiteral("pins-reset"));
        noWarnings();
    }

    // 11. The shown page narrowed by a typed text, then by a document-type chip.
    void filterTheShownPage()
    {
        auto *s = history();
        QVERIFY(s);
        QVERIFY(test::windowAtRest()); // the drawer has slid out
        const QString name = customerOf(inside(s)._orders.front());
        const QString part = name.left(4);
        QVERIFY(tapItem(QStringLiteral("localFilterField")));
        typeText(part.toLower());
        QVERIFY(settle([s] { return !inside(s)._localFilterText.isEmpty(); }));
        const int shown = s->entries()->rowCount();
        QVERIFY(shown > 0);
        for (const Json &o : s->_getFilteredOrders())
            QVERIFY(customerOf(o).contains(part, Qt::CaseInsensitive) || numberOf(o).contains(part, Qt::CaseInsensitive));
        QVERIFY(s->rangeText().startsWith(QStringLiteral("Mostrando %1 de ").arg(shown)));
        snapshot(QStringLiteral("page-filtered-by-text"));
        inside(s)._localFilterController.clear();
        QVERIFY(tapItem(QStringLiteral("chip_docType")));
        QVERIFY(settle([s] { return inside(s)._docTypeFilter.has_value(); }));
        const QString type = *inside(s)._docTypeFilter;
        QVERIFY(s->entries()->rowCount() > 0);
        for (const HistoryEntry &e : s->entries()->entries()) {
            QVERIFY(std::holds_alternative<Json>(e));
            QCOMPARE(jsonAsText(*member(std::get<Json>(e), "doctypetarget"), "name"), std::optional<QString>(type));
        }
        snapshot(QStringLiteral("page-filtered-by-type"));
        QVERIFY(tapItem(QStringLiteral("chip_all")));
        QVERIFY(settle([s] { return !inside(s)._docTypeFilter && s->entries()->rowCount() == int(inside(s)._orders.size() + inside(s)._receipts.size()); }));
        noWarnings();
    }

    // 12. The list pulled down by the mouse: the hint fills its ring, and once the pull passes
    // the trigger it turns into the sync card while the server is asked.
    void pullShowsTheHintThenTheSyncCard()
    {
        auto *s = history();
        QVERIFY(s);
        auto *list = findItem(mainWindow()->contentItem(), QStringLiteral("historyList"));
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QVERIFY(test::windowAtRest({QStringLiteral("historyList")}));
        // the server's page held until the sync card has been seen
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        QWindow *window = mainWindow();
        QPoint at = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        bool hintSeen = false;
        for (int step = 0; step < 60 && !inside(s)._isRefreshing; ++step) {
            at += QPoint(0, 6);
            QTest::mouseMove(window, at, 16);
            const qreal pulled = list->property("pulled").toReal();
            if (!hintSeen && pulled > 50 && pulled < 90) {
                auto *hint = findItem(mainWindow()->contentItem(), QStringLiteral("pullHint"));
                QVERIFY(hint && hint->isVisible());
                snapshot(QStringLiteral("pull-hint"));
                hintSeen = true;
            }
        }
        QVERIFY(hintSeen);
        QVERIFY(s->isRefreshing());
        QPointer<QQuickItem> card;
        QVERIFY(settle([&] {
            card = findItem(mainWindow()->contentItem(), QStringLiteral("pullSyncCard"));
            return card && card->isVisible();
        }));
        QVERIFY(test::windowAtRest({QStringLiteral("pullSyncCard")}));
        snapshot(QStringLiteral("pull-sync-card"));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(settle([this] { return fx->sim().heldCount() == 1; }));
        fx->sim().releaseHeld();
        QVERIFY(settle([s] { return idle(s) && !s->isRefreshing(); }));
        noWarnings();
    }

    // 13. Back on the dashboard; with the server slow, the screen opened again shows the
    // stored page under the sync card and its orb, in the light and the dark theme.
    void syncCardOverTheStoredPageInBothThemes()
    {
        for (const bool dark : {false, true}) {
            QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
            QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
            noPasswordWarningAgain(); // the history's back action opens the dashboard anew
            if (appThemeNotifier().isDark() != dark) {
                ThemeSwitcherController::instance().toggleTheme(QPointF(0, 0));
                QVERIFY(settle([] { return !ThemeSwitcherController::instance().animating(); }));
            }
            QCOMPARE(appThemeNotifier().isDark(), dark);
            // the server's page held until the sync card has been seen
            fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
            const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
            openFromMenu(QStringLiteral("myOrders"));
            QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
            auto *s = history();
            QVERIFY(s);
            QVERIFY(settle([s] { return s->isSyncing(); }));
            QVERIFY(test::windowAtRest());
            QPointer<QQuickItem> orb;
            QVERIFY(settle([&] {
                auto *card = findItem(mainWindow()->contentItem(), QStringLiteral("syncBanner"));
                orb = card ? findItem(card, QStringLiteral("thinkingOrb")) : nullptr;
                return orb && orb->isVisible() && orb->property("paints").toInt() > 1;
            }));
            snapshot(dark ? QStringLiteral("sync-card-dark") : QStringLiteral("sync-card-light"));
            QVERIFY(settle([this] { return fx->sim().heldCount() == 1; }));
            fx->sim().releaseHeld();
            QVERIFY(settle([s] { return idle(s); }));
        }
        // the light theme again, and the dashboard
        ThemeSwitcherController::instance().toggleTheme(QPointF(0, 0));
        QVERIFY(settle([] { return !ThemeSwitcherController::instance().animating(); }));
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noPasswordWarningAgain(); // the history's back action opens the dashboard anew
        QVERIFY(!appThemeNotifier().isDark());
        noWarnings();
    }

    // 8. A sale completed in the back office opens its detail: the line, the tax group and the
    // totals on the receipt card; the back arrow returns to a fresh sale, then the dashboard.
    // A sale of two tins of tuna completed from the order screen of that document type: its
    // detail opens (the back office's way), with the order screen under it.
    OrderNewPageState *sellTwoTins(qint64 docTypeId, const QString &docTypeName)
    {
        OrderNewPageArgs args;
        args.doctypeID = docTypeId;
        args.orderName = docTypeName;
        auto *sale = test::openOrderScreen(args);
        if (!sale)
            return nullptr;
        inside(sale)._customerId = 1000006;
        sale->lines()._insertLine(OrderEntryLine::fromOpenMap(Json::parse(
            R"({"id":1000012,"name":"Atún","price":1.35,"PriceList":1.35,"quantity":2,"C_Tax_ID":1000000,"priceSyncState":"valid"})")));
        sale->_recalculateSummary();
        sale->_validateForm();
        if (!inside(sale)._canProcess)
            return nullptr;
        sale->completeSale();
        if (!topDialogIs(QStringLiteral("ConfirmDialog")))
            return nullptr;
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        return settle([] { return orderDetail() != nullptr; }) ? sale : nullptr;
    }

    void completeASaleAndSeeItsDetail()
    {
        const int depth = Navigator::instance().depth();
        auto *sale = sellTwoTins(1000001, QStringLiteral("Orden Estándar"));
        QVERIFY(sale);
        auto *detail = orderDetail();
        QCOMPARE(detail->lines().size(), 1);
        QCOMPARE(detail->lines().at(0).toMap().value("priceLine").toString(), QStringLiteral("2 x $1.35"));
        QCOMPARE(detail->lines().at(0).toMap().value("total").toString(), QStringLiteral("$2.89"));
        QCOMPARE(detail->grossTotal(), QStringLiteral("$2.70"));
        QCOMPARE(detail->taxRows().size(), 1);
        QCOMPARE(detail->taxRows().at(0).toMap().value("amount").toString(), QStringLiteral("$0.19"));
        QCOMPARE(detail->finalTotal(), QStringLiteral("$2.89"));
        // each row as tall as its wrapped name and its quantity: no separator crosses a text
        QVERIFY(test::windowAtRest());
        QVERIFY2(linesLeaveTheirSeparatorsClear(), "a line's texts run into the next separator");
        QVERIFY(settle([] { return findItem(mainWindow()->contentItem(), QStringLiteral("finalTotalBox")) != nullptr; }));
        snapshot(QStringLiteral("sale-detail"));
        QVERIFY(QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("backButton")), "clicked"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QVERIFY(settle([sale] { return !sale->isProcessing(); }));
        while (Navigator::instance().depth() > depth)
            Navigator::instance().pop();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noWarnings();
    }

    // 9. Order 10225 from "Mis órdenes": its electronic-invoice block with the QR code; the A4
    // document shared; order 10231's rejected invoice sent again (green notice, the list read
    // again); a credit memo made from order 10232's detail; back to the dashboard.
    void orderDetailActions()
    {
        auto recorder = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(recorder);
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        auto *list = history();

        QVERIFY(openOrderNumbered(QStringLiteral("10225")));
        auto *detail = orderDetail();
        QVERIFY(settle([detail] { return detail->hasElectronicInvoice(); }));
        QVERIFY(!detail->showRetryFE());
        QVERIFY(settle([] {
            QQuickItem *qr = findItem(mainWindow()->contentItem(), QStringLiteral("electronicInvoiceQr"));
            return qr && qr->isVisible() && qr->property("valid").toBool();
        }));
        snapshot(QStringLiteral("detail-electronic-invoice"));
        QVERIFY(QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("action_share")), "clicked"));
        QVERIFY(settle([&] { return recorder->shared.size() == 1; }));
        QCOMPARE(recorder->shared[0].fileName, QStringLiteral("Pedido_10225.pdf"));
        QVERIFY(recorder->shared[0].pdf.startsWith("%PDF"));
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));

        QVERIFY(openOrderNumbered(QStringLiteral("10231")));
        detail = orderDetail();
        QVERIFY(settle([detail] { return detail->showRetryFE(); }));
        snapshot(QStringLiteral("detail-rejected-invoice"));
        BottomNotice::instance().clearHistory();
        fx->sim().clearRequests();
        QVERIFY(QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("retryFEButton")), "clicked"));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        snapshot(QStringLiteral("resend-confirmation"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([list] { return Navigator::instance().currentState() == list; }));
        QCOMPARE(BottomNotice::instance().history().size(), 1);
        QCOMPARE(BottomNotice::instance().history().front().background->name(), QStringLiteral("#4caf50"));
        QVERIFY(settle([&] { return !fx->sim().requestsTo(QStringLiteral("/api/v1/models/C_Order"), "GET").empty() && idle(list); }));
        QVERIFY(settle([] {
            QQuickItem *bar = findItem(mainWindow()->contentItem(), QStringLiteral("bottomNoticeBar"));
            return bar && bar->isVisible();
        }));
        snapshot(QStringLiteral("resent-notice"));

        QVERIFY(openOrderNumbered(QStringLiteral("10232")));
        detail = orderDetail();
        QVERIFY(detail->buttonActions().contains(QStringLiteral("arc")));
        fx->sim().clearRequests();
        QVERIFY(QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("action_arc")), "clicked"));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        snapshot(QStringLiteral("credit-memo-confirmation"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([list] { return Navigator::instance().currentState() == list; }));
        QCOMPARE(fx->sim().requestsTo(QStringLiteral("/api/v1/processes/qvt-invoicecreatecreditmemo"), "POST").size(), std::size_t(1));
        QVERIFY(settle([list] { return idle(list); }));
        snapshot(QStringLiteral("history-after-credit-memo"));

        PrintService::instance().setBackend(nullptr);
        // "Mis órdenes" took the place of the screen above the dashboard: back down to it
        while (Navigator::instance().currentPage() != u"DashboardPage" && Navigator::instance().depth() > 1)
            Navigator::instance().pop();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noWarnings();
    }

    // 7b. Details with an electronic invoice (the newest order's, an older one's, one whose
    // invoice was refused, with its reason and "resend" in the block, and the back office's sale,
    // which has no payment lines): no two items of the header (the QR block, the customer, the
    // date, the type, the status) overlap, on the full window, at 1280x800 and on a small one.
    void detailHeadersLeaveEachOtherInSight()
    {
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        QQuickWindow *window = mainWindow();
        const QSize size = window->size();
        const auto restoreSize = qScopeGuard([window, size] { window->resize(size); });
        const QStringList header{QStringLiteral("electronicInvoiceBlock"), QStringLiteral("customerName"),
                                 QStringLiteral("createdText"), QStringLiteral("statusPill")};
        // an order on credit: invoiced (electronically) without a payment line
        const int depth = Navigator::instance().depth();
        QVERIFY(sellTwoTins(1000003, QStringLiteral("Orden a Crédito")));
        const QString onCredit = numberOf(orderDetail()->order());
        QVERIFY(orderDetail()->payments().isEmpty());
        while (Navigator::instance().depth() > depth)
            Navigator::instance().pop();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        auto *list = history();
        QVERIFY(list);
        list->refresh();
        QVERIFY(settle([list] { return idle(list) && !list->isRefreshing(); }));
        for (const QString &number : {QStringLiteral("10233"), QStringLiteral("10225"), QStringLiteral("10231"), onCredit}) {
            QVERIFY2(openOrderNumbered(number), qPrintable(number));
            auto *detail = orderDetail();
            QVERIFY(settle([detail] { return detail->hasElectronicInvoice() || detail->showRetryFE(); }));
            for (const QSize at : {size, QSize(1280, 800), QSize(1024, 640)}) {
                window->resize(at);
                QVERIFY(test::windowAtRest(header));
                const QStringList covered = test::headerCovered();
                QVERIFY2(covered.isEmpty(), qPrintable(number + u' ' + covered.join(u", ")));
            }
            QVERIFY2(linesLeaveTheirSeparatorsClear(), qPrintable(number));
            snapshot(QStringLiteral("detail-header-") + number);
            window->resize(size);
            QVERIFY(test::windowAtRest(header));
            QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
            QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        }
        noWarnings();
    }

    // 8. The order cards' menus on a machine without a printer: a completed order printed (its
    // A4 document shared as a file) and its gift invoice.
    void printFromTheCards()
    {
        printer = std::make_shared<RecordingPrintBackend>(); // no printers at all
        PrintService::instance().setBackend(printer);
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        const int row = rowOffering(s, QStringLiteral("printGiftInvoice"));
        QVERIFY(row >= 0);
        const QString number = numberOf(std::get<Json>(s->entries()->entries()[std::size_t(row)]));

        QVERIFY(chooseFromCardMenu(row, QStringLiteral("printTicket")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        snapshot(QStringLiteral("print-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([this] { return printer->shared.size() == 1; }));
        QCOMPARE(printer->shared[0].fileName, sanitizedPdfFileName(QStringLiteral("Pedido_"), number));
        QCOMPARE(printer->shared[0].fileName.left(7), QStringLiteral("Pedido_"));
        QVERIFY(printer->shared[0].pdf.startsWith("%PDF"));
        QVERIFY(printer->jobs.empty());

        QVERIFY(chooseFromCardMenu(row, QStringLiteral("printGiftInvoice")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([this] { return printer->shared.size() == 2; }));
        QCOMPARE(printer->shared[1].fileName, sanitizedPdfFileName(QStringLiteral("Factura_Regalo_"), number));
        QVERIFY(printer->shared[1].pdf.startsWith("%PDF"));
        snapshot(QStringLiteral("printed-from-card"));
        noWarnings();
    }

    // 9. An order duplicated into a new one of its own type, and one converted into another
    // document type through the sheet of types; each left again without saving.
    void duplicateAndConvert()
    {
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        const int row = rowOffering(s, QStringLiteral("duplicate"));
        QVERIFY(row >= 0);
        const Json source = std::get<Json>(s->entries()->entries()[std::size_t(row)]);
        QVERIFY(chooseFromCardMenu(row, QStringLiteral("duplicate")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QVERIFY(settle([] { return !Navigator::instance().routes().last().args.isEmpty(); }));
        QVariantMap args = Navigator::instance().routes().last().args;
        QCOMPARE(args.value(QStringLiteral("sourceOrderId")).toLongLong(), orderIdOf(source).value_or(-1));
        QVERIFY(!args.value(QStringLiteral("isRefund")).toBool());
        QVERIFY(test::windowAtRest());
        snapshot(QStringLiteral("duplicated"));
        Navigator::instance().pop();
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s && idle(s); }));
        QVERIFY(test::windowAtRest()); // the order screen has slid away

        QVERIFY(chooseFromCardMenu(row, QStringLiteral("convert")));
        QVERIFY(topDialogIs(QStringLiteral("ChooseDialog")));
        const QVariantList options = Dialogs::instance().top()->args.value(QStringLiteral("options")).toList();
        QVERIFY(!options.isEmpty());
        const std::vector<ConvertOption> types = convertOptions(source);
        QCOMPARE(options.size(), qsizetype(types.size()));
        snapshot(QStringLiteral("convert-sheet"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, options.front().toMap().value(QStringLiteral("value")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        args = Navigator::instance().routes().last().args;
        QCOMPARE(args.value(QStringLiteral("sourceOrderId")).toLongLong(), orderIdOf(source).value_or(-1));
        QCOMPARE(args.value(QStringLiteral("doctypeID")).toLongLong(), types.front().id.value_or(-1));
        QCOMPARE(args.value(QStringLiteral("orderName")).toString(), types.front().name);
        QVERIFY(test::windowAtRest());
        snapshot(QStringLiteral("converted"));
        Navigator::instance().pop();
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s && idle(s); }));
        noWarnings();
    }

    // 9b. A paid sale converted into a quotation: the copy brings its lines but none of its
    // payments (the back office has no payment card to see or clear them), and the quotation
    // the server saves holds no payment.
    void convertAPaidSaleIntoAQuotation()
    {
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        const auto paid = [this](const Json &order) {
            const auto id = orderIdOf(order);
            for (const Json &p : fx->sim().table(QStringLiteral("C_POSPayment")).all())
                if (id && jsonRefId(p, "C_Order_ID") == id)
                    return true;
            return false;
        };
        const int row = rowOffering(s, QStringLiteral("convert"), paid);
        QVERIFY(row >= 0);
        const Json source = std::get<Json>(s->entries()->entries()[std::size_t(row)]);
        QVERIFY(chooseFromCardMenu(row, QStringLiteral("convert")));
        QVERIFY(topDialogIs(QStringLiteral("ChooseDialog")));
        const std::vector<ConvertOption> types = convertOptions(source);
        int quotation = -1;
        for (std::size_t i = 0; i < types.size(); ++i)
            if (types[i].id == 1000002)
                quotation = int(i);
        QVERIFY(quotation >= 0);
        Dialogs::instance().answer(Dialogs::instance().top()->handle, quotation);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *sale = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(sale);
        QVERIFY(settle([sale] { return !sale->lines().all().empty() && inside(sale)._prefillCustomerSet; }));
        for (const auto &[id, field] : inside(sale)._paymentControllers.entries())
            QVERIFY2(field->text().isEmpty(), qPrintable(field->text()));
        QVERIFY(settle([sale] { return inside(sale)._canProcess && !inside(sale)._isLoadingDocumentActions; }));
        snapshot(QStringLiteral("quotation-from-a-paid-sale"));
        fx->sim().clearRequests();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return orderDetail() != nullptr; }));
        const auto sent = fx->sim().lastRequest(QStringLiteral("/api/v1/windows/sales-order"), "POST");
        QVERIFY(sent);
        const Json body = sent->json();
        QCOMPARE(jsonRefId(body, "C_DocTypeTarget_ID"), std::optional<qint64>(1000002));
        QVERIFY(body.value("pos-payment", Json::array()).empty());
        QVERIFY(settle([] { return orderDetail() && jsonRefId(orderDetail()->order(), "id").has_value(); }));
        const auto created = jsonRefId(orderDetail()->order(), "id");
        for (const Json &p : fx->sim().table(QStringLiteral("C_POSPayment")).all())
            QVERIFY(jsonRefId(p, "C_Order_ID") != created);
        snapshot(QStringLiteral("quotation-without-payment"));
        QVERIFY(QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("backButton")), "clicked"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QVERIFY(settle([sale] { return !sale->isProcessing(); }));
        Navigator::instance().pop();
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s && idle(s); }));
        noWarnings();
    }

    // 10. A draft completed from its card: the page is read again and the card shows it
    // completed.
    void completeADraft()
    {
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        const int row = rowOffering(s, QStringLiteral("docComplete"));
        QVERIFY(row >= 0);
        const qint64 id = *orderIdOf(std::get<Json>(s->entries()->entries()[std::size_t(row)]));
        QCOMPARE(cardPills(row), QStringLiteral("Borrador"));
        QVERIFY(chooseFromCardMenu(row, QStringLiteral("docComplete")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        snapshot(QStringLiteral("complete-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([this, id] { return (*fx->sim().table(QStringLiteral("C_Order")).get(id))["DocStatus"] == Json("CO"); }));
        QVERIFY(settle([s, id] { return idle(s) && rowOfOrder(s, id) >= 0 && cardPills(rowOfOrder(s, id)) == u"Completado"; }));
        snapshot(QStringLiteral("draft-completed"));
        noWarnings();
    }

    // 10b. Enter on the credit-note question answers nothing (the answer can't be taken back):
    // no button has the focus, the question stays, no credit memo is made; "No" leaves it.
    void enterNeverIssuesACreditMemo()
    {
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        const int row = rowOffering(s, QStringLiteral("arc"));
        QVERIFY(row >= 0);
        const std::size_t invoices = fx->sim().table(QStringLiteral("C_Invoice")).size();
        const int memos = fx->sim().countRequests(QStringLiteral("/api/v1/processes/qvt-invoicecreatecreditmemo"), "POST");
        QVERIFY(chooseFromCardMenu(row, QStringLiteral("arc")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        QVERIFY(test::windowAtRest());
        const QStringList answers{QStringLiteral("noButton"), QStringLiteral("yesButton")};
        QCOMPARE(focusedAmong(answers), QString());
        press(Qt::Key_Return);
        press(Qt::Key_Enter);
        QVERIFY(test::workSettled());
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/processes/qvt-invoicecreatecreditmemo"), "POST"), memos);
        QCOMPARE(fx->sim().table(QStringLiteral("C_Invoice")).size(), invoices);
        snapshot(QStringLiteral("credit-memo-question-after-enter"));
        QVERIFY(click(QStringLiteral("noButton")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(fx->sim().table(QStringLiteral("C_Invoice")).size(), invoices);
        noWarnings();
    }

    // 11. A credit memo for a completed, invoiced order: after the warning the server makes
    // it, the page is read again and the card shows "Nota de crédito generada" without the
    // entry; back on the dashboard, the month's total is the server's of now (the memo taken off).
    void creditMemoForACompletedOrder()
    {
        // the month's total on the server before the memo
        clearChartCaches();
        const MetricTotals monthBefore = test::run(fetchSalesYTDBySalesRepCurrentMonth(0));
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        const int row = rowOffering(s, QStringLiteral("arc"));
        QVERIFY(row >= 0);
        const qint64 id = *orderIdOf(std::get<Json>(s->entries()->entries()[std::size_t(row)]));
        const std::size_t invoices = fx->sim().table(QStringLiteral("C_Invoice")).size();
        QVERIFY(chooseFromCardMenu(row, QStringLiteral("arc")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value(QStringLiteral("icon")).toString(), QStringLiteral("warning"));
        snapshot(QStringLiteral("credit-memo-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([this, invoices] { return fx->sim().table(QStringLiteral("C_Invoice")).size() == invoices + 1; }));
        const bool marked = settle([s, id] {
            return idle(s) && rowOfOrder(s, id) >= 0 && cardPills(rowOfOrder(s, id)).endsWith(u"+Nota de crédito generada");
        });
        QVERIFY2(marked, qPrintable(cardPills(rowOfOrder(s, id)) + QStringLiteral(" ") + QString::number(id) + QStringLiteral(" ")
                                    + QString::fromStdString(std::get<Json>(s->entries()->entries()[std::size_t(rowOfOrder(s, id))]).dump()).left(600)));
        QCOMPARE(rowOffering(s, QStringLiteral("arc"), [id](const Json &o) { return orderIdOf(o) == id; }), -1);
        snapshot(QStringLiteral("credit-memo-made"));

        // back to the dashboard for the steps that follow
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noPasswordWarningAgain(); // the history's back action opens the dashboard anew
        auto *dashboard = dashboardState();
        QVERIFY(settle([dashboard] { return !dashboard->isLoading() && dashboard->barCard() && !dashboard->barCard()->isLoading(); }));
        Json memo;
        for (const Json &invoice : fx->sim().table(QStringLiteral("C_Invoice")).all())
            if (jsonRefId(invoice, "id") > jsonRefId(memo, "id"))
                memo = invoice;
        const auto sum = [](const MetricTotals &totals) {
            double out = 0;
            for (const MetricEntry &e : totals)
                out += e.amount;
            return money::r2(out);
        };
        QCOMPARE(sum(inside(dashboard->barCard())._totals), money::r2(sum(monthBefore) - jsonNumber(memo, "TotalLines").value_or(0)));
        PrintService::instance().setBackend(nullptr);
        noWarnings();
    }

    // 20. A new customer with the keyboard only: Tab goes through the form in reading order, its
    // drop-downs included, each chosen with the keys; Enter in a field asks "Crear cliente" with
    // the focus on its confirm button; Tab three times and keys typed go round the question's own
    // buttons and change nothing behind it; Enter on "confirm" sends the name as the form shows it.
    void keyboardThroughANewCustomer()
    {
        openFromMenu(QStringLiteral("customers"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(tapItem(QStringLiteral("addButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        auto *form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QVERIFY(settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups(); }));
        const QStringList fields{QStringLiteral("customerTypeDropdown"), QStringLiteral("nameField"),
                                 QStringLiteral("groupDropdown"),        QStringLiteral("taxTypeDropdown"),
                                 QStringLiteral("taxIdField"),           QStringLiteral("dvField"),
                                 QStringLiteral("emailField"),           QStringLiteral("addressField")};
        const QVariant group = form->groups().last().toMap().value(QStringLiteral("id"));
        const qint64 ruc = 1000000;

        QVERIFY(tapItem(QStringLiteral("nameField")));
        QVERIFY(settle([&] { return focusedAmong(fields) == u"nameField"; }));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedAmong(fields), QStringLiteral("customerTypeDropdown"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("nameField"));
        const QString name = QStringLiteral("Cliente QA O'Brien, S.A.");
        typeText(name);
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("groupDropdown"));
        QVERIFY(chooseWithKeys(QStringLiteral("groupDropdown"), form->groups(), group));
        QVERIFY(settle([form, group] { return form->groupId() == group; }));
        QCOMPARE(focusedAmong(fields), QStringLiteral("groupDropdown"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("taxTypeDropdown"));
        QVERIFY(chooseWithKeys(QStringLiteral("taxTypeDropdown"), form->taxTypes(), ruc));
        QVERIFY(settle([form, ruc] { return form->taxTypeId() == QVariant(ruc); }));
        QVERIFY(test::windowAtRest());
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("taxIdField"));
        typeText(QStringLiteral("155700300-2-2024"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("dvField"));
        typeText(QStringLiteral("31"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("emailField"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("addressField"));
        typeText(QStringLiteral("Calle 50"));
        QVERIFY2(form->formValid(), qPrintable(form->taxIdError() + form->dvError() + form->nameError()));

        const auto shown = [form] {
            return QStringList{form->nameField()->text(), form->taxIdField()->text(), form->dvField()->text(),
                               form->emailField()->text(), form->addressField()->text(),
                               form->groupId().toString(), form->taxTypeId().toString(), form->customerType().toString()};
        };
        const QStringList before = shown();
        QCOMPARE(before.first(), name);
        press(Qt::Key_Return);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        const QStringList answers{QStringLiteral("confirmDialogAccept"), QStringLiteral("confirmDialogCancel")};
        QVERIFY(settle([&] { return focusedAmong(answers) == u"confirmDialogAccept"; }));
        snapshot(QStringLiteral("create-customer-question"));
        QVERIFY(test::tabsAndKeysInTheDialog(QStringLiteral("Z8")));
        QVERIFY(!focusedAmong(answers).isEmpty());
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focusInDialog());
        QCOMPARE(shown(), before);
        QCOMPARE(Dialogs::instance().count(), 1);
        // the customer and its address go in one transactional batch: nothing sent yet
        const QString batch = QStringLiteral("/api/v1/batch");
        QCOMPARE(fx->sim().countRequests(batch, "POST"), 0);
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/C_BPartner"), "POST"), 0);

        // Tab on round the question's buttons to "confirm"
        for (int i = 0; i < 4 && focusedAmong(answers) != u"confirmDialogAccept"; ++i) {
            press(Qt::Key_Tab);
            QVERIFY(focusInDialog());
        }
        QCOMPARE(focusedAmong(answers), QStringLiteral("confirmDialogAccept"));
        press(Qt::Key_Return);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QCOMPARE(fx->sim().countRequests(batch, "POST"), 1);
        const Json ops = fx->sim().lastRequest(batch, "POST")->json();
        QVERIFY(ops.is_array());
        const auto customerOp = std::find_if(ops.begin(), ops.end(), [](const Json &op) {
            return jsonAsText(op, "path") == std::optional<QString>(QStringLiteral("v1/models/C_BPartner"));
        });
        QVERIFY(customerOp != ops.end());
        const Json body = (*customerOp)["body"];
        QCOMPARE(jsonAsText(body, "Name"), std::optional<QString>(name));
        QCOMPARE(jsonAsText(body, "TaxID"), std::optional<QString>(QStringLiteral("155700300-2-2024")));
        noWarnings();
    }

    // 21. "Nuevo producto" with the keyboard: Tab reaches the product type and the tax category
    // drop-downs in their places; Enter in the price asks to create it, Enter at once confirms
    // (the focus starts on the confirm button), and what was typed under the question never
    // reaches the code behind it.
    void keyboardThroughANewProduct()
    {
        openFromMenu(QStringLiteral("products"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductListPage"; }));
        auto *list = qobject_cast<ProductListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(test::windowAtRest());
        list->toggleActionMenu();
        list->createProduct();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductNewPage"; }));
        auto *form = qobject_cast<ProductNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QVERIFY(settle([form] { return !form->loadingCategories() && !form->loadingTaxes(); }));
        QVERIFY(test::windowAtRest());
        const QStringList fields{QStringLiteral("codeField"), QStringLiteral("nameField"), QStringLiteral("upcField"),
                                 QStringLiteral("productTypeDropdown"), QStringLiteral("categoryField"),
                                 QStringLiteral("taxDropdown"), QStringLiteral("priceField")};
        QVERIFY(tapItem(QStringLiteral("codeField")));
        const bool codeFocused = settle([&] { return focusedAmong(fields) == u"codeField"; });
        snapshot(QStringLiteral("new-product-code"));
        QVERIFY2(codeFocused, qPrintable(QDebug::toString(mainWindow()->activeFocusItem())));
        typeText(QStringLiteral("QA-001"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("nameField"));
        typeText(QStringLiteral("Producto QA"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("upcField"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("productTypeDropdown"));
        form->categoryController()->setText(QStringLiteral("Bebidas"));
        QVERIFY(form->categoryIdValue().isValid());
        QVERIFY(tapItem(QStringLiteral("priceField")));
        QVERIFY(settle([&] { return focusedAmong(fields) == u"priceField"; }));
        typeText(QStringLiteral("1.25"));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedAmong(fields), QStringLiteral("taxDropdown"));
        QVERIFY(chooseWithKeys(QStringLiteral("taxDropdown"), form->taxCategoriesList(), form->taxCategoriesList().first().toMap().value(QStringLiteral("id"))));
        QVERIFY(settle([form] { return form->taxCategoryIdValue().isValid(); }));
        press(Qt::Key_Tab);
        QCOMPARE(focusedAmong(fields), QStringLiteral("priceField"));
        QVERIFY(form->formValid());

        press(Qt::Key_Return);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        const QStringList answers{QStringLiteral("confirmDialogAccept"), QStringLiteral("confirmDialogCancel")};
        QVERIFY(settle([&] { return focusedAmong(answers) == u"confirmDialogAccept"; }));
        QVERIFY(test::tabsAndKeysInTheDialog(QStringLiteral("8")));
        QCOMPARE(form->codeController()->text(), QStringLiteral("QA-001"));
        for (int i = 0; i < 4 && focusedAmong(answers) != u"confirmDialogAccept"; ++i)
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedAmong(answers), QStringLiteral("confirmDialogAccept"));
        press(Qt::Key_Enter);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductListPage"; }));
        QStringList codes; // of the products of that name on the server
        for (const Json &p : fx->sim().table(QStringLiteral("M_Product")).all())
            if (jsonAsText(p, "Name") == std::optional<QString>(QStringLiteral("Producto QA")))
                codes << jsonAsText(p, "Value").value_or(QString());
        QCOMPARE(codes, QStringList{QStringLiteral("QA-001")});
        noWarnings();
    }

    // 21b. "Nueva Categoría" from the product list's actions opens with the keyboard in its
    // only field: what is typed goes there at once.
    void newCategoryOpensWithItsFieldFocused()
    {
        auto *list = qobject_cast<ProductListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(test::windowAtRest());
        list->toggleActionMenu();
        list->createCategory();
        QVERIFY(topDialogIs(QStringLiteral("CreateCategoryDialog")));
        QVERIFY(settle([] { return focusedAmong({QStringLiteral("categoryNameField")}) == u"categoryNameField"; }));
        typeText(QStringLiteral("QA"));
        auto *dialog = qobject_cast<CreateCategoryDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameController()->text(), QStringLiteral("QA"));
        snapshot(QStringLiteral("new-category-focused"));
        QVERIFY(click(QStringLiteral("cancelCategory")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        noWarnings();
    }

    // 22. The side menu with the keyboard only: Tab reaches the menu button, Space opens the
    // menu with its first entry focused (and shown so), the arrows and Tab move through the
    // entries, Enter opens "Clientes"; the menu goes once the customers show.
    void sideMenuByKeyboard()
    {
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("ProductListPage"));
        QVERIFY(test::windowAtRest());
        for (int i = 0; i < 60 && focusedAmong({QStringLiteral("menuButton")}).isEmpty(); ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focusedAmong({QStringLiteral("menuButton")}), QStringLiteral("menuButton"));
        press(Qt::Key_Space);
        const auto focusedEntry = [] {
            QQuickItem *item = mainWindow()->activeFocusItem();
            return item && item->objectName().startsWith(u"menuEntry_") ? item : nullptr;
        };
        QVERIFY(settle([&] { return focusedEntry() != nullptr; }));
        QVERIFY(test::windowAtRest({QStringLiteral("menuDrawer")}));
        QCOMPARE(focusedEntry()->objectName(), QStringLiteral("menuEntry_dashboard"));
        QVERIFY(focusedEntry()->property("visualFocus").toBool());
        snapshot(QStringLiteral("menu-first-entry-focused"));
        press(Qt::Key_Tab);
        QVERIFY(focusedEntry() && focusedEntry()->objectName() != u"menuEntry_dashboard");
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedEntry()->objectName(), QStringLiteral("menuEntry_dashboard"));
        for (int i = 0; i < 20 && focusedEntry() && focusedEntry()->objectName() != u"menuEntry_customers"; ++i)
            press(Qt::Key_Down);
        QVERIFY(focusedEntry());
        QCOMPARE(focusedEntry()->objectName(), QStringLiteral("menuEntry_customers"));
        QVERIFY(focusedEntry()->property("visualFocus").toBool());
        snapshot(QStringLiteral("menu-customers-focused"));
        press(Qt::Key_Return);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(settle([] { return test::shownItem(QStringLiteral("menuDrawer")) == nullptr; }));

        // Enter on a focused button of a screen presses it, as Space does: the add button opens
        // "Cliente nuevo"; an unchanged form is left with Alt+Left without a question.
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        QVERIFY(list && settle([list] { return !list->loading(); }));
        QVERIFY(test::windowAtRest());
        for (int i = 0; i < 60 && focusedAmong({QStringLiteral("addButton")}).isEmpty(); ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focusedAmong({QStringLiteral("addButton")}), QStringLiteral("addButton"));
        press(Qt::Key_Return);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        QVERIFY(test::windowAtRest());
        press(Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QCOMPARE(Dialogs::instance().count(), 0);
        noWarnings();
    }

    // 23. A name pasted with a line break and a tab into "Cliente nuevo": the field keeps one
    // line, with a space for each; leaving the changed form with Alt+Left asks first, Enter does
    // not answer that question, and "Salir sin guardar" leaves it with nothing saved.
    void pastedTwoLineName()
    {
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return !list->loading(); }));
        QVERIFY(tapItem(QStringLiteral("addButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        auto *form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QVERIFY(settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups(); }));
        QVERIFY(tapItem(QStringLiteral("nameField")));
        QVERIFY(settle([] { return focusedAmong({QStringLiteral("nameField")}) == u"nameField"; }));
        const QString pasted = QStringLiteral("QA Pegado Linea1\nLinea2\tTab");
        QGuiApplication::clipboard()->setText(pasted);
        QVERIFY(settle([pasted] { return QGuiApplication::clipboard()->text() == pasted; }));
        QTest::keySequence(mainWindow(), QKeySequence::Paste);
        QVERIFY(settle([form] { return !form->nameField()->text().isEmpty(); }));
        QCOMPARE(form->nameField()->text(), QStringLiteral("QA Pegado Linea1 Linea2 Tab"));
        QQuickItem *name = test::shownItem(QStringLiteral("nameField"));
        QVERIFY(name);
        QCOMPARE(name->property("editor").value<QQuickItem *>()->property("lineCount").toInt(), 1);
        snapshot(QStringLiteral("pasted-name-one-line"));

        const int posts = fx->sim().countRequests(QStringLiteral("/api/v1/models/C_BPartner"), "POST");
        press(Qt::Key_Left, Qt::AltModifier);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value(QStringLiteral("title")).toString(), uiText(QStringLiteral("discardChangesTitle")));
        QVERIFY(test::windowAtRest());
        press(Qt::Key_Return);
        QVERIFY(test::workSettled());
        QCOMPARE(Dialogs::instance().count(), 1);
        QCOMPARE(Navigator::instance().currentState(), form);
        snapshot(QStringLiteral("leave-changed-form-question"));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/C_BPartner"), "POST"), posts);
        noWarnings();
    }

    // 24. A customer's edit racing another user's change on the server: the form changes only
    // the e-mail; meanwhile the name and the DV change on the server. "Guardar" shows the
    // server's values (on the form and in the question) before anything is written; "Revisar
    // primero" writes nothing; "Guardar" again sends the e-mail alone, and the other user's name
    // and DV stay.
    void editRacingAServerChange()
    {
        auto *form = customerFoundInTheList(QStringLiteral("Cliente QA"));
        QVERIFY(form);
        const qint64 id = *form->record().id;
        const qint64 user = *form->record().userId;
        auto &partners = fx->sim().table(QStringLiteral("C_BPartner"));
        partners.update(id, Json{{"Name", "Cliente QA Renombrado"}, {"dv", "32"}});
        QVERIFY(tapItem(QStringLiteral("emailField")));
        typeText(QStringLiteral("qa.carrera@correo.pa"));
        QVERIFY(form->canSave());
        fx->sim().clearRequests();
        press(Qt::Key_Return); // in a field: what "Guardar" does
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([] {
            const auto top = Dialogs::instance().top();
            return top && top->args.value(QStringLiteral("title")).toString() == uiText(QStringLiteral("serverChangedTitle"));
        }));
        QVERIFY(Dialogs::instance().top()->args.value(QStringLiteral("message")).toString().contains(QStringLiteral("«Cliente QA Renombrado»")));
        QCOMPARE(form->nameField()->text(), QStringLiteral("Cliente QA Renombrado"));
        QCOMPARE(form->dvField()->text(), QStringLiteral("32"));
        QCOMPARE(form->emailField()->text(), QStringLiteral("qa.carrera@correo.pa"));
        QVERIFY(test::windowAtRest());
        snapshot(QStringLiteral("edit-changed-on-the-server"));
        QVERIFY(click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(test::workSettled());
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/"), "PUT"), 0);
        QVERIFY(tapItem(QStringLiteral("emailField")));
        press(Qt::Key_Return);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/C_BPartner/"), "PUT"), 0);
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_User/") + QString::number(user), "PUT"), 1);
        const Json after = *partners.get(id);
        QCOMPARE(jsonAsText(after, "Name"), std::optional<QString>(QStringLiteral("Cliente QA Renombrado")));
        QCOMPARE(jsonAsText(after, "dv"), std::optional<QString>(QStringLiteral("32")));
        QCOMPARE(jsonAsText(*fx->sim().table(QStringLiteral("AD_User")).get(user), "EMail"),
                 std::optional<QString>(QStringLiteral("qa.carrera@correo.pa")));
        noWarnings();
    }

    // 25. A company's e-mail changed from its edit form: the form shows the street of its address
    // (not the address's label); the save writes the contact's e-mail alone, so the contact keeps
    // its own name and the address its street and its label.
    void companyEmailEditKeepsItsContactAndStreet()
    {
        openFromMenu(QStringLiteral("customers"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        auto *form = customerFoundInTheList(QStringLiteral("Hermanos Pinz"));
        QVERIFY(form);
        QCOMPARE(form->nameField()->text(), QStringLiteral("Comercial Hermanos Pinzón, S.A."));
        QCOMPARE(form->addressField()->text(), QStringLiteral("Avenida Balboa, Local 8"));
        QVERIFY(tapItem(QStringLiteral("emailField")));
        press(Qt::Key_A, Qt::ControlModifier);
        typeText(QStringLiteral("compras.pinzon@gmail.com"));
        QVERIFY(form->canSave());
        snapshot(QStringLiteral("company-email-changed"));
        fx->sim().clearRequests();
        press(Qt::Key_Return);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        const Json contact = *fx->sim().table(QStringLiteral("AD_User")).get(1000003);
        QCOMPARE(jsonAsText(contact, "Name"), std::optional<QString>(QStringLiteral("Yariela Atencio")));
        QCOMPARE(jsonAsText(contact, "EMail"), std::optional<QString>(QStringLiteral("compras.pinzon@gmail.com")));
        QCOMPARE(jsonAsText(*fx->sim().table(QStringLiteral("C_Location")).get(1000006), "Address1"),
                 std::optional<QString>(QStringLiteral("Avenida Balboa, Local 8")));
        QCOMPARE(jsonAsText(*fx->sim().table(QStringLiteral("C_BPartner_Location")).get(1000002), "Name"),
                 std::optional<QString>(QStringLiteral("Oficina principal")));
        QCOMPARE(jsonAsText(*fx->sim().table(QStringLiteral("C_BPartner")).get(1000005), "Name"),
                 std::optional<QString>(QStringLiteral("Comercial Hermanos Pinzón, S.A.")));
        // the one write: the contact's e-mail
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/"), "PUT"), 1);
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_User/1000003"), "PUT"), 1);
        noWarnings();
    }

    // 26. A wholesale customer's discounted order (1206: condensed milk at the wholesale 1.67
    // against the list's 1.85) duplicated: the copy is on the customer's wholesale price list,
    // its line keeps its price and discount, a line added to it is charged the wholesale price
    // (the whisky at 24.75, not the retail 27.50), and the order the server saves is on that list.
    // A sale with a discount line duplicated here (the back office books no discount line) says
    // what its copy leaves out.
    void duplicateAWholesaleCustomersDiscountedOrder()
    {
        OrderListPageState *s = historyShown();
        QVERIFY(s);
        int row = rowOfOrder(s, 1000010);
        QVERIFY(row >= 0);
        QVERIFY(chooseFromCardMenu(row, QStringLiteral("duplicate")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *sale = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(sale);
        QVERIFY(settle([sale] {
            return !sale->lines().all().empty() && inside(sale)._prefillCustomerSet && !sale->products().isLoading()
                && test::orderScreenLoaded(sale);
        }));
        QCOMPARE(sale->customer().id(), std::optional<qint64>(1000007));
        QCOMPARE(sale->customer().priceListId(), std::optional<qint64>(1000001));
        QCOMPARE(jsonNumber(sale->lines().all()[0].toJson(), "price"), std::optional<double>(1.67));
        QCOMPARE(jsonNumber(sale->lines().all()[0].toJson(), "PriceList"), std::optional<double>(1.85));
        QVERIFY(test::windowAtRest());
        const std::size_t copied = sale->lines().all().size();
        QVERIFY(test::typeIntoSearchField(QStringLiteral("productField"), QStringLiteral("Whisky Esc")));
        QVERIFY(test::tapSuggestion(QStringLiteral("productField"), [](const Json &p) {
            return jsonRefId(p, "id") == std::optional<qint64>(1000084);
        }));
        QVERIFY(topDialogIs(QStringLiteral("LineDialog")));
        snapshot(QStringLiteral("wholesale-copy-new-line"));
        QVERIFY(click(QStringLiteral("confirmLine")));
        QVERIFY(settle([sale, copied] { return sale->lines().all().size() == copied + 1 && Dialogs::instance().count() == 0; }));
        QCOMPARE(jsonNumber(sale->lines().all().back().toJson(), "price"), std::optional<double>(24.75));
        QVERIFY(settle([sale] { return inside(sale)._canProcess && sale->lines().pendingPriceChecks().empty(); }));
        snapshot(QStringLiteral("wholesale-copy"));
        const std::size_t orders = fx->sim().table(QStringLiteral("C_Order")).size();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return orderDetail() != nullptr; }));
        QCOMPARE(fx->sim().table(QStringLiteral("C_Order")).size(), orders + 1);
        Json copy;
        for (const Json &order : fx->sim().table(QStringLiteral("C_Order")).all())
            if (jsonRefId(order, "id") > jsonRefId(copy, "id"))
                copy = order;
        QCOMPARE(jsonRefId(copy, "M_PriceList_ID"), std::optional<qint64>(1000001));
        // the copied lines at the order's prices, the whisky at the wholesale one
        std::map<qint64, double> prices, expected{{1000084, 24.75}};
        for (const Json &line : fx->sim().table(QStringLiteral("C_OrderLine")).all()) {
            const qint64 product = jsonRefId(line, "M_Product_ID").value_or(0);
            const double price = jsonNumber(line, "PriceActual").value_or(0);
            if (jsonRefId(line, "C_Order_ID") == jsonRefId(copy, "id"))
                prices[product] = price;
            else if (jsonRefId(line, "C_Order_ID") == std::optional<qint64>(1000010))
                expected[product] = price;
        }
        QVERIFY(expected.count(1000042) && expected[1000042] == 1.67);
        QVERIFY(prices == expected);
        QVERIFY(QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("backButton")), "clicked"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QVERIFY(settle([sale] { return !sale->isProcessing(); }));
        Navigator::instance().pop();
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s && idle(s); }));

        // 10226 took a discount of 2.00 (a discount line): its copy here says it leaves it out
        row = rowOfOrder(s, 1000001);
        QVERIFY(row >= 0);
        const auto toasts = ToastMessage::instance().history().size();
        QVERIFY(chooseFromCardMenu(row, QStringLiteral("duplicate")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        sale = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(sale && settle([sale] { return !sale->lines().all().empty(); }));
        QVERIFY(settle([toasts] { return ToastMessage::instance().history().size() > toasts; }));
        const QString said = ToastMessage::instance().history().last().text;
        QVERIFY2(said.contains(QStringLiteral("descuento de $2.00")), qPrintable(said));
        QCOMPARE(sale->lines().all().size(), std::size_t(4)); // the goods, without the discount line
        snapshot(QStringLiteral("copy-leaves-out-the-discount"));
        Navigator::instance().pop();
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s && idle(s); }));
        noWarnings();
    }

    // 27. "Cliente nuevo" on a window of 1024 x 640: each field Tab reaches stands in sight, the
    // identification types' list opens inside the window, an e-mail pasted with a line break
    // after it is taken as the address it is, and a refusal's toast leaves the form's buttons
    // uncovered.
    void newCustomerOnASmallWindow()
    {
        QQuickWindow *window = mainWindow();
        const QSize size = window->size();
        const auto sizeBack = qScopeGuard([window, size] { window->resize(size); });
        window->resize(1024, 640);
        openFromMenu(QStringLiteral("customers"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(test::windowAtRest());
        QVERIFY(tapItem(QStringLiteral("addButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        auto *form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QVERIFY(settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups(); }));
        QVERIFY(test::windowAtRest());
        const QStringList fields{QStringLiteral("customerTypeDropdown"), QStringLiteral("nameField"),
                                 QStringLiteral("groupDropdown"),        QStringLiteral("taxTypeDropdown"),
                                 QStringLiteral("taxIdField"),           QStringLiteral("dvField"),
                                 QStringLiteral("emailField"),           QStringLiteral("addressField")};
        // the focused field, whole inside the part of the window the user sees
        const auto inSight = [&](const QString &name) {
            QQuickItem *item = test::shownItem(name);
            if (!item || !test::windowAtRest())
                return false;
            const QRectF box = test::sceneBox(item);
            return !box.isEmpty() && test::seenBox(item).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
        };
        QVERIFY(tapItem(QStringLiteral("nameField")));
        typeText(QStringLiteral("Cliente Pequeño QA"));
        for (int i = 2; i < fields.size(); ++i) {
            press(Qt::Key_Tab);
            QCOMPARE(focusedAmong(fields), fields[i]);
            QVERIFY2(settle([&] { return inSight(fields[i]); }), qPrintable(fields[i]));
            if (fields[i] == u"taxTypeDropdown") {
                // the list opens inside the window, whatever room is left under the field
                QQuickItem *dropdown = test::shownItem(fields[i]);
                press(Qt::Key_Return);
                QVERIFY(settle([dropdown] { return dropdown->property("isOpen").toBool(); }));
                QQuickItem *list = nullptr;
                QVERIFY(settle([&] {
                    list = test::shownItem(QStringLiteral("dropdownList"));
                    return list && test::windowAtRest();
                }));
                const QRectF shown(0, 0, window->width(), window->height());
                QVERIFY2(shown.contains(test::sceneBox(list)), qPrintable(QDebug::toString(test::sceneBox(list))));
                snapshot(QStringLiteral("small-window-id-types"));
                press(Qt::Key_Escape);
                QVERIFY(settle([dropdown] { return !dropdown->property("isOpen").toBool(); }));
                form->chooseTaxType(QVariant(qint64(1000000)));
            } else if (fields[i] == u"groupDropdown") {
                form->chooseGroup(form->groups().first().toMap().value(QStringLiteral("id")));
            } else if (fields[i] == u"taxIdField") {
                typeText(QStringLiteral("155222056-2-2022")); // a company's RUC already in use
            } else if (fields[i] == u"emailField") {
                const QString pasted = QStringLiteral("pequeno@correo.pa\n");
                QGuiApplication::clipboard()->setText(pasted);
                QVERIFY(settle([pasted] { return QGuiApplication::clipboard()->text() == pasted; }));
                QTest::keySequence(window, QKeySequence::Paste);
                QVERIFY(settle([form] { return !form->emailField()->text().isEmpty(); }));
                QCOMPARE(form->emailError(), QString());
                QVERIFY(form->isValidEmail(form->emailField()->text()));
            } else if (fields[i] == u"addressField") {
                typeText(QStringLiteral("Calle 50"));
            }
        }
        QVERIFY2(form->canSave(), qPrintable(form->saveHint()));
        snapshot(QStringLiteral("small-window-form"));
        // the identification belongs to another customer: the server's refusal stands under the
        // form's buttons, and no toast covers them
        const auto toasts = ToastMessage::instance().history().size();
        press(Qt::Key_Return);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([form] { return !form->saving() && !form->saveError().isEmpty(); }));
        QVERIFY2(form->saveError().contains(QStringLiteral("Comercial Hermanos Pinzón")), qPrintable(form->saveError()));
        QCOMPARE(ToastMessage::instance().history().size(), toasts);
        QQuickItem *refusal = test::shownItem(QStringLiteral("saveError"));
        QVERIFY(refusal && refusal->isVisible());
        test::scrollIntoView(refusal);
        QVERIFY(test::windowAtRest());
        for (const char *button : {"saveButton", "cancelButton"}) {
            QQuickItem *item = test::shownItem(QString::fromLatin1(button));
            QVERIFY(item);
            QVERIFY2(!test::sceneBox(item).intersects(test::sceneBox(refusal)), button);
        }
        snapshot(QStringLiteral("small-window-refusal"));
        QVERIFY(click(QStringLiteral("cancelButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        noWarnings();
    }
};

VELK_TEST_MAIN(TestWalkthroughOffice)
#include "test_walkthrough_office.moc"
