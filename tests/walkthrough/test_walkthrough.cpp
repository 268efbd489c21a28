#include "support/demo.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/main_app.h"
#include "app/navigator.h"
#include "app/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "cache/held_ticket_store.h"
#include "app/menu_drawer_state.h"
#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_page_state.h"
#include "history/held_ticket_page_state.h"
#include "order/order_new_page_state.h"
#include "order/product_selection_popup.h"
#include "platform/json.h"
#include "platform/print_service.h"
#include "simulator.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cmath>

using namespace velk;
using test::settle;

namespace {

constexpr qint64 kCash = 1000000;
constexpr qint64 kCard = 1000001;

QQuickWindow *mainWindow()
{
    auto *engine = MainApp::instance().engine();
    if (!engine || engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
}

bool topDialogIs(const QString &kind)
{
    return settle([&] {
        const auto top = Dialogs::instance().top();
        return top && top->kind == kind;
    });
}

// The payment row of that tender type as the payment rows draw it; empty when there is none.
QVariantMap paymentRow(const OrderNewPageState &s, qint64 id)
{
    for (const QVariant &row : s.paymentRows())
        if (row.toMap().value(QStringLiteral("id")).toLongLong() == id)
            return row.toMap();
    return {};
}

// Types an amount into a payment row, as the row's field does.
bool typePayment(OrderNewPageState &s, qint64 id, const QString &text)
{
    auto *field = qobject_cast<TextController *>(paymentRow(s, id).value(QStringLiteral("field")).value<QObject *>());
    if (!field)
        return false;
    field->setText(text);
    s.paymentEdited(id, text);
    return true;
}

// "id x quantity @ price" per line, in order.
QStringList lineSummary(const OrderNewPageState &s)
{
    QStringList out;
    for (const auto &l : s._invoiceLines)
        out << QStringLiteral("%1 x%2 @%3")
                   .arg(jsonRefId(l.values, "id").value_or(0))
                   .arg(jsonNumber(l.values, "quantity").value_or(0))
                   .arg(jsonNumber(l.values, "price").value_or(0));
    return out;
}

} // namespace

// A cashier's day in the demo, through the program's own window against the simulator:
// sign-in, a sale paid in cash and by card, a parked sale taken up again and sold.
class TestWalkthrough : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::shared_ptr<RecordingPrintBackend> printer;
    std::unique_ptr<test::WarningCollector> warnings;
    int shot = 0;

    OrderNewPageState *orderScreen()
    {
        return qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
    }

    // VELK_SNAPSHOT_DIR=<folder>: the window as the cashier sees it, once its transitions have run.
    void snapshot(const QString &name)
    {
        QTest::qWait(400);
        const QString dir = qEnvironmentVariable("VELK_SNAPSHOT_DIR");
        QQuickWindow *window = mainWindow();
        if (dir.isEmpty() || !window)
            return;
        QDir().mkpath(dir);
        window->grabWindow().save(QStringLiteral("%1/walk-%2-%3.png").arg(dir).arg(++shot, 2, 10, QChar(u'0')).arg(name));
    }

    void noWarnings()
    {
        QVERIFY2(warnings->warnings().isEmpty(), qPrintable(warnings->warnings().join(u'\n')));
    }

private slots:
    void initTestCase()
    {
        fx = std::make_unique<test::SimFixture>();
        printer = std::make_shared<RecordingPrintBackend>();
        printer->printerList = {{QStringLiteral("Térmica"), true}};
        PrintService::instance().setBackend(printer);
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
        PrintService::instance().setBackend(nullptr);
        warnings.reset();
        fx.reset();
    }

