// Every screen of the program's own window in English, with the simulator's data on it: no text
// of the Spanish table is left on any of them (the server's own names and statuses stay as the
// server gives them).
#include "support/demo.h"
#include "support/history_cards.h"
#include "support/pdf_read_back.h"
#include "support/main_window.h"
#include "support/spanish_left.h"
#include "support/test_support.h"
#include "support/window_clicks.h"
#include "shell_waits.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "bpartner/bpartner_form_state.h"
#include "bpartner/bpartner_list_page_state.h"
#include "cache/held_ticket_store.h"
#include "cache/invoice_payment_receipt.h"
#include "closing/close_cash_page_state.h"
#include "history/order_detail_page_state.h"
#include "history/order_list_page_state.h"
#include "invoice/invoice_payment_page_state.h"
#include "order/order_new_page_state.h"
#include "platform/print_service.h"
#include "printing/invoice_payment_receipt_pdf.h"
#include "product/product_list_page_state.h"
#include "shell/main_app.h"
#include "shell/menu_drawer_state.h"
#include "shell/startup.h"
#include "simulator.h"

#include <QQuickWindow>
#include <QScopeGuard>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

// The simulator holds this order from the start; ordersAndTheirDetail waits for its card by this
// id rather than by a position in the list.
constexpr qint64 kTodaysOrder = 1000014; // a completed sale of the walk-in customer, made today
constexpr qint64 kWalkIn = 1000000;

} // namespace

// One window, one session and one simulator serve all the slots, and Qt Test runs them in the
// order they are declared. signIn has to come before the screens, since it leaves the session
// signed in and OrderNewPage on top, which orderEntryAndMenu takes as its starting point. The
// later slots reach their first page through a menu entry, so they depend on the sign-in but not
// on the page the slot before them ended on. A new screen belongs after signIn.
class TestEnglish : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    // Installed before the start-up runs, so messages from loading the window count too. Nothing
    // in this class empties it between screens: a failure names the screen where the warning was
    // noticed, which may be later than the one that caused it.
    std::unique_ptr<test::WarningCollector> warnings;
    // Shared with PrintService, which is given it in initTestCase and has it taken away again in
    // cleanupTestCase.
    std::shared_ptr<RecordingPrintBackend> printer;
    // Built with the texts the simulator serves, which the matcher lets pass; it therefore needs
    // the running server of `fx` first.
    std::unique_ptr<test::SpanishLeft> spanish;

    velksim::Simulator &sim() { return fx->sim(); }

    // The page on top once its loaders are done: no request under way.
    void settlePage(const QString &page)
    {
        // The page's name is waited for first; if it never comes, the failure prints the whole
        // page stack, which shows where the navigation ended instead. A failed QVERIFY in a helper
        // returns from the helper only, and the calling slot goes on.
        QVERIFY2(test::settle([&] { return Navigator::instance().currentPage() == page; }, test::kEventMs),
                 qPrintable(Navigator::instance().pages().join(u',')));
        QVERIFY(test::requestsSettled(test::kEventMs));
        // The navigator names the new page before the view has finished with it. This waits for
        // the transition to end and the page's loader to be ready, then once more for requests, as
        // a page may send its own while loading, and last for a frame.
        QVERIFY(test::pageCameIn(test::mainWindow()));
    }

    // No text of the window holds Spanish from the tables, and QML had nothing to say.
    void checkEnglish(const QString &where)
    {
        // Answers first, then a frame: texts filled from an answer are in the window only after it
        // was handled, and a scan made earlier would pass over them.
        QVERIFY(test::requestsSettled(test::kEventMs));
        QVERIFY(test::frameDrawn(test::mainWindow()));
        const QStringList left = spanish->in(test::mainWindow());
        // Each text left over goes on a line of its own under the name of the screen, so one run
        // shows all that is untranslated there.
        QVERIFY2(left.isEmpty(), qPrintable(where + u":\n"_s + left.join(u'\n')));
        QVERIFY2(warnings->warnings().isEmpty(), qPrintable(where + u": "_s + warnings->warnings().join(u'\n')));
    }

    // Opens a screen as its entry of the side menu does.
    void openFromMenu(const QString &entry, const QString &page)
    {
        // The entry is activated on a menu state made for this call, without the drawer being
        // opened. The drawer itself is clicked open in orderEntryAndMenu.
        MenuDrawerState menu;
        menu.activate(entry);
        settlePage(page);
    }

    // A dialog the state opened, checked and dismissed.
    void checkDialog(const QString &where)
    {
        // dismissed whatever the checks find, so that the next screen is not behind it
        const auto dismiss = qScopeGuard([] {
            // The guard runs on every way out, including the early return of a failed QVERIFY2
            // below. It waits for the count to reach zero, as a caller may open its next dialog
            // straight away and that call's wait must not be met by the old one.
            Dialogs::instance().dismissAll();
            QVERIFY(test::settle([] { return Dialogs::instance().count() == 0; }, test::kEventMs));
        });
        // One or more, not exactly one: dialogs lying on top of each other are checked together
        // and dismissed together.
        QVERIFY2(test::settle([] { return Dialogs::instance().count() >= 1; }, test::kEventMs), qPrintable(where));
        QVERIFY(test::requestsSettled(test::kEventMs));
        checkEnglish(where);
    }

