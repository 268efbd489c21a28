// Order entry's state: totals and taxes to the cent, discounts, the look-ups and the line dialog.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_repository.h"
#include "cache/held_ticket_store.h"
#include "cache/product_repository.h"
#include "order/product_selection_popup.h"
#include "order/line_dialog_state.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/yappy_requests.h"
#include "order/order_lookups.h"
#include "order/order_new_page_state.h"
#include "order/order_totals.h"
#include "order/payment_plan.h"
#include "sale/sale_request.h"
#include "order/typed_field_checks.h"
#include "invoice/invoice_payment_dialog_state.h"
#include "platform/clock.h"
#include "platform/json_members.h"
#include "invoice/invoice_payment_page_rules.h"
#include "product/product_requests.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace velk;
using namespace Qt::StringLiterals;
using test::settle;
using test::demoTaxes;
using test::setLines;
using test::toastTexts;
using test::shownDocAction;
using test::shownSalesRepId;
using test::shownCustomerId;
using test::paymentLocked;
using test::linesOf;

namespace {

// The ids of the taxes that most tests here count with. The raw JSON rows further down cannot use
// these constants and spell the numbers out as C_Tax_ID, so an id changed here has to be changed
// in those strings too, or the lines there fall into the group for an unknown tax.
constexpr qint64 kTax7 = 1000000;
constexpr qint64 kExempt = 1000001;
constexpr qint64 kTax10 = 1000002;
// Label handed to the tax rules for lines whose tax id is missing or not in the tax list. The
// rules append the rate themselves, so it comes back as "Sin impuesto (0.00%)". The screen picks
// its own label by language, which is why a test that switches to English expects another text.
const QString kNoTax = QStringLiteral("Sin impuesto");

// Flattens the grouped taxes into one string, so that a single comparison checks the labels, their
// order and the amounts to two decimals. One group of 0.42 at 7 % becomes "ITBMS 7%=0.42", two
// groups are joined by "; ", and no groups give an empty string.
QString groupsText(const std::vector<std::pair<QString, double>> &groups)
{
    QStringList parts;
    for (const auto &[label, amount] : groups)
        parts << label + u'=' + QString::number(amount, 'f', 2);
    return parts.join(u"; ");
}

// Reads the text of the newest log entry. An empty log gives an empty string: calling back() on an
// empty container is undefined, and with the check a missing entry shows up as a plain mismatch in
// the test that expected it.
QString lastLog()
{
    return CurrentLogMessage::log.empty() ? QString() : qstr(CurrentLogMessage::log.back()["message"].get<std::string>());
}

// Builds a product record as JSON, with the tax as a nested object and the list price under
// "priceList"; an order line carries its list price as "PriceList". It returns the JSON and not a
// ProductRecord so that a test can erase or replace a member, such as the price or the tax, before
// productOf() reads it.
Json product(qint64 id, double price, double priceList, qint64 tax, bool fromCache = false)
{
    Json p = Json::object();
    p["id"] = id;
    p["name"] = "Producto " + std::to_string(id);
    p["value"] = "P-" + std::to_string(id);
    p["price"] = price;
    p["priceList"] = priceList;
    p["tax"] = Json{{"id", tax}};
    p["fromCache"] = fromCache;
    return p;
}

// The product as the cache hands it.
ProductRecord productOf(const Json &record)
{
    return ProductRecord::fromJson(record);
}

// A screen that is only what the lookups use of one: what they ask of it is counted.
class LookupsOnlyScreen final : public OrderLookupsScreen {
public:
    // One flag answers both isShown() and isDisposed(), as opposites. Setting it to false while a
    // request is running is how a test plays a screen that closed before its answer came.
    bool shown = true;
    std::optional<qint64> docType;
    QObject object;
    TextController taxField;
    // These three counters let a test demand an exact number of calls: one load of the taxes must
    // give one change notice, one recount and one form check. A repeated call would fail the test
    // just as a missing one would.
    int changes = 0;
    int recounts = 0;
    int checks = 0;

    bool isShown() const override { return shown; }
    bool isDisposed() const override { return !shown; }
    QObject &screenObject() override { return object; }
    void partChanged(unsigned) override { ++changes; }
    std::optional<qint64> docTypeId() const override { return docType; }
    // The contract asks a const method for a pointer the lookups can write through, hence the
    // cast. Casting const away is defined behaviour here because the screens in these tests are
    // themselves declared non-const.
    TextController *taxController() const override { return const_cast<TextController *>(&taxField); }
    void _recalculateSummary() override { ++recounts; }
    void _validateForm() override { ++checks; }
};

} // namespace

// Runs from the money rules outward: first plain functions on parsed JSON lines, then the lookups,
// then the whole screen with its dialogs against the simulated server, and last the QML pages. A
// slot ending in _data fills a table and the slot of the same name without the suffix runs once
// per row. The tests reach the screen's inner state through inside(), and drive its coroutines
// with test::run(), or with settle() when the work goes on by itself.
class TestOrderState : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    // The screen lives on the Navigator, so tests close it with pop() and do not delete it;
    // cleanup() closes what a test leaves open. It can come back null, so callers check the
    // pointer before using it.
    OrderNewPageState *open(const OrderNewPageArgs &args = {}) { return test::openOrderScreen(args); }

    // Points the Yappy address at the simulator under "/yappy", which is why the scripted answers
    // below are registered for "/yappy/transaction". It reads fx->url(), so it only works after
    // init() has created the fixture, and it has to run before the code under test calls the
    // service.
    void yappySession()
    {
        Base::yappyUrl = fx->url() + QStringLiteral("/yappy");
        POS::yappyApiKey = QStringLiteral("key");
        POS::yappySecretKey = QStringLiteral("secret");
        POS::yappyDeviceToken = QStringLiteral("device");
    }

    // A scripted answer that means success, although it is built with the Failure type: failNext()
    // replaces the server's next answer whatever it says. Code YP-0000 is the one the screen
    // accepts as voided. A delay keeps the void pending long enough for a test to start other work
    // meanwhile.
    static velksim::Failure yappyCancelled(int delayMs = 0)
    {
        velksim::Failure f = velksim::Failure::withStatus(200, R"({"status":{"code":"YP-0000","description":"ok"}})");
        f.delayMs = delayMs;
        return f;
    }