    // 1. The server and terminal through the gear dialog, the demo credentials, the cashier
    // role and the organisation: the order-entry screen.
    void signInAsTheTerminal()
    {
        auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
        QVERIFY(login);
        snapshot(QStringLiteral("login"));

        login->openServerDialog();
        QVERIFY(topDialogIs(QStringLiteral("ServerDialog")));
        login->urlController().setText(fx->url());
        login->terminalController().setText(QString::number(test::demo::kTerminal));
        snapshot(QStringLiteral("server-dialog"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("InfoDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QCOMPARE(Base::url, std::optional<QString>(fx->url()));
        QCOMPARE(POS::terminalId, std::optional<qint64>(test::demo::kTerminal));

        usuarioController().setText(test::demo::kUserName);
        claveController().setText(test::demo::kPassword);
        snapshot(QStringLiteral("credentials"));
        login->login();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ConfigPage"; }));
        auto *cfg = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
        QVERIFY(cfg);
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        cfg->selectRole(test::demo::kCashierRole);
        QVERIFY(settle([cfg] { return cfg->organizations().size() == 2 && !cfg->busy(); }));
        cfg->selectOrganization(test::demo::kBellaVista);
        snapshot(QStringLiteral("config"));
        cfg->continueSession();

        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList{"OrderNewPage"}; }, 20000));
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([s] { return test::orderScreenLoaded(s) && s->_customerId.has_value(); }));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(s->_customerId, POS::defaultCustomerId);
        QVERIFY(s->_invoiceLines.empty());
        QVERIFY(POS::isPOS);
        snapshot(QStringLiteral("order-entry"));
        noWarnings();
    }

    // 2. One product through the product field's suggestions, two more through the picker.
    void addProducts()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        s->_productController->setText(QStringLiteral("Arroz"));
        const QVariantList found = test::run(s->_searchProductSuggestions(QStringLiteral("Arroz")));
        QVERIFY(!found.isEmpty());
        const QVariantMap rice = found.front().toMap();
        QVERIFY(rice.value("name").toString().contains(QStringLiteral("Arroz")));
        s->pickProduct(found.front());
        QVERIFY(settle([s] { return s->_invoiceLines.size() == 1 && s->_pendingPriceChecks.empty(); }));
        const qint64 riceId = rice.value("id").toLongLong();
        QCOMPARE(jsonRefId(s->_invoiceLines.front().values, "id"), std::optional<qint64>(riceId));
        QCOMPARE(jsonNumber(s->_invoiceLines.front().values, "quantity"), std::optional<double>(1));
        QVERIFY(s->_total > 0);
        snapshot(QStringLiteral("search-added"));

        s->_productController->clear();
        s->showProductPicker();
        QVERIFY(topDialogIs(QStringLiteral("ProductSelectionPopup")));
        auto *picker = qobject_cast<ProductSelectionPopupState *>(Dialogs::instance().top()->state);
        QVERIFY(picker);
        QVERIFY(settle([picker] { return !picker->loading() && picker->_products.size() > 2; }));
        std::vector<qint64> chosen;
        for (const Json &p : picker->_products) {
            const auto id = jsonRefId(p, "id");
            if (id && *id != riceId && chosen.size() < 2)
                chosen.push_back(*id);
        }
        QCOMPARE(chosen.size(), std::size_t(2));
        snapshot(QStringLiteral("picker"));
        picker->setCurrentTab(1); // from the (empty) favourites to all products
        picker->increment(chosen[0]);
        picker->increment(chosen[0]);
        picker->increment(chosen[1]);
        QCOMPARE(picker->_selectedUnitCount(), 4); // the rice already on the order counts too
        snapshot(QStringLiteral("picker-chosen"));
        picker->addToOrder(Dialogs::instance().top()->handle);
        QVERIFY(settle([s] { return s->_invoiceLines.size() == 3 && s->_pendingPriceChecks.empty(); }));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(jsonRefId(s->_invoiceLines[0].values, "id"), std::optional<qint64>(riceId));
        QCOMPARE(jsonNumber(s->_invoiceLines[0].values, "quantity"), std::optional<double>(1));
        QCOMPARE(jsonRefId(s->_invoiceLines[1].values, "id"), std::optional<qint64>(chosen[0]));
        QCOMPARE(jsonNumber(s->_invoiceLines[1].values, "quantity"), std::optional<double>(2));
        QCOMPARE(jsonRefId(s->_invoiceLines[2].values, "id"), std::optional<qint64>(chosen[1]));
        QCOMPARE(jsonNumber(s->_invoiceLines[2].values, "quantity"), std::optional<double>(1));
        QCOMPARE(s->lineCount(), 3);
        snapshot(QStringLiteral("three-lines"));
        noWarnings();
    }

    // 3. Part by card, the rest in cash with change; the sale completed, on the server and printed.
    void payAndComplete()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QCOMPARE(s->_invoiceLines.size(), std::size_t(3));
        const double total = s->netTotalAmount();
        QVERIFY(total > 1);
        QVERIFY(!paymentRow(*s, kCash).isEmpty());
        QVERIFY(paymentRow(*s, kCash).value("isCash").toBool());
        QVERIFY(!paymentRow(*s, kCard).isEmpty());
        // Half the total by card (down to the cent), then a round cash amount above the rest.
        const double card = std::floor(total * 50) / 100;
        const double cash = std::ceil((total - card) / 10 + 0.01) * 10;
        QVERIFY(typePayment(*s, kCard, QString::number(card, 'f', 2)));
        QVERIFY(typePayment(*s, kCash, QString::number(cash, 'f', 0)));
        const double change = std::round((card + cash - total) * 100) / 100;
        QVERIFY(change > 0);
        QCOMPARE(s->_changeAmount, change);
        QVERIFY(s->_canProcess);
        snapshot(QStringLiteral("payments"));

        const QStringList sold = lineSummary(*s);
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t ordersBefore = orders.size();
        s->createInvoice();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        snapshot(QStringLiteral("confirm-sale"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("amount").toString(),
                 QStringLiteral("$") + QString::number(change, 'f', 2));
        snapshot(QStringLiteral("change"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("message").toString(), QStringLiteral("¿Desea imprimir?"));
        snapshot(QStringLiteral("print-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([s] { return !s->_isProcessing; }, 20000));

        // The simulator holds the order as the screen showed it.
        QCOMPARE(orders.size(), ordersBefore + 1);
        qint64 orderId = 0;
        for (const Json &o : orders.all())
            orderId = std::max(orderId, jsonRefId(o, "id").value_or(0));
        const Json order = *orders.get(orderId);
        QCOMPARE(order["DocStatus"], Json("CO"));
        QCOMPARE(*jsonNumber(order, "GrandTotal"), total);
        QStringList serverLines;
        for (const Json &l : fx->sim().table(QStringLiteral("C_OrderLine")).all())
            if (jsonRefId(l, "C_Order_ID") == orderId)
                serverLines << QStringLiteral("%1 x%2 @%3")
                                   .arg(jsonRefId(l, "M_Product_ID").value_or(0))
                                   .arg(jsonNumber(l, "QtyOrdered").value_or(0))
                                   .arg(jsonNumber(l, "PriceActual").value_or(0));
        QCOMPARE(serverLines, sold);
        std::map<qint64, double> paid;
        for (const Json &p : fx->sim().table(QStringLiteral("C_POSPayment")).all())
            if (jsonRefId(p, "C_Order_ID") == orderId)
                paid[*jsonRefId(p, "C_POSTenderType_ID")] += *jsonNumber(p, "PayAmt");
        QCOMPARE(paid.size(), std::size_t(2));
        QCOMPARE(paid[kCard], card);
        QCOMPARE(std::round(paid[kCash] * 100) / 100, std::round((total - card) * 100) / 100); // the change stays out

        // The ticket went to the default printer as a PDF.
        QCOMPARE(printer->jobs.size(), std::size_t(1));
        QCOMPARE(printer->jobs[0].printer, QStringLiteral("Térmica"));
        QVERIFY(printer->jobs[0].pdf.startsWith("%PDF"));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        // The screen is ready for the next customer.
        QVERIFY(s->_invoiceLines.empty());
        QVERIFY(settle([s] { return s->_customerId == POS::defaultCustomerId; }));
        QCOMPARE(s->_paymentControllers.field(kCash)->text(), QString());
        snapshot(QStringLiteral("after-sale"));
        noWarnings();
    }

    // 4. A second sale parked, found in the held-ticket list and taken up again.
    void parkAndResume()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        s->_productController->setText(QStringLiteral("Lentejas"));
        const QVariantList found = test::run(s->_searchProductSuggestions(QStringLiteral("Lentejas")));
        QVERIFY(!found.isEmpty());
        s->pickProduct(found.front());
        s->pickProduct(found.front());
        QVERIFY(settle([s] { return s->_invoiceLines.size() == 2 && s->_pendingPriceChecks.empty(); }));
        QVERIFY(typePayment(*s, kCard, QStringLiteral("1.00")));
        const QStringList lines = lineSummary(*s);
        const double total = s->netTotalAmount();
        snapshot(QStringLiteral("second-sale"));

        s->putOnHold();
        QVERIFY(settle([s] { return s->_invoiceLines.empty(); }));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("El ticket fue puesto en espera."));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        QVERIFY(settle([s] { return s->_customerId == POS::defaultCustomerId; }));
        snapshot(QStringLiteral("parked"));

        auto listed = Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *page = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(page);
        QVERIFY(settle([page] { return page->status() == u"ready"; }));
        const QVariantList cards = page->cards();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0].toMap().value("totalText").toString(),
                 QStringLiteral("Total: $") + QString::number(total, 'f', 2));
        QCOMPARE(cards[0].toMap().value("productsText").toString(), QStringLiteral("2 productos"));
        snapshot(QStringLiteral("held-tickets"));

        page->resume(0);
        QVERIFY(settle([] {
            return Navigator::instance().pages() == QStringList{"OrderNewPage", "HeldTicketPage", "OrderNewPage"};
        }));
        auto *resumed = orderScreen();
        QVERIFY(resumed && resumed != s);
        QVERIFY(settle([resumed] { return test::orderScreenLoaded(resumed) && resumed->_invoiceLines.size() == 2; }));
        QCOMPARE(lineSummary(*resumed), lines);
        QCOMPARE(resumed->_paymentControllers.field(kCard)->text(), QStringLiteral("1.00"));
        QCOMPARE(resumed->netTotalAmount(), total);
        QCOMPARE(resumed->_customerId, POS::defaultCustomerId);
        snapshot(QStringLiteral("resumed"));
        snapshot(QStringLiteral("resumed-settled"));
        noWarnings();
    }

    // 5. The resumed sale paid in cash and completed on a machine without a printer: the ticket
    // is offered as a file to share, and the parked ticket is gone.
    void completeResumedAndShare()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QCOMPARE(s->_invoiceLines.size(), std::size_t(2));
        const double total = s->netTotalAmount();
        const double cash = std::ceil((total - 1.00) / 10 + 0.01) * 10;
        QVERIFY(typePayment(*s, kCash, QString::number(cash, 'f', 0)));
        const double change = std::round((1.00 + cash - total) * 100) / 100;
        QCOMPARE(s->_changeAmount, change);
        QVERIFY(s->_canProcess);
        printer->printerList.clear();
        const std::size_t printed = printer->jobs.size();

        s->createInvoice();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([s] { return !s->_isProcessing; }, 20000));

        QCOMPARE(printer->jobs.size(), printed);
        QCOMPARE(printer->shared.size(), std::size_t(1));
        QVERIFY(printer->shared[0].fileName.startsWith(QStringLiteral("Order_")));
        QVERIFY(printer->shared[0].fileName.endsWith(QStringLiteral(".pdf")));
        QVERIFY(printer->shared[0].pdf.startsWith("%PDF"));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        QVERIFY(s->_invoiceLines.empty());
        snapshot(QStringLiteral("resumed-sold"));
        noWarnings();
    }

    // 6. "Cerrar Caja" in the menu: the day's two sales under "Órdenes" and their tenders under
    // "Métodos de pago"; completed; the roll report shared; the closing in "Mis Cierres de Caja".
    void closeTheCash()
    {
        MenuDrawerState menu;
        menu.activate(QStringLiteral("closeCash"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"; }, 20000));
        auto *detail = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        QVERIFY(settle([detail] { return !detail->isLoading(); }, 20000));
        QVERIFY(!menu.isClosingCash());
        const QVariantMap view = detail->view();
        // the two sales of this run, besides the demo's own sales of the day
        QVERIFY(view.value("ordersWide").toList().value(0).toMap().value("value").toString().toInt() >= 2);
        QStringList tenders;
        for (const auto &p : view.value("payments").toList())
            tenders << p.toMap().value("label").toString();
        QVERIFY2(tenders.contains(QStringLiteral("Efectivo")), qPrintable(tenders.join(u',')));
        QVERIFY(!view.value("processed").toBool());
        snapshot(QStringLiteral("closing"));

        detail->closeCashAction();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([detail] { return !detail->isLoading() && detail->view().value("processed").toBool(); }, 20000));
        QCOMPARE(detail->view().value("status").toMap().value("label").toString(), QStringLiteral("Completado"));
        snapshot(QStringLiteral("closing-completed"));

        const qint64 id = detail->closingId().value_or(0);
        const std::size_t shared = printer->shared.size();
        detail->printPos();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return printer->shared.size() == shared + 1; }, 20000));
        QCOMPARE(printer->shared.back().fileName, QStringLiteral("Cierre de Caja_%1.pdf").arg(id));
        snapshot(QStringLiteral("closing-report"));

        MenuDrawerState second;
        second.activate(QStringLiteral("mycloseCashs"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"CloseCashPage"; }, 20000));
        auto *list = qobject_cast<CloseCashPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return !list->isLoading(); }, 20000));
        QCOMPARE(list->rows().at(0)["id"], Json(id));
        snapshot(QStringLiteral("closing-list"));
        noWarnings();
    }
};

VELK_TEST_MAIN(TestWalkthrough)
#include "test_walkthrough.moc"