private slots:
    void initTestCase()
    {
        fx = std::make_unique<test::SimFixture>();
        printer = std::make_shared<RecordingPrintBackend>();
        printer->printerList = {{u"Térmica"_s, true}};
        PrintService::instance().setBackend(printer);
        // Set before the start-up, so that the window's first texts are already made in English.
        Localization::instance().setLanguage(u"en"_s);
        spanish = std::make_unique<test::SpanishLeft>(test::serverTexts(sim()));
        QVERIFY(spanish->valid());
        warnings = std::make_unique<test::WarningCollector>();
        // Creates the main window that the next line and all later checks use.
        test::run(runStartup(defaultStartupHooks()));
        QVERIFY(QTest::qWaitForWindowExposed(test::mainWindow(), velk::test::kEventWaitMs));
        Base::url = fx->url(); // the start-up reads the stored server address, none here
        POS::terminalId = test::demo::kTerminal;
    }

    // Taken down from the top: dialogs and pages go first so that they start no more requests, the
    // requests under way are then answered, and the application is disposed of while the simulator
    // still runs. The language is put back to Spanish because Localization is a single shared
    // instance.
    void cleanupTestCase()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        QVERIFY(test::requestsSettled(test::kEventMs)); // the last page's requests answered before the server goes
        MainApp::instance().dispose();
        PrintService::instance().setBackend(nullptr);
        Localization::instance().setLanguage(u"es"_s);
        warnings.reset();
        fx.reset();
    }

    // The matcher itself: a Spanish text of the tables is found inside a shown text and upper-
    // cased; the server's data and texts the same in both languages are not.
    void theMatcherFindsSpanishAndNothingElse()
    {
        // The two server texts are given by hand, so this slot does not depend on the simulator's
        // data. "Orden de Venta POS #10233" shows that a server text also passes with a number
        // after it, and "Total" that a word equal in both languages is no finding.
        const test::SpanishLeft probe({u"Consumidor Final"_s, u"Orden de Venta POS"_s});
        const auto found = [&](const QString &text) { return !probe.spanishIn(text).isEmpty(); };
        QVERIFY(found(u"Versión 1.2.0"_s));
        QVERIFY(found(u"CATÁLOGOS"_s));
        QVERIFY(found(u"Convertir documento a..."_s));
        QVERIFY(found(u"Buscar por nombre o Cédula..."_s));
        QVERIFY(!found(u"Consumidor Final"_s));
        QVERIFY(!found(u"Orden de Venta POS #10233"_s));
        QVERIFY(!found(u"Total"_s));
        QVERIFY(!found(u"Version 1.2.0"_s));
        QVERIFY(!found(u"CATALOGS"_s));
    }

    // The sign-in with its version line and server dialog, then the choice of role and
    // organisation.
    void signIn()
    {
        // The start-up has already opened the sign-in page, so its state can be taken before the
        // page has come to rest.
        auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
        QVERIFY(login);
        settlePage(u"LoginPage"_s);
        checkEnglish(u"sign-in"_s);
        login->openServerDialog();
        checkDialog(u"server dialog"_s);
        // The fields' texts live in shared controllers, not in the page state, and login() is
        // called once both are filled.
        usuarioController().setText(test::demo::kUserName);
        claveController().setText(test::demo::kPassword);
        login->login();
        QVERIFY(test::settle([] { return Navigator::instance().currentPage() == u"ConfigPage"; }, test::kEventMs));
        auto *cfg = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
        QVERIFY(cfg);
        // The count alone is not enough: the page must also have stopped being busy before a role
        // is chosen. The demo user has two roles, and the cashier role chosen next has two
        // organisations.
        QVERIFY(test::settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }, test::kEventMs));
        cfg->selectRole(test::demo::kCashierRole);
        QVERIFY(test::settle([cfg] { return cfg->organizations().size() == 2 && !cfg->busy(); }, test::kEventMs));
        cfg->selectOrganization(test::demo::kBellaVista);
        checkEnglish(u"role and organisation"_s);
        cfg->continueSession();
        // The whole stack is compared, not just its top: order entry must be the only page, with
        // the sign-in and role pages gone from beneath it.
        QVERIFY(test::settle([] { return Navigator::instance().pages() == QStringList{u"OrderNewPage"_s}; }, test::kEventMs));
        settlePage(u"OrderNewPage"_s);
    }

    // The point-of-sale order entry with a line and its payment rows, its product picker and
    // the side menu with its section headers.
    void orderEntryAndMenu()
    {
        auto *order = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(order);
        checkEnglish(u"order entry"_s);
        order->showProductPicker();
        checkDialog(u"product picker"_s);

        QVERIFY(test::click(u"menuButton"_s));
        QVERIFY(test::settle([] { return test::shownItem(u"menuDrawer"_s) != nullptr; }, test::kEventMs));
        // Being shown is not the end of the slide; the check waits until the drawer has arrived,
        // so that its texts are scanned in their final place.
        QVERIFY(test::settle(test::menuSlidIn, test::kEventMs));
        checkEnglish(u"menu"_s);
        // A click beside the drawer closes it. The point lies 10 pixels in from the right edge at
        // half height, so x is 990 in a window 1000 wide.
        QTest::mouseClick(test::mainWindow(), Qt::LeftButton, {},
                          QPoint(test::mainWindow()->width() - 10, test::mainWindow()->height() / 2));
        QVERIFY(test::settle([] { return test::shownItem(u"menuDrawer"_s) == nullptr; }, test::kEventMs));
    }

    // The ticket is put straight into the store instead of being held from the order entry. It is
    // saved and the store refreshed before the page opens, so the list has a card to show. Its
    // single line of 1 × 4.25 makes the total of 4.25, with no payment made.
    void heldTickets()
    {
        HeldTicket ticket;
        ticket.id = u"1_1000000"_s;
        ticket.createdAt = ticket.updatedAt = QDateTime::currentDateTime();
        ticket.data = Json{{"customerName", "Consumidor Final"},
                           {"invoiceLines", Json::array({Json{{"id", 1000000}, {"name", "Arroz"}, {"price", 4.25},
                                                              {"quantity", 1}, {"C_Tax_ID", 1000001}}})},
                           {"paymentDetails", Json::array()},
                           {"total", 4.25}};
        test::run(HeldTicketStore::instance().save(ticket));
        HeldTicketStore::instance().refresh();
        openFromMenu(u"heldTickets"_s, u"HeldTicketPage"_s);
        checkEnglish(u"held tickets"_s);
    }

    // The product list with its action menu open, a product's detail, the new-product form and
    // the new-category dialog.
    void products()
    {
        openFromMenu(u"products"_s, u"ProductListPage"_s);
        auto *list = qobject_cast<ProductListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        list->toggleActionMenu();
        QVERIFY(test::settle([list] { return list->actionMenuOpen(); }, test::kEventMs));
        checkEnglish(u"product list"_s);
        // Closes the action menu again, so that the category sheet is checked without it.
        list->toggleActionMenu();
        list->openCategoryFilter();
        checkDialog(u"category sheet"_s);
        list->createCategory();
        checkDialog(u"new category"_s);

        list->openProduct(0);
        settlePage(u"ProductDetailPage"_s);
        checkEnglish(u"product detail"_s);
        // `list` is used again after this: the list page stays on the stack beneath the detail,
        // and its state lives on with it. Reaching the list through the menu here instead could
        // leave the pointer dangling.
        Navigator::instance().pop();
        settlePage(u"ProductListPage"_s);
        list->createProduct();
        settlePage(u"ProductNewPage"_s);
        checkEnglish(u"new product"_s);
        Navigator::instance().pop();
    }

    // First the three customer screens are read as they open, then two saves are driven into a
    // refusal by the server, as those messages come up only after a failed save.
    void customers()
    {
        openFromMenu(u"customers"_s, u"BPartnerListPage"_s);
        checkEnglish(u"customer list"_s);
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        list->openCard(0);
        settlePage(u"BPartnerDetailPage"_s);
        checkEnglish(u"customer detail"_s);
        Navigator::instance().pop();
        settlePage(u"BPartnerListPage"_s);
        list->add();
        settlePage(u"BPartnerNewPage"_s);
        checkEnglish(u"new customer"_s);
        Navigator::instance().pop();

        // the server operations' refusals, as the forms show them (under their buttons)
        QString said;
        const auto refusal = [this, &said](const QString &where, const std::function<void(BPartnerFormState *)> &fill,
                                           const QString &page) {
            // Emptied first, so that a run stopped by a failed check leaves the caller no message
            // from the form before it to compare.
            said.clear();
            auto *form = qobject_cast<BPartnerFormState *>(Navigator::instance().currentState());
            // The new-customer and detail pages share this state type, so the cast alone would not
            // tell them apart; the page's name is checked as well.
            QVERIFY2(form && Navigator::instance().currentPage() == page, qPrintable(where));
            fill(form);
            QVERIFY2(form->canSave(), qPrintable(where + u": "_s + form->saveHint()));
            form->save();
            QVERIFY(test::settle([] { return Dialogs::instance().count() == 1; }, test::kEventMs));
            checkEnglish(where + u" question"_s);
            // Confirms the question, which sends the save. The wait then asks for an error, so a
            // save the server accepted ends in a time-out and fails the test.
            Dialogs::instance().answer(true);
            QVERIFY(test::settle([form] { return !form->saving() && !form->saveError().isEmpty(); }, test::kEventMs));
            said = form->saveError();
            QVERIFY2(spanish->spanishIn(said).isEmpty(), qPrintable(where + u": "_s + said));
        };
        list->add();
        settlePage(u"BPartnerNewPage"_s);
        refusal(u"new customer with a used e-mail"_s, [](BPartnerFormState *f) {
            f->nameField()->setText(u"Ana Pérez"_s);
            f->chooseTaxType(f->taxTypes().first().toMap().value(u"id"_s));
            f->chooseGroup(f->groups().first().toMap().value(u"id"_s));
            f->addressField()->setText(u"Calle 50"_s);
            f->emailField()->setText(u"lourdes.el.trapiche@cwpanama.net"_s);
        }, u"BPartnerNewPage"_s);
        QCOMPARE(said, u"A user with this e-mail already exists."_s);
        Dialogs::instance().dismissAll();
        Navigator::instance().pop();
        settlePage(u"BPartnerListPage"_s);
        list->openCard(0);
        settlePage(u"BPartnerDetailPage"_s);
        refusal(u"customer edit with another's identification"_s, [](BPartnerFormState *f) {
            f->chooseCustomerType(2);
            f->chooseTaxType(f->taxTypes().first().toMap().value(u"id"_s));
            // The customer's own group and address are kept where there are some and filled in
            // only where missing, as an existing customer may lack what canSave() asks for.
            if (!f->groupId().isValid())
                f->chooseGroup(f->groups().first().toMap().value(u"id"_s));
            if (f->addressField()->text().trimmed().isEmpty())
                f->addressField()->setText(u"Calle 1"_s);
            f->taxIdField()->setText(u"155669219-2-2015"_s);
        }, u"BPartnerDetailPage"_s);
        // Only the start is compared, as the text goes on after "to". The "DV 10" in it was not
        // typed by the test, which gave the identification alone.
        QVERIFY2(said.startsWith(u"The identification 155669219-2-2015 DV 10 already belongs to"_s), qPrintable(said));
        Dialogs::instance().dismissAll();
        Navigator::instance().pop();
        settlePage(u"BPartnerListPage"_s);
    }

    // The order history, a completed sale's detail with its status, the sheet that converts it
    // and the credit note's confirmation.
    void ordersAndTheirDetail()
    {
        openFromMenu(u"myOrders"_s, u"OrderListPage"_s);
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        int row = -1;
        // The row is looked up anew at each try and is negative until the order's card has loaded;
        // the last value found is the one opened below.
        QVERIFY(test::settle([&] { return (row = test::cards::rowOfOrder(list, kTodaysOrder)) >= 0; }, test::kEventMs));
        checkEnglish(u"order list"_s);
        list->openEntry(row);
        settlePage(u"OrderDetailPage"_s);
        checkEnglish(u"order detail"_s);
        auto *detail = qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        // The three actions are opened one after another on the same page. checkDialog dismisses
        // each without answering it, so the next starts with no dialog open.
        detail->runAction(u"convert"_s);
        checkDialog(u"convert sheet"_s);
        detail->runAction(u"arc"_s);
        checkDialog(u"credit note confirmation"_s);
        detail->runAction(u"printTicket"_s);
        checkDialog(u"print confirmation"_s);
        Navigator::instance().pop();
    }

    // The closings, and a new closing's detail as the menu's "close cash" opens it.
    void closings()
    {
        openFromMenu(u"mycloseCashs"_s, u"CloseCashPage"_s);
        checkEnglish(u"closings"_s);
        MenuDrawerState menu;
        menu.activate(u"closeCash"_s);
        settlePage(u"CloseCashDetailPage"_s);
        checkEnglish(u"closing detail"_s);
        Navigator::instance().pop();
    }

    // The invoice payment with a customer's invoices, and a past payment's receipt.
    void invoicePayment()
    {
        openFromMenu(u"invoicePayment"_s, u"InvoicePaymentPage"_s);
        checkEnglish(u"invoice payment"_s);
        auto *page = qobject_cast<InvoicePaymentPageState *>(Navigator::instance().currentState());
        QVERIFY(page);
        // Choosing the customer makes the page ask for the invoices; their texts are on the page
        // only once that is answered.
        page->selectCustomerById(kWalkIn);
        QVERIFY(test::requestsSettled(test::kEventMs));
        checkEnglish(u"invoice payment with a customer"_s);

        // The receipt is made by hand, with no payment sent to the server. One invoice of 10.70 is
        // met by one payment of 10.70, and the same receipt feeds the page and both printed forms.
        InvoicePaymentReceipt receipt;
        receipt.allocationId = 1000000;
        receipt.documentNo = u"1000"_s;
        receipt.date = QDateTime::currentDateTime();
        receipt.customerId = kWalkIn;
        receipt.customerName = u"Consumidor Final"_s;
        receipt.customerTaxId = u"8-888-1234"_s;
        receipt.salesRepName = u"Demo Vendedor"_s;
        receipt.posId = test::demo::kTerminal;
        receipt.posName = u"POS 1"_s;
        receipt.hasTraceConflict = true;
        receipt.invoices.push_back({1000000, u"20872"_s, 10.7, 10.7});
        InvoicePaymentReceiptPayment payment;
        payment.id = 1000000;
        payment.documentNo = u"5001"_s;
        payment.methodName = u"Cash"_s;
        payment.amount = 10.7;
        receipt.payments.push_back(payment);
        // Pages take their arguments as variants, so the receipt travels as its JSON form.
        Navigator::instance().open(u"InvoicePaymentDetailsPage"_s, {{u"receipt"_s, toVariant(receipt.toJson())}});
        settlePage(u"InvoicePaymentDetailsPage"_s);
        checkEnglish(u"invoice payment receipt"_s);
        Navigator::instance().pop();

        // the printed receipt, on the roll and on letter paper, is in the session's language
        for (const bool roll : {true, false}) {
            const QByteArray pdf = test::run(roll ? generateInvoicePaymentPOSTicket(receipt) : generateInvoicePaymentReceipt(receipt));
            test::ReadBack paper(pdf);
            const QString text = paper.allText();
            // Two English labels must be there before Spanish is looked for; a paper that read
            // back empty would otherwise pass the loop below.
            QVERIFY2(text.contains(u"INVOICE PAYMENT RECEIPT"_s) && text.contains(u"Total applied"_s), qPrintable(text));
            for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
                QVERIFY2(spanish->spanishIn(line).isEmpty(), qPrintable((roll ? u"roll: "_s : u"letter: "_s) + line));
        }
    }

    void dashboard()
    {
        openFromMenu(u"dashboard"_s, u"DashboardPage"_s);
        checkEnglish(u"dashboard"_s);
        // Leaves no dialog lying over the settings, which are opened next.
        Dialogs::instance().dismissAll();
    }

    // The settings and each of their screens.
    void settings()
    {
        openFromMenu(u"settings"_s, u"SettingsPage"_s);
        checkEnglish(u"settings"_s);
        Navigator::instance().open(u"OrgSettingsPage"_s);
        settlePage(u"OrgSettingsPage"_s);
        checkEnglish(u"organisation settings"_s);
        Navigator::instance().pop();
        // One page serves several settings; the `content` argument names the card it shows.
        Navigator::instance().open(u"SettingsContentPage"_s, {{u"content"_s, u"ChangePasswordCard"_s}});
        settlePage(u"SettingsContentPage"_s);
        checkEnglish(u"password"_s);
        Navigator::instance().pop();
        // The last page stays open; cleanupTestCase clears the stack.
        openFromMenu(u"console"_s, u"DebugPage"_s);
        checkEnglish(u"console"_s);
    }
};

VELK_TEST_MAIN(TestEnglish)
#include "test_english.moc"
