// Names from the server and from the user that look like markup, on every page of the program's
// own window: nothing crashes, nothing is read as markup, and the text drawn is the text given.
#include "support/demo.h"
#include "support/history_cards.h"
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/test_support.h"
#include "support/window_clicks.h"
#include "shell_waits.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "shell/main_app.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "bpartner/bpartner_list_page_state.h"
#include "cache/held_ticket_store.h"
#include "history/order_list_page_state.h"
#include "platform/print_service.h"
#include "product/product_list_page_state.h"
#include "simulator.h"

#include <QBarCategoryAxis>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocumentFragment>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

// One hostile text per kind of name; each holds a tag that a rich-text reader would act on.
const QString kCategory = u"<img src=x>Bebidas <b>frías</b>"_s;
const QString kProduct = u"<u>Arroz</u> <b>Selecto</b> & <i>más</i>"_s;
const QString kCustomer = u"<b>Consumidor</b> <u>Final</u> <img src=x>"_s;
const QString kSalesRep = u"<b>Marta</b> <u>Castillo</u>"_s;
const QString kTender = u"<b>Efectivo</b> <img src=x>"_s;
const QString kOrganisation = u"<u>Tienda</u> <b>Bella Vista</b>"_s;
const QString kDocType = u"<b>Orden</b> <u>POS</u>"_s;
const QString kRole = u"<b>Cajero</b> <img src=x>"_s;
const QString kBag = u"<b>Bolsa</b> <u>grande</u>"_s;
const QString kTyped = u"<img src=x> <b>cliente</b> de paso"_s;

constexpr qint64 kRice = 1000000; // in category 1000000
constexpr qint64 kBagProduct = 1000012; // on order 10233 of the walk-in customer, made today
constexpr qint64 kTodaysOrder = 1000014;
constexpr qint64 kFirstCategory = 1000000;

bool looksLikeMarkup(const QString &text)
{
    return text.contains(u"<b>"_s) || text.contains(u"<u>"_s) || text.contains(u"<i>"_s) || text.contains(u"<img"_s);
}

struct Drawn {
    QString type;
    QString text;
    int format = 0; // 0: plain text, for Text and TextEdit alike
};

void collect(QQuickItem *item, QList<Drawn> &out)
{
    // (a field's text is always plain)
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
        out << Drawn{QString::fromLatin1(item->metaObject()->className()), item->property("text").toString(),
                     item->property("textFormat").toInt()};
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

// Every text item of the window, the popups' included.
QList<Drawn> drawnTexts()
{
    QList<Drawn> out;
    if (QQuickWindow *window = test::mainWindow())
        collect(window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem(), out);
    return out;
}

} // namespace

class TestMarkup : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::unique_ptr<test::WarningCollector> warnings;
    std::shared_ptr<RecordingPrintBackend> printer;

    velksim::Simulator &sim() { return fx->sim(); }

    void rename(const QString &table, qint64 id, const char *column, const QString &text)
    {
        QVERIFY(sim().table(table).update(id, Json{{column, ustr(text)}}));
    }

    // The page on top once its loaders are done: no request under way.
    void settlePage(const QString &page)
    {
        QVERIFY2(test::settle([&] { return Navigator::instance().pages().value(Navigator::instance().pages().size() - 1) == page; }, test::kEventMs),
                 qPrintable(Navigator::instance().pages().join(u',')));
        QVERIFY(test::requestsSettled(test::kEventMs));
        QVERIFY(test::pageCameIn(test::mainWindow()));
    }

    // Nothing that looks like markup is drawn as anything but plain text, and each given text is
    // drawn as it was given.
    void checkDrawn(const QString &where, const QStringList &given)
    {
        // the given texts drawn first (the assertions below tell which is not), then a frame with them
        test::settle([&] {
            const QList<Drawn> drawn = drawnTexts();
            return std::all_of(given.begin(), given.end(), [&](const QString &text) {
                return std::any_of(drawn.begin(), drawn.end(), [&](const Drawn &d) { return d.text.contains(text); });
            });
        }, test::kEventMs);
        QVERIFY(test::frameDrawn(test::mainWindow()));
        const QList<Drawn> drawn = drawnTexts();
        for (const Drawn &d : drawn)
            if (looksLikeMarkup(d.text))
                QVERIFY2(d.format == 0, qPrintable(where + u": "_s + d.type + u" reads \""_s + d.text + u"\" as markup"_s));
        for (const QString &text : given) {
            const bool shown = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn &d) { return d.text.contains(text); });
            QVERIFY2(shown, qPrintable(where + u": \""_s + text + u"\" is not drawn as given"_s));
        }
        QVERIFY2(warnings->warnings().isEmpty(), qPrintable(where + u": "_s + warnings->warnings().join(u'\n')));
    }

    // Opens a screen as its entry of the side menu does.
    void openFromMenu(const QString &entry, const QString &page)
    {
        MenuDrawerState menu;
        menu.activate(entry);
        settlePage(page);
    }

