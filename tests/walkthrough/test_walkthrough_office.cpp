#include "support/demo.h"
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/main_app.h"
#include "app/menu_drawer_state.h"
#include "app/navigator.h"
#include "app/startup.h"
#include "app/app_themes.h"
#include "app/theme_switcher.h"
#include "app/toast_message.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "history/order_list_page_state.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "simulator.h"

#include <QDir>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace velk;
using test::mainWindow;
using test::settle;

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
    return s && !s->_isLoadingHistory && !s->_isPageLoading && !s->_isSyncing;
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
}

// A tap in the middle of a shown item of the window.
bool tapItem(const QString &name)
{
    QQuickItem *item = nullptr;
    if (!settle([&] {
            item = findItem(mainWindow()->contentItem(), name);
            return item && item->isVisible() && item->isEnabled() && item->width() > 0;
        }))
        return false;
    QTest::qWait(300); // a drawer or a page still moving in
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

} // namespace

// A back-office day in the demo, through the program's own window against the simulator:
// sign-in, the order history from the menu, paging to its end, a refresh, an order opened and
// left with Escape, the stored page shown while the server is slow, and back to the dashboard.
class TestWalkthroughOffice : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::unique_ptr<test::WarningCollector> warnings;
    int shot = 0;

    void snapshot(const QString &name) { test::snapshotMainWindow(QStringLiteral("office"), shot, name); }

    void noWarnings()
    {
        QVERIFY2(warnings->warnings().isEmpty(), qPrintable(warnings->warnings().join(u'\n')));
    }

    // The menu's entry, as a tap on it does.
    static void openFromMenu(const QString &entry)
    {
        auto *menu = new MenuDrawerState();
        menu->activate(entry);
        QTimer::singleShot(3000, menu, &QObject::deleteLater);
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
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
    }

    void cleanupTestCase()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        QTest::qWait(50);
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
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        if (topDialogIs(QStringLiteral("InfoDialog")))
            Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QCOMPARE(Base::url, std::optional<QString>(fx->url()));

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
        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList{"DashboardPage"}; }, 20000));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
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
        QVERIFY(settle([s] { return idle(s); }, 20000));
        QCOMPARE(s->_orders.size(), std::size_t(50));
        QCOMPARE(s->_totalCount, qint64(275));
        QCOMPARE(numberOf(s->_orders.front()), QStringLiteral("10233"));
        for (std::size_t i = 1; i < s->_orders.size(); ++i)
            QVERIFY(jsonAsText(s->_orders[i - 1], "Created") >= jsonAsText(s->_orders[i], "Created"));
        QCOMPARE(s->rangeText(), QStringLiteral("Mostrando 1–50 de 275 movimientos"));
        auto *list = findItem(mainWindow()->contentItem(), QStringLiteral("historyList"));
        QVERIFY(list);
        QVERIFY(settle([list] { return list->property("count").toInt() == 50; }));
        snapshot(QStringLiteral("history"));
        noWarnings();
    }

    // 3. Next until the last order: the pages beyond the count of 100 rows a page are offered
    // while a page is full.
    void pageToTheEnd()
    {
        auto *s = history();
        QVERIFY(s);
        int pages = 1;
        while (s->canNext()) {
            s->nextPage();
            QVERIFY(settle([s, pages] { return s->_page == pages && idle(s); }, 20000));
            ++pages;
        }
        QCOMPARE(pages, 6);
        QCOMPARE(s->_orders.size(), std::size_t(25));
        QCOMPARE(s->pageCount(), 6);
        QVERIFY(!s->canNext());
        QCOMPARE(s->rangeText(), QStringLiteral("Mostrando 25 de 25 cargados en esta página · 275 resultados de búsqueda"));
        // scrolled down to the range text and the page bar
        QTest::qWait(300);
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
        QVERIFY(settle([s] { return s->_page == 0 && idle(s) && !s->_isRefreshing; }, 20000));
        QCOMPARE(numberOf(s->_orders.front()), QStringLiteral("10233"));
        snapshot(QStringLiteral("refreshed"));
        noWarnings();
    }

    // 5. An order opened from its card and left with Escape.
    void openAnOrderAndComeBack()
    {
        auto *s = history();
        QVERIFY(s);
        s->openEntry(0);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderDetailPage"; }));
        snapshot(QStringLiteral("order-detail"));
        QTest::keyClick(mainWindow(), Qt::Key_Escape);
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s; }));
        QCOMPARE(Navigator::instance().pages(), QStringList({"DashboardPage", "OrderListPage"}));
        noWarnings();
    }

    // 6. With the server slow, the screen opened again shows the stored page at once under
    // the sync banner, then the server's.
    void storedPageWhileTheServerIsSlow()
    {
        QTest::keyClick(mainWindow(), Qt::Key_Escape);
        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList({"DashboardPage", "DashboardPage"}); }));
        const auto toasts = ToastMessage::instance().history().size();
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::delay(2500));
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        auto *s = history();
        QVERIFY(s);
        QVERIFY(settle([s] { return s->_isSyncing; }));
        QCOMPARE(s->_orders.size(), std::size_t(50));
        QTest::qWait(600); // the page of the earlier visit has gone with its transition
        QPointer<QQuickItem> banner = findItem(mainWindow()->contentItem(), QStringLiteral("syncBanner"));
        QVERIFY(banner);
        QVERIFY(settle([banner] { return banner && banner->isVisible(); }));
        snapshot(QStringLiteral("sync-banner"));
        QVERIFY(settle([s] { return idle(s); }, 20000));
        QCOMPARE(ToastMessage::instance().history().size(), toasts);
        noWarnings();
    }

    // 7. Back to the dashboard.
    void backToTheDashboard()
    {
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        snapshot(QStringLiteral("dashboard-again"));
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
        QVERIFY(settle([s] { return idle(s); }, 20000));
        const QString name = customerOf(s->_orders.front());
        QVERIFY(name.size() >= 6);
        const QString part = name.mid(1, 5).trimmed();
        QVERIFY(tapItem(QStringLiteral("searchButton")));
        QVERIFY(settle([s] { return s->drawerOpen(); }));
        QVERIFY(tapItem(QStringLiteral("customerField")));
        typeText(part.toUpper());
        QCOMPARE(s->_pendingCriteria.customerText, part.toUpper());
        snapshot(QStringLiteral("search-drawer"));
        QVERIFY(tapItem(QStringLiteral("searchDrawerButton")));
        QVERIFY(settle([s, part] { return idle(s) && s->_appliedCriteria.customerText == part.toUpper(); }, 20000));
        QVERIFY(!s->drawerOpen());
        QVERIFY(!s->_orders.empty());
        for (const Json &o : s->_orders)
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
        QVERIFY(settle([s] { return s->drawerOpen(); }));
        s->_customerTextController.clear();
        s->setPendingDocStatus(QStringLiteral("CO")); // the status list's "Completado"
        QVERIFY(tapItem(QStringLiteral("onlyMineSwitch")));
        QVERIFY(settle([s] { return s->_pendingCriteria.onlyMyMovements; }));
        snapshot(QStringLiteral("pin-draft"));
        QVERIFY(tapItem(QStringLiteral("pinButton")));
        QVERIFY(settle([s] { return idle(s) && s->hasPinnedFilters() && s->_appliedCriteria.docStatus; }, 20000));
        const QString key = s->_pinnedFiltersKey();
        QCOMPARE(Preferences::instance().getString(key).value_or(QString()),
                 QStringLiteral(R"({"customerText":"","documentText":"","docStatus":"CO","onlyMyMovements":true,"organizationId":null})"));
        // the drawer has slid out
        QVERIFY(settle([] {
            auto *field = findItem(mainWindow()->contentItem(), QStringLiteral("customerField"));
            return !field || !field->isVisible();
        }));

        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        openFromMenu(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        s = history();
        QVERIFY(s);
        QVERIFY(settle([s] { return idle(s) && s->hasCriteria(); }, 20000));
        QCOMPARE(s->_appliedCriteria.docStatus, std::optional<QString>(QStringLiteral("CO")));
        QVERIFY(s->_appliedCriteria.onlyMyMovements);
        QVERIFY(s->hasPinnedFilters());
        for (const Json &o : s->_orders)
            QCOMPARE(o["DocStatus"], Json("CO"));
        QTest::qWait(600); // the earlier screen has gone with its transition
        QVERIFY(findItem(mainWindow()->contentItem(), QStringLiteral("criteriaDot"))->isVisible());
        QVERIFY(tapItem(QStringLiteral("searchButton")));
        QVERIFY(settle([s] { return s->drawerOpen(); }));
        snapshot(QStringLiteral("pinned-again"));
        noWarnings();
    }

    // 10. Clear: the list without filters, the pins kept; then reset: the pins gone.
    void clearThenResetThePins()
    {
        auto *s = history();
        QVERIFY(s && s->drawerOpen());
        QVERIFY(tapItem(QStringLiteral("clearSearchButton")));
        QVERIFY(settle([s] { return idle(s) && s->_appliedCriteria.isEmpty(); }, 20000));
        QVERIFY(!findItem(mainWindow()->contentItem(), QStringLiteral("criteriaDot"))->isVisible());
        QVERIFY(Preferences::instance().contains(s->_pinnedFiltersKey()));
        QCOMPARE(s->_totalCount, qint64(275));
        snapshot(QStringLiteral("cleared"));
        QVERIFY(tapItem(QStringLiteral("searchButton")));
        QVERIFY(settle([s] { return s->drawerOpen(); }));
        QVERIFY(tapItem(QStringLiteral("resetPinsButton")));
        QVERIFY(settle([s] { return idle(s) && !s->hasPinnedFilters() && !s->drawerOpen(); }, 20000));
        QVERIFY(!Preferences::instance().contains(s->_pinnedFiltersKey()));
        QVERIFY(s->_appliedCriteria.isEmpty());
        snapshot(QStringLiteral("pins-reset"));
        noWarnings();
    }

    // 11. The shown page narrowed by a typed text, then by a document-type chip.
    void filterTheShownPage()
    {
        auto *s = history();
        QVERIFY(s);
        QTest::qWait(400); // the drawer has slid out
        const QString name = customerOf(s->_orders.front());
        const QString part = name.left(4);
        QVERIFY(tapItem(QStringLiteral("localFilterField")));
        typeText(part.toLower());
        QVERIFY(settle([s] { return !s->_localFilterText.isEmpty(); }));
        const int shown = s->entries()->rowCount();
        QVERIFY(shown > 0);
        for (const Json &o : s->_getFilteredOrders())
            QVERIFY(customerOf(o).contains(part, Qt::CaseInsensitive) || numberOf(o).contains(part, Qt::CaseInsensitive));
        QVERIFY(s->rangeText().startsWith(QStringLiteral("Mostrando %1 de ").arg(shown)));
        snapshot(QStringLiteral("page-filtered-by-text"));
        s->_localFilterController.clear();
        QVERIFY(tapItem(QStringLiteral("chip_docType")));
        QVERIFY(settle([s] { return s->_docTypeFilter.has_value(); }));
        const QString type = *s->_docTypeFilter;
        QVERIFY(s->entries()->rowCount() > 0);
        for (const HistoryEntry &e : s->entries()->entries()) {
            QVERIFY(std::holds_alternative<Json>(e));
            QCOMPARE(jsonAsText(*member(std::get<Json>(e), "doctypetarget"), "name"), std::optional<QString>(type));
        }
        snapshot(QStringLiteral("page-filtered-by-type"));
        QVERIFY(tapItem(QStringLiteral("chip_all")));
        QVERIFY(settle([s] { return !s->_docTypeFilter && s->entries()->rowCount() == int(s->_orders.size() + s->_receipts.size()); }));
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
        QTest::qWait(200);
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::delay(2500));
        QWindow *window = mainWindow();
        QPoint at = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        bool hintSeen = false;
        for (int step = 0; step < 60 && !s->_isRefreshing; ++step) {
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
        QVERIFY(s->_isRefreshing);
        QPointer<QQuickItem> card;
        QVERIFY(settle([&] {
            card = findItem(mainWindow()->contentItem(), QStringLiteral("pullSyncCard"));
            return card && card->isVisible();
        }));
        QTest::qWait(300);
        snapshot(QStringLiteral("pull-sync-card"));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(settle([s] { return idle(s) && !s->_isRefreshing; }, 20000));
        noWarnings();
    }

    // 13. Back on the dashboard; with the server slow, the screen opened again shows the
    // stored page under the sync card and its orb, in the light and the dark theme.
    void syncCardOverTheStoredPageInBothThemes()
    {
        for (const bool dark : {false, true}) {
            QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
            QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
            if (appThemeNotifier().isDark() != dark) {
                ThemeSwitcherController::instance().toggleTheme(QPointF(0, 0));
                QVERIFY(settle([] { return !ThemeSwitcherController::instance().animating(); }));
            }
            QCOMPARE(appThemeNotifier().isDark(), dark);
            fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::delay(2500));
            openFromMenu(QStringLiteral("myOrders"));
            QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
            auto *s = history();
            QVERIFY(s);
            QVERIFY(settle([s] { return s->_isSyncing; }));
            QTest::qWait(600);
            QPointer<QQuickItem> orb;
            QVERIFY(settle([&] {
                auto *card = findItem(mainWindow()->contentItem(), QStringLiteral("syncBanner"));
                orb = card ? findItem(card, QStringLiteral("thinkingOrb")) : nullptr;
                return orb && orb->isVisible() && orb->property("paints").toInt() > 1;
            }));
            snapshot(dark ? QStringLiteral("sync-card-dark") : QStringLiteral("sync-card-light"));
            QVERIFY(settle([s] { return idle(s); }, 20000));
        }
        // the light theme again, and the dashboard
        ThemeSwitcherController::instance().toggleTheme(QPointF(0, 0));
        QVERIFY(settle([] { return !ThemeSwitcherController::instance().animating(); }));
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        QVERIFY(!appThemeNotifier().isDark());
        noWarnings();
    }
};

VELK_TEST_MAIN(TestWalkthroughOffice)
#include "test_walkthrough_office.moc"
