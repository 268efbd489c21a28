// Order entry's payments: Yappy, discounts, coverage and change, price checks and the QR request.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_repository.h"
#include "cache/product_repository.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/order_new_page_state.h"
#include "order/order_payment_rows_model.h"
#include "order/order_totals.h"
#include "order/payment_card_state.h"
#include "order/payment_plan.h"
#include "order/tender_kind.h"
#include "order/yappy_payment.h"
#include "order/yappy_qr_dialog_state.h"
#include "order/yappy_requests.h"
#include "platform/clock.h"
#include "sale/sale_in_flight.h"
#include "sim_yappy.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>

#include <map>
#include <set>

using namespace velk;
using namespace Qt::StringLiterals;
using test::settle;
using test::toastTexts;
using test::lockedIds;
using test::paymentLocked;
using test::rowsAsJson;

namespace {

constexpr qint64 kTax7 = 1000000;
constexpr qint64 kExempt = 1000001;
constexpr qint64 kTax10 = 1000002;

// The demo shop's tender types.
constexpr qint64 kCash = 1000000;
constexpr qint64 kCard = 1000001;
constexpr qint64 kYappy = 1000003;
constexpr qint64 kRetiree = 1000005;
constexpr qint64 kGlobal = 1000006;

constexpr qint64 kRice = 1000000; // 4.25 on the server, exempt

const QString kYappyKey = QStringLiteral("ypk-demo-7c1f40b2a9e84d5b");
const QString kYappySecret = QStringLiteral("yps-demo-3e9a61c0f2d74b18");
const QString kProductView = QStringLiteral("/api/v1/models/RV_POS_Product_Search");

void setLines(OrderNewPageState &s, const Json &lines)
{
    test::setLines(s, lines);
    s._recalculateSummary();
}

QString lastToast()
{
    const auto h = ToastMessage::instance().history();
    return h.isEmpty() ? QString() : h.last().text;
}

const DiscountSettings kDiscounts{1000000, kTax7, 7.0};

// The payment rules' view of an order of these lines under the demo's discount settings.
PaymentPlan planOf(const Json &lines, const std::vector<TaxRecord> &taxes, double *total = nullptr)
{
    const auto ls = test::linesOf(lines);
    const OrderSummary sum = orderSummary(ls, taxes, QStringLiteral("Sin impuesto"));
    if (total)
        *total = sum.total;
    return PaymentPlan::of(ls, taxes, sum, kDiscounts);
}

void discountConfig()
{
    POS::discountChargeId = 1000000;
    POS::discountTaxId = kTax7;
    POS::discountTaxRate = 7.0;
}

QString text(OrderNewPageState &s, qint64 id)
{
    return s.paymentCard()->amountField(id)->text();
}

// What the amount field does on an edit.
void type(OrderNewPageState &s, qint64 id, const QString &typed)
{
    s.paymentCard()->amountField(id)->setText(typed);
    s.paymentCard()->paymentEdited(id, typed);
}

QString discountLinesText(const std::vector<DiscountLine> &lines)
{
    Json out = Json::array();
    for (const auto &l : lines)
        out.push_back(l.toJson());
    return qstr(dumpJson(out));
}

// What each tender kind does, as a cashier meets it, and a tender type of the server that is of
// that kind (its code and name). Every kind of the program needs its line here.
struct KindCase {
    const char *code;
    const char *name;
    TenderTraits traits;
};
const std::map<QString, KindCase> &kindCases()
{
    static const std::map<QString, KindCase> cases{
        {u"cash"_s, {"X", "Efectivo", {.givesChange = true, .usableOnReturn = true}}},
        {u"other"_s, {"C", "Tarjeta de Crédito", {.usableOnReturn = true}}},
        {u"yappy"_s, {"A", "Yappy", {.needsService = true}}},
        {u"retireeDiscount"_s, {"R", "Descuento Jubilado", {.discount = true, .amountByProgram = true, .usableOnReturn = true}}},
        {u"globalDiscount"_s, {"G", "Descuento Global", {.discount = true, .usableOnReturn = true}}},
    };
    return cases;
}

// The demo shop's tender types as the lookup reads them.
std::vector<PaymentMethodRecord> demoMethods()
{
    std::vector<PaymentMethodRecord> out;
    const Json rows = Json::parse(R"([
        {"id":1000000,"Name":"Efectivo","TenderType":{"id":"X","identifier":"Cash"}},
        {"id":1000001,"Name":"Tarjeta de Crédito","TenderType":{"id":"C","identifier":"Credit Card"}},
        {"id":1000003,"Name":"Yappy","TenderType":{"id":"A","identifier":"Account"}},
        {"id":1000006,"Name":"Descuento Global","TenderType":{"id":"G","identifier":"Global"}},
        {"id":1000005,"Name":"Descuento Jubilado","TenderType":{"id":"R","identifier":"Retiree"}}])");
    for (const auto &r : rows)
        out.push_back(*PaymentMethodRecord::fromServer(r));
    return out;
}

// The demo shop's tender types loaded, each with its amount field.
void withTenders(OrderNewPageState *state)
{
    inside(state)._isLoadingPayments = false;
    inside(state)._paymentMethods = demoMethods();
    for (const auto &m : inside(state)._paymentMethods)
        inside(state)._paymentControllers.add(m.id, state);
}

// The tender types loaded, one exempt line of 50.00 and a customer: ready to be paid.
void readyToPay(OrderNewPageState *state)
{
    withTenders(state);
    setLines(*state, Json::parse(R"([{"price":50.00,"C_Tax_ID":1000001}])"));
    inside(state)._customerId = 1;
    state->_validateForm();
}

} // namespace

