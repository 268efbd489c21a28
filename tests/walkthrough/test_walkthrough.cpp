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
#include "bpartner/bpartner_form_state.h"
#include "bpartner/bpartner_list_page_state.h"
#include "cache/bpartner_repository.h"
#include "cache/held_ticket_store.h"
#include "history/held_ticket_page_state.h"
#include "order/order_new_page_state.h"
#include "order/product_selection_popup.h"
#include "platform/json.h"
#include "platform/print_service.h"
#include "simulator.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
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

// The shown item of the window with that object name; null when none is shown.
QQuickItem *shownItemBelow(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name && item->isEnabled() && item->width() > 0)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = shownItemBelow(child, name))
            return found;
    return nullptr;
}

QQuickItem *shownItem(const QString &name)
{
    QQuickWindow *window = mainWindow();
    return window ? shownItemBelow(window->contentItem(), name) : nullptr;
}

// Scrolls the nearest scrolling ancestor so that the item sits in its upper part, clear of
// the toasts at the bottom, as the user would scroll.
void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->property("contentY").isValid() || !p->property("contentHeight").isValid())
            continue;
        if (p->property("contentHeight").toReal() <= p->height())
            break; // nothing to scroll
        const QPointF inView = item->mapToItem(p, QPointF(0, 0));
        if (inView.y() > p->height() / 3)
            p->setProperty("contentY", p->property("contentY").toReal() + inView.y() - 16);
        break;
    }
}

// A click in the middle of that shown item, as the user's.
bool click(const QString &name)
{
    if (!settle([&] { return shownItem(name) != nullptr; }))
        return false;
    QQuickItem *item = shownItem(name);
    scrollIntoView(item);
    QTest::qWait(150);
    item = shownItem(name); // found again: the wait may have rebuilt it
    if (!item)
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    return true;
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

    // 6. Customers from the menu: a taxpayer created with RUC, DV, e-mail and address, found by
    // its tax id, its address edited; then a customer created on the spot from order entry
    // becomes the sale's customer.
    void maintainCustomers()
    {
        QVERIFY(orderScreen());
        QVERIFY(click(QStringLiteral("menuButton")));
        QVERIFY(click(QStringLiteral("menuEntry_customers")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return !list->loading() && list->hasRows(); }));
        snapshot(QStringLiteral("customers"));

        QVERIFY(click(QStringLiteral("addButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        auto *form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QVERIFY(settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups(); }));
        form->chooseCustomerType(1);
        form->nameField()->setText(QStringLiteral("Ferretería Los Andes, S.A."));
        form->chooseGroup(1000000);
        form->chooseTaxType(1000000);
        form->taxIdField()->setText(QStringLiteral("155700100-2-2024"));
        QVERIFY(!form->formValid()); // a taxpayer needs the DV
        form->dvField()->setText(QStringLiteral("58"));
        form->emailField()->setText(QStringLiteral("compras@ferrelosandes.com.pa"));
        form->addressField()->setText(QStringLiteral("Vía Ricardo J. Alfaro, Local 4"));
        QVERIFY(form->formValid());
        snapshot(QStringLiteral("new-customer"));
        QVERIFY(click(QStringLiteral("saveButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(settle([list] { return !list->pageLoading() && list->rows()->rowCount() == 1; }));
        QCOMPARE(list->searchField()->text(), QStringLiteral("Ferretería Los Andes, S.A."));
        snapshot(QStringLiteral("customer-created"));

        list->searchField()->setText(QStringLiteral("155700100-2-2024"));
        QVERIFY(click(QStringLiteral("searchButton")));
        QVERIFY(settle([list] { return !list->pageLoading() && list->rows()->rowCount() == 1; }));
        const QModelIndex found = list->rows()->index(0);
        QCOMPARE(found.data(BPartnerListModel::NameRole).toString(), QStringLiteral("Ferretería Los Andes, S.A."));
        QCOMPARE(found.data(BPartnerListModel::DvTextRole).toString(), QStringLiteral("DV: 58"));
        snapshot(QStringLiteral("customer-found"));

        QVERIFY(click(QStringLiteral("customerCard0")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerDetailPage"; }));
        auto *detail = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        QCOMPARE(detail->addressField()->text(), QStringLiteral("Vía Ricardo J. Alfaro, Local 4"));
        QVERIFY(settle([detail] { return !detail->loadingGroups() && detail->formValid(); }));
        detail->addressField()->setText(QStringLiteral("Calle 50, Torre Global, Piso 12"));
        for (const Toast &t : ToastMessage::instance().history()) // the earlier sales' notices
            ToastMessage::instance().close(t.id);
        QVERIFY(settle([] { return ToastMessage::instance().count() == 0; }));
        QTest::qWait(500);
        QVERIFY(click(QStringLiteral("saveButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(settle([list] { return !list->pageLoading() && list->rows()->rowCount() == 1; }));
        QTest::qWait(600); // the edit page has slid away
        QVERIFY(click(QStringLiteral("customerCard0")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerDetailPage"; }));
        detail = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        QCOMPARE(detail->addressField()->text(), QStringLiteral("Calle 50, Torre Global, Piso 12"));
        QVERIFY(settle([] { return shownItem(QStringLiteral("emailField")) != nullptr; }));
        scrollIntoView(shownItem(QStringLiteral("emailField")));
        snapshot(QStringLiteral("customer-edited"));
        QVERIFY(click(QStringLiteral("backButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));

        // back to the sale: the customer field's create entry opens the create page
        Navigator::instance().pop();
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([] { return shownItem(QStringLiteral("orderNewPage")) != nullptr; }));
        shownItem(QStringLiteral("orderNewPage"))->setProperty("menuOpen", false); // still open from the way in
        s->createCustomer(QStringLiteral("Carlos Mendieta"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups(); }));
        QCOMPARE(form->nameField()->text(), QStringLiteral("Carlos Mendieta"));
        QCOMPARE(form->customerType(), QVariant(2));
        form->chooseGroup(1000000);
        form->chooseTaxType(1000001);
        form->taxIdField()->setText(QStringLiteral("8-765-4321"));
        form->addressField()->setText(QStringLiteral("Betania, Calle 3"));
        snapshot(QStringLiteral("customer-on-the-spot"));
        QVERIFY(click(QStringLiteral("saveButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QVERIFY(settle([s] { return s->_customerController->text() == u"Carlos Mendieta"; }));
        const auto created = test::run(BPartnerRepository::instance().readById(*s->_customerId));
        QVERIFY(created);
        QCOMPARE(jsonAsText(*created, "TaxID"), std::optional<QString>(QStringLiteral("8-765-4321")));
        snapshot(QStringLiteral("sale-customer"));
        noWarnings();
    }
};

VELK_TEST_MAIN(TestWalkthrough)
#include "test_walkthrough.moc"
