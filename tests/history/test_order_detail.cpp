// The order detail screen: what it shows of an order (as tables), its electronic-invoice
// block and link, the actions it offers and runs against the simulator, and the page itself.
#include "support/demo.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/app_themes.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "order/order_action_guard.h"
#include "history/order_detail_page_state.h"
#include "history/order_detail_rules.h"
#include "order/order_fetch.h"
#include "order/order_processes.h"
#include "order/order_totals.h"
#include "printing/order_ticket.h"
#include "printing/pos_ticket.h"
#include "platform/external_browser.h"
#include "platform/print_service.h"
#include "sim_documents.h"
#include "sim_processes.h"
#include "simulator.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

constexpr qint64 kSale = 1000000;      // "10225", invoice 1000000 accepted with its QR address
constexpr qint64 kDavidSale = 1000008; // "10230", its invoice accepted with no address
constexpr qint64 kRejected = 1000011;  // "10231", its invoice's newest log rejected (102)
constexpr qint64 kDraft = 1000012;     // "5011", a draft
constexpr qint64 kLastSale = 1000013;  // "10232", invoice 1000010
// The paths serve two ends: counting the requests a screen sent and delaying or failing the next
// one. One that no longer matched the program's requests would make a count of zero pass for the
// wrong reason.
const QString kMemo = u"/api/v1/processes/qvt-invoicecreatecreditmemo"_s;
const QString kSync = u"/api/v1/processes/factelecsyncinvoice"_s;
const QString kInvoices = u"/api/v1/models/C_Invoice"_s;

// The whole history goes into one list, so comparing it with a one-element list also fails when an
// extra toast was shown.
QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

// An order line as the server sends it.
Json line(double qty, double price, double net, double rate, std::optional<double> list = {}, std::optional<double> discount = {})
{
    // The identifier carries a prefix on purpose: lineRows expects the name "Arroz" from
    // "P_Arroz".
    Json l{{"M_Product_ID", {{"id", 1}, {"identifier", "P_Arroz"}}},
           {"QtyOrdered", qty},
           {"PriceActual", price},
           {"LineNetAmt", net},
           {"C_Tax_ID", {{"id", 1}, {"Name", "ITBMS"}, {"Rate", rate}}}};
    // Optional fields are left out entirely when not given, so a line without a list price stays
    // distinct from one whose list price is 0, which is a case of its own in lineRows_data.
    if (list)
        l["PriceList"] = *list;
    if (discount)
        l["Discount"] = *discount;
    return l;
}

// A page of the module with its state in a window `width` wide.
struct ShownPage {
    // Declaration order matters: members are destroyed in reverse, so the window goes first, then
    // the page object, and the engine that made the object last.
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    std::unique_ptr<QQuickWindow> window;
    QStringList errors;

    // When the page can't be created, object and window stay null and the reasons are in `errors`;
    // find() then gives null and visible() false. A test therefore checks `errors` before anything
    // else, or it would only see missing items.
    ShownPage(QObject *state, int width)
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/Velk/OrderDetailPage.qml"_s));
        // Both properties are set before creation completes, so the page already has its state
        // when its completion handlers run, as it would not if they were assigned afterwards.
        object.reset(component.createWithInitialProperties({{u"state"_s, QVariant::fromValue(state)}, {u"args"_s, QVariantMap()}}));
        for (const auto &e : component.errors())
            errors << e.toString();
        if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
            window = std::make_unique<QQuickWindow>();
            window->resize(width, 900);
            // setParentItem puts the page into the window's scene without giving the window
            // ownership; `object` still deletes it. Nothing anchors the item to the window, so its
            // size is set by hand on the next line.
            item->setParentItem(window->contentItem());
            item->setSize(QSizeF(width, 900));
            window->show();
        }
    }
    // Through the visual tree: a Repeater's items have no object parent.
    static QQuickItem *findIn(QQuickItem *root, const QString &name)
    {
        // Covers two endings at once: a null root comes back as null, and a root with the wanted
        // name as the match. Otherwise the search goes depth first and the first match wins, so a
        // name used by several items finds the earliest in child order.
        if (!root || root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = findIn(child, name))
                return found;
        return nullptr;
    }
    QQuickItem *find(const QString &name) const { return findIn(qobject_cast<QQuickItem *>(object.get()), name); }
    // Shown, laid out and drawn as it stands, with what it queued run.
    bool settled() const { return test::windowSettled(window.get()); }
    bool visible(const QString &name) const
    {
        // isVisible() is the effective visibility, false as soon as an ancestor is hidden, and an
        // item that doesn't exist counts as not visible too. A check for false thus accepts both a
        // hidden item and one that was not created.
        const QQuickItem *o = find(name);
        return o && o->isVisible();
    }
};

} // namespace

// One booked line as the program reads it.
BookedLine bookedLine(const Json &line)
{
    // The line is wrapped in a one-line order so that it passes through the same reading as a
    // fetched one. It is returned by value because the temporary order ends with this statement.
    return BookedOrder(Json{{"C_OrderLine", Json::array({line})}}).lines().at(0);
}

