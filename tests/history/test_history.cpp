// The order history's reads and store: an order read back, returns, credit notes and the stored
// pages.
#include "support/demo.h"
#include "support/booked_orders.h"
#include "support/test_support.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "cache/cache_startup.h"
#include "cache/order_history_repository.h"
#include "cache/invoice_payment_receipt.h"
#include "order/active_return_checks.h"
#include "order/order_fetch.h"
#include "platform/box_store.h"
#include "platform/http.h"
#include "platform/iso_date.h"
#include "simulator.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

// These paths are also the simulator's handles: failNext, requestsTo and countRequests take them
// to pick an endpoint. Reading an order back and looking for its return orders both GET the
// C_Order path, and an order's invoices and their credit notes share the C_Invoice path, so tests
// tell those requests apart by their filter or position.
const QString kOrders = u"/api/v1/models/C_Order"_s;
const QString kInvoices = u"/api/v1/models/C_Invoice"_s;
const QString kDocTypes = u"/api/v1/models/C_DocType"_s;

// Malformed text makes parse throw, so a typo in a literal ends the test instead of giving a null
// value. The text goes over as UTF-8, which keeps accented names intact.
Json js(const QString &text)
{
    return Json::parse(text.toStdString());
}

// Comparing dumped text is stricter than comparing Json values: the key order counts, and so does
// the form of a number, since 20 and 20.0 are equal as values but not as text.
QString text(const Json &v)
{
    return qstr(v.dump());
}

// Stored-form value of a column of a simulator row (null when unset).
Json cell(velksim::Simulator &sim, const char *table, qint64 id, const char *column)
{
    // A row that does not exist and a column that is not set both give null, so a wrong id in a
    // test looks just like an unset column.
    const auto row = sim.table(QString::fromLatin1(table)).get(id);
    if (!row || !row->contains(column))
        return nullptr;
    return (*row)[column];
}

// A copy of an existing row with some columns changed (null removes one); gives the new id.
qint64 insertLike(velksim::Simulator &sim, const char *table, qint64 baseId, const Json &changes)
{
    // The base row must exist, as it is dereferenced straight away. The changes go into a copy, so
    // the base row itself stays as it was.
    auto &t = sim.table(QString::fromLatin1(table));
    Json values = *t.get(baseId);
    // The identity columns are dropped so that the copy does not carry the base row's; insert
    // gives the id that the tests go on with.
    values.erase("id");
    values.erase("uid");
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Null as "remove" lets a test cut a link that the base row has, such as C_Order_ID on a
        // copied credit note, or the subtype of a copied document type.
        if (it.value().is_null())
            values.erase(it.key());
        else
            values[it.key()] = it.value();
    }
    return t.insert(values);
}

// The ids of the rows of a table whose column holds `id`, in id order.
std::vector<qint64> rowsWith(velksim::Simulator &sim, const char *table, const char *column, qint64 id)
{
    std::vector<qint64> out;
    for (const auto &row : sim.table(QString::fromLatin1(table)).all()) {
        // The row is const, and indexing a const object needs the key to be there, so contains has
        // to come first. Rows without the column are passed over.
        if (row.contains(column) && row[column] == id)
            out.push_back(row["id"].get<qint64>());
    }
    return out;
}

// at() throws when an entry has no id, so a list with a broken entry fails the test instead of
// coming out shorter.
std::vector<qint64> idsOf(const Json &list)
{
    std::vector<qint64> out;
    for (const auto &e : list)
        out.push_back(e.at("id").get<qint64>());
    return out;
}

// Takes the pointer that member() gives. Null or a value that is no list counts as an empty list,
// so asking a page for a list it does not have gives {} and the comparison fails with readable
// vectors.
std::vector<qint64> idVector(const Json *list)
{
    std::vector<qint64> out;
    if (list && list->is_array()) {
        for (const auto &e : *list)
            out.push_back(e.get<qint64>());
    }
    return out;
}

