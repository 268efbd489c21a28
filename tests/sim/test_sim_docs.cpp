// The simulator's document side against the real server's behaviour: the sales-order and payment
// windows, processes, the transactional batch, chart data, the Yappy QR service, and the demo's
// order history as the order fetch, the history page and the return checks read it.
#include "sim/sim_client.h"
#include "support/data_files.h"
#include "sim_documents.h"
#include "sim_processes.h"
#include "sim_services.h"
#include "sim_windows.h"
#include "sim_yappy.h"
#include "simulator.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QtTest/QtTest>

#include <map>
#include <set>

using simtest::Answer;
using simtest::bytes;
using simtest::call;
using simtest::keysOf;
using simtest::queryOf;
using velksim::Failure;
using velksim::Json;
using velksim::Simulator;
using velksim::YappyService;
namespace http = velk::http;

namespace {

// The five identities share one value, so a swap of two arguments in issueSessionToken would go
// unnoticed here. The seed has to hold a row under this id in the tables involved; the callout
// rows below expect the demo user's 1000000 back as the sales rep.
constexpr qint64 kClient = 1000000, kCashierRole = 1000000, kOrg = 1000000, kWarehouse = 1000000, kDemoUser = 1000000;

// The order fetch's expansions, exactly as the client sends them.
const char *const kOrderExpand =
    "C_OrderLine($orderby=Created;$expand=C_Tax_ID,M_Product_ID,C_Charge_ID),Bill_Location_ID,C_BPartner_ID,Bill_User_ID,"
    "C_POSPayment,C_DocTypeTarget_ID,Ref_Order_ID,C_Invoice($select=C_Invoice_ID,RelatedInvoice_ID,DocStatus,C_DocType_ID)";

// A point-of-sale sale as the client's order entry sends it: 2 x rice (exempt), 3 x tuna (7 %),
// a discount of 1.00 (7 %), paid 11.76 in cash; "Foo" and "Bar" are no fields.
QByteArray sale()
{
    // The raw text is returned and not a parsed document, so salesOrderWindow posts the file's
    // bytes as they are, while windowRefusals parses them first in order to change parts.
    return velk::test::dataFile(QStringLiteral("sales_order_sale.json"));
}

// The simulator compares these two headers with its own values: a request with a different secret
// key gets 401 and YP-0401, as rule 0 of yappyRules shows. They must therefore agree with what the
// simulator's Yappy service is set up with.
const char *const kApiKey = "ypk-demo-7c1f40b2a9e84d5b";
const char *const kSecretKey = "yps-demo-3e9a61c0f2d74b18";

// Gives the caller a simulator of its own with a fresh copy of the demo seed. Tests that write
// rows, set failures or change settings take one each, so that fixed numbers such as order 10234
// stay the next ones whatever ran before.
std::unique_ptr<Simulator> started()
{
    // Port 0 leaves the choice of a free port to the system, so several simulators can run side by
    // side; a result of 0 is the failure case. qFatal ends the program, because the QVERIFY macros
    // return without a value and cannot be used in a function that returns one.
    auto sim = std::make_unique<Simulator>(velksim::Seed::Demo);
    if (sim->listen(0) == 0)
        qFatal("simulator did not start");
    return sim;
}

// The token is issued by the simulator passed in, so a test that starts its own simulator asks
// that one for a token and does not reuse m_auth.
QString sessionOf(Simulator &sim)
{
    return sim.issueSessionToken(kDemoUser, kClient, kCashierRole, kOrg, kWarehouse);
}

// The server's date today, as the seed and the charts see it.
QString serverToday()
{
    // The offset is fixed at -5 * 3600 = -18000 seconds. At 03:00 UTC on the 15th it is 22:00 on
    // the 14th there, so a plain UTC or local date would disagree with the seed for part of the
    // day.
    return QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(-5 * 3600)).date().toString(Qt::ISODate);
}

// The value at a JSON pointer compared with an expectation: JSON text, "*" present, "-" absent.
void checkPointer(const Json &record, const QString &pointer, const QString &expected)
{
    // The pointer walks object keys and array positions alike: "/C_OrderLine/4/QtyOrdered" is the
    // fifth line's quantity. It has to start with a slash, since a malformed pointer throws.
    const Json::json_pointer p(pointer.toStdString());
    // Absent means that the path cannot be followed to its end, so a missing parent passes as
    // well. A key that is there with a null value counts as present and fails.
    if (expected == QLatin1String("-")) {
        QVERIFY2(!record.contains(p), qPrintable(pointer));
        return;
    }
    // A failure in here leaves just this helper, not the test that called it. The tests therefore
    // call it as their last statement, where nothing that relies on the value can follow.
    QVERIFY2(record.contains(p), qPrintable(pointer + QStringLiteral(" in ") + QString::fromStdString(record.dump())));
    // Comparing the dumped text checks the type along with the value: 7.0 and 7 differ, and a
    // string needs its quotes in the expectation, which is why the tables write R"("CO")".
    if (expected != QLatin1String("*"))
        QCOMPARE(QString::fromStdString(record[p].dump()), expected);
}

// How many rows of a table hold `id` in a reference column.
int rowsWith(Simulator &sim, const char *table, const char *column, qint64 id)
{
    // Counts by comparing the stored reference with the plain number, as tables hold bare ids and
    // not the objects that the REST answers show. The contains test has to come first, because
    // reading a missing key of a const JSON object is undefined.
    int n = 0;
    for (const Json &r : sim.table(QString::fromLatin1(table)).all())
        if (r.contains(column) && r[column] == Json(id))
            ++n;
    return n;
}

// Counts of the tables a sale writes, to see that a refused one left nothing behind.
QList<qlonglong> saleFootprint(Simulator &sim)
{
    // The list has nine entries in a fixed order: seven row counts, then two next numbers.
    // Comparing two of these lists shows a leftover row in one of the tables and also a number
    // that was used up without leaving a row.
    QList<qlonglong> out;
    for (const char *t : {"C_Order", "C_OrderLine", "C_POSPayment", "C_Invoice", "C_InvoiceLine", "C_Payment",
                          "FE_InvoiceResponseLog"})
        out << qlonglong(sim.table(QString::fromLatin1(t)).size());
    // Sequence 1000000 numbers the orders (10234 is next in the seed) and 1000006 the customer
    // invoices (20871 is next). Without them a rollback that restored the rows but skipped a
    // number would go unseen.
    out << (*sim.table(QStringLiteral("AD_Sequence")).get(1000000))["CurrentNext"].get<qlonglong>();
    out << (*sim.table(QStringLiteral("AD_Sequence")).get(1000006))["CurrentNext"].get<qlonglong>();
    return out;
}

// The default argument is a null byte array and sends no authorization header at all; an empty but
// non-null one would send the header with an empty value. Rule 1 of yappyRules depends on that
// difference. The caller supplies the whole value, "Bearer " included where it is wanted.
http::Headers yappyKeys(const QByteArray &authorization = {})
{
    http::Headers h{{"api-key", kApiKey}, {"secret-key", kSecretKey}};
    if (!authorization.isNull())
        h.emplace_back("authorization", authorization);
    return h;
}

// One string fills id, name and user of the device. The default belongs to the group in the body;
// rule 5 of yappyRules passes "CAJA-X", which does not, and expects 400.
Json deviceBody(const char *device = "CAJA-BV-01")
{
    return Json{{"body", {{"device", {{"id", device}, {"name", device}, {"user", device}}}, {"group_id", "GRP-VELK-0001"}}}};
}

} // namespace

// Qt Test runs the private slots and feeds a slot X with the rows of X_data, running X once per
// row. Tests that just read share m_demo; those that change something start their own simulator,
// so no test depends on the order in which they run.
class TestSimDocs : public QObject {
    Q_OBJECT

    std::unique_ptr<Simulator> m_demo; // the demo data as shipped, only read
    // Session token for m_demo, set in initTestCase. Other simulators need their own from
    // sessionOf.
    QString m_auth;

    // Reads a model of the shared simulator. Since the rows of several tests run against the same
    // data, nothing that writes may go through m_demo, or the counts and numbers expected by the
    // later rows would shift.
    Answer demo(const QString &path, const http::Query &q = {})
    {
        return call("GET", m_demo->baseUrl() + QStringLiteral("/api/v1/models/") + path, q, m_auth);
    }
    // Takes the body as bytes, so a test can send text exactly as written, as well as a JSON value
    // turned into bytes. The path includes its "/api/v1" prefix.
    static Answer post(Simulator &sim, const QString &auth, const QString &path, const QByteArray &body)
    {
        return call("POST", sim.baseUrl() + path, {}, auth, body);
    }
    // Reads an order through the list address with a filter on its id, not by a path of its own.
    // The order is therefore records[0] of the answer, and an unknown id has to be noticed from
    // row-count.
    static Answer fetchOrder(Simulator &sim, const QString &auth, qint64 id)
    {
        return call("GET", sim.baseUrl() + QStringLiteral("/api/v1/models/C_Order"),
                    {{"$filter", QStringLiteral("C_Order_ID eq %1").arg(id)}, {"$expand", QString::fromLatin1(kOrderExpand)}},
                    auth);
    }
    // The credentials travel in the header list, so the session argument of call stays empty.
    // Without a body argument the request has none, which is how the polls (GET) and the
    // cancellations (PUT) are sent.
    static Answer yappy(Simulator &sim, const QByteArray &method, const QString &path, const http::Headers &headers,
                        std::optional<QByteArray> body = std::nullopt)
    {
        return call(method, sim.baseUrl() + QStringLiteral("/yappy") + path, {}, {}, std::move(body), headers);
    }
    // A device session and a QR code of 12.50: the token and the transaction id.
    static std::pair<QByteArray, QString> openTransaction(Simulator &sim)
    {
        // Opens the session first because generating the code needs the session's token. Neither
        // status is checked here: a refusal shows up as an exception when the token or the
        // transaction id is read as a string.
        const Answer s = yappy(sim, "POST", QStringLiteral("/session/device"), yappyKeys(), bytes(deviceBody()));
        const QByteArray token = QByteArray::fromStdString(s.json["body"]["token"].get<std::string>());
        // The token is sent in the form the simulator asks for at this moment. A test that wants
        // Bearer mode must therefore change the setting before it calls this helper, as rules 3
        // and 4 do.
        const bool bearer = sim.yappy().settings().authorization == YappyService::Authorization::Bearer;
        const Answer qr = yappy(sim, "POST", QStringLiteral("/qr/generate/DYN"), yappyKeys(bearer ? "Bearer " + token : token),
                                bytes(Json::parse(R"({"body":{"charge_amount":{"sub_total":12.5,"tax":0.0,"tip":0,"discount":0,
                                    "total":12.5},"order_id":"10234"}})")));
        // The token is returned bare in both modes, so the caller adds "Bearer " itself when it
        // needs it.
        return {token, QString::fromStdString(qr.json["body"]["transactionId"].get<std::string>())};
    }

