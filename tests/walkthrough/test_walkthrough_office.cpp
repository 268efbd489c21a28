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
#include "app/toast_message.h"
#include "app/bottom_notice.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "history/order_list_page_state.h"
#include "order/order_detail_page_state.h"
#include "order/order_new_page_state.h"
#include "platform/json.h"
#include "platform/print_service.h"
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

OrderDetailPageState *orderDetail()
{
    return qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
}

// Opens the card of the order of that number on the history's shown page; false when it is not there.
bool openOrderNumbered(const QString &number)
{
    auto *s = history();
    if (!s || !settle([s] { return idle(s); }, 20000))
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

    // 8. A sale completed in the back office opens its detail: the line, the tax group and the
    // totals on the receipt card; the back arrow returns to a fresh sale, then the dashboard.
    void completeASaleAndSeeItsDetail()
    {
        const int depth = Navigator::instance().depth();
        OrderNewPageArgs args;
        args.doctypeID = 1000001;
        args.orderName = QStringLiteral("Orden Estándar");
        auto *sale = test::openOrderScreen(args, 20000);
        QVERIFY(sale);
        sale->_customerId = 1000006;
        sale->_insertLine(OrderEntryLine::fromJson(Json::parse(
            R"({"id":1000012,"name":"Atún","price":1.35,"PriceList":1.35,"quantity":2,"C_Tax_ID":1000000,"priceSyncState":"valid"})")));
        sale->_recalculateSummary();
        sale->_validateForm();
        QVERIFY(sale->_canProcess);
        sale->createInvoice();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return orderDetail() != nullptr; }, 20000));
        auto *detail = orderDetail();
        QCOMPARE(detail->lines().size(), 1);
        QCOMPARE(detail->lines().at(0).toMap().value("priceLine").toString(), QStringLiteral("2 x $1.35"));
        QCOMPARE(detail->lines().at(0).toMap().value("total").toString(), QStringLiteral("$2.89"));
        QCOMPARE(detail->grossTotal(), QStringLiteral("$2.70"));
        QCOMPARE(detail->taxRows().size(), 1);
        QCOMPARE(detail->taxRows().at(0).toMap().value("amount").toString(), QStringLiteral("$0.19"));
        QCOMPARE(detail->finalTotal(), QStringLiteral("$2.89"));
        QVERIFY(settle([] { return findItem(mainWindow()->contentItem(), QStringLiteral("finalTotalBox")) != nullptr; }));
        snapshot(QStringLiteral("sale-detail"));
        QVERIFY(QMetaObject::invokeMethod(findItem(mainWindow()->contentItem(), QStringLiteral("backButton")), "clicked"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QVERIFY(settle([sale] { return !sale->_isProcessing; }, 20000));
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
        const int depth = Navigator::instance().depth();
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
        QVERIFY(settle([&] { return recorder->shared.size() == 1; }, 20000));
        QCOMPARE(recorder->shared[0].fileName, QStringLiteral("Order_10225.pdf"));
        QVERIFY(recorder->shared[0].pdf.startsWith("%PDF"));
        QTest::keyClick(mainWindow(), Qt::Key_Escape);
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
        QVERIFY(settle([list] { return Navigator::instance().currentState() == list; }, 20000));
        QCOMPARE(BottomNotice::instance().history().size(), 1);
        QCOMPARE(BottomNotice::instance().history().front().background->name(), QStringLiteral("#4caf50"));
        QVERIFY(settle([&] { return !fx->sim().requestsTo(QStringLiteral("/api/v1/models/C_Order"), "GET").empty() && idle(list); }, 20000));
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
        QVERIFY(settle([list] { return Navigator::instance().currentState() == list; }, 20000));
        QCOMPARE(fx->sim().requestsTo(QStringLiteral("/api/v1/processes/qvt-invoicecreatecreditmemo"), "POST").size(), std::size_t(1));
        QVERIFY(settle([list] { return idle(list); }, 20000));
        snapshot(QStringLiteral("history-after-credit-memo"));

        PrintService::instance().setBackend(nullptr);
        while (Navigator::instance().depth() > depth)
            Navigator::instance().pop();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        noWarnings();
    }
};

VELK_TEST_MAIN(TestWalkthroughOffice)
#include "test_walkthrough_office.moc"