// The slots work on process-wide singletons (navigator, dialogs, toasts, notices, browser,
// printing), so init() clears them and signs in anew before each slot and each data row. A typical
// action test opens the screen with open(), starts an action with runAction(), replies to its
// question with answerTop(), then checks toasts, requests and the value the screen closed with.
// Outcomes arrive through the event loop, hence the QTRY_ forms wherever a request lies between
// cause and effect.
class TestOrderDetail : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    // Shared with ExternalBrowser for the whole run, so a test can read in `opened` what the
    // program handed over.
    std::shared_ptr<RecordingBrowserBackend> browser;

    velksim::Simulator &sim() { return fx->sim(); }

    // Called by init() for a back-office session and again by the tests that need a terminal,
    // which replaces the first simulator and everything changed in it.
    void session(bool pointOfSale)
    {
        // Reset before the new fixture is made: a plain assignment would build the second one
        // while the first still lives.
        fx.reset();
        fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(fx->sim(), pointOfSale);
        // Drops whatever signing in may have logged, so links() can count log entries from zero.
        CurrentLogMessage::clear();
    }

    Json order(qint64 id)
    {
        // A fetch without a result becomes a null record rather than a failure here; the test then
        // fails later, at what the screen shows.
        const auto o = test::run(fetchOrderById(id));
        return o ? o->record() : Json();
    }

    // The detail screen of the order on top of a dashboard; `result` gets what it closes with.
    OrderDetailPageState *open(const Json &record, std::shared_ptr<std::optional<QVariant>> result = {})
    {
        // The dashboard lies underneath so that closing the detail has somewhere to go; complete()
        // checks that it is the page left on top.
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        // The task and the result are parameters, not captures. A coroutine copies its parameters
        // into its own frame, while captures live in the lambda object, which is gone once open()
        // returns and long before the screen closes.
        auto wait = [](QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<void> {
            const QVariant value = co_await std::move(task);
            // Set even when the screen closes with an invalid value, so has_value() tells "closed"
            // apart from "still open", whatever the value is.
            if (out)
                *out = value;
        };
        // push() completes only when the page closes, so it is left running. The next line relies
        // on the new state being current as soon as the push has started.
        runDetached(wait(Navigator::instance().push(u"OrderDetailPage"_s, {{u"order"_s, toVariant(record)}}), result));
        return qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
    }

    // The open question: its title, answered.
    QString answerTop(const QVariant &value)
    {
        // An action may ask the server before it asks the user, so the question can come late. If
        // none comes, the returned marker makes the caller's title comparison fail with a readable
        // text.
        if (!QTest::qWaitFor([] { return Dialogs::instance().count() > 0; }, velk::test::kEventWaitMs))
            return u"(no dialog)"_s;
        // Read before the answer is given, since answering takes the dialog away.
        const QString title = Dialogs::instance().top()->args.value(u"title"_s).toString();
        // Only an invalid value dismisses the question. `false` is a valid QVariant and goes in as
        // an explicit "no", which is what creditMemo() sends for that case.
        if (value.isValid())
            Dialogs::instance().answer(value);
        else
            Dialogs::instance().dismiss();
        return title;
    }

    // A completed return order of order 10225 made behind the screen's back.
    void returnOrderMeanwhile()
    {
        auto &orders = sim().table(u"C_Order"_s);
        // Order 1000005 is itself a return (pageOffscreen uses it as one), so the copy brings the
        // document type and status with it and only the link and the number have to change.
        Json made = *orders.get(1000005);
        // Without its own id and uid the copy doesn't claim the identity of the row it was taken
        // from.
        made.erase("id");
        made.erase("uid");
        // This reference is what ties the return to kSale.
        made["Ref_Order_ID"] = kSale;
        made["DocumentNo"] = "415";
        orders.insert(made);
    }

private slots:
    void initTestCase()
    {
        // Needed once, before the first open(): the page name pushed there has to produce an
        // OrderDetailPageState, or the cast in open() gives null.
        registerPageStates();
        browser = std::make_shared<RecordingBrowserBackend>();
        ExternalBrowser::instance().setBackend(browser);
    }
    void init()
    {
        // The resets come first and the session last, so that none of them can undo the sign-in a
        // test starts with.
        SessionReset::everything();
        test::forgetKeptWrites();
        ToastMessage::instance().clearHistory();
        BottomNotice::instance().clearHistory();
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        browser->opened.clear();
        session(false);
    }
    void cleanup()
    {
        // Screens are closed while the simulator still exists; a state with work under way would
        // otherwise outlive the server it talks to. The fixture goes last for the same reason.
        test::closeScreens();
        // The printing tests install a recording backend of their own, which must not stay in the
        // service for the next test.
        PrintService::instance().setBackend(nullptr);
        fx.reset();
    }

    // --- what the screen shows ---

    void lineRows_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("net");
        QTest::addColumn<QVariant>("list");
        QTest::addColumn<QVariant>("discount");
        QTest::addColumn<QString>("priceLine");
        QTest::addColumn<QString>("discountText");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("tax");
        // The total is the net amount with its tax: 20.00 + 7 % = 21.40. A whole quantity is
        // written without decimals, a fractional one with two, as in the 1.50 of the third row.
        QTest::newRow("plain") << 2.0 << 10.0 << 20.0 << QVariant() << QVariant() << "2 x $10.00" << "" << "$21.40" << "ITBMS (7%)";
        // With no discount stated, it is worked out from the list price: (12.50 - 10.00) / 12.50 =
        // 20 %.
        QTest::newRow("list price") << 2.0 << 10.0 << 20.0 << QVariant(12.5) << QVariant() << "2 x $10.00" << "Desc: 20%" << "$21.40" << "ITBMS (7%)";
        QTest::newRow("fraction") << 1.5 << 10.0 << 15.0 << QVariant() << QVariant() << "1.50 x $10.00" << "" << "$16.05" << "ITBMS (7%)";
        // A stated discount wins over the derived one. The prices alone would give (12.50 - 9.00)
        // / 12.50 = 28 %, but the line says 10.
        QTest::newRow("discount given") << 1.0 << 9.0 << 9.0 << QVariant(12.5) << QVariant(10.0) << "1 x $9.00" << "Desc: 10%" << "$9.63" << "ITBMS (7%)";
        // A list price of 0 gives no discount text; as a divisor it would have no meaningful
        // result.
        QTest::newRow("no list price") << 1.0 << 0.0 << 0.0 << QVariant(0.0) << QVariant() << "1 x $0.00" << "" << "$0.00" << "ITBMS (7%)";
        // Half a cent goes up: 3703.50 x 7 % = 259.245, so the tax is 259.25 and the total
        // 3,962.75.
        QTest::newRow("thousands") << 3.0 << 1234.5 << 3703.5 << QVariant() << QVariant() << "3 x $1,234.50" << "" << "$3,962.75" << "ITBMS (7%)";
    }
    void lineRows()
    {
        QFETCH(double, qty);
        QFETCH(double, price);
        QFETCH(double, net);
        QFETCH(QVariant, list);
        QFETCH(QVariant, discount);
        // An invalid QVariant in the table stands for "not stated" and becomes nullopt, so line()
        // leaves the key out.
        const Json l = line(qty, price, net, 7, list.isValid() ? std::optional(list.toDouble()) : std::nullopt,
                            discount.isValid() ? std::optional(discount.toDouble()) : std::nullopt);
        const OrderDetailLine row = orderDetailLine(bookedLine(l));
        QCOMPARE(row.name, u"Arroz"_s);
        QTEST(row.priceLine, "priceLine");
        QTEST(row.discountText, "discountText");
        QTEST(row.total, "total");
        QTEST(row.taxLabel, "tax");
    }

    // A booked line shows the quantity it sold whichever of the server's two quantities it states
    // ("QtyOrdered" first): on the detail, on the roll ticket and on the A4 document alike, as a
    // return of it counts it.
    void soldQuantityShown_data()
    {
        QTest::addColumn<QVariant>("ordered");
        QTest::addColumn<QVariant>("entered");
        QTest::addColumn<QString>("quantity");
        // An invalid cell is written as JSON null. The last row gives the two quantities different
        // values, 2 and 5, as only then does the result show which one was read.
        QTest::newRow("both") << QVariant(3) << QVariant(3) << "3";
        QTest::newRow("only entered") << QVariant() << QVariant(3) << "3";
        QTest::newRow("only ordered") << QVariant(2) << QVariant() << "2";
        QTest::newRow("ordered first") << QVariant(2) << QVariant(5) << "2";
    }
    void soldQuantityShown()
    {
        QFETCH(QVariant, ordered);
        QFETCH(QVariant, entered);
        QFETCH(QString, quantity);
        auto &lines = sim().table(u"C_OrderLine"_s);
        // The line with the lowest id is taken as the order's first, without relying on the order
        // of the table's rows. It has to be the one that lines().at(0) returns below, or the
        // update would land on another line.
        std::optional<qint64> first;
        for (const Json &row : lines.all())
            if (jsonRefId(row, "C_Order_ID") == kSale && (!first || *jsonRefId(row, "id") < *first))
                first = jsonRefId(row, "id");
        QVERIFY(first);
        // Null is written rather than leaving the key out, because an update without the key would
        // keep the quantity already stored.
        const auto cell = [](const QVariant &v) { return v.isValid() ? Json(v.toInt()) : Json(); };
        QVERIFY(lines.update(*first, Json{{"QtyOrdered", cell(ordered)}, {"QtyEntered", cell(entered)}}));

        // Fetched after the update, and the same booked order then feeds the screen and both
        // documents, so a difference between them can only come from how each one reads or prints
        // it.
        const std::optional<BookedOrder> booked = test::run(fetchOrderById(kSale));
        QVERIFY(booked);
        QCOMPARE(booked->lines().at(0).quantity, quantity.toDouble());
        // The price is taken from the order rather than written here, so the checks below depend
        // only on the quantity.
        const QString price = formatAmount(booked->lines().at(0).price);

        auto *s = open(booked->record());
        QVERIFY(s);
        QVERIFY(!s->lines().isEmpty());
        const QString priceLine = s->lines().at(0).toMap().value(u"priceLine"_s).toString();
        QVERIFY2(priceLine.startsWith(quantity + u" x $"_s), qPrintable(priceLine));

        const DocumentFigures figures = soldDocumentFigures(*booked);
        // The texts are compared squeezed, with patterns that hold no spaces, so the layout's gaps
        // don't matter. The roll prints the price before the quantity, the A4 document the
        // quantity before the price.
        const QString roll = test::squeezed(test::ReadBack(buildPOSTicket(*booked, figures, std::nullopt).toPdf()).allText());
        QVERIFY2(roll.contains(u"B/."_s + price + u"x"_s + quantity), qPrintable(roll));
        const QString a4 = test::squeezed(test::ReadBack(buildOrderTicket(*booked, figures, std::nullopt).toPdf()).allText());
        QVERIFY2(a4.contains(quantity + u"xB/."_s + price), qPrintable(a4));
    }

    void tenderNames_data()
    {
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("amount");
        // The rows fix the order of preference: the identifier before the name, then "---" when
        // the reference has neither.
        QTest::newRow("identifier") << R"({"C_POSTenderType_ID":{"id":1,"identifier":"Efectivo","name":"Cash"},"PayAmt":5.5})" << "Efectivo" << "5.50";
        QTest::newRow("name") << R"({"C_POSTenderType_ID":{"id":1,"name":"Tarjeta"},"Amount":12})" << "Tarjeta" << "12.00";
        // With both amounts present PayAmt wins, so 1.00 is expected and not 2.00. The "name" row
        // above shows that Amount counts when it stands alone.
        QTest::newRow("neither") << R"({"C_POSTenderType_ID":{"id":1},"PayAmt":1,"Amount":2})" << "---" << "1.00";
        // A reference sent as a bare number is shown as that number, and a payment with no amount
        // at all counts as zero.
        QTest::newRow("bare value") << R"({"C_POSTenderType_ID":1000002})" << "1000002" << "0.00";
        QTest::newRow("missing") << R"({"PayAmt":3})" << "---" << "3.00";
    }
    void tenderNames()
    {
        QFETCH(QString, payment);
        const BookedOrder order(Json{{"payments", Json::array({Json::parse(payment.toStdString())})}});
        QCOMPARE(order.payments().size(), std::size_t(1));
        const OrderDetailPayment row = orderDetailPayment(order.payments().front());
        QTEST(row.tender, "name");
        QFETCH(QString, amount);
        // The amount stays a number in the row, so it is formatted to two decimals here and
        // compared as text.
        QCOMPARE(QString::number(row.amount, 'f', 2), amount);
    }

    // One group per tax, its lines' net amounts taxed once; the final total is the server's;
    // the rounding row closes the line totals (each line's tax rounded on its own) onto it.
    void summary_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<double>("grandTotal");
        QTest::addColumn<QString>("gross");
        QTest::addColumn<QString>("taxes");
        QTest::addColumn<QString>("final");
        QTest::addColumn<QString>("rounding");
        // The quantity is 1 in each line, so price and net amount are the same figure and only net
        // and rate shape the summary.
        const auto l = [](double net, double rate, const char *name) {
            return QString::fromStdString(Json{{"QtyOrdered", 1}, {"PriceActual", net}, {"LineNetAmt", net},
                                               {"C_Tax_ID", {{"Name", name}, {"Rate", rate}}}}.dump());
        };
        // Here both ways of rounding agree: 10.70 + 5.35 on the lines and 15.00 + 1.05 on the
        // document give 16.05, so the rounding text stays empty.
        QTest::newRow("one group") << u"["_s + l(10, 7, "ITBMS") + u","_s + l(5, 7, "ITBMS") + u"]"_s << 16.05 << "$15.00" << "ITBMS (7%)=$1.05" << "$16.05" << "";
        // The lines make 16.05 but the server says 99.99: its total is shown as it is, and the gap
        // of 83.94 is not passed off as rounding.
        QTest::newRow("server total differs") << u"["_s + l(10, 7, "ITBMS") + u","_s + l(5, 7, "ITBMS") + u"]"_s << 99.99 << "$15.00" << "ITBMS (7%)=$1.05" << "$99.99" << "";
        // 0.15 x 7 % = 0.0105: the document's tax is 0.01 where each line's own is 0.00.
        QTest::newRow("rounded once per tax") << u"["_s + l(0.05, 7, "ITBMS") + u","_s + l(0.05, 7, "ITBMS") + u","_s + l(0.05, 7, "ITBMS") + u"]"_s
                                              << 0.16 << "$0.15" << "ITBMS (7%)=$0.01" << "$0.16" << "$0.01";
        // 3.60 + 4.90 at 7 %: 0.595 -> 0.60 on the document, 0.25 + 0.34 on the lines.
        QTest::newRow("line totals short of the total") << u"["_s + l(3.6, 7, "ITBMS") + u","_s + l(4.9, 7, "ITBMS") + u"]"_s
                                                        << 9.10 << "$8.50" << "ITBMS (7%)=$0.60" << "$9.10" << "$0.01";
        // Groups keep the order in which their tax first appears, and a later line joins its
        // group: Exento holds 3.50 + 1.00 although Licor stands between them. Licor's tax is 2.10
        // x 10 % = 0.21, so 6.60 becomes 6.81.
        QTest::newRow("two groups in order") << u"["_s + l(3.5, 0, "Exento") + u","_s + l(2.1, 10, "Licor") + u","_s + l(1, 0, "Exento") + u"]"_s
                                             << 6.81 << "$6.60" << "Exento (0%)=$0.00;Licor (10%)=$0.21" << "$6.81" << "";
        // An order without lines still gets a gross and a final total, both as $0.00, and no tax
        // group.
        QTest::newRow("no lines") << "[]" << 0.0 << "$0.00" << "" << "$0.00" << "";
    }
    void summary()
    {
        QFETCH(QString, lines);
        QFETCH(double, grandTotal);
        const Json o{{"C_OrderLine", Json::parse(lines.toStdString())}, {"GrandTotal", grandTotal}};
        const OrderDetailSummary s = orderDetailSummary(BookedOrder(o));
        QTEST(s.grossTotal, "gross");
        QStringList taxes;
        for (const auto &t : s.taxes)
            taxes << t.label + u'=' + t.amount;
        // Joined into one string, a single comparison covers the labels, the amounts, the number
        // of groups and their order.
        QTEST(taxes.join(u';'), "taxes");
        QTEST(s.finalTotal, "final");
        QTEST(s.rounding, "rounding");
    }

    void statusPill_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::newRow("draft") << R"({"DocStatus":"DR"})" << "Borrador" << "edit";
        QTest::newRow("completed") << R"({"DocStatus":"CO"})" << "Completado" << "check_circle";
        QTest::newRow("waiting") << R"({"DocStatus":"WC"})" << "Esperando completar" << "refresh";
        QTest::newRow("reversed") << R"({"DocStatus":"RE"})" << "Revertido" << "undo";
        // A status the screen doesn't know is shown by its raw code with the "flag" icon instead
        // of being hidden; only an empty or missing status leaves the pill blank.
        QTest::newRow("unknown code") << R"({"DocStatus":"XX"})" << "XX" << "flag";
        QTest::newRow("empty") << R"({"DocStatus":""})" << "" << "";
        QTest::newRow("missing") << R"({})" << "" << "";
    }
    void statusPill()
    {
        QFETCH(QString, order);
        const OrderDetailStatus s = orderDetailStatus(BookedOrder(Json::parse(order.toStdString())));
        QTEST(s.label, "label");
        QTEST(s.icon, "icon");
        // A colour is expected for the known states only: "XX" and the empty label must leave it
        // invalid.
        QCOMPARE(s.color.isValid(), !s.label.isEmpty() && s.icon != u"flag"_s);
    }

    // The offered actions by mode and order, as buttons (600 and wider) and as the menu.
    void offeredActions_data()
    {
        // Each row expects the same actions twice, in two orders: as buttons printTicket comes
        // last, in the menu it follows share. The rest depends on the order: complete for a draft,
        // refund on a terminal, arc in the back office. The last two need a completed sale that is
        // not itself a return, and an earlier active return takes away only arc.
        QTest::addColumn<bool>("pos");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("isReturn");
        QTest::addColumn<bool>("activeReturn");
        QTest::addColumn<bool>("invoices");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("menu");
        QTest::newRow("draft, terminal") << true << "DR" << false << false << false
                                         << "share duplicate convert complete printTicket" << "share printTicket duplicate convert complete";
        QTest::newRow("completed, terminal") << true << "CO" << false << false << true
                                             << "share duplicate convert refund printTicket" << "share printTicket duplicate convert refund";
        QTest::newRow("completed, back office") << false << "CO" << false << false << true
                                                << "share duplicate convert arc printTicket" << "share printTicket duplicate convert arc";
        QTest::newRow("return order") << true << "CO" << true << false << true
                                      << "share duplicate convert printTicket" << "share printTicket duplicate convert";
        QTest::newRow("active return") << false << "CO" << false << true << true
                                       << "share duplicate convert printTicket" << "share printTicket duplicate convert";
        // a return takes what earlier returns left of the sale (its check says when nothing is left)
        QTest::newRow("active return, terminal") << true << "CO" << false << true << true
                                                 << "share duplicate convert refund printTicket" << "share printTicket duplicate convert refund";
        // Without an invoice there is nothing for a credit memo to act on, so arc is missing
        // although order and mode would allow it.
        QTest::newRow("no invoice") << false << "CO" << false << false << false
                                    << "share duplicate convert printTicket" << "share printTicket duplicate convert";
        QTest::newRow("closed") << true << "CL" << false << false << true
                                << "share duplicate convert printTicket" << "share printTicket duplicate convert";
    }
    void offeredActions()
    {
        QFETCH(bool, pos);
        QFETCH(QString, status);
        QFETCH(bool, isReturn);
        QFETCH(bool, activeReturn);
        QFETCH(bool, invoices);
        // "No invoice" is an empty array here, not a missing key.
        Json o{{"DocStatus", status.toStdString()}, {"hasActiveReturn", activeReturn},
               {"C_Invoice", invoices ? Json::array({Json{{"id", 1}}}) : Json::array()}};
        if (isReturn)
            o["doctypetarget"] = Json{{"id", 105}, {"subtype", "RM"}};
        const BookedOrder order(o);
        // Makes sure the record built above is read as the kind of order the row means; otherwise
        // the lists below would be checked for the wrong case.
        QCOMPARE(order.isReturn(), isReturn);
        QTEST(orderDetailActions(order, pos, true).join(u' '), "buttons");
        QTEST(orderDetailActions(order, pos, false).join(u' '), "menu");
    }

    // --- the electronic invoice ---

    void electronicInvoiceBlock_data()
    {
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<QString>("code"); // a newer log row with this code, "-": none
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("retry");
        QTest::newRow("accepted") << kSale << "-" << true << false;
        // The newer row has an address but an empty response code: the block is shown, and an
        // answer still without a code is not taken for a rejection, so no retry is offered.
        QTest::newRow("empty code") << kLastSale << "" << true << false;
        QTest::newRow("rejected") << kRejected << "-" << true << true;
        // An accepted invoice without its QR address shows no block at all, since the block
        // depends on the address and not just on the acceptance.
        QTest::newRow("no address") << kDavidSale << "-" << false << false;
        QTest::newRow("no invoice") << kDraft << "-" << false << false;
    }
    void electronicInvoiceBlock()
    {
        QFETCH(qint64, orderId);
        QFETCH(QString, code);
        QFETCH(bool, block);
        QFETCH(bool, retry);
        // The row goes in before open(), because opening the screen starts the lookup. It is fixed
        // to invoice 1000010, so a code other than "-" only makes sense together with kLastSale.
        if (code != u"-"_s)
            sim().table(u"FE_InvoiceResponseLog"_s)
                .insert(Json{{"AD_Org_ID", 1000000}, {"C_Invoice_ID", 1000010}, {"FE_ResponseCode", code.toStdString()},
                             {"FE_ResponseMessage", "En cola"}, {"FE_ResponseQR", "https://dgi-fep-test.mef.gob.pa/Consultas/FacturasPorQR?chFE=X"}});
        auto *s = open(order(orderId));
        // Attached after open() has returned; it still sees the answer because that arrives
        // through the event loop, which first runs on the next line.
        QSignalSpy answered(s, &OrderDetailPageState::electronicInvoiceChanged);
        QVERIFY(test::workSettled()); // the lookup at its end (a screen without one never signals)
        QVERIFY(!answered.isEmpty() || !block);
        QCOMPARE(s->hasElectronicInvoice(), block);
        QCOMPARE(s->showRetryFE(), retry);
        // The message belongs to the retry: an accepted invoice, or one without a block, must
        // leave it empty.
        QCOMPARE(s->electronicInvoiceMessage().isEmpty(), !retry);
        if (retry)
            QCOMPARE(s->electronicInvoiceMessage(), u"Rechazo: la fecha de emisión no coincide con la del documento"_s);
    }

    // A change of language looks the invoice up again; the last answer stays until the new one.
    void lookupAgainOnLanguageChange()
    {
        auto *s = open(order(kRejected));
        QTRY_VERIFY(s->showRetryFE());
        // The new row is an acceptance, so the second lookup has a visibly different result: the
        // retry disappears while the block stays.
        sim().table(u"FE_InvoiceResponseLog"_s)
            .insert(Json{{"AD_Org_ID", 1000000}, {"C_Invoice_ID", 1000009}, {"FE_ResponseCode", "200"},
                         {"FE_ResponseMessage", "Autorizado"}, {"FE_ResponseQR", "https://dgi-fep-test.mef.gob.pa/x"}});
        // The delay leaves a stretch of time in which the old answer must still be on screen.
        // Clearing the requests next makes the count below start at the language change.
        sim().failNext("GET", kInvoices, Failure::delay(300));
        sim().clearRequests();
        // as the new answer leaves the server, however long the way to it took
        int reads = -1;
        bool retryShown = false;
        const test::OnAnswer lookup(sim(), kInvoices, "GET", [&] {
            reads = int(sim().requestsTo(kInvoices, "GET").size());
            retryShown = s->showRetryFE();
        });
        Localization::instance().setLanguage(u"en"_s);
        QTRY_VERIFY_WITH_TIMEOUT(lookup.seen(), test::kEventWaitMs);
        // One change of language causes one lookup.
        QCOMPARE(reads, 1);
        QVERIFY(retryShown);
        QTRY_VERIFY(!s->showRetryFE());
        QVERIFY(s->hasElectronicInvoice());
        // Counting from the cleared list, English was the first read, the return to Spanish is the
        // second and the theme notice the third. So a theme change looks the invoice up as well,
        // and two triggers in a row are not merged into one. Going back to Spanish also restores
        // the language the other tests' texts are in.
        Localization::instance().setLanguage(u"es"_s);
        emit appThemeNotifier().themeChanged();
        QTRY_COMPARE(int(sim().requestsTo(kInvoices, "GET").size()), 3);
    }

    // An answer that arrives after the screen closed changes nothing.
    void answerAfterClose()
    {
        // The delay holds the invoice lookup back long enough for the screen to be closed before
        // it is answered.
        sim().failNext("GET", kInvoices, Failure::delay(200));
        const Json record = order(kSale);
        // Counted after the order was fetched, so `reads + 1` below means the lookup that open()
        // starts.
        const int reads = sim().countRequests(kInvoices, "GET");
        // Closing may destroy the state, so it is held weakly and the last check accepts both
        // endings: gone, or still there without an invoice.
        QPointer<OrderDetailPageState> s = open(record);
        QVERIFY(s);
        QSignalSpy answered(s.data(), &OrderDetailPageState::electronicInvoiceChanged);
        Navigator::instance().pop();
        QVERIFY(test::answeredAndHandled(sim(), kInvoices, "GET", reads + 1)); // the late answer came
        QCOMPARE(answered.size(), 0);
        QVERIFY(!s || !s->hasElectronicInvoice());
    }

    // Only absolute web addresses with a host and no user information go to the browser; anything
    // else is logged once and said in a toast. A plain http address opens only after a question
    // that names its host (an international name in its ASCII form).
    void links_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("outcome"); // opened, refused, "asked yes", "asked no"
        QTest::addColumn<QString>("host");    // named by the question
        QTest::newRow("https") << "https://dgi-fep.mef.gob.pa/Consultas/FacturasPorQR?chFE=1&iAmb=2" << "opened" << "";
        // An @ counts as user information only before the path; here it belongs to the query and
        // the address opens.
        QTest::newRow("https with an @ in the query") << "https://dgi.gob.pa/x?mail=a@b.pa" << "opened" << "";
        QTest::newRow("http, opened") << "http://example.com/x" << "asked yes" << "example.com";
        QTest::newRow("http, declined") << "http://example.com/x" << "asked no" << "example.com";
        // The second letter of the name is the Cyrillic U+0456, which looks like a Latin i. The
        // ASCII form in the question shows the difference that the eye would miss.
        QTest::newRow("http, look-alike name") << u"http://dg\u0456.gob.pa/x"_s << "asked no" << "xn--dg-ioc.gob.pa";
        // Everything before the @ is user information, so the host really addressed is
        // evil.example, however official the beginning looks.
        QTest::newRow("user information") << "https://dgi.gob.pa@evil.example/Consultas" << "refused" << "";
        QTest::newRow("user and password") << "https://dgi.gob.pa:x@evil.example/" << "refused" << "";
        // An @ with nothing before it is refused too: its presence decides, not whether the user
        // name has any text.
        QTest::newRow("empty user information") << "https://@evil.example/" << "refused" << "";
        QTest::newRow("http with user information") << "http://dgi.gob.pa@evil.example/" << "refused" << "";
        // Browsers take the backslash as a slash and would go to evil.example, while a strict
        // reading finds dgi.gob.pa after the @. An address that can be read both ways is refused.
        QTest::newRow("backslash before the @") << "https://evil.example\\@dgi.gob.pa/x" << "refused" << "";
        QTest::newRow("file") << "file:///C:/x" << "refused" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "refused" << "";
        QTest::newRow("custom scheme") << "ms-settings:display" << "refused" << "";
        QTest::newRow("relative") << "portal/x" << "refused" << "";
        QTest::newRow("no host") << "https:///x" << "refused" << "";
        QTest::newRow("empty") << "" << "refused" << "";
    }
    void links()
    {
        QFETCH(QString, url);
        QFETCH(QString, outcome);
        QFETCH(QString, host);
        test::WarningCollector warnings;
        // The call is started but not yet awaited: for a plain http address it stops at its
        // question, which has to be answered below before it can finish.
        auto opening = openElectronicInvoiceUrl(url);
        if (outcome.startsWith(u"asked"_s)) {
            QTRY_COMPARE(Dialogs::instance().count(), 1);
            QCOMPARE(Dialogs::instance().top()->args.value(u"title"_s).toString(), u"Enlace sin cifrar"_s);
            // The host is looked for with a space on either side, so a longer name that merely
            // contains it doesn't pass.
            QVERIFY2(Dialogs::instance().top()->args.value(u"message"_s).toString().contains(u" "_s + host + u" "_s),
                     qPrintable(Dialogs::instance().top()->args.value(u"message"_s).toString()));
            QVERIFY(browser->opened.isEmpty()); // nothing opens before the answer
            Dialogs::instance().answer(QVariant(outcome == u"asked yes"_s));
        }
        // Runs the opening to its end; for the other addresses there was no question and it
        // completes here on its own.
        const bool opened = test::run(std::move(opening));
        const bool expected = outcome == u"opened"_s || outcome == u"asked yes"_s;
        QCOMPARE(opened, expected);
        QCOMPARE(browser->opened.size(), expected ? 1 : 0);
        const bool refused = outcome == u"refused"_s;
        // Only a refusal leaves traces. A declined question is the user's own choice, so "asked
        // no" expects no log entry and no toast, just like an opened link.
        QCOMPARE(int(warnings.warnings().size()), refused ? 1 : 0);
        QCOMPARE(int(CurrentLogMessage::log.size()), refused ? 1 : 0);
        QCOMPARE(int(ToastMessage::instance().history().size()), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(CurrentLogMessage::log.back()["level"], Json("WARNING"));
            QCOMPARE(ToastMessage::instance().history().back().text,
                     u"El enlace de la factura electrónica no se abrió: no es una dirección web segura."_s);
        }
    }

    // The QR code of an order hands its address over.
    void qrTapOpensTheInvoice()
    {
        auto *s = open(order(kSale));
        // The address comes with the lookup, so the tap has to wait for it. It is an https address
        // and opens without a question, which is why the next check needs no waiting.
        QTRY_VERIFY(s->hasElectronicInvoice());
        s->openElectronicInvoiceLink();
        QCOMPARE(browser->opened.size(), 1);
        QVERIFY(browser->opened.front().startsWith(u"https://dgi-fep-test.mef.gob.pa/Consultas/FacturasPorQR?chFE="_s));
    }

    // --- the actions ---

    void complete_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closed");
        // The outcome number picks what the simulator does: 0 leaves it alone, 1 and 2 make the
        // process report an error without and with a text, 3 answers the request with status 500.
        QTest::newRow("completed") << 0 << QString() << true;
        // A refusal without a text falls back on the program's own message; the row below shows
        // that the server's text is used when there is one.
        QTest::newRow("refused without summary") << 1 << u"Error al completar la orden"_s << false;
        QTest::newRow("refused") << 2 << u"El documento no tiene líneas"_s << false;
        // the server's error says nothing of what it did: the completion is not known yet
        QTest::newRow("server error") << 3 << QString() << false;
    }
    void complete()
    {
        QFETCH(int, outcome);
        QFETCH(bool, closed);
        const std::string slug = "orderexecutedocaction";
        if (outcome == 1)
            sim().processes().setOutcome(slug, velksim::ProcessResult{true, std::nullopt, {}});
        if (outcome == 2)
            sim().processes().setOutcome(slug, velksim::ProcessResult{true, std::string("El documento no tiene líneas"), {}});
        if (outcome == 3)
            sim().failNext("POST", u"/api/v1/processes/orderexecutedocaction"_s, Failure::withStatus(500));
        // Held by a shared pointer because the coroutine in open() writes to it whenever the
        // screen closes; in the cases where it stays open that is after this function has ended,
        // when a local variable would be gone.
        auto result = std::make_shared<std::optional<QVariant>>();
        auto *s = open(order(kDraft), result);
        QVERIFY(s->buttonActions().contains(u"complete"_s));
        s->runAction(u"complete"_s);
        // The action counts as running from the tap on, while its question is still open, not just
        // once the request is sent.
        QVERIFY(s->actionRunning());
        QCOMPARE(answerTop(true), uiText(u"completeOrderTitle"_s));
        QTRY_COMPARE(ToastMessage::instance().history().size(), 1);
        QFETCH(QString, toast);
        // A completion whose outcome is unknown is kept, and this decides which toast is due:
        // success when it went through, warning when it is kept, failure when the server refused
        // it.
        const std::optional<KeptWrite> kept = keptCompletionOf(kDraft);
        QCOMPARE(ToastMessage::instance().history().front().type,
                 closed ? ToastType::success : kept ? ToastType::warning : ToastType::failure);
        // The unknown outcome has no fixed text, since its toast names the time until which the
        // kept completion may still arrive, on the shop's clock. For a success only the type of
        // the toast is checked.
        if (!toast.isEmpty())
            QCOMPARE(toastTexts(), QStringList{toast});
        else if (!closed)
            QCOMPARE(toastTexts(), QStringList{uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s,
                                                          formatDateTimeUI(onShopClock(kept->lateUntil())))});
        // Only the server error leaves a kept completion; a clear refusal or a success must not.
        QCOMPARE(kept.has_value(), outcome == 3);
        if (closed) {
            QTRY_VERIFY(result->has_value());
            QCOMPARE(**result, QVariant(true));
            QCOMPARE(Navigator::instance().currentPage(), u"DashboardPage"_s);
        } else {
            QCOMPARE(Navigator::instance().currentState(), s);
            QVERIFY(!s->actionRunning());
        }
    }

    // The credit memo: created (closes with true), failed (our toast, stays), a return found
    // by the second check (warning, closes, nothing sent), "no", and two quick taps.
    void creditMemo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closed");
        QTest::newRow("created") << u"created"_s << 1 << QString() << true;
        // The server's own text for this failure, "Periodo cerrado", is not what the user reads;
        // the program's message is expected instead.
        QTest::newRow("failed") << u"failed"_s << 1 << uiText(u"noDocComplete"_s) << false;
        // The return appears after the first check has passed, so only the check made after the
        // answer can find it. The memo must then not be sent.
        QTest::newRow("return meanwhile") << u"meanwhile"_s << 0 << uiText(u"returnAlreadyExists"_s) << true;
        QTest::newRow("answered no") << u"no"_s << 0 << QString() << false;
        QTest::newRow("two quick taps") << u"twice"_s << 1 << QString() << true;
    }
    void creditMemo()
    {
        QFETCH(QString, how);
        QFETCH(int, requests);
        QFETCH(QString, toast);
        QFETCH(bool, closed);
        if (how == u"failed"_s)
            sim().processes().setOutcome("qvt-invoicecreatecreditmemo", velksim::ProcessResult{true, std::string("Periodo cerrado"), {}});
        auto result = std::make_shared<std::optional<QVariant>>();
        auto *s = open(order(kSale), result);
        QCOMPARE(s->buttonActions(), QStringList({u"share"_s, u"duplicate"_s, u"convert"_s, u"arc"_s, u"printTicket"_s}));
        // Empties the list so that only memo requests caused by the taps below are counted.
        sim().clearRequests();
        s->runAction(u"arc"_s);
        // The second tap comes before the first has shown its question; the third, further down,
        // comes while the question is open. Neither may add another question or another request.
        if (how == u"twice"_s)
            s->runAction(u"arc"_s);
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        if (how == u"twice"_s) {
            s->runAction(u"arc"_s);
            QVERIFY(test::workSettled()); // the third tap has run its course: a question would be here
            QCOMPARE(Dialogs::instance().count(), 1);
        }
        // Done only once the question is up, which puts the return between the two checks.
        if (how == u"meanwhile"_s) {
            returnOrderMeanwhile();
        }
        // Copied now, because answerTop() below takes the dialog away.
        const QVariantMap args = Dialogs::instance().top()->args;
        // the sale was paid whole: the question says the memo leaves that money to the customer
        QCOMPARE(args.value(u"note"_s).toString(),
                 u"La factura 20861 ya está pagada ($15.46). La nota de crédito deja $15.46 a favor del cliente, que se ve en «Pago a Factura» al elegir al cliente y queda para sus próximas facturas. Recuerde que esta acción no se puede deshacer."_s);
        // it can't be taken back: Enter is never its answer
        QCOMPARE(args.value(u"irreversible"_s).toBool(), true);
        QCOMPARE(answerTop(how != u"no"_s), u"Confirmar Nota de Crédito"_s);
        if (!toast.isEmpty())
            QTRY_COMPARE(toastTexts(), QStringList{toast});
        if (closed) {
            QTRY_VERIFY(result->has_value());
            QCOMPARE(**result, QVariant(true));
        } else {
            QVERIFY(test::workSettled()); // the answer has run its course: a close would be here
            QCOMPARE(Navigator::instance().currentState(), s);
        }
        // Whatever the outcome, the order has to be released again, or later actions on it would
        // find it still busy.
        QTRY_VERIFY(!OrderActionGuard::instance().isBusy(kSale));
        QCOMPARE(int(sim().requestsTo(kMemo, "POST").size()), requests);
        // Checked at the very end, when the action has finished and a late toast would already be
        // in the history.
        if (toast.isEmpty())
            QVERIFY(toastTexts().isEmpty());
    }

    // A return made earlier: the first check warns and closes with true before any question.
    void creditMemoOfReturnedOrder()
    {
        // Here the return exists before the order is even fetched, unlike the "return meanwhile"
        // case of creditMemo(), so no question may come up.
        returnOrderMeanwhile();
        auto result = std::make_shared<std::optional<QVariant>>();
        auto *s = open(order(kSale), result);
        s->runAction(u"arc"_s);
        QTRY_VERIFY(result->has_value());
        QCOMPARE(**result, QVariant(true));
        QCOMPARE(toastTexts(), QStringList{uiText(u"returnAlreadyExists"_s)});
        QCOMPARE(Dialogs::instance().count(), 0);
    }

    // The refund opens the order-entry screen; its true closes the detail with true.
    void refund_data()
    {
        QTest::addColumn<QVariant>("entryResult");
        QTest::addColumn<bool>("closed");
        QTest::newRow("sale made") << QVariant(true) << true;
        // An invalid value stands for leaving order entry without a sale.
        QTest::newRow("went back") << QVariant() << false;
    }
    void refund()
    {
        QFETCH(QVariant, entryResult);
        QFETCH(bool, closed);
        // The refund is offered on a terminal only, so the back-office session made by init() is
        // replaced.
        session(true);
        auto result = std::make_shared<std::optional<QVariant>>();
        auto *s = open(order(kSale), result);
        QVERIFY(s->menuActions().contains(u"refund"_s));
        s->runAction(u"refund"_s);
        QCOMPARE(answerTop(true), u"Confirmar Devolución"_s);
        QTRY_COMPARE(Navigator::instance().currentPage(), u"OrderNewPage"_s);
        const QVariantMap args = Navigator::instance().routes().last().args;
        QCOMPARE(args.value(u"isRefund"_s).toBool(), true);
        QCOMPARE(args.value(u"sourceOrderId"_s).toLongLong(), kSale);
        // The action lasts as long as order entry is open, so the detail underneath stays busy
        // until that screen returns.
        QVERIFY(s->actionRunning());
        // Only closes order entry. When the detail closes as well, it does so itself in reaction
        // to the `true`.
        Navigator::instance().pop(entryResult);
        if (closed) {
            QTRY_VERIFY(result->has_value());
            QCOMPARE(**result, QVariant(true));
        } else {
            QTRY_VERIFY(!s->actionRunning());
            QCOMPARE(Navigator::instance().currentState(), s);
        }
    }

    // The resend: accepted (green long notice, closes with true), refused (red, stays).
    void resend_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }
    void resend()
    {
        QFETCH(bool, accepted);
        // Set before the resend, so that the next submission gets a rejection with code 105. Left
        // alone, the simulator accepts it.
        if (!accepted)
            sim().documents().fiscalReply = velksim::FiscalReply{"105", "Rechazo: el RUC del receptor no está inscrito"};
        auto result = std::make_shared<std::optional<QVariant>>();
        auto *s = open(order(kRejected), result);
        // The resend belongs to the rejection, which is only known after the lookup.
        QTRY_VERIFY(s->showRetryFE());
        s->retryFE();
        QCOMPARE(answerTop(true), uiText(u"syncFETitle"_s));
        QTRY_COMPARE(BottomNotice::instance().history().size(), 1);
        const Notice notice = BottomNotice::instance().history().front();
        QCOMPARE(notice.durationMs, BottomNotice::kLongMs);
        QCOMPARE(notice.background->name(), accepted ? u"#4caf50"_s : u"#f44336"_s);
        QCOMPARE(int(sim().requestsTo(kSync, "POST").size()), 1);
        if (accepted) {
            QTRY_VERIFY(result->has_value());
            QCOMPARE(**result, QVariant(true));
            // compare() gives 0 for equal texts, so the negation means the code is "200". The
            // invoice is fetched anew here, so this checks what the server now holds and not just
            // the notice.
            QVERIFY(!test::run(fetchElectronicInvoiceInfo(kRejected))->responseCode.compare(u"200"_s));
        } else {
            // A refusal has to name its code, so the user can tell which rejection it was.
            QVERIFY(notice.text.contains(u"105"_s));
            QCOMPARE(Navigator::instance().currentState(), s);
        }
    }

    // Share hands the A4 document over, also on a terminal, without a question.
    void shareGivesTheA4()
    {
        // A terminal prints the roll ticket, so this session shows that share doesn't follow the
        // printing rule.
        session(true);
        auto backend = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(backend);
        auto *s = open(order(kSale));
        s->runAction(u"share"_s);
        QTRY_COMPARE(int(backend->shared.size()), 1);
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(backend->shared[0].fileName, u"Pedido_10225.pdf"_s);
        // The buffer reads the recorded bytes in place and the document reads from the buffer, so
        // it is declared first and destroyed last.
        QBuffer buffer(&backend->shared[0].pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument pdf;
        pdf.load(&buffer);
        QCOMPARE(pdf.status(), QPdfDocument::Status::Ready);
        // A4 is 210 mm wide: 210 / 25.4 x 72 = 595.3 points, which rounds to 595. A roll ticket
        // would be far narrower.
        QCOMPARE(qRound(pdf.pagePointSize(0).width()), 595);
    }

    // Print asks first and goes through the printing flow: the roll ticket on a terminal.
    void printAsksFirst()
    {
        session(true);
        auto backend = std::make_shared<RecordingPrintBackend>();
        // With a single printer in the list the job goes straight to it; the confirmation is the
        // only question the test has to answer.
        backend->printerList = {PrinterEntry{u"Caja"_s, true}};
        PrintService::instance().setBackend(backend);
        auto *s = open(order(kSale));
        s->runAction(u"printTicket"_s);
        QCOMPARE(answerTop(true), uiText(u"confirmPrintTicket"_s));
        QTRY_COMPARE(int(backend->jobs.size()), 1);
        QCOMPARE(backend->jobs[0].printer, u"Caja"_s);
        QCOMPARE(backend->jobs[0].jobName, u"Document"_s);
        // Printing leaves the detail open, unlike the actions that change the order and close it.
        QCOMPARE(Navigator::instance().currentState(), s);
    }

    // Convert: no types gives the fixed toast; otherwise the sheet, and the choice opens order entry.
    void convert()
    {
        auto *s = open(order(kSale));
        s->runAction(u"convert"_s);
        // No document types have been loaded at this point, which gives the first of the two
        // cases.
        QTRY_COMPARE(toastTexts(), QStringList{u"No hay tipos de documento disponibles para convertir."_s});
        POS::refundDocTypeId = 1000005;
        // Only the entry with the text id "1000001" is expected to remain: 1000005 is the refund
        // type set above, 1000002 has the subtype RM, and 1000000 is not offered either. The
        // survivor also shows that an id sent as text is accepted and that a missing name becomes
        // "Documento".
        POS::docTypesComplete = Json::parse(R"([{"id":1000000,"name":"Orden POS"},{"id":"1000001"},
            {"id":1000005,"name":"Devolución"},{"id":1000002,"Name":"Cotización","DocSubTypeSO":"RM"}])");
        s->runAction(u"convert"_s);
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        QCOMPARE(Dialogs::instance().top()->args.value(u"title"_s).toString(), u"Convertir documento a..."_s);
        const QVariantList rows = Dialogs::instance().top()->args.value(u"options"_s).toList();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].toMap().value(u"label"_s).toString(), u"Documento"_s);
        // The answer is the position of the row in the sheet, not the id of the document type; the
        // id is checked in the route's arguments below.
        Dialogs::instance().answer(0);
        QTRY_COMPARE(Navigator::instance().currentPage(), u"OrderNewPage"_s);
        const QVariantMap args = Navigator::instance().routes().last().args;
        QCOMPARE(args.value(u"doctypeID"_s).toLongLong(), 1000001);
        QCOMPARE(args.value(u"isRefund"_s).toBool(), false);
        // Depth minus two is the page directly under the top one: the detail stays in the stack,
        // so going back from order entry returns to it.
        QCOMPARE(Navigator::instance().pages().at(Navigator::instance().depth() - 2), u"OrderDetailPage"_s);
    }

    // --- the page ---

    void pageOffscreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qint64>("orderId");
        // 599 and 600 lie on either side of the width at which the layout changes. With two themes
        // and two orders this makes eight rows, each named after its combination.
        for (int width : {599, 600})
            for (bool dark : {false, true})
                for (qint64 id : {kRejected, qint64(1000005)})
                    QTest::addRow("%d %s %s", width, dark ? "dark" : "light", id == kRejected ? "sale" : "return")
                        << width << dark << id;
    }
    void pageOffscreen()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        QFETCH(qint64, orderId);
        // Set before the screen and its page exist, so both are built under the theme being
        // tested.
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        auto *s = open(order(orderId));
        QTRY_VERIFY(s->hasElectronicInvoice());
        // Collects from before the page is made until after it is gone, so warnings raised while
        // it is torn down count as well.
        test::WarningCollector warnings;
        {
            // The page lives in a block of its own so that it is destroyed before the theme
            // changes back and the warnings are read.
            ShownPage page(s, width);
            QVERIFY2(page.errors.isEmpty(), qPrintable(page.errors.join('\n')));
            QVERIFY(page.settled());
            QCOMPARE(page.visible(u"moreButton"_s), width < 600);
            QCOMPARE(page.visible(u"action_share"_s), width >= 600);
            QVERIFY(page.visible(u"electronicInvoiceBlock"_s));
            // Both orders have an invoice block, but only the rejected one may offer the retry.
            QCOMPARE(page.visible(u"retryFEButton"_s), orderId == kRejected);
            QVERIFY(page.find(u"receiptCard"_s)->width() <= 600);
            {
                const QQuickItem *customer = page.find(u"customerBlock"_s);
                const QQuickItem *fe = page.find(u"electronicInvoiceBlock"_s);
                // On a narrow page the invoice block sits below the customer, on a wide one beside
                // it. The one pixel allowed covers fractional positions. Both x() and y() are
                // relative to the parent, so the comparison needs the two blocks to share one.
                if (width < 600)
                    QVERIFY(fe->y() > customer->y() + customer->height() - 1);
                else
                    QVERIFY(fe->x() > customer->x() + customer->width() - 1);
            }
            // the window resized across the threshold while the page is up
            const int other = width < 600 ? 600 : 599;
            // The root item's width is changed while the window keeps its size, so the page has to
            // follow its own width across the threshold.
            qobject_cast<QQuickItem *>(page.object.get())->setWidth(other);
            QVERIFY(page.settled());
            QCOMPARE(page.visible(u"moreButton"_s), other < 600);
            QCOMPARE(page.visible(u"action_share"_s), other >= 600);
        }
        // Restored before the last check, because a failing QVERIFY2 returns at once and would
        // leave the dark theme to the following tests.
        appThemeNotifier().setTheme(AppThemes::lightTheme(), false);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included after it;
// without that its meta-object would be missing at link time.
VELK_TEST_MAIN(TestOrderDetail)
#include "test_order_detail.moc"