private slots:
    // Qt Test calls this once before the first test, so the shared simulator and its token exist
    // for all rows that read through them.
    void initTestCase()
    {
        m_demo = started();
        m_auth = sessionOf(*m_demo);
    }

    // ------------------------------------------------------------ the demo's orders as the client reads them

    void orderFetch_data()
    {
        // Each row names an order, a place in its record and the expected text there; the order is
        // fetched anew for each row. Rows about the same order thus fail one by one, and the
        // failing row's name says which part of the answer is off.
        QTest::addColumn<qlonglong>("order");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected"); // JSON text; "*" present, "-" absent
        auto row = [](const char *name, qlonglong order, const char *pointer, const char *expected) {
            QTest::newRow(name) << order << QString::fromUtf8(pointer) << QString::fromUtf8(expected);
        };
        row("lines in creation order", 1000001, "/C_OrderLine/0/Line", "10");
        // The expected 7.0 also pins that the rate is written as a decimal number; a plain 7 would
        // fail the text comparison.
        row("line tax expanded", 1000001, "/C_OrderLine/0/C_Tax_ID/Rate", "7.0");
        row("line product expanded", 1000001, "/C_OrderLine/0/M_Product_ID/Name", R"("Champú Familiar 750 ml")");
        // A child row does not repeat the column that links it to its parent, so code that reads
        // an expanded line has to take the order's id from the order.
        row("link column left out", 1000001, "/C_OrderLine/0/C_Order_ID", "-");
        // Position 4 is the order's fifth line and carries a charge in place of a product. A
        // discount is a negative quantity at a positive price: -1.0 times 2.00 gives the net
        // amount of -2.0 checked below.
        row("discount line charge", 1000001, "/C_OrderLine/4/C_Charge_ID/Name", R"("Descuento")");
        row("discount line quantity", 1000001, "/C_OrderLine/4/QtyOrdered", "-1.0");
        row("discount line net amount", 1000001, "/C_OrderLine/4/LineNetAmt", "-2.0");
        row("discount line mark", 1000001, "/C_OrderLine/4/IsGlobalDiscount", "true");
        row("line discount", 1000001, "/C_OrderLine/1/Discount", "5.88");
        row("bill-to address", 1000001, "/Bill_Location_ID/C_Location_ID/identifier", "*");
        row("customer tax id", 1000001, "/C_BPartner_ID/TaxID", R"("155887048-2-2020")");
        row("contact phone", 1000001, "/Bill_User_ID/Phone", "*");
        // A reference without a value is left out of the record, not sent as null. The same holds
        // for the order without a source order further down.
        row("walk-in customer without contact", 1000000, "/Bill_User_ID", "-");
        row("payments in order", 1000001, "/C_POSPayment/0/PayAmt", "30.0");
        row("payment tender name", 1000001, "/C_POSPayment/1/C_POSTenderType_ID/identifier", R"("Efectivo")");
        row("payment document", 1000001, "/C_POSPayment/1/C_Payment_ID/id", "*");
        row("Yappy transaction", 1000002, "/C_POSPayment/0/RoutingNo", R"("YQR000000041")");
        row("target type subtype", 1000001, "/C_DocTypeTarget_ID/DocSubTypeSO/id", R"("WR")");
        row("return subtype", 1000005, "/C_DocTypeTarget_ID/DocSubTypeSO/id", R"("RM")");
        row("return's source order", 1000005, "/Ref_Order_ID/DocumentNo", R"("10228")");
        row("no source order", 1000001, "/Ref_Order_ID", "-");
        row("invoice document type", 1000001, "/C_Invoice/0/C_DocType_ID/id", "1000006");
        row("invoice status", 1000001, "/C_Invoice/0/DocStatus/id", R"("CO")");
        // The expansion of C_Invoice has a $select, so the invoice's amounts are not in the nested
        // record. Anyone who needs them has to extend the list in kOrderExpand.
        row("invoice without unselected columns", 1000001, "/C_Invoice/0/GrandTotal", "-");
        // Order 1000002 has two invoices: its own at position 0, without a related invoice, and at
        // position 1 a credit note that refers to invoice 1000002. The presence of
        // RelatedInvoice_ID tells the two apart.
        row("own invoice without related one", 1000002, "/C_Invoice/0/RelatedInvoice_ID", "-");
        row("credit note among the invoices", 1000002, "/C_Invoice/1/RelatedInvoice_ID/id", "1000002");
        row("return's credit note", 1000005, "/C_Invoice/0/C_DocType_ID/id", "1000007");
        // The total includes tax and TotalLines does not: 41.39 - 39.65 leaves 1.74 of tax for
        // this order.
        row("totals", 1000001, "/GrandTotal", "41.39");
        row("lines before tax", 1000001, "/TotalLines", "39.65");
        row("draft", 1000012, "/DocStatus/id", R"("DR")");
        // An expansion without rows leaves its key out and does not send an empty array, so a
        // reader has to test for the key before it loops over the list.
        row("draft without invoices", 1000012, "/C_Invoice", "-");
        row("draft without payments", 1000012, "/C_POSPayment", "-");
        // Voiding keeps the lines but sets their quantity to zero. A check on how much was
        // returned can thus add up this document without counting anything for it.
        row("voided return", 1000006, "/DocStatus/id", R"("VO")");
        row("voided return's lines", 1000006, "/C_OrderLine/0/QtyOrdered", "0.0");
        row("standard order without invoice", 1000009, "/C_Invoice", "-");
        row("second organisation", 1000008, "/AD_Org_ID/id", "1000001");
    }

    void orderFetch()
    {
        QFETCH(qlonglong, order);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        const Answer a = fetchOrder(*m_demo, m_auth, order);
        QCOMPARE(a.status, 200);
        // The filter on the id must give exactly one record, which is also what makes the access
        // to records[0] below valid.
        QCOMPARE(a.json["row-count"], Json(1));
        checkPointer(a.json["records"][0], pointer, expected);
    }

    // The other reads of the order history, the return checks, the electronic-invoice block,
    // the document actions and the processes' look-ups.
    void demoDocuments_data()
    {
        // The pointer is applied to the first record of the answer; an empty one means that the
        // number of rows is all that is checked. The query is written as one text and split into
        // parameters by queryOf.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *path, const QString &query, int rows, const char *pointer,
                      const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(path) << query << rows << QString::fromUtf8(pointer)
                                << QString::fromUtf8(expected);
        };
        // The leading ampersand lets this text be appended to a query that already has parameters.
        const QString expand = QStringLiteral("&$expand=") + QString::fromLatin1(kOrderExpand);
        // The expected 275 is larger than the page of 50 asked for: row-count tells how many rows
        // match the filter, not how many this page holds. A pager can rely on it for the total.
        row("history page, newest first", "C_Order",
            QStringLiteral("$top=50&$skip=0&$filter=IsSOTrx eq true&$orderby=Created desc") + expand, 275, "/DocumentNo",
            R"("10233")");
        row("history by customer", "C_Order", QStringLiteral("$filter=IsSOTrx eq true and C_BPartner_ID in (1000005)"), 2, "", "");
        row("history by status", "C_Order", QStringLiteral("$filter=IsSOTrx eq true and DocStatus eq 'DR'"), 27, "/DocumentNo",
            R"("5011")");
        row("history by number", "C_Order",
            QStringLiteral("$filter=IsSOTrx eq true and contains(tolower(DocumentNo), '1023')"), 4, "", "");
        row("my movements", "C_Order", QStringLiteral("$filter=IsSOTrx eq true and SalesRep_ID eq 1000001"), 134, "", "");
        row("organisation", "C_Order", QStringLiteral("$filter=IsSOTrx eq true and AD_Org_ID eq 1000001"), 61, "", "");
        // Two source orders are asked for in one request and two returns come back. The subtype RM
        // on the expanded document type is what marks an order as a return.
        row("return orders", "C_Order",
            QStringLiteral("$top=100&$skip=0&$expand=C_DocTypeTarget_ID&$filter=(Ref_Order_ID eq 1000003 or Ref_Order_ID eq 1000004)"),
            2, "/C_DocTypeTarget_ID/DocSubTypeSO/id", R"("RM")");
        // DocumentNo is missing because the $select does not name it, although the invoices have
        // one.
        row("order invoices", "C_Invoice",
            QStringLiteral("$select=C_Invoice_ID,RelatedInvoice_ID,DocStatus,C_DocType_ID&$filter=C_Order_ID eq 1000002"), 2,
            "/DocumentNo", "-");
        row("credit notes of invoices", "C_Invoice",
            QStringLiteral("$select=RelatedInvoice_ID,DocStatus,C_DocType_ID&$filter=(RelatedInvoice_ID eq 1000002 or RelatedInvoice_ID eq 1000004)"),
            2, "/C_DocType_ID/id", "1000007");
        row("credit note types", "C_DocType",
            QStringLiteral("$select=C_DocType_ID,DocBaseType&$filter=DocBaseType eq 'ARC' and IsSOTrx eq true"), 1, "/id", "1000007");
        row("credit memo type", "C_DocType",
            QStringLiteral("$filter=DocBaseType in ('ARC','APC') and IsSOTrx eq true&$select=Name"), 1, "/id", "1000007");
        row("receipt type", "C_DocType",
            QStringLiteral("$filter=DocBaseType eq 'ARR' and IsSOTrx eq true&$select=Name,DocBaseType,IsSOTrx"), 1, "/id", "1000008");
        row("allocation type", "C_DocType", QStringLiteral("$filter=DocBaseType eq 'CMA'&$select=Name,DocBaseType,IsSOTrx"), 1,
            "/id", "1000014");
        // This invoice was submitted twice, and the log keeps both answers in order: position 0 is
        // the refusal with 105, position 1 the acceptance with 200. The current state is therefore
        // to be read from the last entry and not from the first.
        row("electronic invoice", "C_Invoice",
            QStringLiteral("$filter=C_Order_ID eq 1000001&$expand=FE_InvoiceResponseLog"), 1,
            "/FE_InvoiceResponseLog/1/FE_ResponseCode", R"("200")");
        row("rejected submission first", "C_Invoice",
            QStringLiteral("$filter=C_Order_ID eq 1000001&$expand=FE_InvoiceResponseLog"), 1,
            "/FE_InvoiceResponseLog/0/FE_ResponseCode", R"("105")");
        row("fiscal QR address", "C_Invoice",
            QStringLiteral("$filter=C_Order_ID eq 1000001&$expand=FE_InvoiceResponseLog"), 1,
            "/FE_InvoiceResponseLog/1/FE_ResponseQR", "*");
        row("protocol number", "C_Invoice",
            QStringLiteral("$filter=C_Order_ID eq 1000001&$expand=FE_InvoiceResponseLog"), 1,
            "/FE_InvoiceResponseLog/1/FE_NroProtocoloAutorizacion", "*");
        row("fiscal number on the invoice", "C_Invoice", QStringLiteral("$filter=C_Order_ID eq 1000001"), 1,
            "/FE_FiscalInvoiceNumber", "*");
        // The invoice itself is found, so the row count is 1, but without a submission the
        // expanded log is missing as a key.
        row("invoice never sent", "C_Invoice", QStringLiteral("$filter=C_Order_ID eq 1000004&$expand=FE_InvoiceResponseLog"), 1,
            "/FE_InvoiceResponseLog", "-");
        row("open invoice", "C_Invoice", QStringLiteral("$filter=IsPaid eq false and C_DocType_ID eq 1000006"), 2, "/DocumentNo",
            R"("20867")");
        // The permitted actions depend on the role together with the document type: three for this
        // pair, seven for the pair in the next row. The filter also uses AND in capitals, so the
        // server has to accept both spellings of the operator.
        row("cashier's document actions", "AD_Document_Action_Access",
            QStringLiteral("$filter=AD_Role_ID eq 1000000 AND C_DocType_ID eq 1000000&$select=AD_Ref_List_ID"), 3,
            "/AD_Ref_List_ID/identifier", R"("Complete")");
        row("back office's document actions", "AD_Document_Action_Access",
            QStringLiteral("$filter=AD_Role_ID eq 1000001 AND C_DocType_ID eq 1000001&$select=AD_Ref_List_ID"), 7, "", "");
        row("categories by name", "M_Product_Category", QStringLiteral("$select=Name&$orderby=Name"), 11, "/Name",
            R"("Abarrotes")");
        // The identifier joins the product's search key and its name with an underscore.
        row("product identifier", "M_ProductPrice",
            QStringLiteral("$filter=M_Product_ID eq 1000000 and M_PriceList_Version_ID eq 1000000"), 1,
            "/M_Product_ID/identifier", R"("ABA-001_Arroz Blanco Selecto 5 lb")");
        // A refund is an ordinary payment row with IsReceipt false; what it pays out is told by
        // that flag.
        row("refund payment", "C_Payment", QStringLiteral("$filter=C_Order_ID eq 1000005"), 1, "/IsReceipt", "false");
    }

    void demoDocuments()
    {
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(int, rows);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        const Answer a = demo(path, queryOf(query));
        QCOMPARE(a.status, 200);
        // The count is checked before the pointer, as a wrong number of rows could otherwise hide
        // behind a first record that happens to match.
        QCOMPARE(a.json["row-count"].get<int>(), rows);
        if (!pointer.isEmpty())
            checkPointer(a.json["records"][0], pointer, expected);
    }

    void recentHistory()
    {
        // The history moves with the calendar: the newest order is from today, the oldest from 20 days ago.
        const Answer a = demo(QStringLiteral("C_Order"), {{"$orderby", "Created desc"}, {"$select", "DateOrdered"}});
        // The first ten characters of the timestamp are the date in the form yyyy-MM-dd, which is
        // the form serverToday returns.
        const QString newest = QString::fromStdString(a.json["records"][0]["DateOrdered"].get<std::string>());
        // Index 14 is the fifteenth newest order. Adding or moving a recent order in the seed
        // shifts which one this is and can change the distance of 20 days checked below.
        const QString oldest = QString::fromStdString(a.json["records"][14]["DateOrdered"].get<std::string>());
        QCOMPARE(newest.left(10), serverToday());
        QCOMPARE(QDate::fromString(oldest.left(10), Qt::ISODate).daysTo(QDate::fromString(serverToday(), Qt::ISODate)), 20);
    }

    // ------------------------------------------------------------ windows

    void salesOrderWindow()
    {
        // The sale takes numbers and adds rows, hence the simulator of its own.
        auto sim = started();
        const QString auth = sessionOf(*sim);
        const Answer a = post(*sim, auth, QStringLiteral("/api/v1/windows/sales-order"), sale());
        QCOMPARE(a.status, 201);
        const Json &r = a.json;
        // The comparison is on position: id and uid have to come first, in this order, whatever
        // follows them.
        QCOMPARE(keysOf(r).mid(0, 2), QStringList({"id", "uid"}));
        QVERIFY(!r.contains("model-name"));
        QVERIFY(!r.contains("IsSOTrx")); // a field, but not displayed
        QCOMPARE(r["DocumentNo"], Json("10234"));
        QCOMPARE(r["DocStatus"]["id"], Json("CO"));
        // Rice gives 8.50, three tins of tuna at 1.35 give 4.05 and the discount takes off 1.00,
        // so the lines add up to 11.55. The 7 % applies to 4.05 - 1.00 = 3.05, which is 0.21 after
        // rounding, and the total becomes 11.76, just what was paid.
        QCOMPARE(r["TotalLines"], Json(11.55));
        QCOMPARE(r["GrandTotal"], Json(11.76));
        QCOMPARE(r["Bill_User_ID"]["id"], Json(1000026)); // the customer's contact, by callout
        QCOMPARE(r["order-line"].size(), size_t(3));
        QCOMPARE(r["order-line"][0]["Line"], Json(10));
        QCOMPARE(r["order-line"][0]["LineNetAmt"], Json(8.5));
        QCOMPARE(r["order-line"][2]["LineNetAmt"], Json(-1.0));
        QCOMPARE(r["order-line"][2]["IsGlobalDiscount"], Json(true));
        QVERIFY(!r["order-line"][0].contains("model-name"));
        QCOMPARE(r["pos-payment"].size(), size_t(1));
        QCOMPARE(r["pos-payment"][0]["TenderType"]["id"], Json("X"));
        QVERIFY(r["pos-payment"][0].contains("C_Payment_ID"));
        // Keys that are no fields do not refuse the request; the window records them instead. A
        // child's key is reported with its tab and its position counted from 0, so a misspelt
        // field in the client can be found from this list.
        QCOMPARE(sim->windows().lastIgnoredKeys(), QStringList({"Foo", "order-line[0].Bar"}));

        // Completing made the invoice, the payment and the electronic-invoice log row.
        const qint64 id = r["id"].get<qint64>();
        // The sale used one number, 10234, and left the next one in the sequence.
        QCOMPARE((*sim->table(QStringLiteral("AD_Sequence")).get(1000000))["CurrentNext"], Json(10235));
        const Answer invoices = call("GET", sim->baseUrl() + QStringLiteral("/api/v1/models/C_Invoice"),
                                     {{"$filter", QStringLiteral("C_Order_ID eq %1").arg(id)}, {"$expand", "FE_InvoiceResponseLog"}},
                                     auth);
        QCOMPARE(invoices.json["row-count"], Json(1));
        const Json &invoice = invoices.json["records"][0];
        QCOMPARE(invoice["DocumentNo"], Json("20871"));
        QCOMPARE(invoice["GrandTotal"], Json(11.76));
        // The cash payment covers the whole 11.76, so completing the order leaves its invoice paid
        // without a further step.
        QCOMPARE(invoice["IsPaid"], Json(true));
        QCOMPARE(invoice["FE_InvoiceResponseLog"][0]["FE_ResponseCode"], Json("200"));
        // The invoice has one line for each of the three order lines, the discount included.
        QCOMPARE(rowsWith(*sim, "C_InvoiceLine", "C_Invoice_ID", invoice["id"].get<qint64>()), 3);
        // Follows the payment's id from the window's answer to the stored row. The table holds
        // plain values, so DocStatus is compared with "CO" itself here, whereas the REST answer
        // wraps it in an object with an id.
        const auto payment = sim->table(QStringLiteral("C_Payment")).get(r["pos-payment"][0]["C_Payment_ID"]["id"].get<qint64>());
        QCOMPARE((*payment)["PayAmt"], Json(11.76));
        QCOMPARE((*payment)["C_Invoice_ID"], invoice["id"]);
        QCOMPARE((*payment)["DocStatus"], Json("CO"));

        // The order reads back with everything the order fetch expands.
        const Json back = fetchOrder(*sim, auth, id).json["records"][0];
        // The window calls its tabs order-line and pos-payment; read back as a model, the same
        // rows appear under their table names.
        QCOMPARE(back["C_OrderLine"].size(), size_t(3));
        QCOMPARE(back["C_POSPayment"].size(), size_t(1));
        QCOMPARE(back["C_Invoice"].size(), size_t(1));
        QCOMPARE(back["C_BPartner_ID"]["Name"], Json("Yessenia Samudio Guerra"));
    }

    // What the window fills in itself: defaults and the callouts of customer and product.
    void windowCallouts_data()
    {
        // Each row posts a draft with one line of quantity 2 that gives just the customer and the
        // product. Whatever the pointer finds beyond that was filled in by the window.
        QTest::addColumn<qlonglong>("customer");
        QTest::addColumn<qlonglong>("product");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, qlonglong customer, qlonglong product, const char *pointer, const char *expected) {
            QTest::newRow(name) << customer << product << QString::fromUtf8(pointer) << QString::fromUtf8(expected);
        };
        // Product 1000066 costs customer 1000004 4.46, although its list price is 4.95; customer
        // 1000028, on the default list, pays the full 4.95. The price thus follows from the
        // customer and must be worked out after the customer is known.
        row("price of the customer's list", 1000004, 1000066, "/order-line/0/PriceActual", "4.46");
        row("list price", 1000004, 1000066, "/order-line/0/PriceList", "4.95");
        row("price of the default list", 1000028, 1000066, "/order-line/0/PriceActual", "4.95");
        // The tax comes from the product's tax category: the customer is the same as in the next
        // row, yet the two products end up with different taxes.
        row("exempt tax by category", 1000028, 1000000, "/order-line/0/C_Tax_ID/id", "1000001");
        row("liquor tax by category", 1000028, 1000084, "/order-line/0/C_Tax_ID/id", "1000002");
        // Two pieces at 1.35 make 2.7 before tax. The grand total two rows down adds 7 %: 2.70 *
        // 1.07 = 2.889, rounded to 2.89.
        row("line net amount", 1000028, 1000012, "/order-line/0/LineNetAmt", "2.7");
        row("unit of measure", 1000028, 1000012, "/order-line/0/C_UOM_ID/id", "100");
        row("grand total", 1000028, 1000012, "/GrandTotal", "2.89");
        row("left as draft", 1000028, 1000012, "/DocStatus/id", R"("DR")");
        // A draft already takes its number when it is saved, not when it is completed. The value
        // is stable because each row starts from a fresh seed.
        row("number from the sequence", 1000028, 1000012, "/DocumentNo", R"("10234")");
        row("customer's address", 1000028, 1000012, "/C_BPartner_Location_ID/id", "1000025");
        row("walk-in customer without contact", 1000000, 1000012, "/AD_User_ID", "-");
        // The session's user is the fallback. In the next row the customer has a sales rep of its
        // own, and that one wins.
        row("sales rep of the session", 1000028, 1000012, "/SalesRep_ID/id", "1000000");
        row("sales rep of the customer", 1000004, 1000012, "/SalesRep_ID/id", "1000001");
        row("payment term of the customer", 1000006, 1000012, "/C_PaymentTerm_ID/id", "1000001");
        row("warehouse of the session", 1000028, 1000012, "/M_Warehouse_ID/id", "1000000");
        row("default document type", 1000028, 1000012, "/C_DocTypeTarget_ID/id", "1000000");
        row("currency of the price list", 1000028, 1000012, "/C_Currency_ID/id", "100");
    }

    void windowCallouts()
    {
        QFETCH(qlonglong, customer);
        QFETCH(qlonglong, product);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        auto sim = started();
        // References are given as bare numbers here, while the refusal cases below send objects
        // with an id; the window takes both forms. The doc-action DR leaves the order as a draft,
        // so no payment is needed.
        const Json body{{"C_BPartner_ID", customer}, {"order-line", Json::array({{{"M_Product_ID", product}, {"QtyEntered", 2}}})},
                        {"doc-action", "DR"}};
        const Answer a = post(*sim, sessionOf(*sim), QStringLiteral("/api/v1/windows/sales-order"), bytes(body));
        QCOMPARE(a.status, 201);
        checkPointer(a.json, pointer, expected);
    }

    // Every refusal rolls the whole window back: no order, line, payment, invoice, number.
    void windowRefusals_data()
    {
        // The titles tell two stages apart. "Save error" means that a record could not be stored,
        // and "Can't perform document action" that the records were accepted but the order could
        // not be completed.
        QTest::addColumn<QString>("change"); // JSON merged into the sale
        QTest::addColumn<bool>("failAction");
        QTest::addColumn<QString>("title");
        auto row = [](const char *name, const char *change, bool failAction, const char *title) {
            QTest::newRow(name) << QString::fromUtf8(change) << failAction << QString::fromUtf8(title);
        };
        const char *action = "Can't perform document action";
        row("document action fails", "{}", true, action);
        // The payment is one cent short, 11.75 against 11.76. Completing asks for equality with
        // the total, with no tolerance for rounding.
        row("payments differ from the total", R"({"pos-payment":[{"C_POSTenderType_ID":{"id":1000000},"PayAmt":11.75}]})", false,
            action);
        row("no payments", R"({"pos-payment":[]})", false, action);
        // The payments are emptied too, so that no payment is left over against an order that has
        // no lines.
        row("no lines", R"({"order-line":[],"pos-payment":[]})", false, action);
        row("unknown action", R"({"doc-action":"XX"})", false, action);
        row("customer without address", R"({"C_BPartner_ID":{"id":1000033}})", false, "Save error");
        row("document type by an unknown name", R"({"C_DocTypeTarget_ID":{"identifier":"POS Order"}})", false, "Save error");
        // An identifier is looked up by name, and a name that is not found is an error. It does
        // not fall back to the default that the window would use if the key were left out.
        row("price list by an unknown name", R"({"M_PriceList_ID":{"identifier":"Standard"}})", false, "Save error");
        // An explicit null is not the same as a missing key: without the key the window fills in
        // the sales rep, with null it refuses to save.
        row("null reference", R"({"SalesRep_ID":null})", false, "Save error");
        row("product and charge on one line",
            R"({"order-line":[{"M_Product_ID":{"id":1000000},"C_Charge_ID":{"id":1000000},"QtyEntered":1}]})", false,
            "Save error");
        // Product 1000900 is added by the test itself and has no price. Sending PriceActual does
        // not help, as the product still has to be on the price list.
        row("product not on the price list", R"({"order-line":[{"M_Product_ID":{"id":1000900},"QtyEntered":1,"PriceActual":2.0}]})",
            false, "Save error");
        row("bad child row", R"({"order-line":[7]})", false, "Save error");
    }

    void windowRefusals()
    {
        QFETCH(QString, change);
        QFETCH(bool, failAction);
        QFETCH(QString, title);
        auto sim = started();
        // Added before the footprint is taken; M_Product is not part of the footprint either, so
        // this row does not affect the comparison.
        sim->table(QStringLiteral("M_Product"))
            .insert(Json{{"id", 1000900}, {"Value", "SIN-001"}, {"Name", "Sin precio"}, {"M_Product_Category_ID", 1000000},
                         {"C_TaxCategory_ID", 1000000}});
        // Makes the next document action fail with this message. The change for that row is an
        // empty object, so the sale is otherwise the valid one and the failure can have no other
        // cause.
        if (failAction)
            sim->failNextDocAction("Inventario insuficiente");
        Json body = Json::parse(sale().toStdString());
        const Json changes = Json::parse(change.toStdString());
        // Replaces whole top-level keys: an order-line in the change takes the place of all three
        // lines of the sale and is not merged into them.
        for (const auto &[k, v] : changes.items())
            body[k] = v;
        // Taken after the set-up and right before the request, so a difference can come from the
        // refused request alone.
        const QList<qlonglong> before = saleFootprint(*sim);
        const Answer a = post(*sim, sessionOf(*sim), QStringLiteral("/api/v1/windows/sales-order"), bytes(body));
        QCOMPARE(a.status, 500);
        QCOMPARE(keysOf(a.json), QStringList({"title", "status", "detail"}));
        QCOMPARE(QString::fromStdString(a.json["title"].get<std::string>()), title);
        // The scripted text has to reach the client unchanged in detail, which is where the
        // cashier's message is taken from.
        if (failAction)
            QCOMPARE(a.json["detail"], Json("Inventario insuficiente"));
        // The first entries of the sale may already have been written when the refusal comes, so
        // equal counts and equal next numbers show that the whole transaction was undone.
        QCOMPARE(saleFootprint(*sim), before);
    }

    void paymentWindow()
    {
        auto sim = started();
        // The tender type comes as an object with an id and the other references as bare numbers,
        // in one body. IsReceipt is not sent; the true expected below is filled in by the window.
        const Json body = Json::parse(R"({"AD_Org_ID":1000000,"C_BankAccount_ID":1000000,"TenderType":{"id":"K"},
            "C_Currency_ID":100,"C_POSTenderType_ID":1000004,"C_DocType_ID":1000008,"PayAmt":50.0,"C_BPartner_ID":1000007,
            "DateTrx":"2026-12-14","DateAcct":"2026-12-14","doc-action":"CO"})");
        const Answer a = post(*sim, sessionOf(*sim), QStringLiteral("/api/v1/windows/payment-and-receipt"), bytes(body));
        QCOMPARE(a.status, 201);
        QVERIFY(!a.json.contains("model-name"));
        // The first free number of the receipts' sequence, which is separate from that of the
        // orders and the invoices.
        QCOMPARE(a.json["DocumentNo"], Json("7744"));
        QCOMPARE(a.json["DocStatus"]["id"], Json("CO"));
        QCOMPARE(a.json["TenderType"]["id"], Json("K"));
        QCOMPARE(a.json["IsReceipt"], Json(true));
        QCOMPARE(a.json["PayAmt"], Json(50.0));
        // The session is valid, so the 404 is about the window's name and not about the login.
        QCOMPARE(call("POST", sim->baseUrl() + "/api/v1/windows/nope", {}, sessionOf(*sim), "{}").status, 404);
    }

    // ------------------------------------------------------------ processes

    void processes_data()
    {
        // The summary is compared as a beginning, so texts that end in a generated number can be
        // left open and an empty one matches anything. For 404 and 500 neither isError nor the
        // summary is looked at.
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("logs");
        auto row = [](const char *name, const char *slug, const char *body, int status, bool isError, const char *summary,
                      bool logs = false) {
            QTest::newRow(name) << QString::fromUtf8(slug) << QString::fromUtf8(body) << status << isError
                                << QString::fromUtf8(summary) << logs;
        };
        row("complete a draft", "orderexecutedocaction", R"({"DocAction":"CO","C_Order_ID":1000012})", 200, false,
            "Order 5011: Completed");
        // A process that ran but could not do its work still answers 200; the failure is in
        // isError. A client that looks at the status alone would take this for a success.
        row("complete a completed order", "orderexecutedocaction", R"({"DocAction":"CO","C_Order_ID":1000000})", 200, true,
            "The document is already Completed");
        row("unknown order", "orderexecutedocaction", R"({"DocAction":"CO","C_Order_ID":999})", 200, true, "Order not found");
        // The order may be named by its own parameter or by the general record-id, with the same
        // result.
        row("order as record id", "orderexecutedocaction", R"({"DocAction":"CO","record-id":1000012})", 200, false,
            "Order 5011: Completed");
        // The one row that expects logs: the created memo is reported there, and processEffects
        // reads its id from the first entry.
        row("credit memo", "qvt-invoicecreatecreditmemo",
            R"({"C_Invoice_ID":1000000,"C_DocType_ID":1000007,"DateInvoiced":"2026-12-14","DateAcct":"2026-12-14","DocAction":"CO","IsCreateAllocation":true})",
            200, false, "Credit memo 930 created", true);
        row("credit memo of a credit memo", "qvt-invoicecreatecreditmemo",
            R"({"C_Invoice_ID":1000003,"C_DocType_ID":1000007,"DocAction":"CO","IsCreateAllocation":true})", 200, true,
            "Only customer invoices can be credited");
        // A missing mandatory parameter stops the process before it runs, which gives 500 with an
        // empty body, unlike the refusals above that answer 200 with isError.
        row("credit memo without document type", "qvt-invoicecreatecreditmemo",
            R"({"C_Invoice_ID":1000000,"C_DocType_ID":null,"DocAction":"CO","IsCreateAllocation":true})", 500, false, "");
        row("electronic invoice sent again", "factelecsyncinvoice", R"({"C_Invoice_ID":1000005})", 200, false,
            "Electronic invoice authorised: ");
        row("keys that are no parameters", "factelecsyncinvoice", R"({"C_Invoice_ID":1000005,"Foo":true})", 200, false,
            "Electronic invoice authorised: ");
        row("invoice not found", "factelecsyncinvoice", R"({"C_Invoice_ID":42})", 200, true, "Invoice not found");
        row("unknown process", "nope", "{}", 404, false, "");
        // Invoice 1000002 already has a credit note in the seed, so a second one is refused;
        // compare invoice 1000000 above, which can be credited.
        row("invoice already credited", "qvt-invoicecreatecreditmemo",
            R"({"C_Invoice_ID":1000002,"C_DocType_ID":1000007,"DocAction":"CO","IsCreateAllocation":true})", 200, true,
            "The invoice ");
    }

    void processes()
    {
        QFETCH(QString, slug);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(bool, isError);
        QFETCH(QString, summary);
        QFETCH(bool, logs);
        auto sim = started();
        const Answer a = post(*sim, sessionOf(*sim), QStringLiteral("/api/v1/processes/") + slug, body.toUtf8());
        QCOMPARE(a.status, status);
        // This answer has no body, so the JSON checks below would have nothing to read.
        if (status == 500) {
            QVERIFY(a.body.isEmpty());
            return;
        }
        if (status == 404) {
            QCOMPARE(a.json["title"], Json("Invalid process name"));
            return;
        }
        // Pins the first four keys and their order; the optional logs may follow them.
        QCOMPARE(keysOf(a.json).mid(0, 4), QStringList({"AD_PInstance_ID", "process", "summary", "isError"}));
        QCOMPARE(a.json["process"], Json(slug.toStdString()));
        QCOMPARE(a.json["isError"], Json(isError));
        QVERIFY2(QString::fromStdString(a.json["summary"].get<std::string>()).startsWith(summary), a.json.dump().c_str());
        QCOMPARE(a.json.contains("logs"), logs);
    }

    void processEffects()
    {
        // One simulator runs through the whole test, so the steps build on each other: the count
        // of instances at the end and the log counts depend on what ran before.
        auto sim = started();
        const QString auth = sessionOf(*sim);
        const QString base = QStringLiteral("/api/v1/processes/");
        // Completing through the process runs the same document engine, and its failure rolls it back.
        sim->failNextDocAction("Periodo cerrado");
        Answer a = post(*sim, auth, base + "orderexecutedocaction", R"({"DocAction":"CO","C_Order_ID":1000012})");
        QCOMPARE(a.json["isError"], Json(true));
        QCOMPARE(a.json["summary"], Json("Periodo cerrado"));
        // The failed completion left the order a draft. The scripted failure is used up by that
        // one run, so the identical request right below succeeds.
        QCOMPARE((*sim->table(QStringLiteral("C_Order")).get(1000012))["DocStatus"], Json("DR"));
        a = post(*sim, auth, base + "orderexecutedocaction", R"({"DocAction":"CO","C_Order_ID":1000012})");
        QCOMPARE(a.json["isError"], Json(false));
        QCOMPARE((*sim->table(QStringLiteral("C_Order")).get(1000012))["DocStatus"], Json("CO"));

        // The credit memo refers to the invoice and belongs to the same order.
        a = post(*sim, auth, base + "qvt-invoicecreatecreditmemo",
                 R"({"C_Invoice_ID":1000008,"C_DocType_ID":1000007,"DateInvoiced":"2026-12-14","DateAcct":"2026-12-14","DocAction":"CO","IsCreateAllocation":true})");
        QCOMPARE(a.json["isError"], Json(false));
        // The log gives the number as a decimal, hence the detour over double before the id can be
        // used as a key.
        const qint64 memoId = qint64(a.json["logs"][0]["number"].get<double>());
        const auto memo = *sim->table(QStringLiteral("C_Invoice")).get(memoId);
        // Both links matter to readers: the reference to invoice 1000008 marks the document as its
        // credit note, and the order's id makes it appear among the order's invoices.
        QCOMPARE(memo["RelatedInvoice_ID"], Json(1000008));
        QCOMPARE(memo["C_Order_ID"], Json(1000010));
        QCOMPARE(memo["DocStatus"], Json("CO"));
        QCOMPARE(memo["GrandTotal"], Json(105.54));
        // The unpaid invoice is settled by the allocation.
        QCOMPARE((*sim->table(QStringLiteral("C_Invoice")).get(1000008))["IsPaid"], Json(true));

        // The electronic-invoice provider's answer decides the resend; a rejection is still logged.
        const int logsBefore = rowsWith(*sim, "FE_InvoiceResponseLog", "C_Invoice_ID", 1000005);
        // Sets the provider's answer for the submissions that follow. It stays in place until it
        // is changed, unlike the document action's failure, which the next run uses up.
        sim->documents().fiscalReply = velksim::FiscalReply{"105", "Rechazo: el RUC del receptor no está inscrito"};
        a = post(*sim, auth, base + "factelecsyncinvoice", R"({"C_Invoice_ID":1000005})");
        QCOMPARE(a.json["isError"], Json(true));
        QCOMPARE(rowsWith(*sim, "FE_InvoiceResponseLog", "C_Invoice_ID", 1000005), logsBefore + 1);
        // An empty reply is a third case besides acceptance and rejection: the process reports an
        // error but adds no log row, so the count stays where the rejection left it.
        sim->documents().fiscalReply.reset();
        a = post(*sim, auth, base + "factelecsyncinvoice", R"({"C_Invoice_ID":1000005})");
        QCOMPARE(a.json["isError"], Json(true));
        QCOMPARE(rowsWith(*sim, "FE_InvoiceResponseLog", "C_Invoice_ID", 1000005), logsBefore + 1);

        // A test may dictate the outcome; the process then does nothing.
        sim->processes().setOutcome("factelecsyncinvoice", velksim::ProcessResult{true, std::string("PAC no disponible"), {}});
        a = post(*sim, auth, base + "factelecsyncinvoice", R"({"C_Invoice_ID":1000005})");
        QCOMPARE(a.json["summary"], Json("PAC no disponible"));
        QCOMPARE(a.json["isError"], Json(true));
        // Takes the place of the outcome set before. Without a summary the answer carries null
        // under that key, so a client has to expect null as well as text.
        sim->processes().setOutcome("factelecsyncinvoice", velksim::ProcessResult{false, std::nullopt, {}});
        a = post(*sim, auth, base + "factelecsyncinvoice", R"({"C_Invoice_ID":1000005})");
        QCOMPARE(a.json["summary"], Json());
        QCOMPARE(rowsWith(*sim, "FE_InvoiceResponseLog", "C_Invoice_ID", 1000005), logsBefore + 1);
        // Every run has an instance of its own.
        QVERIFY(a.json["AD_PInstance_ID"].get<qint64>() > 0);
        // Seven runs in this test: two completions, one credit memo, two submissions to the
        // provider and two with a dictated outcome. Failed and dictated runs count too.
        QCOMPARE(sim->table(QStringLiteral("AD_PInstance")).size(), size_t(7));
    }

    // ------------------------------------------------------------ batch

    void batchInvoicePayment()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        // Cash 100.00 and card 5.54 pay the open invoice 20867 (105.54): payment, trace, payment,
        // trace, allocation; later operations refer to the payments by alias.
        const Json batch = Json::parse(velk::test::dataFile(QStringLiteral("invoice_payment_batch.json")).toStdString());
        // With transaction=true the operations succeed or fail together. The answer is a bare
        // array with one element per operation, in the order they were sent.
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/batch", {{"transaction", "true"}}, auth, bytes(batch));
        QCOMPARE(a.status, 200);
        QVERIFY(a.json.is_array());
        QCOMPARE(a.json.size(), size_t(5));
        for (const Json &e : a.json) {
            QCOMPARE(keysOf(e), QStringList({"status", "statusCode", "body"}));
            QCOMPARE(e["status"], Json("Created"));
            QCOMPARE(e["statusCode"], Json(201));
        }
        // Numbers in the bodies come back as doubles, ids included.
        const qint64 cash = qint64(a.json[0]["body"]["id"].get<double>());
        // Looks at the raw text, because the parsed value does not show how the number was
        // written. An id such as 1000123 comes as 1000123.0, so a client that reads ids strictly
        // as integers would stumble over it.
        QVERIFY(a.body.contains("\"id\":" + QByteArray::number(cash) + ".0,"));
        QVERIFY(a.body.contains("\"PayAmt\":100.0"));
        QVERIFY(a.json[0]["body"]["id"].is_number_float());
        QCOMPARE(a.json[0]["body"]["DocStatus"]["id"], Json("CO"));
        // The trace named its payment by alias, and the first operation's id stands in its place
        // here. The allocation line below takes it the same way.
        QCOMPARE(a.json[1]["body"]["C_Payment_ID"]["id"].get<double>(), double(cash));
        QCOMPARE(a.json[4]["body"]["DocStatus"]["id"], Json("CO"));
        QCOMPARE(a.json[4]["body"]["C_AllocationLine"][0]["C_Payment_ID"]["id"].get<double>(), double(cash));
        // 100.00 and 5.54 together reach the 105.54 of the invoice, so it is settled in full.
        QCOMPARE((*sim->table(QStringLiteral("C_Invoice")).get(1000008))["IsPaid"], Json(true));
        QCOMPARE((*sim->table(QStringLiteral("C_Payment")).get(cash))["IsAllocated"], Json(true));
    }

    void batchStops_data()
    {
        // The operation under test stands between a valid payment and a business partner. The
        // payment gives something to undo, and the partner shows that nothing runs after a
        // failure.
        QTest::addColumn<QString>("second"); // the second operation of a two-operation batch
        QTest::addColumn<int>("failing");    // its status code
        QTest::newRow("unknown column") << R"({"method":"POST","path":"v1/models/QVT_POSPaymentTrace","body":{"Nope":1}})" << 400;
        // The alias was never set by an earlier operation. It ends in 500, whereas the unknown
        // column above is a 400.
        QTest::newRow("unknown alias")
            << R"({"method":"POST","path":"v1/models/QVT_POSPaymentTrace","body":{"C_Payment_ID":"@nada$.id@"}})" << 500;
        QTest::newRow("GET refused") << R"({"method":"GET","path":"v1/models/C_Payment"})" << 405;
        QTest::newRow("window refuses") << R"({"method":"POST","path":"v1/windows/payment-and-receipt","body":{"PayAmt":1}})"
                                        << 500;
    }

    void batchStops()
    {
        QFETCH(QString, second);
        QFETCH(int, failing);
        auto sim = started();
        const Json batch = Json::array(
            {Json::parse(R"({"method":"POST","path":"v1/windows/payment-and-receipt","responseAlias":"p","body":{
               "AD_Org_ID":1000000,"C_BankAccount_ID":1000000,"C_POSTenderType_ID":1000000,"C_DocType_ID":1000008,
               "PayAmt":10.0,"C_BPartner_ID":1000007,"doc-action":"CO"}})"),
             Json::parse(second.toStdString()),
             Json::parse(R"({"method":"POST","path":"v1/models/C_BPartner","body":{"Name":"never"}})")});
        // The payment count and the next receipt number are noted before the batch, since the
        // first operation changes both until the batch is undone.
        const size_t payments = sim->table(QStringLiteral("C_Payment")).size();
        const Json sequence = (*sim->table(QStringLiteral("AD_Sequence")).get(1000008))["CurrentNext"];
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/batch", {{"transaction", "true"}}, sessionOf(*sim), bytes(batch));
        // The whole answer is 400 whatever code the failing operation has; the real cause is in
        // the last element.
        QCOMPARE(a.status, 400);
        QCOMPARE(a.json.size(), size_t(2)); // the elements so far, the failing one last
        // The payment is still reported as created, although the checks below show that it was
        // rolled back. Ids from the elements of a failed batch must not be used.
        QCOMPARE(a.json[0]["statusCode"], Json(201));
        QCOMPARE(a.json[1]["statusCode"], Json(failing));
        QCOMPARE(sim->table(QStringLiteral("C_Payment")).size(), payments);
        QCOMPARE((*sim->table(QStringLiteral("AD_Sequence")).get(1000008))["CurrentNext"], sequence);
    }

    void batchLargeIds()
    {
        // A payment with the id 10000000 is put in so that the next one gets 10000001, an id past
        // the point where the notation of doubles changes.
        auto sim = started();
        sim->table(QStringLiteral("C_Payment"))
            .insert(Json{{"id", 10000000}, {"C_DocType_ID", 1000008}, {"C_BPartner_ID", 1000007}, {"C_BankAccount_ID", 1000000}});
        const Json batch = Json::parse(R"([{"method":"POST","path":"v1/windows/payment-and-receipt","body":{
            "C_BankAccount_ID":1000000,"C_POSTenderType_ID":1000000,"PayAmt":12.5,"C_BPartner_ID":1000007}}])");
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/batch", {{"transaction", "true"}}, sessionOf(*sim), bytes(batch));
        QCOMPARE(a.status, 200);
        // From ten million on the id arrives in exponent form. Reading digits up to the decimal
        // point would give 1, so the number has to be parsed as a double, as the next check does.
        QVERIFY2(a.body.contains("{\"id\":1.0000001E7,"), a.body.constData());
        QCOMPARE(a.json[0]["body"]["id"].get<double>(), 10000001.0);
    }

    void javaDoubles_data()
    {
        // Follows Java's Double.toString: plain digits from 0.001 up to but not including ten
        // million, exponent form outside that range, and at least one digit after the point in
        // both. So 1000123 stays "1000123.0", while 0.0001 turns into "1.0E-4".
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("id") << 1000123.0 << "1000123.0";
        QTest::newRow("ten million and one") << 10000001.0 << "1.0000001E7";
        QTest::newRow("ten million") << 1e7 << "1.0E7";
        QTest::newRow("amount") << 95.5 << "95.5";
        QTest::newRow("cents") << 0.07 << "0.07";
        QTest::newRow("negative") << -5.0 << "-5.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("small") << 0.0001 << "1.0E-4";
    }

    void javaDoubles()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(velksim::javaDouble(value)), text);
    }

    // ------------------------------------------------------------ settlements and failures after running

    void demoSettlements()
    {
        // Uses the shared simulator, as it does nothing but read the seed.
        Simulator &sim = *m_demo;
        // Every completed payment made for an invoice settles it through one completed automatic
        // allocation line of its amount (the refund 119 negative); numbers stay below the sequence.
        std::map<qint64, Json> lineOfPayment;
        // (the generated history's settled invoices carry allocations without a payment)
        for (const Json &l : sim.table(QStringLiteral("C_AllocationLine")).all())
            if (l.value("C_Payment_ID", Json()).is_number_integer())
                lineOfPayment[l["C_Payment_ID"].get<qint64>()] = l;
        // A set, so that its size at the end counts distinct document numbers.
        std::set<std::string> numbers;
        int settled = 0;
        for (const Json &p : sim.table(QStringLiteral("C_Payment")).all()) {
            // Checked before the look-up below, because operator[] of a map would quietly add an
            // empty entry for a payment without a line.
            QVERIFY(lineOfPayment.count(p["id"].get<qint64>()));
            const Json &line = lineOfPayment[p["id"].get<qint64>()];
            const Json header = *sim.table(QStringLiteral("C_AllocationHdr")).get(line["C_AllocationHdr_ID"].get<qint64>());
            QCOMPARE(header["DocStatus"], Json("CO"));
            QCOMPARE(header["IsManual"], Json(false));
            // Compared as numbers, since as text "1000" would come before "560". A seeded number
            // of 560 or more would collide with the next one the sequence hands out.
            QVERIFY(std::stoi(header["DocumentNo"].get<std::string>()) < 560);
            numbers.insert(header["DocumentNo"].get<std::string>());
            // A payment without an invoice still needs its line and its completed header, which
            // were checked above; there is just no invoice amount to compare.
            if (!p.contains("C_Invoice_ID"))
                continue;
            ++settled;
            QCOMPARE(line["C_Invoice_ID"], p["C_Invoice_ID"]);
            const double amount = p["PayAmt"].get<double>();
            // The sign carries the direction: a receipt is allocated with its amount, a refund
            // with the negative one, while PayAmt itself is compared as a positive figure in both
            // cases.
            QCOMPARE(line["Amount"].get<double>(), p["IsReceipt"].get<bool>() ? amount : -amount);
        }
        QCOMPARE(settled, 13);
        // Fourteen distinct numbers against thirteen payments with an invoice: at least one
        // payment without an invoice has an allocation as well.
        QCOMPARE(numbers.size(), size_t(14));
        // The second open invoice of 1000007: 52.77 of which 20.00 paid; the sequences stay.
        const Answer a = demo(QStringLiteral("C_Invoice"),
                              {{"$filter", "C_BPartner_ID eq 1000007 and DocumentNo eq '20860'"},
                               {"$expand", "C_AllocationLine($select=Amount),C_InvoiceLine"}});
        // With 20.00 allocated out of 52.77, 32.77 stay open, so IsPaid has to remain false. A
        // partial payment must not settle the invoice.
        QCOMPARE(a.json["records"][0]["GrandTotal"], Json(52.77));
        QCOMPARE(a.json["records"][0]["C_AllocationLine"][0]["Amount"], Json(20.0));
        QCOMPARE(a.json["records"][0]["C_InvoiceLine"].size(), size_t(2));
        QCOMPARE(a.json["records"][0]["IsPaid"], Json(false));
        // The first element names std::pair so that the type of the whole list can be deduced from
        // it. The three sequences are those of invoices, receipts and allocations; the seed must
        // not have used up their next numbers.
        for (const auto &[sequence, next] : {std::pair{1000006, 20871}, {1000008, 7744}, {1000014, 560}})
            QCOMPARE((*sim.table(QStringLiteral("AD_Sequence")).get(sequence))["CurrentNext"], Json(next));
    }

    void paymentSettlesItsInvoice_data()
    {
        // The second row pays out on a credit note. The payment's own amount is positive and
        // IsReceipt is false, so the expected line is -41.07.
        QTest::addColumn<QByteArray>("payment");
        QTest::addColumn<double>("line");
        QTest::newRow("receipt") << QByteArray(R"({"C_DocType_ID":1000008,"IsReceipt":true,"C_BPartner_ID":1000007,
            "C_Invoice_ID":1000008,"PayAmt":105.54})") << 105.54;
        QTest::newRow("refund of a credit note") << QByteArray(R"({"C_DocType_ID":1000013,"IsReceipt":false,
            "C_BPartner_ID":1000028,"C_Invoice_ID":1000003,"PayAmt":41.07})") << -41.07;
    }

    void paymentSettlesItsInvoice()
    {
        QFETCH(QByteArray, payment);
        QFETCH(double, line);
        auto sim = started();
        Json body = Json::parse(payment.toStdString());
        // Adds the fields that both rows share. Completion is asked for by doc-action, which the
        // plain model address honours just as the window does.
        body.update(Json{{"AD_Org_ID", 1000000}, {"C_BankAccount_ID", 1000000}, {"C_Currency_ID", 100}, {"TenderType", "X"},
                         {"doc-action", "CO"}});
        const size_t headers = sim->table(QStringLiteral("C_AllocationHdr")).size();
        const Answer a = post(*sim, sessionOf(*sim), QStringLiteral("/api/v1/models/C_Payment"), bytes(body));
        QCOMPARE(a.status, 201);
        QCOMPARE(sim->table(QStringLiteral("C_AllocationHdr")).size(), headers + 1);
        // The last row of the table is the one just added, and the next check ties it to this
        // payment by its id.
        const Json l = sim->table(QStringLiteral("C_AllocationLine")).all().back();
        QCOMPARE(l["C_Payment_ID"], a.json["id"]);
        QCOMPARE(l["C_Invoice_ID"], body["C_Invoice_ID"]);
        QCOMPARE(l["Amount"].get<double>(), line);
        const Json header = *sim->table(QStringLiteral("C_AllocationHdr")).get(l["C_AllocationHdr_ID"].get<qint64>());
        QCOMPARE(header["DocStatus"], Json("CO"));
        QCOMPARE(header["IsManual"], Json(false));
        // The allocation takes the first free number of its sequence, right after the seeded ones
        // that stay below 560.
        QCOMPARE(header["DocumentNo"], Json("560"));
        QCOMPARE((*sim->table(QStringLiteral("C_Invoice")).get(body["C_Invoice_ID"].get<qint64>()))["IsPaid"], Json(true));
    }

    void failureAfterRunning_data()
    {
        // Both ways of losing the answer are tried: a readable error, and a connection that ends
        // without one.
        QTest::addColumn<bool>("drop");
        QTest::newRow("status and body") << false;
        QTest::newRow("dropped connection") << true;
    }

    void failureAfterRunning()
    {
        QFETCH(bool, drop);
        auto sim = started();
        const size_t partners = sim->table(QStringLiteral("C_BPartner")).size();
        // afterCommit lets the request do its work and then replaces the answer. This is the case
        // where a client that simply repeats its request would create a second partner.
        sim->failNext("POST", QStringLiteral("/api/v1/models/C_BPartner"),
                      Failure::afterCommit(drop ? Failure::drop() : Failure::apiError(503, "Gateway")));
        const Answer a = post(*sim, sessionOf(*sim), QStringLiteral("/api/v1/models/C_BPartner"), R"({"Name":"Committed"})");
        if (drop) {
            // There is no status to look at, as no answer arrived; the transport error is the sign
            // of the failure.
            QVERIFY(a.transport != http::Transport::None);
        } else {
            QCOMPARE(a.status, 503);
            QCOMPARE(a.json["detail"], Json("Gateway"));
        }
        // The write went through all the same, once.
        QCOMPARE(sim->table(QStringLiteral("C_BPartner")).size(), partners + 1);
        // Makes sure that the one new row is the one sent, and not some other row that brings the
        // count up by one.
        QCOMPARE(sim->table(QStringLiteral("C_BPartner")).all().back()["Name"], Json("Committed"));
    }

    void failureInsideBatch()
    {
        auto sim = started();
        // The pending failure of the trace's path fails the batch's second operation.
        sim->failNext("POST", QStringLiteral("/api/v1/models/QVT_POSPaymentTrace"), Failure::apiError(500, "Trace refused"));
        // The paths of the operations start with "v1", while the failure above is registered for
        // the full address. The simulator has to match the two for an operation inside a batch.
        const Json batch = Json::parse(R"([
          {"method":"POST","path":"v1/windows/payment-and-receipt","responseAlias":"p","body":{
            "AD_Org_ID":1000000,"C_BankAccount_ID":1000000,"C_POSTenderType_ID":1000000,"C_DocType_ID":1000008,
            "PayAmt":10.0,"C_BPartner_ID":1000007,"doc-action":"CO"}},
          {"method":"POST","path":"v1/models/QVT_POSPaymentTrace","body":{"C_Payment_ID":"@p$.id@","SalesRep_ID":1000000}}])");
        const size_t payments = sim->table(QStringLiteral("C_Payment")).size();
        Answer a = call("POST", sim->baseUrl() + "/api/v1/batch", {{"transaction", "true"}}, sessionOf(*sim), bytes(batch));
        QCOMPARE(a.status, 400);
        QCOMPARE(a.json.size(), size_t(2));
        // The scripted error shows in the operation's own element, while the request as a whole is
        // a 400 as for other failing operations.
        QCOMPARE(a.json[1]["statusCode"], Json(500));
        QCOMPARE(a.json[1]["body"]["detail"], Json("Trace refused"));
        QCOMPARE(sim->table(QStringLiteral("C_Payment")).size(), payments);
        // Taken once: the same batch then runs.
        a = call("POST", sim->baseUrl() + "/api/v1/batch", {{"transaction", "true"}}, sessionOf(*sim), bytes(batch));
        QCOMPARE(a.status, 200);
        // One trace in total also shows that the failed first run left none behind.
        QCOMPARE(sim->table(QStringLiteral("QVT_POSPaymentTrace")).size(), size_t(1));
    }

    // ------------------------------------------------------------ charts

    void charts()
    {
        // The chart type is changed further down, so the shared simulator cannot be used.
        auto sim = started();
        const QString auth = sessionOf(*sim);
        const QString url = sim->baseUrl() + QStringLiteral("/api/v1/charts/%1/data");
        // Sales per representative, by month of this year.
        Answer a = call("GET", url.arg(1000000), {}, auth);
        QCOMPARE(a.status, 200);
        QCOMPARE(keysOf(a.json), QStringList({"name", "domain-label", "range-label", "display-legend", "orientation",
                                              "chart-type", "data"}));
        QCOMPARE(a.json["chart-type"], Json("BC"));
        QVERIFY(!a.json["data"].empty());
        for (const Json &p : a.json["data"]) {
            QCOMPARE(keysOf(p), QStringList({"row", "column", "value"}));
            QVERIFY(p["row"] == Json("demo") || p["row"] == Json("mcastillo"));
            // The column is a timestamp text, not a month name. Sales of a month are gathered
            // under its first day.
            QVERIFY(QString::fromStdString(p["column"].get<std::string>()).endsWith(QLatin1String("-01 00:00:00.0")));
        }
        // Sales per product category and day: today's sale is a tin of tuna and two bags.
        a = call("GET", url.arg(1000001), {}, auth);
        const std::string today = serverToday().toStdString() + " 00:00:00.0";
        // Refers into a, so it must not be used after a takes the next answer further down.
        const Json &data = a.json["data"];
        // Exactly one matching point means that the day's sales are summed into one value per
        // category. The value is the net amount: with 7 % tax the tin at 1.35 would come to 1.44.
        QVERIFY2(std::count(data.begin(), data.end(), Json{{"row", "Abarrotes"}, {"column", today}, {"value", 1.35}}) == 1,
                 data.dump().c_str());
        QVERIFY(std::count(data.begin(), data.end(), Json{{"row", "Servicios"}, {"column", today}, {"value", 1.0}}) == 1);
        // A pie chart carries key and value.
        sim->table(QStringLiteral("AD_Chart")).update(1000001, Json{{"ChartType", "PC"}});
        // The type is read when the chart is asked for, so the change in the table shows at once.
        // The data then has another shape: one key and value per slice in place of row, column and
        // value.
        a = call("GET", url.arg(1000001), {}, auth);
        QCOMPARE(a.json["chart-type"], Json("PC"));
        QCOMPARE(keysOf(a.json["data"][0]), QStringList({"key", "value"}));
        // Errors have no JSON body.
        for (const QString &bad : {QStringLiteral("999"), QStringLiteral("abc")}) {
            // A number without a chart and a text that is no number end the same way, so a client
            // cannot tell them apart from the answer.
            const Answer e = call("GET", sim->baseUrl() + QStringLiteral("/api/v1/charts/") + bad + "/data", {}, auth);
            QCOMPARE(e.status, 500);
            QVERIFY(e.body.isEmpty());
        }
    }

    // ------------------------------------------------------------ Yappy

    void yappyPayment()
    {
        auto sim = started();
        // Set before the code is generated, because the script goes to the next transaction that
        // is opened. Each poll moves one step on.
        sim->yappy().scriptNext({"PENDING", "PENDING", "PENDING", "COMPLETED"});
        const Answer session = yappy(*sim, "POST", QStringLiteral("/session/device"), yappyKeys(), bytes(deviceBody()));
        QCOMPARE(session.status, 200);
        QCOMPARE(keysOf(session.json), QStringList({"body", "status"}));
        QCOMPARE(session.json["status"]["code"], Json("YP-0000"));
        const QByteArray token = QByteArray::fromStdString(session.json["body"]["token"].get<std::string>());
        const Answer qr = yappy(*sim, "POST", QStringLiteral("/qr/generate/DYN"), yappyKeys(token),
                                bytes(Json::parse(R"({"body":{"charge_amount":{"sub_total":12.5,"tax":0.0,"tip":0,"discount":0,
                                    "total":12.5},"order_id":"10234"}})")));
        QCOMPARE(qr.status, 200);
        QVERIFY(qr.json["body"]["hash"].is_string());
        const QString id = QString::fromStdString(qr.json["body"]["transactionId"].get<std::string>());
        QStringList statuses;
        // Five polls over a script of four entries: after the end the last status stays, so the
        // fifth poll says COMPLETED again.
        for (int i = 0; i < 5; ++i)
            statuses << QString::fromStdString(
                yappy(*sim, "GET", QStringLiteral("/transaction/") + id, yappyKeys(token)).json["body"]["status"].get<std::string>());
        QCOMPARE(statuses, QStringList({"PENDING", "PENDING", "PENDING", "COMPLETED", "COMPLETED"}));
        // A paid transaction is reversed once; the second cancellation says it already was.
        Answer cancel = yappy(*sim, "PUT", QStringLiteral("/transaction/") + id, yappyKeys(token));
        // Cancelling is a PUT on the same address as the poll. The result is in the status code of
        // the body; the second attempt differs from the first in that code and in the missing body
        // part.
        QCOMPARE(cancel.json["status"]["code"], Json("YP-0000"));
        cancel = yappy(*sim, "PUT", QStringLiteral("/transaction/") + id, yappyKeys(token));
        QCOMPARE(cancel.json["status"]["code"], Json("YP-0016"));
        QCOMPARE(keysOf(cancel.json), QStringList({"status"}));

        const YappyService::Transaction &t = sim->yappy().transactions().front();
        QVERIFY(t.orderId == std::optional<std::string>("10234"));
        QCOMPARE(t.total, 12.5);
        QCOMPARE(t.polls, 5);
        // The second cancellation was refused and is counted all the same.
        QCOMPARE(t.cancels, 2);
        // One session, one code, five polls and two cancellations make nine requests.
        QCOMPARE(sim->countRequests(QStringLiteral("/yappy/")), 9);
        QCOMPARE(sim->lastRequest(QStringLiteral("/yappy/transaction/"), "PUT")->header("authorization"), token);
    }

    void yappyRules_data()
    {
        // The number picks the scenario in yappyRules; status and code belong to the last answer
        // that scenario produces. Several refused cancellations answer 200 and differ from a
        // success in the code alone, so a client has to read the code.
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong secret key") << 0 << 401 << "YP-0401";
        QTest::newRow("no device token") << 1 << 401 << "YP-0402";
        QTest::newRow("Bearer token where the bare one is expected") << 2 << 401 << "YP-0402";
        QTest::newRow("bare token where Bearer is expected") << 3 << 401 << "YP-0402";
        QTest::newRow("Bearer token where Bearer is expected") << 4 << 200 << "YP-0000";
        QTest::newRow("device not of the group") << 5 << 400 << "YP-0400";
        QTest::newRow("unknown transaction") << 6 << 404 << "YP-0404";
        QTest::newRow("second session replaces the token") << 7 << 401 << "YP-0402";
        QTest::newRow("second session keeps both") << 8 << 200 << "YP-0000";
        QTest::newRow("second session refused") << 9 << 409 << "YP-0409";
        QTest::newRow("second session gives the same token") << 10 << 200 << "YP-0000";
        QTest::newRow("pending transaction cannot be cancelled") << 11 << 200 << "YP-0013";
        QTest::newRow("pending transaction cancelled") << 12 << 200 << "YP-0000";
        QTest::newRow("settled transaction") << 13 << 200 << "YP-0014";
        QTest::newRow("declined transaction") << 14 << 200 << "YP-0013";
        QTest::newRow("amount missing") << 15 << 400 << "YP-0400";
    }

    void yappyRules()
    {
        QFETCH(int, rule);
        QFETCH(int, status);
        QFETCH(QString, code);
        auto sim = started();
        // A reference to the service's live settings: a change counts from the next request on, so
        // the order of setting and request matters below.
        YappyService::Settings &settings = sim->yappy().settings();
        using Second = YappyService::SecondSession;
        // Has to happen before openTransaction, as the script is taken by the next transaction
        // opened.
        if (rule == 14)
            sim->yappy().scriptNext({"DECLINED"});
        Answer a;
        const QString session = QStringLiteral("/session/device");
        const QString transaction = QStringLiteral("/transaction/");
        if (rule == 0) {
            a = yappy(*sim, "POST", session, {{"api-key", kApiKey}, {"secret-key", "otra"}}, bytes(deviceBody()));
        } else if (rule == 5) {
            a = yappy(*sim, "POST", session, yappyKeys(), bytes(deviceBody("CAJA-X")));
        } else if (rule == 15) {
            // Opened for its token alone, so that the request below is refused for the missing
            // total and not for a missing session.
            const auto [token, id] = openTransaction(*sim);
            a = yappy(*sim, "POST", QStringLiteral("/qr/generate/DYN"), yappyKeys(token),
                      bytes(Json::parse(R"({"body":{"charge_amount":{"sub_total":12.5}}})")));
        } else if (rule >= 7 && rule <= 10) {
            settings.secondSession = rule == 7 ? Second::ReplaceToken : rule == 8 ? Second::KeepBoth : rule == 9 ? Second::Refuse
                                                                                                                   : Second::SameToken;
            // The first session is opened by the helper, and the second one for the same device
            // follows right after. What becomes of the first token is then the question.
            const auto [first, id] = openTransaction(*sim);
            const Answer again = yappy(*sim, "POST", session, yappyKeys(), bytes(deviceBody()));
            if (rule == 9) {
                a = again;
                // The refused request must not disturb the session that exists: its token is still
                // the one live token.
                QVERIFY(sim->yappy().liveTokens() == std::vector<std::string>({first.toStdString()}));
            } else {
                if (rule == 10)
                    QCOMPARE(again.json["body"]["token"], Json(first.toStdString()));
                // Polls with the first session's token. After ReplaceToken it is no longer valid
                // and gives 401; with KeepBoth and SameToken it still works.
                a = yappy(*sim, "GET", transaction + id, yappyKeys(first));
            }
        } else {
            // Set before the transaction is opened, since the helper picks the form of its own
            // header from this setting.
            if (rule == 3 || rule == 4)
                settings.authorization = YappyService::Authorization::Bearer;
            // Rule 12 changes nothing and expects the cancellation to work, so cancelling a
            // pending transaction is allowed by default.
            if (rule == 11)
                settings.cancelPendingWorks = false;
            const auto [token, id] = openTransaction(*sim);
            const QByteArray bearer = "Bearer " + token;
            if (rule == 13) {
                // Here the transaction already exists, so its script is set by id. The settled
                // mark has no request that would set it in this test and is written straight into
                // the service's record.
                sim->yappy().script(id.toStdString(), {"COMPLETED"});
                sim->yappy().transaction(id.toStdString())->settled = true;
            }
            // The scripted status takes effect with a poll. Without this one the cancellation
            // would still meet a pending transaction.
            if (rule == 13 || rule == 14)
                yappy(*sim, "GET", transaction + id, yappyKeys(token));
            // Rule 1 sends no header, rules 2 and 4 send the Bearer form and rule 3 the bare
            // token. Rules 2 and 4 send the same thing and differ in the setting, which is why one
            // is refused and the other accepted.
            const QByteArray authorization = rule == 1 ? QByteArray() : rule == 2 || rule == 4 ? bearer : token;
            if (rule == 6)
                a = yappy(*sim, "GET", transaction + "YQR999", yappyKeys(token));
            else if (rule <= 4)
                a = yappy(*sim, "GET", transaction + id, yappyKeys(authorization));
            else
                a = yappy(*sim, "PUT", transaction + id, yappyKeys(token));
        }
        // Whatever branch was taken, a holds the one answer the rule is about; the requests that
        // led up to it are not checked here.
        QCOMPARE(a.status, status);
        QCOMPARE(QString::fromStdString(a.json["status"]["code"].get<std::string>()), code);
        // An error carries only the status.
        if (code != QLatin1String("YP-0000"))
            QCOMPARE(keysOf(a.json), QStringList({"status"}));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included here, after the class.
VELK_TEST_MAIN(TestSimDocs)
#include "test_sim_docs.moc"
