#include "support/demo.h"
#include "support/main_window.h"
#include "support/history_cards.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/main_app.h"
#include "app/menu_drawer_state.h"
#include "app/navigator.h"
#include "app/startup.h"
#include "app/toast_message.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "history/order_list_page_state.h"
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

    std::shared_ptr<RecordingPrintBackend> printer;

    // The order history, opened from the menu when another screen shows, its page loaded.
    OrderListPageState *historyShown()
    {
        if (Navigator::instance().currentPage() != u"OrderListPage")
            openFromMenu(QStringLiteral("myOrders"));
        if (!settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }))
            return nullptr;
        OrderListPageState *s = history();
        if (!s || !settle([s] { return idle(s) && s->entries()->rowCount() > 0; }, 20000))
            return nullptr;
        QTest::qWait(600); // the screen's way in has run
        return s;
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
        QVERIFY(settle([this] { return printer->shared.size() == 1; }, 20000));
        QCOMPARE(printer->shared[0].fileName, sanitizedPdfFileName(QStringLiteral("Order_"), number));
        QCOMPARE(printer->shared[0].fileName.left(6), QStringLiteral("Order_"));
        QVERIFY(printer->shared[0].pdf.startsWith("%PDF"));
        QVERIFY(printer->jobs.empty());

        QVERIFY(chooseFromCardMenu(row, QStringLiteral("printGiftInvoice")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([this] { return printer->shared.size() == 2; }, 20000));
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
        QTest::qWait(800);
        snapshot(QStringLiteral("duplicated"));
        Navigator::instance().pop();
        QVERIFY(settle([s] { return Navigator::instance().currentState() == s && idle(s); }));
        QTest::qWait(600); // the order screen has slid away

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
        QTest::qWait(800);
        snapshot(QStringLiteral("converted"));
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
        QVERIFY(settle([s, id] { return idle(s) && rowOfOrder(s, id) >= 0 && cardPills(rowOfOrder(s, id)) == u"Completado"; }, 20000));
        snapshot(QStringLiteral("draft-completed"));
        noWarnings();
    }

    // 11. A credit memo for a completed, invoiced order: after the warning the server makes
    // it, the page is read again and the card shows "Devolución generada" without the entry.
    void creditMemoForACompletedOrder()
    {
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
        QVERIFY(settle([this, invoices] { return fx->sim().table(QStringLiteral("C_Invoice")).size() == invoices + 1; }, 20000));
        const bool marked = settle([s, id] {
            return idle(s) && rowOfOrder(s, id) >= 0 && cardPills(rowOfOrder(s, id)).endsWith(u"+Devolución generada");
        }, 20000);
        QVERIFY2(marked, qPrintable(cardPills(rowOfOrder(s, id)) + QStringLiteral(" ") + QString::number(id) + QStringLiteral(" ")
                                    + QString::fromStdString(std::get<Json>(s->entries()->entries()[std::size_t(rowOfOrder(s, id))]).dump()).left(600)));
        QCOMPARE(rowOffering(s, QStringLiteral("arc"), [id](const Json &o) { return orderIdOf(o) == id; }), -1);
        snapshot(QStringLiteral("credit-memo-made"));

        // back to the dashboard for the steps that follow
        QTest::keyClick(mainWindow(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DashboardPage"; }));
        PrintService::instance().setBackend(nullptr);
        noWarnings();
    }
};

VELK_TEST_MAIN(TestWalkthroughOffice)
#include "test_walkthrough_office.moc"