private slots:
    void initTestCase() { registerPageStates(); }
    // Qt Test calls this before each test function and again before each data row, so a row gets
    // its own simulator, session and empty sign-in fields. State that one row leaves in the server
    // or in the request log cannot reach the next.
    void init()
    {
        fx = test::startOrderEntryTest();
        usuarioController().clear();
        claveController().clear();
        test::terminalSession(fx->sim());
    }
    void cleanup()
    {
        // The screens close before the fixture goes, because an open screen may still have
        // requests running against the simulator that the fixture owns. Qt Test calls cleanup()
        // after a failed test too, so a screen left open by an early return is closed here.
        test::closeOrderEntryScreens();
        fx.reset();
    }

    // --- money ---

    void centRounding_data()
    {
        // The rows are halves that binary doubles cannot hold exactly. 1.005 x 100 comes out as
        // 100.49999999999999, and plain rounding would give 1.00; a tiny amount added first lifts
        // it over the half and gives 1.01. 0.0049 x 100 is 0.49, far enough below the half that
        // the same amount must not lift it.
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("2.675") << 2.675 << 2.68;
        QTest::newRow("1.005") << 1.005 << 1.01;
        QTest::newRow("10.075") << 10.075 << 10.08;
        QTest::newRow("0.125") << 0.125 << 0.13;
        // Negative amounts mirror the positive ones: halves go away from zero. The tiny correction
        // therefore has to follow the sign. Added to -0.5 as a positive number it would give
        // -0.499999999, which rounds to 0 and not to the expected -0.01.
        QTest::newRow("-2.675") << -2.675 << -2.68;
        QTest::newRow("-0.005") << -0.005 << -0.01;
        QTest::newRow("0.0049") << 0.0049 << 0.0;
        QTest::newRow("0") << 0.0 << 0.0;
        QTest::newRow("12.345") << 12.345 << 12.35;
        QTest::newRow("0.995") << 0.995 << 1.0;
    }
    void centRounding()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        // QCOMPARE on doubles allows a relative difference of about one part in a million million,
        // so 2.68 need not match bit for bit. Against 0.0 that margin vanishes, and the rows that
        // expect zero need exactly zero.
        QCOMPARE(money::r2(value), rounded);
    }

    // Every total of the summary card, against hand-computed amounts.
    void summary_data()
    {
        // Each row gives the lines as JSON and the figures worked out by hand. listSubtotal counts
        // the list price, or the selling price where a line has none; lineDiscounts is what the
        // selling prices take off it; groups is the text that groupsText() makes of the taxes.
        QTest::addColumn<QString>("lines");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("iva");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("listSubtotal");
        QTest::addColumn<double>("lineDiscounts");
        QTest::addColumn<QString>("groups");

        // 3.30 + 2.68; taxes 0.23 + 0.19 line by line, 5.98 x 7 % = 0.4186 -> 0.42 taxed once
        QTest::newRow("1.10x3 and 2.675x1 at 7%")
            << R"([{"price":1.10,"quantity":3,"C_Tax_ID":1000000},{"price":2.675,"quantity":1,"C_Tax_ID":1000000}])"
            << 5.98 << 0.42 << 6.40 << 5.98 << 0.0 << "ITBMS 7%=0.42";
        // 0.0035 per line would round to 0.00 twice; taxed once, 0.007 rounds to 0.01
        QTest::newRow("two lines of 0.05 at 7%")
            << R"([{"price":0.05,"quantity":1,"C_Tax_ID":1000000},{"price":0.05,"quantity":1,"C_Tax_ID":1000000}])"
            << 0.10 << 0.01 << 0.11 << 0.10 << 0.0 << "ITBMS 7%=0.01";
        // quantity absent = 1, price absent = 0; 2.50 x 7 % = 0.175 -> 0.18
        QTest::newRow("absent quantity and price")
            << R"([{"price":2.50,"C_Tax_ID":1000000},{"quantity":3,"C_Tax_ID":1000000}])"
            << 2.50 << 0.18 << 2.68 << 2.50 << 0.0 << "ITBMS 7%=0.18";
        // 9.00 x 3 = 27.00 is sold against 10.00 x 3 = 30.00 at list price. The 3.00 between them
        // is only reported as a line discount: the selling price already contains it, so the total
        // stays 27.00 and it is not taken off a second time.
        QTest::newRow("list 10.00, price 9.00, 3 units")
            << R"([{"price":9.00,"PriceList":10.00,"quantity":3,"C_Tax_ID":1000001}])"
            << 27.00 << 0.00 << 27.00 << 30.00 << 3.00 << "Exento (0.00%)=0.00";
        // Selling above the list price gives 22.00 against 20.00. The line discount stops at 0.00
        // and does not become -2.00, so here the list subtotal less the line discounts is not the
        // subtotal; code must not rely on that equation.
        QTest::newRow("price above list adds no discount")
            << R"([{"price":11.00,"PriceList":10.00,"quantity":2,"C_Tax_ID":1000001}])"
            << 22.00 << 0.00 << 22.00 << 20.00 << 0.0 << "Exento (0.00%)=0.00";
        // Tax id 999 is not in the list. The line still counts in full, at a rate of 0, and its
        // group is still reported under the label for no tax with 0.00, so an unknown tax neither
        // drops the line nor stops the sum.
        QTest::newRow("unknown tax")
            << R"([{"price":5.00,"quantity":1,"C_Tax_ID":999}])"
            << 5.00 << 0.00 << 5.00 << 5.00 << 0.0 << "Sin impuesto (0.00%)=0.00";
        // An order without lines gives zeros and an empty group text: no group is made up for the
        // missing lines.
        QTest::newRow("no lines") << "[]" << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << "";
        // A mixed order:
        //   rice 4.25 x2 (list 4.94), exempt        8.50   tax 0      list 9.88   disc 0.69x2 = 1.38
        //   tuna 1.35 x3, 7 %                        4.05   0.2835 -> 0.28
        //   cola 2.10 x1 (list 2.46), 7 %            2.10   0.147  -> 0.15   list 2.46   disc 0.36
        //   copied 1.333333 x3 (list 1.50), 7 %      1.33 x 3 = 3.99   0.2793 -> 0.28
        //                                            list 4.50   disc 0.166667 x 3 = 0.500001 -> 0.50
        //   copied 0.995 x1, exempt                  1.00 (0.995 x 100 + 1e-9 rounds up)
        //   whisky 12.345 x2 (list 12.50), 10 %      12.35 x 2 = 24.70   2.47   list 25.00   disc 0.31
        //   two sweets 0.05, 7 %                     0.05 + 0.05   0.0035 -> 0.00 each
        // subtotal 44.44; the lines' own taxes 0.28+0.15+0.28+2.47 = 3.18, but taxed once per tax
        // 7 %: (4.05 + 2.10 + 3.99 + 0.10) x 0.07 = 0.7168 -> 0.72 (one cent above the lines' 0.71);
        // 10 %: 24.70 x 0.10 = 2.47; taxes 3.19, total 44.44 + 3.19 = 47.63
        QTest::newRow("mixed order")
            << R"([{"price":4.25,"PriceList":4.94,"quantity":2,"C_Tax_ID":1000001},
                  {"price":1.35,"quantity":3,"C_Tax_ID":1000000},
                  {"price":2.10,"PriceList":2.46,"quantity":1,"C_Tax_ID":1000000},
                  {"price":1.333333,"PriceList":1.5,"quantity":3,"C_Tax_ID":1000000},
                  {"price":0.995,"quantity":1,"C_Tax_ID":1000001},
                  {"price":12.345,"PriceList":12.5,"quantity":2,"C_Tax_ID":1000002},
                  {"price":0.05,"quantity":1,"C_Tax_ID":1000000},
                  {"price":0.05,"quantity":1,"C_Tax_ID":1000000}])"
            << 44.44 << 3.19 << 47.63 << 46.99 << 2.55
            << "Exento (0.00%)=0.00; ITBMS 7%=0.72; ITBMS 10%=2.47";
    }
    void summary()
    {
        QFETCH(QString, lines);
        QFETCH(double, subtotal);
        QFETCH(double, iva);
        QFETCH(double, total);
        QFETCH(double, listSubtotal);
        QFETCH(double, lineDiscounts);
        QFETCH(QString, groups);
        const auto taxes = demoTaxes();
        const auto ls = linesOf(parseJson(lines));
        // The same lines and taxes go through each function separately, so the figures that reach
        // the screen by different paths are held to one set of hand-worked amounts.
        const OrderSummary sum = orderSummary(ls, taxes, kNoTax);
        QCOMPARE(sum.subtotal, subtotal);
        QCOMPARE(sum.iva, iva);
        QCOMPARE(sum.total, total);
        QCOMPARE(velk::listSubtotal(ls), listSubtotal);
        QCOMPARE(velk::lineDiscountTotal(ls), lineDiscounts);
        QCOMPARE(groupsText(getGroupedTaxTotals(ls, taxes, kNoTax)), groups);
        // Ties the tax function to the totals: the tax must be what lies between total and
        // subtotal. The difference is rounded because a subtraction such as 6.40 - 5.98 does not
        // land exactly on 0.42 in binary.
        QCOMPARE(getTotalTaxAmount(ls, taxes, kNoTax), money::r2(total - subtotal));
        // Without discounts the total to pay is the grand total.
        QCOMPARE(PaymentPlan::of(ls, taxes, sum, DiscountSettings{}).netTotalAmount({}), total);
    }

    // The screen shows what the rules give.
    void summaryReachesTheScreen()
    {
        // The screen is built directly here and not through the Navigator, so its taxes are put in
        // by hand. After setLines() the test calls _recalculateSummary() before it reads the
        // figures.
        OrderNewPageState s{OrderNewPageArgs{}};
        inside(s)._taxes = demoTaxes();
        setLines(s, Json::parse(R"([{"price":1.10,"quantity":3,"C_Tax_ID":1000000},{"price":9.00,"PriceList":10.00,"C_Tax_ID":1000001}])"));
        s._recalculateSummary();
        // 1.10 x 3 = 3.30 at 7 % has a tax of 0.231, so 0.23; the second line has no quantity and
        // counts once at 9.00, exempt. That makes 12.30 and 12.53. At list price it is 3.30 +
        // 10.00 = 13.30, and the 1.00 above the subtotal is the line discount.
        QCOMPARE(s.subtotal(), 12.30);
        QCOMPARE(s.iva(), 0.23);
        QCOMPARE(s.total(), 12.53);
        QCOMPARE(s.listSubtotal(), 13.30);
        QCOMPARE(s.lineDiscountTotal(), 1.00);
        QCOMPARE(s.getTotalTaxAmount(), 0.23);
        QCOMPARE(s.netTotalAmount(), 12.53);
    }

    void taxLabelsShownOnlyAboveZero()
    {
        OrderNewPageState s{OrderNewPageArgs{}};
        inside(s)._taxes = demoTaxes();
        // Three taxes apply but just one gets a row: the exempt 3.00 has no tax, 1.00 at 7 % gives
        // 0.07, and 0.01 at 10 % gives 0.001, which rounds to 0.00. The rows are chosen by the
        // rounded amount and not by the rate, so a taxable line can be without one.
        setLines(s, Json::parse(R"([{"price":3.00,"C_Tax_ID":1000001},{"price":1.00,"C_Tax_ID":1000000},
                                  {"price":0.01,"C_Tax_ID":1000002}])"));
        s._recalculateSummary();
        const QVariantList rows = s.taxRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].toMap()[QStringLiteral("label")].toString(), QStringLiteral("ITBMS 7%"));
        QCOMPARE(rows[0].toMap()[QStringLiteral("amount")].toDouble(), 0.07);
        // The label for no tax follows the language in force when the groups are asked for. Tax id
        // 5 is unknown, so its group appears in the grouped totals as "No tax (0.00%)" at 0.00
        // and, having no amount, stays out of the rows.
        Localization::instance().setLanguage(QStringLiteral("en"));
        setLines(s, Json::parse(R"([{"price":3.00,"C_Tax_ID":5}])"));
        QCOMPARE(groupsText(s.getGroupedTaxTotals()), QStringLiteral("No tax (0.00%)=0.00"));
        QVERIFY(s.taxRows().isEmpty());
    }

    void taxGroupsAndSimulatedTotals()
    {
        // Two views of the same taxes are compared. getGroupedTaxTotals() groups by label, for
        // showing; _productTaxGroups() groups by tax id, for reckoning. Two taxes with one name
        // are what tells them apart.
        auto taxes = demoTaxes();
        // A second tax named like the first: one label, two groups.
        taxes.push_back(TaxRecord::fromServer(Json::parse(R"({"id":2000000,"Name":"ITBMS 7%","Rate":7})")));
        const auto ls = linesOf(Json::parse(R"([{"price":1.005,"quantity":2,"C_Tax_ID":1000000},{"price":3.00,"C_Tax_ID":2000000},
                                              {"price":4.00},{"price":2.00,"C_Tax_ID":999}])"));
        const OrderSummary sum = orderSummary(ls, taxes, kNoTax);
        // 1.005 is rounded to 1.01 first, so the first tax has 2.02 x 7 % = 0.1414, or 0.14, and
        // the second 3.00 x 7 % = 0.21. Each is rounded for itself and the label they share shows
        // the sum, 0.35. The line without a tax id and the one with id 999 share the label for no
        // tax.
        QCOMPARE(groupsText(getGroupedTaxTotals(ls, taxes, kNoTax)),
                 QStringLiteral("ITBMS 7%=0.35; Sin impuesto (0.00%)=0.00"));
        // Three groups from four lines: the 4.00 line has no tax id and makes no group here,
        // though it does count in the subtotal. The groups stand in the order the lines bring
        // them, with 999 last, so they are not sorted by id.
        const auto groups = _productTaxGroups(ls, taxes);
        QCOMPARE(groups.size(), std::size_t(3));
        QCOMPARE(groups[0].first, kTax7);
        QCOMPARE(groups[0].second.base, 2.02); // the price as the sale sends it, 1.01, twice
        QCOMPARE(groups[0].second.rate, 7.0);
        QCOMPARE(groups[1].first, qint64(2000000));
        QCOMPARE(groups[2].first, qint64(999));
        QCOMPARE(groups[2].second.rate, 0.0);
        // Without a discount tax a base lowers the total by itself, untaxed.
        const PaymentPlan untaxed = PaymentPlan::of(ls, taxes, sum, DiscountSettings{});
        QCOMPARE(untaxed._simulatedTotalForDiscountBase(0) - untaxed._simulatedTotalForDiscountBase(5), 5.0);
        // With it, the discount's base leaves the discount tax's group.
        const PaymentPlan plan = PaymentPlan::of(ls, taxes, sum, DiscountSettings{std::nullopt, kTax7, 7.0});
        // The subtotal and a group's base both round each price first, as the sale sends it
        // (1.01 x 2 + 3 + 4 + 2 = 11.02): 2.02 - 1.00 = 1.02 -> 0.07; 3.00 -> 0.21; 11.02 - 1 + 0.28
        QCOMPARE(sum.subtotal, 11.02);
        QCOMPARE(plan._simulatedTotalForDiscountBase(1.0), 10.30);
    }

    // base is the untaxed amount the sale carries and effect is what the customer sees come off
    // once the tax on it is counted; they differ whenever the discount is taxed. Each row starts
    // from one line of 100.00 at 7 %, which is 107.00 to pay.
    void discountLines_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("effect");
        QTest::addColumn<double>("toPay");
        // 10.70 / 1.07 x 100 = 999.9999999999999 -> start 999; base 10.00 takes 10.70 off
        QTest::newRow("10.70 on 107.00") << "10.70" << 10.00 << 10.70 << 96.30;
        // A cent of base leaves 99.99 in the tax group: 99.99 x 7 % = 6.9993, still 7.00. The tax
        // does not move, so base and effect are both 0.01 and 106.99 is left to pay.
        QTest::newRow("0.01 on 107.00") << "0.01" << 0.01 << 0.01 << 106.99;
        // An empty field reads as an amount of 0, and an amount of 0 builds no discount line at
        // all; the sale does not carry a line worth nothing.
        QTest::newRow("nothing") << "" << 0.0 << 0.0 << 107.00;
        // the largest base whose effect stays within 200.00 takes everything: nothing left to pay
        QTest::newRow("more than the total") << "200" << 186.92 << 200.00 << 0.00;
    }
    void discountLines()
    {
        QFETCH(QString, requested);
        QFETCH(double, base);
        QFETCH(double, effect);
        QFETCH(double, toPay);
        const auto taxes = demoTaxes();
        const auto ls = linesOf(Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])"));
        const OrderSummary sum = orderSummary(ls, taxes, kNoTax);
        QCOMPARE(sum.total, 107.00);
        // The three settings are the discount's charge id, its tax id and its rate. The plan works
        // from these arguments and from the lines, taxes and summary passed with them, so the rule
        // can be checked without a screen or the POS settings.
        const PaymentPlan plan = PaymentPlan::of(ls, taxes, sum, DiscountSettings{1000000, kTax7, 7.0});
        const auto lines = plan._buildDiscountLines({{7, money::typedAmount(requested)}});
        // A base of 0 in the table stands for "no line expected", so the other branch may index
        // lines[0] after checking that there is just one.
        if (base == 0) {
            QVERIFY(lines.empty());
        } else {
            QCOMPARE(lines.size(), std::size_t(1));
            QCOMPARE(lines[0].amount, base);
            QCOMPARE(lines[0].effectiveAmount, effect);
            QCOMPARE(lines[0].methodId, qint64(7));
            // Compares the JSON as text, so the names and order of the members and the way the
            // amounts are written are held too. The expected amounts go through doubleToText(),
            // which keeps the row's numbers and the written ones in one form.
            QCOMPARE(qstr(dumpJson(lines[0].toJson())),
                     QStringLiteral("{\"Amount\":%1,\"EffectiveAmount\":%2,\"MethodId\":7}")
                         .arg(doubleToText(base), doubleToText(effect)));
        }
        QCOMPARE(plan.netTotalAmount(lines), toPay);
    }

    // One reading for every money field of the program: "," and "." both mark decimals, two
    // decimals at most, no sign, no thousands separators. `cents` -1: refused with `refusal`.
    // Each row runs through the reader of every money field: the order's payment and discount
    // rows, the line dialog's price, the invoice payment fields and amount dialog, the product
    // price, and the check under the fields.
    void moneyFieldsReadAlike_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("refusal");
        // An empty field is an amount of 0 and no mistake, so a payment row nobody filled does not
        // block the order. A field that must have a value has to check for it separately.
        QTest::newRow("empty") << "" << qint64(0) << "";
        QTest::newRow("7,80 in cash") << "7,80" << qint64(780) << "";
        QTest::newRow("7.80") << "7.80" << qint64(780) << "";
        QTest::newRow("a comma and one decimal") << "12,5" << qint64(1250) << "";
        // A mark with digits on only one side still reads: ".5" is 50 cents and "20." is 2000.
        // What is refused is a mark with no digit on either side.
        QTest::newRow(".5") << ".5" << qint64(50) << "";
        QTest::newRow("20.") << "20." << qint64(2000) << "";
        QTest::newRow("spaces around") << " 3.05 " << qint64(305) << "";
        QTest::newRow("leading zeros") << "0007" << qint64(700) << "";
        // Nine whole digits is the limit: 999999999.99 is 99999999999 cents and still reads, while
        // ten whole digits are refused as too large, even without decimals.
        QTest::newRow("the largest") << "999999999.99" << qint64(99999999999) << "";
        // One mark followed by three digits is the dangerous case, since it could be meant as a
        // thousand. It is taken as three decimals and refused, so "1,000" becomes neither 1 nor
        // 1000.
        QTest::newRow("1,000 is no thousand") << "1,000" << qint64(-1) << "amountRefusedDecimals";
        QTest::newRow("third decimal") << "3.005" << qint64(-1) << "amountRefusedDecimals";
        // Two marks are refused for being two, whether they are alike or mixed, and before the
        // digits are judged: "1.2.3" has at most one digit after each mark and still gets this
        // reason.
        QTest::newRow("thousands and decimals") << "1.000,50" << qint64(-1) << "amountRefusedTwoMarks";
        QTest::newRow("1,234.5") << "1,234.5" << qint64(-1) << "amountRefusedTwoMarks";
        QTest::newRow("two points") << "1.2.3" << qint64(-1) << "amountRefusedTwoMarks";
        QTest::newRow("a lone mark") << "." << qint64(-1) << "amountRefusedNoDigits";
        QTest::newRow("negative") << "-2" << qint64(-1) << "amountRefusedCharacters";
        QTest::newRow("exponent") << "1e3" << qint64(-1) << "amountRefusedCharacters";
        QTest::newRow("a letter") << "12a" << qint64(-1) << "amountRefusedCharacters";
        QTest::newRow("a space inside") << "1 000" << qint64(-1) << "amountRefusedCharacters";
        QTest::newRow("infinite") << "inf" << qint64(-1) << "amountRefusedCharacters";
        QTest::newRow("ten whole digits") << "1000000000" << qint64(-1) << "amountRefusedTooLarge";
    }
    void moneyFieldsReadAlike()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, cents);
        QFETCH(QString, refusal);
        // The table's -1 marks the refused rows, since an amount is never below zero cents: a
        // minus sign is itself refused. From here on the amount expected of a refused text is 0.0.
        const bool reads = cents >= 0;
        const double amount = reads ? double(cents) / 100.0 : 0.0;

        // the rule itself
        const money::MoneyReading r = money::readMoney(typed);
        QCOMPARE(r.ok(), reads);
        QCOMPARE(r.cents.value_or(-1), cents);
        QCOMPARE(r.refusal, refusal);
        // typedAmount() gives 0.0 for a refused text, the same as for an empty field. Code that
        // has to tell the two apart must ask readMoney() or the refusal text; the amount alone
        // does not say.
        QCOMPARE(money::typedAmount(typed), amount);

        // the check under every money field: a lone mark is a step of typing ".5"
        const QString shown = reads || refusal == u"amountRefusedNoDigits" ? QString() : uiText(refusal);
        QCOMPARE(MoneyFieldCheck().refusalFor(typed), shown);

        // the order's payment and discount rows
        OrderNewPageState order(OrderNewPageArgs{});
        // The order's rows give the reason for a lone "." as well, unlike the check under the
        // field, which stays silent because the cashier may still be typing.
        QCOMPARE(order.paymentCard()->typedAmount(typed), amount);
        QCOMPARE(order.paymentCard()->amountRefusal(typed), reads ? QString() : uiText(refusal));

        // the invoice payment fields and the amount dialog (a debt large enough for every row)
        const InvoicePaymentTotals totals =
            computeInvoicePaymentTotals({}, {InvoicePaymentField{PaymentMethodRecord{}, typed}});
        QCOMPARE(totals.paymentValue, amount);
        QCOMPARE(totals.unreadablePayment, refusal);
        const Json invoice = Json::parse(R"({"id":1,"grandTotal":2e9,"outstandingDebt":2e9})");
        const std::optional<double> dialog = checkInvoicePaymentAmount(typed, invoice);
        // An amount that reads is not yet a payment: 0 cents, which is what an empty field gives,
        // is turned down here as well. So the dialog has a value only for a readable amount above
        // zero.
        QCOMPARE(dialog.has_value(), reads && cents > 0);
        if (dialog)
            QCOMPARE(*dialog, amount);
        InvoicePaymentDialogState amountDialog(invoice, std::nullopt);
        amountDialog.amountController()->setText(typed);
        // When the dialog does not submit, its message depends on why. The empty field reads as 0
        // and gets the general message about the amount; a text that cannot be read gets the
        // particular reason from the table.
        if (!amountDialog._submit())
            QCOMPARE(amountDialog.errorText(), uiText(reads ? u"invalidInvoicePaymentAmount"_s : refusal));

        // the product price
        const std::optional<double> price = parsePriceText(normalizePriceText(typed));
        // The product price takes the text in two steps, normalizing it first and parsing the
        // result. An empty text gives a price of 0 here and not a missing one, in line with the
        // other money fields.
        QCOMPARE(price.has_value(), reads);
        if (price)
            QCOMPARE(*price, amount);
    }

    // A discount line built through the screen's payment field, as the sale sends it.
    void discountLinesReachTheScreen()
    {
        // The discount's charge, tax and rate are settings shared by the whole program, and the
        // payment card takes them from there when it builds the lines. They are set before the
        // screen is made so that it works with one consistent set from the start.
        POS::discountChargeId = 1000000;
        POS::discountTaxId = kTax7;
        POS::discountTaxRate = 7.0;
        OrderNewPageState s{OrderNewPageArgs{}};
        inside(s)._taxes = demoTaxes();
        // The tender type "G" makes this method a global discount, so the text in its field is
        // read as a discount to take off and not as money paid. The field is registered under the
        // method's id, 7, and the discount line carries that same id.
        inside(s)._paymentMethods.push_back(*PaymentMethodRecord::fromServer(
            Json::parse(R"({"id":7,"Name":"Descuento Global","TenderType":{"id":"G","identifier":"Global"}})")));
        inside(s)._paymentControllers.add(7, &s)->setText(QStringLiteral("10,70"));
        setLines(s, Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])"));
        s._recalculateSummary();
        // 10.70 with a comma reads like the row of the table above: a base of 10.00 and an effect
        // of 10.70, which leaves 107.00 - 10.70 = 96.30. The base is written as "10.0", a decimal
        // number even when it is whole.
        QCOMPARE(qstr(dumpJson(s.paymentCard()->_buildDiscountLines().at(0).toJson())),
                 QStringLiteral(R"({"Amount":10.0,"EffectiveAmount":10.7,"MethodId":7})"));
        QCOMPARE(s.netTotalAmount(), 96.30);
    }

    // --- lookups ---

    void documentActionTable()
    {
        // Holds the whole table, in its order, with the server's identifier, the code that is sent
        // and the name that is shown. An entry added, moved or renamed fails here. The codes are
        // not all two capitals: the last one is "APr".
        const QStringList expected{
            "Complete=CO=Completar", "<None>=DR=Borrador", "Prepare=PR=Preparar", "Approve=AP=Aprobar",
            "Reject=RJ=Rechazar", "Close=CL=Cerrar", "Void=VO=Anular", "WaitComplete=WC=Esperar Completar",
            "Unlock=XL=Desbloquear", "Invalidate=IN=Invalidar", "ReverseCorrect=RC=Reversar Correcto",
            "ReverseAccrual=RA=Reversar Devengo", "ReActivate=RE=Reactivar", "Post=PO=Contabilizar",
            "UnPost=UP=Descontabilizar", "Schedule=SC=Programar", "Release=RL=Liberar", "Confirm=CF=Confirmar",
            "Start=ST=Iniciar", "Finish=FI=Finalizar", "ApprovePromotion=APr=Aprobar Promoción"};
        QStringList table;
        for (const auto &[identifier, entry] : velk::documentActionTable())
            table << identifier + u'=' + entry.code + u'=' + entry.name;
        QCOMPARE(table, expected);
        // The identifier must match in case too. An unknown one gives an empty optional and not a
        // default action, so the caller decides what to do with it.
        QVERIFY(!documentActionForIdentifier(QStringLiteral("complete")));
        QCOMPARE(qstr(dumpJson(documentActionForIdentifier(QStringLiteral("Complete"))->toJson())),
                 QStringLiteral("{\"code\":\"CO\",\"name\":\"Completar\"}"));
    }

    void fetchDocumentActions_data()
    {
        // A status of 0 means that nothing is scripted and the simulator answers from its own
        // data. An empty log column means the log is not looked at for that row, so it makes no
        // claim that nothing was logged.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("log");
        QTest::newRow("the demo's actions") << 0 << QByteArray() << QStringList{"CO", "PR", "DR"} << QString();
        // Six records give two actions: the second "Complete" is a repeat, "MyAction" is not in
        // the table, "complete" differs in case and one record has no identifier. The rest keep
        // the order in which they came.
        QTest::newRow("repeats and unknown identifiers")
            << 200
            << QByteArray(R"({"records":[{"AD_Ref_List_ID":{"id":170,"identifier":"Complete"}},
                {"AD_Ref_List_ID":{"id":170,"identifier":"Complete"}},{"AD_Ref_List_ID":{"id":9,"identifier":"MyAction"}},
                {"AD_Ref_List_ID":{"id":9,"identifier":"complete"}},{"AD_Ref_List_ID":{"id":9}},
                {"AD_Ref_List_ID":{"id":181,"identifier":"Prepare"}}]})")
            << QStringList{"CO", "PR"} << QString();
        QTest::newRow("empty answer") << 200 << QByteArray(R"({"records":[]})") << QStringList{} << QString();
        QTest::newRow("401") << 401 << QByteArray() << QStringList{}
                             << QStringLiteral("Error al obtener acciones de documento: 401");
        QTest::newRow("no records") << 200 << QByteArray("{}") << QStringList{} << QString();
        QTest::newRow("html page") << 502 << QByteArray("<html></html>") << QStringList{}
                                   << QStringLiteral("Error al obtener acciones de documento: 502");
    }
    void fetchDocumentActions()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, codes);
        QFETCH(QString, log);
        // The shared list starts with an action from earlier, to show that a fetch replaces it.
        // Even an answer that fails leaves the list empty; the old "VO" must not survive as if the
        // server had just allowed it.
        POS::documentActions = Json::parse(R"([{"code":"VO","name":"Anular"}])");
        if (status != 0)
            fx->sim().failNext("GET", QStringLiteral("/api/v1/models/AD_Document_Action_Access"),
                               velksim::Failure::withStatus(status, body));
        test::run(velk::fetchDocumentActions(1000000));
        QStringList got;
        for (const auto &e : POS::documentActions)
            got << qstr(e["code"].get<std::string>());
        QCOMPARE(got, codes);
        if (!log.isEmpty())
            QCOMPARE(lastLog(), log);
    }

    // The lookups stand alone on their contract: the simulator's taxes and next number come in,
    // the default tax is chosen, shown and counted with; an answer that comes after the screen
    // went changes nothing.
    void lookupsStandAloneOnTheirContract()
    {
        LookupsOnlyScreen screen;
        screen.docType = 1000000;
        OrderLookups lookups(screen);
        // One load does several things in a row: it takes the three taxes, picks the default one,
        // writes its name into the screen's field and then asks the screen once each to recount,
        // to check the form and to show the change.
        test::run(lookups._loadTax());
        QVERIFY(!lookups.isLoadingTaxes());
        QCOMPARE(lookups.taxes().size(), std::size_t(3));
        QVERIFY(lookups.selectedTax());
        QCOMPARE(lookups.selectedTax()->taxId(), std::optional<qint64>(kTax7));
        QCOMPARE(screen.taxField.text(), QStringLiteral("ITBMS 7%"));
        QCOMPARE(screen.recounts, 1);
        QCOMPARE(screen.checks, 1);
        QCOMPARE(screen.changes, 1);
        // The document type leads to a sequence id and that id to the next number, two requests
        // one after the other. The number is a text, and it is waited for since it is the last of
        // the two to arrive.
        test::run(lookups._loadSequence());
        QVERIFY(settle([&lookups] { return lookups.nextDocumentNo().has_value(); }));
        QCOMPARE(lookups.docNoSequenceId(), std::optional<qint64>(1000000));
        QCOMPARE(*lookups.nextDocumentNo(), QStringLiteral("10234"));

        // the taxes' answer held by the server until the screen has gone
        LookupsOnlyScreen gone;
        OrderLookups late(gone);
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Tax"),
                           velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        auto loading = late._loadTax();
        // Waits until the server holds the request before the screen goes. Closing earlier could
        // end the load before it asked anything, and the test would pass without a late answer
        // ever coming.
        QVERIFY(settle([this] { return fx->sim().heldCount() == 1; }));
        gone.shown = false;
        fx->sim().releaseHeld();
        test::run(std::move(loading));
        // A late answer is dropped whole: no taxes, no chosen tax, no text in the field, and even
        // the loading flag stays as it was. Clearing that flag would already be a change to a
        // screen that has gone.
        QVERIFY(late.taxes().empty());
        QVERIFY(late.isLoadingTaxes());
        QVERIFY(!late.selectedTax());
        QVERIFY(gone.taxField.text().isEmpty());
        // None of the counters can go below zero, so a sum of 0 shows that each of them is 0.
        QCOMPARE(gone.recounts + gone.checks + gone.changes, 0);
    }

    // Reads the lookups from the simulator's own data with nothing scripted, and compares a first
    // record of the taxes, methods and categories as exact text. That holds the translation from
    // the server's field names to the program's, along with the order and type of each member.
    void lookupsReadTheDemoShop()
    {
        const auto taxes = test::run(fetchTax());
        QCOMPARE(taxes.size(), std::size_t(3));
        QCOMPARE(qstr(dumpJson(taxes[0].toJson())),
                 QStringLiteral("{\"id\":1000000,\"name\":\"ITBMS 7%\",\"rate\":7.0,\"istaxexempt\":false,"
                                "\"issalestax\":true,\"isdefault\":true}"));
        QVERIFY(taxes[0].isDefault());
        QCOMPARE(taxes[2].rateNumber(), std::optional<double>(10.0));

        const auto methods = test::run(fetchPaymentMethods());
        QStringList seen;
        for (const auto &m : methods)
            seen << QString::number(m.id) + u':' + tenderKindName(m.kind);
        // The kind decides how the screen treats a method: cash, a Yappy payment, one of the two
        // discounts, or "other" for the rest. The tests further down lean on these ids: 1000000 is
        // cash, 1000003 is Yappy and 1000005 the retiree discount.
        QCOMPARE(seen, (QStringList{"1000000:cash", "1000001:other", "1000002:other", "1000003:yappy",
                                    "1000004:other", "1000005:retireeDiscount", "1000006:globalDiscount"}));
        QCOMPARE(qstr(dumpJson(methods[0].toJson())),
                 QStringLiteral("{\"id\":1000000,\"name\":\"Efectivo\",\"tenderType\":\"Cash\",\"tenderTypeID\":\"X\","
                                "\"isCash\":true,\"isRetireDiscount\":false,\"isGlobalDiscount\":false,\"isDiscount\":false}"));

        const auto reps = test::run(fetctSalesRep());
        QStringList names;
        for (const auto &r : reps)
            names << QString::number(r.id) + u' ' + r.name;
        QCOMPARE(names, (QStringList{"1000000 Demo Vendedor", "1000001 María Fernanda Castillo"}));

        const auto categories = test::run(fetchProductCategory());
        QCOMPARE(categories.size(), std::size_t(11));
        QCOMPARE(qstr(dumpJson(categories[0].toJson())), QStringLiteral("{\"id\":1000000,\"name\":\"Abarrotes\"}"));

        // First the sequence of a document type, then that sequence's next number; in the demo
        // data both ids happen to be 1000000. A type that leads to no sequence gives an empty
        // optional and not 0, so it cannot be mistaken for an id.
        QCOMPARE(test::run(getDocNoSequenceID(1000000)), std::optional<qint64>(1000000));
        QCOMPARE(test::run(getDocNoSequence(1000000)), std::optional<QString>(QStringLiteral("10234")));
        QCOMPARE(test::run(getDocNoSequenceID(1000012)), std::nullopt);
    }

    // Whatever goes wrong, a lookup must end with an empty list and one log entry. The log column
    // is only a beginning: for a malformed or dropped answer the rest of the text comes from the
    // parser or the network layer and is not fixed here.
    void lookupsFailToEmptyLists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind"); // 0 status 500, 1 html, 2 malformed, 3 drop, 4 no records
        QTest::addColumn<QString>("log");
        const QString tax = QStringLiteral("/api/v1/models/C_Tax");
        const QString cat = QStringLiteral("/api/v1/models/M_Product_Category");
        const QString tender = QStringLiteral("/api/v1/models/C_POSTenderType");
        const QString reps = QStringLiteral("/api/v1/models/C_BPartner");
        QTest::newRow("tax 500") << tax << 0
                                 << "Excepción al obtener impuesto: Exception: Error al cargar los impuestos: 500";
        // The HTML page comes with status 502, and the status is what gets reported: it is judged
        // before the body is parsed, so the log names 502 and not a parsing error.
        QTest::newRow("tax html") << tax << 1 << "Excepción al obtener impuesto: Exception: Error al cargar los impuestos: 502";
        QTest::newRow("tax malformed") << tax << 2 << "Excepción al obtener impuesto: ";
        QTest::newRow("tax dropped") << tax << 3 << "Excepción al obtener impuesto: ";
        // A 200 without a "records" list is an error and not an empty table. Both give an empty
        // list to the caller, and only the log entry tells a wrong answer from a server that has
        // no taxes.
        QTest::newRow("tax no records") << tax << 4 << "Excepción al obtener impuesto: Respuesta del servidor ilegible: se esperaba una lista en \"records\".";
        QTest::newRow("categories 500")
            << cat << 0
            << "Excepción al obtener las categorias de los productos: Exception: Error al cargar las categorias de los productos: 500";
        QTest::newRow("categories dropped") << cat << 3 << "Excepción al obtener las categorias de los productos: ";
        QTest::newRow("tender types 500")
            << tender << 0 << "Excepción al obtener métodos de pago: Exception: Error al cargar métodos de pago: 500";
        QTest::newRow("tender types malformed") << tender << 2 << "Excepción al obtener métodos de pago: ";
        QTest::newRow("sales reps 500")
            << reps << 0
            << "Excepción al obtener los representantes comerciales: Exception: Error al cargar los representantes comerciales: 500";
    }
    void lookupsFailToEmptyLists()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, log);
        const velksim::Failure failure = kind == 0 ? velksim::Failure::withStatus(500)
            : kind == 1                            ? velksim::Failure::htmlPage(502)
            : kind == 2                            ? velksim::Failure::malformedJson()
            : kind == 3                            ? velksim::Failure::drop()
                                                   : velksim::Failure::withStatus(200, "{\"row-count\":0}");
        fx->sim().failNext("GET", path, failure);
        // Starts at a size no answer here would give, so the 0 checked below must have come from
        // the lookup that ran.
        std::size_t size = 99;
        if (path.endsWith(u"C_Tax"))
            size = test::run(fetchTax()).size();
        else if (path.endsWith(u"Category"))
            size = test::run(fetchProductCategory()).size();
        else if (path.endsWith(u"TenderType"))
            size = test::run(fetchPaymentMethods()).size();
        else
            size = test::run(fetctSalesRep()).size();
        QCOMPARE(size, std::size_t(0));
        QVERIFY2(lastLog().startsWith(log), qPrintable(lastLog()));
    }

    void sequenceAndYappyLookupsFail_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("kind"); // 0 status 500 with body, 1 html, 2 malformed, 3 drop, 4 no record, 5 reply code
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("log");
        QTest::newRow("sequence id 500") << "getDocNoSequenceID" << 0 << QByteArray() << "Error en getDocNoSequenceID: 500, ";
        QTest::newRow("sequence id dropped") << "getDocNoSequenceID" << 3 << QByteArray() << "Error en getDocNoSequenceID: ";
        QTest::newRow("sequence id no record") << "getDocNoSequenceID" << 4 << QByteArray() << "Error en getDocNoSequenceID: ";
        // The log carries the status and then the start of the body, here the "<" of the HTML
        // page. A refusal by status is logged under the name with a leading underscore, and a body
        // that cannot be parsed under the name without it, so the two rows hold both texts.
        QTest::newRow("next number html") << "getDocNoSequence" << 1 << QByteArray() << "Error en _getDocNoSequence: 502, <";
        QTest::newRow("next number malformed") << "getDocNoSequence" << 2 << QByteArray() << "Error en getDocNoSequence: ";
        QTest::newRow("yappy 500") << "cancelYappyTransaction" << 0 << QByteArray() << QString();
        QTest::newRow("yappy malformed") << "cancelYappyTransaction" << 2 << QByteArray() << QString();
        QTest::newRow("yappy dropped") << "cancelYappyTransaction" << 3 << QByteArray() << QString();
        // The service answers normally but with a code other than the one for success. That is the
        // one row where the outcome is certain, and the code itself goes into the log.
        QTest::newRow("yappy settled") << "cancelYappyTransaction" << 5 << QByteArray("YP-0014")
                                       << "Status de la cancelación: YP-0014";
    }
    void sequenceAndYappyLookupsFail()
    {
        QFETCH(QString, operation);
        QFETCH(int, kind);
        QFETCH(QByteArray, code);
        QFETCH(QString, log);
        yappySession();
        const QString path = operation == u"getDocNoSequenceID" ? QStringLiteral("/api/v1/models/C_DocType")
            : operation == u"getDocNoSequence"                  ? QStringLiteral("/api/v1/models/AD_Sequence")
                                                                : QStringLiteral("/yappy/transaction");
        const velksim::Failure failure = kind == 0 ? velksim::Failure::withStatus(500, "{\"title\":null}")
            : kind == 1                            ? velksim::Failure::htmlPage(502)
            : kind == 2                            ? velksim::Failure::malformedJson()
            : kind == 3                            ? velksim::Failure::drop()
            : kind == 4                            ? velksim::Failure::withStatus(200, "{\"records\":[]}")
                                                   : velksim::Failure::withStatus(200, "{\"status\":{\"code\":\"" + code + "\"}}");
        // The empty method makes the scripted answer fit any request to the path. The sequence
        // lookups read with GET while the void is sent with PUT, and one call here serves both.
        fx->sim().failNext("", path, failure);
        if (operation == u"getDocNoSequenceID")
            QCOMPARE(test::run(getDocNoSequenceID(1000000)), std::nullopt);
        else if (operation == u"getDocNoSequence")
            QCOMPARE(test::run(getDocNoSequence(1000000)), std::nullopt);
        else
            // the service's own code refuses; an answer that went missing or can't be read
            // leaves the void's outcome unknown
            QCOMPARE(test::run(cancelYappyTransaction(QStringLiteral("TX-1"))),
                     kind == 5 ? WriteFate::Refused : WriteFate::Unknown);
        if (!log.isEmpty())
            QVERIFY2(lastLog().startsWith(log), qPrintable(lastLog()));
    }

    void customerLookupWithoutAnyId()
    {
        // With no id given and no default customer set there is nobody to ask about, and the
        // answer is "no" without a request. The request log is cleared first so that the emptiness
        // checked below speaks of this one call.
        POS::defaultCustomerId.reset();
        fx->sim().clearRequests();
        QVERIFY(!test::run(fetchBPartnerHasLocation(std::nullopt)));
        QVERIFY(fx->sim().requests().empty());
        QVERIFY(test::run(fetchBPartnerHasLocation(1000000)));
    }

    // --- start-up and teardown ---

    void startUpLoadsEveryLookup()
    {
        QVERIFY(test::demo::signIn(true));
        // Other parts may already be listening to the products, so the count is compared with this
        // starting value and not with a fixed number.
        const qint64 listeners = ProductRepository::instance().listenerCount();
        OrderNewPageArgs args;
        args.doctypeID = 1000000;
        args.orderName = QStringLiteral("Orden POS");
        auto *s = open(args);
        QVERIFY(s);
        QCOMPARE(ProductRepository::instance().listenerCount(), listeners + 1);
        QCOMPARE(std::size_t(s->taxesList().size()), std::size_t(3));
        // The choices made at start-up come from different places: the tax is the one marked as
        // default, the document action is the first of those the server allows, and the sales
        // representative is the signed-in user.
        QCOMPARE(s->lookups().selectedTax()->taxId(), std::optional<qint64>(kTax7));
        QCOMPARE(s->taxController()->text(), QStringLiteral("ITBMS 7%"));
        QCOMPARE(shownDocAction(*s), std::optional<QString>(QStringLiteral("CO")));
        QCOMPARE(shownSalesRepId(*s), UserData::id);
        QCOMPARE(std::size_t(s->categoriesList().size()), std::size_t(11));
        QCOMPARE(s->paymentCard()->paymentMethods().size(), std::size_t(7));
        // There is one amount field for each payment method loaded, found by the method's id. The
        // reset of the payments walks these fields, so a method without one would keep what was
        // typed.
        QCOMPARE(inside(s)._paymentControllers.size(), std::size_t(7));
        QVERIFY(!inside(s)._products.empty());
        // The document number and the walk-in customer may arrive after open() has returned, so
        // they are waited for. The checks below, from the title to the customer's address flag,
        // rely on both.
        QVERIFY(settle([s] { return inside(s)._nextDocumentNo.has_value() && s->customerIdVariant().isValid(); }));
        QCOMPARE(inside(s)._docNoSequenceId, std::optional<qint64>(1000000));
        QCOMPARE(*inside(s)._nextDocumentNo, QStringLiteral("10234"));
        QCOMPARE(s->documentTitle(), QStringLiteral("Orden POS: 10234"));
        QCOMPARE(shownCustomerId(*s), std::optional<qint64>(1000000));
        QCOMPARE(s->customerController()->text(), QStringLiteral("Consumidor Final"));
        QVERIFY(s->hasLocationBPartner());
        QVERIFY(s->paymentCard()->yappyAvailable());
        // Closing the screen must take its listener away again. Left behind, it would have the
        // repository call a screen that no longer exists at the next change of the product cache.
        Navigator::instance().pop();
        QCOMPARE(ProductRepository::instance().listenerCount(), listeners);
    }

    // The title's number is read again whenever the screen shows again: a held ticket sold on
    // another screen meanwhile took the number it showed.
    void documentNumberIsReadAgainWhenShown()
    {
        QVERIFY(test::demo::signIn(true));
        OrderNewPageArgs args;
        args.doctypeID = 1000000;
        args.orderName = QStringLiteral("Orden POS");
        auto *s = open(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->documentTitle() == u"Orden POS: 10234"; }));
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        // The number changes on the server while another page covers the order, as if a sale
        // elsewhere had used 10234. The reads are counted just before the page on top closes, so
        // the comparison at the end shows that coming back costs exactly one more.
        QVERIFY(fx->sim().table(QStringLiteral("AD_Sequence")).update(1000000, Json::parse(R"({"CurrentNext":10235})")));
        const int reads = fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_Sequence"), "GET");
        Navigator::instance().pop();
        QVERIFY(settle([s] { return s->documentTitle() == u"Orden POS: 10235"; }));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_Sequence"), "GET"), reads + 1);
    }

    void loadersThatFailStillMarkThemselvesLoaded()
    {
        POS::multiplePayments = true;
        // The actions are emptied because the list is shared: an entry left by an earlier screen
        // would be chosen here, and the check that no action is shown would fail for the wrong
        // reason.
        POS::documentActions = Json::array();
        for (const char *path : {"/api/v1/models/C_Tax", "/api/v1/models/M_Product_Category", "/api/v1/models/C_BPartner",
                                 "/api/v1/models/AD_Document_Action_Access", "/api/v1/models/C_POSTenderType",
                                 "/api/v1/models/RV_POS_Product_Search", "/api/v1/models/M_Product"}) {
            velksim::Failure f = velksim::Failure::withStatus(500);
            f.count = -1;
            fx->sim().failNext("GET", QString::fromLatin1(path), f);
        }
        OrderNewPageArgs args;
        args.doctypeID = 1000000;
        auto *s = open(args);
        // open() still gives a screen although the server answers 500 to these paths. Each list is
        // just empty and nothing is chosen from it, so a failed start-up leaves a screen that can
        // be used and closed.
        QVERIFY(s);
        QVERIFY(!s->lookups().selectedTax());
        QVERIFY(s->taxController()->text().isEmpty());
        QVERIFY(!shownSalesRepId(*s));
        QVERIFY(!shownDocAction(*s));
        QVERIFY(s->categoriesList().empty());
        QVERIFY(s->paymentCard()->paymentMethods().empty());
        QVERIFY(inside(s)._products.empty());
        QCOMPARE(s->total(), 0.0);
    }

    void withoutTenderTypesPaymentsNeverLoad()
    {
        POS::multiplePayments = false;
        POS::documentActions = Json::parse(R"([{"code":"PR","name":"Preparar"}])");
        auto *s = open();
        QVERIFY(s);
        // Without multiple payments the methods are not asked for at all, so the card keeps saying
        // that it is loading. Code that waits for this flag to clear would wait for good on such a
        // terminal.
        QVERIFY(s->paymentCard()->isLoadingPayments());
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/C_POSTenderType")), 0);
        // Without a document type: no number, no action request, the action left by an earlier screen.
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_Document_Action_Access")), 0);
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/C_DocType")), 0);
        // Without a document type the screen asks for no actions and uses the list it finds, here
        // the one set above. For the same reason there is no number, and the title is the general
        // one without a colon.
        QCOMPARE(shownDocAction(*s), std::optional<QString>(QStringLiteral("PR")));
        QCOMPARE(s->documentTitle(), QStringLiteral("Nueva Orden"));
    }

    void saverIsReleasedOnlyByTheScreenThatRegisteredIt()
    {
        auto &store = HeldTicketStore::instance();
        auto *first = open();
        QVERIFY(first);
        QVERIFY(store.activeOrderSaver());
        Navigator::instance().pop();
        QVERIFY(!store.activeOrderSaver());

        QVERIFY(open());
        // A newer screen registers over it; closing the older one leaves the newer saver.
        auto *newer = new OrderNewPageState(OrderNewPageArgs{});
        // Closing the older screen must compare before it clears: the saver now registered is not
        // its own. If it cleared without looking, the order in the newer screen would no longer be
        // saved. Only when the newer one is deleted does the store have no saver.
        Navigator::instance().pop();
        QVERIFY(store.activeOrderSaver());
        test::run(store.runActiveOrderSaver());
        delete newer;
        QVERIFY(!store.activeOrderSaver());
    }

    void lateAnswersAfterTheScreenClosedChangeNothing()
    {
        // With a view attached, a closed screen's state lives on until releaseState() is called.
        // That is what lets the test look into the screen after pop(); without it the state could
        // be gone before the late answers come.
        Navigator::instance().attachView();
        // the answers held by the server until the screen is closed
        const auto held = velksim::Failure::heldUntilReleased(velksim::Failure::delay(0));
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Tax"), held);
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/AD_Sequence"), held);
        // A failed QVERIFY returns from the test at once. The guard then still lets the held
        // answers go, so the simulator is not left with requests that wait for a release.
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        OrderNewPageArgs args;
        args.doctypeID = 1000000;
        Navigator::instance().push(QStringLiteral("OrderNewPage"), args.toVariantMap());
        // A QPointer turns null when its object is destroyed, so the check after the answers shows
        // that the state below is really being read from a living screen and not through a
        // dangling pointer.
        QPointer<OrderNewPageState> s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        // Both requests have to be on the server before the screen closes. The sequence's answer
        // is held as well, so the load that would lead to the document number is caught in the
        // middle.
        QVERIFY(settle([this] { return fx->sim().heldCount() == 2; }));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_Sequence")), 1);
        Navigator::instance().pop();
        QVERIFY(s->isDisposed());
        fx->sim().releaseHeld();
        QVERIFY(test::requestsSettled());
        QVERIFY(s);
        QVERIFY(s->taxesList().empty());
        // The flag still says loading and nothing was filled in: an answer that finds its screen
        // disposed is dropped before it touches any field.
        QVERIFY(s->isLoadingTaxes());
        QVERIFY(!s->lookups().selectedTax());
        QVERIFY(!inside(s)._nextDocumentNo);
        QVERIFY(s->taxController()->text().isEmpty());
        // The state is released before the view is detached. From here on nothing may use s, since
        // the release is what ends the life that the attached view gave it.
        Navigator::instance().releaseState(s);
        Navigator::instance().detachView();
    }

    // An existing order's customer wins over the walk-in customer, whichever arrives first.
    void sourceOrderCustomerWinsOverWalkIn()
    {
        POS::defaultCustomerId = 1000000;
        POS::defaultCustomerName = QStringLiteral("Consumidor Final");
        OrderNewPageArgs args;
        args.isRefund = true;
        // An order the server does not have: the real copy applies nothing, the test's customer
        // stands for the one it would bring.
        args.sourceOrderId = 987654321;

        // The order's customer first: the walk-in customer is not chosen afterwards.
        Navigator::instance().push(QStringLiteral("OrderNewPage"), args.toVariantMap());
        auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        test::run(s->customer()._applyPrefillCustomer(1000005, QStringLiteral("Cliente de la orden"), true, std::nullopt));
        QVERIFY(settle([s] { return !inside(s)._isLoadingCustomers && !s->isLoadingTaxes(); }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(shownCustomerId(*s), std::optional<qint64>(1000005));
        QCOMPARE(s->customerController()->text(), QStringLiteral("Cliente de la orden"));

        // The walk-in customer's lookup still running when the order's customer arrives.
        // The emptied cache is read again by the screen before its fields are reset here.
        QSignalSpy reread(s, &OrderNewPageState::customerChanged);
        test::run(BPartnerRepository::instance().clearCache());
        QTRY_VERIFY_WITH_TIMEOUT(reread.count() > 0, velk::test::kEventWaitMs);
        QVERIFY(test::requestsSettled());
        // Puts the fields back to a screen that has no customer yet, including the mark that an
        // order brought one. With that mark still set the lookup below would have no reason to
        // run, and the race would not take place.
        inside(s)._customers.clear();
        inside(s)._customerId.reset();
        inside(s)._prefillCustomerSet = false;
        // the walk-in customer's lookup held by the server until the order's customer is applied
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_BPartner"), velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        auto walkIn = s->customer()._initialPartner();
        // The walk-in customer's request is known to be waiting on the server before the order's
        // customer is applied. Its answer then comes last, and the lookup has to check again after
        // the answer whether somebody else was chosen meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(fx->sim().heldCount(), 1, velk::test::kEventWaitMs);
        test::run(s->customer()._applyPrefillCustomer(1000005, QStringLiteral("Cliente de la orden"), true, std::nullopt));
        fx->sim().releaseHeld();
        test::run(std::move(walkIn));
        QCOMPARE(shownCustomerId(*s), std::optional<qint64>(1000005));
        QCOMPARE(s->customerController()->text(), QStringLiteral("Cliente de la orden"));

        // The walk-in customer first, then the order's customer replaces it.
        Navigator::instance().pop();
        auto *t = open(args);
        QVERIFY(t);
        // Here the order is reversed: the walk-in customer is already shown when the order's
        // customer arrives and takes its place. So the walk-in customer gives way in each of the
        // three sequences.
        QVERIFY(settle([t] { return t->customerIdVariant().isValid(); }));
        QCOMPARE(shownCustomerId(*t), std::optional<qint64>(1000000));
        test::run(t->customer()._applyPrefillCustomer(1000005, QStringLiteral("Cliente de la orden"), true, std::nullopt));
        QCOMPARE(shownCustomerId(*t), std::optional<qint64>(1000005));
    }

    void cacheChangesRereadTheSuggestions()
    {
        POS::defaultCustomerId = 1000000;
        auto *s = open();
        QVERIFY(s);
        QVERIFY(settle([s] { return s->customerIdVariant().isValid(); }));
        // The chosen customer's address flag follows the stored record.
        inside(s)._hasLocationBPartner = false;
        QSignalSpy customerShown(s, &OrderNewPageState::customerChanged);
        test::run(s->customer()._onBPartnerRepositoryChanged());
        QVERIFY(!inside(s)._customers.empty());
        QVERIFY(s->hasLocationBPartner());
        QCOMPARE(customerShown.count(), 1);
        // A change that leaves what the screen shows as it was (a download's page it does not
        // show) tells the screen nothing: it draws nothing.
        QVERIFY(settle([s] { return !inside(s)._products.empty() && !inside(s)._isReloadingProducts; }));
        // Change notices may still be queued from the start-up. They are delivered before the spy
        // is cleared; otherwise one of them would arrive later and be counted as if the repeated
        // read had caused it.
        QCoreApplication::sendPostedEvents();
        customerShown.clear();
        QSignalSpy catalogueShown(s, &OrderNewPageState::catalogueChanged);
        test::run(s->customer()._onBPartnerRepositoryChanged());
        test::run(s->products()._onProductRepositoryChanged());
        QCOMPARE(customerShown.count(), 0);
        QCOMPARE(catalogueShown.count(), 0);
        // A chosen customer missing from the re-read list keeps the flag it had.
        inside(s)._customerId = 42;
        inside(s)._hasLocationBPartner = false;
        test::run(s->customer()._onBPartnerRepositoryChanged());
        QVERIFY(!s->hasLocationBPartner());
        // Without product suggestions a product-cache change reads nothing.
        inside(s)._products.clear();
        fx->sim().clearRequests();
        test::run(s->products()._onProductRepositoryChanged());
        QVERIFY(!inside(s)._isReloadingProducts);
        QVERIFY(fx->sim().requests().empty());
    }

    // A product the price list gives no readable price is never made into a line: each way a
    // product comes into the order refuses it with the reason, never at $0.00.
    void productWithoutPriceIsRefused_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QByteArray>("price"); // the record's "price" as JSON; "" for none
        // Three ways into the order times four unusable prices make twelve rows. Text and a
        // negative number are treated like a missing price, so a damaged record cannot enter as a
        // free or a negative line.
        for (const char *way : {"quick add", "line dialog", "picker"})
            for (const auto &[name, price] : {std::pair{"missing", ""}, std::pair{"null", "null"},
                                               std::pair{"text", "\"precio\""}, std::pair{"negative", "-1.5"}})
                QTest::addRow("%s, %s", way, name) << QString::fromLatin1(way) << QByteArray(price);
    }
    void productWithoutPriceIsRefused()
    {
        QFETCH(QString, way);
        QFETCH(QByteArray, price);
        auto *s = open();
        QVERIFY(s);
        Json record = product(1000000, 4.25, 4.94, kExempt);
        record.erase("price");
        if (!price.isEmpty())
            record["price"] = Json::parse(price.toStdString());
        // Checked before any of the three ways is taken: the record itself must already carry no
        // price for all four forms. Each way then only has to look for an empty optional and does
        // not judge the number again.
        QVERIFY(!productOf(record).price);
        if (way == u"quick add") {
            test::run(s->lines()._quickAddProduct(productOf(record)));
        } else if (way == u"line dialog") {
            test::run(s->lines()._showQuantityDialog(productOf(record)));
            // The refusal comes before the dialog opens, so the cashier is not asked for a
            // quantity of something that cannot be sold.
            QVERIFY(!Dialogs::instance().top());
        } else {
            ProductSelectionResult chosen;
            chosen.products = {productOf(record)};
            chosen.quantities = {{1000000, 2}};
            // The picker's merge returns what it added, and it must be empty although a quantity
            // of 2 was chosen for the product.
            QVERIFY(s->lines()._mergeProductSelection(chosen).empty());
        }
        QVERIFY(s->lineCount() == 0);
        QCOMPARE(toastTexts(), QStringList{u"El producto no tiene precio en la lista de precios"_s});
        // a price of 0 is a price
        record["price"] = 0;
        QCOMPARE(productOf(record).price, std::optional<double>(0.0));
    }

    // --- the line dialog ---

    void lineDialogAddsAndEditsLines()
    {
        auto *s = open();
        QVERIFY(s);
        inside(s)._productController->setText(QStringLiteral("arroz"));
        // The call runs as far as opening the dialog and then waits for its answer. The task is
        // kept and only awaited after the submit; awaiting it here would wait for an answer that
        // nobody gives.
        auto dialogDone = s->lines()._showQuantityDialog(productOf(product(1000000, 4.25, 4.94, kExempt)));
        auto top = Dialogs::instance().top();
        QVERIFY(top && top->kind == QStringLiteral("LineDialog"));
        auto *d = qobject_cast<LineDialogState *>(top->state);
        QCOMPARE(d->title(), QStringLiteral("Producto 1000000"));
        QCOMPARE(d->confirmText(), QStringLiteral("Agregar"));
        QCOMPARE(d->quantityField()->text(), QStringLiteral("1"));
        QCOMPARE(d->priceField()->text(), QStringLiteral("4.25"));
        // the product's own price takes no discount of the cashier's; what it takes off the
        // list price shows beside it, as the ticket prints it
        QCOMPARE(d->discountField()->text(), QString());
        // (4.94 - 4.25) / 4.94 = 0.1397, shown as 13.97 %. This figure is worked out from the two
        // prices and is separate from the discount field, which holds only what the cashier types
        // and so starts empty.
        QCOMPARE(d->lineDiscountText(), QStringLiteral("Desc: 13.97%"));
        QCOMPARE(d->listPriceText(), QStringLiteral("$4.94"));
        QCOMPARE(d->taxId(), std::optional<qint64>(kExempt));
        d->increment();
        d->descriptionField()->setText(QStringLiteral("bolsa roja"));
        d->submit();
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        test::run(std::move(dialogDone));
        QCOMPARE(s->lineCount(), 1);
        // The whole line as it is stored, with its members in order. The tax stands twice, as the
        // product's own and as the line's C_Tax_ID, and the members that wait for a server price
        // are present as null from the start.
        QCOMPARE(qstr(dumpJson(s->lines().all()[0].toJson())),
                 QStringLiteral("{\"id\":1000000,\"name\":\"Producto 1000000\",\"value\":\"P-1000000\",\"sku\":null,"
                                "\"upc\":null,\"tax\":1000001,\"uomPrecision\":null,\"QtyAvailable\":null,\"fromCache\":false,"
                                "\"quantity\":2,\"price\":4.25,\"PriceList\":4.94,\"Discount\":13.97,\"C_Tax_ID\":1000001,"
                                "\"Description\":\"bolsa roja\",\"catalogPriceAtAdd\":4.25,\"manualPriceOverride\":false,"
                                "\"priceSyncState\":\"valid\",\"serverPrice\":null,\"serverPriceList\":null,"
                                "\"serverPriceMissing\":false}"));
        QVERIFY(s->productController()->text().isEmpty());
        QCOMPARE(s->subtotal(), 8.50);

        // An edit keeps the line's place; a typed price marks the override.
        auto add = s->lines()._quickAddProduct(productOf(product(1000012, 1.35, 1.35, kTax7)));
        test::run(std::move(add));
        // Called with a position instead of a product, the same dialog edits the line there. It
        // opens with the line's quantity and description and its button says "Editar".
        auto edit = s->lines()._showQuantityDialog(0);
        d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QCOMPARE(d->confirmText(), QStringLiteral("Editar"));
        QCOMPARE(d->quantityField()->text(), QStringLiteral("2"));
        QCOMPARE(d->descriptionField()->text(), QStringLiteral("bolsa roja"));
        // Setting the text does not by itself count as typing, so the test also calls
        // priceEdited(), which is what works out the discount again. Tests that call only
        // setText() check what the submit does with the fields.
        d->priceField()->setText(QStringLiteral("4,00"));
        d->priceEdited(QStringLiteral("4,00"));
        // Two discounts for one price: 0.25 off 4.25 is 5.88 %, and 0.94 off the list price of
        // 4.94 is 19.03 %. The field is about the price the line sells at, the text beside it
        // about the list price.
        QCOMPARE(d->discountField()->text(), QStringLiteral("5.88")); // off the 4.25 it sells at
        QCOMPARE(d->lineDiscountText(), QStringLiteral("Desc: 19.03%")); // off the list price
        d->submit();
        test::run(std::move(edit));
        QCOMPARE(s->lineCount(), 2);
        QCOMPARE(s->lines().all()[0].toJson()["price"], Json(4.0));
        QCOMPARE(s->lines().all()[0].toJson()["manualPriceOverride"], Json(true));
        // The price the catalogue gave when the line was made stays at 4.25 beside the typed 4.00,
        // so the line still tells how far the cashier moved from it.
        QCOMPARE(s->lines().all()[0].toJson()["catalogPriceAtAdd"], Json(4.25));
        QCOMPARE(s->lines().all()[1].toJson()["id"], Json(1000012));

        // Cancelling an edit changes nothing and clears the product text.
        inside(s)._productController->setText(QStringLiteral("x"));
        // A copy and not a reference, so the comparison after the cancelled dialog is with the
        // line as it was before and not with itself.
        const Json before = inside(s)._invoiceLines[1].toJson();
        auto cancelled = s->lines()._showQuantityDialog(1);
        Dialogs::instance().answer(Dialogs::instance().top()->handle, false);
        test::run(std::move(cancelled));
        QCOMPARE(s->lines().all()[1].toJson(), before);
        QVERIFY(s->productController()->text().isEmpty());
    }

    void lineDialogArithmetic_data()
    {
        // The product's price and list price are the same in each row, so the discount has one
        // possible basis. The two last columns are both fields after typing in one of them: the
        // typed one keeps its text and only the other is rewritten.
        QTest::addColumn<double>("listPrice");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("discount");
        // A cleared price counts as 0, which is 100 % off 12. With a price of 0 to begin with
        // there is nothing to divide by, and the discount is 0.00 instead of an infinite number.
        QTest::newRow("cleared price, list 12") << 12.0 << "price" << "" << "" << "100.00";
        QTest::newRow("list 0") << 0.0 << "price" << "5" << "5" << "0.00";
        QTest::newRow("10 % of 25") << 25.0 << "discount" << "10" << "22.50" << "10";
        // A lone minus is no percentage yet, so the price stays at 25.00 while the text is left
        // for the cashier to go on with. "12,5" reads as 12.5: 25 x 0.875 = 21.875, and the half
        // goes up to 21.88.
        QTest::newRow("a lone minus") << 25.0 << "discount" << "-" << "25.00" << "-";
        QTest::newRow("comma decimal") << 25.0 << "discount" << "12,5" << "21.88" << "12,5";
        QTest::newRow("negative discount") << 10.0 << "discount" << "-10" << "10.00" << "-10"; // refused: the price stays
    }
    void lineDialogArithmetic()
    {
        QFETCH(double, listPrice);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, price);
        QFETCH(QString, discount);
        LineDialogState::Setup setup;
        setup.product = productOf(product(1, listPrice, listPrice, kTax7));
        LineDialogState d(setup);
        if (field == u"price") {
            d.priceField()->setText(typed);
            d.priceEdited(typed);
        } else {
            d.discountField()->setText(typed);
            d.discountEdited(typed);
        }
        QCOMPARE(d.priceField()->text(), price);
        QCOMPARE(d.discountField()->text(), discount);
    }

    // The dialog opens with the price as the line counts it: to the cent, halves away from zero,
    // whatever the binary form of the product's price.
    void lineDialogOpensWithThePriceAsCounted_data()
    {
        // If the dialog showed 1.00 for a product at 1.005 while the line counted 1.01, submitting
        // it unchanged would look like a typed price. Both therefore round by the same rule.
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1.005") << 1.005 << "1.01";
        QTest::newRow("2.675") << 2.675 << "2.68";
        QTest::newRow("10.005") << 10.005 << "10.01";
        QTest::newRow("1.0049999, below the half") << 1.0049999 << "1.00";
        QTest::newRow("12.5") << 12.5 << "12.50";
        QTest::newRow("1234.5, no grouping") << 1234.5 << "1234.50";
        // A price of 0 opens as an empty field and not as "0.00".
        QTest::newRow("no price") << 0.0 << "";
    }
    void lineDialogOpensWithThePriceAsCounted()
    {
        QFETCH(double, price);
        QFETCH(QString, shown);
        LineDialogState::Setup setup;
        setup.product = productOf(product(1, price, price, kTax7));
        LineDialogState d(setup);
        QCOMPARE(d.priceField()->text(), shown);
        QCOMPARE(d.discountField()->text(), QString());
    }

    void quantityButtons_data()
    {
        // The columns are the text before, after one step up and after one step down. Down stops
        // at 1. A text that is no number, or none at all, counts as 1 for the step up and becomes
        // 2, while the step down leaves it as it is.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plus");
        QTest::addColumn<QString>("minus");
        QTest::newRow("1") << "1" << "2" << "1";
        QTest::newRow("5") << "5" << "6" << "4";
        QTest::newRow("unreadable") << "abc" << "2" << "abc";
        QTest::newRow("empty") << "" << "2" << "";
    }
    void quantityButtons()
    {
        QFETCH(QString, text);
        QFETCH(QString, plus);
        QFETCH(QString, minus);
        LineDialogState d(LineDialogState::Setup{});
        d.quantityField()->setText(text);
        d.increment();
        QCOMPARE(d.quantityField()->text(), plus);
        // The text is put back before the second button, because the first one has already
        // rewritten it; each button is tried on the same starting text.
        d.quantityField()->setText(text);
        d.decrement();
        QCOMPARE(d.quantityField()->text(), minus);
    }

    // What the line dialog cannot take is refused with its reason, never read as another
    // number ("2.5" was 25, and 1 before that): a quantity in whole units of at least one (the
    // products carry no precision of their unit), a price as every money field reads it, a
    // discount up to 100 %. The dialog stays open; put right, the same dialog adds the line.
    void lineDialogRefusesWhatItCannotTake_data()
    {
        // An empty price or discount column means that the field keeps what the dialog opened
        // with. An empty quantity is written into the field, since an empty quantity is itself one
        // of the refused cases.
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("message");
        QTest::newRow("2.5") << "2.5" << "" << "" << "quantityRefusedWholeUnits";
        QTest::newRow("2,5") << "2,5" << "" << "" << "quantityRefusedWholeUnits";
        QTest::newRow("0") << "0" << "" << "" << "quantityMustBePositive";
        QTest::newRow("empty") << "" << "" << "" << "quantityMustBePositive";
        QTest::newRow("-1") << "-1" << "" << "" << "quantityRefusedCharacters";
        QTest::newRow("seven digits") << "1000000" << "" << "" << "quantityRefusedTooLarge";
        // a line holds at most 9,999 (999999 used to be taken: $30 million to pay)
        QTest::newRow("ten thousand") << "10000" << "" << "" << "quantityRefusedTooLarge";
        QTest::newRow("six digits") << "999999" << "" << "" << "quantityRefusedTooLarge";
        QTest::newRow("price 12.345") << "1" << "12.345" << "" << "amountRefusedDecimals";
        QTest::newRow("price 1.000,50") << "1" << "1.000,50" << "" << "amountRefusedTwoMarks";
        QTest::newRow("150 %") << "1" << "" << "150" << "lineDiscountAbove100";
        QTest::newRow("100.01 %") << "1" << "" << "100.01" << "lineDiscountAbove100";
        QTest::newRow("1.2.3 %") << "1" << "" << "1.2.3" << "lineDiscountUnreadable";
        QTest::newRow("-5 %") << "1" << "" << "-5" << "lineDiscountNegative";
        QTest::newRow("1e1 %") << "1" << "" << "1e1" << "lineDiscountUnreadable";
    }
    void lineDialogRefusesWhatItCannotTake()
    {
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, discount);
        QFETCH(QString, message);
        auto *s = open();
        QVERIFY(s);
        auto flow = s->lines()._showQuantityDialog(productOf(product(1000000, 4.25, 4.94, kExempt)));
        auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        d->quantityField()->setText(quantity);
        if (!price.isEmpty())
            d->priceField()->setText(price);
        if (!discount.isEmpty())
            d->discountField()->setText(discount);
        d->submit();
        // The toast may come after submit() returns, so it is waited for. value(0) gives an empty
        // string while there is none, where indexing an empty list would be out of range.
        QTRY_COMPARE(toastTexts().value(0), uiText(message));
        QCOMPARE(Dialogs::instance().count(), 1);
        QVERIFY(s->lineCount() == 0);
        // what the field says under itself, before anything is submitted
        if (message.startsWith(u"quantityRefused"))
            QCOMPARE(QuantityFieldCheck().refusalFor(quantity), uiText(message));
        // Put right, the same dialog adds the line, each figure as typed.
        d->quantityField()->setText(QStringLiteral("2"));
        d->priceField()->setText(QStringLiteral("4,20"));
        d->discountField()->setText(QStringLiteral("10,5"));
        d->submit();
        test::run(std::move(flow));
        QCOMPARE(s->lineCount(), 1);
        QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(2));
        QCOMPARE(s->lines().all()[0].toJson()["price"], Json(4.2));
        // what 4.20 takes off the list price 4.94, as the sale's documents carry it
        QCOMPARE(s->lines().all()[0].toJson()["Discount"], Json(14.98));
    }

    // A product's unit says how many decimals its quantity takes: pounds to the hundredth,
    // whole units otherwise. The field says why under itself, the submit refuses with the same
    // sentence, and what reads is kept with its decimals.
    void quantityByUnit_data()
    {
        QTest::addColumn<int>("precision"); // "Libra" 2, "Unidad" 0
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // "" when it reads
        QTest::addColumn<QString>("kept");    // the line's quantity as JSON
        // Written out and not fetched by its name, because this sentence has the number of
        // decimals put into it; the other refusals are fixed texts.
        const QString twoDecimals = u"Este producto se vende con hasta 2 decimales."_s;
        QTest::newRow("Libra 2.5") << 2 << "2.5" << "" << "2.5";
        QTest::newRow("Libra 2,75") << 2 << "2,75" << "" << "2.75";
        QTest::newRow("Libra 3") << 2 << "3" << "" << "3";
        QTest::newRow("Libra 0.05") << 2 << "0.05" << "" << "0.05";
        QTest::newRow("Libra 2.555") << 2 << "2.555" << twoDecimals << "";
        // With decimals the smallest quantity is not 1, so zero gets a message of its own that
        // asks for more than zero. Whole units ask for at least one instead.
        QTest::newRow("Libra 0.00") << 2 << "0.00" << uiText(u"quantityMustBeAboveZero"_s) << "";
        QTest::newRow("Libra 1.2.5") << 2 << "1.2.5" << uiText(u"amountRefusedTwoMarks"_s) << "";
        QTest::newRow("Libra -1") << 2 << "-1" << uiText(u"amountRefusedCharacters"_s) << "";
        QTest::newRow("Libra 2 lb") << 2 << "2 lb" << uiText(u"amountRefusedCharacters"_s) << "";
        QTest::newRow("Unidad 2.5") << 0 << "2.5" << uiText(u"quantityRefusedWholeUnits"_s) << "";
        QTest::newRow("Unidad 2") << 0 << "2" << "" << "2";
        // 9999.99 has an allowed number of decimals but lies above the 9,999 a line can hold, so
        // the decimals do not stretch the limit.
        QTest::newRow("Libra 9999.99") << 2 << "9999.99" << uiText(u"quantityRefusedTooLarge"_s) << "";
    }
    void quantityByUnit()
    {
        QFETCH(int, precision);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, kept);
        auto *s = open();
        QVERIFY(s);
        Json guineo = product(1000087, 0.55, 0.55, kExempt);
        guineo["uomPrecision"] = precision;
        auto flow = s->lines()._showQuantityDialog(productOf(guineo));
        auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(d);
        QCOMPARE(d->quantityPrecision(), precision);
        // The check under the field works without the dialog and has to be told the precision. It
        // must give the very text that the submit shows below, which the two comparisons with
        // refusal hold together.
        QuantityFieldCheck check;
        check.setPrecision(precision);
        QCOMPARE(check.refusalFor(typed), refusal);
        d->quantityField()->setText(typed);
        d->submit();
        if (!refusal.isEmpty()) {
            QVERIFY(settle([] { return !ToastMessage::instance().history().isEmpty(); }));
            QCOMPARE(toastTexts(), QStringList{refusal});
            QCOMPARE(Dialogs::instance().count(), 1);
            QVERIFY(s->lineCount() == 0);
            // The refused dialog is still open and its task still waiting. Answering no lets the
            // task end before the test returns, so that it does not outlive the row.
            Dialogs::instance().answer(false);
            test::run(std::move(flow));
            return;
        }
        test::run(std::move(flow));
        QCOMPARE(s->lineCount(), 1);
        // Compares the stored number as text: 3 stays "3" and does not become "3.0", and 2,75 is
        // stored with a point. A whole quantity thus looks the same in the sale whatever the
        // product's unit.
        QCOMPARE(qstr(dumpJson(s->lines().all()[0].toJson()["quantity"])), kept);
        QCOMPARE(s->lines().all()[0].toJson()["uomPrecision"], Json(precision));
        // the quantity buttons step whole units and keep the decimals
        auto edit = s->lines()._showQuantityDialog(0);
        d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QCOMPARE(d->quantityField()->text(), kept);
        // One up and one down lead back to the start, decimals included: 0.05 goes to 1.05 and
        // back to 0.05. So with decimals a step down may end below 1, as long as something is
        // left.
        d->increment();
        const double quantity = kept.toDouble();
        QCOMPARE(d->quantityField()->text(), QString::number(quantity + 1));
        d->decrement();
        QCOMPARE(d->quantityField()->text(), kept);
        Dialogs::instance().answer(false);
        test::run(std::move(edit));
    }

    // A 2.5 lb line to the cent, in the totals and in the request, as the server reckons it:
    // 2.5 × 0.55 = 1.375, 1.38; at 7 % 2.5 × 1.99 = 4.975, 4.98 with a tax of 0.35.
    void quantityWithDecimalsToTheCent()
    {
        Json guineo = product(1000087, 0.55, 0.55, kExempt);
        guineo["uomPrecision"] = 2;
        guineo["quantity"] = 2.5;
        guineo["C_Tax_ID"] = kExempt;
        Json taxed = product(5, 1.99, 1.99, kTax7);
        taxed["uomPrecision"] = 2;
        taxed["quantity"] = 2.5;
        taxed["C_Tax_ID"] = kTax7;
        const std::vector<OrderEntryLine> lines = {OrderEntryLine::fromOpenMap(guineo), OrderEntryLine::fromOpenMap(taxed)};
        const OrderSummary summary = orderSummary(lines, demoTaxes(), kNoTax);
        // 1.38 + 4.98 = 6.36, and 4.98 x 7 % = 0.3486 gives 0.35, for a total of 6.71. Each line
        // is rounded before it is added: the unrounded 1.375 + 4.975 = 6.35 would be a cent short.
        QCOMPARE(summary.subtotal, 6.36);
        QCOMPARE(summary.iva, 0.35);
        QCOMPARE(summary.total, 6.71);
        // The list price equals the selling price on both lines, so the list subtotal has to round
        // the decimals in the same way. If it did not, a discount of a cent would appear where
        // none was given.
        QCOMPARE(listSubtotal(lines), 6.36);
        QCOMPARE(lineDiscountTotal(lines), 0.0);
    }

    // A typed discount comes off the price the line sells at and never raises it: the cola
    // lists at 2.46 and sells at 2.10, so 10 % makes it 1.89 (not 2.21). Beside the list price
    // the dialog shows what the price takes off it, as the ticket prints it (the oil at 3.75
    // less 10 % is 3.38, which is 9.87 % off). A discount above 100 %, a negative one and one
    // that is no number are refused under the field and leave the price as it was.
    void lineDiscountNeverRaisesThePrice_data()
    {
        QTest::addColumn<double>("listPrice");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("priceAfter");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("shown"); // beside the list price
        QTest::newRow("cola 10 %") << 2.46 << 2.10 << "10" << "1.89" << "" << "Desc: 23.17%";
        QTest::newRow("cola 0 %") << 2.46 << 2.10 << "0" << "2.10" << "" << "Desc: 14.63%";
        QTest::newRow("oil 10 %") << 3.75 << 3.75 << "10" << "3.38" << "" << "Desc: 9.87%";
        QTest::newRow("oil 100 %") << 3.75 << 3.75 << "100" << "0.00" << "" << "Desc: 100.00%";
        // The oil sells at its list price, so once the discount is refused there is nothing to
        // show beside it. The cola rows below are refused as well and keep 14.63 %, which is what
        // 2.10 takes off 2.46 without any typed discount.
        QTest::newRow("oil 100,5 %") << 3.75 << 3.75 << "100,5" << "3.75" << uiText(u"lineDiscountAbove100"_s) << "";
        QTest::newRow("cola 150 %") << 2.46 << 2.10 << "150" << "2.10" << uiText(u"lineDiscountAbove100"_s) << "Desc: 14.63%";
        QTest::newRow("cola -10 %") << 2.46 << 2.10 << "-10" << "2.10" << uiText(u"lineDiscountNegative"_s) << "Desc: 14.63%";
        QTest::newRow("cola 1e1") << 2.46 << 2.10 << "1e1" << "2.10" << uiText(u"lineDiscountUnreadable"_s) << "Desc: 14.63%";
        // A third decimal is refused with the money fields' message, while a discount that is no
        // number at all has a message of its own.
        QTest::newRow("cola 10.555 %") << 2.46 << 2.10 << "10.555" << "2.10" << uiText(u"amountRefusedDecimals"_s) << "Desc: 14.63%";
    }
    void lineDiscountNeverRaisesThePrice()
    {
        QFETCH(double, listPrice);
        QFETCH(double, price);
        QFETCH(QString, typed);
        QFETCH(QString, priceAfter);
        QFETCH(QString, refusal);
        QFETCH(QString, shown);
        LineDialogState::Setup setup;
        setup.product = productOf(product(1, price, listPrice, kTax7));
        LineDialogState d(setup);
        QCOMPARE(d.discountField()->text(), QString());
        QSignalSpy shownChanged(&d, &LineDialogState::lineDiscountTextChanged);
        d.discountField()->setText(typed);
        d.discountEdited(typed);
        QCOMPARE(d.priceField()->text(), priceAfter);
        QCOMPARE(d.discountField()->text(), typed); // kept as typed, refused or not
        QCOMPARE(PercentFieldCheck().refusalFor(typed), refusal);
        QCOMPARE(d.lineDiscountText(), shown);
        // The notice must come exactly when the text beside the list price changes, which in these
        // rows is when the price does. For 0 % and for the refused texts the price stays, and a
        // notice would make the page redraw for nothing.
        QCOMPARE(shownChanged.isEmpty(), priceAfter == QString::number(price, 'f', 2));
    }

    void priceLockedWithoutPermission()
    {
        // A terminal whose user may not change prices. Both settings are made before the screen
        // and the dialog open, because the dialog decides on opening whether its price can be
        // edited.
        POS::isPOS = true;
        POS::modifyPrice = false;
        auto *s = open();
        QVERIFY(s);
        auto flow = s->lines()._showQuantityDialog(productOf(product(1000000, 4.249, 4.94, kExempt)));
        auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(!d->priceEditable());
        // Even if an edit reaches the dialog it is ignored when the price is locked: the discount
        // stays empty and the text beside the list price does not move. The lock therefore does
        // not depend on the page disabling the field.
        d->priceEdited(QStringLiteral("1"));
        QCOMPARE(d->discountField()->text(), QString());
        QCOMPARE(d->lineDiscountText(), QStringLiteral("Desc: 13.97%"));
        d->submit();
        test::run(std::move(flow));
        // The product costs 4.249 and the line takes 4.25. That difference comes from rounding and
        // not from the cashier, so it must not mark the line as having a typed price.
        QCOMPARE(s->lines().all()[0].toJson()["price"], Json(4.25));
        QCOMPARE(s->lines().all()[0].toJson()["manualPriceOverride"], Json(false));
    }

    void quickAddAddsOneUnitPerPick()
    {
        auto *s = open();
        QVERIFY(s);
        // The tax chosen on the screen is only a fallback. The first product has a tax of its own
        // at 7 % and keeps it; the one with its tax erased takes this 10 %.
        inside(s)._selectedTax = TaxRecord::fromServer(Json::parse(R"({"id":1000002,"Name":"ITBMS 10%","Rate":10})"));
        Json p = product(1000022, 2.10, 2.46, kTax7);
        test::run(s->lines()._onProductSelected(productOf(p)));
        test::run(s->lines()._onProductSelected(productOf(p)));
        Json noTax = product(5, 9.999, 12.5, kTax7);
        noTax.erase("tax");
        test::run(s->lines()._onProductSelected(productOf(noTax)));
        // The same product picked twice makes two lines of one unit and not one line of two, so
        // three picks are three lines.
        QCOMPARE(s->lineCount(), 3);
        for (int i : {0, 1}) {
            const Json &v = inside(s)._invoiceLines[std::size_t(i)].toJson();
            QCOMPARE(v["quantity"], Json(1));
            QCOMPARE(v["PriceList"], Json(2.46));
            QCOMPARE(v["Discount"], Json(14.63));
            QCOMPARE(v["catalogPriceAtAdd"], Json(2.10));
            QCOMPARE(v["C_Tax_ID"], Json(kTax7));
            QCOMPARE(v["Description"], Json(""));
            QCOMPARE(v["manualPriceOverride"], Json(false));
        }
        const Json &third = inside(s)._invoiceLines[2].toJson();
        QCOMPARE(third["price"], Json(10.0));
        QCOMPARE(third["Discount"], Json(20.0));
        QCOMPARE(third["C_Tax_ID"], Json(kTax10));
        // 2.10 x 2 at 7 % and 10.00 at 10 %
        QCOMPARE(s->subtotal(), 14.20);
        // taxes: 4.20 x 7 % = 0.294 -> 0.29; 10.00 x 10 % = 1.00
        QCOMPARE(s->total(), 15.49);
    }

    // --- payment reset, deletion, server prices ---

    // An open Yappy transaction (its QR code not paid) is voided before the lines change, and
    // every amount then starts again.
    void deletingResetsThePayments()
    {
        yappySession();
        POS::multiplePayments = true;
        auto *s = open();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"id":1,"price":2.00,"C_Tax_ID":1000000},{"id":2,"price":3.00,"C_Tax_ID":1000000}])"));
        s->paymentCard()->amountField(1000000)->setText(QStringLiteral("5.00"));
        inside(s)._lockedPayments.insert(1000005); // the retiree discount, applied
        // The open transaction is put in directly. Its payment row is neither filled nor locked,
        // so it counts as not paid and is voided without a question. With nothing scripted the
        // simulator does not void this id, which plays the refusal checked first.
        inside(s).yappy.transactionId = QStringLiteral("TX-404");
        // The service cannot void it: the line stays and the payments too.
        test::run(s->lines()._deleteLine(0));
        QCOMPARE(s->lineCount(), 2);
        QCOMPARE(s->paymentCard()->amountField(1000000)->text(), QStringLiteral("5.00"));
        QCOMPARE(toastTexts(),
                 QStringList{QStringLiteral("No se pudo anular el pago Yappy. Los productos no fueron modificados.")});
        // Voided: every amount becomes 0.00, the locks go, then the line.
        fx->sim().failNext("PUT", QStringLiteral("/yappy/transaction"), yappyCancelled());
        // The same deletion as before, now with an answer that accepts the void. The order
        // matters: void first, then the amounts and locks, then the line. A line removed before
        // the void failed would leave a paid amount that no longer fits the order.
        test::run(s->lines()._deleteLine(0));
        QCOMPARE(s->lineCount(), 1);
        QCOMPARE(s->lines().all()[0].toJson()["id"], Json(2));
        for (const auto &[id, field] : inside(s)._paymentControllers.entries())
            QCOMPARE(field->text(), QStringLiteral("0.00"));
        QVERIFY(test::lockedIds(*s).empty());
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        // One line of 3.00 at 7 % is left: 3.00 + 0.21 = 3.21. The summary has been worked out
        // again without the test asking for it.
        QCOMPARE(s->total(), 3.21);
    }

    // A Yappy payment the customer made is money received: one more product scanned (or a line
    // deleted) asks first, naming the amount. No: nothing changes and nothing is voided. Yes:
    // the payment is voided on the service, its row empties, and the cash typed stays; when the
    // service cannot void it, nothing changes.
    void receivedYappyIsVoidedOnlyWhenAgreed_data()
    {
        // change is what the cashier does, agreed the answer to the question and voided whether
        // the payment ends up voided. The row with agreed true and voided false is the one where
        // the service says no after the cashier said yes.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<bool>("voided");
        QTest::newRow("scan, no") << "scan" << false << false;
        QTest::newRow("scan, yes") << "scan" << true << true;
        QTest::newRow("scan, yes, the service refuses") << "scan" << true << false;
        QTest::newRow("delete, no") << "delete" << false << false;
        QTest::newRow("delete, yes") << "delete" << true << true;
    }
    void receivedYappyIsVoidedOnlyWhenAgreed()
    {
        QFETCH(QString, change);
        QFETCH(bool, agreed);
        QFETCH(bool, voided);
        yappySession();
        POS::multiplePayments = true;
        auto *s = open();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"id":1000000,"name":"Arroz","price":4.25,"C_Tax_ID":1000001},
                                   {"id":1000012,"name":"Atún","price":1.35,"C_Tax_ID":1000001}])"));
        s->_recalculateSummary();
        s->paymentCard()->amountField(1000000)->setText(QStringLiteral("3")); // cash
        s->paymentCard()->amountField(1000003)->setText(QStringLiteral("3.74")); // Yappy, paid through the QR
        // A filled and locked Yappy row together with a transaction id is what makes this a
        // received payment. That combination leads to the question, where the open transaction of
        // the test before was voided without one.
        inside(s)._lockedPayments.insert(1000003);
        inside(s).yappy.transactionId = QStringLiteral("TX-PAID");
        s->_validateForm();
        // Counted beforehand so that the end of the test can tell exactly one void request from
        // none. After a "no" there must be none, not even one that fails.
        const int cancels = fx->sim().countRequests(QStringLiteral("/yappy/transaction"), "PUT");
        // An answer is scripted only when a request will be made. After a "no" nothing is sent,
        // and a scripted answer would stay waiting for a request that does not come.
        if (agreed)
            fx->sim().failNext("PUT", QStringLiteral("/yappy/transaction"),
                               voided ? yappyCancelled()
                                      : velksim::Failure::withStatus(200, R"({"status":{"code":"YP-0014","description":"liquidada"}})"));

        // A task cannot be made empty and filled later, so an optional holds whichever of the two
        // flows starts. Both stop at the same question, and the rest of the test does not care
        // which one is running.
        std::optional<QCoro::Task<void>> running;
        if (change == u"scan") {
            const auto oil = test::run(ProductRepository::instance().refreshProduct(std::nullopt, 1000022));
            QVERIFY(oil);
            running = s->lines()._onProductSelected(*oil);
        } else {
            running = s->lines()._deleteLine(0);
        }
        QVERIFY(settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"ConfirmDialog"; }));
        const QVariantMap asked = Dialogs::instance().top()->args;
        QCOMPARE(asked.value(QStringLiteral("message")).toString(), QStringLiteral("Se anulará el pago Yappy recibido de $3.74"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, agreed);
        test::run(std::move(*running));

        QCOMPARE(fx->sim().countRequests(QStringLiteral("/yappy/transaction"), "PUT"), cancels + (agreed ? 1 : 0));
        // The typed cash survives in each row. This differs from the reset of an unpaid
        // transaction, where all amounts go back to 0.00; here only the Yappy row is emptied.
        QCOMPARE(s->paymentCard()->amountField(1000000)->text(), QStringLiteral("3"));
        // After a "no" and after a refused void the order must look the same: two lines, the
        // amount, its lock and the transaction id. A cleared id would leave money received that
        // the order no longer knows about.
        if (!voided) {
            QCOMPARE(s->lineCount(), 2);
            QCOMPARE(s->paymentCard()->amountField(1000003)->text(), QStringLiteral("3.74"));
            QVERIFY(paymentLocked(*s, 1000003));
            QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(QStringLiteral("TX-PAID")));
            if (agreed)
                QCOMPARE(toastTexts().last(), QStringLiteral("No se pudo anular el pago Yappy. Los productos no fueron modificados."));
            return;
        }
        QCOMPARE(s->lineCount(), change == u"scan" ? 3 : 1);
        QCOMPARE(s->paymentCard()->amountField(1000003)->text(), QStringLiteral("0.00"));
        QVERIFY(!paymentLocked(*s, 1000003));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
    }

    // While the payment reset waits for Yappy, later line changes wait their turn and still
    // change the line they were asked for.
    void lineChangesWaitForThePaymentReset()
    {
        yappySession();
        auto *s = open();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"id":1,"name":"A","price":1.00},{"id":2,"name":"B","price":2.00},
                                   {"id":3,"name":"C","price":3.00},{"id":4,"name":"D","price":4.00}])"));
        inside(s).yappy.transactionId = QStringLiteral("TX-1");
        fx->sim().failNext("PUT", QStringLiteral("/yappy/transaction"), yappyCancelled(300));
        // The positions are those at the time of the call, when the list is still A, B, C, D. By
        // the time the second deletion runs, A is gone and B stands at 0; going by the number 1 it
        // would delete C. So each change has to remember its line and look it up again when its
        // turn comes.
        auto first = s->lines()._deleteLine(0);  // A, waiting for the cancellation
        auto second = s->lines()._deleteLine(1); // B
        QVERIFY(s->lines().lineChangeRunning());
        // Even a dialog submitted while the others wait must join the queue. D was at 3 when the
        // dialog opened and is at 1 when the edit is carried out.
        auto edit = s->lines()._showQuantityDialog(3); // D
        auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        d->quantityField()->setText(QStringLiteral("7"));
        d->submit();
        test::run(std::move(first));
        test::run(std::move(second));
        test::run(std::move(edit));
        QStringList names;
        for (const auto &l : inside(s)._invoiceLines)
            names << qstr(l.toJson()["name"].get<std::string>()) + u'x' + QString::number(l.quantity);
        // A and B are gone, C is untouched and D has the new quantity. One void was enough for all
        // three changes, because the transaction had already ended when the later ones took their
        // turn.
        QCOMPARE(names, (QStringList{"Cx1", "Dx7"}));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/yappy/transaction"), "PUT"), 1);
        QVERIFY(!s->lines().lineChangeRunning());
    }

    void acceptServerPrice_data()
    {
        QTest::addColumn<bool>("pos");
        QTest::addColumn<bool>("modifyPrice");
        QTest::addColumn<bool>("override");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("discount");
        // The server offers 9.499, so 9.50, at a list price of 10.00. A typed 8.00 that may stay
        // gives 2.00 off, 20 %; taking the server's 9.50 gives 5 %. A typed price is given up only
        // on a terminal without the permission.
        QTest::newRow("back office keeps the typed price") << false << false << true << 8.00 << 20.00;
        QTest::newRow("terminal with permission keeps it") << true << true << true << 8.00 << 20.00;
        QTest::newRow("terminal without permission") << true << false << true << 9.50 << 5.00;
        QTest::newRow("no typed price") << false << false << false << 9.50 << 5.00;
    }
    void acceptServerPrice()
    {
        QFETCH(bool, pos);
        QFETCH(bool, modifyPrice);
        QFETCH(bool, override);
        QFETCH(double, price);
        QFETCH(double, discount);
        POS::multiplePayments = true;
        auto *s = open();
        QVERIFY(s);
        // Set after the screen is open: what counts is the permission in force when the server's
        // price is accepted, not the one at start-up.
        POS::isPOS = pos;
        POS::modifyPrice = modifyPrice;
        Json line = Json::parse(R"({"id":1,"price":8.00,"PriceList":9.00,"priceList":9.00,"quantity":2,
            "C_Tax_ID":1000000,"catalogPriceAtAdd":9.0,"priceSyncState":"changed","fromCache":true,
            "serverPrice":9.499,"serverPriceList":10.0})");
        line["manualPriceOverride"] = override;
        setLines(*s, Json::array({line}));
        s->paymentCard()->amountField(1000000)->setText(QStringLiteral("3.00"));
        s->_validateForm();
        // A line whose price changed on the server holds the order back until somebody accepts the
        // new price, even with a payment entered.
        QVERIFY(!s->canProcess());
        s->acceptServerPrice(0);
        const Json &v = inside(s)._invoiceLines[0].toJson();
        QCOMPARE(v["price"], Json(price));
        // The list price is taken from the server even when the typed selling price is kept, and
        // so is the catalogue price, 9.499 rounded to 9.50. The stored line began with two
        // spellings of the list price and ends with one, so the two cannot drift apart.
        QCOMPARE(v["PriceList"], Json(10.0));
        QVERIFY(!v.contains("priceList"));
        QCOMPARE(v["catalogPriceAtAdd"], Json(9.5));
        QCOMPARE(v["Discount"], Json(discount));
        QCOMPARE(v["priceSyncState"], Json("valid"));
        QCOMPARE(v["fromCache"], Json(false));
        // The payments stay as typed.
        QCOMPARE(s->paymentCard()->amountField(1000000)->text(), QStringLiteral("3.00"));
        QCOMPARE(s->subtotal(), money::r2(price * 2));
    }

    void serverPriceChecks()
    {
        auto *s = open();
        QVERIFY(s);
        // Rice costs 4.25 on the server: a line built at 4.25 is confirmed, one built at 4.00 changed.
        test::run(s->lines()._quickAddProduct(productOf(product(1000000, 4.25, 4.94, kExempt, true))));
        test::run(s->lines()._quickAddProduct(productOf(product(1000012, 1.30, 1.30, kTax7, true))));
        test::run(s->lines()._quickAddProduct(productOf(product(999999, 1.00, 1.00, kTax7, true))));
        // Read right after adding, while the checks still run in the background. Adding a line
        // does not wait for the server; the line is marked as pending and settled later.
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("pending"));
        QVERIFY(!s->lines().pendingPriceChecks().empty());
        QVERIFY(settle([s] { return s->lines().pendingPriceChecks().empty(); }));
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("valid"));
        QCOMPARE(s->lines().all()[0].toJson()["fromCache"], Json(false));
        QCOMPARE(s->lines().all()[1].priceSyncState(), QStringLiteral("changed"));
        QCOMPARE(s->lines().all()[1].toJson()["serverPrice"], Json(1.35));
        QCOMPARE(s->lines().all()[2].priceSyncState(), QStringLiteral("error"));
        // A customer is set so that the lines' prices are the only thing still in the way.
        // Otherwise the order would be held back for want of a customer and the check would show
        // nothing about prices.
        inside(s)._customerId = 1000000;
        s->_validateForm();
        QVERIFY(!s->canProcess());
        const QModelIndex card = s->lineModel()->index(1);
        QVERIFY(card.data(OrderLinesModel::PriceChangedRole).toBool());
        QCOMPARE(card.data(OrderLinesModel::ServerPriceTextRole).toString(), QStringLiteral("El precio cambió en el servidor: $1.35"));
        QCOMPARE(card.data(OrderLinesModel::DetailRole).toString(), QStringLiteral("1 x $1.30 + 7.0%"));
        // Each remaining line is put right in its own way: the changed price is accepted and the
        // line that failed its check is removed. The deletion runs on after the call returns, so
        // the count is waited for before the order is found ready.
        s->acceptServerPrice(1);
        s->deleteLine(2);
        QVERIFY(settle([s] { return s->lineCount() == 2; }));
        QVERIFY(s->canProcess());
    }

    // A line of a parked ticket or of the order in progress, stored as older versions wrote it
    // (an open map, its list price under either spelling), comes back with the same list price
    // and price check and is sold at that list price; parked again, it is written in the line's
    // own form, which reads back to the same line.
    void storedLinesReadAsKept_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<double>("listPrice");
        // The check is carried as an int, because a type used as a test column has to be
        // registered with Qt's type system and int already is.
        QTest::addColumn<int>("check");
        QTest::newRow("made from a product record, its price changed on the server")
            << QStringLiteral(R"({"id":1000012,"name":"Atún en agua","price":1.35,"PriceList":1.5,"priceList":1.5,"quantity":2,"C_Tax_ID":1000000,"Description":"","Discount":10.0,"catalogPriceAtAdd":1.35,"priceSyncState":"changed","fromCache":true,"serverPrice":1.4,"serverPriceList":1.5})")
            << 1.5 << int(PriceCheck::Changed);
        QTest::newRow("entered in the line dialog")
            << QStringLiteral(R"({"id":1000012,"name":"Atún en agua","price":1.2,"PriceList":1.5,"quantity":1,"C_Tax_ID":1000000,"Description":"","Discount":20.0,"catalogPriceAtAdd":1.35,"manualPriceOverride":true,"priceSyncState":"valid"})")
            << 1.5 << int(PriceCheck::Valid);
        QTest::newRow("only the record's list price, its check under way")
            << QStringLiteral(R"({"id":1000012,"name":"Atún en agua","price":1.35,"priceList":1.6,"quantity":1,"C_Tax_ID":1000000,"priceSyncState":"pending","fromCache":true})")
            << 1.6 << int(PriceCheck::Pending);
        QTest::newRow("a check that failed")
            << QStringLiteral(R"({"id":1000012,"name":"Atún en agua","price":1.35,"PriceList":1.35,"quantity":1,"C_Tax_ID":1000000,"priceSyncState":"error","serverPriceMissing":true})")
            << 1.35 << int(PriceCheck::Failed);
        // A line without any list price takes its selling price as one, 1.35, and so shows no
        // discount. Without a check state it counts as not asked, which is different from valid.
        QTest::newRow("no list price and never checked")
            << QStringLiteral(R"({"id":1000012,"name":"Atún en agua","price":1.35,"quantity":1,"C_Tax_ID":1000000})")
            << 1.35 << int(PriceCheck::NotAsked);
    }
    void storedLinesReadAsKept()
    {
        QFETCH(QString, row);
        QFETCH(double, listPrice);
        QFETCH(int, check);
        const Json stored = Json::parse(row.toStdString());
        HeldTicket ticket;
        ticket.id = QStringLiteral("1765000000000000_100");
        ticket.createdAt = Clock::now();
        ticket.updatedAt = ticket.createdAt;
        ticket.data = Json::object();
        ticket.data["customerId"] = 1000000;
        ticket.data["customerName"] = "Contado";
        ticket.data["invoiceLines"] = Json::array({stored});
        // The version tells the reader that the lines are open maps from before the line had a
        // form of its own. It has to match the data put in above, or the lines would be read by
        // the wrong rules.
        ticket.version = HeldTicket::kOpenMapLines;
        OrderNewPageArgs args;
        args.heldTicket = ticket;
        auto *s = open(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() == 1; }));
        const OrderEntryLine &line = s->lines().all().front();
        // The stored line is followed along its whole path: into the screen, into the line of a
        // sale, back into a held ticket, and read once more. The list price must be the same at
        // each stop.
        QCOMPARE(line.listPrice, listPrice);
        QCOMPARE(int(line.priceCheck), check);
        QCOMPARE(s->hasChangedPrice(), check == int(PriceCheck::Changed));
        QCOMPARE(saleLineOf(line).listPrice, listPrice);
        const Json written = s->orderInProgress()._heldTicketData()["invoiceLines"][0];
        QCOMPARE(jsonNumber(written, "PriceList"), std::optional<double>(listPrice));
        QVERIFY(!has(written, "priceList"));
        const OrderEntryLine again = OrderEntryLine::fromJson(written);
        QCOMPARE(again.listPrice, listPrice);
        QCOMPARE(int(again.priceCheck), check);
        // Comparing the texts shows that the new form is stable: reading it and writing it again
        // changes nothing, so a ticket can be parked any number of times without losing or gaining
        // a member.
        QCOMPARE(qstr(dumpJson(again.toJson())), qstr(dumpJson(written)));
    }

    // --- a whole order through the screen against the simulator ---

    void orderOfSeveralLinesAgainstTheSimulator()
    {
        QVERIFY(test::demo::signIn(true));
        OrderNewPageArgs args;
        args.doctypeID = POS::salesDocTypeId;
        args.orderName = POS::salesDocTypeName;
        auto *s = open(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->customerIdVariant().isValid(); }));
        // Fetches the product from the server afresh and takes the value out of the optional
        // without looking, so the ids used here must exist in the demo shop.
        const auto record = [](qint64 id) {
            return *test::run(ProductRepository::instance().refreshProduct(std::nullopt, id));
        };
        // rice 4.25 (list 4.94) exempt, through the dialog at 2 units
        auto flow = s->lines()._showQuantityDialog(record(1000000));
        auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        d->quantityField()->setText(QStringLiteral("2"));
        d->submit();
        test::run(std::move(flow));
        // tuna 1.35 at 7 %, picked three times, then merged by hand into one line of 3
        for (int i = 0; i < 3; ++i)
            test::run(s->lines()._onProductSelected(record(1000012)));
        // The same position twice: the rice is at 0 and the three tunas at 1 to 3. Once the line
        // at 2 is gone the last one moves up into its place, and a second call with 3 would point
        // past the end.
        test::run(s->lines()._deleteLine(2));
        test::run(s->lines()._deleteLine(2));
        flow = s->lines()._showQuantityDialog(1);
        d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        d->quantityField()->setText(QStringLiteral("3"));
        d->submit();
        test::run(std::move(flow));
        // cola 2.10 (list 2.46) at 7 %, and a typed price of 2,00 on juice (7 %)
        test::run(s->lines()._onProductSelected(record(1000022)));
        flow = s->lines()._showQuantityDialog(record(1000024));
        d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        d->priceField()->setText(QStringLiteral("2,00"));
        d->priceEdited(QStringLiteral("2,00"));
        d->submit();
        test::run(std::move(flow));
        // The lines' price checks run in the background, and the states compared below are those
        // after the last answer. Without the wait some lines could still be pending.
        QVERIFY(settle([s] { return s->lines().pendingPriceChecks().empty(); }));

        //   line                         amount   line tax          list    line discount
        //   rice   2 x 4.25  exempt        8.50   0                 9.88    1.38
        //   tuna   3 x 1.35  7 %           4.05   0.2835 -> 0.28    4.05    0
        //   cola   1 x 2.10  7 %           2.10   0.147  -> 0.15    2.46    0.36
        //   juice  1 x 2.00  7 %           2.00   0.14              2.45    0.45
        //   subtotal 16.65; line taxes 0.57; 7 % group (4.05 + 2.10 + 2.00) x 0.07 = 0.5705 -> 0.57
        //   total 17.22; list subtotal 18.84; line discounts 2.19
        QCOMPARE(s->lineCount(), 4);
        QStringList lines;
        for (const auto &l : inside(s)._invoiceLines)
            lines << QStringLiteral("%1 %2x%3 %4").arg(l.productId.value_or(0)).arg(l.quantity)
                         .arg(l.price).arg(l.priceSyncState());
        QCOMPARE(lines, (QStringList{"1000000 2x4.25 valid", "1000012 3x1.35 valid", "1000022 1x2.1 valid",
                                     "1000024 1x2 valid"}));
        QCOMPARE(s->subtotal(), 16.65);
        QCOMPARE(s->iva(), 0.57);
        QCOMPARE(s->getTotalTaxAmount(), 0.57);
        QCOMPARE(s->total(), 17.22);
        QCOMPARE(s->listSubtotal(), 18.84);
        QCOMPARE(s->lineDiscountTotal(), 2.19);
        QCOMPARE(groupsText(s->getGroupedTaxTotals()), QStringLiteral("Exento (0.00%)=0.00; ITBMS 7%=0.57"));
        QCOMPARE(s->netTotalAmount(), 17.22);
        QCOMPARE(s->lines().all()[3].toJson()["manualPriceOverride"], Json(true));
        // The juice lists at 2.45 and is sold at the typed 2.00: 0.45 / 2.45 = 0.1837, so 18.37.
        // The line keeps the mark of a typed price even after the server has confirmed the
        // product.
        QCOMPARE(s->lines().all()[3].toJson()["Discount"], Json(18.37));

        // Payments: cash 20.00 covers 17.22 with 2.78 change; a card may not exceed the total.
        s->paymentCard()->amountField(1000001)->setText(QStringLiteral("18"));
        s->_validateForm();
        QVERIFY(!s->canProcess());
        s->paymentCard()->amountField(1000001)->clear();
        s->paymentCard()->amountField(1000000)->setText(QStringLiteral("20"));
        s->_validateForm();
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 2.78);
    }

    // --- the line cards ---

    // Inserting, editing and removing lines reach the cards as row signals with their roles;
    // the page keeps every other card: editing one line of 200 creates no delegate.
    void lineCardsFollowTheLines()
    {
        OrderNewPageArgs args;
        // Owned by the test object in case a check returns early, and deleted by hand at the end.
        // It must outlive the page, whose bindings read from it.
        auto *state = new OrderNewPageState(args, this);
        inside(state)._taxes = demoTaxes();
        Json lines = Json::array();
        for (int i = 0; i < 200; ++i)
            lines.push_back(Json{{"name", "Producto " + std::to_string(i)}, {"price", 1.25}, {"quantity", 1},
                                 {"C_Tax_ID", kTax7}});
        setLines(*state, lines);
        state->_recalculateSummary();
        OrderLinesModel *model = state->lineModel();
        // The tester listens to the model's signals and checks after each one that rows and
        // indexes agree. It stays in place for the whole test, so a wrong row signal fails even if
        // no line below looks at it.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 200);

        // Starts collecting before the engine loads the page, so that warnings from creating it
        // are caught as well as those from the later changes.
        test::WarningCollector warnings;
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velk/OrderNewPage.qml")));
        std::unique_ptr<QObject> page(component.createWithInitialProperties(
            {{"state", QVariant::fromValue<QObject *>(state)}, {"args", args.toVariantMap()}}));
        QVERIFY2(page, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1280, 800);
        auto *item = qobject_cast<QQuickItem *>(page.get());
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1280, 800));
        window.show();
        QObject *repeater = nullptr;
        QVERIFY(settle([&] {
            // The repeater's class is internal to Qt Quick and cannot be named in a cast, so it is
            // found by its class name. The count of 200 picks the lines' repeater out of the
            // others on the page and also shows that its cards exist.
            for (QObject *o : page->findChildren<QObject *>())
                if (QByteArray(o->metaObject()->className()) == "QQuickRepeater" && o->property("count").toInt() == 200)
                    repeater = o;
            return repeater != nullptr;
        }));
        // the screen's own start-up lookups are over (off the navigator their answers are dropped)
        QVERIFY(test::requestsSettled());
        // and the work they queued (the line model's sync) has run before the spies start
        QCoreApplication::sendPostedEvents();
        // The old string form of the signal is needed for the same reason: without the class there
        // is no member function to point to.
        QSignalSpy created(repeater, SIGNAL(itemAdded(int,QQuickItem*)));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);

        // an edit: one row changed, its card shows it, no delegate made
        inside(state)._invoiceLines[57].quantity = 5;
        state->_recalculateSummary();
        QVERIFY(settle([&] { return changed.count() == 1; }));
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 57);
        const QString detail = model->index(57).data(OrderLinesModel::DetailRole).toString();
        QVERIFY2(detail.startsWith(QStringLiteral("5 x $1.25 + 7")), qPrintable(detail));
        QQuickItem *card = nullptr;
        // itemAt() is called by name through the meta-object, again because the class is internal.
        // The card found must be the one that existed before the edit, now with the new text, and
        // the spy on itemAdded shows that none was made.
        QVERIFY(QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, card), Q_ARG(int, 57)));
        QVERIFY(card);
        QCOMPARE(card->objectName(), QStringLiteral("lineCard57"));
        QCOMPARE(card->property("detail").toString(), detail);
        QCOMPARE(created.count(), 0);

        // an insertion in the middle: one row, one delegate
        state->lines()._insertLine(OrderEntryLine::fromOpenMap(Json{{"name", "Nuevo"}, {"price", 2.0}, {"C_Tax_ID", kExempt}}), 10);
        state->_recalculateSummary();
        QVERIFY(settle([&] { return inserted.count() == 1; }));
        QCOMPARE(inserted.at(0).at(1).toInt(), 10);
        QCOMPARE(model->index(10).data(OrderLinesModel::NameRole).toString(), QStringLiteral("Nuevo"));
        QCOMPARE(created.count(), 1);

        // a removal: one row gone, nothing made
        inside(state)._invoiceLines.erase(inside(state)._invoiceLines.begin() + 3);
        state->_recalculateSummary();
        QVERIFY(settle([&] { return removed.count() == 1; }));
        QCOMPARE(removed.at(0).at(1).toInt(), 3);
        QCOMPARE(model->rowCount(), 200);
        // With row 3 gone the next one moves up: "Producto 4" is now at 3. It stood in front of
        // the line inserted at 10, so the insertion did not shift it.
        QCOMPARE(model->index(3).data(OrderLinesModel::NameRole).toString(), QStringLiteral("Producto 4"));
        QCOMPARE(created.count(), 1);
        // Still the one change from the edit: neither the insertion nor the removal reported other
        // rows as changed. A model reset would show the right lines too, but it would rebuild all
        // the cards and lose the scroll position, hence the check that there was none.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(reset.count(), 0);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(u'\n')));
        // The page goes first and the state after it. The other way round, bindings that are still
        // alive would read from a deleted object.
        page.reset();
        delete state;
    }

    // --- QML ---

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dark");
        for (const char *t : {"OrderNewPage", "LineDialog"}) {
            QTest::newRow(qPrintable(QString::fromLatin1(t) + " light")) << QString::fromLatin1(t) << false;
            QTest::newRow(qPrintable(QString::fromLatin1(t) + " dark")) << QString::fromLatin1(t) << true;
        }
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(bool, dark);
        // The dark flag also switches a second thing for each type: the order page becomes a
        // refund, and the line dialog has its price locked. So two runs per type cover both themes
        // and both of these variants, though not each combination.
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        QVariantMap props;
        if (type == u"OrderNewPage") {
            OrderNewPageArgs args;
            args.isRefund = dark;
            args.orderName = QStringLiteral("Orden POS");
            auto *state = new OrderNewPageState(args, this);
            inside(state)._taxes = demoTaxes();
            // The lines are chosen to make the cards draw their optional parts: a list price with
            // a discount and a description, a price that changed on the server, and a price with a
            // third decimal. Warnings in those parts would not show up with plain lines.
            setLines(*state, Json::parse(R"([{"name":"Arroz Blanco Selecto 5 lb","price":4.25,"PriceList":4.94,"quantity":2,"C_Tax_ID":1000001,"Description":"bolsa"},
                {"name":"Atún en Agua","price":1.35,"quantity":3,"C_Tax_ID":1000000,"priceSyncState":"changed","serverPrice":1.4},
                {"name":"Whisky","price":12.345,"quantity":1,"C_Tax_ID":1000002}])"));
            state->_recalculateSummary();
            props = {{"state", QVariant::fromValue<QObject *>(state)}, {"args", args.toVariantMap()}};
        } else {
            LineDialogState::Setup setup;
            setup.product = productOf(product(1000000, 4.25, 4.94, kExempt));
            setup.taxes = demoTaxes();
            setup.priceEditable = !dark;
            auto *state = new LineDialogState(setup, this);
            // The dialog page gets a handle and empty args besides its state, since it is loaded
            // here without the dialog stack that normally supplies them.
            props = {{"handle", 1}, {"args", QVariantMap()}, {"state", QVariant::fromValue<QObject *>(state)}};
        }
        // Warnings while loading fail the test and are printed in full. In QML a misspelled
        // property or a binding that reads from null often gives only a warning while the page
        // still appears, so looking for a created page would not be enough.
        const QStringList warnings = test::loadQmlOffscreen(type, props, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so the code that moc
// generates for it has to be included at the end, after the class is complete. Without that
// include the test does not link.
VELK_TEST_MAIN(TestOrderState)
#include "test_order_state.moc"