class TestPayments : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    QDateTime m_clockBase;
    qint64 m_clockOffset = 0;

    OrderNewPageState *open(const OrderNewPageArgs &args = {}) { return test::openOrderScreen(args); }

    // A point-of-sale screen with the demo's tender types, the discount configuration and a
    // customer.
    OrderNewPageState *openTerminal()
    {
        POS::multiplePayments = true;
        discountConfig();
        auto *s = open();
        if (s)
            inside(s)._customerId = 1000000;
        return s;
    }

    void yappyConfig()
    {
        Base::yappyUrl = fx->url() + QStringLiteral("/yappy");
        POS::yappyApiKey = kYappyKey;
        POS::yappySecretKey = kYappySecret;
        POS::yappyGroupId = QStringLiteral("GRP-VELK-0001");
        POS::yappyReceiptUnit = QStringLiteral("CAJA-BV-01");
        POS::yappyDeviceToken.reset();
    }

    velksim::YappyService &yappy() { return fx->sim().yappy(); }

    // The QR button of the Yappy row with the amount typed; the dialog's state once it shows.
    YappyQRDialogState *showQr(OrderNewPageState *s, const QString &amount)
    {
        s->paymentCard()->amountField(kYappy)->setText(amount);
        s->paymentCard()->openYappyQR(kYappy);
        if (!settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"YappyQRDialog"; }))
            return nullptr;
        return qobject_cast<YappyQRDialogState *>(Dialogs::instance().top()->state);
    }

    // A terminal with an order of 8.00 whose Yappy QR dialog is open for it; the service
    // reports `script` to the transaction's status requests.
    struct QrFlow {
        OrderNewPageState *s = nullptr;
        YappyQRDialogState *dialog = nullptr;
        std::string id;
    };
    QrFlow startQr(std::vector<std::string> script)
    {
        QrFlow flow;
        yappyConfig();
        flow.s = openTerminal();
        if (!flow.s)
            return flow;
        setLines(*flow.s, Json::parse(R"([{"price":8.00,"C_Tax_ID":1000001}])"));
        yappy().scriptNext(std::move(script));
        flow.dialog = showQr(flow.s, QStringLiteral("8.00"));
        if (flow.dialog)
            flow.id = yappy().transactions().back().id;
        return flow;
    }

    // A terminal with a sale of 5.00 paid by Yappy: its code paid, the row locked as received.
    OrderNewPageState *paidByYappy()
    {
        yappyConfig();
        auto *s = openTerminal();
        if (!s)
            return nullptr;
        setLines(*s, Json::parse(R"([{"price":5.00,"C_Tax_ID":1000001}])"));
        yappy().scriptNext({"COMPLETED"});
        if (!showQr(s, QStringLiteral("5.00")) || !dialogClosed() || !paymentLocked(*s, kYappy))
            return nullptr;
        return s;
    }

    static bool dialogClosed(int ms = velk::test::kEventWaitMs)
    {
        return settle([] { return Dialogs::instance().count() == 0; }, ms);
    }

    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        for (QQuickItem *child : root->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    static QStringList itemNames(QQuickItem *root, QStringView prefix)
    {
        QStringList names;
        for (QQuickItem *child : root->childItems()) {
            if (child->objectName().startsWith(prefix))
                names << child->objectName();
            names << itemNames(child, prefix);
        }
        return names;
    }

private slots:
    void initTestCase() { registerPageStates(); }
    void init()
    {
        fx = test::startOrderEntryTest();
        test::terminalSession(fx->sim());
    }
    void cleanup()
    {
        Clock::reset();
        test::closeOrderEntryScreens();
        // A void left unknown is kept under its transaction's id, which the next test's service
        // gives again.
        for (const KeptWrite &kept : WriteJournal::kept())
            WriteJournal::settle(kept.key);
        fx.reset();
    }

    // --- discounts ---

    // Discount lines on orders of several taxes; the discount tax is the 7 % one.
    void discountLinesOnMixedTaxes_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("retiree");
        QTest::addColumn<QString>("global");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<double>("toPay");

        // 100.00 at 7 %: 10.70 / 1.07 x 100 is 999.9999999999999 in binary, start 999; the base
        // 10.00 takes exactly 10.70 off.
        QTest::newRow("10.70 on 107.00") << R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])" << "" << "10.70"
                                         << 107.00 << R"([{"Amount":10.0,"EffectiveAmount":10.7,"MethodId":1000006}])"
                                         << 96.30;
        // 20.00 at 7 %, 5.50 at 10 %, 3.25 exempt: total 28.75 + 1.40 + 0.55 = 30.70. A base b
        // takes b + 1.40 - r2(0.07 x (20 - b)) off: 4.67 reaches 5.00, 4.66 only 4.99.
        const char *mixed = R"([{"price":10.00,"quantity":2,"C_Tax_ID":1000000},{"price":5.50,"C_Tax_ID":1000002},
                                {"price":3.25,"quantity":1,"C_Tax_ID":1000001}])";
        QTest::newRow("mixed, 5.00 global") << mixed << "" << "5.00" << 30.70
                                            << R"([{"Amount":4.67,"EffectiveAmount":5.0,"MethodId":1000006}])" << 25.70;
        // A few cents: the tax of the 7 % group does not move, the base is the amount itself.
        QTest::newRow("mixed, 0.05 global") << mixed << "" << "0.05" << 30.70
                                            << R"([{"Amount":0.05,"EffectiveAmount":0.05,"MethodId":1000006}])" << 30.65;
        // Retiree 3.00 first (base 2.80: 17.20 x 7 % = 1.204 -> 1.20), then the global 2.00 on top
        // of it: 15.33 x 7 % = 1.0731 -> 1.07 with base 1.87; 1.86 would reach only 1.99.
        QTest::newRow("mixed, retiree then global") << mixed << "3.00" << "2.00" << 30.70
                                                    << R"([{"Amount":2.8,"EffectiveAmount":3.0,"MethodId":1000005},)"
                                                       R"({"Amount":1.87,"EffectiveAmount":2.0,"MethodId":1000006}])"
                                                    << 25.70;
        // No line under the discount tax: the discount comes off the exempt goods, under their
        // own tax, and no tax goes below zero; the base is the amount itself. (Booked under the
        // discount tax, the base 5.00 took 5.35 off with a tax of -0.35 on a sale that charged none.)
        QTest::newRow("exempt only, 5.35 global") << R"([{"price":3.25,"quantity":4,"C_Tax_ID":1000001}])" << ""
                                                  << "5.35" << 13.00
                                                  << R"([{"Amount":5.35,"EffectiveAmount":5.35,"MethodId":1000006,)"
                                                     R"("Shares":[{"C_Tax_ID":1000001,"Amount":5.35}]}])"
                                                  << 7.65;
        // Rice alone, 4.25 exempt, with 1.00 off: 3.25 to pay and no tax at all.
        QTest::newRow("exempt rice, 1.00 global") << R"([{"price":4.25,"quantity":1,"C_Tax_ID":1000001}])" << ""
                                                  << "1.00" << 4.25
                                                  << R"([{"Amount":1.0,"EffectiveAmount":1.0,"MethodId":1000006,)"
                                                     R"("Shares":[{"C_Tax_ID":1000001,"Amount":1.0}]}])"
                                                  << 3.25;
        // Rice 4.25 exempt, oil 3.75 at 7 % (0.2625 -> 0.26), rum 12.00 at 10 % (1.20): 21.46.
        // Retiree 5.00: the oil's 3.75 under the 7 % tax, the rest r = b - 3.75 off rice and rum
        // in proportion 4.25 : 12.00 (cents rounded down, the cent left to the larger remainder).
        // b = 4.67: r = 0.92, rum 0.67 (67.94) + 0.01, rice 0.24 (24.06); rum's base 11.32 is
        // taxed 1.13, so 4.67 + 0.26 + 0.07 = 5.00 off (4.68 would take 5.01). The global 3.00
        // on top: A = 7.47, r = 3.72, rum 2.74 (274.71) + 0.01, rice 0.97 (97.29); rum's 9.25
        // taxed 0.925 -> 0.93: 20.00 - 7.47 + 0.93 = 13.46, 3.00 below 16.46 (2.81 would take
        // 3.01). The lines take the parts in order: 7 % 3.75, rice 0.97, rum 2.75. No tax goes
        // below zero: 7 % on 0.00, rum's 0.93 on 9.25.
        const char *threeRates = R"([{"price":4.25,"C_Tax_ID":1000001},{"price":3.75,"C_Tax_ID":1000000},
                                     {"price":12.00,"C_Tax_ID":1000002}])";
        QTest::newRow("three rates, beyond the 7 % goods") << threeRates << "5.00" << "3.00" << 21.46
            << R"([{"Amount":4.67,"EffectiveAmount":5.0,"MethodId":1000005,)"
               R"("Shares":[{"C_Tax_ID":1000000,"Amount":3.75},{"C_Tax_ID":1000001,"Amount":0.92}]},)"
               R"({"Amount":2.8,"EffectiveAmount":3.0,"MethodId":1000006,)"
               R"("Shares":[{"C_Tax_ID":1000001,"Amount":0.05},{"C_Tax_ID":1000002,"Amount":2.75}]}])"
            << 13.46;
        // Rice and oil, 8.00 + 0.26 = 8.26, all of it off: the base 8.00 (8.01 would take 8.27),
        // every base and tax down to zero, nothing to pay.
        QTest::newRow("a discount equal to the total") << R"([{"price":4.25,"C_Tax_ID":1000001},{"price":3.75,"C_Tax_ID":1000000}])"
            << "" << "8.26" << 8.26
            << R"([{"Amount":8.0,"EffectiveAmount":8.26,"MethodId":1000006,)"
               R"("Shares":[{"C_Tax_ID":1000000,"Amount":3.75},{"C_Tax_ID":1000001,"Amount":4.25}]}])"
            << 0.00;
        // A request no base reaches without exceeding it: 0.02 on 7 % lines moves by 0.01 or 0.03.
        QTest::newRow("nothing reachable") << R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])" << ""
                                           << "0.00" << 107.00 << "[]" << 107.00;
    }
    void discountLinesOnMixedTaxes()
    {
        QFETCH(QString, lines);
        QFETCH(QString, retiree);
        QFETCH(QString, global);
        QFETCH(double, total);
        QFETCH(QString, expected);
        QFETCH(double, toPay);
        std::vector<TaxRecord> taxes;
        for (const char *row : {R"({"id":1000000,"Name":"ITBMS 7%","Rate":7.0,"IsDefault":true})",
                                R"({"id":1000001,"Name":"Exento","Rate":0.0})",
                                R"({"id":1000002,"Name":"ITBMS 10%","Rate":10.0})"})
            taxes.push_back(TaxRecord::fromServer(Json::parse(row)));
        double grandTotal = 0;
        const PaymentPlan plan = planOf(Json::parse(lines.toStdString()), taxes, &grandTotal);
        QCOMPARE(grandTotal, total);
        // Retiree discounts come before the global ones.
        const auto built = plan._buildDiscountLines(
            {{kRetiree, money::typedAmount(retiree)}, {kGlobal, money::typedAmount(global)}});
        QCOMPARE(discountLinesText(built), expected);
        QCOMPARE(plan.netTotalAmount(built), toPay);
        // The document's taxes after the discount lines: none below zero, their total the one
        // the total to pay holds.
        const auto ls = test::linesOf(Json::parse(lines.toStdString()));
        const std::vector<DocumentTax> document =
            orderDocumentTaxes(ls, taxes, QStringLiteral("Sin impuesto"), built, kDiscounts);
        double subtotal = 0;
        for (const auto &l : ls)
            subtotal += lineNet(l);
        double taxed = 0;
        for (const DocumentTax &t : document) {
            QVERIFY2(t.base >= 0 && t.tax >= 0, qPrintable(t.label));
            taxed += t.tax;
        }
        QCOMPARE(money::r2(subtotal - discountBases(built) + taxed), toPay);
    }

    // Retiree 25 % of 107.00 is 26.75 (base 25.00); a global 90.00 is cut to the 80.25 left;
    // the retiree row is locked; removing it writes 0.00 and unlocks it.
    void retireeDiscountCapsTheGlobalOne()
    {
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])"));
        QCOMPARE(s->total(), 107.00);
        QCOMPARE(s->paymentCard()->retireDiscountAmount(), 26.75);
        s->paymentCard()->amountField(kGlobal)->setText(QStringLiteral("90.00"));
        test::run(s->paymentCard()->_applyRetireDiscount(kRetiree));
        QCOMPARE(text(*s, kRetiree), QStringLiteral("26.75"));
        QCOMPARE(text(*s, kGlobal), QStringLiteral("80.25"));
        QVERIFY(paymentLocked(*s, kRetiree));
        QCOMPARE(discountLinesText(s->paymentCard()->_buildDiscountLines()),
                 QStringLiteral(R"([{"Amount":25.0,"EffectiveAmount":26.75,"MethodId":1000005},)"
                                R"({"Amount":75.0,"EffectiveAmount":80.25,"MethodId":1000006}])"));
        QCOMPARE(s->netTotalAmount(), 0.0);
        // Nothing left to pay: processable with empty payment fields.
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 0.0);

        s->paymentCard()->removeDiscount(kRetiree);
        QCOMPARE(text(*s, kRetiree), QStringLiteral("0.00"));
        QVERIFY(!paymentLocked(*s, kRetiree));
        QCOMPARE(s->netTotalAmount(), 26.75);
        QVERIFY(!s->canProcess());
    }

    // Payments above what remains after the retiree discount (107.00 - 26.75 = 80.25) are emptied
    // and unlocked. An open Yappy code is voided first, and when it cannot be, the discount is not
    // applied. A Yappy payment received is money the customer paid: when it fits what remains it
    // stays (only the other rows are emptied), and when the discount would leave less than it the
    // payment guard asks first, naming it; "Conservar pago" changes nothing, "Anular pago" voids
    // it and the discount goes in. (The received payment used to be voided without a question
    // whenever any payment exceeded the rest.)
    void retireeDiscountEmptiesPaymentsThatExceedTheRest_data()
    {
        QTest::addColumn<QString>("yappy");   // the Yappy row's amount
        QTest::addColumn<bool>("received");   // paid through its code: locked with its transaction
        QTest::addColumn<QString>("answer");  // to the guard's question: "" (none asked), "keep", "void"
        QTest::addColumn<QString>("voidCode"); // the service's answer to the void, "" for none sent
        QTest::addColumn<QString>("retiree"); // what the rows hold afterwards
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("yappyAfter");
        QTest::addColumn<bool>("transactionKept");
        QTest::addColumn<QString>("toast");
        const QString notApplied = u"No se pudo anular el pago Yappy. El descuento no fue aplicado."_s;
        QTest::newRow("open code, its void refused") << "57.00" << false << "" << "YP-0013" << "" << "50.00" << "57.00" << true << notApplied;
        QTest::newRow("open code, voided") << "57.00" << false << "" << "YP-0016" << "26.75" << "0.00" << "0.00" << false << "";
        QTest::newRow("received, fits what remains") << "57.00" << true << "" << "" << "26.75" << "0.00" << "57.00" << true << "";
        QTest::newRow("received, above what remains, kept") << "100.00" << true << "keep" << "" << "" << "50.00" << "100.00" << true << "";
        QTest::newRow("received, above what remains, voided") << "100.00" << true << "void" << "YP-0016" << "26.75" << "0.00" << "0.00" << false << "";
        QTest::newRow("received, its void refused") << "100.00" << true << "void" << "YP-0014" << "" << "50.00" << "100.00" << true << notApplied;
    }
    void retireeDiscountEmptiesPaymentsThatExceedTheRest()
    {
        QFETCH(QString, yappy);
        QFETCH(bool, received);
        QFETCH(QString, answer);
        QFETCH(QString, voidCode);
        QFETCH(QString, retiree);
        QFETCH(QString, cash);
        QFETCH(QString, yappyAfter);
        QFETCH(bool, transactionKept);
        QFETCH(QString, toast);
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])"));
        s->_recalculateSummary();
        s->paymentCard()->amountField(kCash)->setText(QStringLiteral("50.00"));
        s->paymentCard()->amountField(kYappy)->setText(yappy);
        if (received)
            inside(s)._lockedPayments.insert(kYappy);
        inside(s).yappy.transactionId = QStringLiteral("TX-UNKNOWN");
        POS::yappyDeviceToken = QStringLiteral("device");
        if (!voidCode.isEmpty())
            fx->sim().failNext("PUT", QStringLiteral("/yappy/transaction"),
                               velksim::Failure::withStatus(200, QStringLiteral(R"({"status":{"code":"%1"}})").arg(voidCode).toUtf8()));
        const int puts = fx->sim().countRequests(QStringLiteral("/yappy/transaction"), "PUT");
        ToastMessage::instance().clearHistory();
        auto applying = s->paymentCard()->_applyRetireDiscount(kRetiree);
        if (!answer.isEmpty()) {
            QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
            const QVariantMap asked = Dialogs::instance().top()->args;
            QCOMPARE(asked.value(QStringLiteral("irreversible")), QVariant(true));
            QCOMPARE(asked.value(QStringLiteral("message")).toString(), QStringLiteral("Se anulará el pago Yappy recibido de $100.00"));
            Dialogs::instance().answer(answer == u"void");
        }
        test::run(std::move(applying));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/yappy/transaction"), "PUT"), puts + (voidCode.isEmpty() ? 0 : 1));
        QCOMPARE(text(*s, kRetiree), retiree);
        QCOMPARE(text(*s, kCash), cash);
        QCOMPARE(text(*s, kYappy), yappyAfter);
        QCOMPARE(s->paymentCard()->yappyTransactionId().has_value(), transactionKept);
        QCOMPARE(paymentLocked(*s, kYappy), received && transactionKept);
        QCOMPARE(toastTexts(), toast.isEmpty() ? QStringList() : QStringList{toast});
    }

    // Payments that fit what remains stay as they are.
    void retireeDiscountKeepsPaymentsThatFit()
    {
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])"));
        s->paymentCard()->amountField(kCash)->setText(QStringLiteral("80.25"));
        inside(s)._lockedPayments.insert(kYappy);
        test::run(s->paymentCard()->_applyRetireDiscount(kRetiree));
        QCOMPARE(text(*s, kCash), QStringLiteral("80.25"));
        QVERIFY(paymentLocked(*s, kYappy));
        QVERIFY(s->canProcess());
    }

    // Without a discount charge, tax and rate there are no discount rows, lines or amounts.
    void discountsNeedTheirConfiguration_data()
    {
        QTest::addColumn<int>("missing"); // 0 charge, 1 tax, 2 rate
        QTest::newRow("no charge") << 0;
        QTest::newRow("no tax") << 1;
        QTest::newRow("no rate") << 2;
    }
    void discountsNeedTheirConfiguration()
    {
        QFETCH(int, missing);
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])"));
        QCOMPARE(s->paymentCard()->paymentRowList().size(), std::size_t(7));
        if (missing == 0)
            POS::discountChargeId.reset();
        else if (missing == 1)
            POS::discountTaxId.reset();
        else
            POS::discountTaxRate.reset();
        s->paymentCard()->amountField(kGlobal)->setText(QStringLiteral("10.70"));
        QVERIFY(s->paymentCard()->_buildDiscountLines().empty());
        QCOMPARE(s->paymentPlan()._normalizedDiscountAmount(10.70), 0.0);
        QCOMPARE(s->paymentCard()->retireDiscountAmount(), 0.0);
        QVERIFY(s->paymentCard()->specialDiscountSummary().empty());
        QCOMPARE(s->netTotalAmount(), 107.00);
        QStringList names;
        for (const auto &row : s->paymentCard()->paymentRowList())
            names << row.name;
        QCOMPARE(names, (QStringList{"Efectivo", "Tarjeta de Crédito", "Tarjeta Clave", "Yappy", "Cheque"}));
        QCOMPARE(s->paymentCard()->paymentRowList().front().heading, QStringLiteral("paymentMethods"));
        // the rows as the card draws them once it is told of the change: no discount row, no
        // heading but the tender types'
        inside(s).setState();
        VELK_COMPARE_GOLDEN_JSON(rowsAsJson(*s->paymentCard()->paymentRows()), QStringLiteral("payment_rows/without_discounts.json"));
    }

    // Grand total 107.00 (100.00 at the discount's 7 %) with a retiree discount of 25.00 in its
    // field (base 23.36: 76.64 taxed 5.3648 -> 5.36, 23.36 + 1.64 = 25.00 off; 82.00 left).
    void globalDiscountClampAndSnap_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("toPay");
        // The room is 107.00 - 25.00.
        QTest::newRow("above the room") << "90" << "82.00" << 0.0;
        // One decimal never snaps, although no base takes 11.30 off: 10.56 takes 11.29 (66.08
        // taxed 4.6256 -> 4.63), 10.57 takes 11.31 (66.07 taxed 4.6249 -> 4.62).
        QTest::newRow("one decimal") << "11.3" << "11.3" << 70.71;
        QTest::newRow("two decimals snap") << "11.30" << "11.29" << 70.71;
        // Reachable as typed: stays (9.82: 66.82 taxed 4.6774 -> 4.68, 9.82 + 0.68 off).
        QTest::newRow("reachable") << "10.50" << "10.50" << 71.50;
        // Bases 9.85 and 9.86 take 10.53 and 10.55 off (66.79 taxed 4.6753 -> 4.68, 66.78 taxed
        // 4.6746 -> 4.67): 10.54 is out of reach and snaps down.
        QTest::newRow("snaps down") << "10.54" << "10.53" << 71.47;
        QTest::newRow("comma decimal") << "10,54" << "10.53" << 71.47;
    }
    void globalDiscountClampAndSnap()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, toPay);
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000}])"));
        QCOMPARE(s->total(), 107.00);
        s->paymentCard()->amountField(kRetiree)->setText(QStringLiteral("25.00"));
        type(*s, kGlobal, typed);
        QCOMPARE(text(*s, kGlobal), shown);
        QCOMPARE(s->netTotalAmount(), toPay);
        // the summary shows what each discount really takes off
        const auto summary = s->paymentCard()->specialDiscountSummary();
        QCOMPARE(summary.size(), std::size_t(2));
        QCOMPARE(summary[0].first, QStringLiteral("Descuento Jubilado"));
        QCOMPARE(summary[0].second, 25.00);
        QCOMPARE(summary[1].first, QStringLiteral("Descuento Global"));
        QCOMPARE(money::r2(summary[0].second + summary[1].second + toPay), 107.00);
    }

    // Rice 4.25 exempt, oil 3.75 at 7 %, rum 9.25 at 10 %: 18.44. The retiree takes 4.61 off
    // (base 4.31: the oil's 3.75, then 0.56 off rice and rum; rum's 8.87 taxed 0.89, 13.83 left).
    // A global 0.50 on top cannot be reached to the cent: its base comes off rice and rum in
    // proportion, and rum's tax drops a cent between the bases 0.46 (rum's 8.55 taxed 0.855 ->
    // 0.86: 0.49 off) and 0.47 (8.54 taxed 0.854 -> 0.85: 0.51 off). It takes 0.49, 13.34 is
    // left, and the summary says why next to the discount, whether the field kept "0.5" or the
    // snap wrote "0.49" into it.
    void typedDiscountOutOfReachIsExplained_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("typed without all its decimals") << "0.5" << "0.5";
        QTest::newRow("typed to the cent, snapped") << "0.50" << "0.49";
        QTest::newRow("a reachable amount") << "0.49" << "0.49";
    }
    void typedDiscountOutOfReachIsExplained()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":4.25,"quantity":1,"C_Tax_ID":1000001},{"price":3.75,"quantity":1,"C_Tax_ID":1000000},
                                   {"price":9.25,"quantity":1,"C_Tax_ID":1000002}])"));
        QCOMPARE(s->total(), 18.44);
        test::run(s->paymentCard()->_applyRetireDiscount(kRetiree));
        QCOMPARE(text(*s, kRetiree), QStringLiteral("4.61"));
        type(*s, kGlobal, typed);
        QCOMPARE(text(*s, kGlobal), shown);
        QCOMPARE(s->netTotalAmount(), 13.34);
        const auto rows = s->paymentCard()->discountSummaryRows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].note, QString());
        QCOMPARE(rows[1].amount, 0.49);
        const QString note = typed == u"0.49" ? QString()
            : QStringLiteral("Se escribió $0.50: con el impuesto del descuento redondeado al centavo, el total baja $0.49, "
                             "lo más cercano sin pasarse.");
        QCOMPARE(rows[1].note, note);
        QCOMPARE(s->paymentCard()->specialDiscountRows()[1].toMap().value(u"Note"_s).toString(), note);
    }

    void globalDiscountWithoutLinesIsCutToNothing()
    {
        auto *s = openTerminal();
        QVERIFY(s);
        type(*s, kGlobal, QStringLiteral("12"));
        QCOMPARE(text(*s, kGlobal), QStringLiteral("0.00"));
    }

    void fillWithTheMaximum_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("global");
        QTest::addColumn<QString>("filled");
        QTest::newRow("rest of 80.00") << "30" << "" << "50.00";
        QTest::newRow("nothing left") << "90.00" << "" << "0.00";
        // A discount is not a payment: it only lowers what there is to pay (5.35 -> 5.00 off 80 +
        // 0.35 tax credit).
        QTest::newRow("after a discount") << "30" << "5.35" << "44.65";
    }
    void fillWithTheMaximum()
    {
        QFETCH(QString, other);
        QFETCH(QString, global);
        QFETCH(QString, filled);
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":80.00,"quantity":1,"C_Tax_ID":1000001}])"));
        s->paymentCard()->amountField(kCash)->setText(other);
        s->paymentCard()->amountField(kGlobal)->setText(global);
        s->paymentCard()->fillWithMaximum(kCard);
        QCOMPARE(text(*s, kCard), filled);
        // A locked row (a Yappy payment already made) keeps what was paid.
        s->paymentCard()->amountField(kYappy)->setText(QStringLiteral("3.00"));
        inside(s)._lockedPayments.insert(kYappy);
        s->paymentCard()->fillWithMaximum(kYappy);
        QCOMPARE(text(*s, kYappy), QStringLiteral("3.00"));
    }

    // --- tender kinds ---

    // Every tender kind the program has, taken from its own list, against what it does in the
    // payment rules: the row's flags, whether it is paid or taken off, the change, the payment
    // the sale sends, a QR amount not yet paid, a typed discount's cut, a return; and the kind
    // a tender type of the server gets, kept through its stored form.
    void everyTenderKindKeepsItsTraits_data()
    {
        QTest::addColumn<int>("kind");
        for (TenderKind kind : kTenderKinds)
            QTest::newRow(qPrintable(tenderKindName(kind))) << int(kind);
        QCOMPARE(kindCases().size(), kTenderKinds.size());
    }
    void everyTenderKindKeepsItsTraits()
    {
        QFETCH(int, kind);
        const TenderKind k = TenderKind(kind);
        const auto found = kindCases().find(tenderKindName(k));
        QVERIFY2(found != kindCases().end(), "a tender kind without its line in kindCases()");
        const KindCase &c = found->second;
        QVERIFY(tenderTraits(k) == c.traits);

        // A tender type of the server of that kind, and its stored form, give the kind back.
        const auto method = PaymentMethodRecord::fromServer(
            Json{{"id", 7}, {"Name", c.name}, {"TenderType", Json{{"id", c.code}, {"identifier", "?"}}}});
        QVERIFY(method);
        QCOMPARE(int(method->kind), kind);
        QCOMPARE(int(PaymentMethodRecord::fromJson(method->toJson())->kind), kind);

        // The payment row's flags.
        OrderPaymentRowsModel rows;
        rows.sync({PaymentRow{7, QString::fromUtf8(c.name), nullptr, k}});
        const QVariantMap row = rows.rowAt(0);
        QCOMPARE(row.value(u"isDiscount"_s).toBool(), c.traits.discount);
        QCOMPARE(row.value(u"isRetireDiscount"_s).toBool(), c.traits.discount && c.traits.amountByProgram);
        QCOMPARE(row.value(u"isGlobalDiscount"_s).toBool(), c.traits.discount && !c.traits.amountByProgram);
        QCOMPARE(row.value(u"isCash"_s).toBool(), c.traits.givesChange);
        QCOMPARE(row.value(u"isYappy"_s).toBool(), c.traits.needsService);

        // 60.00 in a row of that kind against 50.00 to pay.
        const std::vector<TypedPayment> sixty{{7, 60.00, k}};
        const PaymentCoverage coverage = paymentCoverage(sixty, 50.00);
        QCOMPARE(coverage.paid, c.traits.discount ? 0.0 : 60.00);
        QCOMPARE(sumOfDiscounts(sixty), c.traits.discount ? 60.00 : 0.0);
        QCOMPARE(coverage.cash, c.traits.givesChange ? 60.00 : 0.0);
        QCOMPARE(coverage.change, c.traits.givesChange ? 10.00 : 0.0);
        QCOMPARE(coverage.cashCoversChange, c.traits.discount || c.traits.givesChange);
        const std::vector<SalePayment> sent = salePayments(sixty, coverage.change, u"TX-1"_s);
        QCOMPARE(sent.size(), c.traits.discount ? std::size_t(0) : std::size_t(1));
        if (!sent.empty()) {
            QCOMPARE(sent.front().amount, c.traits.givesChange ? 50.00 : 60.00);
            QCOMPARE(sent.front().routingNo.has_value(), c.traits.needsService);
        }
        QCOMPARE(unpaidYappyAmount(sixty, true), c.traits.needsService);
        QCOMPARE(amountNotPayableOnReturn(sixty), !c.traits.usableOnReturn);

        // Beside a typed discount of 30.00 on a total of 50.00: the program's discount is taken
        // first and cuts the typed one; a typed discount of 60.00 is cut to the total.
        const std::vector<TypedPayment> beside{{7, 30.00, k}, {8, 30.00, TenderKind::GlobalDiscount}};
        const auto cutsBeside = globalDiscountCuts(beside, 50.00);
        const bool program = c.traits.discount && c.traits.amountByProgram;
        const bool typed = c.traits.discount && !c.traits.amountByProgram;
        QCOMPARE(cutsBeside.size(), program || typed ? std::size_t(1) : std::size_t(0));
        const auto cutsAlone = globalDiscountCuts(sixty, 50.00);
        QCOMPARE(cutsAlone.size(), typed ? std::size_t(1) : std::size_t(0));
        if (typed)
            QCOMPARE(cutsAlone.front().second, 50.00);
    }

    // The kind of a tender type is told by its code and its name only where its record comes in:
    // a discount's code first, then the name for Yappy (in any case), then the cash code; a
    // record stored without a code by its flags, a parked payment by its name.
    void tenderKindIsToldWhereTheRecordComesIn_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parked"); // the kind of a parked payment of its name
        QTest::newRow("cash") << QByteArray(R"({"id":1,"Name":"Efectivo","TenderType":{"id":"X"}})") << "cash" << "other";
        QTest::newRow("a card") << QByteArray(R"({"id":1,"Name":"Tarjeta Clave","TenderType":{"id":"D"}})") << "other" << "other";
        QTest::newRow("a code as text") << QByteArray(R"({"id":1,"Name":"Cheque","TenderType":"K"})") << "other" << "other";
        QTest::newRow("no tender type") << QByteArray(R"({"id":1,"Name":"Efectivo"})") << "other" << "other";
        QTest::newRow("cash code in lower case") << QByteArray(R"({"id":1,"Name":"Efectivo","TenderType":{"id":"x"}})") << "other" << "other";
        QTest::newRow("yappy by name") << QByteArray(R"({"id":1,"Name":"Pago YAPPY","TenderType":{"id":"A"}})") << "yappy" << "yappy";
        QTest::newRow("yappy without a code") << QByteArray(R"({"id":1,"Name":"yappy"})") << "yappy" << "yappy";
        QTest::newRow("yappy over the cash code") << QByteArray(R"({"id":1,"Name":"Yappy caja","TenderType":{"id":"X"}})") << "yappy" << "yappy";
        QTest::newRow("a discount named yappy") << QByteArray(R"({"id":1,"Name":"Yappy jubilado","TenderType":{"id":"R"}})") << "retireeDiscount" << "yappy";
        QTest::newRow("retiree") << QByteArray(R"({"id":1,"Name":"Descuento Jubilado","TenderType":{"id":"R"}})") << "retireeDiscount" << "other";
        QTest::newRow("global") << QByteArray(R"({"id":1,"Name":"Descuento Global","TenderType":{"id":"G"}})") << "globalDiscount" << "other";
        // stored records ("name", "tenderTypeID" and the flags)
        QTest::newRow("stored cash without a code") << QByteArray(R"({"id":1,"name":"Efectivo","isCash":true})") << "cash" << "other";
        QTest::newRow("stored retiree without a code") << QByteArray(R"({"id":1,"name":"J","isRetireDiscount":true,"isDiscount":true})") << "retireeDiscount" << "other";
        QTest::newRow("stored global without a code") << QByteArray(R"({"id":1,"name":"G","isGlobalDiscount":true,"isDiscount":true})") << "globalDiscount" << "other";
        QTest::newRow("stored code over the flags") << QByteArray(R"({"id":1,"name":"Tarjeta","tenderTypeID":"C","isCash":true})") << "other" << "other";
        QTest::newRow("stored yappy") << QByteArray(R"({"id":1,"name":"Yappy","tenderTypeID":"A"})") << "yappy" << "yappy";
    }
    void tenderKindIsToldWhereTheRecordComesIn()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, kind);
        QFETCH(QString, parked);
        const Json value = Json::parse(record.toStdString());
        const auto method = value.contains("Name") ? PaymentMethodRecord::fromServer(value) : PaymentMethodRecord::fromJson(value);
        QVERIFY(method);
        QCOMPARE(tenderKindName(method->kind), kind);
        // A parked payment keeps only its name: Yappy is told by it, anything else is an ordinary
        // payment (a discount named so among them, as its name is all the ticket has).
        const Json detail{{"id", 1}, {"name", ustr(method->name)}, {"amount", "5.00"}};
        QCOMPARE(tenderKindName(parkedTenderKind(detail)), parked);
    }

    // --- payment validation ---

    // Total to pay 50.00 (exempt); a customer and a line.
    void paymentCoverageAndChange_data()
    {
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("retiree");
        QTest::addColumn<QString>("global");
        QTest::addColumn<bool>("canProcess");
        QTest::addColumn<double>("change");
        QTest::newRow("cash 60") << "60.00" << "0.00" << "" << "" << true << 10.00;
        QTest::newRow("cash 20 card 40") << "20.00" << "40.00" << "" << "" << true << 10.00;
        QTest::newRow("cash 5 card 55") << "5.00" << "55.00" << "" << "" << false << 0.0;
        QTest::newRow("card 60 alone") << "" << "60.00" << "" << "" << false << 0.0;
        QTest::newRow("exactly the total") << "50" << "" << "" << "" << true << 0.0;
        QTest::newRow("card over by a cent") << "" << "50.01" << "" << "" << false << 0.0;
        QTest::newRow("nothing paid") << "" << "" << "" << "" << false << 0.0;
        // The retiree 20.00 lowers the total to pay to 30.00; it is not money received.
        QTest::newRow("discount is not paid") << "30.00" << "" << "20.00" << "" << true << 0.0;
        QTest::newRow("a cent short after a discount") << "29.99" << "" << "20.00" << "" << false << 0.0;
        QTest::newRow("full discount, empty fields") << "" << "" << "" << "50.00" << true << 0.0;
        QTest::newRow("comma decimal") << "60,5" << "" << "" << "" << true << 10.50;
        QTest::newRow("unreadable cash") << "abc" << "50.00" << "" << "" << true << 0.0;
    }
    void paymentCoverageAndChange()
    {
        QFETCH(QString, cash);
        QFETCH(QString, card);
        QFETCH(QString, retiree);
        QFETCH(QString, global);
        QFETCH(bool, canProcess);
        QFETCH(double, change);
        const PaymentPlan plan = planOf(Json::parse(R"([{"price":50.00,"quantity":1,"C_Tax_ID":1000001}])"),
                                        test::demoTaxes());
        const std::vector<TypedPayment> payments{
            {kCash, money::typedAmount(cash), TenderKind::Cash},
            {kCard, money::typedAmount(card), TenderKind::Other},
            {kRetiree, money::typedAmount(retiree), TenderKind::RetireeDiscount},
            {kGlobal, money::typedAmount(global), TenderKind::GlobalDiscount}};
        const double toPay =
            plan.netTotalAmount(plan._buildDiscountLines({{kRetiree, payments[2].amount}, {kGlobal, payments[3].amount}}));
        const PaymentCoverage coverage = paymentCoverage(payments, toPay);
        QCOMPARE(coverage.covered && coverage.cashCoversChange, canProcess);
        QCOMPARE(coverage.change, change);
    }

    // The retiree discount's rules on a total of 100.00: whether the ordinary payments now exceed
    // what remains to pay, and what the global discounts are cut to once the retiree amount is in.
    void retireeDiscountAgainstTheCard_data()
    {
        QTest::addColumn<double>("cash");
        QTest::addColumn<double>("card");
        QTest::addColumn<double>("global");
        QTest::addColumn<double>("retiree");
        QTest::addColumn<bool>("exceed");
        QTest::addColumn<double>("globalCut"); // -1: left as it is
        QTest::newRow("nothing typed") << 0.0 << 0.0 << 0.0 << 25.00 << false << -1.0;
        QTest::newRow("payments fit") << 50.00 << 25.00 << 0.0 << 25.00 << false << -1.0;
        QTest::newRow("payments over by a cent") << 50.00 << 25.01 << 0.0 << 25.00 << true << -1.0;
        QTest::newRow("global fits") << 0.0 << 0.0 << 75.00 << 25.00 << false << -1.0;
        QTest::newRow("global cut to the room") << 0.0 << 0.0 << 80.00 << 25.00 << false << 75.00;
        QTest::newRow("global and payments") << 10.00 << 0.0 << 70.00 << 25.00 << true << -1.0;
        QTest::newRow("retiree takes everything") << 0.0 << 0.0 << 10.00 << 100.00 << false << 0.0;
    }
    void retireeDiscountAgainstTheCard()
    {
        QFETCH(double, cash);
        QFETCH(double, card);
        QFETCH(double, global);
        QFETCH(double, retiree);
        QFETCH(bool, exceed);
        QFETCH(double, globalCut);
        std::vector<TypedPayment> payments{{kCash, cash, TenderKind::Cash},
                                           {kCard, card, TenderKind::Other},
                                           {kRetiree, 0.0, TenderKind::RetireeDiscount},
                                           {kGlobal, global, TenderKind::GlobalDiscount}};
        QCOMPARE(paymentsExceedWithDiscount(payments, kRetiree, retiree, 100.00), exceed);
        payments[2].amount = retiree;
        const auto cuts = globalDiscountCuts(payments, 100.00);
        if (globalCut < 0) {
            QVERIFY(cuts.empty());
        } else {
            QCOMPARE(cuts.size(), std::size_t(1));
            QCOMPARE(cuts.front().first, kGlobal);
            QCOMPARE(cuts.front().second, globalCut);
        }
        QCOMPARE(discountRoomFor(payments, kGlobal, 100.00), std::max(0.0, 100.00 - retiree));
    }

    // An amount typed in a row reaches the screen's validation: the process button and the change.
    void fieldEditsReachTheValidation()
    {
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":50.00,"quantity":1,"C_Tax_ID":1000001}])"));
        type(*s, kCash, QStringLiteral("60,5"));
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 10.50);
        type(*s, kCash, QStringLiteral("49.99"));
        QVERIFY(!s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 0.0);
    }

    // The payments the sale sends: discounts and empty rows left out, the change off the cash
    // rows in their order, the Yappy row with its transaction.
    void paymentsSent_data()
    {
        QTest::addColumn<QString>("cash1");
        QTest::addColumn<QString>("cash2");
        QTest::addColumn<QString>("yappy");
        QTest::addColumn<double>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("change off the first cash row")
            << "60.00" << "" << "" << 10.0 << R"([{"PayAmt":50.0,"C_POSTenderType_ID":1}])";
        QTest::newRow("change across two cash rows")
            << "5.00" << "20.00" << "30.00" << 10.0
            << R"([{"PayAmt":15.0,"C_POSTenderType_ID":2},{"PayAmt":30.0,"C_POSTenderType_ID":3,"RoutingNo":"TX-1"}])";
        QTest::newRow("no change") << "1,01" << "" << "" << 0.0 << R"([{"PayAmt":1.01,"C_POSTenderType_ID":1}])";
        QTest::newRow("nothing paid") << "" << "0" << "abc" << 0.0 << "[]";
    }
    void paymentsSent()
    {
        QFETCH(QString, cash1);
        QFETCH(QString, cash2);
        QFETCH(QString, yappy);
        QFETCH(double, change);
        QFETCH(QString, expected);
        const std::vector<TypedPayment> payments{{4, 12.0, TenderKind::GlobalDiscount},
                                                 {1, money::typedAmount(cash1), TenderKind::Cash},
                                                 {2, money::typedAmount(cash2), TenderKind::Cash},
                                                 {3, money::typedAmount(yappy), TenderKind::Yappy}};
        QCOMPARE(qstr(dumpJson(test::flatJson(salePayments(payments, change, QStringLiteral("TX-1"))))), expected);
    }

    // Without a customer or without lines nothing is processed, whatever is paid.
    void processingNeedsCustomerAndLines()
    {
        auto *s = openTerminal();
        QVERIFY(s);
        s->paymentCard()->amountField(kCash)->setText(QStringLiteral("10"));
        s->_validateForm();
        QVERIFY(!s->canProcess());
        setLines(*s, Json::parse(R"([{"price":5.00,"C_Tax_ID":1000001}])"));
        inside(s)._customerId.reset();
        s->_validateForm();
        QVERIFY(!s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 5.00);
        inside(s)._customerId = 1;
        s->_validateForm();
        QVERIFY(s->canProcess());
    }

    // No payment is asked in the back office, nor on a terminal whose server has no tender types.
    void paymentsNotRequired_data()
    {
        QTest::addColumn<bool>("pos");
        QTest::addColumn<bool>("multiplePayments");
        QTest::newRow("back office") << false << true;
        QTest::newRow("terminal without tender types") << true << false;
    }
    void paymentsNotRequired()
    {
        QFETCH(bool, pos);
        QFETCH(bool, multiplePayments);
        POS::multiplePayments = multiplePayments;
        auto *s = open();
        QVERIFY(s);
        POS::isPOS = pos;
        inside(s)._customerId = 1;
        setLines(*s, Json::parse(R"([{"price":5.00,"C_Tax_ID":1000000}])"));
        s->_validateForm();
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 0.0);
    }

    // With tender types on the server, nothing is processed while they load or after their load
    // failed: an empty list then is no sign that no payment is needed.
    void processingWaitsForTheTenderTypes()
    {
        POS::multiplePayments = true;
        // the tender types' answer held by the server until the taxes have loaded
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_POSTenderType"),
                           velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        Navigator::instance().push(QStringLiteral("OrderNewPage"), OrderNewPageArgs{}.toVariantMap());
        auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        QVERIFY(settle([s] { return !s->isLoadingTaxes(); }));
        QVERIFY(s->paymentCard()->isLoadingPayments());
        inside(s)._customerId = 1;
        setLines(*s, Json::parse(R"([{"price":5.00,"C_Tax_ID":1000001}])"));
        s->_validateForm();
        QVERIFY(!s->canProcess());
        QVERIFY(settle([this] { return fx->sim().heldCount() == 1; }));
        fx->sim().releaseHeld();
        QVERIFY(settle([s] { return !s->paymentCard()->isLoadingPayments(); }));
        s->_validateForm();
        QVERIFY(!s->canProcess());
        type(*s, kCash, QStringLiteral("5"));
        QVERIFY(s->canProcess());
    }

    void processingStaysOffAfterTheTenderTypesFailed()
    {
        POS::multiplePayments = true;
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_POSTenderType"), velksim::Failure::withStatus(500));
        auto *s = open();
        QVERIFY(s);
        QVERIFY(s->paymentCard()->paymentMethods().empty());
        inside(s)._customerId = 1;
        setLines(*s, Json::parse(R"([{"price":5.00,"C_Tax_ID":1000001}])"));
        s->_validateForm();
        QVERIFY(!s->canProcess());
    }

    // --- price checks ---

    void pricesConfirmed_data()
    {
        QTest::addColumn<double>("builtAt");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QByteArray>("priceStd"); // a reply of the product view with this price member; none: the server's own
        QTest::newRow("same price") << 4.25 << false << true << "valid" << "" << QByteArray();
        // 4.249 rounds to the server's 4.25
        QTest::newRow("same after rounding") << 4.249 << false << true << "valid" << "" << QByteArray();
        QTest::newRow("changed") << 4.00 << false << false << "changed"
                                 << "Actualice los precios modificados antes de procesar la orden." << QByteArray();
        QTest::newRow("server fails") << 4.25 << true << false << "error"
                                      << "No se pudieron validar los precios de los productos. Intente nuevamente."
                                      << QByteArray();
        // the server lists the product without a readable price: refused, never sold at 0
        for (const auto &[name, priceStd] : {std::pair{"price missing", R"(,"PriceList":4.25)"}, std::pair{"price null", R"(,"PriceStd":null)"},
                                             std::pair{"price text", R"(,"PriceStd":"precio")"},
                                             std::pair{"price negative", R"(,"PriceStd":-4.25)"}})
            QTest::newRow(name) << 4.25 << false << false << "error" << "El producto no tiene precio en la lista de precios"
                                << QByteArray(priceStd);
    }
    void pricesConfirmed()
    {
        QFETCH(double, builtAt);
        QFETCH(bool, fail);
        QFETCH(bool, valid);
        QFETCH(QString, state);
        QFETCH(QString, toast);
        QFETCH(QByteArray, priceStd);
        auto *s = open();
        QVERIFY(s);
        Json line = Json::parse(R"({"id":1000000,"name":"Arroz","quantity":1,"C_Tax_ID":1000001,"fromCache":true})");
        line["price"] = builtAt;
        line["catalogPriceAtAdd"] = builtAt;
        setLines(*s, Json::array({line, line}));
        if (fail)
            fx->sim().failNext("GET", kProductView, velksim::Failure::withStatus(500));
        if (!priceStd.isNull())
            fx->sim().failNext("GET", kProductView,
                               velksim::Failure::withStatus(200, R"({"records":[{"M_Product_ID":1000000,"Name":"Arroz","C_TaxCategory_ID":1000000)"
                                                                     + priceStd + "}]}"));
        s->lines()._startPriceValidation(inside(s)._invoiceLines[0]);
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("pending"));
        QVERIFY(!s->lines().pendingPriceChecks().empty());
        // the final check waits for the running one
        QCOMPARE(test::run(s->lines()._ensurePricesValid()), valid);
        QVERIFY(s->lines().pendingPriceChecks().empty());
        for (const auto &l : inside(s)._invoiceLines)
            QCOMPARE(l.priceSyncState(), state);
        QCOMPARE(lastToast(), toast);
        if (state == u"changed") {
            QCOMPARE(s->lines().all()[0].toJson()["serverPrice"], Json(4.25));
            QVERIFY(s->hasChangedPrice());
            inside(s)._customerId = 1;
            s->_validateForm();
            QVERIFY(!s->canProcess());
        }
        if (valid)
            QCOMPARE(s->lines().all()[1].toJson()["fromCache"], Json(false));
    }

    // A check that failed is retried by the final check; when the retry confirms the price the
    // sale goes on.
    void failedCheckIsRetried()
    {
        auto *s = open();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"id":1000000,"price":4.25,"catalogPriceAtAdd":4.25,"C_Tax_ID":1000001,"fromCache":true}])"));
        fx->sim().failNext("GET", kProductView, velksim::Failure::drop());
        s->lines()._startPriceValidation(inside(s)._invoiceLines[0]);
        QVERIFY(settle([s] { return s->lines().pendingPriceChecks().empty(); }));
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("error"));
        fx->sim().clearFailures();
        QVERIFY(test::run(s->lines()._ensurePricesValid()));
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("valid"));
        QVERIFY(toastTexts().isEmpty());
    }

    // A line parked while its check ran comes back "pending" with no check behind it: the final
    // check starts one instead of refusing for ever.
    void stalePendingLineIsCheckedAgain()
    {
        auto *s = open();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"id":1000000,"price":4.25,"catalogPriceAtAdd":4.25,"C_Tax_ID":1000001,
                                     "fromCache":true,"priceSyncState":"pending"}])"));
        QVERIFY(s->lines().pendingPriceChecks().empty());
        const int before = fx->sim().countRequests(kProductView, "GET");
        QVERIFY(test::run(s->lines()._ensurePricesValid()));
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("valid"));
        QCOMPARE(fx->sim().countRequests(kProductView, "GET"), before + 1);
    }

    // While a check runs, the final check waits for it and refuses when it ends unconfirmed.
    void refusedWhileACheckEndsUnconfirmed()
    {
        auto *s = open();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"id":1000000,"price":4.25,"catalogPriceAtAdd":4.25,"C_Tax_ID":1000001,"fromCache":true}])"));
        velksim::Failure slow = velksim::Failure::withStatus(500);
        slow.delayMs = 400;
        fx->sim().failNext("GET", kProductView, slow);
        const int before = fx->sim().countRequests(kProductView, "GET");
        s->lines()._startPriceValidation(inside(s)._invoiceLines[0]);
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("pending"));
        QVERIFY(!test::run(s->lines()._ensurePricesValid()));
        QCOMPARE(s->lines().all()[0].priceSyncState(), QStringLiteral("error"));
        QCOMPARE(lastToast(), QStringLiteral("No se pudieron validar los precios de los productos. Intente nuevamente."));
        // the waiting check started no second request
        QCOMPARE(fx->sim().countRequests(kProductView, "GET"), before + 1);
    }

    // Two checks of one product overlap and the earlier one ends first: the later one's entry
    // stays, so the final check still waits for it.
    void overlappingChecksKeepTheLaterEntry()
    {
        auto *s = open();
        QVERIFY(s);
        // the price list's version is known before the checks start
        QVERIFY(test::run(ProductRepository::instance().refreshProduct(std::nullopt, kRice)).has_value());
        // and the suggestions' reload after that refresh is over
        QTRY_VERIFY_WITH_TIMEOUT(!inside(s)._isReloadingProducts, velk::test::kEventWaitMs);
        QVERIFY(test::requestsSettled());
        setLines(*s, Json::parse(R"([{"id":1000000,"price":4.25,"catalogPriceAtAdd":4.25,"C_Tax_ID":1000001,"fromCache":true},
                                     {"id":1000000,"price":4.25,"catalogPriceAtAdd":4.25,"C_Tax_ID":1000001,"fromCache":true}])"));
        // both checks' answers held by the server, the first one's let go first
        const auto held = velksim::Failure::heldUntilReleased(velksim::Failure::delay(0));
        fx->sim().failNext("GET", kProductView, held);
        fx->sim().failNext("GET", kProductView, held);
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        const int before = fx->sim().countRequests(kProductView, "GET");
        s->lines()._startPriceValidation(inside(s)._invoiceLines[0]);
        QVERIFY(settle([this] { return fx->sim().heldCount() == 1; }));
        s->lines()._startPriceValidation(inside(s)._invoiceLines[1]);
        QVERIFY(settle([this] { return fx->sim().heldCount() == 2; }));
        fx->sim().releaseHeld(1);
        // the first check has ended; the second still runs and holds the entry
        QVERIFY(settle([s] { return s->lines().all()[0].priceSyncState() == u"valid"; }));
        QCOMPARE(s->lines().pendingPriceChecks().count(kRice), std::size_t(1));
        QVERIFY(!s->lines().pendingPriceChecks().at(kRice).isFinished());
        auto ensured = s->lines()._ensurePricesValid();
        fx->sim().releaseHeld();
        QVERIFY(test::run(std::move(ensured)));
        QVERIFY(s->lines().pendingPriceChecks().empty());
        QCOMPARE(fx->sim().countRequests(kProductView, "GET"), before + 2);
    }

    // --- Yappy requests ---

    void qrRequestShape_data()
    {
        QTest::addColumn<QString>("orderId");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("body");
        QTest::newRow("no next number") << QString() << 12.5
                                        << R"({"body":{"charge_amount":{"sub_total":12.5,"tax":0.0,"tip":0,"discount":0,"total":12.5}}})";
        QTest::newRow("empty next number") << QStringLiteral("") << 3.0
                                           << R"({"body":{"charge_amount":{"sub_total":3.0,"tax":0.0,"tip":0,"discount":0,"total":3.0}}})";
        QTest::newRow("with next number") << QStringLiteral("10234") << 0.35
                                          << R"({"body":{"charge_amount":{"sub_total":0.35,"tax":0.0,"tip":0,"discount":0,"total":0.35},"order_id":"10234"}})";
    }
    void qrRequestShape()
    {
        QFETCH(QString, orderId);
        QFETCH(double, amount);
        QFETCH(QString, body);
        yappyConfig();
        const auto id = orderId.isNull() ? std::nullopt : std::optional<QString>(orderId);
        const YappyQRResult r = test::run(showYappyQR(id, amount, amount, 0.0));
        QVERIFY2(r.success, qPrintable(r.message));
        const auto session = fx->sim().lastRequest(QStringLiteral("/yappy/session/device"), "POST");
        QVERIFY(session);
        QCOMPARE(qstr(dumpJson(session->json())),
                 QStringLiteral(R"({"body":{"device":{"id":"CAJA-BV-01","name":"CAJA-BV-01","user":"CAJA-BV-01"},"group_id":"GRP-VELK-0001"}})"));
        QCOMPARE(session->header("api-key"), kYappyKey.toUtf8());
        QCOMPARE(session->header("secret-key"), kYappySecret.toUtf8());
        QVERIFY(session->header("authorization").isEmpty());
        const auto qr = fx->sim().lastRequest(QStringLiteral("/yappy/qr/generate/DYN"), "POST");
        QVERIFY(qr);
        QCOMPARE(qstr(dumpJson(qr->json())), body);
        QCOMPARE(qr->header("Content-Type"), QByteArray("application/json"));
        // the bare token of the session just opened
        QVERIFY(POS::yappyDeviceToken);
        QCOMPARE(qr->header("authorization"), POS::yappyDeviceToken->toUtf8());
        QCOMPARE(r.transactionId, qstr(yappy().transactions().back().id));
        QCOMPARE(r.hash, qstr(yappy().transactions().back().hash));
        // every code opens a session of its own
        test::run(showYappyQR(id, amount, amount, 0.0));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/yappy/session/device"), "POST"), 2);
    }

    void qrRequestFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind"); // 0 status 500, 1 dropped, 2 HTML page, 3 no keys, 4 no hash
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("log");
        QTest::newRow("session refused") << "/yappy/session/device" << 0 << "Error al abrir la caja de yappi."
                                         << "Error al abrir la caja de yappi: boom";
        QTest::newRow("code refused") << "/yappy/qr/generate/DYN" << 0 << "Error al generar el QR de yappy."
                                      << "Error al generar el QR de yappy: boom";
        QTest::newRow("session dropped") << "/yappy/session/device" << 1 << "Excepción inesperada: " << "";
        QTest::newRow("HTML page with 200") << "/yappy/session/device" << 2 << "Excepción inesperada: " << "";
        QTest::newRow("no keys") << "" << 3 << "Excepción inesperada: No hay sesión iniciada." << "";
        QTest::newRow("code without hash") << "/yappy/qr/generate/DYN" << 4 << "Error al generar el QR de yappy." << "";
    }
    void qrRequestFailures()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, log);
        yappyConfig();
        if (kind == 0)
            fx->sim().failNext("POST", path, velksim::Failure::withStatus(500, "boom", "text/plain"));
        else if (kind == 1)
            fx->sim().failNext("POST", path, velksim::Failure::drop());
        else if (kind == 2)
            fx->sim().failNext("POST", path, velksim::Failure::htmlPage(200));
        else if (kind == 3)
            POS::yappyApiKey.reset();
        else
            fx->sim().failNext("POST", path, velksim::Failure::withStatus(200, R"({"body":{"transactionId":"YQR1"},"status":{"code":"YP-0000"}})"));
        const YappyQRResult r = test::run(showYappyQR(std::nullopt, 5, 5, 0));
        QVERIFY(!r.success);
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        if (!log.isEmpty()) {
            QVERIFY(!CurrentLogMessage::log.empty());
            QCOMPARE(qstr(CurrentLogMessage::log.back()["message"].get<std::string>()), log);
        }
        if (kind == 3)
            QCOMPARE(fx->sim().countRequests(QStringLiteral("/yappy")), 0);
        // never a key in the log
        for (const auto &entry : CurrentLogMessage::log)
            QVERIFY(!qstr(dumpJson(entry)).contains(kYappySecret));
    }

    // Through the screen a refused code shows its message and no dialog.
    void qrFailureShowsAToast()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        fx->sim().failNext("POST", QStringLiteral("/yappy/session/device"), velksim::Failure::withStatus(401));
        s->paymentCard()->amountField(kYappy)->setText(QStringLiteral("5"));
        test::run(s->paymentCard()->yappy()->showQR(kYappy, 5, 5));
        QCOMPARE(lastToast(), QStringLiteral("Error al abrir la caja de yappi."));
        QVERIFY(!s->paymentCard()->isYappyLoading());
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QCOMPARE(Dialogs::instance().count(), 0);
    }

    // The Yappy payment reaches the card only through its contract: a received payment locks its
    // row and has the order reread and checked; once the screen is gone the card is left alone.
    void yappyPaymentWorksThroughItsCard()
    {
        yappyConfig();
        TextController field;
        std::set<qint64> locked;
        int changed = 0;
        int validated = 0;
        bool shown = true;
        YappyPaymentCard card;
        card.field = [&](qint64 id) { return id == kYappy ? &field : nullptr; };
        card.isLocked = [&](qint64 id) { return locked.count(id) > 0; };
        card.lock = [&](qint64 id) { locked.insert(id); };
        card.yappyTender = [] { return std::optional<qint64>(kYappy); };
        card.shown = [&] { return shown; };
        card.documentNo = [] { return std::optional<QString>(); };
        card.changed = [&] { ++changed; };
        card.validate = [&] { ++validated; };
        QObject owner;
        auto *yappy = new YappyPayment(std::move(card), &owner);
        QVERIFY(yappy->available());
        yappy->resume(QString());
        QVERIFY(!yappy->isOpen());
        yappy->resume(QStringLiteral("TX-9"));
        QCOMPARE(yappy->transactionId(), std::optional<QString>(QStringLiteral("TX-9")));
        yappy->paymentReceived(kYappy);
        QCOMPARE(locked, std::set<qint64>{kYappy});
        QCOMPARE(changed, 1);
        QCOMPARE(validated, 1);
        QCOMPARE(lastToast(), uiText(QStringLiteral("yappyPaid")));
        shown = false;
        yappy->paymentReceived(kYappy + 1);
        QCOMPARE(locked, std::set<qint64>{kYappy});
        QCOMPARE(changed, 1);
        yappy->forget();
        QVERIFY(!yappy->isOpen());
    }

    // A code that arrives after the screen closed is not shown and not left open.
    void qrForAClosedScreenIsCancelled()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        fx->sim().failNext("POST", QStringLiteral("/yappy/qr/generate/DYN"), velksim::Failure::delay(300));
        auto flow = s->paymentCard()->yappy()->showQR(kYappy, 5, 5);
        QVERIFY(s->paymentCard()->isYappyLoading());
        Navigator::instance().pop();
        test::run(std::move(flow));
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(settle([&] { return yappy().transactions().back().cancels == 1; }));
        QCOMPARE(yappy().transactions().back().status, std::string("REVERSED"));
    }

    void statusAnswers_data()
    {
        QTest::addColumn<QString>("scripted");
        QTest::addColumn<int>("failure"); // 0 none, 1 status 500, 2 malformed, 3 dropped, 4 HTML
        QTest::addColumn<bool>("paid");
        QTest::newRow("completed") << "COMPLETED" << 0 << true;
        QTest::newRow("pending") << "PENDING" << 0 << false;
        QTest::newRow("declined") << "DECLINED" << 0 << false;
        QTest::newRow("500") << "COMPLETED" << 1 << false;
        QTest::newRow("malformed") << "COMPLETED" << 2 << false;
        QTest::newRow("dropped") << "COMPLETED" << 3 << false;
        QTest::newRow("HTML page") << "COMPLETED" << 4 << false;
    }
    void statusAnswers()
    {
        QFETCH(QString, scripted);
        QFETCH(int, failure);
        QFETCH(bool, paid);
        yappyConfig();
        yappy().scriptNext({scripted.toStdString()});
        const YappyQRResult r = test::run(showYappyQR(std::nullopt, 5, 5, 0));
        QVERIFY(r.success);
        const QString path = QStringLiteral("/yappy/transaction/") + r.transactionId;
        if (failure == 1)
            fx->sim().failNext("GET", path, velksim::Failure::withStatus(500));
        else if (failure == 2)
            fx->sim().failNext("GET", path, velksim::Failure::malformedJson());
        else if (failure == 3)
            fx->sim().failNext("GET", path, velksim::Failure::drop());
        else if (failure == 4)
            fx->sim().failNext("GET", path, velksim::Failure::htmlPage(200));
        QCOMPARE(test::run(checkYappyStatus(r.transactionId)), paid);
        const auto request = fx->sim().lastRequest(path, "GET");
        if (failure != 3) {
            QVERIFY(request);
            QCOMPARE(request->header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
            QCOMPARE(request->header("authorization"), POS::yappyDeviceToken->toUtf8());
        }
    }

    // The transaction id is the service's text: it stays one path segment, whatever it holds.
    void transactionIdIsOnePathSegment()
    {
        yappyConfig();
        POS::yappyDeviceToken = QStringLiteral("token");
        const QString odd = QStringLiteral("TX/1?a=b#c%2F d");
        test::run(yappyTransactionStatus(odd));
        test::run(cancelYappyTransaction(odd));
        for (const QByteArray &method : {QByteArray("GET"), QByteArray("PUT")}) {
            const auto r = fx->sim().lastRequest(QStringLiteral("/yappy/transaction/"), method);
            QVERIFY(r);
            QCOMPARE(r->path, QStringLiteral("/yappy/transaction/") + odd);
            QVERIFY(r->rawQuery.isEmpty());
        }
    }

    // --- the Yappy QR flow against the service ---

    void yappyPaid()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        QVERIFY(s->paymentCard()->yappyAvailable());
        setLines(*s, Json::parse(R"([{"price":12.50,"C_Tax_ID":1000001}])"));
        yappy().scriptNext({"PENDING", "COMPLETED"});
        auto *dialog = showQr(s, QStringLiteral("12.50"));
        QVERIFY(dialog);
        QCOMPARE(dialog->timeText(), QStringLiteral("05:00"));
        QCOMPARE(dialog->amountText(), QStringLiteral("Monto a cobrar: $12.50")); // what the customer is charged
        QVERIFY(dialog->timerRunning());
        const auto &t = yappy().transactions().back();
        QCOMPARE(dialog->transactionId(), qstr(t.id));
        QCOMPARE(dialog->hash(), qstr(t.hash));
        QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(qstr(t.id)));
        QVERIFY(!s->paymentCard()->isYappyLoading());
        QCOMPARE(t.subTotal, 12.5);
        QCOMPARE(t.total, 12.5);
        QVERIFY(dialogClosed());
        QCOMPARE(yappy().transactions().back().polls, 2);
        QCOMPARE(yappy().transactions().back().cancels, 0);
        QVERIFY(paymentLocked(*s, kYappy));
        QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(qstr(t.id)));
        QCOMPARE(text(*s, kYappy), QStringLiteral("12.50"));
        QCOMPARE(lastToast(), QStringLiteral("Pago recibido correctamente"));
        QVERIFY(s->canProcess());
    }

    // A declined payment keeps the dialog open; the cashier's cancel is refused (nothing to
    // reverse), the status confirms the transaction ended unpaid, and it is let go.
    void yappyDeclined()
    {
        const QrFlow flow = startQr({"PENDING", "DECLINED"});
        QVERIFY(flow.dialog);
        auto *s = flow.s;
        auto *dialog = flow.dialog;
        const std::string &id = flow.id;
        QVERIFY(settle([&] { return yappy().transaction(id)->polls >= 3; }));
        QCOMPARE(Dialogs::instance().count(), 1);
        QVERIFY(!dialog->finished());
        dialog->cancel();
        QVERIFY(dialog->finished());
        QVERIFY(dialogClosed());
        QCOMPARE(yappy().transaction(id)->cancels, 1);
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(!paymentLocked(*s, kYappy));
        // nothing was received: the amount leaves with the transaction
        QCOMPARE(text(*s, kYappy), QString());
        QCOMPARE(lastToast(), QStringLiteral("Pago cancelado o tiempo agotado"));
    }

    // The five minutes run on the clock: once they are over the last status is asked, the
    // transaction cancelled and let go.
    void yappyExpires()
    {
        m_clockBase = QDateTime::currentDateTime();
        m_clockOffset = 0;
        Clock::set([this] { return m_clockBase.addSecs(m_clockOffset); });
        const QrFlow flow = startQr({"PENDING"});
        QVERIFY(flow.dialog);
        auto *s = flow.s;
        auto *dialog = flow.dialog;
        const QPointer<YappyQRDialogState> countdown(dialog); // goes with the closed dialog
        const std::string &id = flow.id;
        QVERIFY(settle([&] { return yappy().transaction(id)->polls >= 1; }));
        QVERIFY(dialog->countdown() < 300);
        QVERIFY(dialog->countdown() >= 297);
        QCOMPARE(yappy().transaction(id)->cancels, 0);
        const int pollsBefore = yappy().transaction(id)->polls;
        m_clockOffset = 300;
        QVERIFY(dialogClosed());
        QCOMPARE(yappy().transaction(id)->polls, pollsBefore + 1);
        QCOMPARE(yappy().transaction(id)->cancels, 1);
        QCOMPARE(yappy().transaction(id)->status, std::string("REVERSED"));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QCOMPARE(text(*s, kYappy), QString());
        QCOMPARE(lastToast(), QStringLiteral("Pago cancelado o tiempo agotado"));
        // a late tick finds nothing to do: none is due any more, and one that comes anyway asks nothing
        if (countdown) {
            QVERIFY(!countdown->timerRunning());
            countdown->tick();
        }
        QVERIFY(test::requestsSettled());
        QCOMPARE(yappy().transaction(id)->polls, pollsBefore + 1);
    }

    void yappyCancelled()
    {
        const QrFlow flow = startQr({"PENDING"});
        QVERIFY(flow.dialog);
        auto *s = flow.s;
        auto *dialog = flow.dialog;
        const std::string &id = flow.id;
        dialog->cancel();
        QVERIFY(dialogClosed());
        QCOMPARE(yappy().transaction(id)->cancels, 1);
        QCOMPARE(yappy().transaction(id)->status, std::string("REVERSED"));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(!paymentLocked(*s, kYappy));
        QCOMPARE(text(*s, kYappy), QString());
        QVERIFY(!s->canProcess());
        QCOMPARE(toastTexts(), QStringList{QStringLiteral("Pago cancelado o tiempo agotado")});
    }

    // A Yappy amount is money received only once its QR code is paid: typed alone it holds the
    // sale back and the payment card says why; paid, the sale goes with its transaction.
    void unpaidYappyHoldsTheSaleBack()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":8.00,"C_Tax_ID":1000001}])"));
        type(*s, kYappy, QStringLiteral("8.00"));
        QVERIFY(!s->canProcess());
        QCOMPARE(s->paymentCard()->paymentMessage(), uiText(QStringLiteral("yappyNotCollected")));
        // covered by cash, the typed Yappy amount still holds it back
        type(*s, kCash, QStringLiteral("8.00"));
        QVERIFY(!s->canProcess());
        type(*s, kCash, QString());
        yappy().scriptNext({"COMPLETED"});
        QVERIFY(showQr(s, QStringLiteral("8.00")));
        QVERIFY(dialogClosed());
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->paymentMessage(), QString());
        QCOMPARE(s->salePayments()[0].routingNo, std::optional<QString>(qstr(yappy().transactions().back().id)));
    }

    // A return pays back: its Yappy row offers no QR code to charge, and what it holds is paid
    // back outside the program as for any other refund method.
    void refundOffersNoYappyCharge()
    {
        yappyConfig();
        POS::multiplePayments = true;
        OrderNewPageArgs args;
        args.isRefund = true;
        auto *s = open(args);
        QVERIFY(s);
        inside(s)._customerId = 1000000;
        setLines(*s, Json::parse(R"([{"price":8.00,"C_Tax_ID":1000001}])"));
        type(*s, kYappy, QStringLiteral("8.00"));
        s->paymentCard()->openYappyQR(kYappy);
        // a charge would begin with a request to the service
        QVERIFY(test::requestsSettled());
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(yappy().transactions().empty());
        // Nothing would pay a Yappy refund out: the return is held back until the amount is in
        // another row (it used to go through, a Yappy refund on paper only).
        QVERIFY(!s->canProcess());
        QCOMPARE(s->paymentCard()->paymentMessage(), uiText(u"returnNotByYappy"_s));
        type(*s, kYappy, QString());
        type(*s, kCash, QStringLiteral("8.00"));
        QVERIFY(s->canProcess());
    }

    // A parked Yappy row comes back only as the service says it stands: the resumed ticket asks
    // the service about its transaction before the payment counts, and no sale goes while the
    // transaction is open. An unpaid amount without a transaction holds the sale back; a code
    // paid (before or after the ticket was parked) is received, locked, and lets the sale go; a
    // code still payable holds the sale back whatever the rows hold (also with its amount
    // cleared and the total in cash), until it is paid; a code that ended or was reversed is let
    // go with its amount. (A ticket's transaction used to count as the ticket said, never asked.)
    void resumedTicketAsksTheServiceFirst_data()
    {
        QTest::addColumn<bool>("withCode");   // the ticket holds a transaction
        QTest::addColumn<bool>("received");   // parked as paid: locked
        QTest::addColumn<QString>("status");  // what the service says of it now
        QTest::addColumn<bool>("canProcess");
        QTest::addColumn<bool>("kept");       // the transaction stays the order's
        QTest::addColumn<QString>("yappyText");
        QTest::addColumn<QString>("message");
        QTest::newRow("unpaid, no code") << false << false << "" << false << false << "8.00" << uiText(u"yappyNotCollected"_s);
        QTest::newRow("received, still paid") << true << true << "COMPLETED" << true << true << "8.00" << QString();
        QTest::newRow("received, reversed since") << true << true << "REVERSED" << false << false << "" << uiText(u"paymentSumMustEqualTotal"_s);
        QTest::newRow("open code, paid meanwhile") << true << false << "COMPLETED" << true << true << "8.00" << QString();
        QTest::newRow("open code, still payable") << true << false << "PENDING" << false << true << "8.00" << uiText(u"yappyAskedAfterResume"_s);
        QTest::newRow("open code, expired") << true << false << "EXPIRED" << false << false << "" << uiText(u"paymentSumMustEqualTotal"_s);
    }
    void resumedTicketAsksTheServiceFirst()
    {
        QFETCH(bool, withCode);
        QFETCH(bool, received);
        QFETCH(QString, status);
        QFETCH(bool, canProcess);
        QFETCH(bool, kept);
        QFETCH(QString, yappyText);
        QFETCH(QString, message);
        yappyConfig();
        POS::multiplePayments = true;
        Json data = Json::parse(R"({"customerId":1000000,"invoiceLines":[{"price":8.0,"quantity":1,"C_Tax_ID":1000001}],"payments":{"1000003":"8.00"}})");
        QString id;
        if (withCode) {
            // a code the service issued before the ticket was parked (the program stopped meanwhile)
            const YappyQRResult code = test::run(showYappyQR(std::nullopt, 8, 8, 0));
            QVERIFY(code.success);
            id = code.transactionId;
            yappy().script(id.toStdString(), {status.toStdString()});
            data["yappyTransactionId"] = ustr(id);
            if (received)
                data["lockedPayments"] = Json::array({kYappy});
            POS::yappyDeviceToken.reset();
        }
        HeldTicket t;
        t.id = QStringLiteral("7_1000000");
        t.createdAt = t.updatedAt = QDateTime::currentDateTime();
        t.data = data;
        OrderNewPageArgs args;
        args.heldTicket = t;
        const int asked = fx->sim().countRequests(u"/yappy/transaction"_s, "GET");
        auto *s = open(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() > 0; }));
        if (withCode) {
            // not a payment before the service has answered
            QVERIFY(settle([&] { return fx->sim().countRequests(u"/yappy/transaction"_s, "GET") > asked; }));
            QVERIFY(test::workSettled());
        }
        QCOMPARE(Dialogs::instance().count(), 0); // no code shown again
        QCOMPARE(text(*s, kYappy), yappyText);
        QCOMPARE(s->paymentCard()->yappyTransactionId().has_value(), kept);
        QCOMPARE(paymentLocked(*s, kYappy), canProcess);
        QCOMPARE(s->canProcess(), canProcess);
        QCOMPARE(s->paymentCard()->paymentMessage(), message);
        if (status == u"PENDING") {
            // the code's amount cannot be cleared (it is what the code charges), and with the
            // total in cash beside it there is still no sale while it is open
            ToastMessage::instance().clearHistory();
            type(*s, kYappy, QString());
            QCOMPARE(text(*s, kYappy), u"8.00"_s);
            QCOMPARE(toastTexts(), QStringList{fillPlaceholders(uiText(u"yappyCodeRowKept"_s), {{u"amount"_s, u"$8.00"_s}})});
            type(*s, kCash, QStringLiteral("8.00"));
            QVERIFY(!s->canProcess());
            QCOMPARE(s->paymentCard()->paymentMessage(), uiText(u"yappyAskedAfterResume"_s));
            // the customer pays it: the next question finds it paid, for what the code charged
            type(*s, kCash, QString());
            yappy().script(id.toStdString(), {"COMPLETED"});
            QVERIFY(settle([s] { return paymentLocked(*s, kYappy); }));
            QVERIFY(s->canProcess());
            QCOMPARE(s->paymentCard()->yappy()->receivedAmount(), std::optional<double>(8.0));
        }
    }

    // A ticket parked with a code the service still calls payable, resumed: its Yappy row
    // charging 8.00.
    OrderNewPageState *resumedWithAnOpenCode(QString &transactionId)
    {
        yappyConfig();
        POS::multiplePayments = true;
        const YappyQRResult code = test::run(showYappyQR(std::nullopt, 8, 8, 0));
        if (!code.success)
            return nullptr;
        transactionId = code.transactionId;
        yappy().script(code.transactionId.toStdString(), {"PENDING"});
        HeldTicket t;
        t.id = QStringLiteral("8_1000000");
        t.createdAt = t.updatedAt = QDateTime::currentDateTime();
        t.data = Json::parse(R"({"customerId":1000000,"invoiceLines":[{"price":8.0,"quantity":1,"C_Tax_ID":1000001}],"payments":{"1000003":"8.00"}})");
        t.data["yappyTransactionId"] = ustr(code.transactionId);
        OrderNewPageArgs args;
        args.heldTicket = t;
        auto *s = open(args);
        if (!s || !settle([s] { return s->lineCount() > 0 && s->paymentCard()->yappyOpen(); })
            || !settle([&] { return yappy().transaction(code.transactionId.toStdString())->polls >= 1; }))
            return nullptr;
        return s;
    }

    // The Yappy row's lock as the payment rows draw it.
    static bool rowLocked(OrderNewPageState &s, qint64 id)
    {
        for (const Json &row : rowsAsJson(*s.paymentCard()->paymentRows()))
            if (row.value("methodId", qint64(0)) == id)
                return row.value("locked", false);
        return false;
    }

    // An open code charges what its row held when it was made: until it is paid or voided the
    // row keeps that amount whichever door tries it (another amount typed, the amount cleared,
    // the fill button), saying why; the same amount typed again passes without a word. The row
    // is drawn locked meanwhile (voided, it is free again: openCodeVoidedFreesTheSale).
    void openCodeRowKeepsWhatItCharges_data()
    {
        QTest::addColumn<QString>("door");
        QTest::addColumn<bool>("refused");
        QTest::newRow("another amount typed") << "typed" << true;
        QTest::newRow("amount cleared") << "cleared" << true;
        QTest::newRow("fill button") << "fill" << true;
        QTest::newRow("same amount typed") << "same" << false;
    }
    void openCodeRowKeepsWhatItCharges()
    {
        QFETCH(QString, door);
        QFETCH(bool, refused);
        QString transaction;
        auto *s = resumedWithAnOpenCode(transaction);
        QVERIFY(s);
        QVERIFY(rowLocked(*s, kYappy));
        type(*s, kCash, QStringLiteral("3.00"));
        ToastMessage::instance().clearHistory();
        if (door == u"typed")
            type(*s, kYappy, QStringLiteral("5.00"));
        else if (door == u"cleared")
            type(*s, kYappy, QString());
        else if (door == u"fill")
            s->paymentCard()->fillWithMaximum(kYappy);
        else
            type(*s, kYappy, QStringLiteral("8.00"));
        QCOMPARE(text(*s, kYappy), u"8.00"_s);
        QCOMPARE(toastTexts(), refused ? QStringList{fillPlaceholders(uiText(u"yappyCodeRowKept"_s), {{u"amount"_s, u"$8.00"_s}})}
                                       : QStringList());
        QVERIFY(!s->canProcess());
    }

    // A code still payable after a resume, the total typed in cash beside it: no sale goes until
    // the code is voided with the row's mark, which frees the row for another amount.
    void openCodeVoidedFreesTheSale()
    {
        QString transaction;
        auto *s = resumedWithAnOpenCode(transaction);
        QVERIFY(s);
        type(*s, kCash, QStringLiteral("8.00"));
        QVERIFY(!s->canProcess());
        auto voiding = s->paymentCard()->yappy()->voidPayment(kYappy);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        QCOMPARE(Dialogs::instance().top()->args.value(u"irreversible"_s), QVariant(true));
        Dialogs::instance().answer(true);
        test::run(std::move(voiding));
        QCOMPARE(yappy().transaction(transaction.toStdString())->status, std::string("REVERSED"));
        QVERIFY(!s->paymentCard()->yappyOpen());
        s->_validateForm();
        QVERIFY(s->canProcess());
        // the row is free again: drawn unlocked, it takes another amount without a word
        QVERIFY(!rowLocked(*s, kYappy));
        ToastMessage::instance().clearHistory();
        type(*s, kCash, QString());
        type(*s, kYappy, QStringLiteral("5.00"));
        QCOMPARE(text(*s, kYappy), u"5.00"_s);
        QVERIFY(toastTexts().isEmpty());
    }

    // A Yappy code is never asked for more than is left to pay, as the fill button never fills
    // more: 10.00 typed on a sale of 2.89 is refused with the sentence, and with 1.00 paid in
    // cash 1.90 is refused and 1.89 asks for its code.
    void yappyCodeAboveWhatIsLeftRefused()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":2.70,"C_Tax_ID":1000000}])"));
        QCOMPARE(s->netTotalAmount(), 2.89);
        ToastMessage::instance().clearHistory();
        for (const auto &[cash, typed, refused] : {std::tuple{QString(), u"10.00"_s, true}, std::tuple{u"1.00"_s, u"1.90"_s, true},
                                                   std::tuple{u"1.00"_s, u"1.89"_s, false}}) {
            type(*s, kCash, cash);
            const std::size_t codes = yappy().transactions().size();
            type(*s, kYappy, typed);
            ToastMessage::instance().clearHistory();
            s->paymentCard()->openYappyQR(kYappy);
            if (refused) {
                QVERIFY(test::requestsSettled());
                QCOMPARE(yappy().transactions().size(), codes);
                QCOMPARE(Dialogs::instance().count(), 0);
                const QString left = cash.isEmpty() ? u"$2.89"_s : u"$1.89"_s;
                QCOMPARE(toastTexts(), QStringList{fillPlaceholders(uiText(u"yappyAboveRemaining"_s), {{u"left"_s, left}})});
            } else {
                QVERIFY(settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"YappyQRDialog"; }));
                QCOMPARE(yappy().transactions().back().total, 1.89);
                Dialogs::instance().dismissAll();
            }
        }
    }

    // "Anular pago" on the red mark of a Yappy payment received: the payment is voided on the
    // service and its row is free again (no longer read-only), so the amount may be typed anew.
    // (The row used to stay locked after the void.)
    void voidedYappyRowIsFreeAgain()
    {
        auto *s = paidByYappy();
        QVERIFY(s);
        const QString id = *s->paymentCard()->yappyTransactionId();
        auto voiding = s->paymentCard()->yappy()->voidPayment(kYappy);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        QCOMPARE(Dialogs::instance().top()->args.value(u"message"_s).toString(), u"Se anulará el pago Yappy recibido de $5.00"_s);
        Dialogs::instance().answer(true);
        test::run(std::move(voiding));
        QCOMPARE(yappy().transaction(id.toStdString())->status, std::string("REVERSED"));
        QVERIFY(!paymentLocked(*s, kYappy));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(!s->paymentCard()->paymentRowList().empty());
        for (const PaymentRow &row : s->paymentCard()->paymentRowList())
            if (row.id == kYappy)
                QVERIFY(!row.locked);
        type(*s, kYappy, QStringLiteral("3.00"));
        QCOMPARE(text(*s, kYappy), QStringLiteral("3.00"));
        QCOMPARE(lastToast(), QStringLiteral("Pago anulado correctamente"));
    }

    // A global discount typed beside a Yappy payment received goes as far as the payment lets it
    // (what is left to pay never falls below it) and the refusal says the way to a larger one;
    // the rest is paid in cash and the sale may go.
    void discountBesideAReceivedPaymentHasAWayOut()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":10.00,"C_Tax_ID":1000000}])"));
        yappy().scriptNext({"COMPLETED"});
        QVERIFY(showQr(s, QStringLiteral("6.00")));
        QVERIFY(dialogClosed());
        QVERIFY(paymentLocked(*s, kYappy));
        ToastMessage::instance().clearHistory();
        type(*s, kGlobal, QStringLiteral("5.00"));
        QVERIFY(money::cents(s->netTotalAmount()) >= money::cents(6.00));
        QVERIFY(money::cents(s->paymentCard()->_controllerAmount(kGlobal)) < money::cents(5.00));
        QCOMPARE(toastTexts(), QStringList{fillPlaceholders(uiText(u"yappyLimitsDiscount"_s), {{u"amount"_s, u"$6.00"_s}})});
        QVERIFY(paymentLocked(*s, kYappy));
        QCOMPARE(text(*s, kYappy), QStringLiteral("6.00"));
        s->paymentCard()->fillWithMaximum(kCash);
        QVERIFY(s->canProcess());
    }

    // A transaction that ends reversed (voided from anywhere) leaves every holder at once: the
    // order on the screen loses the payment, and a parked ticket holding it loses it too.
    void reversedTransactionLeavesEveryHolder()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":4.00,"C_Tax_ID":1000001}])"));
        yappy().scriptNext({"COMPLETED"});
        QVERIFY(showQr(s, QStringLiteral("4.00")));
        QVERIFY(dialogClosed());
        const QString id = *s->paymentCard()->yappyTransactionId();
        HeldTicket parked;
        parked.id = QStringLiteral("9_1000000");
        parked.createdAt = parked.updatedAt = QDateTime::currentDateTime();
        parked.data = Json::parse(R"({"customerId":1000000,"invoiceLines":[{"price":4.0,"quantity":1,"C_Tax_ID":1000001}],
            "payments":{"1000003":"4.00"},"lockedPayments":[1000003],"paymentDetails":[{"id":1000003,"name":"Yappy","amount":"4.00"}]})");
        parked.data["yappyTransactionId"] = ustr(id);
        test::run(HeldTicketStore::instance().save(parked));
        QVERIFY(test::run(YappyTransactions::instance().voidTransaction(id)));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(!paymentLocked(*s, kYappy));
        QCOMPARE(text(*s, kYappy), QString());
        QVERIFY(!s->canProcess());
        const auto tickets = test::run(HeldTicketStore::instance().load());
        const auto stored = std::find_if(tickets.begin(), tickets.end(), [](const HeldTicket &t) { return t.id == u"9_1000000"; });
        QVERIFY(stored != tickets.end());
        QCOMPARE(jsonString(stored->data, "yappyTransactionId"), std::optional<QString>());
        QCOMPARE(stored->data["lockedPayments"], Json::array());
        QCOMPARE(stored->data["payments"]["1000003"], Json(""));
        QCOMPARE(stored->data["paymentDetails"], Json::array());
    }

    // The customer paid just as the cashier cancelled: the service refuses to reverse a settled
    // payment, the status says COMPLETED, and the payment counts as received.
    void yappyCancelRefusedBecausePaid()
    {
        const QrFlow flow = startQr({"PENDING"});
        QVERIFY(flow.dialog);
        auto *s = flow.s;
        auto *dialog = flow.dialog;
        const std::string &id = flow.id;
        QVERIFY(settle([&] { return yappy().transaction(id)->polls >= 1; }));
        yappy().script(id, {"COMPLETED"});
        yappy().transaction(id)->cancelCode = "YP-0014";
        dialog->cancel();
        QVERIFY(dialogClosed());
        QCOMPARE(yappy().transaction(id)->cancels, 1);
        QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(qstr(id)));
        QVERIFY(paymentLocked(*s, kYappy));
        QCOMPARE(lastToast(), QStringLiteral("Pago recibido correctamente"));
        QVERIFY(!toastTexts().contains(QStringLiteral("Pago cancelado o tiempo agotado")));
    }

    // A refused cancellation of a transaction the service has ended without payment: nothing is
    // left to void, so its id is let go.
    void yappyCancelRefusedAfterItEnded()
    {
        const QrFlow flow = startQr({"PENDING"});
        QVERIFY(flow.dialog);
        auto *s = flow.s;
        const std::string &id = flow.id;
        QVERIFY(settle([&] { return yappy().transaction(id)->polls >= 1; }));
        yappy().script(id, {"EXPIRED"});
        yappy().transaction(id)->cancelCode = "YP-0014";
        flow.dialog->cancel();
        QVERIFY(dialogClosed());
        QCOMPARE(yappy().transaction(id)->cancels, 1);
        QVERIFY(settle([s] { return !s->paymentCard()->yappyTransactionId(); }));
        QVERIFY(!paymentLocked(*s, kYappy));
        QCOMPARE(lastToast(), QStringLiteral("Pago cancelado o tiempo agotado"));
    }

    // A refused cancellation of a transaction that may still be paid keeps its id; the row's void
    // button tries again.
    void yappyCancelRefusedWhilePending()
    {
        fx->sim().yappy().settings().cancelPendingWorks = false;
        const QrFlow flow = startQr({"PENDING"});
        QVERIFY(flow.dialog);
        auto *s = flow.s;
        auto *dialog = flow.dialog;
        const std::string &id = flow.id;
        dialog->cancel();
        QVERIFY(dialogClosed());
        QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(qstr(id)));
        QVERIFY(!paymentLocked(*s, kYappy));
        QCOMPARE(lastToast(), QStringLiteral("No se pudo cancelar la transacción Yappy. Intente anularla nuevamente."));

        // the row's void: the cashier says no first, then yes
        auto refused = s->paymentCard()->yappy()->voidPayment(kYappy);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("ConfirmDialog"));
        QCOMPARE(Dialogs::instance().top()->args.value(QStringLiteral("title")).toString(),
                 QStringLiteral("¿Cancelar Transacción Yappy?"));
        Dialogs::instance().answer(false);
        test::run(std::move(refused));
        QCOMPARE(yappy().transaction(id)->cancels, 1);

        yappy().settings().cancelPendingWorks = true;
        auto voided = s->paymentCard()->yappy()->voidPayment(kYappy);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        test::run(std::move(voided));
        QCOMPARE(yappy().transaction(id)->cancels, 2);
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QCOMPARE(text(*s, kYappy), QStringLiteral("0.0"));
        QCOMPARE(lastToast(), QStringLiteral("Pago anulado correctamente"));
        QCOMPARE(ToastMessage::instance().history().last().type, ToastType::help);
    }

    // The row's void refused silently leaves everything in place.
    void rowVoidRefusedChangesNothing()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        yappy().scriptNext({"COMPLETED"});
        const YappyQRResult r = test::run(showYappyQR(std::nullopt, 5, 5, 0));
        QVERIFY(test::run(checkYappyStatus(r.transactionId)));
        yappy().transaction(r.transactionId.toStdString())->settled = true;
        inside(s).yappy.transactionId = r.transactionId;
        s->paymentCard()->amountField(kYappy)->setText(QStringLiteral("5.00"));
        inside(s)._lockedPayments.insert(kYappy);
        ToastMessage::instance().clearHistory();
        auto voiding = s->paymentCard()->yappy()->voidPayment(kYappy);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        test::run(std::move(voiding));
        QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(r.transactionId));
        QCOMPARE(text(*s, kYappy), QStringLiteral("5.00"));
        QVERIFY(paymentLocked(*s, kYappy));
        QVERIFY(toastTexts().isEmpty());
    }

    // A void whose answer goes missing (a 502, the service reversing it later) leaves the
    // payment neither kept nor voided: the sale does not go, a change that would void it is
    // refused with the sentence that says so (never "no se pudo anular"), and the payment stays
    // as it stood; once the service shows the transaction reversed, the payment leaves the screen.
    void voidLeftUnknownClosesEveryDoor()
    {
        auto *s = paidByYappy();
        QVERIFY(s);
        const QString id = *s->paymentCard()->yappyTransactionId();
        fx->sim().failNext("PUT", u"/yappy/transaction/"_s,
                           velksim::Failure::answerNowCommitWhenReleased(velksim::Failure::htmlPage(502)));
        ToastMessage::instance().clearHistory();
        auto voiding = s->paymentCard()->yappy()->voidPayment(kYappy);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        test::run(std::move(voiding));
        const QString unknown = YappyTransactions::voidNotKnownYet(id);
        QVERIFY(!unknown.isEmpty());
        QCOMPARE(toastTexts(), QStringList{unknown});
        QVERIFY(YappyTransactions::instance().voidUnderWay(id));
        QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(id));
        QVERIFY(paymentLocked(*s, kYappy));
        type(*s, kCash, QString());
        s->_validateForm();
        QVERIFY(!s->canProcess());
        QCOMPARE(s->paymentCard()->paymentMessage(), uiText(u"yappyVoidUnderWay"_s));

        // a change that would void it again is refused with the sentence, and no question asked
        ToastMessage::instance().clearHistory();
        QVERIFY(!test::run(s->paymentCard()->_resetPaymentsForProductChange(PaymentGuard::Door::LineChange)));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(toastTexts(), QStringList{unknown});
        QCOMPARE(fx->sim().countRequests(u"/yappy/transaction/"_s, "PUT"), 1);

        // the service reverses it later; the next check finds it, and the screen lets it go
        fx->sim().releaseHeld();
        QCOMPARE(yappy().transaction(id.toStdString())->status, std::string("REVERSED"));
        test::run(PendingSaleChecks::instance().check());
        QVERIFY(!YappyTransactions::instance().voidUnderWay(id));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(!paymentLocked(*s, kYappy));
        QCOMPARE(yappy().transaction(id.toStdString())->cancels, 1);
    }

    // --- a whole payment ---

    // 100.00 at 7 % and 20.00 exempt: total 127.00. Retiree 25 % of it, 31.75, is reached by the
    // base 29.67 (70.33 x 7 % = 4.9231 -> 4.92); the global 10.00 on top by the base 9.35
    // (60.98 x 7 % = 4.2686 -> 4.27). Total to pay 120 - 39.02 + 4.27 = 85.25; Yappy 50.00
    // and cash 40.00 give 4.75 change.
    void wholePaymentValidates()
    {
        yappyConfig();
        auto *s = openTerminal();
        QVERIFY(s);
        setLines(*s, Json::parse(R"([{"price":100.00,"quantity":1,"C_Tax_ID":1000000},
                                     {"price":10.00,"quantity":2,"C_Tax_ID":1000001}])"));
        QCOMPARE(s->total(), 127.00);
        type(*s, kGlobal, QStringLiteral("10.00"));
        QCOMPARE(text(*s, kGlobal), QStringLiteral("10.00"));
        test::run(s->paymentCard()->_applyRetireDiscount(kRetiree));
        QCOMPARE(text(*s, kRetiree), QStringLiteral("31.75"));
        QCOMPARE(text(*s, kGlobal), QStringLiteral("10.00"));
        QCOMPARE(discountLinesText(s->paymentCard()->_buildDiscountLines()),
                 QStringLiteral(R"([{"Amount":29.67,"EffectiveAmount":31.75,"MethodId":1000005},)"
                                R"({"Amount":9.35,"EffectiveAmount":10.0,"MethodId":1000006}])"));
        QCOMPARE(s->netTotalAmount(), 85.25);
        const auto summary = s->paymentCard()->specialDiscountSummary();
        QCOMPARE(summary.size(), std::size_t(2));
        QCOMPARE(summary[0], std::make_pair(QStringLiteral("Descuento Jubilado"), 31.75));
        QCOMPARE(summary[1], std::make_pair(QStringLiteral("Descuento Global"), 10.00));

        yappy().scriptNext({"COMPLETED"});
        QVERIFY(showQr(s, QStringLiteral("50.00")));
        QVERIFY(dialogClosed());
        QVERIFY(paymentLocked(*s, kYappy));
        QVERIFY(!s->canProcess());
        type(*s, kCash, QStringLiteral("40"));
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 4.75);
        // filling the card would add nothing: the payments already cover it
        s->paymentCard()->fillWithMaximum(kCard);
        QCOMPARE(text(*s, kCard), QStringLiteral("0.00"));
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 4.75);
        QVERIFY(test::run(s->lines()._ensurePricesValid()));
    }

    // --- QML ---

    void paymentRowsLoad_data()
    {
        QTest::addColumn<int>("variant"); // 0 loading, 1 rows, 2 Yappy open and locks, 3 refund
        QTest::newRow("loading") << 0;
        QTest::newRow("rows") << 1;
        QTest::newRow("yappy open") << 2;
        QTest::newRow("refund") << 3;
    }
    void paymentRowsLoad()
    {
        QFETCH(int, variant);
        discountConfig();
        POS::yappyApiKey = kYappyKey;
        POS::yappySecretKey = kYappySecret;
        OrderNewPageArgs args;
        args.isRefund = variant == 3;
        auto *state = new OrderNewPageState(args, this);
        if (variant != 0)
            withTenders(state);
        setLines(*state, Json::parse(R"([{"price":50.00,"C_Tax_ID":1000001}])"));
        inside(state)._customerId = 1;
        if (variant >= 1) {
            state->paymentCard()->amountField(kCash)->setText(QStringLiteral("60"));
            state->paymentCard()->amountField(kYappy)->setText(QStringLiteral("5"));
            state->paymentCard()->amountField(kGlobal)->setText(QStringLiteral("2.00"));
        }
        if (variant == 2) {
            inside(state).yappy.transactionId = QStringLiteral("YQR000000001");
            inside(state)._lockedPayments.insert(kYappy);
            inside(state)._lockedPayments.insert(kRetiree);
            inside(state).yappy.loading = true;
        }
        state->_validateForm();
        const QStringList warnings =
            test::loadQmlOffscreen(QStringLiteral("PaymentRows"), {{"state", QVariant::fromValue<QObject *>(state)}}, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        delete state;
    }

    void yappyDialogLoads()
    {
        auto *state = new YappyQRDialogState(nullptr, kYappy, QStringLiteral("hash-of-the-payment"),
                                             QStringLiteral("YQR000000001"), 3.74, this);
        const QStringList warnings = test::loadQmlOffscreen(
            QStringLiteral("YappyQRDialog"),
            {{"handle", 1}, {"args", QVariantMap()}, {"state", QVariant::fromValue<QObject *>(state)}}, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        delete state;
    }

    // An amount typed in a row tells QML about the totals and the payments only: the lines, the
    // customer, the catalogue, the loading flags and Yappy are not reread.
    void aPaymentEditNotifiesItsConcernsOnly()
    {
        auto *state = new OrderNewPageState(OrderNewPageArgs{}, this);
        readyToPay(state);
        // what the screen queued meanwhile (its line model's sync, its first loaders) runs first
        QCoreApplication::sendPostedEvents();
        QSignalSpy lines(state, &OrderNewPageState::linesChanged);
        QSignalSpy totals(state, &OrderNewPageState::totalsChanged);
        QSignalSpy payments(state, &OrderNewPageState::paymentsChanged);
        QSignalSpy customer(state, &OrderNewPageState::customerChanged);
        QSignalSpy loading(state, &OrderNewPageState::loadingChanged);
        QSignalSpy yappy(state->paymentCard(), &PaymentCardState::yappyChanged);
        QSignalSpy catalogue(state, &OrderNewPageState::catalogueChanged);
        // the payment card's own: its figures and its rows, not its loading flag
        QSignalSpy coverage(state->paymentCard(), &PaymentCardState::coverageChanged);
        QSignalSpy rows(state->paymentCard(), &PaymentCardState::paymentsChanged);
        QSignalSpy cardLoading(state->paymentCard(), &PaymentCardState::loadingChanged);
        type(*state, kCash, QStringLiteral("60"));
        QCOMPARE(totals.count(), 1);
        QCOMPARE(payments.count(), 1);
        QCOMPARE(lines.count() + customer.count() + loading.count() + yappy.count() + catalogue.count(), 0);
        QCOMPARE(coverage.count(), 1);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(cardLoading.count(), 0);
        QCOMPARE(state->paymentCard()->changeAmount(), 10.00);
    }

    // The payment rows' model: typing changes no row, a lock is one dataChanged of its row, a
    // new tender type one inserted row where it stands, a withdrawn one one removed row.
    void paymentRowsModelSignals()
    {
        discountConfig();
        auto *state = new OrderNewPageState(OrderNewPageArgs{}, this);
        readyToPay(state);
        auto in = inside(state);
        OrderPaymentRowsModel *model = state->paymentCard()->paymentRows();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto ids = [model] {
            QList<qint64> out;
            for (const auto &row : model->rows())
                out << row.id;
            return out;
        };
        QCOMPARE(ids(), (QList<qint64>{1000005, 1000006, 1000000, 1000001, 1000003}));
        QCOMPARE(model->rowAt(0).value(QStringLiteral("heading")).toString(), QStringLiteral("discounts"));
        QCOMPARE(model->rowAt(2).value(QStringLiteral("heading")).toString(), QStringLiteral("paymentMethods"));
        QVERIFY(model->rowAt(2).value(QStringLiteral("spaceBefore")).toBool());
        QVERIFY(model->rowAt(2).value(QStringLiteral("isCash")).toBool());
        QCOMPARE(model->rowAt(2).value(QStringLiteral("field")).value<QObject *>(),
                 state->paymentCard()->amountField(kCash));
        // every row as the card draws it
        VELK_COMPARE_GOLDEN_JSON(rowsAsJson(*model), QStringLiteral("payment_rows/with_discounts.json"));

        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        const auto moves = [&] { return changed.count() + inserted.count() + removed.count() + reset.count(); };

        type(*state, kCash, QStringLiteral("20"));
        QCOMPARE(moves(), 0);

        in._lockedPayments.insert(kYappy);
        state->_validateForm();
        QCOMPARE(moves(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 4);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 4);
        QVERIFY(model->index(4).data(OrderPaymentRowsModel::LockedRole).toBool());
        QVERIFY(!model->index(3).data(OrderPaymentRowsModel::LockedRole).toBool());

        auto cheque = PaymentMethodRecord::fromServer(
            Json::parse(R"({"id":1000004,"Name":"Cheque","TenderType":{"id":"K","identifier":"Check"}})"));
        QVERIFY(cheque);
        in._paymentMethods.insert(in._paymentMethods.begin() + 2, *cheque);
        in._paymentControllers.add(cheque->id, state);
        in.setState();
        QCOMPARE(moves(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 4);
        QCOMPARE(model->index(4).data(OrderPaymentRowsModel::NameRole).toString(), QStringLiteral("Cheque"));
        QCOMPARE(ids(), (QList<qint64>{1000005, 1000006, 1000000, 1000001, 1000004, 1000003}));

        in._paymentMethods.erase(in._paymentMethods.begin() + 1); // the card
        in.setState();
        QCOMPARE(moves(), 3);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 3);
        QCOMPARE(ids(), (QList<qint64>{1000005, 1000006, 1000000, 1000004, 1000003}));
    }

    // The rows stay the same items while the state changes (a field keeps its focus while the
    // cashier types), and their buttons reach the state.
    void paymentRowsFollowTheState()
    {
        discountConfig();
        POS::yappyApiKey = kYappyKey;
        POS::yappySecretKey = kYappySecret;
        auto *state = new OrderNewPageState(OrderNewPageArgs{}, this);
        readyToPay(state);

        test::WarningCollector warnings;
        {
            QQmlEngine engine;
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velk/PaymentRows.qml")));
            std::unique_ptr<QObject> root(
                component.createWithInitialProperties({{"state", QVariant::fromValue<QObject *>(state)}}));
            QVERIFY2(root, qPrintable(component.errorString()));
            QQuickWindow window;
            window.resize(600, 900);
            auto *item = qobject_cast<QQuickItem *>(root.get());
            QVERIFY(item);
            item->setParentItem(window.contentItem());
            item->setWidth(600);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window, velk::test::kEventWaitMs));

            // a terminal whose server has tender types (only now: the state's own loader of them
            // would otherwise run, and never end on a screen that is not shown)
            POS::multiplePayments = true;
            QPointer<QQuickItem> cashRow = findItem(item, QStringLiteral("paymentRow_1000000"));
            QVERIFY(cashRow);
            // discounts first (retiree, then global), then the payments in list order
            QCOMPARE(itemNames(item, u"paymentRow_"),
                     (QStringList{"paymentRow_1000005", "paymentRow_1000006", "paymentRow_1000000",
                                  "paymentRow_1000001", "paymentRow_1000003"}));

            type(*state, kCash, QStringLiteral("60"));
            // the change shows; a row let go for it would be deleted once the queued deletions run
            const auto changeShown = [item] {
                QQuickItem *c = findItem(findItem(item, QStringLiteral("paymentRow_1000000")), QStringLiteral("changeAmount"));
                return c && c->isVisible();
            };
            QTRY_VERIFY(changeShown());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(cashRow);
            QCOMPARE(findItem(item, QStringLiteral("paymentRow_1000000")), cashRow.data());
            QQuickItem *change = findItem(cashRow, QStringLiteral("changeAmount"));
            QVERIFY(change);
            QVERIFY(change->isVisible());
            QCOMPARE(change->property("text").toString(), QStringLiteral("Vuelto: $10.00"));
            QVERIFY(!findItem(item, QStringLiteral("paymentMessage"))->isVisible());

            // the fill button of the card row
            type(*state, kCash, QString());
            QTRY_VERIFY(findItem(item, QStringLiteral("paymentMessage"))->isVisible());
            QQuickItem *cardRow = findItem(item, QStringLiteral("paymentRow_1000001"));
            QQuickItem *fill = findItem(cardRow, QStringLiteral("fillWithMaximum"));
            QVERIFY(fill);
            QVERIFY(QMetaObject::invokeMethod(fill, "clicked"));
            QCOMPARE(text(*state, kCard), QStringLiteral("50.00"));

            // the Yappy row: the QR button while nothing is open, the void button once it is
            QQuickItem *yappyRow = findItem(item, QStringLiteral("paymentRow_1000003"));
            QQuickItem *qr = findItem(yappyRow, QStringLiteral("showYappyQR"));
            QQuickItem *voidButton = findItem(yappyRow, QStringLiteral("cancelYappy"));
            QVERIFY(qr && voidButton);
            QVERIFY(!qr->isVisible());
            state->paymentCard()->amountField(kYappy)->setText(QStringLiteral("5"));
            QTRY_VERIFY(qr->isVisible());
            QVERIFY(!voidButton->isVisible());
            QQuickItem *yappyFill = findItem(yappyRow, QStringLiteral("fillWithMaximum"));
            QVERIFY(yappyFill && yappyFill->isVisible());
            inside(state).yappy.transactionId = QStringLiteral("YQR1");
            inside(state).setState();
            state->_validateForm();
            QTRY_VERIFY(voidButton->isVisible());
            QVERIFY(!qr->isVisible());
            // with its code open the Yappy row offers no fill button (the code charges what the
            // row holds), nor once paid and locked
            QTRY_VERIFY(!yappyFill->isVisible());
            inside(state)._lockedPayments.insert(kYappy);
            state->_validateForm();
            QTRY_VERIFY(!yappyFill->isVisible());

            // the global discount row goes through the clamp: 90 on 50.00 shows the room (the
            // Yappy payment let go first: a payment received limits the discount too)
            inside(state)._lockedPayments.remove(kYappy);
            inside(state).yappy.transactionId.reset();
            state->paymentCard()->amountField(kYappy)->clear();
            QQuickItem *globalRow = findItem(item, QStringLiteral("paymentRow_1000006"));
            QQuickItem *field = findItem(globalRow, QStringLiteral("amountField"));
            QVERIFY(field);
            state->paymentCard()->amountField(kGlobal)->setText(QStringLiteral("90"));
            QVERIFY(QMetaObject::invokeMethod(field, "changed", Q_ARG(QString, QStringLiteral("90"))));
            QCOMPARE(text(*state, kGlobal), QStringLiteral("50.00"));
            QQuickItem *remove = findItem(globalRow, QStringLiteral("removeDiscount"));
            QVERIFY(remove);
            QTRY_VERIFY(remove->isVisible());
            QVERIFY(QMetaObject::invokeMethod(remove, "clicked"));
            QCOMPARE(text(*state, kGlobal), QStringLiteral("0.00"));
            // the retiree field is read-only, the others are not until locked
            QCOMPARE(findItem(findItem(item, QStringLiteral("paymentRow_1000005")), QStringLiteral("amountField"))
                         ->property("readOnly").toBool(), true);
            QCOMPARE(field->property("readOnly").toBool(), false);
            inside(state)._lockedPayments.insert(kGlobal);
            state->_validateForm();
            QTRY_COMPARE(field->property("readOnly").toBool(), true);
        }
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
        delete state;
    }
};

VELK_TEST_MAIN(TestPayments)
#include "test_payments.moc"