private slots:
    void initTestCase()
    {
        fx = std::make_unique<test::SimFixture>();
        printer = std::make_shared<RecordingPrintBackend>();
        printer->printerList = {{u"Térmica"_s, true}};
        PrintService::instance().setBackend(printer);
        for (const Json &c : sim().table(u"M_Product_Category"_s).all())
            rename(u"M_Product_Category"_s, c["id"].get<qint64>(), "Name", kCategory + u" "_s + QString::number(c["id"].get<qint64>()));
        rename(u"M_Product"_s, kRice, "Name", kProduct);
        rename(u"M_Product"_s, kBagProduct, "Name", kBag);
        rename(u"C_BPartner"_s, 1000000, "Name", kCustomer);
        rename(u"AD_User"_s, 1000001, "Name", kSalesRep);
        rename(u"C_POSTenderType"_s, 1000000, "Name", kTender);
        rename(u"AD_Org"_s, test::demo::kBellaVista, "Name", kOrganisation);
        rename(u"C_DocType"_s, 1000000, "Name", kDocType);
        rename(u"C_DocType"_s, 1000000, "PrintName", kDocType);
        rename(u"AD_Role"_s, test::demo::kCashierRole, "Name", kRole);
        warnings = std::make_unique<test::WarningCollector>();
        test::run(runStartup(defaultStartupHooks()));
        QVERIFY(QTest::qWaitForWindowExposed(test::mainWindow(), velk::test::kEventWaitMs));
        Base::url = fx->url(); // the start-up reads the stored server address, none here
        POS::terminalId = test::demo::kTerminal;
    }

    void cleanupTestCase()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        QVERIFY(test::requestsSettled(test::kEventMs)); // the last page's requests answered before the server goes
        MainApp::instance().dispose();
        PrintService::instance().setBackend(nullptr);
        warnings.reset();
        fx.reset();
    }

    // The sign-in's choice of role and organisation, then the order entry it leads to and the
    // menu with the user's role and the document types.
    void signInAndOrderEntry()
    {
        auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
        QVERIFY(login);
        usuarioController().setText(test::demo::kUserName);
        claveController().setText(test::demo::kPassword);
        login->login();
        QVERIFY(test::settle([] { return Navigator::instance().currentPage() == u"ConfigPage"; }, test::kEventMs));
        auto *cfg = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
        QVERIFY(cfg);
        QVERIFY(test::settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }, test::kEventMs));
        cfg->selectRole(test::demo::kCashierRole);
        QVERIFY(test::settle([cfg] { return cfg->organizations().size() == 2 && !cfg->busy(); }, test::kEventMs));
        cfg->selectOrganization(test::demo::kBellaVista);
        QVERIFY(test::requestsSettled(test::kEventMs));
        checkDrawn(u"role and organisation"_s, {kRole, kOrganisation});
        cfg->continueSession();
        QVERIFY(test::settle([] { return Navigator::instance().pages() == QStringList{u"OrderNewPage"_s}; }, test::kEventMs));
        settlePage(u"OrderNewPage"_s);
        checkDrawn(u"order entry"_s, {kCustomer, kTender});

        QVERIFY(test::click(u"menuButton"_s));
        QVERIFY(test::settle([] { return test::shownItem(u"menuDrawer"_s) != nullptr; }, test::kEventMs));
        QVERIFY(test::settle(test::menuSlidIn, test::kEventMs));
        checkDrawn(u"menu"_s, {kRole, kDocType});
        QTest::mouseClick(test::mainWindow(), Qt::LeftButton, {},
                          QPoint(test::mainWindow()->width() - 10, test::mainWindow()->height() / 2));
        QVERIFY(test::settle([] { return test::shownItem(u"menuDrawer"_s) == nullptr; }, test::kEventMs));
    }

    void heldTickets()
    {
        // a parked sale with a name the cashier typed and the hostile names of the server
        HeldTicket ticket;
        ticket.id = u"1_1000000"_s;
        ticket.createdAt = ticket.updatedAt = QDateTime::currentDateTime();
        ticket.data = Json{{"customerName", ustr(kTyped)},
                           {"invoiceLines", Json::array({Json{{"id", kRice}, {"name", ustr(kProduct)}, {"price", 4.25},
                                                              {"quantity", 1}, {"C_Tax_ID", 1000001}}})},
                           {"paymentDetails", Json::array({Json{{"id", 1000000}, {"name", ustr(kTender)}, {"amount", "4.25"}}})},
                           {"total", 4.25}};
        test::run(HeldTicketStore::instance().save(ticket));
        HeldTicketStore::instance().refresh();
        openFromMenu(u"heldTickets"_s, u"HeldTicketPage"_s);
        checkDrawn(u"held tickets"_s, {kTyped, kTender});
    }

    // The name that crashed the program as soon as its chip was chosen.
    void productListAndItsCategoryChip()
    {
        openFromMenu(u"products"_s, u"ProductListPage"_s);
        checkDrawn(u"product list"_s, {kProduct});
        auto *list = qobject_cast<ProductListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        list->openCategoryFilter();
        QVERIFY(test::settle([] { return Dialogs::instance().count() == 1; }, test::kEventMs));
        QVERIFY(test::requestsSettled(test::kEventMs));
        const QString first = kCategory + u" "_s + QString::number(kFirstCategory);
        checkDrawn(u"category sheet"_s, {first});
        Dialogs::instance().answer(QVariantList{kFirstCategory});
        QVERIFY(test::requestsSettled(test::kEventMs));
        QVERIFY(test::settle([] { return test::shownItem(u"categoryChip"_s) != nullptr; }, test::kEventMs));
        QVERIFY(test::requestsSettled(test::kEventMs));
        checkDrawn(u"category chip"_s, {first, kProduct});

        list->openProduct(0);
        settlePage(u"ProductDetailPage"_s);
        checkDrawn(u"product detail"_s, {kProduct});
        Navigator::instance().pop();
    }

    void customers()
    {
        openFromMenu(u"customers"_s, u"BPartnerListPage"_s);
        checkDrawn(u"customer list"_s, {kCustomer});
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        list->openCard(0);
        settlePage(u"BPartnerDetailPage"_s);
        checkDrawn(u"customer detail"_s, {kCustomer});
        Navigator::instance().pop();
    }

    void ordersAndTheirDetail()
    {
        openFromMenu(u"myOrders"_s, u"OrderListPage"_s);
        checkDrawn(u"order list"_s, {kCustomer});
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        int row = -1;
        QVERIFY(test::settle([&] { return (row = test::cards::rowOfOrder(list, kTodaysOrder)) >= 0; }, test::kEventMs));
        list->openEntry(row);
        settlePage(u"OrderDetailPage"_s);
        checkDrawn(u"order detail"_s, {kCustomer, kBag, kDocType});
        Navigator::instance().pop();
    }

    void closings()
    {
        openFromMenu(u"mycloseCashs"_s, u"CloseCashPage"_s);
        checkDrawn(u"closings"_s, {});
    }

    void invoicePayment()
    {
        openFromMenu(u"invoicePayment"_s, u"InvoicePaymentPage"_s);
        checkDrawn(u"invoice payment"_s, {});
    }

    // The bar chart's axis reads its labels as rich text: they reach it escaped, so that what it
    // draws is the representative's name as written.
    void dashboard()
    {
        openFromMenu(u"dashboard"_s, u"DashboardPage"_s);
        const auto axisLabels = [] { // the chart's labels as its axis draws them
            QStringList drawn;
            QQuickItem *chart = test::shownItem(u"barChart"_s);
            auto *axis = chart ? qobject_cast<QBarCategoryAxis *>(qmlContext(chart)->objectForName(u"xAxis"_s)) : nullptr;
            if (axis)
                for (const QString &label : axis->categories())
                    drawn << QTextDocumentFragment::fromHtml(label).toPlainText();
            return drawn;
        };
        test::settle([&] { return axisLabels().contains(kSalesRep); }, test::kEventMs); // the assertions below tell what is missing
        checkDrawn(u"dashboard"_s, {});
        QQuickItem *chart = test::shownItem(u"barChart"_s);
        QVERIFY(chart);
        auto *axis = qobject_cast<QBarCategoryAxis *>(qmlContext(chart)->objectForName(u"xAxis"_s));
        QVERIFY(axis);
        const QStringList drawn = axisLabels();
        QVERIFY2(drawn.contains(kSalesRep), qPrintable(drawn.join(u" | "_s)));
    }

    void settings()
    {
        openFromMenu(u"settings"_s, u"SettingsPage"_s);
        checkDrawn(u"settings"_s, {});
    }
};

VELK_TEST_MAIN(TestMarkup)
#include "test_markup.moc"
