// Invoice payment: readers, money, first-in-first-out allocation, the batch and its reply against
// the simulator.
#include "support/demo.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "invoice/invoice_payment_batch.h"
#include "invoice/invoice_values.h"
#include "invoice/open_invoices.h"
#include "platform/http.h"
#include "simulator.h"

#include <memory>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

// The expected figures below are traced from these two: 20867 owes 105.54, and 20860 owes 52.77 -
// 20.00 = 32.77. Tests pick them by position in the fetched list, 20867 first, so demo data that
// changes an amount or the order of ids breaks many rows at once.
constexpr qint64 kTrapiche = 1000007; // two open invoices: 20867 (105.54) and 20860 (52.77, 20.00 paid)
constexpr qint64 kBank = 1000000;
const QString kBatch = u"/api/v1/batch"_s;
const QString kInvoices = u"/api/v1/models/C_Invoice"_s;
// The text of the reply check for a reply that is no batch list, shared by the tests that go
// through the simulator. replyCheck_data holds its own copy of the wording, so a change of the
// message has to be made in both places.
const QString kNoBatch = u"El servidor no devolvió una respuesta batch válida; puede no soportar batch/responseAlias."_s;

Json js(const char *text)
{
    return Json::parse(text);
}

// The request helper takes a vector while the test data is written as JSON arrays; this copies the
// elements in order. The order matters, because the allocation settles invoices in the order they
// are handed over.
std::vector<Json> list(const Json &array)
{
    return std::vector<Json>(array.begin(), array.end());
}

// Reads the newest entry, the one at the back of the log. An empty log gives an empty string, so a
// test that expects a message fails on the comparison and not on an access to a missing element.
QString lastLog()
{
    return CurrentLogMessage::log.empty() ? QString() : qstr(CurrentLogMessage::log.back()["message"].get<std::string>());
}

// The message of the rejection `f` throws, or "" when it throws none.
template<typename F>
QString rejection(F &&f)
{
    // Only this one exception type is turned into text. Anything else leaves the helper and fails
    // the test, so a comparison with a message also proves the type that was thrown.
    try {
        f();
    } catch (const InvoicePaymentRejected &e) {
        return e.message();
    }
    return {};
}

// Builds a payment line with the keys the payment-line reader looks for. The amount stays an
// unrounded double, which lets rows pass values such as 0.004 and 0.005 to see how they become
// cents.
Json tender(qint64 id, const char *code, const char *name, double amount)
{
    return Json{{"id", id}, {"name", name}, {"tenderTypeID", code}, {"amount", amount}};
}

// The request of a payment by `customer` into `bank` over the invoice and payment-line maps.
InvoicePaymentRequest request(qint64 customer, qint64 bank, const std::vector<Json> &invoices, qint64 organization,
                              const Json &lines, std::optional<qint64> terminal, qint64 salesRep)
{
    // Both readers run while the request is being built, so whatever they throw comes out of this
    // call. A test that expects a rejection must therefore call it inside the callable given to
    // rejection(). The key and the texts of the receipt keep their defaults; tests that need them
    // set them afterwards.
    InvoicePaymentRequest r;
    r.customerId = customer;
    r.bankAccountId = bank;
    r.invoices = readInvoicesToSettle(invoices);
    r.organizationId = organization;
    r.paymentLines = readInvoicePaymentLines(lines);
    r.terminalId = terminal;
    r.salesRepId = salesRep;
    return r;
}

} // namespace