// The outcome of an operation: "ok:" + its answer, or the failure's text.
QString outcome(QCoro::Task<bool> &&task)
{
    // Turning both results and exceptions into text lets one comparison cover them. An exception
    // without text gives an empty string, which still differs from both "ok:" answers, so a
    // failure cannot be taken for "no return".
    try {
        return test::run(std::move(task)) ? u"ok:true"_s : u"ok:false"_s;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Level and tag must match whole, the message just by its start, because what follows the start
// depends on the failure.
bool logged(const QString &level, const QString &tag, const QString &start)
{
    return std::any_of(CurrentLogMessage::log.begin(), CurrentLogMessage::log.end(), [&](const Json &e) {
        return qstr(e["level"].get<std::string>()) == level && qstr(e["tag"].get<std::string>()) == tag
            && qstr(e["message"].get<std::string>()).startsWith(start);
    });
}

// The credit-note types and the scope they were read for are process-wide. Both go together: left
// over from an earlier test, they would answer without a request and upset the counts of document
// type requests.
void forgetCreditNoteTypes()
{
    _returnDocTypeScope.reset();
    _returnDocTypeIds.reset();
}

// --- history cache fixtures ---

void cacheSession(qint64 client = 11)
{
    // The client id becomes part of the stored keys. User 57 is also the default sales
    // representative of order() and receipt(), so those records count as "mine" for
    // onlyMyMovements unless a test passes another one.
    Token::clientId = client;
    UserData::id = 57;
}

// The number is built from the id, so order 7 is "A-7", which the document text rows of
// upsertOrder_data search for. Those rows also rely on the defaults: organisation 3, status CO and
// the customer's name and tax id.
Json order(qint64 id, const char *status = "CO", qint64 org = 3, qint64 rep = 57)
{
    Json o = Json::object();
    o["id"] = id;
    o["AD_Org_ID"] = org;
    o["DocumentNo"] = "A-" + std::to_string(id);
    o["DocStatus"] = status;
    o["bpartner"] = Json::parse(R"({"id":1000005,"name":"Comercial Hermanos Pinzón","taxID":"155222056-2-2022"})");
    o["SalesRep_ID"] = Json{{"id", rep}, {"name", "demo"}};
    o["GrandTotal"] = 10.7;
    o["hasActiveReturn"] = false;
    return o;
}

// The same order as the history stores it.
BookedOrder booked(qint64 id)
{
    return BookedOrder(order(id));
}

InvoicePaymentReceipt receipt(qint64 allocationId, qint64 rep = 57)
{
    InvoicePaymentReceipt r;
    r.allocationId = allocationId;
    r.documentNo = u"R-"_s + QString::number(allocationId);
    // The 250 ms are there to show that the stored form keeps milliseconds. The time is local, and
    // receiptStoredForm expects the offset -05:00 in the text, so the tests count on a local zone
    // five hours behind UTC.
    r.date = QDateTime(QDate(2026, 3, 10), QTime(9, 30, 0, 250), Qt::LocalTime);
    r.customerId = 1000004;
    r.customerName = u"Distribuidora Chiriquí"_s;
    r.customerTaxId = u"8-123-456"_s;
    r.customerAddress = u"Calle 50"_s;
    r.salesRepId = rep;
    r.salesRepName = u"demo"_s;
    r.posId = 1000000;
    // The applied amounts, 50.25 and 20.0, add up to the single payment of 70.25. The first
    // invoice is paid in part, so its original amount of 105.54 must not end up in totalApplied().
    r.invoices = {{1000008, u"20867"_s, 105.54, 50.25}, {1000012, u"20875"_s, 20.0, 20.0}};
    r.payments = {{1000020, u"7750"_s, u"Efectivo"_s, 70.25}};
    return r;
}

HistorySearchCriteria criteriaFrom(const QString &json)
{
    return HistorySearchCriteria::fromJson(js(json));
}

Json pageEntry(OrderHistoryRepository &repo, const HistorySearchCriteria &c, int pageIndex)
{
    // Reads the stored entry past readPage, so a test can see which layout a page has and not just
    // what it reads back as. A page that is not stored gives null.
    return repo.box()->get(OrderHistoryRepository::pageKey(c, pageIndex)).value_or(Json());
}

// The page must hold a value, as it is dereferenced unchecked, and value() throws for an order
// without id. A test that expects no page compares with std::nullopt instead.
std::vector<qint64> orderIdsOf(const std::optional<CachedOrderHistoryPage> &page)
{
    std::vector<qint64> out;
    for (const BookedOrder &o : page->orders)
        out.push_back(o.id().value());
    return out;
}

std::vector<qint64> receiptIdsOf(const std::optional<CachedOrderHistoryPage> &page)
{
    std::vector<qint64> out;
    for (const auto &r : page->receipts)
        out.push_back(r.allocationId);
    return out;
}

// range(100, 50) gives 100 to 149; the second argument is a count, not the last value.
std::vector<qint64> range(qint64 from, int count)
{
    std::vector<qint64> out;
    for (int i = 0; i < count; ++i)
        out.push_back(from + i);
    return out;
}

// Writes a page (order 1, receipt 30, count 7), runs `upsert` twice and checks the page: the new
// id first on its list and counted once when `inserted`, else the page as written; the other list
// untouched; one notification in all.
void checkUpsert(const HistorySearchCriteria &c, int pageIndex, const char *list, qint64 newId, bool inserted,
                 const std::function<void(OrderHistoryRepository &)> &upsert)
{
    // A fresh repository still works on the box that init() emptied, so the page written here is
    // the one page an upsert can touch. The count of 7 is higher than the records listed, as on a
    // server page that is part of a longer result.
    OrderHistoryRepository repo;
    test::run(repo.writePage(c, {booked(1)}, pageIndex, {receipt(30)}, 7));
    int notified = 0;
    // Added after the page is written, so the count starts with the first upsert.
    repo.addListener([&] { ++notified; });
    const std::string other = std::string(list) == "orderIds" ? "receiptIds" : "orderIds";
    // Both lists are read from the stored page before the upsert, so the expected lists rest on
    // what was really stored.
    const std::vector<qint64> former = idVector(member(pageEntry(repo, c, pageIndex), list));
    const std::vector<qint64> otherIds = idVector(member(pageEntry(repo, c, pageIndex), other));
    std::vector<qint64> expected = former;
    if (inserted)
        expected.insert(expected.begin(), newId);
    // The second round hands over the same record. The id is then already listed, so the count
    // must stay at 8 and not reach 9, and as nothing stored changes there is no second
    // notification.
    for (int round = 0; round < 2; ++round) {
        upsert(repo);
        const Json page = pageEntry(repo, c, pageIndex);
        QCOMPARE(idVector(member(page, list)), expected);
        QCOMPARE(page["totalCount"], Json(inserted ? 8 : 7));
        QCOMPARE(idVector(member(page, other)), otherIds);
        QCOMPARE(notified, 1); // the new record itself changed the box the first time
    }
}

} // namespace

// Checks reading orders and their returns from the server, and storing history pages on disk.
// Tests of the first kind call startSim() and run the fetch functions against a simulated server,
// comparing the answers with its tables and the requests with what it received. Tests of the
// second kind call cacheSession() and use OrderHistoryRepository without a server. Both share
// process-wide state: the session, the log, the credit-note types and one open box. init()
// therefore resets these before each test and each data row, and a test sets up its session before
// it touches keys or requests.
class TestHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    velksim::Simulator &startSim()
    {
        fx = std::make_unique<test::SimFixture>();
        // The session has to exist before a fetch, since the requests carry its token and the
        // credit-note types are cached under its scope.
        test::demo::quickSession(fx->sim(), true);
        // Starts without a refund type for the terminal. One row of returnDetection sets it, and
        // the row next to it expects the same document type not to count without it.
        POS::refundDocTypeId.reset();
        forgetCreditNoteTypes();
        return fx->sim();
    }

private slots:
    // One data folder for the whole run: the process-wide history cache keeps its box open, so
    // each test starts from an emptied box instead of a new folder.
    void init()
    {
        // QtTest calls init before each data row as well, so neither log entries nor stored pages
        // of one row can reach the next.
        SessionReset::everything();
        CurrentLogMessage::clear();
        forgetCreditNoteTypes();
        BoxStore::open(OrderHistoryRepository::kBoxName)->clear();
    }
    void cleanup()
    {
        // The simulator goes after each test. Cache tests have not started one, and the reset then
        // does nothing.
        fx.reset();
    }

    // --- order fetch ---

    void orderReadBack_data()
    {
        // The rows pair sales with and without returns, and include orders that lack a contact,
        // invoices or payments, so the optional parts of the record are checked both present and
        // null or empty.
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<bool>("hasActiveReturn");
        QTest::newRow("walk-in sale without contact, no return") << qint64(1000000) << false;
        QTest::newRow("sale with a credit note") << qint64(1000002) << true;
        QTest::newRow("sale with a return order") << qint64(1000003) << true;
        QTest::newRow("sale whose return was voided") << qint64(1000004) << false;
        QTest::newRow("the return order itself") << qint64(1000005) << false;
        QTest::newRow("draft without invoices or payments") << qint64(1000012) << false;
    }
    void orderReadBack()
    {
        QFETCH(qint64, orderId);
        QFETCH(bool, hasActiveReturn);
        auto &sim = startSim();
        const auto record = test::run(fetchOrderById(orderId));
        QVERIFY(record);
        const Json &r = record->record();

        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it)
            keys.push_back(it.key());
        // The vectors compare order as well as presence, and an extra key fails too. The order
        // matters because the record is kept as text, where the same fields in another order would
        // be a different entry.
        const std::vector<std::string> expectedKeys = {"id", "AD_Org_ID", "Created", "DocumentNo", "DateOrdered",
            "GrandTotal", "TotalLines", "refOrderId", "DocStatus", "bpartner", "doctypetarget", "SalesRep_ID",
            "C_OrderLine", "C_Invoice", "payments", "hasActiveReturn"};
        QCOMPARE(keys, expectedKeys);

        // Expected values come from the simulator's own row, so a change to the demo data does not
        // need a change here.
        auto col = [&](const char *column) { return cell(sim, "C_Order", orderId, column); };
        QCOMPARE(r["id"], Json(orderId));
        QCOMPARE(r["AD_Org_ID"], col("AD_Org_ID"));
        QCOMPARE(r["DocumentNo"], col("DocumentNo"));
        QCOMPARE(r["GrandTotal"], col("GrandTotal"));
        QCOMPARE(r["TotalLines"], col("TotalLines"));
        QCOMPARE(r["refOrderId"], col("Ref_Order_ID"));
        QCOMPARE(r["DocStatus"], col("DocStatus"));
        // The record holds ISO text and the table holds milliseconds since the epoch, so the text
        // is parsed and both are compared as milliseconds. This also makes the offset in the text
        // count.
        QCOMPARE(parseIsoDateTime(qstr(r["Created"].get<std::string>()))->toMSecsSinceEpoch(),
                 col("Created").get<qint64>());
        QCOMPARE(parseIsoDateTime(qstr(r["DateOrdered"].get<std::string>()))->toMSecsSinceEpoch(),
                 col("DateOrdered").get<qint64>());

        const qint64 partner = col("C_BPartner_ID").get<qint64>();
        // The address is two steps away from the order: Bill_Location_ID names a
        // C_BPartner_Location row, and that row's C_Location_ID names the C_Location row with the
        // address.
        const qint64 location = cell(sim, "C_BPartner_Location", col("Bill_Location_ID").get<qint64>(),
                                     "C_Location_ID").get<qint64>();
        const Json &bp = r["bpartner"];
        // The location is copied from the answer itself, so this comparison does not test it; the
        // prefix check below does. A partner without tax id type, or an order without contact,
        // must give null and not leave the key out.
        QCOMPARE(text(bp), text(Json{{"id", partner},
                                     {"name", cell(sim, "C_BPartner", partner, "Name")},
                                     {"location", bp["location"]},
                                     {"taxID", cell(sim, "C_BPartner", partner, "TaxID")},
                                     {"taxIdType", cell(sim, "C_BPartner", partner, "LCO_TaxIdType_ID").is_null()
                                                       ? Json()
                                                       : cell(sim, "LCO_TaxIdType",
                                                              cell(sim, "C_BPartner", partner, "LCO_TaxIdType_ID").get<qint64>(), "Name")},
                                     {"phone", col("Bill_User_ID").is_null()
                                                   ? Json()
                                                   : cell(sim, "AD_User", col("Bill_User_ID").get<qint64>(), "Phone")}}));
        // The location text may go on after Address1, so just its start is compared.
        QVERIFY(qstr(bp["location"].get<std::string>())
                    .startsWith(qstr(cell(sim, "C_Location", location, "Address1").get<std::string>())));

        const qint64 docType = col("C_DocTypeTarget_ID").get<qint64>();
        QCOMPARE(r["doctypetarget"]["id"], Json(docType));
        QCOMPARE(r["doctypetarget"]["name"], cell(sim, "C_DocType", docType, "Name"));
        QCOMPARE(r["doctypetarget"]["subtype"]["id"], cell(sim, "C_DocType", docType, "DocSubTypeSO"));
        const qint64 rep = col("SalesRep_ID").get<qint64>();
        QCOMPARE(text(r["SalesRep_ID"]), text(Json{{"id", rep}, {"name", cell(sim, "AD_User", rep, "Name")}}));

        // lines in the order they were created, each with its tax and its product or charge
        std::vector<qint64> lines = rowsWith(sim, "C_OrderLine", "C_Order_ID", orderId);
        // rowsWith gives the lines in id order and the sort is stable, so lines created at the
        // same millisecond are expected in id order.
        std::stable_sort(lines.begin(), lines.end(), [&](qint64 a, qint64 b) {
            return cell(sim, "C_OrderLine", a, "Created").get<qint64>()
                < cell(sim, "C_OrderLine", b, "Created").get<qint64>();
        });
        QCOMPARE(idsOf(r["C_OrderLine"]), lines);
        for (const auto &line : r["C_OrderLine"]) {
            QVERIFY(line["C_Tax_ID"].contains("Rate"));
            // A line has a product or a charge, seldom both. The null default makes contains()
            // answer false for the one that is not there, instead of throwing.
            QVERIFY(line.value("M_Product_ID", Json()).contains("Value") || line.value("C_Charge_ID", Json()).contains("Name"));
        }
        QCOMPARE(idsOf(r["C_Invoice"]), rowsWith(sim, "C_Invoice", "C_Order_ID", orderId));
        for (const auto &invoice : r["C_Invoice"])
            QVERIFY(invoice.contains("C_DocType_ID") && invoice.contains("DocStatus"));
        QCOMPARE(idsOf(r["payments"]), rowsWith(sim, "C_POSPayment", "C_Order_ID", orderId));
        QCOMPARE(r["hasActiveReturn"], Json(hasActiveReturn));

        // the request as sent, and the record kept in the history cache
        const auto sent = sim.requestsTo(kOrders, "GET").front();
        // The first GET of this path is the order itself. The return check asks the same path with
        // a Ref_Order_ID filter, so the request is taken from the front and not from the end.
        QCOMPARE(sent.queryValue(u"$filter"_s), u"C_Order_ID eq "_s + QString::number(orderId));
        QCOMPARE(sent.queryValue(u"$expand"_s),
                 u"C_OrderLine($orderby=Created;$expand=C_Tax_ID,M_Product_ID,C_Charge_ID,C_UOM_ID($select=StdPrecision)),"
                 u"Bill_Location_ID,"
                 u"C_BPartner_ID,Bill_User_ID,C_POSPayment,C_DocTypeTarget_ID,Ref_Order_ID,"
                 u"C_Invoice($select=C_Invoice_ID,RelatedInvoice_ID,DocStatus,C_DocType_ID)"_s);
        QCOMPARE(QString::fromUtf8(sent.header("Authorization")), *Token::auth);
        // The stored entry equals the whole record, hasActiveReturn included, so the order is
        // stored with the outcome of the return check already in it.
        QCOMPARE(OrderHistoryRepository::instance().box()->get(OrderHistoryRepository::orderKey(orderId)), std::optional<Json>(r));
    }

    void orderRecordShape()
    {
        // A row with few columns and references in several forms: the organisation as an object
        // with a numeric id, the referenced order with its id as text, and the subtype as a plain
        // string.
        const Json row = js(uR"({"id":7,"AD_Org_ID":{"id":3},"DocumentNo":"9","DocStatus":"CO",
            "C_DocTypeTarget_ID":{"id":5,"identifier":"Devolución","DocSubTypeSO":"RM"},
            "Ref_Order_ID":{"id":"6"},"SalesRep_ID":{"id":57,"identifier":"demo"}})"_s);
        const Json r = toOrderRecord(row);
        // A row without partner still gives a bpartner object with its six keys, each null, so
        // readers can index it without first asking whether it is there.
        QCOMPARE(text(r["bpartner"]), u"{\"id\":null,\"name\":null,\"location\":null,\"taxID\":null,\"taxIdType\":null,\"phone\":null}"_s);
        QCOMPARE(text(r["doctypetarget"]), u"{\"id\":5,\"name\":\"Devolución\",\"subtype\":\"RM\"}"_s);
        QCOMPARE(r["refOrderId"], Json(6));
        QCOMPARE(r["AD_Org_ID"], Json(3));
        QCOMPARE(r["DocStatus"], Json("CO"));
        // Lists the row does not have come out as empty lists, not null, so they can be walked
        // without a check.
        QCOMPARE(text(r["C_OrderLine"]) + text(r["C_Invoice"]) + text(r["payments"]), u"[][][]"_s);
        // The partner has to arrive expanded. A bare id in its place throws, so no record without
        // the customer's details is built from it.
        QVERIFY_THROWS_EXCEPTION(std::exception, toOrderRecord(js(uR"({"id":7,"C_BPartner_ID":1000005})"_s)));

        // The forms a reference may take: a number, a number with a fraction, which is cut (7.9
        // gives 7), digits as text, and an object holding either form of id.
        for (const char *v : {"7", "7.9", "\"7\"", "{\"id\":7}", "{\"id\":\"7\"}"})
            QCOMPARE(_referenceId(Json::parse(v)), std::optional<qint64>(7));
        // Values that name no row give no id. In particular true does not turn into 1, nor empty
        // text into 0.
        for (const char *v : {"\"\"", "\"abc\"", "null", "true"})
            QCOMPARE(_referenceId(Json::parse(v)), std::nullopt);
    }

    void orderFetchFailures_data()
    {
        // The kind picks the failure to inject. With -1 nothing is injected and the simulator
        // answers for itself: id 999 matches no order.
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << qint64(1000008) << 0;
        QTest::newRow("no such order") << qint64(999) << -1;
        QTest::newRow("HTML page") << qint64(1000008) << 1;
        QTest::newRow("cut-off JSON") << qint64(1000008) << 2;
        QTest::newRow("dropped connection") << qint64(1000008) << 3;
    }
    void orderFetchFailures()
    {
        QFETCH(qint64, orderId);
        QFETCH(int, kind);
        auto &sim = startSim();
        switch (kind) {
        case 0: sim.failNext("GET", kOrders, Failure::apiError(404, "No record found")); break;
        case 1: sim.failNext("GET", kOrders, Failure::htmlPage(502)); break;
        case 2: sim.failNext("GET", kOrders, Failure::malformedJson()); break;
        case 3: sim.failNext("GET", kOrders, Failure::drop()); break;
        default: break;
        }
        // Whatever went wrong, the caller gets an empty result and not an exception.
        QVERIFY(!test::run(fetchOrderById(orderId)));
        // Nothing may be stored after a failed read, or the history would later show a record that
        // no server answer stands behind.
        QVERIFY(BoxStore::open(OrderHistoryRepository::kBoxName)->keysWithPrefix("order:").empty());
    }

    void orderFetchWhenTheReturnCheckFails()
    {
        auto &sim = startSim();
        // The order itself is read well; just the document types behind the return check fail.
        // Order 1000003 does have a return, so the false below comes from the failure:
        // fetchOrderById gives the order unmarked and logs a warning, where
        // hasActiveReturnForOrder would throw.
        sim.failNext("GET", kDocTypes, Failure::htmlPage(502));
        const auto record = test::run(fetchOrderById(1000003));
        QVERIFY(record);
        QCOMPARE(record->record()["hasActiveReturn"], Json(false));
        QVERIFY(logged(u"WARNING"_s, u"fetchActiveReturnOrderIds"_s,
                       u"No se pudo enriquecer la orden 1000003 con devoluciones: "_s));
    }

    // --- active-return checks ---

    void returnDetection_data()
    {
        // The column extra names the record added before the check: DR or RE is a return order
        // with that status, and the other names stand for the records built in the test. Order
        // 1000013 is not returned by itself, as the reversed row shows, so the added record alone
        // decides.
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("refundTypeIsTerminals");
        QTest::addColumn<bool>("expected");
        QTest::newRow("return order and credit note") << qint64(1000003) << QString() << false << true;
        QTest::newRow("credit note only") << qint64(1000002) << QString() << false << true;
        QTest::newRow("voided return") << qint64(1000004) << QString() << false << false;
        QTest::newRow("nothing returned") << qint64(1000000) << QString() << false << false;
        QTest::newRow("a return's own credit note is no source") << qint64(1000005) << QString() << false << false;
        // A draft return already counts. Of the return orders tried here, the reversed and the
        // voided ones do not.
        QTest::newRow("draft return, subtype RM") << qint64(1000013) << u"DR"_s << false << true;
        QTest::newRow("reversed return") << qint64(1000013) << u"RE"_s << false << false;
        QTest::newRow("return of the terminal's refund type") << qint64(1000013) << u"refund type"_s << true << true;
        QTest::newRow("same type, not the terminal's") << qint64(1000013) << u"refund type"_s << false << false;
        QTest::newRow("credit note of another type") << qint64(1000013) << u"foreign credit note"_s << false << false;
    }
    void returnDetection()
    {
        QFETCH(qint64, orderId);
        QFETCH(QString, extra);
        QFETCH(bool, refundTypeIsTerminals);
        QFETCH(bool, expected);
        auto &sim = startSim();
        if (extra == u"DR" || extra == u"RE") {
            // The copied order 1000006 brings its return document type along, so here just the
            // status decides.
            insertLike(sim, "C_Order", 1000006, {{"Ref_Order_ID", orderId}, {"DocStatus", ustr(extra)}});
        } else if (extra == u"refund type") {
            // The new type has no subtype, so it cannot be recognised as a return by RM. It counts
            // when it equals the terminal's refund type, which the flag below sets for one of the
            // two rows.
            const qint64 type = insertLike(sim, "C_DocType", 1000005, {{"Name", "Devolución POS"}, {"DocSubTypeSO", nullptr}});
            insertLike(sim, "C_Order", 1000006,
                       {{"Ref_Order_ID", orderId}, {"DocStatus", "CO"}, {"C_DocTypeTarget_ID", type}, {"C_DocType_ID", type}});
            if (refundTypeIsTerminals)
                POS::refundDocTypeId = type;
        } else if (extra == u"foreign credit note") {
            const qint64 invoice = rowsWith(sim, "C_Invoice", "C_Order_ID", orderId).front();
            // The copy points at the order's own invoice but has type 1000006. The return types
            // read from the server are {1000007}, so the link to the invoice is not enough.
            insertLike(sim, "C_Invoice", 1000003,
                       {{"RelatedInvoice_ID", invoice}, {"C_DocType_ID", 1000006}, {"C_DocTypeTarget_ID", 1000006}});
        }
        QCOMPARE(outcome(hasActiveReturnForOrder(orderId)), expected ? u"ok:true"_s : u"ok:false"_s);
    }

    void returnsOfAHistoryPage()
    {
        auto &sim = startSim();
        // No orders, or orders without an id, leave nothing to ask about, so the answer is an
        // empty set without a single request.
        QCOMPARE(test::run(fetchActiveReturnOrderIds({})), std::set<qint64>());
        QCOMPARE(test::run(fetchActiveReturnOrderIds({BookedOrder(js(u"{\"DocumentNo\":\"1\"}"_s))})), std::set<qint64>());
        QCOMPARE(sim.requests().size(), size_t(0));

        // the demo orders with their invoices, and 100 more ids: the return orders are asked
        // 50 ids at a time
        std::vector<Json> orders;
        for (qint64 id = 1000000; id <= 1000014; ++id) {
            Json invoices = Json::array();
            for (qint64 invoice : rowsWith(sim, "C_Invoice", "C_Order_ID", id))
                invoices.push_back({{"id", invoice}, {"C_DocType_ID", cell(sim, "C_Invoice", invoice, "C_DocType_ID")}});
            // These entries carry their id as C_Order_ID and the later ones as id, so both
            // spellings must be understood. Their invoices come with them, as in a history page.
            orders.push_back({{"C_Order_ID", id}, {"C_Invoice", invoices}});
        }
        for (qint64 id = 2000000; id < 2000100; ++id)
            orders.push_back({{"id", id}});
        // The 15 demo orders and the 100 further ids make 115, asked as 50, 50 and 15, hence the
        // three C_Order requests below. Order 1000002 is found by its credit note and 1000003 by
        // its return order as well.
        QCOMPARE(test::run(fetchActiveReturnOrderIds(test::bookedOrdersOf(orders))), (std::set<qint64>{1000002, 1000003}));
        QCOMPARE(sim.countRequests(kDocTypes), 1);
        const auto returnQueries = sim.requestsTo(kOrders);
        QCOMPARE(returnQueries.size(), size_t(3));
        for (const auto &r : returnQueries) {
            QVERIFY(r.queryValue(u"$filter"_s).count(u"Ref_Order_ID eq "_s) <= kReturnCheckIdsPerRequest);
            QCOMPARE(r.queryValue(u"$expand"_s), u"C_DocTypeTarget_ID"_s);
        }
        // The orders brought their invoices, so the one C_Invoice request is the search for credit
        // notes. Its filter starts with RelatedInvoice_ID, which shows that the invoices were not
        // fetched again.
        QCOMPARE(sim.countRequests(kInvoices), 1);
        QVERIFY(sim.lastRequest(kInvoices)->queryValue(u"$filter"_s).startsWith(u"(RelatedInvoice_ID eq "_s));
    }

    void creditNoteTypesCachedPerScope()
    {
        auto &sim = startSim();
        QCOMPARE(test::run(fetchReturnInvoiceDocTypeIds()), std::set<qint64>{1000007});
        QCOMPARE(sim.lastRequest(kDocTypes)->queryValue(u"$filter"_s), u"DocBaseType eq 'ARC' and IsSOTrx eq true"_s);
        // The page check uses the same cached types as the direct call, so the count of requests
        // stays at 1.
        test::run(fetchActiveReturnOrderIds({BookedOrder(js(u"{\"id\":1000000}"_s))}));
        QCOMPARE(sim.countRequests(kDocTypes), 1);
        // every read from the cache gives the types, not only the first
        for (int i = 0; i < 3; ++i)
            QCOMPARE(test::run(fetchReturnInvoiceDocTypeIds()), std::set<qint64>{1000007});
        QCOMPARE(sim.countRequests(kDocTypes), 1);
        // The cached types belong to one server, client and role. Another role may see other
        // types, so the change has to cause a second request.
        Token::roleId = test::demo::kAdminRole;
        test::run(fetchReturnInvoiceDocTypeIds());
        QCOMPARE(sim.countRequests(kDocTypes), 2);
        sim.failNext("GET", kDocTypes, Failure::withStatus(500));
        // Another client means another scope, so the cache cannot answer and the request runs into
        // the injected 500. Without this change the failure would not be met at all.
        Token::clientId = 11;
        QCOMPARE(outcome(hasActiveReturnForOrder(1000000)),
                 u"No se pudieron consultar los tipos de documento de devolución (500)."_s);
        QCOMPARE(_returnDocTypeScope, Base::url.value() + u"|1000000|1000001"_s); // the failure kept the cache
    }

    void failureIsNeverNoReturn_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logStart");
        // %1: the status; a failure without status has no text of its own and logs nothing
        const struct {
            const char *step;
            const char *error;
            const char *log;
        } steps[] = {
            {"invoices", "No se pudieron consultar las facturas de la orden (%1).", ""},
            {"document types", "No se pudieron consultar los tipos de documento de devolución (%1).", ""},
            {"return orders", "No se pudieron validar las órdenes de devolución (%1).",
             "Validación de órdenes de devolución %1: "},
            {"credit notes", "No se pudo validar si la factura tiene devoluciones (%1).",
             "Validación de devoluciones %1: "},
        };
        // The position in this list is the kind the test uses to pick from its own list of
        // failures, so both lists must keep the same order.
        const char *kinds[] = {"status 500", "HTML page 502", "HTML page with 200", "cut-off JSON",
                               "records no list", "dropped connection"};
        for (const auto &s : steps) {
            for (int k = 0; k < 6; ++k) {
                // Just kinds 0 and 1 answer with an error status, 500 and 502. From kind 2 on
                // hasStatus is false and this text is not used. The four steps with six kinds each
                // give 24 rows.
                const QString status = k == 0 ? u"500"_s : u"502"_s;
                const bool hasStatus = k < 2;
                QTest::addRow("%s, %s", s.step, kinds[k])
                    << QString::fromUtf8(s.step) << k
                    << (hasStatus ? QString::fromUtf8(s.error).arg(status) : QString())
                    << (hasStatus && *s.log ? QString::fromUtf8(s.log).arg(status) : QString());
            }
        }
    }
    void failureIsNeverNoReturn()
    {
        QFETCH(QString, step);
        QFETCH(int, kind);
        QFETCH(QString, error);
        QFETCH(QString, logStart);
        auto &sim = startSim();
        // Two steps share the C_Invoice path: reading the order's invoices and reading their
        // credit notes. Which one meets the failure depends on whether invoices are handed over
        // below.
        const QString path = step == u"document types" ? kDocTypes : step == u"return orders" ? kOrders : kInvoices;
        const Failure failures[] = {
            Failure::withStatus(500, R"({"title":"Internal error","status":500})"),
            Failure::htmlPage(502),
            Failure::htmlPage(200),
            Failure::malformedJson(),
            Failure::withStatus(200, R"({"row-count":1,"records":"none"})"),
            Failure::drop(),
        };
        Failure failure = failures[kind];
        // Qt's client may send a dropped read again, more than once: every copy is dropped
        if (kind == 5)
            failure.count = -1;
        sim.failNext("GET", path, failure);
        // 1000004's only return was voided: every answer but a failure would be "no return"
        Json invoices = Json::array();
        // With an invoice handed over, the order's invoices need not be read, so the first
        // C_Invoice request is the one for credit notes. For the step "invoices" the list stays
        // empty, which makes the check fetch them and fail there.
        if (step != u"invoices")
            invoices.push_back(js(u"{\"id\":1000005,\"C_DocType_ID\":{\"id\":1000006}}"_s));
        const QString result = outcome(hasActiveReturnForOrder(1000004, invoices));
        // The main rule, which holds for all 24 rows: a failed step must not look like an answer.
        // The exact text is compared just where a status gives it one.
        QVERIFY2(!result.startsWith(u"ok:"_s), qPrintable(result));
        if (!error.isEmpty())
            QCOMPARE(result, error);
        if (!logStart.isEmpty())
            QVERIFY(logged(u"ERROR"_s, u"fetchActiveReturnOrderIds"_s, logStart));
        else
            QVERIFY(CurrentLogMessage::log.empty());
    }

    void creditNotesPagedAndChunked_data()
    {
        // The 250 invoices are asked in 5 groups of 50. With two voided credit notes each, a group
        // has exactly 100 rows, which fit one page, so 5 requests do. The active credit note is
        // the 101st row of the last group and needs a second page, which makes 6.
        QTest::addColumn<bool>("activeCreditNote");
        QTest::addColumn<int>("creditNoteRequests");
        QTest::newRow("active credit note past the first 100 rows") << true << 6;
        QTest::newRow("only voided credit notes") << false << 5;
    }
    void creditNotesPagedAndChunked()
    {
        QFETCH(bool, activeCreditNote);
        QFETCH(int, creditNoteRequests);
        auto &sim = startSim();
        // an order with 250 invoices, each with two voided credit notes
        const qint64 orderId = insertLike(sim, "C_Order", 1000013, {{"DocumentNo", "90001"}});
        std::vector<qint64> invoices;
        for (int i = 0; i < 250; ++i) {
            invoices.push_back(insertLike(sim, "C_Invoice", 1000010,
                                          {{"C_Order_ID", orderId}, {"DocumentNo", "I-" + std::to_string(i)}}));
        }
        for (qint64 invoice : invoices) {
            // C_Order_ID is removed so that these credit notes do not belong to the order the base
            // row came from; they are linked through RelatedInvoice_ID alone.
            for (int i = 0; i < 2; ++i)
                insertLike(sim, "C_Invoice", 1000003, {{"RelatedInvoice_ID", invoice}, {"DocStatus", "VO"}, {"C_Order_ID", nullptr}});
        }
        if (activeCreditNote)
            insertLike(sim, "C_Invoice", 1000003, {{"RelatedInvoice_ID", invoices.back()}, {"C_Order_ID", nullptr}});

        QCOMPARE(outcome(hasActiveReturnForOrder(orderId)), activeCreditNote ? u"ok:true"_s : u"ok:false"_s);

        QStringList invoicePages;
        std::set<QString> askedInvoices;
        int creditNoteQueries = 0;
        for (const auto &r : sim.requestsTo(kInvoices)) {
            QCOMPARE(r.queryValue(u"$top"_s), u"100"_s);
            const QString filter = r.queryValue(u"$filter"_s);
            // Requests for the order's own invoices are told from those for credit notes by how
            // the filter starts. For the former the page offsets are collected: 250 invoices are
            // read at 0, 100 and 200.
            if (filter.startsWith(u"C_Order_ID eq "_s)) {
                invoicePages << r.queryValue(u"$skip"_s);
                continue;
            }
            ++creditNoteQueries;
            QCOMPARE(r.queryValue(u"$select"_s), u"RelatedInvoice_ID,DocStatus,C_DocType_ID"_s);
            // The first and last characters are the outer parentheses. Each clause then reads like
            // "RelatedInvoice_ID eq 1000050", and section 2, counted from 0, is the id.
            const QStringList clauses = filter.mid(1, filter.size() - 2).split(u" or "_s);
            QVERIFY(clauses.size() <= kReturnCheckIdsPerRequest);
            for (const auto &clause : clauses)
                askedInvoices.insert(clause.section(u' ', 2));
        }
        QCOMPARE(invoicePages, (QStringList{u"0"_s, u"100"_s, u"200"_s}));
        QCOMPARE(creditNoteQueries, creditNoteRequests);
        // The ids are gathered in a set, so a size of 250 means that no invoice was left out when
        // the list was split into groups.
        QCOMPARE(askedInvoices.size(), invoices.size());
    }

    void returnOrdersPaged()
    {
        auto &sim = startSim();
        // 249 voided returns and then one completed one, all for the same order. The completed one
        // is last, on the third page, so stopping after the first or second page would miss it.
        for (int i = 0; i < 249; ++i)
            insertLike(sim, "C_Order", 1000006, {{"Ref_Order_ID", 1000013}, {"DocStatus", "VO"}});
        insertLike(sim, "C_Order", 1000006, {{"Ref_Order_ID", 1000013}, {"DocStatus", "CO"}});
        const std::vector<Json> orders = {js(u"{\"id\":1000013}"_s)};
        QCOMPARE(test::run(fetchActiveReturnOrderIds(test::bookedOrdersOf(orders))), std::set<qint64>{1000013});
        QStringList skips;
        for (const auto &r : sim.requestsTo(kOrders))
            skips << r.queryValue(u"$skip"_s);
        QCOMPARE(skips, (QStringList{u"0"_s, u"100"_s, u"200"_s}));
    }

    void longFiltersAreRefusedByTheServer()
    {
        // what the chunking guards against: the simulator refuses a target beyond 8 KB
        auto &sim = startSim();
        std::vector<Json> orders;
        for (qint64 id = 1000000; id < 1000400; ++id)
            orders.push_back({{"id", id}});
        // The orders carry no invoices here, so credit notes play no part: 1000002, whose return
        // is just a credit note, is not in the answer, while 1000003 is found by its return order.
        QCOMPARE(test::run(fetchActiveReturnOrderIds(test::bookedOrdersOf(orders))), (std::set<qint64>{1000003}));
        sim.clearRequests();
        QString filter;
        // The same question as one filter: 400 clauses of 23 characters and 399 separators of 4
        // make 10796 characters even before encoding, which is over the limit.
        for (qint64 id = 1000000; id < 1000400; ++id)
            filter += (filter.isEmpty() ? u""_s : u" or "_s) + u"Ref_Order_ID eq "_s + QString::number(id);
        const http::Headers headers = http::withAuth(Token::auth);
        const http::Query query = {{u"$filter"_s, filter}};
        // The request is sent directly, past the code that splits the ids. 414 is the HTTP status
        // for a target that is too long.
        QCOMPARE(test::run(http::get(EndPoints::cOrder(), headers, query)).status, 414);
    }

    // --- history cache ---

    void keys()
    {
        cacheSession();
        // Stored pages are found again by this exact text, so the criteria part must stay the same
        // character for character; any other spelling would leave pages already on disk unread.
        QCOMPARE(OrderHistoryRepository::pageKey(HistorySearchCriteria(), 0),
                 "page:client:11:eyJjdXN0b21lclRleHQiOiIiLCJkb2N1bWVudFRleHQiOiIiLCJkb2NTdGF0dXMiOm51bGwsIm9ubHlNeU1"
                 "vdmVtZW50cyI6ZmFsc2UsIm9yZ2FuaXphdGlvbklkIjpudWxsfQ==:0");
        // Spaces around a search text are dropped before the key is built, so both spellings share
        // one stored page.
        QCOMPARE(OrderHistoryRepository::pageKey(criteriaFrom(u"{\"customerText\":\"  ana \"}"_s), 2),
                 OrderHistoryRepository::pageKey(criteriaFrom(u"{\"customerText\":\"ana\"}"_s), 2));
        QCOMPARE(OrderHistoryRepository::orderKey(5), "order:client:11:5");
        QCOMPARE(OrderHistoryRepository::receiptKey(9), "receipt:client:11:9");
        // Without a client the keys use 0 instead of failing.
        Token::clientId.reset();
        QCOMPARE(OrderHistoryRepository::orderKey(5), "order:client:0:5");
    }

    void writeAndReadPage()
    {
        cacheSession();
        OrderHistoryRepository repo;
        int notified = 0;
        repo.addListener([&] { ++notified; });
        const HistorySearchCriteria c = criteriaFrom(u"{\"docStatus\":\"CO\",\"organizationId\":3}"_s);
        Json second = order(8);
        // The second order names its id as C_Order_ID and the third has none. The page lists 9 and
        // 8: either spelling is accepted, and an order that cannot be keyed is left out.
        second.erase("id");
        second["C_Order_ID"] = 8;
        const std::vector<Json> orders = {order(9), second, js(u"{\"DocumentNo\":\"no id\"}"_s)};
        test::run(repo.writePage(c, test::bookedOrdersOf(orders), 0, {receipt(31), receipt(30)}, 120));
        // Two orders, two receipts and the page entry are written, yet listeners are told once for
        // the whole write.
        QCOMPARE(notified, 1);
        QCOMPARE(text(pageEntry(repo, c, 0)),
                 u"{\"criteria\":"_s + text(c.toJson())
                     + u",\"pageIndex\":0,\"totalCount\":120,\"orderIds\":[9,8],\"receiptIds\":[31,30]}"_s);

        const auto page = test::run(repo.readPage(c, 0));
        QVERIFY(page);
        QCOMPARE(text(page->orders[0].record()), text(order(9)));
        // The record comes back as it was handed over, still with C_Order_ID and without an added
        // id.
        QCOMPARE(text(page->orders[1].record()), text(second));
        QCOMPARE(receiptIdsOf(page), (std::vector<qint64>{31, 30}));
        QCOMPARE(text(page->receipts[0].toJson()), text(receipt(31).toJson()));
        QCOMPARE(page->totalCount, 120);

        // the same page again writes nothing and wakes nobody
        test::run(repo.writePage(c, test::bookedOrdersOf(orders), 0, {receipt(31), receipt(30)}, 120));
        QCOMPARE(notified, 1);
        // A page that was not stored gives no value, which differs from a stored page without
        // orders. Other criteria are another page, even with the same index.
        QCOMPARE(test::run(repo.readPage(c, 1)), std::nullopt);
        QCOMPARE(test::run(repo.readPage(HistorySearchCriteria(), 0)), std::nullopt);
    }

    // A page's writer is left out of the notice of its own write, only of that one; every other
    // listener hears it, and every later change reaches the writer again.
    void writerLeftOutOfItsOwnNotice()
    {
        cacheSession();
        OrderHistoryRepository repo;
        int writerNotified = 0, otherNotified = 0;
        // The id that addListener returns is what a writer passes to writePage to be left out of
        // the notice.
        const int writer = repo.addListener([&] { ++writerNotified; });
        repo.addListener([&] { ++otherNotified; });
        const HistorySearchCriteria c;
        test::run(repo.writePage(c, {booked(1)}, 0, {receipt(30)}, 2, 1, 1, writer));
        QCOMPARE(writerNotified, 0);
        QCOMPARE(otherNotified, 1);
        // This write passes no listener id, so the former writer hears it like the other listener.
        // Leaving it out lasted for one call.
        test::run(repo.writePage(c, {booked(1), booked(2)}, 0, {receipt(30)}, 3, 2, 1));
        QCOMPARE(writerNotified, 1);
        QCOMPARE(otherNotified, 2);
        test::run(repo.upsertOrder(booked(3)));
        QCOMPARE(writerNotified, 2);
        QCOMPARE(otherNotified, 3);
        // stored as any write stores it
        const auto page = test::run(repo.readPage(c, 0));
        QVERIFY(page);
        QCOMPARE(page->orders.size(), size_t(3));
        // The last write set the count to 3 and the upsert added order 3 on top.
        QCOMPARE(page->totalCount, 4);
    }

    // An order as the client has stored it until now reads back with what the screens read of
    // it, and neither a page written again with it nor the same order stored again changes its
    // stored text.
    void storedOrderKeepsItsText()
    {
        cacheSession();
        OrderHistoryRepository repo;
        // The box is used directly below, before a read or write of the repository, so it has to
        // be opened first.
        test::run(repo.initialize());
        const HistorySearchCriteria c;
        const std::string stored =
            R"({"id":1000003,"AD_Org_ID":3,"Created":"2026-03-10T09:30:00-05:00","DocumentNo":"20871",)"
            R"("DateOrdered":"2026-03-10T00:00:00-05:00","GrandTotal":21.4,"TotalLines":20.0,"refOrderId":null,)"
            R"("DocStatus":"CO","bpartner":{"id":1000005,"name":"Comercial Hermanos Pinzón",)"
            R"("location":"Calle 50, Panamá","taxID":"155222056-2-2022","taxIdType":"RUC","phone":null},)"
            R"("doctypetarget":{"id":1000041,"name":"Orden POS","subtype":{"id":"WR","identifier":"POS Order"}},)"
            R"("SalesRep_ID":{"id":57,"name":"demo"},)"
            R"("C_OrderLine":[{"id":1000020,"M_Product_ID":{"id":1000010,"identifier":"P-01_Arroz 5 lb","Name":"Arroz 5 lb"},)"
            R"("QtyOrdered":2,"PriceActual":10.0,"PriceList":10.0,"LineNetAmt":20.0,)"
            R"("C_Tax_ID":{"id":1000001,"Name":"ITBMS 7%","Rate":7.0}}],)"
            R"("C_Invoice":[{"id":1000030,"C_DocType_ID":{"id":1000002},"DocStatus":{"id":"CO"}}],)"
            R"("payments":[{"C_POSTenderType_ID":{"id":1000000,"identifier":"Efectivo"},"PayAmt":21.4}],)"
            R"("hasActiveReturn":true})";
        // Written as raw text, so that the spacing, the key order and numbers such as 20.0 are
        // exactly those of the literal and can be compared again at the end.
        repo.box()->putText(OrderHistoryRepository::orderKey(1000003), stored);
        repo.box()->put(OrderHistoryRepository::pageKey(c, 0),
                        Json{{"criteria", c.toJson()}, {"pageIndex", 0}, {"totalCount", 1}, {"orderIds", {1000003}},
                             {"receiptIds", Json::array()}});

        const auto page = test::run(repo.readPage(c, 0));
        QVERIFY(page && page->orders.size() == 1);
        const BookedOrder &o = page->orders[0];
        QCOMPARE(o.id(), std::optional<qint64>(1000003));
        QCOMPARE(o.organizationId(), std::optional<qint64>(3));
        QCOMPARE(o.documentNo() + u' ' + o.docStatus() + u' ' + o.created(), u"20871 CO 2026-03-10T09:30:00-05:00"_s);
        QCOMPARE(o.partner().name, std::optional<QString>(u"Comercial Hermanos Pinzón"_s));
        QCOMPARE(o.partner().taxId + u' ' + o.partner().taxIdType, u"155222056-2-2022 RUC"_s);
        QCOMPARE(o.salesRepId(), std::optional<qint64>(57));
        QCOMPARE(o.salesRepName(), u"demo"_s);
        QCOMPARE(o.docType().name, std::optional<QString>(u"Orden POS"_s));
        QVERIFY(!o.isReturn());
        QCOMPARE(o.grandTotal(), std::optional<double>(21.4));
        QVERIFY(o.hasActiveReturnMark());
        QCOMPARE(o.firstInvoiceId(), std::optional<qint64>(1000030));
        QCOMPARE(o.lines().size(), size_t(1));
        QCOMPARE(o.lines()[0].name() + u' ' + QString::number(o.lines()[0].quantity), u"Arroz 5 lb 2"_s);
        QCOMPARE(o.payments().size(), size_t(1));
        QCOMPARE(o.payments()[0].tenderName, std::optional<QString>(u"Efectivo"_s));
        QCOMPARE(o.payments()[0].amount, std::optional<double>(21.4));

        int notified = 0;
        repo.addListener([&] { ++notified; });
        // Storing an order just read must give the same text again, so nothing changes and no
        // listener is told. A BookedOrder that dropped or reordered fields would show up here.
        test::run(repo.upsertOrder(o));
        QCOMPARE(notified, 0);
        test::run(repo.writePage(c, page->orders, 0, {}, 1));
        QCOMPARE(repo.box()->getText(OrderHistoryRepository::orderKey(1000003)), std::optional<std::string>(stored));
        QCOMPARE(orderIdsOf(test::run(repo.readPage(c, 0))), std::vector<qint64>{1000003});
    }

    void upsertOrder_data()
    {
        // Each row starts from a stored page that does not list order 7; inserted says whether
        // that page must take it in.
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("org");
        QTest::addColumn<qint64>("rep");
        QTest::addColumn<bool>("inserted");
        QTest::newRow("empty criteria, first page") << u"{}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << true;
        // New orders go to the front of the first page. A later page stays as it is even when its
        // criteria fit.
        QTest::newRow("empty criteria, second page") << u"{}"_s << 1 << u"CO"_s << qint64(3) << qint64(57) << false;
        QTest::newRow("draft page, completed order") << u"{\"docStatus\":\"DR\"}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << false;
        QTest::newRow("draft page, draft order") << u"{\"docStatus\":\"DR\"}"_s << 0 << u"DR"_s << qint64(3) << qint64(57) << true;
        QTest::newRow("draft page, status as a list reference")
            << u"{\"docStatus\":\"DR\"}"_s << 0 << u"{\"id\":\"DR\",\"identifier\":\"Drafted\"}"_s << qint64(3) << qint64(57) << true;
        QTest::newRow("same organisation") << u"{\"organizationId\":3}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << true;
        QTest::newRow("other organisation") << u"{\"organizationId\":3}"_s << 0 << u"CO"_s << qint64(4) << qint64(57) << false;
        QTest::newRow("mine") << u"{\"onlyMyMovements\":true}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << true;
        QTest::newRow("someone else's") << u"{\"onlyMyMovements\":true}"_s << 0 << u"CO"_s << qint64(3) << qint64(58) << false;
        // The document text matches without regard to case or to the spaces around it: " a-7 "
        // finds "A-7".
        QTest::newRow("document text") << u"{\"documentText\":\" a-7 \"}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << true;
        QTest::newRow("other document text") << u"{\"documentText\":\"B-7\"}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << false;
        QTest::newRow("customer name") << u"{\"customerText\":\"PINZÓN\"}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << true;
        // One search text may cover two fields: the word comes from the customer's name, the
        // number from the start of the tax id.
        QTest::newRow("customer tax id") << u"{\"customerText\":\"pinzón 155222056\"}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << true;
        QTest::newRow("other customer") << u"{\"customerText\":\"Ana\"}"_s << 0 << u"CO"_s << qint64(3) << qint64(57) << false;
    }
    void upsertOrder()
    {
        QFETCH(QString, criteria);
        QFETCH(int, pageIndex);
        QFETCH(QString, status);
        QFETCH(qint64, org);
        QFETCH(qint64, rep);
        QFETCH(bool, inserted);
        cacheSession();
        Json fresh = order(7, ustr(status).c_str(), org, rep);
        // order() takes the status as plain text, so for the row with a reference the field is
        // replaced by the parsed object. The status must be understood in both forms.
        if (status.startsWith(u'{'))
            fresh["DocStatus"] = js(status);
        checkUpsert(criteriaFrom(criteria), pageIndex, "orderIds", 7, inserted, [&](OrderHistoryRepository &repo) {
            test::run(repo.upsertOrder(BookedOrder(fresh)));
            // The order itself is stored even where the page does not take it in.
            QCOMPARE(repo.box()->get(OrderHistoryRepository::orderKey(7)), fresh);
        });
    }

    void upsertOrderKeepsPlaceAndTrims()
    {
        cacheSession();
        OrderHistoryRepository repo;
        const HistorySearchCriteria c;
        std::vector<Json> fifty;
        // A full page of 50 orders, 100 to 149, out of a result of 300.
        for (qint64 id : range(100, 50))
            fifty.push_back(order(id));
        test::run(repo.writePage(c, test::bookedOrdersOf(fifty), 0, {}, 300));

        // listed already: only the record changes
        Json changed = order(120);
        changed["hasActiveReturn"] = true;
        test::run(repo.upsertOrder(BookedOrder(changed)));
        Json page = pageEntry(repo, c, 0);
        // Order 120 stays at index 20, where the later read finds its new mark. As it was already
        // counted, the total stays 300.
        QCOMPARE(idVector(member(page, "orderIds")), range(100, 50));
        QCOMPARE(page["totalCount"], Json(300));
        QCOMPARE((*test::run(repo.readPage(c, 0))).orders[20].hasActiveReturnMark(), true);

        // a new one goes first and the last one leaves
        test::run(repo.upsertOrder(booked(5)));
        page = pageEntry(repo, c, 0);
        // Order 5 comes first, followed by 100 to 148. Order 149 drops off to keep the page at 50,
        // while the total still grows to 301.
        std::vector<qint64> expected = range(100, 49);
        expected.insert(expected.begin(), 5);
        QCOMPARE(idVector(member(page, "orderIds")), expected);
        QCOMPARE(page["totalCount"], Json(301));

        // an order without id stores nothing and tells nobody
        int notified = 0;
        repo.addListener([&] { ++notified; });
        test::run(repo.upsertOrder(BookedOrder(js(u"{\"DocumentNo\":\"X\"}"_s))));
        QCOMPARE(notified, 0);
    }

    void upsertReceipt_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<qint64>("rep");
        QTest::addColumn<qint64>("paidInOrg"); // 0: none
        QTest::addColumn<bool>("inserted");
        const qint64 org3 = 3;
        QTest::newRow("empty criteria, first page") << u"{}"_s << 0 << qint64(57) << org3 << true;
        QTest::newRow("empty criteria, second page") << u"{}"_s << 1 << qint64(57) << org3 << false;
        // Receipts have no document status of their own: they match a search for CO and not one
        // for DR.
        QTest::newRow("completed") << u"{\"docStatus\":\"CO\"}"_s << 0 << qint64(57) << org3 << true;
        QTest::newRow("drafts") << u"{\"docStatus\":\"DR\"}"_s << 0 << qint64(57) << org3 << false;
        QTest::newRow("same organisation") << u"{\"organizationId\":3}"_s << 0 << qint64(57) << org3 << true;
        // If the organisation is not known, a page limited to one organisation does not take the
        // receipt in.
        QTest::newRow("no organisation given") << u"{\"organizationId\":3}"_s << 0 << qint64(57) << qint64(0) << false;
        QTest::newRow("mine") << u"{\"onlyMyMovements\":true}"_s << 0 << qint64(57) << org3 << true;
        QTest::newRow("someone else's") << u"{\"onlyMyMovements\":true}"_s << 0 << qint64(58) << org3 << false;
        QTest::newRow("receipt number") << u"{\"documentText\":\"r-40\"}"_s << 0 << qint64(57) << org3 << true;
        // The number is looked for among the paid invoices too; 20875 is the second invoice of
        // receipt().
        QTest::newRow("invoice number") << u"{\"documentText\":\"20875\"}"_s << 0 << qint64(57) << org3 << true;
        QTest::newRow("other number") << u"{\"documentText\":\"20999\"}"_s << 0 << qint64(57) << org3 << false;
        QTest::newRow("customer tax id") << u"{\"customerText\":\"chiriquí 8-123\"}"_s << 0 << qint64(57) << org3 << true;
        QTest::newRow("other customer") << u"{\"customerText\":\"Pinzón\"}"_s << 0 << qint64(57) << org3 << false;
    }
    void upsertReceipt()
    {
        QFETCH(QString, criteria);
        QFETCH(int, pageIndex);
        QFETCH(qint64, rep);
        QFETCH(qint64, paidInOrg);
        QFETCH(bool, inserted);
        cacheSession();
        const std::optional<qint64> org = paidInOrg ? std::optional<qint64>(paidInOrg) : std::nullopt;
        checkUpsert(criteriaFrom(criteria), pageIndex, "receiptIds", 40, inserted, [&](OrderHistoryRepository &repo) {
            test::run(repo.upsertReceipt(receipt(40, rep), org));
            QVERIFY(repo.box()->contains(OrderHistoryRepository::receiptKey(40)));
        });
    }

    void upsertReceiptMovesToFront()
    {
        cacheSession();
        OrderHistoryRepository repo;
        const HistorySearchCriteria c;
        std::vector<InvoicePaymentReceipt> fifty;
        for (qint64 id : range(100, 50))
            fifty.push_back(receipt(id));
        test::run(repo.writePage(c, {}, 0, fifty, 80));

        // Receipt 130 is already listed, at index 30. Unlike an order stored again, it moves to
        // the front, and the total stays 80 because no receipt was added.
        test::run(repo.upsertReceipt(receipt(130), 3));
        std::vector<qint64> expected = range(100, 50);
        expected.erase(expected.begin() + 30);
        expected.insert(expected.begin(), 130);
        QCOMPARE(idVector(member(pageEntry(repo, c, 0), "receiptIds")), expected);
        QCOMPARE(pageEntry(repo, c, 0)["totalCount"], Json(80));

        // A receipt not listed yet goes first, pushes the last one, 149, off the page of 50 and
        // raises the total to 81.
        test::run(repo.upsertReceipt(receipt(7), 3));
        expected.pop_back();
        expected.insert(expected.begin(), 7);
        QCOMPARE(idVector(member(pageEntry(repo, c, 0), "receiptIds")), expected);
        QCOMPARE(pageEntry(repo, c, 0)["totalCount"], Json(81));

        int notified = 0;
        repo.addListener([&] { ++notified; });
        // An allocation id of 0 names no receipt: nothing is stored and nobody is told.
        test::run(repo.upsertReceipt(receipt(0), 3));
        QCOMPARE(notified, 0);
        QVERIFY(!repo.box()->contains(OrderHistoryRepository::receiptKey(0)));
    }

    void earlierLayout()
    {
        cacheSession();
        OrderHistoryRepository repo;
        test::run(repo.initialize());
        const HistorySearchCriteria c;
        const std::string key = OrderHistoryRepository::pageKey(c, 0);
        // Writes a page in the earlier layout, with whole orders and receipts inside the entry
        // instead of id lists. The padding makes each order longer, for the file size check at the
        // end.
        auto storeEarlierPage = [&](int orderCount, int padding) {
            Json orders = Json::array();
            for (qint64 id : range(1, orderCount)) {
                Json o = order(id);
                o["Description"] = std::string(size_t(padding), 'x');
                orders.push_back(o);
            }
            Json receipts = Json::array();
            receipts.push_back(receipt(30).toJson());
            repo.box()->put(key, Json{{"criteria", c.toJson()}, {"pageIndex", 0}, {"totalCount", 12},
                                     {"orders", orders}, {"receipts", receipts}});
        };

        // read with its embedded records
        storeEarlierPage(3, 0);
        auto page = test::run(repo.readPage(c, 0));
        QVERIFY(page);
        QCOMPARE(orderIdsOf(page), (std::vector<qint64>{1, 2, 3}));
        QCOMPARE(receiptIdsOf(page), std::vector<qint64>{30});
        QCOMPARE(page->totalCount, 12);

        // an order it embeds is replaced in place
        Json changed = order(2);
        changed["DocStatus"] = "VO";
        // Replacing an embedded order does not convert the page: it keeps its layout and gets no
        // orderIds.
        test::run(repo.upsertOrder(BookedOrder(changed)));
        QCOMPARE(pageEntry(repo, c, 0)["orders"][1]["DocStatus"], Json("VO"));
        QVERIFY(!pageEntry(repo, c, 0).contains("orderIds"));

        // a new order and a new receipt turn it into id lists without losing what it held
        test::run(repo.upsertOrder(booked(9)));
        test::run(repo.upsertReceipt(receipt(31), 3));
        const Json entry = pageEntry(repo, c, 0);
        QVERIFY(!entry.contains("orders") && !entry.contains("receipts"));
        QCOMPARE(idVector(member(entry, "orderIds")), (std::vector<qint64>{9, 1, 2, 3}));
        // The count started at 12, and the new order and the new receipt add one each.
        QCOMPARE(entry["totalCount"], Json(14));
        page = test::run(repo.readPage(c, 0));
        QCOMPARE(orderIdsOf(page), (std::vector<qint64>{9, 1, 2, 3}));
        // Order 2 is now at index 2, behind 9 and 1. Its status VO was set while it was still
        // embedded, so the conversion kept the latest version.
        QCOMPARE(page->orders[2].docStatus(), u"VO"_s);
        QCOMPARE(receiptIdsOf(page), (std::vector<qint64>{31, 30}));

        // a page rewritten from the server drops the layout and the box is compacted
        storeEarlierPage(300, 4000);
        const QString file = repo.box()->filePath();
        repo.box()->flush(); // the file alone holds every row
        const qint64 before = QFileInfo(file).size();
        test::run(repo.writePage(c, {booked(1)}, 0, {}, 1));
        QCOMPARE(text(pageEntry(repo, c, 0)),
                 u"{\"criteria\":"_s + text(c.toJson()) + u",\"pageIndex\":0,\"totalCount\":1,\"orderIds\":[1],\"receiptIds\":[]}"_s);
        // Dropping the big entry alone would not have to make the file smaller, so a size below a
        // quarter shows that writePage had the box compacted.
        QVERIFY2(QFileInfo(file).size() < before / 4, qPrintable(QString::number(QFileInfo(file).size())));
    }

    void unreadablePages_data()
    {
        // An entry is the page as stored; storedReceipt, when given, is saved under the id 30 that
        // the page lists. The damage is thus either in the page or in a record it points to.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("storedReceipt");
        QTest::newRow("order ids not a list") << u"{\"orderIds\":{\"a\":1}}"_s << QString();
        QTest::newRow("receipts not a list") << u"{\"receipts\":\"none\"}"_s << QString();
        QTest::newRow("entry not an object") << u"[1,2]"_s << QString();
        QTest::newRow("receipt invoices not a list") << u"{\"receiptIds\":[30]}"_s << u"{\"allocationId\":30,\"invoices\":{}}"_s;
        QTest::newRow("embedded receipt's payments not a list")
            << u"{\"orders\":[],\"receipts\":[{\"allocationId\":30,\"payments\":\"x\"}]}"_s << QString();
        QTest::newRow("amount as text") << u"{\"receiptIds\":[30]}"_s
                                        << u"{\"allocationId\":30,\"payments\":[{\"id\":1,\"amount\":\"10.00\"}]}"_s;
    }
    void unreadablePages()
    {
        QFETCH(QString, entry);
        QFETCH(QString, storedReceipt);
        cacheSession();
        OrderHistoryRepository repo;
        test::run(repo.initialize());
        repo.box()->put(OrderHistoryRepository::pageKey({}, 0), js(entry));
        if (!storedReceipt.isEmpty())
            repo.box()->put(OrderHistoryRepository::receiptKey(30), js(storedReceipt));
        // One unreadable part makes the whole page count as not stored. The reader gets neither an
        // exception nor a page with gaps.
        QCOMPARE(test::run(repo.readPage({}, 0)), std::nullopt);
    }

    void receiptStoredForm()
    {
        const InvoicePaymentReceipt r = receipt(30);
        // Fixes the stored text as a whole: the key order, the date with milliseconds and offset,
        // empty text for fields not set, and 20.0 written with its decimal.
        QCOMPARE(text(r.toJson()),
                 uR"({"allocationId":30,"documentNo":"R-30","date":"2026-03-10T09:30:00.250-05:00","customerId":1000004,)"
                 uR"("customerName":"Distribuidora Chiriquí","customerTaxId":"8-123-456","customerAddress":"Calle 50",)"
                 uR"("customerPhone":"","salesRepId":57,"salesRepName":"demo","posId":1000000,"posName":"",)"
                 uR"("hasTraceConflict":false,"invoices":[{"id":1000008,"documentNo":"20867","originalAmount":105.54,)"
                 uR"("appliedAmount":50.25},{"id":1000012,"documentNo":"20875","originalAmount":20.0,"appliedAmount":20.0}],)"
                 uR"("payments":[{"id":1000020,"documentNo":"7750","methodName":"Efectivo","amount":70.25}]})"_s);
        QCOMPARE(text(InvoicePaymentReceipt::fromJson(r.toJson()).toJson()), text(r.toJson()));
        QCOMPARE(r.totalApplied(), 50.25 + 20.0);

        const InvoicePaymentReceipt bare = InvoicePaymentReceipt::fromJson(
            js(u"{\"allocationId\":\"12\",\"hasTraceConflict\":\"true\",\"posId\":null,\"documentNo\":\"  \"}"_s));
        // The id is accepted as text. The other fields fall back: no date gives the epoch, the
        // text "true" is not taken for a boolean, and null leaves posId without a value.
        QCOMPARE(bare.allocationId, 12);
        QCOMPARE(bare.date.toMSecsSinceEpoch(), 0);
        QCOMPARE(bare.hasTraceConflict, false);
        QCOMPARE(bare.posId, std::nullopt);
        // A document number of blanks counts as none, so the allocation id is shown in its place.
        // A number with spaces around it is shown trimmed, as " 7744 " below.
        QCOMPARE(bare.displayDocumentNo(), u"12"_s);
        QCOMPARE(bare.totalApplied(), 0.0);
        InvoicePaymentReceipt padded = bare;
        padded.documentNo = u" 7744 "_s;
        QCOMPARE(padded.displayDocumentNo(), u"7744"_s);
        padded.invoices = {{1, u"1"_s, 10.10, 10.10}, {2, u"2"_s, 20.20, 20.20}};
        QCOMPARE(padded.totalApplied(), 10.10 + 20.20);
    }

    void clientsKeptApart()
    {
        cacheSession(11);
        OrderHistoryRepository repo;
        const HistorySearchCriteria c;
        test::run(repo.writePage(c, {booked(1)}, 0, {}, 1));
        cacheSession(12);
        // The criteria and page index are the same, but the client id in the key is not, so client
        // 12 does not see the page of client 11.
        QCOMPARE(test::run(repo.readPage(c, 0)), std::nullopt);
        test::run(repo.writePage(c, {booked(2)}, 0, {}, 1));
        // The upsert changes the pages of the current client alone: client 11 still has {1} and
        // client 12 gets {3, 2}.
        test::run(repo.upsertOrder(booked(3)));
        cacheSession(11);
        QCOMPARE(orderIdsOf(test::run(repo.readPage(c, 0))), std::vector<qint64>{1});
        cacheSession(12);
        QCOMPARE(orderIdsOf(test::run(repo.readPage(c, 0))), (std::vector<qint64>{3, 2}));
    }

    // A page is stored on the store's thread: a change asked for after it (not waiting for it)
    // lands after it, and closing the store stores the pages handed over first.
    void storesInTheOrderHanded()
    {
        cacheSession();
        const HistorySearchCriteria c;
        {
            OrderHistoryRepository repo;
            // The three tasks are started without waiting in between. If the upsert ran before the
            // first write, order 2 would be missing from the page, which was stored with order 1
            // alone.
            auto written = repo.writePage(c, {booked(1)}, 0, {}, 1, 1, 0);
            auto upserted = repo.upsertOrder(booked(2));
            auto second = repo.writePage(c, {booked(5)}, 1, {}, 2, 2, 0);
            test::run(std::move(written));
            test::run(std::move(upserted));
            QCOMPARE(orderIdsOf(test::run(repo.readPage(c, 0))), (std::vector<qint64>{2, 1}));
            QCOMPARE(test::run(repo.readPage(c, 0))->totalCount, 2);
            // The store is closed while the second page has not been waited for. Closing has to
            // store it first, and its task must still finish when it is run afterwards.
            repo.close();
            test::run(std::move(second));
        }
        // Closes the boxes, so the page read next comes from the file and not from memory.
        BoxStore::closeAll();
        OrderHistoryRepository reopened;
        QCOMPARE(orderIdsOf(test::run(reopened.readPage(c, 1))), std::vector<qint64>{5});
    }

    void pagesSurviveRestart()
    {
        cacheSession();
        const HistorySearchCriteria c = criteriaFrom(u"{\"docStatus\":\"CO\"}"_s);
        {
            test::run(initializeCaches());
            QVERIFY(OrderHistoryRepository::instance().isOpen());
            // A second repository next to the process-wide one: both work on the same box, so what
            // is written here also belongs to the shared history.
            OrderHistoryRepository repo;
            test::run(repo.writePage(c, {booked(1), booked(2)}, 0, {receipt(30)}, 40));
            test::run(repo.writePage(c, {booked(3)}, 1, {}, 40));
            test::run(repo.upsertOrder(booked(4)));
            test::run(repo.upsertReceipt(receipt(31), 3));
        }
        // Plays the part of a restart: with the boxes closed, a new repository has to open the
        // file again.
        BoxStore::closeAll();
        OrderHistoryRepository reopened;
        const auto first = test::run(reopened.readPage(c, 0));
        QVERIFY(first);
        QCOMPARE(orderIdsOf(first), (std::vector<qint64>{4, 1, 2}));
        QCOMPARE(receiptIdsOf(first), (std::vector<qint64>{31, 30}));
        // Both pages were written with a total of 40; on the first, the upserted order and receipt
        // add one each.
        QCOMPARE(first->totalCount, 42);
        QCOMPARE(first->receipts[1].date, receipt(30).date);
        QCOMPARE(orderIdsOf(test::run(reopened.readPage(c, 1))), std::vector<qint64>{3});

        const auto size = test::run(reopened.cacheSizeBytes());
        QVERIFY(size && *size > 0);
        // The size reported is that of the box's file on disk, not a sum over its entries.
        QCOMPARE(*size, QFileInfo(BoxStore::pathFor(OrderHistoryRepository::kBoxName)).size());
        int notified = 0;
        reopened.addListener([&] { ++notified; });
        test::run(reopened.clearCache());
        // Clearing tells the listeners once, however many entries go.
        QCOMPARE(notified, 1);
        QCOMPARE(reopened.box()->count(), 0);
        QCOMPARE(test::run(reopened.readPage(c, 0)), std::nullopt);
    }
};

// QtTest needs the generated code for the Q_OBJECT class. As the class is declared in a source
// file and not in a header, its moc file is included at the end, after the declaration.
VELK_TEST_MAIN(TestHistory)
#include "test_history.moc"