// Tests in three layers: pure functions on values and JSON, the batch and receipt built from a
// request without a server, and whole payments against a simulator. The last kind reads the open
// invoices, sets what to pay, posts the batch, then checks the outcome, the tables of the
// simulator, the requests it saw and the debts read again. Process-wide state (session token, base
// address, log, cached configuration) is shared with the code under test, so init() puts it back
// before a test runs.
class TestInvoice : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SimFixture> m_fixture;
    // Usable only between init() and cleanup(), while the fixture exists.
    velksim::Simulator &sim() { return m_fixture->sim(); }

    // The customer's open invoices, each with its whole debt (or the given amount) to pay.
    std::vector<Json> openInvoices(qint64 customer)
    {
        // Waits for the asynchronous fetch and lets its exception through, which fetchFailures
        // relies on. A call sends new requests to the simulator, so tests that count requests
        // clear the record after this call or before the part they measure.
        return test::run(fetchCompletedCustomerInvoices(customer));
    }
    // Sets what the payment is to settle on this invoice, a key the normalised invoice does not
    // carry by itself. The invoice is taken by value, so the fetched list keeps its state and can
    // be used again.
    static Json withAmount(Json invoice, double amount)
    {
        invoice["amountToPay"] = amount;
        return invoice;
    }
    InvoicePaymentBatchResult post(const std::vector<Json> &invoices, const Json &lines)
    {
        // Posts a payment of the demo customer with terminal and sales representative set.
        // Failures come back in the outcome of the result and not as exceptions, so callers check
        // isBooked(), isUnknown() and the sentence. The request is moved away here; a test that
        // needs it again to settle the payment later builds its own.
        InvoicePaymentRequest r =
            request(kTrapiche, kBank, invoices, test::demo::kBellaVista, lines, test::demo::kTerminal, test::demo::kUser);
        r.customerAddress = u"Calle 50"_s;
        r.customerName = u"Restaurante El Trapiche, S.A."_s;
        r.customerTaxId = u"155-1-2"_s;
        r.salesRepName = u"Demo Vendedor"_s;
        return test::run(postInvoicePaymentBatch(std::move(r)));
    }
    // Debt per document number of the customer's open invoices.
    std::map<std::string, double> debts(qint64 customer)
    {
        // Callers that index the returned map with [] get 0.0 for an invoice no longer listed,
        // while at() throws. An invoice whose debt is null makes get<double>() throw, so
        // unreadable figures cannot pass as a number here.
        std::map<std::string, double> out;
        for (const Json &i : openInvoices(customer))
            out[i["documentNo"].get<std::string>()] = i["outstandingDebt"].get<double>();
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // Runs before a test function and before a data row of one, so rows do not see records or
        // failures left by the row before. The profile is reset first, then the simulator is
        // started, and only then can a session be opened on it.
        test::resetProfile();
        m_fixture = std::make_unique<test::SimFixture>();
        test::demo::quickSession(sim(), true);
        // The cached configuration lives outside the fixture. Left in place, it would spare the
        // look-ups that configurationCache counts and hide the broken document types that
        // configurationFailures sets up.
        _paymentConfigurationKey.reset();
        _paymentConfiguration.reset();
    }
    // Runs also when a check has failed and returned early, so the simulator is taken down before
    // the next init() starts another.
    void cleanup() { m_fixture.reset(); }

    // ------------------------------------------------------------ money and readers

    void money_data()
    {
        QTest::addColumn<QString>("rule");
        // For "remaining" the last argument is the total and those before it are the amounts
        // typed. "match" takes the two amounts to compare, and "round" and "cents" take one value.
        QTest::addColumn<QList<double>>("args");
        QTest::addColumn<double>("expected");
        const auto row = [](const char *name, const char *rule, QList<double> args, double expected) {
            QTest::newRow(name) << QString::fromLatin1(rule) << args << expected;
        };
        // The double nearest to 1.005 lies just below it, and 1.005 * 100 gives
        // 100.49999999999999, which would round to 1.00. Expecting 1.01 demands that the decimal
        // value as written decides the rounding.
        row("round 1.005", "round", {1.005}, 1.01);
        row("round 2.675", "round", {2.675}, 2.68);
        row("round -2.675", "round", {-2.675}, -2.68);
        // Below half a cent an amount is nothing. The same limit shows again in cents, where 0.004
        // is 0 and 0.005 is 1, and it decides in the allocation whether a payment line counts at
        // all.
        row("round 0.004", "round", {0.004}, 0.0);
        row("round 10.005", "round", {10.005}, 10.01);
        row("round 0.1 + 0.2", "round", {0.1 + 0.2}, 0.3);
        row("cents 0.004", "cents", {0.004}, 0);
        row("cents 0.005", "cents", {0.005}, 1);
        row("cents 12.345", "cents", {12.345}, 1235);
        row("cents -2.675 (away from zero, as every amount)", "cents", {-2.675}, -268);
        // Amounts match when they are equal to the cent: 10.004 rounds to 10.00 and matches,
        // 10.005 rounds to 10.01 and does not.
        row("10.004 matches 10.00", "match", {10.004, 10.0}, 1);
        row("10.005 does not", "match", {10.005, 10.0}, 0);
        row("25.50 with 10 typed", "remaining", {10, 25.50}, 15.50);
        // 30 + 25 = 55 is 5 more than the total of 50, and the rest is 0 and not -5. A negative
        // total likewise leaves nothing to pay.
        row("30 + 25 over 50", "remaining", {30, 25, 50}, 0);
        row("negative total", "remaining", {5, -10}, 0);
    }

    void money()
    {
        QFETCH(QString, rule);
        QFETCH(QList<double>, args);
        QFETCH(double, expected);
        double got = 0;
        // The last branch takes "remaining", so a misspelt rule in the data would end up there as
        // well. It splits the arguments into the typed amounts and the total at the end.
        if (rule == "round"_L1)
            got = _roundMoney(args[0]);
        else if (rule == "cents"_L1)
            got = double(_moneyToCents(Json(args[0])));
        else if (rule == "match"_L1)
            got = invoicePaymentAmountsMatch(args[0], args[1]) ? 1 : 0;
        else
            got = calculateRemainingInvoicePayment(std::vector<double>(args.begin(), args.end() - 1), args.back());
        // Compares whole hundredths, which keeps binary noise out of the comparison. This alone
        // would accept 1.013 where 1.01 is expected, as both give 101; the check that follows
        // turns that down.
        QCOMPARE(qRound64(got * 100), qRound64(expected * 100));
        QCOMPARE(got, _roundMoney(got)); // never a sub-cent residue
    }

    void readers()
    {
        // Ids may arrive as doubles, as numeric text or inside a reference object, and all must
        // give the same integer. A fraction is cut toward zero when it is a number (-7.9 gives
        // -7), but a text with a fraction is no integer, and a boolean is not read as 0 or 1.
        QCOMPARE(_asInt(Json(1000123.0)), std::optional<qint64>(1000123));
        QCOMPARE(_asInt(Json(-7.9)), std::optional<qint64>(-7));
        QCOMPARE(_asInt(Json(" 105 ")), std::optional<qint64>(105));
        QCOMPARE(_asInt(Json("1.5")), std::nullopt);
        QCOMPARE(_asInt(Json(true)), std::nullopt);
        QCOMPARE(jsonRefId(js(R"({"id":"42","identifier":"x"})")), std::optional<qint64>(42));
        // A decimal comma is not understood: "12,5" gives 0.0 and not 12.5. This reader turns what
        // it cannot read into 0, unlike the reading of invoice amounts, where such a value makes
        // the figures unknown.
        QCOMPARE(_asDouble(Json("12,5")), 0.0);
        QCOMPARE(_asDouble(Json("12.5")), 12.5);
        // Blank text counts as absent. A number is accepted as text in its JSON form, so 10.0
        // keeps its ".0".
        QCOMPARE(_optionalText(Json("  ")), std::nullopt);
        QCOMPARE(_optionalText(Json(10.0)), std::optional<QString>(u"10.0"_s));
        // The user's id is found although the list sends it as text. Without a user there is no
        // default, even when the list has a single entry.
        QCOMPARE(selectDefaultSalesRepId(js(R"([{"id":"105","name":"A"}])"), 105), std::optional<qint64>(105));
        QCOMPARE(selectDefaultSalesRepId(js(R"([{"id":105}])"), std::nullopt), std::nullopt);
        // The code before the first underscore is dropped and the other underscores become spaces.
        // Text without an underscore stays whole, and a missing identifier gets a general product
        // name, so a line still has something to show.
        QCOMPARE(_cleanIdentifier(Json("1001_Agua_Mineral")), u"Agua Mineral"_s);
        QCOMPARE(_cleanIdentifier(Json("Agua")), u"Agua"_s);
        QCOMPARE(_cleanIdentifier(Json()), u"Producto"_s);
    }

    void normalize()
    {
        // Mixes the shapes one row can hold: references as an object, as text and as a plain
        // number, amounts as numbers and text, and elements in both lists that are no object.
        // Those stray elements, 5 and "x", are skipped and do not spoil the row.
        const Json row = js(R"({"id":7,"DocumentNo":"F-7","Description":"  x ","GrandTotal":100.0,
            "AD_Org_ID":{"id":1000000},"C_Currency_ID":"100",
            "C_AllocationLine":[{"Amount":30.005},5,{"Amount":"10.00"}],
            "C_InvoiceLine":[{"id":1,"M_Product_ID":{"id":9,"identifier":"1001_Agua_Mineral"},"QtyEntered":2,"PriceEntered":"1.5"},
                             "x",{"id":2,"M_Product_ID":9}]})");
        Json r = normalizeCompletedCustomerInvoice(row);
        // 30.005 + 10.00 = 40.005 is rounded to 40.01 paid, which leaves 59.99 owed. The progress
        // is computed from the rounded figure.
        QVERIFY(qFuzzyCompare(r["paymentProgress"].get<double>(), 0.4001)); // 40.01 / 100, not rounded
        // The quotient's last digits are not fixed by the test, so it is replaced before the text
        // comparison that covers the other keys.
        r["paymentProgress"] = "p";
        // Comparing the dumped text fixes the order of the keys and the number forms too, such as
        // 2.0 for a quantity sent as 2. The second line shows that a missing quantity or price is
        // 0.0, in contrast to one that is present but unreadable, which becomes null.
        QCOMPARE(qstr(r.dump()),
                 uR"({"id":7,"clientId":null,"organizationId":1000000,"currencyId":100,"documentNo":"F-7","description":"x",)"
                 uR"("grandTotal":100.0,"totalPaid":40.01,"outstandingDebt":59.99,"paymentProgress":"p","lines":[)"
                 uR"({"id":1,"productId":9,"productName":"Agua Mineral","quantity":2.0,"price":1.5},)"
                 uR"({"id":2,"productId":9,"productName":"Producto","quantity":0.0,"price":0.0}]})"_s);
        // Paid in full, a total of 0, and elements that are no invoice are left out.
        const Json rows = Json::array({row, js(R"({"id":8,"GrandTotal":5,"C_AllocationLine":[{"Amount":5.0}]})"),
                                       js(R"({"id":9,"GrandTotal":0})"), Json(3)});
        // Four elements go in and only invoice 7 comes out, because it alone still owes something:
        // 59.99.
        const auto open = normalizeOutstandingCustomerInvoices(rows);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0]["id"], Json(7));
    }

    // An amount the server sent that cannot be read (a word, a list, a map, beyond what a money
    // column holds) is never taken as 0: the invoice's figures are unknown, it is marked so and
    // listed all the same, never dropped as paid nor shown wholly owed.
    void unreadableAmounts_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("readable");
        QTest::newRow("numbers") << QByteArray(R"({"GrandTotal":100,"C_AllocationLine":[{"Amount":20.5}]})") << true;
        QTest::newRow("numeric texts") << QByteArray(R"({"GrandTotal":"100.00","C_AllocationLine":[{"Amount":"20.50"}]})") << true;
        QTest::newRow("no allocation") << QByteArray(R"({"GrandTotal":100})") << true;
        // The largest amount taken as readable. The row with -1000000000 lies just outside the
        // range on the negative side, so the limit holds for both signs.
        QTest::newRow("at the column's edge") << QByteArray(R"({"GrandTotal":999999999.99})") << true;
        QTest::newRow("allocation amount a word") << QByteArray(R"({"GrandTotal":100,"C_AllocationLine":[{"Amount":"veinte"}]})") << false;
        QTest::newRow("allocation amount a map") << QByteArray(R"({"GrandTotal":100,"C_AllocationLine":[{"Amount":{"value":20}}]})") << false;
        QTest::newRow("discount a list") << QByteArray(R"({"GrandTotal":100,"C_AllocationLine":[{"Amount":10,"DiscountAmt":[1]}]})") << false;
        // A boolean is refused and not counted as 1. One bad column is enough: the readable Amount
        // of 10 in the same allocation line does not rescue the invoice's figures.
        QTest::newRow("write-off true") << QByteArray(R"({"GrandTotal":100,"C_AllocationLine":[{"Amount":10,"WriteOffAmt":true}]})") << false;
        QTest::newRow("total beyond the column") << QByteArray(R"({"GrandTotal":1e15})") << false;
        QTest::newRow("allocation beyond the column") << QByteArray(R"({"GrandTotal":100,"C_AllocationLine":[{"Amount":-1000000000}]})") << false;
        // A missing total makes the figures unknown, while a missing allocation list simply means
        // that nothing has been paid.
        QTest::newRow("no total") << QByteArray(R"({"C_AllocationLine":[{"Amount":10}]})") << false;
        QTest::newRow("total a word") << QByteArray(R"({"GrandTotal":"cien"})") << false;
    }
    void unreadableAmounts()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, readable);
        Json invoice = js(row.constData());
        // The rows hold just the amounts; the id is added here so that a missing id cannot be what
        // keeps an invoice off the list.
        invoice["id"] = 5;
        const Json r = normalizeCompletedCustomerInvoice(invoice);
        // The marker, the null debt and the null paid total have to agree. If one of them gave a
        // number for an unreadable row, a caller that looks only at that one would show a made-up
        // figure.
        QCOMPARE(!invoiceAmountsUnreadable(r), readable);
        QCOMPARE(r["outstandingDebt"].is_null(), !readable);
        QCOMPARE(r["totalPaid"].is_null(), !readable);
        // listed when it is owed, or when what it owes cannot be read
        const auto open = normalizeOutstandingCustomerInvoices(Json::array({invoice}));
        // The test of readable must stand first: for an unreadable row the debt is null and
        // get<double>() would throw.
        QCOMPARE(open.size(), size_t(!readable || r["outstandingDebt"].get<double>() > 0 ? 1 : 0));
    }

    // A line's quantity or price that cannot be read (a word, a map, beyond a money column) is
    // null and marked, never a 0 that would show the line free.
    void unreadableLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("readable");
        // Unused for unreadable rows, where the 0.0 only fills the column.
        QTest::addColumn<double>("price");
        QTest::newRow("numbers") << QByteArray(R"({"QtyEntered":2,"PriceEntered":4.25})") << true << 4.25;
        QTest::newRow("numeric texts") << QByteArray(R"({"QtyEntered":"2","PriceEntered":"4.25"})") << true << 4.25;
        QTest::newRow("price a word") << QByteArray(R"({"QtyEntered":2,"PriceEntered":"cuatro"})") << false << 0.0;
        QTest::newRow("price a map") << QByteArray(R"({"QtyEntered":2,"PriceEntered":{"v":4}})") << false << 0.0;
        QTest::newRow("price 1e15") << QByteArray(R"({"QtyEntered":1,"PriceEntered":1e15})") << false << 0.0;
        QTest::newRow("quantity beyond the column") << QByteArray(R"({"QtyEntered":1e12,"PriceEntered":1})") << false << 0.0;
    }
    void unreadableLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, readable);
        QFETCH(double, price);
        Json invoice = js(R"({"id":5,"GrandTotal":100})");
        // The line under test is the only one, so it is found at index 0 of the normalised lines.
        // The invoice's total is valid in all rows, which separates faults of a line from faults
        // of the invoice.
        invoice["C_InvoiceLine"] = Json::array({js(line.constData())});
        const Json r = normalizeCompletedCustomerInvoice(invoice);
        const Json &read = r["lines"][0];
        // The marker is a key that is present only on a bad line; a good line has no such key and
        // not one set to false.
        QCOMPARE(read.contains("unreadable"), !readable);
        // A bad row may spoil the quantity or the price, so one null among the two is enough. The
        // reference is const, where [] does not add a missing key, so both keys have to be present
        // even when their value is null.
        if (readable)
            QCOMPARE(read["price"].get<double>(), price);
        else
            QVERIFY(read["price"].is_null() || read["quantity"].is_null());
        // what the invoice owes is read from its total, not its lines
        QVERIFY(!invoiceAmountsUnreadable(r));
    }

    // ------------------------------------------------------------ distribution and batch

    void allocation_data()
    {
        QTest::addColumn<QByteArray>("invoices");
        QTest::addColumn<QByteArray>("payments");
        QTest::addColumn<QString>("expected"); // "payment:invoice:amount" per line, or the rejection
        // Takes id, debt and amount to pay per invoice. The defaults for organisation and currency
        // are the ones allocation() validates against, so a row has to change them to be refused
        // for its context.
        const auto inv = [](QList<std::tuple<int, double, double>> items, qint64 org = 1000000, qint64 currency = 100) {
            Json out = Json::array();
            for (const auto &[id, debt, pay] : items)
                out.push_back(Json{{"id", id}, {"organizationId", org}, {"currencyId", currency}, {"outstandingDebt", debt},
                                   {"amountToPay", pay}, {"documentNo", std::to_string(id)}, {"grandTotal", debt}});
            return QByteArray::fromStdString(out.dump());
        };
        const auto pay = [](QList<Json> lines) { return QByteArray::fromStdString(Json(std::vector<Json>(lines.begin(), lines.end())).dump()); };
        // The 30 in cash fill invoice 10 with 25 and put the remaining 5 on invoice 11; the card's
        // 20 then complete 11. One payment may thus produce several allocation lines, and one
        // invoice may receive several.
        QTest::newRow("cash and card over two") << inv({{10, 25, 25}, {11, 25, 25}})
                                                << pay({tender(1, "X", "Efectivo", 30), tender(2, "C", "Tarjeta", 20)})
                                                << u"1:10:25.0 1:11:5.0 2:11:20.0"_s;
        // 33.33 + 33.33 + 33.34 = 100.00, so the cents must come out even without a residue on the
        // last line. The third invoice owes 40 but takes just the 33.34 chosen for it.
        QTest::newRow("cash over three") << inv({{10, 33.33, 33.33}, {11, 33.33, 33.33}, {12, 40, 33.34}})
                                         << pay({tender(1, "X", "Efectivo", 100.00)}) << u"1:10:33.33 1:11:33.33 1:12:33.34"_s;
        // The first payment ends exactly where the first invoice does. No line of 0 may appear
        // between them, and the next payment has to start on the next invoice.
        QTest::newRow("cash and card 50 each") << inv({{10, 50, 50}, {11, 50, 50}})
                                               << pay({tender(1, "X", "Efectivo", 50), tender(2, "C", "Tarjeta", 50)})
                                               << u"1:10:50.0 2:11:50.0"_s;
        QTest::newRow("three over one") << inv({{10, 9, 9}})
                                        << pay({tender(1, "X", "E", 3), tender(2, "C", "T", 3), tender(3, "D", "D", 3)})
                                        << u"1:10:3.0 2:10:3.0 3:10:3.0"_s;
        // In cents this is 500 + 0, equal to the 500 to be paid, so the comparison of totals would
        // let it through. The payment line is refused on its own for being worth nothing.
        QTest::newRow("payment of 0.004") << inv({{10, 5, 5}}) << pay({tender(1, "X", "E", 5), tender(2, "C", "T", 0.004)})
                                          << u"Los montos de pago deben ser mayores que cero."_s;
        // 0.005 becomes one cent, so the payments add up to 500 + 1 = 501 cents, the 5.01 chosen
        // on the invoice.
        QTest::newRow("0.005 is a cent") << inv({{10, 6, 5.01}}) << pay({tender(1, "X", "E", 5), tender(2, "C", "T", 0.005)})
                                         << u"1:10:5.0 2:10:0.01"_s;
        // An amount of 0 on a chosen invoice gets the same message as one above its debt.
        QTest::newRow("nothing to pay") << inv({{10, 5, 0}}) << pay({tender(1, "X", "E", 1)})
                                        << u"El monto asignado excede el saldo de una factura."_s;
        // The payment agrees with the amount to pay, so only the comparison with the debt, 5.01
        // against 5, can refuse it. The row with one cent more is the reverse: the invoice is in
        // order and the payments are not.
        QTest::newRow("more than the debt") << inv({{10, 5, 5.01}}) << pay({tender(1, "X", "E", 5.01)})
                                            << u"El monto asignado excede el saldo de una factura."_s;
        QTest::newRow("one cent more") << inv({{10, 5, 5}}) << pay({tender(1, "X", "E", 5.01)})
                                       << u"Los métodos de pago deben coincidir con el monto asignado a facturas."_s;
        QTest::newRow("one cent less") << inv({{10, 5, 5}}) << pay({tender(1, "X", "E", 4.99)})
                                       << u"Los métodos de pago deben coincidir con el monto asignado a facturas."_s;
        QTest::newRow("blank tender code") << inv({{10, 5, 5}}) << pay({tender(1, "  ", "E", 5)})
                                           << u"Un método de pago no tiene TenderType configurado."_s;
        // Written as raw JSON because tender() puts an id on its lines.
        QTest::newRow("tender without id") << inv({{10, 5, 5}}) << QByteArray(R"([{"tenderTypeID":"X","amount":5}])")
                                           << u"Un método de pago no tiene un ID válido."_s;
        // Both the organisation and the currency are wrong here, and the expected text names the
        // organisation. This fixes which check speaks first.
        QTest::newRow("other organisation and currency")
            << inv({{10, 5, 5}}, 1000001, 102) << pay({tender(1, "X", "E", 5)})
            << u"Todas las facturas deben pertenecer a la organización activa."_s;
        QTest::newRow("other currency") << inv({{10, 5, 5}}, 1000000, 102) << pay({tender(1, "X", "E", 5)})
                                        << u"Todas las facturas deben usar la moneda de la cuenta bancaria del POS."_s;
        QTest::newRow("no invoice") << QByteArray("[]") << pay({tender(1, "X", "E", 5)})
                                    << u"Debe seleccionar al menos una factura."_s;
    }

    void allocation()
    {
        QFETCH(QByteArray, invoices);
        QFETCH(QByteArray, payments);
        QFETCH(QString, expected);
        const std::vector<Json> chosen = list(Json::parse(invoices.toStdString()));
        const Json lines = Json::parse(payments.toStdString());
        std::vector<BatchOperation> batch;
        // The batch is filled from inside the callable, so it stays empty when a rejection is
        // thrown and must not be read in that case.
        const QString rejected = rejection([&] {
            // The context is checked against currency 100 and organisation 1000000 before the
            // batch is built. The build alone is given no say on these two here, so dropping this
            // call would leave the rows with a foreign organisation or currency without the
            // expected message.
            _validateInvoiceContext(100, readInvoicesToSettle(chosen), 1000000);
            // The three numbers are the document type of the payments, that of the allocation and
            // the currency, as the text expected in batchText shows.
            batch = buildInvoicePaymentBatch(request(1000007, kBank, chosen, 1000000, lines, 1000000, 1000000),
                                             {1000008, 1000014, 100}, QDateTime::currentDateTime());
        });
        // Works in both directions: an unexpected rejection is compared with the list of lines and
        // fails, and a rejection that does not come leaves the list to be compared with the
        // message below, which fails too.
        if (!rejected.isEmpty()) {
            QCOMPARE(rejected, expected);
            return;
        }
        QStringList got;
        // The allocation is the last operation of the batch and carries its lines inside its own
        // body.
        for (const Json &l : batch.back().body["C_AllocationLine"]) {
            // The payment has no id yet when the batch is written, so the line refers to it by
            // alias, as in "@payment_12$.id@". The prefix "@payment_" is 9 characters long, and
            // what stands between it and the "$" is the tender's id, here 12.
            const QString ref = qstr(l["C_Payment_ID"].get<std::string>());
            got << ref.mid(9, ref.indexOf('$'_L1) - 9) + ':'_L1 + QString::number(l["C_Invoice_ID"].get<qint64>()) + ':'_L1
                    + qstr(l["Amount"].dump());
        }
        QCOMPARE(got.join(' '_L1), expected);
    }

    void batchText_data()
    {
        QTest::addColumn<bool>("withTerminal");
        QTest::newRow("terminal") << true;
        QTest::newRow("no terminal") << false;
    }

    void batchText()
    {
        QFETCH(bool, withTerminal);
        // 25.5 + 30.0 to settle equals 30.0 + 25.5 paid. The second invoice owes 40 and is settled
        // in part, so the expected text also shows that the 10 left over are not written into any
        // column of the allocation.
        const std::vector<Json> invoices = list(js(R"([
            {"id":501,"organizationId":1000000,"currencyId":100,"outstandingDebt":25.5,"amountToPay":25.5},
            {"id":502,"organizationId":1000000,"currencyId":100,"outstandingDebt":40.0,"amountToPay":30.0}])"));
        const Json lines = Json::array({tender(12, "X", "Efectivo", 30.0), tender(13, "C", "Tarjeta", 25.5)});
        // One minute before midnight, so that a date taken in another time zone could show as a
        // neighbouring day. The text expects the calendar date of the given time.
        const auto batch = buildInvoicePaymentBatch(
            request(900, 77, invoices, 1000000, lines, withTerminal ? std::optional<qint64>(5) : std::nullopt, 1000001),
            {1000008, 1000014, 100}, QDateTime(QDate(2024, 3, 7), QTime(23, 59)));
        Json text = Json::array();
        for (const auto &op : batch)
            text.push_back(op.toJson());
        // Without a terminal the key is left out altogether and not sent as null. The placeholder
        // occurs in both trace bodies, and one arg() call fills both.
        const QString pos = withTerminal ? u",\"C_POS_ID\":5"_s : QString();
        // Fixes the order of the operations: a payment, its trace, the next payment, its trace,
        // and the allocation at the end. Traces and allocation lines refer to payments by alias,
        // so the payments must come before them. The cash of 30.0 is split into 25.5 for invoice
        // 501 and 4.5 for 502, and the card adds its 25.5 to 502, which makes 30.0.
        const QString expected =
            uR"([{"method":"POST","path":"v1/windows/payment-and-receipt","responseAlias":"payment_12","body":{"AD_Org_ID":1000000,)"
            uR"("C_BankAccount_ID":77,"TenderType":{"id":"X"},"C_Currency_ID":100,"C_POSTenderType_ID":12,"C_DocType_ID":1000008,)"
            uR"("PayAmt":30.0,"C_BPartner_ID":900,"DateTrx":"2024-03-07","DateAcct":"2024-03-07","doc-action":"CO"}},)"
            uR"({"method":"POST","path":"v1/models/QVT_POSPaymentTrace","responseAlias":"payment_trace_12","body":{)"
            uR"("AD_Org_ID":1000000,"C_Payment_ID":"@payment_12$.id@","SalesRep_ID":1000001%1}},)"
            uR"({"method":"POST","path":"v1/windows/payment-and-receipt","responseAlias":"payment_13","body":{"AD_Org_ID":1000000,)"
            uR"("C_BankAccount_ID":77,"TenderType":{"id":"C"},"C_Currency_ID":100,"C_POSTenderType_ID":13,"C_DocType_ID":1000008,)"
            uR"("PayAmt":25.5,"C_BPartner_ID":900,"DateTrx":"2024-03-07","DateAcct":"2024-03-07","doc-action":"CO"}},)"
            uR"({"method":"POST","path":"v1/models/QVT_POSPaymentTrace","responseAlias":"payment_trace_13","body":{)"
            uR"("AD_Org_ID":1000000,"C_Payment_ID":"@payment_13$.id@","SalesRep_ID":1000001%1}},)"
            uR"({"method":"POST","path":"v1/models/C_AllocationHdr","responseAlias":"allocation","body":{"AD_Org_ID":1000000,)"
            uR"("C_DocType_ID":1000014,"C_Currency_ID":100,"DateTrx":"2024-03-07","DateAcct":"2024-03-07","IsManual":true,)"
            uR"("ApprovalAmt":0,"C_AllocationLine":[)"
            uR"({"AD_Org_ID":1000000,"C_Payment_ID":"@payment_12$.id@","C_Invoice_ID":501,"C_BPartner_ID":900,"Amount":25.5,)"
            uR"("DiscountAmt":0,"WriteOffAmt":0,"OverUnderAmt":0},)"
            uR"({"AD_Org_ID":1000000,"C_Payment_ID":"@payment_12$.id@","C_Invoice_ID":502,"C_BPartner_ID":900,"Amount":4.5,)"
            uR"("DiscountAmt":0,"WriteOffAmt":0,"OverUnderAmt":0},)"
            uR"({"AD_Org_ID":1000000,"C_Payment_ID":"@payment_13$.id@","C_Invoice_ID":502,"C_BPartner_ID":900,"Amount":25.5,)"
            uR"("DiscountAmt":0,"WriteOffAmt":0,"OverUnderAmt":0}],"doc-action":"CO"}}])"_s.arg(pos);
        QCOMPARE(qstr(text.dump()), expected);
    }

    // ------------------------------------------------------------ the reply check

    void replyCheck_data()
    {
        QTest::addColumn<QByteArray>("reply"); // "" for no reply
        // Determines how many operations the reply must hold: two per payment and one allocation,
        // so 3 for one payment and 5 for two.
        QTest::addColumn<int>("payments");
        QTest::addColumn<QString>("expected"); // "" for a reply that passes
        // The three samples together cover the forms a good reply may take: ids as double, in
        // exponent form and as text, the status code as number or text, and the document status as
        // an object, as plain text or under another key. The trace has no document status and
        // still passes, because only payments and the allocation are documents to complete.
        const QByteArray pay = R"({"statusCode":201,"body":{"id":1000123.0,"DocStatus":{"id":"CO"}}})";
        const QByteArray trace = R"({"statusCode":201,"body":{"id":1.0000001E7}})";
        const QByteArray alloc = R"({"statusCode":"201","body":{"id":"55","doc-status":"CO"}})";
        const QString invalid = u"El servidor no devolvió una respuesta batch válida; puede no soportar batch/responseAlias."_s;
        QTest::newRow("complete, ids as doubles and texts") << "[" + pay + "," + trace + "," + alloc + "]" << 1 << QString();
        QTest::newRow("no body") << QByteArray() << 1 << invalid;
        QTest::newRow("an object") << QByteArray(R"({"title":"x"})") << 1 << invalid;
        QTest::newRow("empty list") << QByteArray("[]") << 1 << invalid;
        QTest::newRow("a text") << QByteArray(R"("Batch OK")") << 1 << invalid;
        // The message names the operation by its position in the list: the first is payment 1, the
        // second its trace. An element that cannot be read is thus still reported by what it
        // should have been.
        QTest::newRow("element no object") << "[" + pay + ",7]" << 1 << u"Respuesta inválida para la traza del pago 1."_s;
        QTest::newRow("trace 500 with detail")
            << "[" + pay + R"(,{"statusCode":500,"body":{"detail":"  Trace refused  "}}])" << 1
            << u"Falló la traza del pago 1: Trace refused"_s;
        // A title of blanks must not end the search for a reason, or the user would read an empty
        // explanation. When no known key has a text, the body itself is shown, as the next row
        // expects.
        QTest::newRow("empty title passed over")
            << QByteArray(R"([{"statusCode":400,"body":{"title":" ","message":"Bad"}}])") << 1 << u"Falló el pago 1: Bad"_s;
        QTest::newRow("body without known keys")
            << QByteArray(R"([{"statusCode":409,"body":{"code":7}}])") << 1 << uR"(Falló el pago 1: {"code":7})"_s;
        QTest::newRow("body a text") << QByteArray(R"([{"statusCode":500,"body":" Server down "}])") << 1 << u"Falló el pago 1: Server down"_s;
        QTest::newRow("failed without body") << QByteArray(R"([{"statusCode":500}])") << 1 << u"Falló el pago 1"_s;
        // A status that cannot be read counts as a failure, so a payment is not taken as done on a
        // doubtful reply.
        QTest::newRow("status not a number") << QByteArray(R"([{"statusCode":"abc"}])") << 1 << u"Falló el pago 1"_s;
        QTest::newRow("status as double") << "[" + pay + "," + trace + R"(,{"statusCode":202.0,"body":{"id":3,"DocStatus":"CO"}}])"
                                          << 1 << QString();
        QTest::newRow("record a text") << QByteArray(R"([{"statusCode":201,"body":"created"}])") << 1
                                       << u"el pago 1 no devolvió un registro verificable."_s;
        QTest::newRow("id zero") << QByteArray(R"([{"statusCode":201,"body":{"id":0}}])") << 1 << u"el pago 1 no devolvió un ID válido."_s;
        // The third element is payment 2 because two payments are expected. In the row with the
        // drafted allocation the same position holds the allocation, as just one payment is
        // expected there.
        QTest::newRow("second payment drafted")
            << "[" + pay + "," + trace + R"(,{"statusCode":201,"body":{"id":2,"DocStatus":{"id":"DR"}}}])" << 2
            << u"el pago 2 no completó el documento (estado: DR)."_s;
        // A created payment that states no document status is not accepted as completed, and the
        // message calls the state unknown.
        QTest::newRow("payment without status") << QByteArray(R"([{"statusCode":201,"body":{"id":2,"DocStatus":null}}])") << 1
                                                << u"el pago 1 no completó el documento (estado: desconocido)."_s;
        QTest::newRow("allocation drafted") << "[" + pay + "," + trace + R"(,{"statusCode":201,"body":{"id":3,"DocStatus":"DR"}}])"
                                            << 1 << u"la asignación no completó el documento (estado: DR)."_s;
        // The elements given are all successful, so only the count tells that something is
        // missing: 2 * 2 + 1 = 5 are expected and 3 came.
        QTest::newRow("three of five") << "[" + pay + "," + trace + "," + pay + "]" << 2
                                       << u"El servidor devolvió 3 operaciones exitosas; se esperaban 5. El batch se detuvo antes "
                                          "de completar todas las operaciones."_s;
    }

    void replyCheck()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, payments);
        QFETCH(QString, expected);
        // Parsing an empty text would throw, so the row without a body is passed on as a JSON
        // null.
        const Json value = reply.isEmpty() ? Json() : Json::parse(reply.toStdString());
        // No value means that the reply passed, which the rows write as an empty text.
        QCOMPARE(validateInvoicePaymentBatchResponse(value, payments).value_or(QString()), expected);
    }

    void receiptFromReply()
    {
        // Payment, trace and allocation in batch order, which is how the receipt finds them. The
        // payment has no document number and the allocation a blank one, so both have to fall back
        // on their ids; 1.0000001E7 must be read as 10000001 and not printed in exponent form.
        const Json reply = js(R"([{"statusCode":201,"body":{"id":1000123.0,"DocStatus":"CO"}},{"statusCode":201,"body":{"id":5.0}},
                                 {"statusCode":201,"body":{"id":1.0000001E7,"DocumentNo":"  ","DocStatus":"CO"}}])");
        // Half a cent on the amount to pay: the receipt must show 32.78, rounded as elsewhere.
        const std::vector<Json> invoices = list(js(R"([{"id":501,"documentNo":"20860","grandTotal":52.77,"amountToPay":32.775}])"));
        const QDateTime at(QDate(2026, 5, 4), QTime(9, 30));
        // The payment line has neither a name nor a tender code, and its amount is text. The
        // receipt takes 32.77 from it and uses a general name for the method. There is no
        // terminal, so posId has to stay empty.
        InvoicePaymentRequest paid = request(7, kBank, invoices, 1000000, js(R"([{"id":3,"amount":"32.77"}])"), std::nullopt, 9);
        paid.customerAddress = u"Calle 50"_s;
        paid.customerName = u"Cliente"_s;
        paid.salesRepName = u"Ana"_s;
        const InvoicePaymentReceipt r = buildInvoicePaymentReceiptFromBatch(paid, at, reply);
        QCOMPARE(r.allocationId, 10000001);
        QCOMPARE(r.documentNo, std::nullopt);
        QCOMPARE(r.displayDocumentNo(), u"10000001"_s);
        QCOMPARE(r.payments.size(), size_t(1));
        QCOMPARE(r.payments[0].id, 1000123);
        QCOMPARE(r.payments[0].documentNo, u"1000123"_s);
        QCOMPARE(r.payments[0].methodName, u"Pago"_s);
        QCOMPARE(r.payments[0].amount, 32.77);
        QCOMPARE(r.invoices[0].appliedAmount, 32.78);
        QCOMPARE(r.date, at);
        QCOMPARE(r.posId, std::nullopt);
        // An empty list has no allocation to build a receipt from, and the function rejects it
        // where it could have returned a receipt with ids of 0.
        QCOMPARE(rejection([&] {
                     buildInvoicePaymentReceiptFromBatch(request(7, kBank, invoices, 1000000, js("[{}]"), 1, 9), at,
                                                         Json::array());
                 }),
                 u"No se puede construir el recibo desde una respuesta batch inválida."_s);
    }

    // ------------------------------------------------------------ configuration

    void configurationCache()
    {
        // Counts the look-ups in both tables together. The sum grows by three when the
        // configuration is read and stays the same when the cache answers.
        const auto lookups = [&] {
            return sim().countRequests(u"/api/v1/models/C_DocType"_s) + sim().countRequests(u"/api/v1/models/C_BankAccount"_s);
        };
        const InvoicePaymentConfiguration first = test::run(resolveInvoicePaymentConfiguration(kBank));
        QCOMPARE(first, (InvoicePaymentConfiguration{1000008, 1000014, 100}));
        QCOMPARE(lookups(), 3);
        // The cache key depends on the session but must not carry its token, neither whole nor
        // without its first seven characters.
        QVERIFY(!_paymentConfigurationKey->contains(*Token::auth));
        QVERIFY(!_paymentConfigurationKey->contains(Token::auth->mid(7)));
        test::run(resolveInvoicePaymentConfiguration(kBank));
        QCOMPARE(lookups(), 3); // the second payment looks nothing up

        // A new session with another token no longer matches the entry, so the configuration is
        // looked up again and the count goes from 3 to 6. Reusing the entry would carry one
        // session's configuration over to the next.
        Token::auth = sim().issueSessionToken(test::demo::kUser, test::demo::kClient, test::demo::kCashierRole,
                                              test::demo::kBellaVista, test::demo::kWarehouse);
        test::run(resolveInvoicePaymentConfiguration(kBank));
        QCOMPARE(lookups(), 6);
        // A copy, taken before the failing call, to show afterwards that the key was not replaced.
        const QString kept = *_paymentConfigurationKey;

        // A bank account without a currency fails and leaves the entry as it was.
        auto &accounts = sim().table(u"C_BankAccount"_s);
        const qint64 bare = accounts.insert(Json{{"AD_Org_ID", 1000000}, {"Value", "SIN"}, {"Name", "Sin moneda"},
                                                 {"C_Bank_ID", 1000000}, {"BankAccountType", "B"}});
        // Makes sure the simulator did not fill in a currency by default; with one, the failure
        // expected next would not occur.
        QVERIFY(!accounts.get(bare)->contains("C_Currency_ID"));
        // The flag is needed because the checks in the handler do not run when nothing is thrown,
        // and the test would then pass without having proved the failure.
        bool failed = false;
        try {
            test::run(resolveInvoicePaymentConfiguration(bare));
        } catch (const InvoicePaymentFailure &e) {
            failed = true;
            QCOMPARE(e.message(), u"La cuenta bancaria no tiene una moneda configurada."_s);
        }
        QVERIFY(failed);
        // Key and configuration are written together or not at all. A new key beside the old
        // values would serve the wrong configuration to the account that had just failed.
        QCOMPARE(*_paymentConfigurationKey, kept);
        QCOMPARE(*_paymentConfiguration, first);
    }

    void configurationFailures_data()
    {
        QTest::addColumn<int>("allocationTypes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no allocation type") << 0
                                            << u"Se esperaba un único tipo de documento para \"DocBaseType eq 'CMA'\" y se "
                                               "encontraron 0."_s;
        QTest::newRow("two allocation types") << 2
                                              << u"Se esperaba un único tipo de documento para \"DocBaseType eq 'CMA'\" y se "
                                                 "encontraron 2."_s;
    }

    void configurationFailures()
    {
        QFETCH(int, allocationTypes);
        QFETCH(QString, expected);
        auto &types = sim().table(u"C_DocType"_s);
        // Exactly one active document type of base type CMA may exist. Switching 1000014 off
        // leaves none, and adding another makes two; both must stop the payment, as neither tells
        // which type to use.
        if (allocationTypes == 0)
            types.update(1000014, Json{{"IsActive", false}});
        else
            types.insert(Json{{"Name", "Asignación 2"}, {"DocBaseType", "CMA"}, {"IsSOTrx", false}});
        // The payment has no invoices and no lines, which would be refused too. The expected text
        // is about the document type, which shows that the configuration is resolved before the
        // request is examined.
        const auto result = post(list(js("[]")), Json::array());
        QVERIFY(!result.outcome.isBooked());
        QCOMPARE(result.outcome.sentence(), expected);
        QCOMPARE(lastLog(), u"Excepción en pago y asignación: "_s + expected);
        // A failed configuration ends the payment before anything is sent, and leaves no entry in
        // the cache for a later payment to pick up.
        QCOMPARE(sim().countRequests(kBatch), 0);
        QVERIFY(!_paymentConfiguration);
    }

    // ------------------------------------------------------------ against the simulator

    void openInvoicesOfTheDemo()
    {
        // Invoices paid at the till, a credit note and one settled by a refund are not debts.
        for (qint64 customer : {1000000, 1000028, 1000005, 1000004})
            QVERIFY2(openInvoices(customer).empty(), qPrintable(QString::number(customer)));
        // The list comes in the order of the invoice ids and not of the document numbers, which is
        // why 20867 stands before 20860.
        const auto open = openInvoices(kTrapiche);
        QCOMPARE(open.size(), size_t(2));
        QCOMPARE(open[0]["documentNo"], Json("20867"));
        QCOMPARE(open[0]["outstandingDebt"], Json(105.54));
        QCOMPARE(open[0]["lines"].size(), size_t(2));
        QCOMPARE(open[1]["documentNo"], Json("20860"));
        QCOMPARE(open[1]["totalPaid"], Json(20.0));
        // JSON numbers are compared exactly here, so a binary residue left by 52.77 - 20.00 would
        // fail; the debt has to be rounded to the cent.
        QCOMPARE(open[1]["outstandingDebt"], Json(32.77));
        QCOMPARE(open[1]["organizationId"], Json(1000000));
        QCOMPARE(open[1]["currencyId"], Json(100));
        // The list is narrowed on the server to completed sales invoices of this customer. The
        // order by id is needed for paging too, since pages cut from an unordered list could
        // repeat or miss rows.
        const auto request = sim().lastRequest(kInvoices, "GET");
        QCOMPARE(request->queryValue(u"$orderby"_s), u"C_Invoice_ID"_s);
        QCOMPARE(request->queryValue(u"$filter"_s), u"IsSOTrx eq true and C_BPartner_ID eq 1000007 and DocStatus eq 'CO'"_s);
    }

    // An invoice settled partly by a discount or a write-off owes only the rest: the query asks
    // for both amounts of the allocation lines and the debt counts them with "Amount".
    void settledByDiscountOrWriteOff_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("writeOff");
        QTest::addColumn<double>("debt"); // -1: no longer listed
        // 105.54 - 50.00 - 5.54 = 50.00. If the discount were left out, the customer would be
        // shown 55.54.
        QTest::newRow("discount") << 50.0 << 5.54 << 0.0 << 50.0;
        QTest::newRow("write-off") << 40.0 << 0.0 << 0.54 << 65.0;
        // 100.00 + 5.00 + 0.54 = 105.54 settles the invoice completely, although the payment alone
        // does not.
        QTest::newRow("both settle it") << 100.0 << 5.0 << 0.54 << -1.0;
        QTest::newRow("a line of nothing") << 0.0 << 0.0 << 0.0 << 105.54;
    }
    void settledByDiscountOrWriteOff()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(double, writeOff);
        QFETCH(double, debt);
        qint64 invoiceId = 0;
        for (const Json &i : sim().table(u"C_Invoice"_s).all())
            if (i.value("DocumentNo", Json()) == Json("20867"))
                invoiceId = i["id"].get<qint64>();
        // An id of 0 means that the demo invoice was not found; the lines added below would then
        // belong to no invoice.
        QVERIFY(invoiceId);
        const qint64 header = sim().table(u"C_AllocationHdr"_s).insert(
            Json{{"C_Currency_ID", 100}, {"DocStatus", "CO"}, {"Processed", true}, {"IsManual", true}});
        Json line{{"C_AllocationHdr_ID", header}, {"C_Invoice_ID", invoiceId}, {"C_BPartner_ID", kTrapiche},
                  {"Amount", amount}};
        // A column of 0 is left out of the record, so the rows also cover allocation lines that
        // have no discount or write-off at all.
        if (discount != 0)
            line["DiscountAmt"] = discount;
        if (writeOff != 0)
            line["WriteOffAmt"] = writeOff;
        sim().table(u"C_AllocationLine"_s).insert(line);
        const auto debtsNow = debts(kTrapiche);
        // A settled invoice has to be gone from the list. For the others at() is used, as [] would
        // give 0.0 for a missing invoice and hide that it had vanished.
        if (debt < 0)
            QVERIFY(!debtsNow.count("20867"));
        else
            QCOMPARE(debtsNow.at("20867"), debt);
        const auto request = sim().lastRequest(kInvoices, "GET");
        QVERIFY(request->queryValue(u"$expand"_s).contains(u"C_AllocationLine($select=Amount,DiscountAmt,WriteOffAmt)"_s));
        // the reading of the allocation lines alone, numbers sent as texts included
        const Json row = js(R"({"id":1,"GrandTotal":"10.00","C_AllocationLine":[{"Amount":"2","DiscountAmt":"0.50","WriteOffAmt":0.25}]})");
        // 2 + 0.50 + 0.25 = 2.75, the sum of all three columns.
        QCOMPARE(normalizeCompletedCustomerInvoice(row)["totalPaid"], Json(2.75));
    }

    void moreThanAHundred()
    {
        // 105 completed invoices of one customer; the 3rd, 101st and 105th still owe.
        auto &invoices = sim().table(u"C_Invoice"_s);
        auto &headers = sim().table(u"C_AllocationHdr"_s);
        auto &lines = sim().table(u"C_AllocationLine"_s);
        const qint64 header = headers.insert(Json{{"C_Currency_ID", 100}, {"DocStatus", "CO"}, {"Processed", true}});
        std::vector<std::string> owing;
        // With pages of 100 rows, the 3rd invoice lies on the first page and the 101st and 105th
        // on the second.
        for (int i = 1; i <= 105; ++i) {
            const std::string number = "M" + std::to_string(i);
            const qint64 id = invoices.insert(Json{{"DocumentNo", number}, {"C_DocType_ID", 1000006}, {"DocStatus", "CO"},
                                                   {"IsSOTrx", true}, {"C_BPartner_ID", 1000011}, {"C_Currency_ID", 100},
                                                   {"GrandTotal", 10.0}});
            // The other 102 invoices are allocated in full. The first page therefore yields one
            // open invoice out of 100 rows, and the decision to read on must depend on the rows
            // received and not on the invoices kept.
            if (i == 3 || i == 101 || i == 105)
                owing.push_back(number);
            else
                lines.insert(Json{{"C_AllocationHdr_ID", header}, {"C_Invoice_ID", id}, {"C_BPartner_ID", 1000011}, {"Amount", 10.0}});
        }
        // From here on only the requests of the fetch are recorded, so that the pages can be
        // counted.
        sim().clearRequests();
        std::vector<std::string> got;
        for (const Json &i : openInvoices(1000011))
            got.push_back(i["documentNo"].get<std::string>());
        QCOMPARE(got, owing);
        const auto pages = sim().requestsTo(kInvoices, "GET");
        // The second page holds the 5 rows left, fewer than the 100 asked for, so no third request
        // follows.
        QCOMPARE(pages.size(), size_t(2));
        QCOMPARE(pages[1].queryValue(u"$skip"_s), u"100"_s);
        QCOMPARE(pages[1].queryValue(u"$top"_s), u"100"_s);
    }

    void fetchFailures_data()
    {
        QTest::addColumn<int>("kind"); // 0 status 500, 1 HTML page, 2 dropped connection, 3 a key twice
        QTest::addColumn<QString>("expected");
        QTest::newRow("500") << 0 << u"Error al cargar facturas: 500"_s;
        QTest::newRow("HTML page") << 1 << u"La respuesta del servidor no se pudo leer."_s;
        QTest::newRow("dropped") << 2 << u"Se perdió la conexión con el servidor antes de recibir su respuesta."_s;
        // an invoice whose amount comes twice is no amount: the reply is unreadable as a whole
        QTest::newRow("an amount twice") << 3 << u"La respuesta del servidor no se pudo leer."_s;
    }

    void fetchFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        // The failure applies to the next fetch of invoices. In the last case the amount comes as
        // 100 and then as 0: a reader that kept the second value would drop the invoice as paid
        // without a word.
        sim().failNext("GET", kInvoices,
                       kind == 0   ? Failure::withStatus(500)
                       : kind == 1 ? Failure::htmlPage(200)
                       : kind == 2 ? Failure::drop()
                                   : Failure::withStatus(200, R"({"records":[{"id":1,"DocumentNo":"F-1","GrandTotal":100,"GrandTotal":0}]})"));
        // Stays empty when nothing is thrown, and then the comparison fails, as the expected texts
        // are not empty.
        QString message;
        try {
            openInvoices(kTrapiche);
        } catch (const InvoicePaymentFailure &e) {
            message = e.message();
        }
        QCOMPARE(message, expected);
        QCOMPARE(lastLog(), u"Excepción al obtener facturas del tercero: "_s + expected);
    }

    void collectWithCashAndCard()
    {
        auto open = openInvoices(kTrapiche);
        // The older invoice first, in full; 50.00 of the other.
        const std::vector<Json> chosen{withAmount(open[1], 32.77), withAmount(open[0], 50.00)};
        // 50.00 + 32.77 = 82.77, the same sum as the 32.77 and 50.00 chosen on the invoices, but
        // cut at another point, so that the cash has to be split over two invoices.
        const Json lines = Json::array({tender(1000000, "X", "Efectivo", 50.00), tender(1000001, "C", "Tarjeta de Crédito", 32.77)});
        // Taken before the payment, since the demo data may already hold traces.
        const size_t traces = sim().table(u"QVT_POSPaymentTrace"_s).size();
        const auto result = post(chosen, lines);
        QVERIFY2(result.outcome.isBooked(), qPrintable(result.outcome.sentence()));
        QVERIFY(!result.outcome.replyLost());
        QVERIFY(result.receipt);
        const InvoicePaymentReceipt &r = *result.receipt;
        // The receipt shows the numbers the server gave to the allocation and the payments, not
        // their ids. They follow from the demo data, so a new document in it would shift them.
        QCOMPARE(r.documentNo, std::optional<QString>(u"560"_s));
        QCOMPARE(result.allocationDocumentNo, r.documentNo);
        QCOMPARE(r.payments.size(), size_t(2));
        QCOMPARE(r.payments[0].documentNo, u"7744"_s);
        QCOMPARE(r.payments[0].methodName, u"Efectivo"_s);
        QCOMPARE(r.payments[1].documentNo, u"7745"_s);
        QCOMPARE(r.totalApplied(), 82.77);
        QCOMPARE(r.customerAddress, u"Calle 50"_s);
        QCOMPARE(r.posId, std::optional<qint64>(test::demo::kTerminal));

        // The server holds two completed payments with their traces and one allocation split
        // first-in-first-out.
        QCOMPARE(sim().table(u"QVT_POSPaymentTrace"_s).size(), traces + 2);
        // Looked up by the id on the receipt, which proves that this id is that of a record the
        // server holds.
        const Json allocation = *sim().table(u"C_AllocationHdr"_s).get(r.allocationId);
        QCOMPARE(allocation["DocStatus"], Json("CO"));
        QCOMPARE(allocation["IsManual"], Json(true));
        QStringList split;
        for (const Json &l : sim().table(u"C_AllocationLine"_s).all())
            if (l["C_AllocationHdr_ID"] == Json(r.allocationId))
                split << u"%1:%2:%3"_s.arg(l["C_Payment_ID"].get<qint64>()).arg(l["C_Invoice_ID"].get<qint64>()).arg(l["Amount"].get<double>());
        const qint64 cash = r.payments[0].id, card = r.payments[1].id;
        // The cash of 50.00 first settles 32.77 of invoice 1000012 and puts the other 17.23 on
        // 1000008; the card's 32.77 completes its 50.00. The split follows the order in which the
        // invoices were chosen, not the order of their ids.
        QCOMPARE(split, QStringList({u"%1:1000012:32.77"_s.arg(cash), u"%1:1000008:17.23"_s.arg(cash),
                                     u"%1:1000008:32.77"_s.arg(card)}));
        QCOMPARE((*sim().table(u"C_Payment"_s).get(card))["DocStatus"], Json("CO"));
        // Re-reading shows the lower debt; the settled invoice is gone.
        QCOMPARE(debts(kTrapiche), (std::map<std::string, double>{{"20867", 55.54}}));
    }

    // A reply that says nothing clear, though the server recorded the batch: the batch is looked
    // up by the key it carries and the payment stands, once, with the reply's fault as a warning.
    // The receipt is the reply's when it names the records, else the one the look-up found.
    void recordedDespiteTheReply_data()
    {
        QTest::addColumn<int>("kind"); // 0 the reply says "DR", 1 the connection drops after the commit, 2 a 201,
                                       // 3 a 400 after the commit, 4 a proxy's 502 after the commit
        QTest::addColumn<QString>("check"); // how the warning's reason begins
        QTest::addColumn<QString>("receiptNo"); // "" for the allocation the server holds
        QTest::newRow("DR rewrite") << 0 << u"el pago 1 no completó el documento (estado: DR)."_s << u"560"_s;
        QTest::newRow("dropped after commit") << 1 << u"Se perdió la conexión con el servidor antes de recibir su respuesta."_s
                                              << QString();
        // The body is a complete and correct batch reply, but the request as a whole answers 201,
        // which is not accepted as a confirmation. The look-up must settle it, and the receipt can
        // still be taken from the reply.
        QTest::newRow("correct reply with 201") << 2 << u"Error en el batch (201): [{\"statusCode\":201"_s << u"560"_s;
        QTest::newRow("400 after commit") << 3 << kNoBatch << QString();
        QTest::newRow("502 after commit") << 4 << u"La respuesta del servidor no se pudo leer."_s << QString();
    }

    void recordedDespiteTheReply()
    {
        QFETCH(int, kind);
        QFETCH(QString, check);
        QFETCH(QString, receiptNo);
        const auto open = openInvoices(kTrapiche);
        // The counts before the payment, to show later that exactly one allocation and one payment
        // were added.
        const size_t allocations = sim().table(u"C_AllocationHdr"_s).size();
        const size_t payments = sim().table(u"C_Payment"_s).size();
        const QByteArray drafted = R"([{"statusCode":201,"body":{"id":9000001.0,"DocumentNo":"7744","DocStatus":{"id":"DR"}}},
            {"statusCode":201,"body":{"id":9000002.0}},{"statusCode":201,"body":{"id":9000003.0,"DocumentNo":"560","DocStatus":"CO"}}])";
        // Differs from the drafted reply only in the status of the payment. The replacement
        // depends on the exact spelling in the text above; if that is changed, this reply would
        // stay a draft.
        QByteArray completed = drafted;
        completed.replace(R"({"id":"DR"})", R"("CO")");
        // The simulator carries out the batch first and only then answers with the chosen fault.
        // This is the case where sending again would charge the customer twice.
        sim().failNext("POST", kBatch,
                       Failure::afterCommit(kind == 0   ? Failure::withStatus(200, drafted)
                                            : kind == 1 ? Failure::drop()
                                            : kind == 2 ? Failure::withStatus(201, completed)
                                            : kind == 3 ? Failure::apiError(400, "Bad request")
                                                        : Failure::htmlPage(502)));
        // Drops the requests made so far, so that the counts below cover the payment alone: one
        // batch and one look-up.
        sim().clearRequests();
        const auto result = post({withAmount(open[0], 5.54)}, Json::array({tender(1000000, "X", "Efectivo", 5.54)}));
        QVERIFY2(result.outcome.isBooked(), qPrintable(result.outcome.sentence()));
        QVERIFY2(result.outcome.replyLost() && result.outcome.sentence().startsWith(u"El pago quedó registrado en el servidor, pero no se pudo confirmar: "_s + check),
                 qPrintable(result.outcome.sentence()));
        QVERIFY(result.receipt);
        const std::vector<Json> held = sim().table(u"C_AllocationHdr"_s).all();
        QCOMPARE(held.size(), allocations + 1);
        QCOMPARE(sim().table(u"C_Payment"_s).size(), payments + 1);
        // When the reply names no records, the number must be that of the allocation added last,
        // as held by the server.
        QCOMPARE(result.receipt->displayDocumentNo(),
                 receiptNo.isEmpty() ? qstr(held.back().at("DocumentNo").get<std::string>()) : receiptNo);
        // One POST and one GET: the doubt is resolved by asking, not by posting the batch again.
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_AllocationHdr"_s, "GET"), 1);
        // 105.54 - 5.54 = 100.00. A batch recorded twice would have left 94.46.
        QCOMPARE(debts(kTrapiche)["20867"], 100.0);
        QVERIFY(lastLog().startsWith(result.outcome.sentence()));
    }

    // The same reply when the look-up fails too: the outcome stays unknown, nothing is sent
    // again, and the look-up alone, made later, finds the payment.
    void recordedButTheLookUpFails()
    {
        const auto open = openInvoices(kTrapiche);
        const size_t payments = sim().table(u"C_Payment"_s).size();
        sim().failNext("POST", kBatch, Failure::afterCommit(Failure::apiError(400, "Bad request")));
        // Applies to the first look-up only, so the one made later by settleInvoicePaymentBatch()
        // gets a real answer.
        sim().failNext("GET", u"/api/v1/models/C_AllocationHdr"_s, Failure::withStatus(503));
        sim().clearRequests();
        // Built here and not through post(), because the same request has to be used twice: to
        // pay, and later to ask for what was recorded.
        InvoicePaymentRequest r =
            request(kTrapiche, kBank, {withAmount(open[0], 5.54)}, test::demo::kBellaVista,
                    Json::array({tender(1000000, "X", "Efectivo", 5.54)}), test::demo::kTerminal, test::demo::kUser);
        // The key ties the two calls together. The look-up finds the batch by it, so it must be
        // the same in both.
        r.key = u"0b6c9d1e-2f3a-4b5c-8d7e-6f5a4b3c2d1e"_s;
        const auto first = test::run(postInvoicePaymentBatch(r));
        QVERIFY(!first.outcome.isBooked());
        QVERIFY(first.outcome.isUnknown());
        QVERIFY2(first.outcome.sentence().endsWith(uiText(u"invoicePaymentOutcomeUnknown"_s)), qPrintable(first.outcome.sentence()));
        // Only asks the server and posts nothing; the count of one POST below covers both calls.
        // The payment is now booked, but replyLost() stays true since the confirmation came from
        // the look-up and not from the batch's reply.
        const auto settled = test::run(settleInvoicePaymentBatch(r));
        QVERIFY2(settled.outcome.isBooked(), qPrintable(settled.outcome.sentence()));
        QVERIFY(settled.outcome.replyLost());
        QCOMPARE(settled.outcome.sentence(), uiText(u"invoicePaymentFoundRecorded"_s));
        QVERIFY(settled.receipt);
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        QCOMPARE(sim().table(u"C_Payment"_s).size(), payments + 1);
        QCOMPARE(debts(kTrapiche)["20867"], 100.0);
    }

    void failedInsideTheBatch()
    {
        const auto open = openInvoices(kTrapiche);
        const size_t payments = sim().table(u"C_Payment"_s).size();
        // The fault strikes an operation inside the batch, the trace that follows the payment,
        // while the batch itself is one request. The blanks around the text must be gone in the
        // sentence shown to the user.
        sim().failNext("POST", u"/api/v1/models/QVT_POSPaymentTrace"_s, Failure::apiError(500, "  Trace refused "));
        sim().clearRequests();
        const auto result = post({withAmount(open[0], 10.0)}, Json::array({tender(1000000, "X", "Efectivo", 10.0)}));
        QVERIFY(!result.outcome.isBooked());
        // The server's refusal is definite, so the user may correct and pay again; an unknown
        // outcome would forbid that.
        QVERIFY(!result.outcome.isUnknown());
        QCOMPARE(result.outcome.sentence(), u"Falló la traza del pago 1: Trace refused"_s);
        QCOMPARE(lastLog(), result.outcome.sentence());
        QCOMPARE(sim().table(u"C_Payment"_s).size(), payments); // rolled back
        QCOMPARE(sim().countRequests(kInvoices), 0);           // a 4xx is not re-read
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_AllocationHdr"_s), 0); // nor looked up: nothing was recorded
    }

    // Failures before the server ran the batch. Only the batch's own refusal says that nothing
    // was recorded; after any other the server is asked by the batch's key, and says so.
    void plainBatchFailures_data()
    {
        QTest::addColumn<int>("kind"); // 0 a 400, 1 a 500 without a body, 2 a drop, both before running, 3 refused,
                                       // 4 a drop whose look-up fails too
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("uncertain");
        QTest::addColumn<int>("lookUps");
        // An error body is no batch list: the reply check speaks.
        QTest::newRow("400") << 0 << kNoBatch + u" "_s + uiText(u"invoicePaymentNotRecorded"_s) << false << 1;
        // Without a body the reply check has the same message as for an error body, and the
        // look-up adds that nothing was recorded.
        QTest::newRow("500 before running") << 1 << kNoBatch + u" "_s + uiText(u"invoicePaymentNotRecorded"_s) << false << 1;
        QTest::newRow("dropped before running")
            << 2 << u"Se perdió la conexión con el servidor antes de recibir su respuesta. "_s + uiText(u"invoicePaymentNotRecorded"_s)
            << false << 1;
        // No connection was made, so the batch cannot have reached the server. The outcome is
        // certain without a look-up, and none is sent.
        QTest::newRow("connection refused") << 3 << u"No se pudo conectar con el servidor."_s << false << 0;
        // Neither the batch nor the look-up gave an answer, so the payment may or may not stand,
        // and the outcome has to say that it is unknown.
        QTest::newRow("dropped, look-up fails")
            << 4 << u"Se perdió la conexión con el servidor antes de recibir su respuesta. "_s + uiText(u"invoicePaymentOutcomeUnknown"_s)
            << true << 1;
    }

    void plainBatchFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QFETCH(bool, uncertain);
        QFETCH(int, lookUps);
        const auto open = openInvoices(kTrapiche);
        if (kind == 3) {
            // The configuration is at hand; the batch meets a closed port.
            test::run(resolveInvoicePaymentConfiguration(kBank));
            // Listening on a free port and closing it at once yields a port number where a
            // connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            Base::url = u"http://127.0.0.1:%1"_s.arg(port);
        } else {
            // These faults are not wrapped in afterCommit(), so the batch is not carried out.
            // Kinds 2 and 4 both drop the connection and differ in the look-up.
            sim().failNext("POST", kBatch, kind == 0 ? Failure::apiError(400, "No") : kind == 1 ? Failure::withStatus(500) : Failure::drop());
        }
        if (kind == 4)
            sim().failNext("GET", u"/api/v1/models/C_AllocationHdr"_s, Failure::withStatus(503));
        sim().clearRequests();
        const auto result = post({withAmount(open[0], 10.0)}, Json::array({tender(1000000, "X", "Efectivo", 10.0)}));
        // Put back before the checks, since a failing check leaves the function at once and
        // debts() at the end needs the simulator again.
        Base::url = m_fixture->url();
        QVERIFY(!result.outcome.isBooked());
        QCOMPARE(result.outcome.isUnknown(), uncertain);
        QCOMPARE(result.outcome.sentence(), expected);
        // Compared by content and not as a whole, because the log entry may hold more than the
        // sentence.
        QVERIFY(lastLog().contains(expected));
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_AllocationHdr"_s, "GET"), lookUps);
        QCOMPARE(debts(kTrapiche)["20867"], 105.54);
    }

    void foreignInvoices_data()
    {
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<QString>("expected");
        QTest::newRow("other organisation") << QByteArray(R"({"AD_Org_ID":1000001})")
                                            << u"Todas las facturas deben pertenecer a la organización activa."_s;
        QTest::newRow("second currency") << QByteArray(R"({"C_Currency_ID":102})")
                                         << u"Todas las facturas deben usar la moneda de la cuenta bancaria del POS."_s;
    }

    void foreignInvoices()
    {
        QFETCH(QByteArray, columns);
        QFETCH(QString, expected);
        // The demo data is extended by the currency that the second row's invoice refers to.
        sim().table(u"C_Currency"_s).insert(Json{{"id", 102}, {"ISO_Code", "EUR"}, {"StdPrecision", 2}});
        Json values{{"DocumentNo", "X1"}, {"C_DocType_ID", 1000006}, {"DocStatus", "CO"}, {"IsSOTrx", true},
                    {"C_BPartner_ID", kTrapiche}, {"C_Currency_ID", 100}, {"AD_Org_ID", 1000000}, {"GrandTotal", 8.0}};
        // Replaces one column of an otherwise valid invoice, so the organisation or the currency
        // is the only reason to refuse it.
        values.update(Json::parse(columns.toStdString()));
        sim().table(u"C_Invoice"_s).insert(values);
        const auto open = openInvoices(kTrapiche);
        // The customer's list is not filtered by organisation or currency: the foreign invoice is
        // shown beside the two others, and the payment has to refuse it. It has the highest id and
        // so comes last.
        QCOMPARE(open.size(), size_t(3));
        QCOMPARE(open.back()["documentNo"], Json("X1"));
        // 1.00 + 8.00 = 9.00 matches the payment, and one of the two invoices is in order. A
        // single foreign invoice is enough to refuse the whole payment, before any batch is sent.
        const auto result = post({withAmount(open[0], 1.0), withAmount(open.back(), 8.0)},
                                 Json::array({tender(1000000, "X", "Efectivo", 9.0)}));
        QVERIFY(!result.outcome.isBooked());
        QCOMPARE(result.outcome.sentence(), expected);
        QCOMPARE(sim().countRequests(kBatch), 0);
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated code has to be included
// here, after the class; without it the test does not link.
VELK_TEST_MAIN(TestInvoice)
#include "test_invoice.moc"
