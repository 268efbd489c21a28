// The on-disk caches: held tickets, the product and customer boxes, search criteria, survival of a
// kill.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/session.h"
#include "cache/booked_order.h"
#include "cache/bpartner_repository.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/cache_startup.h"
#include "cache/cache_support.h"
#include "cache/customer_mirror.h"
#include "cache/customer_record.h"
#include "cache/held_ticket_store.h"
#include "cache/history_search_criteria.h"
#include "order/order_new_page_state.h"
#include "support/order_state_access.h"
#include "app/text_controller.h"
#include "cache/product_checks.h"
#include "cache/product_record.h"
#include "cache/product_repository.h"
#include "order/order_records.h"
#include "platform/box_store.h"
#include "platform/clock.h"
#include "platform/iso_date.h"
#include "platform/json_view.h"
#include "platform/preferences.h"
#include "simulator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

#include <csignal>
#include <map>
#include <set>
#include <unistd.h>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

// Holds the scenario for a child process as its value: "order" enters an order, and a set variable
// with other text saves one parked ticket. initTestCase reads it before the first test runs.
const char *const kChildEnv = "VELK_HELD_TICKET_CHILD";
// Here only the presence counts: killedChild sets it to "1" by default and initTestCase does not
// look at the value.
const char *const kProductChildEnv = "VELK_PRODUCT_BOX_CHILD";
// What the child that is killed while storing a page stores before it: whole pages of 100.
constexpr int kPagesBeforeKill = 5;

// Raw literals in the tables below hold accented letters, so the bytes are decoded as UTF-8 and
// not as Latin-1.
QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// Parses the literal JSON that tests use as input or as an expected value. Comparing two parsed
// values ignores how the text was spaced, so tests that pin the exact stored text compare dumpJson
// output instead.
Json js(const char *text)
{
    return Json::parse(text);
}

Json js(const QString &text)
{
    return Json::parse(text.toStdString());
}

// A generous limit for a wait that a busy machine makes long; it costs nothing when it passes.
constexpr int kBusyMs = 60000;

// A reference "now" for rules on elapsed time.
QDateTime fixedNow()
{
    // Local time, because the stored stamps are local texts without a zone: under this clock a
    // record is stamped "2026-03-10T12:00:00.000". Tests that need another moment add to it or
    // subtract from it, so that ages come out as exact numbers.
    return QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
}

// The bytes of a box's file and of the log written ahead beside it, to tell whether anything
// was written to the box.
QByteArray fileDigest(const QString &path)
{
    // The digest covers the main file and then the log, since a fresh write may sit in the log
    // alone while the main file keeps its bytes.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &file : {path, path + u"-wal"_s}) {
        QFile f(file);
        // A file that cannot be opened adds nothing to the digest, so a box without a log gives
        // the same result as one with an empty log.
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
    }
    return hash.result();
}

// Sets the session values that go into the held tickets' storage key, except the terminal, so the
// key ends in "non-pos". The user id 57 also shows up at the end of the ids of tickets saved from
// the order page, which the kill test looks for.
void heldTicketSession()
{
    Base::url = u"http://erp.test:8080"_s;
    Token::clientId = 11;
    Token::roleId = 102;
    UserData::id = 57;
    Token::organizationId = 3;
}

// Builds a ticket created one minute before its update, so a mix-up of the two times shows. The
// data defaults to an empty object and not to null, because a ticket whose data is not an object
// is not read back.
HeldTicket ticket(const QString &id, const QDateTime &updatedAt, Json data = Json::object())
{
    HeldTicket t;
    t.id = id;
    t.createdAt = updatedAt.addSecs(-60);
    t.updatedAt = updatedAt;
    t.data = std::move(data);
    return t;
}

// Gives the same record for the same id and price on every call, its stock time being a fixed
// text. The tests that expect no write for an unchanged record depend on that. For id 12 the name
// is "Product 12".
Json productRecord(qint64 id, double price = 1.5)
{
    Json r = Json::object();
    r["id"] = id;
    r["name"] = "Product " + std::to_string(id);
    r["price"] = price;
    r["QtyAvailable"] = 4.0;
    r["stockByWarehouse"] = Json::object();
    r["stockLoading"] = false;
    r["stockValidatedAt"] = "2026-03-01T09:00:00.000";
    r["fromCache"] = false;
    return r;
}

// The row count is passed apart from the ids because it is the total on the server and not the
// size of this page: a page of 2 items can state 250 rows.
ProductPage productPage(std::vector<qint64> ids, qint64 rowCount, double price = 1.5)
{
    ProductPage page;
    for (qint64 id : ids)
        page.items.push_back(ProductRecord::fromJson(productRecord(id, price)));
    page.rowCount = rowCount;
    return page;
}

// The server, the client and the warehouse are the session's part of a product key. The price list
// version is not taken from here: tests hand 104 to the calls themselves and use 105 where a
// second version is needed.
void productSession()
{
    Base::url = u"http://erp.test:8080"_s;
    Token::clientId = 11;
    POS::warehouseId = 50;
}


using namespace test::demo;
constexpr qint64 kOrg = kBellaVista;
constexpr qint64 kVersion = kPriceListVersion;
// A product page is asked of this view first, and of the model below when the view is missing.
// Counting the requests to each path shows which way a load went and how often.
const QString kViewPath = QStringLiteral("/api/v1/models/RV_POS_Product_Search");
const QString kModelPath = QStringLiteral("/api/v1/models/M_Product");
const QString kPartnerPath = QStringLiteral("/api/v1/models/C_BPartner");

// A signed-in session on the simulator: a terminal (point-of-sale mode) or the back office.
void serverSession(velksim::Simulator &sim, bool pointOfSale)
{
    test::demo::quickSession(sim, pointOfSale);
}

// The ids of typed records (products, customers); -1 for one without an id.
template<typename Record>
std::vector<qint64> idsOf(const std::vector<Record> &items)
{
    std::vector<qint64> ids;
    for (const Record &r : items)
        ids.push_back(r.id.value_or(-1));
    return ids;
}

// The outcome of an operation: "ok", or the failure's text.
template<typename T>
QCoro::Task<QString> outcome(QCoro::Task<T> task)
{
    // The task is moved into this coroutine, so it lives as long as the wait does. A result is
    // dropped and only success is told. An exception derived from std::exception becomes its text,
    // which lets a test compare messages and lets two failing loads be awaited one after the
    // other.
    try {
        co_await std::move(task);
        co_return QStringLiteral("ok");
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
}

// Two operations started before either is answered.
template<typename T>
QCoro::Task<QStringList> bothOutcomes(QCoro::Task<T> a, QCoro::Task<T> b)
{
    // A QCoro task runs from its call up to its first suspension, so both operations are under way
    // before the first co_await below. Awaiting the first before wrapping the second would leave
    // an exception of the second outside the comparison.
    auto first = outcome(std::move(a));
    auto second = outcome(std::move(b));
    QStringList out;
    out << co_await std::move(first);
    out << co_await std::move(second);
    co_return out;
}

// Adds a wait to a failing answer, so that a second caller can join the load before the failure
// arrives.
velksim::Failure delayed(velksim::Failure failure, int ms)
{
    failure.delayMs = ms;
    return failure;
}

// Runs this test program again as a child that does what `childEnv` names on the same data
// folder; gives whether it ended killed.
bool killedChild(const char *childEnv, const QString &what = u"1"_s)
{
    // The child is this same executable. Its environment tells initTestCase to play a scenario and
    // not to run the tests.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childEnv), what);
    // The child takes the parent's application name as its data name, so both processes open the
    // same files. Without it the parent would look for the child's writes in another folder.
    env.insert(u"VELK_TEST_DATA_NAME"_s, QCoreApplication::applicationName());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // QProcess reports a process ended by a signal as CrashExit, while the scenarios' own _exit(3)
    // counts as a normal exit and gives false here. A child still running after 2 × 60000 ms, two
    // minutes, gives false as well.
    return child.waitForFinished(2 * kBusyMs) && child.exitStatus() == QProcess::CrashExit;
}

std::vector<std::string> keysWithPrefix(Box &box, std::string_view prefix)
{
    return box.keysWithPrefix(prefix);
}

} // namespace

// Each test starts from a reset profile and a reset clock, so the boxes, preferences and session
// values set by one test do not reach the next. Tests on storage alone work without a server.
// Tests against the server call startSim, whose simulator lives in fx until cleanup. The same
// class is the entry point of the child processes that are killed: initTestCase branches into one
// of the private methods at the end, and these do not return.
class TestCache : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    // Starts a simulator and signs in to it. The reference points into fx, so it is good until
    // cleanup or until another call of startSim replaces the fixture. Requests made by the sign-in
    // precede the test's own, which is why the tests count requests by path.
    velksim::Simulator &startSim(bool pointOfSale)
    {
        fx = std::make_unique<test::SimFixture>();
        serverSession(fx->sim(), pointOfSale);
        return fx->sim();
    }

private slots:
    // Qt Test runs this before init and before the first test, so a child gets to its scenario
    // before resetProfile could wipe the folder it shares with the parent. The methods called here
    // end the process, so a child does not go on to the tests.
    void initTestCase()
    {
        // Must come before the check for a set variable below: that one is true for "order" as
        // well and would save a parked ticket instead of entering the order.
        if (qEnvironmentVariable(kChildEnv) == u"order")
            enterOrderAndDie();
        if (qEnvironmentVariableIsSet(kChildEnv))
            saveHeldTicketAndDie();
        if (qEnvironmentVariableIsSet(kProductChildEnv))
            storePagesAndDie();
    }
    void init()
    {
        // Done before each test and not after it, so the files a failed test leaves behind can
        // still be looked at until the next one starts.
        test::resetProfile();
        Clock::reset();
    }
    void cleanup()
    {
        // Qt Test calls cleanup after a failed test too. A failing QCOMPARE returns from the test
        // at once, so a clock fixed by that test is put back here and not in the test itself.
        Clock::reset();
        fx.reset();
    }

    // --- history criteria ---

    void criteriaKeyOfEmptyCriteria()
    {
        const HistorySearchCriteria empty;
        // Compared as text, so the order of the members and the written nulls are pinned too. Both
        // belong to the stored form: criteria with nothing chosen still write all five members.
        QCOMPARE(QString::fromStdString(dumpJson(empty.toJson())),
                 q(R"({"customerText":"","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":null})"));
        QCOMPARE(empty.criteriaKey(),
                 u"eyJjdXN0b21lclRleHQiOiIiLCJkb2N1bWVudFRleHQiOiIiLCJkb2NTdGF0dXMiOm51bGwsIm9ubHlNeU1vdmVtZW50cyI6ZmFsc2UsIm9yZ2FuaXphdGlvbklkIjpudWxsfQ=="_s);
        QVERIFY(empty.isEmpty());
        // Reading an object without members gives the same value as the default constructor, so
        // stored criteria that lack a member read it as not chosen.
        QCOMPARE(HistorySearchCriteria::fromJson(Json::object()), empty);
    }

    // A booked line is read once: how many it sold (what it ordered, else what was entered; a
    // numeric text reads as its number), whether it takes money off the document (a charge
    // without a product at -1 whose net amount, else quantity × price, is below zero) and what
    // of the discount it carries, and the name the screens and papers show.
    void bookedLineRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<bool>("discount");
        QTest::addColumn<double>("base");
        QTest::addColumn<QString>("name");
        // The reference's text is "1001_Arroz" and the expected name is "Arroz": the part up to
        // the underscore is not shown. The charge's text below has no underscore and is shown
        // whole.
        const QString product = uR"("M_Product_ID":{"id":7,"identifier":"1001_Arroz"})"_s;
        const QString charge = uR"("C_Charge_ID":{"id":3,"identifier":"Descuento"})"_s;
        // Both quantities are given and differ, so the row shows that the ordered 2 wins over the
        // entered 5. In the rows after it the ordered one is absent or null, and the entered one
        // counts.
        QTest::newRow("ordered") << u"{"_s + product + uR"(,"QtyOrdered":2,"QtyEntered":5})"_s << 2.0 << false << 0.0 << "Arroz";
        QTest::newRow("only entered") << u"{"_s + product + uR"(,"QtyEntered":3})"_s << 3.0 << false << 0.0 << "Arroz";
        QTest::newRow("ordered null") << u"{"_s + product + uR"(,"QtyOrdered":null,"QtyEntered":1.5})"_s << 1.5 << false << 0.0 << "Arroz";
        QTest::newRow("a text") << u"{"_s + product + uR"(,"QtyOrdered":"4"})"_s << 4.0 << false << 0.0 << "Arroz";
        QTest::newRow("none") << u"{"_s + product + u"}"_s << 0.0 << false << 0.0 << "Arroz";
        // The net amount is -4.5 at a quantity of -1, so the line takes 4.5 off the document. The
        // base is given as a positive number while the quantity stays negative.
        QTest::newRow("sale discount") << u"{"_s + charge + uR"(,"QtyOrdered":-1,"PriceActual":4.5,"LineNetAmt":-4.5})"_s << -1.0 << true << 4.5 << "Descuento";
        // Without a net amount the sign comes from -1 × 2.25 = -2.25, which is below zero, so the
        // line is a discount of 2.25.
        QTest::newRow("discount, no net amount") << u"{"_s + charge + uR"(,"QtyEntered":-1,"PriceActual":2.25})"_s << -1.0 << true << 2.25 << "Descuento";
        QTest::newRow("charge that adds") << uR"({"C_Charge_ID":{"id":4,"identifier":"Flete"},"QtyOrdered":1,"PriceActual":5,"LineNetAmt":5})"_s << 1.0 << false << 0.0 << "Flete";
        // The net amount of -8 is below zero, but the quantity is -2 and only -1 marks a discount.
        // The line stays an ordinary one with a base of 0.
        QTest::newRow("charge at another quantity") << u"{"_s + charge + uR"(,"QtyOrdered":-2,"PriceActual":4,"LineNetAmt":-8})"_s << -2.0 << false << 0.0 << "Descuento";
        // A negative price at a negative quantity adds 3 to the document, so the quantity of -1
        // alone does not make a discount. The sign of the amount decides together with it.
        QTest::newRow("charge at -1 that adds") << u"{"_s + charge + uR"(,"QtyOrdered":-1,"PriceActual":-3,"LineNetAmt":3})"_s << -1.0 << false << 0.0 << "Descuento";
        // Quantity and amount fit a discount here, but the line has a product. Without this case a
        // returned product could be taken for money off the document.
        QTest::newRow("negative product line") << u"{"_s + product + uR"(,"QtyOrdered":-1,"PriceActual":3,"LineNetAmt":-3})"_s << -1.0 << false << 0.0 << "Arroz";
        QTest::newRow("description") << uR"({"Description":"  Servicio  ","QtyOrdered":1})"_s << 1.0 << false << 0.0 << "Servicio";
    }
    void bookedLineRules()
    {
        QFETCH(QString, line);
        // Each row's line is followed by an element that is a text. It has to be left out of the
        // lines and reported as a fault, and it must not keep the good line before it from being
        // read.
        const BookedOrder order(Json{{"C_OrderLine", Json::array({Json::parse(line.toStdString()), Json("not a line")})}});
        QCOMPARE(order.lines().size(), std::size_t(1));
        QVERIFY(order.linesFault() == BookedOrder::ListFault::notAMap);
        const BookedLine &read = order.lines().front();
        QTEST(read.quantity, "quantity");
        QTEST(read.isDiscount(), "discount");
        QTEST(read.discountBase(), "base");
        QTEST(read.name(), "name");
    }

    // The header of a booked order, each member by its one rule: what the screens, the papers,
    // a copy and the document actions read of it.
    void bookedHeaderRules_data()
    {
        // The expected column is a single text made of parts between bars: document, type with
        // sale or return, customer, invoice, payments, totals and faults. A "-" marks a missing
        // value. The status and the tax id print nothing when missing, which explains the double
        // spaces, as in "- -  | ".
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("read");
        QTest::newRow("as fetched")
            << uR"({"id":88,"DocumentNo":"10777","DocStatus":"CO","doctypetarget":{"id":1000000,"name":"Orden POS","subtype":"WR"},
                   "bpartner":{"id":5,"name":"Ana","taxID":"8-1-2"},"C_Invoice":[{"id":12,"RelatedInvoice_ID":null,"DocStatus":"CO"}],
                   "payments":[{"C_POSTenderType_ID":{"id":1,"identifier":"Efectivo"},"PayAmt":5.5}],"TotalLines":10,"GrandTotal":10.7})"_s
            << u"88 10777 CO | Orden POS sale | 5 Ana 8-1-2 | invoice 12 | 1 Efectivo 5.50 | 10.00 10.70 | ok"_s;
        // The subtype comes as a reference object here and as a plain text in the first row. Both
        // forms must be understood, or a return would be shown as a sale.
        QTest::newRow("return by its subtype's reference")
            << uR"({"doctypetarget":{"id":9,"name":"Devolución","subtype":{"id":"RM"}}})"_s
            << u"- -  | Devolución return | - -  | invoice - | - | - - | ok"_s;
        // There is no subtype to go by, so the type's id is compared with the refund type that the
        // test sets to 1000004. The equal ids make it a return.
        QTest::newRow("return by the terminal's type") << uR"({"doctypetarget":{"id":1000004}})"_s
                                                       << u"- -  | - return | - -  | invoice - | - | - - | ok"_s;
        QTest::newRow("customer by its reference") << uR"({"C_BPartner_ID":{"id":7,"identifier":"Juan"}})"_s
                                                   << u"- -  | - sale | 7 Juan  | invoice - | - | - - | ok"_s;
        // Invoice 13 names invoice 12 as its related one, which makes it a credit memo. The first
        // invoice is still 12. The ids come as references here and as plain numbers in other rows.
        QTest::newRow("credit memo among the invoices")
            << uR"({"C_Invoice":[{"C_Invoice_ID":{"id":12}},{"id":13,"RelatedInvoice_ID":{"id":12},"DocStatus":{"id":"CO"}}]})"_s
            << u"- -  | - sale | - -  | invoice 12 credit memo | - | - - | ok"_s;
        // The same pair of invoices, but the one that refers back has status "VO", so it does not
        // count as a credit memo and the text says only "invoice 12".
        QTest::newRow("voided credit memo") << uR"({"C_Invoice":[{"id":12},{"id":13,"RelatedInvoice_ID":12,"DocStatus":"VO"}]})"_s
                                            << u"- -  | - sale | - -  | invoice 12 | - | - - | ok"_s;
        // The middle element 5 is not a map: it is left out, the payments around it are read, and
        // the fault is reported. The bare tender reference 3 gives 3 as the id and "3" as the
        // name, and the missing amount prints as "-".
        QTest::newRow("payments by their other name")
            << uR"({"C_POSPayment":[{"C_POSTenderType_ID":{"id":2,"name":"Tarjeta"},"Amount":12},5,{"C_POSTenderType_ID":3}]})"_s
            << u"- -  | - sale | - -  | invoice - | 2 Tarjeta 12.00, 3 3 - | - - | payment not a map"_s;
        QTest::newRow("payments not a list") << uR"({"payments":{"a":1}})"_s
                                             << u"- -  | - sale | - -  | invoice - | - | - - | payments not a list"_s;
        // A customer given as a text reads as no customer and is flagged. The seller's wrong type
        // is flagged separately, so both faults appear in the order in which the test collects
        // them.
        QTest::newRow("customer and seller not maps") << uR"({"bpartner":"Juan","SalesRep_ID":100})"_s
                                                      << u"- -  | - sale | - -  | invoice - | - | - - | customer not a map, seller not a map"_s;
    }
    void bookedHeaderRules()
    {
        QFETCH(QString, record);
        const std::optional<qint64> refundType = POS::refundDocTypeId;
        // isReturn looks at this session value, so it is called while the value is set. The old
        // one is put back straight afterwards, ahead of the comparison at the end, which would
        // leave the function on a mismatch.
        POS::refundDocTypeId = 1000004;
        const BookedOrder order(Json::parse(record.toStdString()));
        const bool isReturn = order.isReturn();
        POS::refundDocTypeId = refundType;
        // These three print a missing value as "-", so that absent and zero stay apart: a missing
        // total gives "-" and a total of 0 gives "0.00".
        const auto id = [](std::optional<qint64> v) { return v ? QString::number(*v) : u"-"_s; };
        const auto text = [](const std::optional<QString> &v) { return v.value_or(u"-"_s); };
        const auto money = [](std::optional<double> v) { return v ? QString::number(*v, 'f', 2) : u"-"_s; };
        QStringList payments;
        for (const BookedPayment &p : order.payments())
            payments << id(p.tenderId) + u' ' + text(p.tenderName) + u' ' + money(p.amount);
        QStringList faults;
        if (order.paymentsFault() == BookedOrder::ListFault::notAList)
            faults << u"payments not a list"_s;
        if (order.paymentsFault() == BookedOrder::ListFault::notAMap)
            faults << u"payment not a map"_s;
        if (order.partnerNotAMap())
            faults << u"customer not a map"_s;
        if (order.salesRepNotAMap())
            faults << u"seller not a map"_s;
        // Putting everything into one text means a row checks all members together. A value that
        // turns up in a part where it is not expected fails the row as well.
        const QString read = id(order.id()) + u' ' + (order.documentNo().isEmpty() ? u"-"_s : order.documentNo()) + u' '
                             + order.docStatus() + u" | "_s + text(order.docType().name) + (isReturn ? u" return"_s : u" sale"_s)
                             + u" | "_s + id(order.partner().id) + u' ' + text(order.partner().name) + u' ' + order.partner().taxId
                             + u" | invoice "_s + id(order.firstInvoiceId()) + (order.hasCreditMemoInvoice() ? u" credit memo"_s : QString())
                             + u" | "_s + (payments.isEmpty() ? u"-"_s : payments.join(u", "_s)) + u" | "_s + money(order.totalLines()) + u' '
                             + money(order.grandTotal()) + u" | "_s + (faults.isEmpty() ? u"ok"_s : faults.join(u", "_s));
        QTEST(read, "read");
    }

    void criteriaFromJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // toJson text of the value read
        QTest::addColumn<bool>("empty");
        // The organisation is read leniently: the text "12" gives 12, and in the next rows 12.7
        // loses its fraction and "abc" gives none. Criteria that keep only an unreadable
        // organisation count as empty.
        QTest::newRow("organisation as text") << q(R"({"organizationId":"12"})")
                                              << q(R"({"customerText":"","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":12})")
                                              << false;
        QTest::newRow("organisation truncated") << q(R"({"organizationId":12.7})")
                                                << q(R"({"customerText":"","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":12})")
                                                << false;
        QTest::newRow("organisation unreadable") << q(R"({"organizationId":"abc"})")
                                                 << q(R"({"customerText":"","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":null})")
                                                 << true;
        // The text "true" is not the boolean true, so the flag stays off and the criteria are
        // empty. Only a JSON boolean turns it on.
        QTest::newRow("mine as text is false") << q(R"({"onlyMyMovements":"true"})")
                                               << q(R"({"customerText":"","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":null})")
                                               << true;
        // The blanks around "Ana" go away when the criteria are written. Equality, the hash and
        // the criteria key follow the trimmed text as well, which the test after this one checks.
        QTest::newRow("texts trimmed on writing") << q(R"({"customerText":"  Ana ","docStatus":"CO","onlyMyMovements":true})")
                                                  << q(R"({"customerText":"Ana","documentText":"","docStatus":"CO","onlyMyMovements":true,"organizationId":null})")
                                                  << false;
        // A search text of blanks alone asks for nothing, so the criteria are empty although a
        // member was filled in.
        QTest::newRow("only blanks is empty") << q(R"({"customerText":"   ","documentText":null})")
                                              << q(R"({"customerText":"","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":null})")
                                              << true;
    }
    void criteriaFromJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QFETCH(bool, empty);
        const auto c = HistorySearchCriteria::fromJson(parseJson(json));
        QCOMPARE(QString::fromStdString(dumpJson(c.toJson())), expected);
        QCOMPARE(c.isEmpty(), empty);
    }

    void criteriaCopyWithAndEquality()
    {
        HistorySearchCriteria c;
        c.docStatus = u"DR"_s;
        c.organizationId = 5;
        // The clear flag wins over a value given in the same call. It is needed because leaving a
        // member out means keeping it, so leaving it out cannot also mean removing it.
        QCOMPARE(c.copyWith({.docStatus = u"CO"_s, .clearDocStatus = true}).docStatus, std::nullopt);
        QCOMPARE(c.copyWith({.docStatus = u"CO"_s}).docStatus, std::optional<QString>(u"CO"_s));
        QCOMPARE(c.copyWith({.organizationId = 9, .clearOrganization = true}).organizationId, std::nullopt);
        // A member that is not given keeps its old value: the organisation is still 5.
        QCOMPARE(c.copyWith({}).organizationId, std::optional<qint64>(5));

        HistorySearchCriteria a, b;
        a.customerText = u" Ana "_s;
        b.customerText = u"Ana"_s;
        QCOMPARE(a, b);
        // Values that compare equal must hash equal, or a hashed container would hold " Ana " and
        // "Ana" as two entries.
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(a.criteriaKey(), b.criteriaKey());
        b.onlyMyMovements = true;
        QVERIFY(a != b);
    }

    void escapeODataText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // Two things happen to the text: the outer blanks go and each single quote is doubled, so
        // "  O'Brien " becomes "O''Brien". Characters special to a URL stay as they are, as the
        // last row shows.
        QTest::newRow("name with blanks") << u"  O'Brien "_s << u"O''Brien"_s;
        QTest::newRow("two quotes") << u"''"_s << u"''''"_s;
        QTest::newRow("case kept") << u"ABC"_s << u"ABC"_s;
        QTest::newRow("nothing else escaped") << u"a&b%"_s << u"a&b%"_s;
    }
    void escapeODataText()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(velk::escapeODataText(text), escaped);
    }

    // --- held tickets ---

    void heldTicketKey_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("client"); // 0: unset
        QTest::addColumn<qint64>("terminal");
        QTest::addColumn<QString>("key");
        QTest::newRow("no server, no terminal") << QString() << qint64(11) << qint64(0)
                                                << u"held_tickets_v1_%7C11%7C102%7C57%7C3%7Cnon-pos"_s;
        QTest::newRow("server and terminal")
            << u"https://erp.example.com:8443"_s << qint64(11) << qint64(1000001)
            << u"held_tickets_v1_https%3A%2F%2Ferp.example.com%3A8443%7C11%7C102%7C57%7C3%7C1000001"_s;
        QTest::newRow("no client") << QString() << qint64(0) << qint64(0)
                                   << u"held_tickets_v1_%7C%7C102%7C57%7C3%7Cnon-pos"_s;
    }
    void heldTicketKey()
    {
        QFETCH(QString, url);
        QFETCH(qint64, client);
        QFETCH(qint64, terminal);
        QFETCH(QString, key);
        // Values are set only when the row gives them. The reset in init has left the others
        // unset, and that is the state the "no client" and "no terminal" rows need.
        if (!url.isEmpty())
            Base::url = url;
        if (client)
            Token::clientId = client;
        Token::roleId = 102;
        UserData::id = 57;
        Token::organizationId = 3;
        if (terminal)
            POS::terminalId = terminal;
        QCOMPARE(HeldTicketStore::storageKey(), key);
    }

    void heldTicketJsonForm()
    {
        HeldTicket t = ticket(u"1700000000000000_57"_s, QDateTime(QDate(2026, 3, 1), QTime(9, 15, 2, 123), Qt::LocalTime),
                              js(R"({"isRefund":false,"total":10.0})"));
        // One time is in UTC and the other is local, to cover both written forms: UTC ends in "Z"
        // and local time carries its offset. The expected "-05:00" holds in a process whose local
        // zone is five hours behind UTC on that date.
        t.createdAt = QDateTime(QDate(2026, 3, 1), QTime(14, 0, 0), Qt::UTC);
        QCOMPARE(QString::fromStdString(dumpJson(t.toJson())),
                 q(R"({"version":1,"id":"1700000000000000_57","createdAt":"2026-03-01T14:00:00.000Z","updatedAt":"2026-03-01T09:15:02.123-05:00","data":{"isRefund":false,"total":10.0}})"));
        const auto back = HeldTicket::fromJson(t.toJson());
        QVERIFY(back);
        // The times are compared as moments, milliseconds included. A form that dropped the offset
        // or the .123 would fail here even if its text looked right.
        QCOMPARE(back->updatedAt, t.updatedAt);
        QCOMPARE(back->createdAt, t.createdAt);
        // a number as id is taken as its text
        QCOMPARE(HeldTicket::fromJson(js(R"({"version":1,"id":5,"createdAt":"2026-03-01","updatedAt":"2026-03-01","data":{}})"))->id,
                 u"5"_s);
    }

    void heldTicketInvalidElements_data()
    {
        QTest::addColumn<QString>("element");
        // Each row has one defect and is otherwise a complete ticket, so a row fails only by its
        // own rule. The unknown version comes first: a ticket of another version is skipped and
        // not guessed at.
        QTest::newRow("version 3") << q(R"({"version":3,"id":"a","createdAt":"2026-03-01T10:00:00","updatedAt":"2026-03-01T10:00:00","data":{}})");
        QTest::newRow("no id") << q(R"({"version":1,"createdAt":"2026-03-01T10:00:00","updatedAt":"2026-03-01T10:00:00","data":{}})");
        QTest::newRow("null id") << q(R"({"version":1,"id":null,"createdAt":"2026-03-01T10:00:00","updatedAt":"2026-03-01T10:00:00","data":{}})");
        QTest::newRow("bad time") << q(R"({"version":1,"id":"a","createdAt":"yesterday","updatedAt":"2026-03-01T10:00:00","data":{}})");
        QTest::newRow("data not an object") << q(R"({"version":1,"id":"a","createdAt":"2026-03-01T10:00:00","updatedAt":"2026-03-01T10:00:00","data":[]})");
        QTest::newRow("not an object") << u"\"ticket\""_s;
    }
    void heldTicketInvalidElements()
    {
        QFETCH(QString, element);
        heldTicketSession();
        const QString good = q(R"({"version":1,"id":"ok","createdAt":"2026-03-01T10:00:00","updatedAt":"2026-03-01T10:00:00","data":{}})");
        // The damaged element stands before the good one, so a reader that stopped at the first
        // bad element would lose the good ticket. The text is written to the preferences directly
        // because the store itself would not write such a list.
        Preferences::instance().setString(HeldTicketStore::storageKey(), u"["_s + element + u","_s + good + u"]"_s);
        HeldTicketStore store;
        const auto tickets = test::run(store.load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(tickets.front().id, u"ok"_s);
        // The count covers the tickets that could be read, 1 here, and not the 2 elements in the
        // stored array.
        QCOMPARE(store.ticketCount(), 1);
    }

    void heldTicketsNewestFirst()
    {
        heldTicketSession();
        HeldTicketStore store;
        const QDateTime base = fixedNow();
        // stored oldest first: loading still gives the newest first
        Json list = Json::array();
        list.push_back(ticket(u"old"_s, base.addSecs(-3600)).toJson());
        list.push_back(ticket(u"newest"_s, base).toJson());
        list.push_back(ticket(u"middle"_s, base.addSecs(-60)).toJson());
        Preferences::instance().setString(HeldTicketStore::storageKey(), qstr(dumpJson(list)));
        // Stored as old, newest, middle and expected as newest, middle, old. The order comes from
        // the update times, an hour, none and a minute before the base, and not from the places in
        // the array.
        auto loaded = test::run(store.load());
        QStringList ids;
        for (const auto &t : loaded)
            ids << t.id;
        QCOMPARE(ids, QStringList({u"newest"_s, u"middle"_s, u"old"_s}));

        // saving an id already listed leaves one ticket with it, first in the stored array
        test::run(store.save(ticket(u"old"_s, base.addSecs(60), js(R"({"total":3.5})"))));
        // Looks at the stored text and not at a loaded list, because loading sorts by time and
        // would hide where the ticket was put in the array.
        const Json stored = parseJson(*Preferences::instance().getString(HeldTicketStore::storageKey()));
        QCOMPARE(stored.size(), std::size_t(3));
        QCOMPARE(stored[0]["id"], Json("old"));
        QCOMPARE(stored[0]["data"]["total"], Json(3.5));
        QCOMPARE(store.ticketCount(), 3);

        // the same user with a terminal has a list of its own
        POS::terminalId = 7;
        // The key is worked out from the session on each use, so the same store object turns to
        // another list as soon as the terminal is set. The list with three tickets stays under its
        // own key, and the load sets the count to 0.
        QVERIFY(HeldTicketStore::storageKey().endsWith(u"%7C7"_s));
        QCOMPARE(test::run(store.load()).size(), std::size_t(0));
        QCOMPARE(store.ticketCount(), 0);
    }

    void heldRefundsOfOneOrderDeleted()
    {
        heldTicketSession();
        HeldTicketStore store;
        const QDateTime t = fixedNow();
        // The first two tickets name the same source order, once as a text and once as a number,
        // and both must go. The others miss one condition each: the refund flag is false or
        // absent, or the order is another one.
        test::run(store.save(ticket(u"text"_s, t, js(R"({"isRefund":true,"sourceOrderId":"812"})"))));
        test::run(store.save(ticket(u"number"_s, t, js(R"({"isRefund":true,"sourceOrderId":812})"))));
        test::run(store.save(ticket(u"not-refund"_s, t, js(R"({"isRefund":false,"sourceOrderId":812})"))));
        test::run(store.save(ticket(u"no-flag"_s, t, js(R"({"sourceOrderId":812})"))));
        test::run(store.save(ticket(u"other-order"_s, t, js(R"({"isRefund":true,"sourceOrderId":813})"))));
        test::run(store.deleteRefundsForSourceOrder(812));
        QStringList ids;
        for (const auto &k : test::run(store.load()))
            ids << k.id;
        // The tickets share one update time, so their loaded order says nothing. Sorting the ids
        // makes the comparison independent of it.
        ids.sort();
        QCOMPARE(ids, QStringList({u"no-flag"_s, u"not-refund"_s, u"other-order"_s}));
        QCOMPARE(store.ticketCount(), 3);
    }

    void heldUndecodableListReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message"); // a pattern of the debug line
        // The whole message is pinned here because the reason is the store's own wording. The next
        // row pins only the start, since what follows comes from the JSON parser.
        QTest::newRow("object") << u"{}"_s << u"^Held tickets could not be decoded: Invalid held ticket list$"_s;
        QTest::newRow("not json") << u"[{\"version\":1"_s << u"^Held tickets could not be decoded: "_s;
    }
    void heldUndecodableListReadsEmpty()
    {
        QFETCH(QString, stored);
        QFETCH(QString, message);
        heldTicketSession();
        HeldTicketStore store;
        // A saved ticket brings the count to 1 first. Only then does the 0 after the failed load
        // show that the count was reset and had not just stayed at its start value.
        test::run(store.save(ticket(u"a"_s, fixedNow())));
        QCOMPARE(store.ticketCount(), 1);
        Preferences::instance().setString(HeldTicketStore::storageKey(), stored);
        // the line is printed only when the cache's diagnostics are asked for
        QLoggingCategory::setFilterRules(u"velk.cache.debug=true"_s);
        // A failing check leaves the function early, so a guard puts the logging rules back.
        // Otherwise the later tests would print the cache's debug lines.
        const auto quietAgain = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        // Doubles as a check: Qt Test fails the test when an announced message does not arrive. It
        // has to be announced before the call that prints it.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(message));
        QVERIFY(test::run(store.load()).empty());
        QCOMPARE(store.ticketCount(), 0);
        // the text stays until the next write, which holds only the new ticket
        QCOMPARE(Preferences::instance().getString(HeldTicketStore::storageKey()), std::optional<QString>(stored));
        // Saving reads the stored list before adding to it, so the same line is printed a second
        // time and has to be announced again.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(message));
        test::run(store.save(ticket(u"b"_s, fixedNow())));
        QCOMPARE(parseJson(*Preferences::instance().getString(HeldTicketStore::storageKey())).size(), std::size_t(1));
        // the text it could not decode is kept under a dated key of its own
        const QStringList aside = Preferences::instance().keys().filter(QRegularExpression(u"^held_tickets_unreadable_"_s));
        // One copy, although the text was met twice, by the load and by the save. The copy is what
        // lets the user's tickets be recovered after the save has replaced the list.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(Preferences::instance().getString(aside.front()), std::optional<QString>(stored));
    }

    void heldCountNotifies()
    {
        heldTicketSession();
        HeldTicketStore store;
        // Two ways of being told are followed side by side: the Qt signal through the spy, and a
        // plain callback through the counter. They have to agree until the callback is removed.
        QSignalSpy spy(&store, &HeldTicketStore::ticketCountChanged);
        int calls = 0;
        const int id = store.addListener([&] { ++calls; });
        test::run(store.refresh()); // still 0: no change
        QCOMPARE(spy.count(), 0);
        test::run(store.save(ticket(u"a"_s, fixedNow())));
        QCOMPARE(store.ticketCount(), 1);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(calls, 1);
        // deleting an unknown id rewrites the list and leaves the count as it was
        const QString before = *Preferences::instance().getString(HeldTicketStore::storageKey());
        test::run(store.deleteTicket(u"missing"_s));
        // The text is compared to the byte, so removing an id that is not there may not reorder or
        // reformat the list.
        QCOMPARE(*Preferences::instance().getString(HeldTicketStore::storageKey()), before);
        QCOMPARE(spy.count(), 1);
        // Taking out the last ticket moves the count from 1 to 0, which is the second change told.
        test::run(store.deleteTicket(u"a"_s));
        QCOMPARE(store.ticketCount(), 0);
        QCOMPARE(calls, 2);
        store.removeListener(id);
        test::run(store.save(ticket(u"b"_s, fixedNow())));
        QCOMPARE(calls, 2);
        // The spy has seen 0 to 1, 1 to 0 and 0 to 1 again. The callback stays at 2 because it was
        // removed before the last save.
        QCOMPARE(spy.count(), 3);
    }

    void heldActiveOrderSaver()
    {
        HeldTicketStore store;
        test::run(store.runActiveOrderSaver()); // none registered: goes on at once
        int runs = 0;
        // Counts its runs and ends without waiting, so the number tells how many registrations
        // were called.
        auto saver = [&runs]() -> QCoro::Task<void> {
            ++runs;
            co_return;
        };
        // Each registration gives back a token of its own, and the second one replaces the first.
        // The token lets a closing screen withdraw only its own registration, even though both
        // pass the same callable.
        const auto older = store.setActiveOrderSaver(saver);
        const auto newer = store.setActiveOrderSaver(saver);
        store.clearActiveOrderSaver(older); // an older screen closing keeps the newer registration
        test::run(store.runActiveOrderSaver());
        // Exactly 1: the newer registration survived the clear with the older token, and the
        // replaced one was not run beside it.
        QCOMPARE(runs, 1);
        store.clearActiveOrderSaver(newer);
        QVERIFY(!store.activeOrderSaver());
        test::run(store.runActiveOrderSaver());
        // Still 1 after the last clear: with nothing registered the call ends at once and runs
        // nothing.
        QCOMPARE(runs, 1);
    }

    // A process killed right after the store wrote: a parked ticket, and the order being
    // entered (two lines, a customer and a typed cash amount) kept as it changed.
    void heldTicketSurvivesKill_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("parked ticket") << u"park"_s;
        QTest::newRow("order in progress") << u"order"_s;
    }
    void heldTicketSurvivesKill()
    {
        QFETCH(QString, what);
        Preferences::reset(); // the child writes the same file
        QVERIFY(killedChild(kChildEnv, what));
        // Dropped again after the child has ended, so that the next instance reads the file the
        // child left and not what this process may have held before.
        Preferences::reset();
        heldTicketSession();
        HeldTicketStore store;
        const auto tickets = test::run(store.load());
        QCOMPARE(tickets.size(), std::size_t(1));
        // The child for a parked ticket chose the id "child", so it can be compared whole. An
        // order in progress gets its id from the store's side, of which only the end is known
        // here.
        if (what == u"park") {
            QCOMPARE(tickets.front().id, u"child"_s);
            QCOMPARE(tickets.front().data["total"], Json(12.5));
            return;
        }
        const Json &data = tickets.front().data;
        // The ending is the user id that heldTicketSession sets in the child. It shows that the
        // ticket was made under that session.
        QVERIFY(tickets.front().id.endsWith(u"_57"_s));
        QCOMPARE(data["invoiceLines"].size(), std::size_t(2));
        QCOMPARE(data["invoiceLines"][1]["name"], Json("Cola 2 L"));
        QCOMPARE(data["customerId"], Json(1000004));
        QCOMPARE(data["customerName"], Json("Distribuidora Istmo"));
        // The amount is kept as the text that was typed, with its comma, under the tender's id. A
        // reopened order can then show "5,00" in the field just as it was left.
        QCOMPARE(data["payments"]["1000000"], Json("5,00"));
    }

    // A download killed while it stores a page: the box reopens with every earlier page whole
    // and nothing of the page it was storing.
    void productBoxSurvivesKillMidPage()
    {
        // The child does its work before the parent opens the box, so the repository below starts
        // on the files exactly as the kill left them.
        QVERIFY(killedChild(kProductChildEnv));
        QVERIFY(QFileInfo::exists(BoxStore::pathFor(ProductRepository::kBoxName) + u"-wal"_s)); // left unmerged

        productSession();
        // The order of the child's pages, its session and the version 104 must match what is used
        // here, since all of them are part of the keys read back below.
        ProductRepository repo;
        test::run(repo.initialize());
        for (int p = 0; p < kPagesBeforeKill; ++p) {
            const auto page = repo._readCachedPage(repo._queryKey({}, p, 104, QString()), 104);
            QVERIFY(page);
            QCOMPARE(page->items.size(), std::size_t(100));
            // Page p holds the ids p × 100 + 1 to p × 100 + 100, so page 0 ends at 100 and page 4
            // at 500. Looking at the last item shows that the page is whole to its end.
            QCOMPARE(page->items.back().id, std::optional<qint64>(p * 100 + 100));
        }
        // Page index 5 is the one being stored at the kill. Its page record must be missing.
        QVERIFY(!repo.box()->contains(ProductRepository::pageKey(repo._queryKey({}, kPagesBeforeKill, 104, QString()))));
        // Five pages of 100 products are 500 records. More would mean that single rows of the
        // interrupted page had come through without their page.
        QCOMPARE(repo.box()->keysWithPrefix("product:").size(), std::size_t(kPagesBeforeKill * 100));
    }

    // --- product cache: keys and storage ---

    void productKeys()
    {
        productSession();
        ProductRepository repo;
        const QString scope = u"http://erp.test:8080|11"_s;
        QCOMPARE(ProductRepository::_catalogScope(), scope);
        // The categories 7 and 3 are sorted into "3,7" and the search text is trimmed and
        // lower-cased. The same question asked with another order or spelling thus finds the same
        // stored page.
        QCOMPARE(QString::fromStdString(repo._queryKey({7, 3}, 0, 104, u" Cola "_s)), scope + u"|plv:104|wh:50|q:cola|c:3,7|p:0"_s);
        QCOMPARE(repo.catalogCacheNamespace(), u"aHR0cDovL2VycC50ZXN0OjgwODB8MTE="_s);
        // Scope, price list version, warehouse and product id all stand in the key, because the
        // stored price depends on the version and the stored quantity on the warehouse.
        QCOMPARE(QString::fromStdString(ProductRepository::productKey(scope, 104, 50, 12)),
                 u"product:aHR0cDovL2VycC50ZXN0OjgwODB8MTE=:104:50:12"_s);
        QCOMPARE(QString::fromStdString(ProductRepository::pageKey("a|b")), u"page:YXxi"_s);
        // the session warehouse: the terminal's, else the token's, else 0
        POS::warehouseId.reset();
        Token::warehouseId = 9;
        QCOMPARE(ProductRepository::sessionWarehouse(), 9);
        Token::warehouseId.reset();
        QCOMPARE(ProductRepository::sessionWarehouse(), 0);
        POS::isPOS = true;
        POS::priceListVersionId = 104;
        // At a terminal the context takes the terminal's price list version. No warehouse is set
        // at this point, so it ends in "wh:0".
        QCOMPARE(test::run(repo.syncContextKey()), scope + u"|plv:104|wh:0"_s);
    }

    void productExpiry_data()
    {
        // The stamps are placeholders because the rows are built before the test fixes its clock.
        // They are filled in from fixedNow, so the ages are exact.
        QTest::addColumn<QString>("value"); // %OLD% = 7 days and 1 second ago, %RECENT% = 6 days ago
        QTest::addColumn<bool>("kept");
        // One second past the limit of seven days is enough to expire, while six days are not.
        QTest::newRow("cachedAt old") << q(R"({"cachedAt":"%OLD%"})") << false;
        QTest::newRow("cachedAt recent") << q(R"({"cachedAt":"%RECENT%"})") << true;
        QTest::newRow("lastAccessedAt old") << q(R"({"lastAccessedAt":"%OLD%"})") << false;
        QTest::newRow("updatedAt old") << q(R"({"schema":1,"updatedAt":"%OLD%"})") << false;
        // The stamps are looked at in a fixed order and the first one present decides: the recent
        // cachedAt keeps the record although its updatedAt is too old.
        QTest::newRow("first present wins") << q(R"({"cachedAt":"%RECENT%","updatedAt":"%OLD%"})") << true;
        // A value whose age cannot be told is kept: this row has an unreadable date, and the ones
        // after it have no stamp or no members at all.
        QTest::newRow("not a date") << q(R"({"cachedAt":"no date"})") << true;
        QTest::newRow("no timestamp") << q(R"({"id":5})") << true;
        QTest::newRow("not a map") << u"true"_s << true;
        // A time with a zone is compared as a moment. In a zone five hours behind UTC the fixed
        // noon is 17:00:00Z, so the limit lies at 2026-03-03T17:00:00Z and this stamp is one
        // second older.
        QTest::newRow("zone written") << q(R"({"cachedAt":"2026-03-03T16:59:59Z"})") << false;
    }
    void productExpiry()
    {
        QFETCH(QString, value);
        QFETCH(bool, kept);
        Clock::set(fixedNow);
        QString text = value;
        text.replace(u"%OLD%"_s, isoLocalText(fixedNow().addSecs(-(7 * 86400 + 1))));
        text.replace(u"%RECENT%"_s, isoLocalText(fixedNow().addDays(-6)));
        {
            ProductRepository first;
            test::run(first.initialize());
            // put by another writer: no stamp beside the value
            first.box()->putText("product:x:1:1:1", ustr(text));
        }
        ProductRepository next;
        test::run(next.initialize());
        // The expiry runs while a repository opens its box, so the value put through the first one
        // is judged when the second one initialises.
        QCOMPARE(next.box()->contains("product:x:1:1:1"), kept);
        // The marker of the stock migration has no age and must outlive each expiry. If it went,
        // the migration would run again and take away stock that is good.
        QVERIFY(next.box()->contains(ProductRepository::kStockMigrationKey));
    }

    void productExpiryByFirstCaching()
    {
        productSession();
        // The limit for noon on 10 March is noon on 3 March, and this is one second before it:
        // 11:59:59 on 3 March.
        const QDateTime firstCached = fixedNow().addDays(-7).addSecs(-1);
        Clock::set([=] { return firstCached; });
        ProductRepository repo;
        test::run(repo.initialize());
        const std::string queryKey = repo._queryKey({}, 0, 104, QString());
        repo.storePage(productPage({1, 2}, 2), queryKey, 104, ProductRepository::_catalogScope(), 50, QString());
        // rewritten an hour ago with another price: still expires by its first caching
        Clock::set([] { return fixedNow().addSecs(-3600); });
        repo.storePage(productPage({1, 2}, 2, 9.0), queryKey, 104, ProductRepository::_catalogScope(), 50, QString());
        // Page 1 with product 3 is cached six days ago and stands for what must survive. The
        // earlier page and its two products must go.
        Clock::set([] { return fixedNow().addDays(-6); });
        repo.storePage(productPage({3}, 1), repo._queryKey({}, 1, 104, QString()), 104,
                        ProductRepository::_catalogScope(), 50, QString());
        // The new price proves that the second store did write the record, so its expiry below is
        // due to the kept first stamp and not to a rewrite that did not happen.
        QCOMPARE(repo.box()->get(ProductRepository::productKey(ProductRepository::_catalogScope(), 104, 50, 1))->at("price"),
                 Json(9.0));

        Clock::set(fixedNow);
        ProductRepository next;
        // The repository that stored the pages is still alive, but the expiry is done by this new
        // one as it opens. Pages are dropped together with their products, so no page is left
        // whose records are gone.
        test::run(next.initialize());
        std::vector<std::string> keys = next.box()->keys();
        QCOMPARE(keys.size(), std::size_t(3)); // product 3, its page, the marker
        QVERIFY(next.box()->contains(ProductRepository::productKey(ProductRepository::_catalogScope(), 104, 50, 3)));
        QVERIFY(next.box()->contains(ProductRepository::pageKey(next._queryKey({}, 1, 104, QString()))));
    }

    void productMigrationRunsOnce()
    {
        productSession();
        const std::string key = ProductRepository::productKey(ProductRepository::_catalogScope(), 104, 50, 7);
        {
            // The box is filled without the repository, so it has no migration marker, as a box
            // from before the migration would be. The block ends its use before the repository
            // opens it.
            auto box = BoxStore::open(ProductRepository::kBoxName);
            box->putText(key, R"({"id":7,"QtyAvailable":3.0,"stockByWarehouse":{"50":3},"stockValidatedAt":"x","stockLoading":false,"name":"A"})");
            box->putText("page:abc", R"({"schema":1,"QtyAvailable":1})");
        }
        ProductRepository repo;
        test::run(repo.initialize());
        // The quantity, the quantities by warehouse and the time of the stock check are removed,
        // and the loading flag turns true in its old place. The other members keep their order,
        // which the comparison as text pins.
        QCOMPARE(QString::fromStdString(*repo.box()->getText(key)), q(R"({"id":7,"stockLoading":true,"name":"A"})"));
        // Only product records are migrated. The page record has a member with the same name and
        // keeps it.
        QCOMPARE(QString::fromStdString(*repo.box()->getText("page:abc")), q(R"({"schema":1,"QtyAvailable":1})"));
        QCOMPARE(repo.box()->get(ProductRepository::kStockMigrationKey), std::optional<Json>(Json(true)));

        // a later start leaves stored stock alone
        repo.box()->putText(key, R"({"id":7,"QtyAvailable":3.0,"stockLoading":false})");
        // The marker is in the box now, so this start changes nothing and the quantity just
        // written stays. Running the change twice would wipe stock stored since the first start.
        ProductRepository again;
        test::run(again.initialize());
        QCOMPARE(QString::fromStdString(*again.box()->getText(key)), q(R"({"id":7,"QtyAvailable":3.0,"stockLoading":false})"));
    }

    void productStoredShape()
    {
        productSession();
        Clock::set(fixedNow);
        ProductRepository repo;
        test::run(repo.initialize());
        const QString scope = ProductRepository::_catalogScope();
        Json record = productRecord(12);
        record["tax"] = js(R"({"id":1,"rate":7.0})");
        // Set to true on purpose: the stored text below has false. The flag tells how a record
        // came to its reader and is not a property of what is stored.
        record["fromCache"] = true;
        QVERIFY(repo.storeProductRecord(record, 104, scope, 50));
        const std::string key = ProductRepository::productKey(scope, 104, 50, 12);
        // The store adds cachedAt and schema after the record's own members. The tax, added to the
        // record last, comes just before them, so the order of the members given is kept.
        QCOMPARE(QString::fromStdString(*repo.box()->getText(key)),
                 q(R"({"id":12,"name":"Product 12","price":1.5,"QtyAvailable":4.0,"stockByWarehouse":{},"stockLoading":false,"stockValidatedAt":"2026-03-01T09:00:00.000","fromCache":false,"tax":{"id":1,"rate":7.0},"cachedAt":"2026-03-10T12:00:00.000","schema":1})"));

        // a stored record with lastAccessedAt keeps it, with its old value, and gains no cachedAt
        repo.box()->putText(key, R"({"id":12,"lastAccessedAt":"2026-03-05T08:00:00.000"})");
        // A day later, so that a stamp renewed by mistake would show as 11 March in the record
        // checked below.
        Clock::set([] { return fixedNow().addDays(1); });
        QVERIFY(repo.storeProductRecord(productRecord(12), 104, scope, 50));
        const Json stored = *repo.box()->get(key);
        QCOMPARE(stored["lastAccessedAt"], Json("2026-03-05T08:00:00.000"));
        QVERIFY(!stored.contains("cachedAt"));

        // the page record
        const std::string queryKey = repo._queryKey({}, 2, 104, QString());
        ProductPage page = productPage({12, 13}, 250);
        page.pageIndex = 2;
        page.items.push_back(ProductRecord::fromJson(js(R"({"id":"x14"})"))); // no id: a record never read back by it
        repo.storePage(page, queryKey, 104, scope, 50, QString());
        // The ids are 12 and 13 only: the third item has no readable id and is left out. The row
        // count stays 250 as the page states it, and the stamp is that of the day later.
        const QString expected = q(R"({"schema":1,"ids":[12,13],"rowCount":250,"pageIndex":2,"catalogScope":")") + scope
            + q(R"(","cachedAt":"2026-03-11T12:00:00.000"})");
        QCOMPARE(QString::fromStdString(*repo.box()->getText(ProductRepository::pageKey(queryKey))), expected);
    }

    void productWritesOnlyChanges()
    {
        productSession();
        Clock::set(fixedNow);
        ProductRepository repo;
        test::run(repo.initialize());
        const QString scope = ProductRepository::_catalogScope();
        const QString path = repo.box()->filePath();
        const std::string queryKey = repo._queryKey({}, 0, 104, QString());
        repo.storePage(productPage({1, 2, 3}, 3), queryKey, 104, scope, 50, QString());
        const QByteArray before = fileDigest(path);
        // Ninety seconds on, so a write caused by the new time alone would change the digest.
        // Storing the same content again must cost no write.
        Clock::set([] { return fixedNow().addSecs(90); });
        repo.storePage(productPage({1, 2, 3}, 3), queryKey, 104, scope, 50, QString());
        QCOMPARE(fileDigest(path), before);
        // the record as the page holds it
        QVERIFY(!repo.storeProductRecord(ProductRecord::fromJson(productRecord(2)).toJson(), 104, scope, 50));
        // The counterpart of the line before: with only the price changed the call reports a
        // write, and the digest after it differs. Otherwise the equal digests above could come
        // from a store that writes nothing at all.
        QVERIFY(repo.storeProductRecord(ProductRecord::fromJson(productRecord(2, 2.0)).toJson(), 104, scope, 50));
        QVERIFY(fileDigest(path) != before);

        // a search stores its products but no page record
        const std::string searchKey = repo._queryKey({}, 0, 104, u"cola"_s);
        // A search page is one of many possible questions, so no record of its order is kept. Its
        // products are stored, since a later local read can use them whatever question brought
        // them.
        repo.storePage(productPage({40}, 1), searchKey, 104, scope, 50, u"cola"_s);
        QVERIFY(repo.box()->contains(ProductRepository::productKey(scope, 104, 50, 40)));
        QVERIFY(!repo.box()->contains(ProductRepository::pageKey(searchKey)));
    }

    // The same record stored again over texts of several shapes: written only when the text
    // it would store differs, the kept timestamp carried over.
    void productRewriteOverStoredShapes_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QString>("kept");
        // The last written member keeps its old value in every row, so each expected price and
        // stamp can be compared against the same constant, 8 o'clock on 1 March.
        const QString last = u",\"lastAccessedAt\":\"2026-03-01T08:00:00.000\",\"schema\":1}"_s;
        QTest::newRow("as written") << last << 1.5 << false << u"lastAccessedAt"_s;
        QTest::newRow("first cached") << u",\"cachedAt\":\"2026-03-01T08:00:00.000\",\"schema\":1}"_s << 1.5 << false
                                      << u"cachedAt"_s;
        // Two stamps are reduced to one on the next store, and lastAccessedAt is the one that
        // stays. This counts as a difference, so the record is written although its content is the
        // same.
        QTest::newRow("two timestamps")
            << u",\"cachedAt\":\"2026-02-01T08:00:00.000\",\"lastAccessedAt\":\"2026-03-01T08:00:00.000\",\"schema\":1}"_s
            << 1.5 << true << u"lastAccessedAt"_s;
        // The stored schema number is part of what would be written. A record marked 2 is
        // rewritten with 1 even though product and price are equal.
        QTest::newRow("another schema") << u",\"lastAccessedAt\":\"2026-03-01T08:00:00.000\",\"schema\":2}"_s << 1.5
                                        << true << u"lastAccessedAt"_s;
        QTest::newRow("price changed") << last << 2.0 << true << u"lastAccessedAt"_s;
    }
    void productRewriteOverStoredShapes()
    {
        QFETCH(QString, tail);
        QFETCH(double, price);
        QFETCH(bool, writes);
        QFETCH(QString, kept);
        productSession();
        Clock::set(fixedNow);
        ProductRepository repo;
        test::run(repo.initialize());
        const QString scope = ProductRepository::_catalogScope();
        const std::string key = ProductRepository::productKey(scope, 104, 50, 2);
        std::string stored = dumpJson(productRecord(2));
        // The closing brace is cut off so that the row's tail can continue the object with its
        // stamps and schema and close it again.
        stored.pop_back();
        stored += tail.toStdString();
        repo.box()->putText(key, stored);
        QCOMPARE(repo.storeProductRecord(productRecord(2, price), 104, scope, 50), writes);
        const Json now = parseJson(*repo.box()->getText(key));
        QCOMPARE(now["price"], Json(price));
        QCOMPARE(now[kept.toStdString()], Json("2026-03-01T08:00:00.000"));
        // Whatever was stored before, at most one of the two stamps is left. For the row with
        // both, this shows that cachedAt was dropped.
        QCOMPARE(now.contains("cachedAt") && now.contains("lastAccessedAt"), false);
        QCOMPARE(now["schema"], Json(1));
    }

    // A page's record stored again over what is stored under its key: the text stored after it,
    // byte for byte, and whether only its check was kept apart (in the page's check row) instead
    // of the record being written.
    void productPageStoredOverStoredTexts_data()
    {
        QTest::addColumn<QString>("record"); // the record as read (its text, checked now)
        QTest::addColumn<QString>("stored"); // "": nothing stored
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("checkKept");
        // The fixed clock's time as it is stored. The other two lie before and after it, to tell a
        // check that is older from one that claims to be newer.
        const QString now = u"2026-03-10T12:00:00.000"_s;
        const QString earlier = u"2026-03-09T08:30:00.000"_s;
        const QString later = u"2026-03-11T08:30:00.000"_s;
        const QString last = u",\"lastAccessedAt\":\"2026-03-01T08:00:00.000\",\"schema\":1}"_s;
        const QString first = u",\"cachedAt\":\"2026-03-01T08:00:00.000\",\"schema\":1}"_s;
        const QString cola = u"\"Cola 2L\""_s;
        const QString odd = u"\"Caf\u00e9 \\\"Oro\\\" 1\\\\2 \u00f1and\u00fa \u20ac\""_s; // quotes, a backslash, non-ASCII
        // a record's text: its name (as JSON), price, the times of its price and stock checks,
        // whether its stock is loading, and what follows its last member
        const auto text = [](const QString &name, const QString &price, const QString &priceAt, const QString &stockAt,
                             bool loading, const QString &tail) {
            // The members are written in the order the store uses, since the test compares bytes.
            // Only what a row varies is a parameter, so two texts of a row differ in nothing but
            // what the row is about.
            return u"{\"id\":2,\"productPriceID\":9,\"name\":"_s + name
                + u",\"value\":\"C2\",\"sku\":null,\"upc\":\"7501\",\"category\":3,\"price\":"_s + price
                + u",\"priceList\":2.0,\"C_TaxCategory_ID\":2,\"tax\":{\"id\":7,\"rate\":7.0},\"ProductType\":\"I\","_s
                + u"\"uomPrecision\":2,\"QtyAvailable\":8.5,\"stockByWarehouse\":{\"50\":8.5,\"51\":2},\"stockLoading\":"_s
                + (loading ? u"true"_s : u"false"_s) + u",\"priceValidatedAt\":\""_s + priceAt
                + u"\",\"stockValidatedAt\":\""_s + stockAt + u"\",\"priceListVersionID\":104,\"fromCache\":false"_s
                + tail;
        };
        // A record fresh from the server: checked now, with its stock, and without a stamp or
        // schema, which only the store adds.
        const auto read = [&](const QString &name) { return text(name, u"1.5"_s, now, now, false, u"}"_s); };
        // With nothing stored the record is written whole, with cachedAt set to now. No separate
        // check is kept because the record itself carries the current times.
        QTest::newRow("nothing stored") << read(cola) << QString()
                                        << text(cola, u"1.5"_s, now, now, false, u",\"cachedAt\":\""_s + now + u"\",\"schema\":1}"_s)
                                        << false;
        for (const auto &[name, kind] : {std::pair(cola, "plain name"), std::pair(odd, "odd name")}) {
            // Every case runs with a plain and with an odd name, since quotes, backslashes and
            // accents are where a comparison on the stored bytes could go wrong.
            const QByteArray row = QByteArray(kind) + ", ";
            QTest::newRow(row + "unchanged") << read(name) << text(name, u"1.5"_s, now, now, false, last)
                                             << text(name, u"1.5"_s, now, now, false, last) << false;
            // Only the times of the checks are newer, so the stored text stays as it was, byte for
            // byte, with its times of 9 March. The new check goes into the page's check row, one
            // small write in place of one record for each product.
            QTest::newRow(row + "only checked again") << read(name) << text(name, u"1.5"_s, earlier, earlier, false, last)
                                                      << text(name, u"1.5"_s, earlier, earlier, false, last) << true;
            QTest::newRow(row + "price changed") << read(name) << text(name, u"2.0"_s, earlier, earlier, false, last)
                                                 << text(name, u"1.5"_s, now, now, false, last) << false;
        }
        QTest::newRow("only checked again, first cached") << read(cola) << text(cola, u"1.5"_s, earlier, earlier, false, first)
                                                          << text(cola, u"1.5"_s, earlier, earlier, false, first) << true;
        // The stored check lies on 11 March and the clock says 10 March. The stored time is not
        // believed: the record is written with the current time and no check is kept apart.
        QTest::newRow("checked later than now") << read(cola) << text(cola, u"1.5"_s, later, later, false, last)
                                                << text(cola, u"1.5"_s, now, now, false, last) << false;
        // One kept check stands for price and stock alike, so it serves only where both stored
        // times are equal. Here the price was checked on 9 March and the stock just now, and the
        // record is written whole.
        QTest::newRow("check times apart") << read(cola) << text(cola, u"1.5"_s, earlier, now, false, last)
                                           << text(cola, u"1.5"_s, now, now, false, last) << false;
        // The stored times have no milliseconds, 19 characters against 23. Such a text is written
        // anew in the present form even though nothing else differs.
        QTest::newRow("check time of another length")
            << read(cola) << text(cola, u"1.5"_s, u"2026-03-09T08:30:00"_s, u"2026-03-09T08:30:00"_s, false, last)
            << text(cola, u"1.5"_s, now, now, false, last) << false;
        QTest::newRow("two timestamps") << read(cola)
                                        << text(cola, u"1.5"_s, earlier, earlier, false,
                                                u",\"cachedAt\":\"2026-02-01T08:00:00.000\""_s + last)
                                        << text(cola, u"1.5"_s, now, now, false, last) << false;
        QTest::newRow("another schema") << read(cola)
                                        << text(cola, u"1.5"_s, earlier, earlier, false,
                                                u",\"lastAccessedAt\":\"2026-03-01T08:00:00.000\",\"schema\":2}"_s)
                                        << text(cola, u"1.5"_s, now, now, false, last) << false;
        // The stamp is a number and not a text, and it is carried over as it stands. The record
        // still counts as unchanged, so only the check is kept.
        QTest::newRow("timestamp not a text") << read(cola)
                                              << text(cola, u"1.5"_s, earlier, earlier, false,
                                                      u",\"lastAccessedAt\":1772352000000,\"schema\":1}"_s)
                                              << text(cola, u"1.5"_s, earlier, earlier, false,
                                                      u",\"lastAccessedAt\":1772352000000,\"schema\":1}"_s)
                                              << true;
        // The stored text breaks off and cannot be read, so it is treated as if nothing were
        // there: the record is written with a new cachedAt.
        QTest::newRow("not a record") << read(cola) << u"{\"id\":2,"_s
                                      << text(cola, u"1.5"_s, now, now, false, u",\"cachedAt\":\""_s + now + u"\",\"schema\":1}"_s)
                                      << false;
        QTest::newRow("renamed to the odd name") << read(odd) << text(cola, u"1.5"_s, earlier, earlier, false, last)
                                                 << text(odd, u"1.5"_s, now, now, false, last) << false;
        // the last known stock merged in: written with the time of that stock's check
        QTest::newRow("stock from the cache, unchanged")
            << text(cola, u"1.5"_s, now, earlier, true, u"}"_s) << text(cola, u"1.5"_s, now, earlier, false, last)
            << text(cola, u"1.5"_s, now, earlier, false, last) << false;
        QTest::newRow("stock from the cache, checked earlier")
            << text(cola, u"1.5"_s, now, earlier, true, u"}"_s) << text(cola, u"1.5"_s, earlier, earlier, false, last)
            << text(cola, u"1.5"_s, now, earlier, false, last) << false;
        QTest::newRow("stock from the cache, nothing stored")
            << text(odd, u"1.5"_s, now, earlier, true, u"}"_s) << QString()
            << text(odd, u"1.5"_s, now, earlier, false, u",\"cachedAt\":\""_s + now + u"\",\"schema\":1}"_s) << false;
    }
    void productPageStoredOverStoredTexts()
    {
        QFETCH(QString, record);
        QFETCH(QString, stored);
        QFETCH(QString, after);
        QFETCH(bool, checkKept);
        productSession();
        Clock::set(fixedNow);
        ProductRepository repo;
        test::run(repo.initialize());
        const QString scope = ProductRepository::_catalogScope();
        const std::string key = ProductRepository::productKey(scope, 104, 50, 2);
        // An empty column means that nothing is stored. An empty text is therefore not put into
        // the box, where it would be an unreadable record and not a missing one.
        if (!stored.isEmpty())
            repo.box()->putText(key, stored.toStdString());
        ProductPage page;
        page.items = {ProductRecord::fromJson(js(record))};
        page.rowCount = 1;
        const std::string queryKey = repo._queryKey({}, 0, 104, QString());
        repo.storePage(page, queryKey, 104, scope, 50, QString());
        // A missing record reads as an empty text here, so a failed store shows up as a comparison
        // with both texts and not as a crash.
        QCOMPARE(QString::fromStdString(repo.box()->getText(key).value_or(std::string())), after);
        // The check row's key is derived from the page's key, so each page keeps the checks of its
        // own products.
        const auto checkRow = repo.box()->get(ProductChecks::rowKey(ProductRepository::pageKey(queryKey)));
        QCOMPARE(checkRow.has_value(), checkKept);
        if (checkRow) {
            // The row lists the products that were only checked again, here product 2, and one
            // time for all of them.
            QCOMPARE((*checkRow)["ids"], Json::array({2}));
            QCOMPARE((*checkRow)["cachedAt"], Json("2026-03-10T12:00:00.000"));
        }
    }

    void productReadsStoredPage()
    {
        productSession();
        ProductRepository repo;
        test::run(repo.initialize());
        const QString scope = ProductRepository::_catalogScope();
        const std::string queryKey = repo._queryKey({}, 1, 104, QString());
        QVERIFY(!repo._readCachedPage(queryKey, 104));
        // The ids come in mixed forms on purpose, and the row count is a text: "2" reads as 2,
        // "250" as 250. One bad id must not cost the whole page.
        repo.box()->putText(ProductRepository::pageKey(queryKey),
                            R"({"schema":1,"ids":[1,"2","x",3,4.0],"rowCount":"250","pageIndex":1,"cachedAt":"2026-03-01T00:00:00"})");
        QVERIFY(!repo._readCachedPage(queryKey, 104)); // no record stored yet
        repo.storeProductRecord(productRecord(1), 104, scope, 50);
        repo.storeProductRecord(productRecord(2), 104, scope, 50);
        repo.storeProductRecord(productRecord(4), 104, scope, 50);
        // Product 3 exists, but under version 105. Its price belongs to another list, so the page
        // of version 104 may not show it.
        repo.storeProductRecord(productRecord(3), 105, scope, 50); // another version
        POS::isPOS = true;
        const auto page = repo._readCachedPage(queryKey, 104);
        QVERIFY(page);
        // "x" is no id; 3 has no record of this version; 4.0 reads as 4, as the server writes ids
        QCOMPARE(page->items.size(), std::size_t(3));
        QCOMPARE(page->items[1].id, std::optional<qint64>(2));
        QCOMPARE(page->items[2].id, std::optional<qint64>(4));
        QVERIFY(page->items[0].fromCache);
        // At a terminal the stock of a cached record is only the last known one, so the record
        // comes back as still loading its stock although it was stored as loaded. In the back
        // office it is not marked so, which productGetPagePrefersCache checks.
        QVERIFY(page->items[0].stockLoading);
        // The count stays at the 250 of the page record although three items are left. It is the
        // server's total and does not follow what could be read.
        QCOMPARE(page->rowCount, 250);
        QCOMPARE(page->pageIndex, 1);
        QVERIFY(page->fromCache);
        // a page record without schema 1 is no page
        repo.box()->putText(ProductRepository::pageKey(queryKey), R"({"ids":[1]})");
        QVERIFY(!repo._readCachedPage(queryKey, 104));
    }

    void productInvalidate()
    {
        productSession();
        ProductRepository repo;
        test::run(repo.initialize());
        const QString scope = ProductRepository::_catalogScope();
        // The ids 12 and 112 end in the same digits, so a match on the end of the key that ignored
        // the separator would remove both.
        for (qint64 id : {12, 112})
            for (qint64 version : {104, 105})
                repo.storeProductRecord(productRecord(id), version, scope, 50);
        // This page also lists product 112. The whole page goes with product 12, because a page
        // with a gap would no longer be the server's page. The record of 112 stays.
        repo.storePage(productPage({12, 112}, 2), repo._queryKey({}, 0, 104, QString()), 104, scope, 50, QString());
        repo.storePage(productPage({12}, 1), repo._queryKey({5}, 0, 105, QString()), 105, scope, 50, QString());
        // The same product of another client on the same server. Its record and page must survive:
        // invalidating a product concerns the catalogue of the current session.
        const QString otherScope = u"http://erp.test:8080|12"_s;
        repo.storeProductRecord(productRecord(12), 104, otherScope, 50);
        repo.storePage(productPage({12}, 1), "other", 104, otherScope, 50, QString());
        int calls = 0;
        repo.addListener([&] { ++calls; });
        test::run(repo.invalidateProduct(12));
        // Two records and two pages are removed, and the listeners are told once.
        QCOMPARE(calls, 1);
        QStringList keys;
        for (const auto &k : repo.box()->keys())
            keys << QString::fromStdString(k);
        // What is left: the migration marker, the other client's page and product, and product 112
        // in both versions. The list is compared in the order in which the box gives its keys.
        QCOMPARE(keys, QStringList({u"meta:rv_pos_product_search_stock_v1"_s, u"page:b3RoZXI="_s,
                                    QString::fromStdString(ProductRepository::productKey(scope, 104, 50, 112)),
                                    QString::fromStdString(ProductRepository::productKey(scope, 105, 50, 112)),
                                    QString::fromStdString(ProductRepository::productKey(otherScope, 104, 50, 12))}));
    }

    void productClearCache()
    {
        productSession();
        ProductRepository repo;
        test::run(repo.initialize());
        // Three hundred records make the file large enough for the later size to be clearly
        // smaller once the space is given back.
        for (qint64 id = 1; id <= 300; ++id)
            repo.storeProductRecord(productRecord(id), 104, ProductRepository::_catalogScope(), 50);
        const auto full = test::run(repo.cacheSizeBytes());
        int calls = 0;
        repo.addListener([&] { ++calls; });
        test::run(repo.clearCache());
        QCOMPARE(repo.generation(), 1);
        // Clearing the product cache tells no listener, unlike the customer cache, whose clearing
        // tells them once.
        QCOMPARE(calls, 0);
        // Even the migration marker is gone. The count is taken on the open repository, before
        // another start could set it again.
        QCOMPARE(repo.box()->count(), 0);
        const auto compacted = test::run(repo.cacheSizeBytes());
        QVERIFY(full && compacted);
        // Deleting rows alone might leave the file at its old length. The smaller size shows that
        // the space was given back to the disk.
        QVERIFY(*compacted < *full);
        QCOMPARE(*compacted, QFileInfo(repo.box()->filePath()).size());
    }

    void productCacheFileSize_data()
    {
        QTest::addColumn<QString>("path"); // "<none>": no path; "<file>": a 5-byte file
        QTest::addColumn<qint64>("size"); // -1: none
        QTest::newRow("no path") << u"<none>"_s << qint64(-1);
        QTest::newRow("empty text") << QString() << qint64(-1);
        // A path without a file gives 0, since nothing is used on the disk, while having no path
        // at all gives no size. A screen can thus tell an empty cache from one it knows nothing
        // about.
        QTest::newRow("no file") << u"/nonexistent/velk/file.box"_s << qint64(0);
        QTest::newRow("file") << u"<file>"_s << qint64(5);
    }
    void productCacheFileSize()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        std::optional<QString> p = path;
        if (path == u"<none>")
            p.reset();
        QTemporaryFile file;
        if (path == u"<file>") {
            QVERIFY(file.open());
            file.write("12345");
            // Without the flush the five bytes could still be in the buffer and the size on the
            // disk would be 0.
            file.flush();
            p = file.fileName();
        }
        const auto got = velk::productCacheFileSize(p);
        QCOMPARE(got.value_or(-1), size);
    }

    void productViewRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected"); // the record without its two "now" members; "" = rejected
        // The single quotes become escaped double quotes, so the stock column is a text that
        // itself holds JSON: {"50":7.5,"51":2}. With warehouse 50 the quantity is 7.5. The price
        // given as "1.25" turns into a number, and tax category 1000000 finds its tax in the
        // session's table.
        QTest::newRow("stock by warehouse text")
            << q(R"({"M_Product_ID":{"id":5,"identifier":"A"},"M_ProductPrice_ID":9,"Name":"Cola","Value":"C1","SKU":null,"UPC":"750","M_Product_Category_ID":{"id":3},"PriceStd":"1.25","PriceList":2,"C_TaxCategory_ID":{"id":1000000},"ProductType":{"id":"I","identifier":"Item"},"M_PriceList_Version_ID":104,"qtyavailablebywarehouse":"{'50':7.5,'51':2}"})").replace(u'\'', u"\\\""_s)
            << q(R"({"id":5,"productPriceID":9,"name":"Cola","value":"C1","sku":null,"upc":"750","category":3,"price":1.25,"priceList":2.0,"C_TaxCategory_ID":1000000,"tax":{"id":7,"rate":7.0},"ProductType":"I","uomPrecision":null,"QtyAvailable":7.5,"stockByWarehouse":{"50":7.5,"51":2},"stockLoading":false,"priceListVersionID":104,"fromCache":false})");
        // The stock comes as an object, under a differently written column name, and holds only
        // warehouse 51. So the quantity at warehouse 50 is 0 and not unknown. A missing selling
        // price is null, while a missing list price is 0.
        QTest::newRow("no stock column") << q(R"({"M_Product_ID":5,"C_TaxCategory_ID":2,"QtyAvailableByWarehouse":{"51":1}})")
                                         << q(R"({"id":5,"productPriceID":null,"name":"","value":null,"sku":null,"upc":null,"category":null,"price":null,"priceList":0.0,"C_TaxCategory_ID":2,"tax":null,"ProductType":null,"uomPrecision":null,"QtyAvailable":0.0,"stockByWarehouse":{"51":1},"stockLoading":false,"priceListVersionID":104,"fromCache":false})");
        QTest::newRow("sold by the pound") << q(R"({"M_Product_ID":5,"C_TaxCategory_ID":2,"C_UOM_ID":{"id":101,"StdPrecision":2,"model-name":"c_uom"}})")
                                           << q(R"({"id":5,"productPriceID":null,"name":"","value":null,"sku":null,"upc":null,"category":null,"price":null,"priceList":0.0,"C_TaxCategory_ID":2,"tax":null,"ProductType":null,"uomPrecision":2,"QtyAvailable":0.0,"stockByWarehouse":{},"stockLoading":false,"priceListVersionID":104,"fromCache":false})");
        // A code sent as the number 123 becomes the text "123", an empty SKU stays an empty text
        // and does not turn into null, and a stock text of blanks gives an empty object.
        QTest::newRow("odd texts, a code as a number")
            << q("{\"M_Product_ID\":5,\"C_TaxCategory_ID\":2,\"Name\":\"Caf\\u00e9 \\\"Oro\\\" 1\\\\2 \\t\u20ac\",\"Value\":123,"
                 "\"SKU\":\"\",\"qtyavailablebywarehouse\":\"  \"}")
            << q("{\"id\":5,\"productPriceID\":null,\"name\":\"Caf\u00e9 \\\"Oro\\\" 1\\\\2 \\t\u20ac\",\"value\":\"123\",\"sku\":\"\","
                 "\"upc\":null,\"category\":null,\"price\":null,\"priceList\":0.0,\"C_TaxCategory_ID\":2,\"tax\":null,"
                 "\"ProductType\":null,\"uomPrecision\":null,\"QtyAvailable\":0.0,\"stockByWarehouse\":{},\"stockLoading\":false,"
                 "\"priceListVersionID\":104,\"fromCache\":false}");
        // The text holds valid JSON, but a list. It is taken as no stock by warehouse, and the row
        // is still accepted.
        QTest::newRow("stock text not an object")
            << q(R"({"M_Product_ID":5,"C_TaxCategory_ID":2,"qtyavailablebywarehouse":"[1,2]"})")
            << q(R"({"id":5,"productPriceID":null,"name":"","value":null,"sku":null,"upc":null,"category":null,"price":null,"priceList":0.0,"C_TaxCategory_ID":2,"tax":null,"ProductType":null,"uomPrecision":null,"QtyAvailable":0.0,"stockByWarehouse":{},"stockLoading":false,"priceListVersionID":104,"fromCache":false})");
        // This row and the two after it are rejected outright: a price of another version, no tax
        // category, or an id inside a reference that is a text and not a number. Each would make a
        // product that cannot be sold correctly.
        QTest::newRow("other version") << q(R"({"M_Product_ID":5,"C_TaxCategory_ID":2,"M_PriceList_Version_ID":{"id":105}})") << QString();
        QTest::newRow("no tax category") << q(R"({"M_Product_ID":5})") << QString();
        QTest::newRow("no product id") << q(R"({"M_Product_ID":{"id":"5"},"C_TaxCategory_ID":2})") << QString();
    }
    void productViewRow()
    {
        QFETCH(QString, row);
        QFETCH(QString, expected);
        POS::principalTaxs = js(R"({"1000000":{"id":7,"rate":7.0}})");
        // A download's page is read without a tree of its own: the same record, written as the
        // same text.
        const QByteArray bytes = row.toUtf8();
        // The page gets a view of the bytes, so these are held in a local of their own that
        // outlives the reading of the row.
        const JsonPage page(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        const ProductRecord::RowContext context{104, 50, POS::principalTaxs, POS::isPOS, "2026-01-05T10:00:00"};
        const auto read = ProductRecord::fromViewRow(page.root(), context);
        const auto fromTree = ProductRecord::fromViewRow(parseJson(row), context);
        QCOMPARE(read.has_value(), !expected.isEmpty());
        QCOMPARE(fromTree.has_value(), !expected.isEmpty());
        if (read) {
            // A row can be read straight from the server's bytes or from a parsed tree. Both ways
            // have to agree, or a downloaded product would differ from the same product loaded by
            // a screen and be rewritten for no reason.
            QCOMPARE(read->toJson(), fromTree->toJson());
            // The text written directly must equal the dump of the record's JSON, because the
            // store compares texts to tell whether something changed.
            QCOMPARE(read->toJsonText(), dumpJson(read->toJson()));
        }
        auto record = ProductRepository::_normalizeViewProduct(parseJson(row), 104, 50);
        if (expected.isEmpty()) {
            QVERIFY(!record);
            return;
        }
        QVERIFY(record);
        QVERIFY(record->at("priceValidatedAt").is_string());
        // A view row brings price and stock in one answer, so both checks have the same time.
        QCOMPARE(record->at("stockValidatedAt"), record->at("priceValidatedAt"));
        // The two times come from the running clock and cannot stand in a table. They are checked
        // above and then taken out, so the rest can be compared as text.
        record->erase("priceValidatedAt");
        record->erase("stockValidatedAt");
        QCOMPARE(QString::fromStdString(dumpJson(*record)), expected);
    }

    // The price a product sells at, as the server's price reply gives it: a number of 0 or more
    // (numeric text read), else none, never 0; the same in a view row and in a model row.
    void productPriceReply_data()
    {
        QTest::addColumn<QString>("priceStd"); // the member as JSON; "" leaves it out
        QTest::addColumn<QString>("expected"); // the record's "price"
        QTest::newRow("missing") << QString() << u"null"_s;
        QTest::newRow("null") << u"null"_s << u"null"_s;
        QTest::newRow("text") << u"\"precio\""_s << u"null"_s;
        QTest::newRow("negative") << u"-2.5"_s << u"null"_s;
        QTest::newRow("object") << u"{\"id\":3}"_s << u"null"_s;
        QTest::newRow("numeric text") << u"\"1.25\""_s << u"1.25"_s;
        // Zero is a price, and it has to stay apart from the missing one in the first row. A
        // product without a price may not come out as free.
        QTest::newRow("zero") << u"0"_s << u"0.0"_s;
    }
    void productPriceReply()
    {
        QFETCH(QString, priceStd);
        QFETCH(QString, expected);
        POS::principalTaxs = js(R"({"1000000":{"id":7,"rate":7.0}})");
        // A missing member and one that is null are separate cases, so an empty column leaves the
        // member out altogether.
        const QString member = priceStd.isEmpty() ? QString() : u",\"PriceStd\":"_s + priceStd;
        const auto view = ProductRepository::_normalizeViewProduct(
            parseJson(u"{\"M_Product_ID\":5,\"C_TaxCategory_ID\":2,\"PriceList\":3"_s + member + u"}"_s), 104, 50);
        QVERIFY(view);
        QCOMPARE(QString::fromStdString(view->at("price").dump()), expected);
        // The model carries its prices in a list, and the one of version 104 is used. The same
        // price member goes in, so both readers are held to the same rule.
        const auto model = ProductRepository::_normalizeProduct(
            parseJson(u"{\"id\":5,\"C_TaxCategory_ID\":{\"id\":2},\"M_ProductPrice\":[{\"PriceList\":3,\"M_PriceList_Version_ID\":{\"id\":104}"_s
                      + member + u"}]}"_s),
            104, false, 50);
        QVERIFY(model);
        QCOMPARE(QString::fromStdString(model->at("price").dump()), expected);
        // The typed record follows the JSON: a null price is no value, and "0.0" is a value.
        QCOMPARE(ProductRecord::fromJson(*view).price.has_value(), expected != u"null");
    }

    void productModelRow_data()
    {
        QTest::addColumn<bool>("pos");
        QTest::addColumn<bool>("withStock");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected"); // QtyAvailable, stockLoading and whether stockValidatedAt is set; "" = rejected
        // Warehouse 50 has two storage rows: 10 on hand less 2.5 reserved is 7.5, and 1 on hand
        // with nothing reserved makes 8.5 in all. The 4 in warehouse 51 do not count. One quantity
        // is a text and one warehouse a bare number, which both have to be read.
        const QString row = q(R"({"id":5,"Name":"Cola","C_TaxCategory_ID":{"id":2},"M_ProductPrice":[{"PriceStd":1.5,"PriceList":2.0,"M_PriceList_Version_ID":{"id":104}}],"M_Storage":[{"QtyOnHand":10,"QtyReserved":"2.5","M_Locator_ID":{"M_Warehouse_ID":{"id":50}}},{"QtyOnHand":4,"QtyReserved":0,"M_Locator_ID":{"M_Warehouse_ID":{"id":51}}},{"QtyOnHand":1,"M_Locator_ID":{"M_Warehouse_ID":50}}]})");
        QTest::newRow("pos with stock") << true << true << row << u"8.5 false set"_s;
        // The row has stock, but the call does not ask for it. At a terminal the quantity is then
        // left open and marked as loading, for a second query to fill in.
        QTest::newRow("pos without stock") << true << false << row << u"null true unset"_s;
        // In the back office no stock is going to follow, so the quantity is open without being
        // marked as loading. A screen would otherwise wait for it without end.
        QTest::newRow("back office") << false << false << row << u"null false unset"_s;
        // The price list holds a number and no entry, so there is no price to sell at and the row
        // is rejected, although the rest is good.
        QTest::newRow("no price entry") << true << true << q(R"({"id":5,"C_TaxCategory_ID":2,"M_ProductPrice":[1]})") << QString();
        QTest::newRow("no tax category") << false << false << q(R"({"id":5,"M_ProductPrice":[{}]})") << QString();
    }
    void productModelRow()
    {
        QFETCH(bool, pos);
        QFETCH(bool, withStock);
        QFETCH(QString, row);
        QFETCH(QString, expected);
        POS::isPOS = pos;
        const auto record = ProductRepository::_normalizeProduct(parseJson(row), 104, withStock, 50);
        if (expected.isEmpty()) {
            QVERIFY(!record);
            return;
        }
        QVERIFY(record);
        // A record from the model lacks these two members entirely, not even as null. A record
        // that has productPriceID, even as null, reads back as one from the view, as the table of
        // the next test shows.
        QVERIFY(!record->contains("productPriceID") && !record->contains("stockByWarehouse"));
        QCOMPARE(record->at("price"), Json(1.5));
        const QString got = QString::fromStdString(record->at("QtyAvailable").dump()) + u' '
            + QString::fromStdString(record->at("stockLoading").dump()) + u' '
            + (record->at("stockValidatedAt").is_null() ? u"unset"_s : u"set"_s);
        QCOMPARE(got, expected);
    }

    // A product as the normalisers write it reads back into the same record, and a stored row
    // of today's format (the store's timestamp and "schema" after it; after the stock migration
    // without its stock) reads with every member in place.
    void productRecordReadsBack_data()
    {
        QTest::addColumn<QString>("stored");
        // An empty text expects the stored row back unchanged. The single "-" skips the
        // comparison, for a row whose missing stock members make the written form differ from the
        // stored one.
        QTest::addColumn<QString>("given");   // what toJson gives of it ("": the stored row itself)
        QTest::addColumn<QString>("members"); // id, sku, price, tax category, type, precision, stock, loading, view
        // The expected text lacks lastAccessedAt and schema: they belong to the store and are not
        // part of the product, so a record read back does not carry them along.
        QTest::newRow("view row")
            << q(R"({"id":5,"productPriceID":77,"name":"Cola 2L","value":"C2","sku":"SKU-5","upc":"7501","category":3,"price":1.5,"priceList":2.0,"C_TaxCategory_ID":2,"tax":{"id":7,"rate":7.0},"ProductType":"I","uomPrecision":2,"QtyAvailable":8.5,"stockByWarehouse":{"50":8.5},"stockLoading":false,"priceValidatedAt":"2026-03-01T10:00:00.000","stockValidatedAt":"2026-03-01T10:00:00.000","priceListVersionID":104,"fromCache":false,"lastAccessedAt":"2026-03-01T10:00:00.000","schema":1})")
            << q(R"({"id":5,"productPriceID":77,"name":"Cola 2L","value":"C2","sku":"SKU-5","upc":"7501","category":3,"price":1.5,"priceList":2.0,"C_TaxCategory_ID":2,"tax":{"id":7,"rate":7.0},"ProductType":"I","uomPrecision":2,"QtyAvailable":8.5,"stockByWarehouse":{"50":8.5},"stockLoading":false,"priceValidatedAt":"2026-03-01T10:00:00.000","stockValidatedAt":"2026-03-01T10:00:00.000","priceListVersionID":104,"fromCache":false})")
            << u"5 SKU-5 1.5 2 I 2 8.5 false view"_s;
        QTest::newRow("model row, no stock")
            << q(R"({"id":6,"name":"Pan","value":null,"sku":null,"upc":null,"category":null,"price":null,"priceList":0.0,"C_TaxCategory_ID":2,"tax":null,"ProductType":null,"uomPrecision":null,"QtyAvailable":null,"stockLoading":true,"priceValidatedAt":"2026-03-01T10:00:00.000","stockValidatedAt":null,"priceListVersionID":104,"fromCache":false})")
            << QString() << u"6 - - 2 - - - true model"_s;
        // The price of 0.0 reads as "0" and not as "-", and the quantity taken away by the
        // migration reads as none. The record still counts as one from the view, because
        // productPriceID is there, if only as null.
        QTest::newRow("stock migrated away")
            << q(R"({"id":5,"productPriceID":null,"name":"Cola","value":null,"sku":null,"upc":null,"category":null,"price":0.0,"priceList":0.0,"C_TaxCategory_ID":2,"tax":null,"ProductType":"S","uomPrecision":null,"stockLoading":true,"priceValidatedAt":"2026-03-01T10:00:00.000","priceListVersionID":104,"fromCache":false,"cachedAt":"2026-02-01T09:00:00.000","schema":1})")
            << u"-"_s << u"5 - 0 2 S - - true view"_s;
    }
    void productRecordReadsBack()
    {
        QFETCH(QString, stored);
        QFETCH(QString, given);
        QFETCH(QString, members);
        const ProductRecord r = ProductRecord::fromJson(js(stored));
        const auto number = [](const std::optional<double> &v) { return v ? QString::number(*v) : u"-"_s; };
        const auto integer = [](const std::optional<qint64> &v) { return v ? QString::number(*v) : u"-"_s; };
        // Nine members in one line, with "-" for a missing value. Reading the stored text is
        // checked apart from writing it, so two errors that cancel each other in a round trip are
        // still seen.
        const QString got = QStringList{integer(r.id), r.sku.value_or(u"-"_s), number(r.price), integer(r.taxCategoryId),
                                        jsonAsText(r.productType).value_or(u"-"_s), integer(r.uomPrecision),
                                        number(r.qtyAvailable), r.stockLoading ? u"true"_s : u"false"_s,
                                        r.view ? u"view"_s : u"model"_s}
                                .join(u' ');
        QCOMPARE(got, members);
        if (given != u"-")
            QCOMPARE(QString::fromStdString(dumpJson(r.toJson())), given.isEmpty() ? stored : given);
    }

    // The one reader of both kinds of server row writes what the cache hands on: the records of
    // a view row and of a model row read back into the same JSON.
    void productRowsReadBackThroughTheRecord()
    {
        POS::principalTaxs = js(R"({"2":{"id":7,"rate":7.0}})");
        POS::isPOS = true;
        Json viewRow = js(R"({"M_Product_ID":5,"M_ProductPrice_ID":{"id":77},"Name":"Cola","C_TaxCategory_ID":2,"PriceStd":1.5,"PriceList":2})");
        // Set from code and not in the literal above, to spare another layer of escaping.
        viewRow["qtyavailablebywarehouse"] = "{\"50\":3}"; // the stock as a text holding JSON
        const auto view = ProductRepository::_normalizeViewProduct(viewRow, 104, 50);
        const auto model = ProductRepository::_normalizeProduct(
            js(R"({"id":6,"Name":"Pan","C_TaxCategory_ID":{"id":2},"M_ProductPrice":[{"PriceStd":0.5,"PriceList":0.6}],"M_Storage":[{"QtyOnHand":4,"M_Locator_ID":{"M_Warehouse_ID":{"id":50}}}]})"), 104, true, 50);
        QVERIFY(view && model);
        // Each record is compared as text after a trip through the typed form, so a member lost,
        // added or moved by it fails.
        for (const Json &record : {*view, *model})
            QCOMPARE(QString::fromStdString(dumpJson(ProductRecord::fromJson(record).toJson())), QString::fromStdString(dumpJson(record)));
        QCOMPARE(view->at("QtyAvailable"), Json(3.0));
        QCOMPARE(view->at("tax"), js(R"({"id":7,"rate":7.0})"));
        // Nothing is reserved and no other storage row counts for warehouse 50, so the 4 on hand
        // are the whole quantity.
        QCOMPARE(model->at("QtyAvailable"), Json(4.0));
    }

    void productMissingView_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("missing");
        // A 404 on the view's path means missing even without a body. A 500 needs a body that
        // names the view and says in one of several wordings that it is not there.
        QTest::newRow("404") << 404 << QByteArray() << true;
        QTest::newRow("500 not found") << 500 << QByteArray(R"({"detail":"Table RV_POS_Product_Search not found"})") << true;
        // The name is in lower case here and in capitals two rows further on: it is matched
        // regardless of case.
        QTest::newRow("500 does not exist") << 500 << QByteArray("ERROR: relation rv_pos_product_search does not exist") << true;
        QTest::newRow("500 unknown table") << 500 << QByteArray("Unknown table rv_pos_product_search") << true;
        QTest::newRow("500 no table") << 500 << QByteArray("No Table RV_POS_PRODUCT_SEARCH") << true;
        QTest::newRow("500 not registered") << 500 << QByteArray("RV_POS_Product_Search is not registered") << true;
        // The failure is about another table, so the view is not missing. The next row names the
        // view but reports an error inside it. Taking either for a missing view would hide a real
        // failure behind the slower model query.
        QTest::newRow("500 other table") << 500 << QByteArray("Table M_Product not found") << false;
        QTest::newRow("500 view failing") << 500 << QByteArray("RV_POS_Product_Search: division by zero") << false;
        QTest::newRow("400") << 400 << QByteArray("RV_POS_Product_Search not found") << false;
    }
    void productMissingView()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, missing);
        QCOMPARE(isMissingProductView(status, body), missing);
    }

    // --- customer cache: storage ---

    void bpartnerRecord_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<qint64>("storedUnder");
        // The server's members stay first and in their order, and the derived ones are appended,
        // which is why both "Name" and "name" appear. Derived members without a source are written
        // as null or as an empty list.
        QTest::newRow("no locations")
            << q(R"({"id":7,"uid":"u-7","Name":"Ana","TaxID":"8-1-2","model-name":"c_bpartner"})")
            << q(R"({"id":7,"uid":"u-7","Name":"Ana","TaxID":"8-1-2","model-name":"c_bpartner","schema":1,"name":"Ana","dv":null,"M_PriceList_ID":null,"TipoClienteFE":null,"LCO_TaxIdType_ID":null,"LCO_TaxIdTypeName":null,"C_BP_Group_ID":null,"AD_User":[],"AD_User_ID":null,"email":null,"C_BPartner_Location":[],"C_BPartner_Location_ID":null,"locationName":null,"location":null,"hasLocation":false})")
            << qint64(7);
        // References are cut down to their ids, and "9" and 104.0 become whole numbers. The entry
        // 5 among the users is no map and is dropped. The first location has no readable id, so
        // the location id is null, yet its address still gives the name and there is a location.
        QTest::newRow("references")
            << q(R"({"C_BPartner_ID":"9","TipoClienteFE":{"id":"01","identifier":"Contribuyente"},"LCO_TaxIdType_ID":{"id":1000000,"identifier":"RUC"},"M_PriceList_ID":{"id":101},"C_BP_Group_ID":104.0,"AD_User":[5,{"id":33,"EMail":"a@b.pa"}],"C_BPartner_Location":[{"id":"x","C_Location_ID":{"id":4,"Address1":"Calle 50"}},{"id":71}]})")
            << q(R"({"C_BPartner_ID":"9","TipoClienteFE":"01","LCO_TaxIdType_ID":1000000,"M_PriceList_ID":101,"C_BP_Group_ID":104,"AD_User":[{"id":33,"EMail":"a@b.pa"}],"C_BPartner_Location":[{"id":"x","C_Location_ID":{"id":4,"Address1":"Calle 50"}},{"id":71}],"schema":1,"id":9,"name":"","TaxID":null,"dv":null,"LCO_TaxIdTypeName":"RUC","AD_User_ID":33,"email":"a@b.pa","C_BPartner_Location_ID":null,"locationName":"Calle 50","location":"Calle 50","hasLocation":true})")
            << qint64(9);
        // numbers as they were sent (8.0 stays 8.0, 2.50 is 2.5), escapes, a member the record does not name
        QTest::newRow("numbers and text as sent")
            << q("{\"id\":12,\"Name\":\"Pérez \\\"Q\\\" Ñ\",\"TaxID\":8.0,\"dv\":10,\"M_PriceList_ID\":{\"id\":101,\"identifier\":\"Ventas\"},\"C_BP_Group_ID\":{\"id\":104,\"identifier\":\"Std\"},\"AD_User\":[{\"id\":5,\"Name\":\"A\",\"EMail\":null},{\"id\":6,\"EMail\":\"b@c.pa\"}],\"C_BPartner_Location\":[],\"Extra\":{\"x\":[1,2.50,-3,1e2],\"t\":\"a\\nb\\u0001\\/\"}}")
            << q("{\"id\":12,\"Name\":\"Pérez \\\"Q\\\" Ñ\",\"TaxID\":8.0,\"dv\":10,\"M_PriceList_ID\":101,\"C_BP_Group_ID\":104,\"AD_User\":[{\"id\":5,\"Name\":\"A\",\"EMail\":null},{\"id\":6,\"EMail\":\"b@c.pa\"}],\"C_BPartner_Location\":[],\"Extra\":{\"x\":[1,2.5,-3,100.0],\"t\":\"a\\nb\\u0001/\"},\"schema\":1,\"name\":\"Pérez \\\"Q\\\" Ñ\",\"TipoClienteFE\":null,\"LCO_TaxIdType_ID\":null,\"LCO_TaxIdTypeName\":null,\"AD_User_ID\":5,\"email\":null,\"C_BPartner_Location_ID\":null,\"locationName\":null,\"location\":null,\"hasLocation\":false}")
            << qint64(12);
        // members the record writes, already in the row, keep their places
        QTest::newRow("written members in the row")
            << q(R"({"schema":0,"name":"viejo","Name":"Nuevo","id":"15","C_BPartner_Location":[{"Name":"Casa","C_Location_ID":77}],"AD_User":"none","TipoClienteFE":{"identifier":"x"},"LCO_TaxIdType_ID":{"id":3,"Name":"Cédula"}})")
            << q(R"({"schema":1,"name":"Nuevo","Name":"Nuevo","id":15,"C_BPartner_Location":[{"Name":"Casa","C_Location_ID":77}],"AD_User":[],"TipoClienteFE":null,"LCO_TaxIdType_ID":3,"TaxID":null,"dv":null,"M_PriceList_ID":null,"LCO_TaxIdTypeName":"Cédula","C_BP_Group_ID":null,"AD_User_ID":null,"email":null,"C_BPartner_Location_ID":null,"locationName":"Casa","location":"Casa","hasLocation":false})")
            << qint64(15);
        // an "id" that does not read: stored under its C_BPartner_ID, listed nowhere
        QTest::newRow("id unreadable")
            << q(R"({"id":"abc","C_BPartner_ID":44,"Name":null})")
            << q(R"({"id":null,"C_BPartner_ID":44,"Name":null,"schema":1,"name":"","TaxID":null,"dv":null,"M_PriceList_ID":null,"TipoClienteFE":null,"LCO_TaxIdType_ID":null,"LCO_TaxIdTypeName":null,"C_BP_Group_ID":null,"AD_User":[],"AD_User_ID":null,"email":null,"C_BPartner_Location":[],"C_BPartner_Location_ID":null,"locationName":null,"location":null,"hasLocation":false})")
            << qint64(44);
    }
    void bpartnerRecord()
    {
        QFETCH(QString, row);
        QFETCH(QString, expected);
        QFETCH(qint64, storedUnder);
        // First the record is made from a parsed tree, as the single loads do. The lines below
        // make it from the page's bytes, as a download does.
        QCOMPARE(QString::fromStdString(dumpJson(toBPartnerRecord(js(row)))), expected);
        // written as a download reads the server's page, without a tree: the same text
        const std::string page = "{\"records\":[" + row.toStdString() + "]}";
        const JsonPage parsed(page);
        std::vector<JsonView> rows;
        // The views point into the parsed page, which stays alive until the end of the test.
        parsed.root().member("records").forEachElement([&](const JsonView &r) { rows.push_back(r); });
        QCOMPARE(rows.size(), std::size_t(1));
        const CustomerRecord::Text written = CustomerRecord::serverRowText(rows.front());
        QCOMPARE(QString::fromStdString(written.text), expected);
        // The id a record is stored under and the id it shows are two values. For the row with an
        // unreadable "id" the first is 44 and the second is none.
        QCOMPARE(written.storedId, std::optional<qint64>(storedUnder));
        QCOMPARE(written.id, jsonRefId(js(expected), "id"));
        // and read back by the cache's reader as the one parser reads it
        QCOMPARE(readStoredText(written.text), js(expected));
    }

    // A stored customer of today's format reads back member for member, and writes the same text.
    void bpartnerStoredRecordReadsBack()
    {
        const QString stored = q(R"({"C_BPartner_ID":"9","TipoClienteFE":"01","LCO_TaxIdType_ID":1000000,"M_PriceList_ID":101,"C_BP_Group_ID":104,"AD_User":[{"id":33,"EMail":"a@b.pa"}],"C_BPartner_Location":[{"id":"x","C_Location_ID":{"id":4,"Address1":"Calle 50"}},{"id":71}],"schema":1,"id":9,"name":"","TaxID":"8-1-2","dv":"45","LCO_TaxIdTypeName":"RUC","AD_User_ID":33,"email":"a@b.pa","C_BPartner_Location_ID":null,"locationName":"Calle 50","location":"Calle 50","hasLocation":true})");
        const CustomerRecord c = CustomerRecord::fromJson(js(stored));
        QCOMPARE(c.id, std::optional<qint64>(9));
        QCOMPARE(c.taxIdText(), std::optional<QString>(u"8-1-2"_s));
        QCOMPARE(c.dvText(), std::optional<QString>(u"45"_s));
        QCOMPARE(c.priceListId, std::optional<qint64>(101));
        QCOMPARE(c.taxIdTypeId, std::optional<qint64>(1000000));
        QCOMPARE(c.userId, std::optional<qint64>(33));
        // The stored location id is null since the first location's id was not readable, while
        // hasLocation below is true. A caller may not take the one for the other.
        QCOMPARE(c.locationId, std::nullopt);
        QCOMPARE(c.customerType, Json("01"));
        QVERIFY(c.hasLocation);
        // Written back as the same text, so reading a stored customer and storing it again is no
        // change and costs no write.
        QCOMPARE(QString::fromStdString(dumpJson(c.toJson())), stored);
    }

    void bpartnerKeys()
    {
        Token::clientId = 11;
        // A term of blanks alone counts as no term and leaves its place empty, so it shares the
        // page of the full list.
        QCOMPARE(QString::fromStdString(BPartnerRepository::pageKey(u"  "_s, 0)), u"page:client:11::0"_s);
        // The term is trimmed and lower-cased before it goes into the key, and it is written in an
        // encoded form, so a colon typed in it cannot be taken for a separator of the key.
        QCOMPARE(QString::fromStdString(BPartnerRepository::pageKey(u" O'Brien"_s, 2)), u"page:client:11:bydicmllbg==:2"_s);
        QCOMPARE(QString::fromStdString(BPartnerRepository::recordKey(5)), u"bpartner:client:11:5"_s);
        Token::clientId.reset();
        // Without a client the key uses 0, so records stored then do not mix with those of client
        // 11.
        QCOMPARE(QString::fromStdString(BPartnerRepository::recordKey(5)), u"bpartner:client:0:5"_s);
    }

    void bpartnerUpsertWritesOnlyChanges()
    {
        Token::clientId = 11;
        BPartnerRepository repo;
        int calls = 0;
        repo.addListener([&] { ++calls; });
        const Json record = toBPartnerRecord(js(R"({"id":7,"Name":"Ana"})"));
        QVERIFY(test::run(repo.upsert(record)));
        const QByteArray before = fileDigest(repo.box()->filePath());
        // Storing the same record again reports no change. The digest and the call count below
        // confirm that nothing was written and nobody was told.
        QVERIFY(!test::run(repo.upsert(record)));
        QCOMPARE(fileDigest(repo.box()->filePath()), before);
        QCOMPARE(calls, 1);
        // The second argument, false, keeps the listeners from being told although the record did
        // change, so the count stays at 1. Callers that store many records can use that to tell
        // once.
        QVERIFY(test::run(repo.upsert(toBPartnerRecord(js(R"({"id":7,"Name":"Ana B"})")), false)));
        QCOMPARE(calls, 1);
        // Without an id there is no key to store the record under, so the call refuses it and
        // returns false.
        QVERIFY(!test::run(repo.upsert(js(R"({"Name":"no id"})"))));
        QCOMPARE(test::run(repo.readById(7))->at("name"), Json("Ana B"));
        QVERIFY(!test::run(repo.readById(8)));
    }

    void bpartnerReadCached()
    {
        BPartnerRepository repo;
        // A customer of client 12 is put in the box first. Each list read under client 11 below
        // would show it if the clients were not kept apart.
        Token::clientId = 12;
        test::run(repo.upsert(toBPartnerRecord(js(R"({"id":1,"Name":"Ana Other"})"))));
        Token::clientId = 11;
        for (const char *row : {R"({"id":2,"Name":"beto","TaxID":"8-88"})", R"({"id":3,"Name":"Ana"})",
                                R"({"id":4,"Name":"Carla","TaxID":"ANA-1"})"})
            test::run(repo.upsert(toBPartnerRecord(js(row))));
        auto names = [&](const QString &term) {
            QStringList out;
            for (const CustomerRecord &r : test::run(repo.readCached(term)))
                out << r.nameText();
            return out;
        };
        // Sorted without regard to case: "beto" stands between "Ana" and "Carla", where an order
        // by code points would put it last.
        QCOMPARE(names(QString()), QStringList({u"Ana"_s, u"beto"_s, u"Carla"_s}));
        // The trimmed term is looked for in the name and in the tax id, so "Carla" is found by her
        // "ANA-1".
        QCOMPARE(names(u" ANA "_s), QStringList({u"Ana"_s, u"Carla"_s}));
        QCOMPARE(names(u"8-8"_s), QStringList({u"beto"_s}));
        // a change after a search is seen by the next one; the list already given stays as it was
        const auto before = test::run(repo.readCached(u"ana"_s));
        test::run(repo.upsert(toBPartnerRecord(js(R"({"id":2,"Name":"Anabel"})"))));
        QCOMPARE(names(u"ana"_s), QStringList({u"Ana"_s, u"Anabel"_s, u"Carla"_s}));
        // The earlier result still holds two customers although three match now. A screen that is
        // drawing a list does not have it change underneath.
        QCOMPARE(before.size(), std::size_t(2));
        // callers get copies
        CustomerRecord first = before[0];
        first.name = "changed";
        // Changing the copy leaves the cache as it was, and the two lines below show the same for
        // the list it came from.
        QCOMPARE(names(u"ana"_s).front(), u"Ana"_s);
        QCOMPARE(before[0].name, Json("Ana"));
        QCOMPARE(before.copies().front().name, Json("Ana"));
        // a record is read from its text once, when first taken: every later access is that record
        QCOMPARE(&before[1], &*std::next(before.begin()));
        // the other client's customers appear under that client only
        Token::clientId = 12;
        QCOMPARE(names(QString()), QStringList({u"Ana Other"_s}));
        const auto page = test::run(repo.searchCustomers(u"other"_s));
        QCOMPARE(page.rowCount, 1);
        QCOMPARE(page.pageIndex, 0);
    }

    // Texts written into a held mirror at once (a download's page): each takes its place in name
    // order, the last text written under a key is the one kept, a text that is not a record takes
    // its key out, and a search hands back the very texts written.
    void customerMirrorTakesWrittenTexts_data()
    {
        QTest::addColumn<QStringList>("writes"); // "key|name|tax id", or "key|-" for a text that is no record
        QTest::addColumn<QString>("term");
        QTest::addColumn<QStringList>("keys");
        // The mirror starts with Ana, Beto, Carla and Diana under k1 to k4, so the keys are in the
        // order of the names as well.
        QTest::newRow("nothing written") << QStringList{} << QString() << QStringList{"k1", "k2", "k3", "k4"};
        QTest::newRow("a rename moves it") << QStringList{"k1|Zoe"} << QString() << QStringList{"k2", "k3", "k4", "k1"};
        // Delia and Abel change sides: by name the order is Abel, Beto, Carla, Delia, which is k4,
        // k2, k3, k1. Moving one entry after the other with places worked out beforehand would get
        // this wrong.
        QTest::newRow("two renames cross") << QStringList{"k1|Delia", "k4|Abel"} << QString()
                                           << QStringList{"k4", "k2", "k3", "k1"};
        // Both texts arrive in one write. The first would put k2 at the end and the second at the
        // start. Only the last may have an effect, and k2 may appear once.
        QTest::newRow("written twice, the last kept") << QStringList{"k2|Xavier", "k2|Ada"} << QString()
                                                      << QStringList{"k2", "k1", "k3", "k4"};
        // "ANA" and "Ana" are the same name for the order, so the key decides: k1 before k6. "Bea"
        // comes before "Beto".
        QTest::newRow("new among the held, same name by key") << QStringList{"k5|Bea", "k6|ANA"} << QString()
                                                              << QStringList{"k1", "k6", "k5", "k2", "k3", "k4"};
        QTest::newRow("no record takes it out") << QStringList{"k3|-"} << QString() << QStringList{"k1", "k2", "k4"};
        // After the writes k5 is Anabel and k4 still Diana, k2 matches by its tax id "ANA-9", and
        // k1 is Zoe and no longer matches. The accent typed in the term is ignored.
        QTest::newRow("searched after the writes") << QStringList{"k1|Zoe", "k5|Anabel", "k2|Beto|ANA-9"} << u"ána"_s
                                                   << QStringList{"k5", "k2", "k4"};
    }
    void customerMirrorTakesWrittenTexts()
    {
        QFETCH(QStringList, writes);
        QFETCH(QString, term);
        QFETCH(QStringList, keys);
        auto textOf = [](const QString &name, const QString &taxId) {
            // A stored customer has the name twice, once derived and once as the server sent it,
            // and the search looks at both.
            Json record{{"name", name.toStdString()}, {"Name", name.toStdString()}};
            if (!taxId.isEmpty())
                record["TaxID"] = taxId.toStdString();
            return dumpJson(record);
        };
        std::map<std::string, std::string> texts; // what each key holds
        std::vector<CustomerMirror::Loaded> held;
        // Handed over out of order on purpose, so the order seen afterwards is the mirror's own
        // work.
        for (const auto &[key, name] : std::vector<std::pair<std::string, QString>>{
                 {"k3", u"Carla"_s}, {"k1", u"Ana"_s}, {"k4", u"Diana"_s}, {"k2", u"Beto"_s}}) {
            texts[key] = textOf(name, {});
            held.push_back(CustomerMirror::load(key, texts[key]));
        }
        const std::shared_ptr<CustomerMirror> mirror = CustomerMirror::of(std::move(held));
        std::vector<CustomerMirror::Loaded> written;
        for (const QString &w : writes) {
            const QStringList parts = w.split(u'|');
            const std::string key = parts[0].toStdString();
            // The text "[1]" is valid JSON but no object, so it parses and still is not a
            // customer. An unparsable text is covered by the test with 3000 customers.
            texts[key] = parts[1] == u"-"_s ? std::string("[1]") : textOf(parts[1], parts.value(2));
            written.push_back(CustomerMirror::load(key, texts[key]));
        }
        mirror->put(std::move(written));
        QStringList ordered;
        for (const auto &slot : mirror->ordered())
            ordered << QString::fromStdString(slot.entry->key);
        // The mirror's full order is compared only when there is no term, because the keys then
        // stand for everyone. With a term they are just the matches, checked below.
        if (term.isEmpty())
            QCOMPARE(ordered, keys);
        const auto found = mirror->matching(term);
        QCOMPARE(found.size(), std::size_t(keys.size()));
        for (std::size_t i = 0; i < found.size(); ++i)
            QCOMPARE(*found[i], texts.at(keys[qsizetype(i)].toStdString()));
    }

    // A search that comes before the mirror is built waits for the build, which runs on a thread
    // of its own: nothing is answered on the caller's thread meanwhile, and the answer is the
    // stored customers in name order, a customer stored while the build ran among them.
    void bpartnerSearchBeforeTheMirror_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QList<qint64>>("ids");
        // Customer 2, "ÁNGEL PÉREZ", comes last, after "zzz ana": names are ordered in lower case
        // with their accents kept, and "á" sorts after "z". Accents are ignored only when
        // searching.
        QTest::newRow("everyone") << QString() << QList<qint64>{6, 1, 3, 4, 8, 2};
        QTest::newRow("name") << u"ANA"_s << QList<qint64>{6, 1, 3, 8};
        QTest::newRow("accented capitals") << u"ángel"_s << QList<qint64>{2};
        // accents and case folded on both sides: an é is any e
        QTest::newRow("only accented") << u"é"_s << QList<qint64>{6, 1, 4, 2};
        QTest::newRow("typed without accents") << u"angel perez"_s << QList<qint64>{2};
        QTest::newRow("an accent typed where the name has none") << u"mariána"_s << QList<qint64>{3};
        // Found inside "E-8-45" and inside "8-451-22": a term matches anywhere in the tax id, not
        // only at its start.
        QTest::newRow("tax id") << u"8-45"_s << QList<qint64>{6, 2};
        // The searched text joins the derived name and the server's name, so the "12" that ends
        // the first and the "Ana" that starts the second stand side by side and match.
        QTest::newRow("across name and Name") << u"12 ana"_s << QList<qint64>{1};
        QTest::newRow("quote") << u"o\"b"_s << QList<qint64>{4};
        QTest::newRow("stored during the build") << u"zzz"_s << QList<qint64>{8};
        QTest::newRow("none") << u"yyy"_s << QList<qint64>{};
    }
    void bpartnerSearchBeforeTheMirror()
    {
        QFETCH(QString, term);
        QFETCH(QList<qint64>, ids);
        // The repository is opened while no client is set, and the customers are stored before
        // anyone searches. The check further down confirms that no mirror is ready when the search
        // comes.
        Token::clientId.reset();
        BPartnerRepository repo;
        test::run(repo.initialize());
        Token::clientId = 12;
        test::run(repo.upsert(toBPartnerRecord(js(R"({"id":7,"Name":"Ana Otra"})"))));
        Token::clientId = 11;
        for (const char *row : {R"({"id":1,"Name":"Ana González 12"})", R"({"id":2,"Name":"ÁNGEL PÉREZ","TaxID":"8-451-22"})",
                                R"({"id":3,"Name":"Mariana"})", "{\"id\":4,\"Name\":\"O\\\"Brien\"}",
                                R"({"id":6,"Name":"ana","TaxID":"E-8-45"})"})
            test::run(repo.upsert(toBPartnerRecord(js(row))));
        auto idsOf = [](const BPartnerRecordList &records) {
            QList<qint64> out;
            for (const CustomerRecord &r : records)
                out << r.id.value();
            return out;
        };
        QVERIFY(!repo.mirrorReady());
        auto search = repo.readCached(term);
        // A ready task would mean that the search had been answered on this thread, reading the
        // whole box there and holding up the screen.
        QVERIFY(!search.isReady()); // it waits for the build
        QVERIFY(repo.mirrorBuilding());
        // Stored after the search was asked and before its answer is taken. The build has to take
        // it in: customer 8 is among the expected ids.
        test::run(repo.upsert(toBPartnerRecord(js(R"({"id":8,"Name":"zzz ana"})"))));
        QCOMPARE(idsOf(test::run(std::move(search))), ids);
        QVERIFY(repo.mirrorReady());
        // The same question once the mirror is there. An answer given after a wait and one given
        // at once must not differ.
        QCOMPARE(idsOf(test::run(repo.readCached(term))), ids);
    }

    // Enough customers for the mirror's build to share its parsing among threads: the customers in
    // name order, and an unreadable stored text left out.
    void bpartnerSearchOfManyBeforeTheMirror()
    {
        Token::clientId.reset();
        BPartnerRepository repo;
        test::run(repo.initialize());
        Token::clientId = 11;
        // "Ana" and "ANA" are both in the list, so many customers share a name apart from case and
        // the tie is decided by the key.
        static const char *const names[] = {"Ana", "Diana", "Luis", "Mariana", "Pedro", "ANA", "Juana", "Rosa"};
        std::vector<Box::Entry> entries;
        // (lower-cased name, key) -> id: the order a search gives
        std::map<std::pair<QString, std::string>, qint64> inOrder;
        // A fixed start value gives the same names on each run. The arithmetic is on 32 unsigned
        // bits, where overflow wraps around by definition, so the result does not depend on the
        // platform.
        quint32 seed = 20261215;
        for (qint64 id = 1; id <= 3000; ++id) {
            seed = seed * 1103515245u + 12345u;
            const std::string name = std::string(names[(seed >> 16) % 8]) + " " + std::to_string((seed >> 8) % 97);
            const Json record = toBPartnerRecord(Json{{"id", id}, {"Name", name}});
            entries.push_back({BPartnerRepository::recordKey(id), dumpJson(record), std::nullopt});
            inOrder[{QString::fromStdString(name).toLower(), BPartnerRepository::recordKey(id)}] = id;
        }
        // A customer that would match "ana" but whose text is cut short. It is not entered in the
        // expected order, so it would show up as one too many.
        std::string broken = dumpJson(toBPartnerRecord(Json{{"id", 3001}, {"Name", "Ana rota"}}));
        broken.pop_back(); // cut before its closing brace
        entries.push_back({BPartnerRepository::recordKey(3001), broken, std::nullopt});
        // All records are put into the box in one go, past the repository, so 3000 single upserts
        // and their notifications are saved.
        repo.box()->putMany(entries);
        QList<qint64> everyone;
        QList<qint64> ana;
        for (const auto &[order, id] : inOrder) {
            everyone << id;
            // Five of the eight names contain "ana": Ana, Diana, Mariana, ANA and Juana. The
            // search therefore has to return well over a thousand customers, which is checked
            // below.
            if (order.first.contains(u"ana"_s))
                ana << id;
        }
        auto idsOf = [](const BPartnerRecordList &records) {
            QList<qint64> out;
            for (const CustomerRecord &r : records)
                out << r.id.value();
            return out;
        };
        QVERIFY(!repo.mirrorReady());
        QCOMPARE(idsOf(test::run(repo.readCached(u"ana"_s))), ana);
        QVERIFY(ana.size() > 1000);
        QCOMPARE(idsOf(test::run(repo.readCached(QString()))), everyone);
    }

    // The searches typed while the mirror is built: only the newest is answered. A change of
    // client drops the build under way: its waiting search ends with the change, the new
    // client's mirror is built, and the one dropped is not kept.
    void bpartnerSearchesWaitingForTheMirror()
    {
        Token::clientId.reset();
        BPartnerRepository repo;
        test::run(repo.initialize());
        Token::clientId = 11;
        for (const char *row : {R"({"id":1,"Name":"Ana"})", R"({"id":2,"Name":"Beto"})", R"({"id":3,"Name":"Bertha"})"})
            test::run(repo.upsert(toBPartnerRecord(js(row))));
        Token::clientId = 12;
        test::run(repo.upsert(toBPartnerRecord(js(R"({"id":4,"Name":"Berta Doce"})"))));
        Token::clientId = 11;
        // Starts the build without a search, as a screen can do before anything is typed.
        repo.prepareMirror();
        QVERIFY(repo.mirrorBuilding());
        auto load = repo.readCached(QString());
        // The two calls stand for two keystrokes. The second replaces the first while both wait,
        // and the plain read before them is a load that has to be answered whatever is typed.
        auto first = repo.readCachedLatest(u"a"_s);
        auto second = repo.readCachedLatest(u"be"_s);
        QVERIFY(!load.isReady() && !first.isReady() && !second.isReady());
        const std::optional<BPartnerRecordList> replaced = test::run(std::move(first));
        // A replaced search ends with no list at all, not with an empty one. The caller can then
        // leave the screen alone, since an empty list would mean that nobody matches.
        QVERIFY(!replaced);
        const std::optional<BPartnerRecordList> newest = test::run(std::move(second));
        QVERIFY(newest);
        // Beto and Bertha contain "be". Ana does not, and Berta Doce belongs to client 12.
        QCOMPARE(newest->size(), std::size_t(2));
        QCOMPARE(test::run(std::move(load)).size(), std::size_t(3)); // a load is not replaced
        // once the mirror is there a search is answered at once
        auto atOnce = repo.readCachedLatest(u"ana"_s);
        QVERIFY(atOnce.isReady());
        QCOMPARE(test::run(std::move(atOnce))->size(), std::size_t(1));

        // a new session of the other client, then back: 11's mirror is built again
        Token::clientId = 12;
        repo.prepareMirror();
        // Preparing for the new client drops the mirror of the old one at once, so no search can
        // be answered from the wrong client's customers.
        QVERIFY(!repo.mirrorReady());
        QCOMPARE(test::run(repo.readCached(QString())).size(), std::size_t(1));
        Token::clientId = 11;
        QVERIFY(!repo.mirrorReady());
        repo.prepareMirror();
        auto waiting = repo.readCached(u"be"_s);
        QVERIFY(!waiting.isReady());
        // The change is made while a search is waiting. The call below tells the repository about
        // it by preparing the mirror of client 12.
        Token::clientId = 12; // the session changes while 11's mirror is built
        repo.prepareMirror();
        QVERIFY(repo.mirrorBuilding());
        bool changed = false;
        // A waiting search ends with an error here and not with a list: an answer for client 11
        // would appear in a session of client 12.
        try {
            test::run(std::move(waiting));
        } catch (const StateError &e) {
            changed = QString::fromUtf8(e.what()) == BPartnerRepository::kContextChanged;
        }
        QVERIFY(changed);
        // Client 12 has one customer, Berta Doce. Finding exactly one shows that the dropped build
        // did not slip into the new mirror.
        QCOMPARE(test::run(repo.readCached(u"berta"_s)).size(), std::size_t(1));
        Token::clientId = 11;
        // Back at client 11 nothing is ready or under way: the dropped build was not kept for
        // later. The read below starts one itself and waits for it.
        QVERIFY(!repo.mirrorReady() && !repo.mirrorBuilding());
        QCOMPARE(test::run(repo.readCached(u"be"_s)).size(), std::size_t(2));
    }

    void bpartnerReadsStoredPage()
    {
        Token::clientId = 11;
        BPartnerRepository repo;
        test::run(repo.initialize());
        QVERIFY(!test::run(repo.readCachedPage(0, QString())));
        for (qint64 id : {5, 6})
            test::run(repo.upsert(toBPartnerRecord(Json{{"id", id}, {"Name", "N" + std::to_string(id)}})));
        // Of the four ids, "x" is no id and 99 has no record, while "6" given as a text counts.
        // Two customers remain, and the row count stays 230.
        repo.box()->putText(BPartnerRepository::pageKey(u"ana"_s, 1), R"({"ids":[5,"x",99,"6"],"rowCount":230,"pageIndex":1})");
        const auto page = test::run(repo.readCachedPage(1, u" Ana"_s));
        QVERIFY(page);
        QCOMPARE(page->items.size(), std::size_t(2));
        QCOMPARE(page->items[1].id, 6);
        QCOMPARE(page->rowCount, 230);
        QCOMPARE(page->pageIndex, 1);
        // A page record has to be an object. A list under the page's key counts as no page and
        // raises no error.
        repo.box()->putText(BPartnerRepository::pageKey(QString(), 0), R"([5])");
        QVERIFY(!test::run(repo.readCachedPage(0, QString())));
    }

    void bpartnerClearCache()
    {
        Token::clientId = 11;
        BPartnerRepository repo;
        test::run(repo.upsert(toBPartnerRecord(js(R"({"id":5,"Name":"Ana"})"))));
        // Read once so that the mirror is held. The read after the clearing would otherwise build
        // a fresh one and could not show that the held one was emptied.
        QCOMPARE(test::run(repo.readCached(QString())).size(), std::size_t(1));
        int calls = 0;
        repo.addListener([&] { ++calls; });
        test::run(repo.clearCache());
        QCOMPARE(calls, 1);
        QVERIFY(test::run(repo.readCached(QString())).empty());
        // The reported size is that of the file after clearing. An emptied box still has a file,
        // so the size need not be 0.
        QCOMPARE(test::run(repo.cacheSizeBytes()), std::optional<qint64>(QFileInfo(repo.box()->filePath()).size()));
    }

    void cachesOpenAtStartUp()
    {
        // Both shared repositories must be closed at this point, or the checks after the call
        // would prove nothing. The profile reset before each test provides for that.
        QVERIFY(!ProductRepository::instance().isOpen());
        QVERIFY(!BPartnerRepository::instance().isOpen());
        test::run(initializeCaches());
        QVERIFY(ProductRepository::instance().isOpen());
        QVERIFY(BPartnerRepository::instance().isOpen());
        QVERIFY(QFileInfo::exists(BoxStore::pathFor(ProductRepository::kBoxName)));
        QVERIFY(QFileInfo::exists(BoxStore::pathFor(BPartnerRepository::kBoxName)));
        // The marker is there, so opening at start-up includes the stock migration and not just
        // the files.
        QCOMPARE(ProductRepository::instance().box()->get(ProductRepository::kStockMigrationKey), std::optional<Json>(Json(true)));
    }

    // --- product cache against the server ---

    void productPageFromView()
    {
        auto &sim = startSim(true);
        ProductRepository repo;
        int calls = 0;
        repo.addListener([&] { ++calls; });
        const auto page = test::run(repo.refreshPage(0, std::nullopt, {1000001, 1000000}, u" Arroz "_s));
        QCOMPARE(sim.countRequests(kViewPath), 1);
        QCOMPARE(sim.countRequests(kModelPath), 0);
        const auto request = *sim.lastRequest(kViewPath);
        // The term has two vowels that can carry an accent, which gives four spellings of the
        // name: arroz, árroz, árróz and arróz. The codes are asked for without accents, by
        // equality and by containment. The categories stay in the order given, unlike in the cache
        // key, where they are sorted.
        QCOMPARE(request.queryValue(u"$filter"_s),
                 u"M_PriceList_Version_ID eq 1000000 and (tolower(UPC) eq 'arroz' or tolower(SKU) eq 'arroz' or "
                 u"tolower(Value) eq 'arroz' or contains(tolower(Name), 'arroz') or contains(tolower(Name), 'árroz') or "
                 u"contains(tolower(Name), 'árróz') or contains(tolower(Name), 'arróz') or contains(tolower(SKU), 'arroz') or "
                 u"contains(tolower(Value), 'arroz')) and (M_Product_Category_ID eq 1000001 or M_Product_Category_ID eq 1000000)"_s);
        QCOMPARE(request.queryValue(u"$select"_s),
                 u"M_ProductPrice_ID,M_Product_ID,M_PriceList_Version_ID,Value,Name,SKU,UPC,ProductType,"
                 u"M_Product_Category_ID,C_TaxCategory_ID,PriceStd,PriceList,qtyavailablebywarehouse,C_UOM_ID"_s);
        QCOMPARE(request.queryValue(u"$expand"_s), u"C_UOM_ID($select=StdPrecision)"_s);
        // The product id follows the name so that products of the same name have a fixed order.
        // Otherwise one of them could appear on two pages or on none.
        QCOMPARE(request.queryValue(u"$orderby"_s), u"Name,M_Product_ID"_s);
        QCOMPARE(request.queryValue(u"$top"_s), u"100"_s);
        QCOMPARE(request.queryValue(u"$skip"_s), u"0"_s);
        QVERIFY(!page.items.empty());
        // All matches fit on this one page, so the total equals the number of items.
        QCOMPARE(page.rowCount, qint64(page.items.size()));
        const ProductRecord &first = page.items.front();
        QVERIFY(first.name.contains(u"Arroz"_s));
        QVERIFY(first.tax.is_object());
        QVERIFY(!first.stockLoading);
        QVERIFY(first.qtyAvailable.has_value());
        QCOMPARE(calls, 1); // the view brings the stock: no second query
        // a search stores its products but no page
        QCOMPARE(keysWithPrefix(*repo.box(), "page:").size(), std::size_t(0));
        // Each item of the page has a record of its own, even though no page record was written.
        QCOMPARE(keysWithPrefix(*repo.box(), "product:").size(), page.items.size());
    }

    void productViewMissingFallsBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << QByteArray(R"({"title":"Invalid table name","status":404})");
        QTest::newRow("500 not found") << 500 << QByteArray(R"({"title":null,"status":500,"detail":"Table RV_POS_Product_Search not found"})");
        QTest::newRow("500 does not exist") << 500 << QByteArray("ERROR: relation rv_pos_product_search does not exist");
        QTest::newRow("500 unknown table") << 500 << QByteArray("Unknown table: RV_POS_Product_Search");
        QTest::newRow("500 no table") << 500 << QByteArray("No table RV_POS_Product_Search");
        QTest::newRow("500 not registered") << 500 << QByteArray("View RV_POS_Product_Search is not registered");
    }
    void productViewMissingFallsBack()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        auto &sim = startSim(false);
        // the view's answer to the same page, to compare with the model's
        ProductRepository viewRepo;
        // The same page read through the view serves as the reference, so the fallback is compared
        // with a live answer and not with fixed numbers.
        const auto fromView = test::run(viewRepo.refreshPage(0, std::nullopt));
        sim.clearRequests();

        // Only the next request fails, so the simulator would answer the view again afterwards.
        // The counts below therefore show whether the repository asked, not whether it could have
        // got an answer.
        sim.failNext("GET", kViewPath, velksim::Failure::withStatus(status, body));
        ProductRepository repo;
        const auto page = test::run(repo.refreshPage(0, std::nullopt));
        QCOMPARE(repo.viewAvailable(), std::optional<bool>(false));
        QCOMPARE(sim.countRequests(kViewPath), 1);
        QCOMPARE(sim.countRequests(kModelPath), 1);
        QCOMPARE(idsOf(page.items), idsOf(fromView.items));
        QCOMPARE(page.rowCount, fromView.rowCount);
        QVERIFY(!page.items.front().view); // no stock by warehouse
        // both reads bring each product's unit: the produce sold by the pound takes two decimals
        std::set<qint64> precisions;
        for (std::size_t i = 0; i < page.items.size(); ++i) {
            QCOMPARE(page.items[i].uomPrecision, fromView.items[i].uomPrecision);
            precisions.insert(page.items[i].uomPrecision.value_or(-1));
        }
        // Exactly these two values: a -1, which stands for a product whose unit did not arrive,
        // would make the sets differ.
        QCOMPARE(precisions, (std::set<qint64>{0, 2}));
        // the scope is probed once: later pages go straight to the model
        test::run(repo.refreshPage(1, std::nullopt));
        // The count is still 1, so the second page did not try the view. Each page would otherwise
        // cost a request that is known to fail.
        QCOMPARE(sim.countRequests(kViewPath), 1);
        QCOMPARE(sim.countRequests(kModelPath), 2);
        const auto model = *sim.lastRequest(kModelPath);
        QCOMPARE(model.queryValue(u"$filter"_s), u"IsSold eq true"_s);
        // Page 1 starts after the first 100 rows.
        QCOMPARE(model.queryValue(u"$skip"_s), u"100"_s);
        QCOMPARE(model.queryValue(u"$select"_s), u"Value,Name,C_TaxCategory_ID,SKU,UPC,ProductType,M_Product_Category_ID,C_UOM_ID"_s);
        QCOMPARE(model.queryValue(u"$expand"_s),
                 u"M_ProductPrice($select=PriceStd,PriceList,M_PriceList_Version_ID;$filter=M_PriceList_Version_ID eq 1000000),"
                 u"C_UOM_ID($select=StdPrecision)"_s);
        // after clearMemory the view is asked again
        repo.clearMemory();
        test::run(repo.refreshPage(0, std::nullopt));
        // The knowledge that the view is missing lives in memory only. This time the view answers,
        // and a view installed later is picked up the same way.
        QCOMPARE(sim.countRequests(kViewPath), 2);
    }

    void productViewFailureHasNoFallback_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500 naming another table") << 500 << QByteArray("Table M_Product not found");
        QTest::newRow("500 without body") << 500 << QByteArray();
        QTest::newRow("400 naming the view") << 400 << QByteArray("RV_POS_Product_Search not found");
    }
    void productViewFailureHasNoFallback()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        auto &sim = startSim(false);
        sim.failNext("GET", kViewPath, velksim::Failure::withStatus(status, body));
        ProductRepository repo;
        // The failure reaches the caller with the status in its text. Going on to the model would
        // hide that the view is there but broken.
        QCOMPARE(test::run(outcome(repo.refreshPage(0, std::nullopt))),
                 u"Product view query failed ("_s + QString::number(status) + u")"_s);
        QCOMPARE(sim.countRequests(kModelPath), 0);
        // Left undecided and not false: a failed request says nothing about whether the view
        // exists, so the next load asks it again.
        QCOMPARE(repo.viewAvailable(), std::nullopt);
    }

    void productBadReplies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("html page") << 0;
        QTest::newRow("malformed json") << 1;
        QTest::newRow("dropped connection") << 2;
        QTest::newRow("model 500 without body") << 3;
        QTest::newRow("wrong types") << 4;
    }
    void productBadReplies()
    {
        QFETCH(int, kind);
        auto &sim = startSim(false);
        ProductRepository repo;
        using velksim::Failure;
        switch (kind) {
        case 0: sim.failNext("GET", kViewPath, Failure::htmlPage(200)); break;
        case 1: sim.failNext("GET", kViewPath, Failure::malformedJson()); break;
        case 2: sim.failNext("GET", kViewPath, Failure::drop()); break;
        case 3:
            // Two failures in a row: the view is reported missing, which leads to the model, and
            // the model then fails as well. The message names the product query and not the
            // view's.
            sim.failNext("GET", kViewPath, Failure::withStatus(404));
            sim.failNext("GET", kModelPath, Failure::withStatus(500));
            break;
        case 4:
            // None of the three rows reads: an id that is a text, an element that is a number, and
            // a tax category that is a list. The row count is a text that is no number either.
            sim.failNext("GET", kViewPath, Failure::withStatus(200, R"({"records":[{"M_Product_ID":"x"},7,{"M_Product_ID":5,"C_TaxCategory_ID":[1]}],"row-count":"many"})"));
            break;
        }
        const QString result = test::run(outcome(repo.refreshPage(0, std::nullopt)));
        if (kind == 4) {
            // rows that do not read are dropped; the page is empty and counts what it kept
            QCOMPARE(result, u"ok"_s);
            // The page was accepted, so it is in memory, but with a count of 0 and not with
            // whatever the unreadable total might have given.
            QCOMPARE(repo.memoryPages().begin()->second.rowCount, 0);
            return;
        }
        QVERIFY(result != u"ok"_s);
        if (kind == 3)
            QCOMPARE(result, u"Product query failed (500)"_s);
        // A failed load leaves nothing in memory and nothing in the box, so a later read cannot
        // mistake it for an empty catalogue.
        QVERIFY(repo.memoryPages().empty());
        QCOMPARE(keysWithPrefix(*repo.box(), "product:").size(), std::size_t(0));
    }

    // The server does not un-double a doubled quote: a text with a quote is asked by its longest
    // run without one (the caller keeps what holds the whole text).
    void productSearchSendsNoQuote()
    {
        auto &sim = startSim(true);
        // The view is made to be missing so that one load sends the filter to both paths and both
        // can be compared.
        sim.failNext("GET", kViewPath, velksim::Failure::withStatus(404));
        ProductRepository repo;
        test::run(repo.refreshPage(0, std::nullopt, {}, u"O'Hara"_s, true));
        // The quote splits "O'Hara" into "O" and "Hara". The longer part is sent, in lower case
        // and with its two vowels accented in each combination.
        const QString clause = u"(tolower(UPC) eq 'hara' or tolower(SKU) eq 'hara' or tolower(Value) eq 'hara' or "
                               u"contains(tolower(Name), 'hara') or contains(tolower(Name), 'hára') or "
                               u"contains(tolower(Name), 'hárá') or contains(tolower(Name), 'hará') or contains(tolower(SKU), 'hara') or "
                               u"contains(tolower(Value), 'hara'))"_s;
        QCOMPARE(sim.lastRequest(kViewPath)->queryValue(u"$filter"_s), u"M_PriceList_Version_ID eq 1000000 and "_s + clause);
        const auto models = sim.requestsTo(kModelPath);
        QCOMPARE(models.size(), std::size_t(2)); // prices, then stock
        QCOMPARE(models[0].queryValue(u"$filter"_s), u"IsSold eq true and "_s + clause);
        QCOMPARE(models[1].queryValue(u"$expand"_s),
                 u"M_ProductPrice($select=PriceStd,PriceList,M_PriceList_Version_ID;$filter=M_PriceList_Version_ID eq 1000000),"
                 u"C_UOM_ID($select=StdPrecision),"
                 u"M_Storage($select=QtyOnHand,QtyReserved,M_Locator_ID;$expand=M_Locator_ID($select=M_Warehouse_ID))"_s);
        // Looks at the query as it went over the wire: it has no doubled quote and no encoded one.
        QVERIFY(!models[0].rawQuery.contains("''") && !models[0].rawQuery.contains("%27"));
    }

    void productStockRefreshWithoutView()
    {
        auto &sim = startSim(true);
        ProductRepository repo;
        test::run(repo.initialize());
        // stock known from an earlier visit for the first product of the page
        ProductRepository probe;
        // The first product's id depends on the demo data and the order of names, so it is asked
        // for and not written down.
        const qint64 firstId = test::run(probe.refreshPage(0, std::nullopt)).items.front().id.value_or(-1);
        repo.box()->clear(); // the probe shares the box
        Json earlier = productRecord(firstId);
        // The value 99 is a mark: when it appears in the first answer it can only come from the
        // stored record.
        earlier["QtyAvailable"] = 99.0;
        repo.storeProductRecord(earlier, kVersion, ProductRepository::_catalogScope(), kWarehouse);
        sim.clearRequests();
        sim.failNext("GET", kViewPath, velksim::Failure::withStatus(404));

        std::vector<ProductPage> seen;
        // The page is copied each time the listener is called, because the second step replaces it
        // in memory and the state in between would be lost.
        repo.addListener([&] { seen.push_back(repo.memoryPages().begin()->second); });
        const auto page = test::run(repo.refreshPage(0, std::nullopt, {}, QString(), true));
        QCOMPARE(seen.size(), std::size_t(2)); // the prices, then the stock
        const auto &first = seen[0].items;
        QVERIFY(std::all_of(first.begin(), first.end(), [](const ProductRecord &r) { return r.stockLoading; }));
        // While the stock is loading the last known quantity is already shown, and a product
        // without one has none. A 0 would claim that it is sold out.
        QCOMPARE(first[0].qtyAvailable, std::optional<double>(99.0));
        QVERIFY(!first[1].qtyAvailable);
        QVERIFY(std::all_of(page.items.begin(), page.items.end(), [](const ProductRecord &r) {
            return !r.stockLoading && r.qtyAvailable.has_value();
        }));
        // The second step fills in the stock and keeps the items in their places, so the list on
        // the screen does not jump.
        QCOMPARE(idsOf(page.items), idsOf(first));
        // the stored record carries the computed stock
        const auto stored = repo.box()->get(ProductRepository::productKey(ProductRepository::_catalogScope(), kVersion, kWarehouse, firstId));
        QCOMPARE(stored->at("QtyAvailable"), Json(*page.items.front().qtyAvailable));
        QCOMPARE(sim.countRequests(kViewPath), 1);
        // The first request brings the prices and the second the stock. The view was asked once,
        // before both.
        QCOMPARE(sim.countRequests(kModelPath), 2);
    }

    void productSharedLoad()
    {
        auto &sim = startSim(false);
        ProductRepository repo;
        // The answer is held back for 200 ms, so the second call finds the first one still under
        // way.
        sim.failNext("GET", kViewPath, velksim::Failure::delay(200));
        const auto results = test::run(bothOutcomes(repo.refreshPage(0, std::nullopt), repo.refreshPage(0, std::nullopt)));
        QCOMPARE(results, QStringList({u"ok"_s, u"ok"_s}));
        // One request for two callers: the second joined the first, and both were given its
        // result.
        QCOMPARE(sim.countRequests(kViewPath), 1);

        sim.failNext("GET", kViewPath, delayed(velksim::Failure::apiError(500, "boom"), 200));
        const auto failures = test::run(bothOutcomes(repo.refreshPage(1, std::nullopt), repo.refreshPage(1, std::nullopt)));
        // The failure of a shared load is given to each of those who wait. Otherwise the second
        // caller would wait without end or take the failure for an empty page.
        QCOMPARE(failures, QStringList({u"Product view query failed (500)"_s, u"Product view query failed (500)"_s}));
        QCOMPARE(sim.countRequests(kViewPath), 2);
        // a failed load is not kept: the next call asks again
        QCOMPARE(test::run(outcome(repo.refreshPage(1, std::nullopt))), u"ok"_s);
        QCOMPARE(sim.countRequests(kViewPath), 3);
    }

    void productLoadVoided_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("cache cleared") << u"clearCache"_s;
        QTest::newRow("warehouse changed") << u"warehouse"_s;
        QTest::newRow("client changed") << u"client"_s;
        QTest::newRow("server changed") << u"server"_s;
    }
    void productLoadVoided()
    {
        QFETCH(QString, change);
        auto &sim = startSim(true);
        ProductRepository repo;
        test::run(repo.initialize());
        int calls = 0;
        repo.addListener([&] { ++calls; });
        sim.failNext("GET", kViewPath, velksim::Failure::delay(300));
        // The request has gone out by the time the call returns, and its answer is held back. The
        // change below therefore falls between question and answer.
        auto load = outcome(repo.refreshPage(0, std::nullopt));
        if (change == u"clearCache")
            test::run(repo.clearCache());
        else if (change == u"warehouse")
            POS::warehouseId = 1000001;
        else if (change == u"client")
            Token::clientId = 11;
        else
            Base::url = Base::url->replace(u"127.0.0.1"_s, u"localhost"_s);
        // The prices and stock that arrive were asked for under the old context. Stored now, they
        // would lie under keys of the new one, so the load ends with an error instead.
        QCOMPARE(test::run(std::move(load)), u"Product context changed while loading"_s);
        // Nobody is told, and nothing is in memory or in the box: the late answer leaves no trace.
        QCOMPARE(calls, 0);
        QVERIFY(repo.memoryPages().empty());
        QCOMPARE(keysWithPrefix(*repo.box(), "product:").size(), std::size_t(0));
        QCOMPARE(keysWithPrefix(*repo.box(), "page:").size(), std::size_t(0));
    }

    void productGetPagePrefersCache()
    {
        auto &sim = startSim(false);
        {
            ProductRepository first;
            // Fills the box through a repository that is gone afterwards, so its memory is gone
            // too.
            test::run(first.getPage({}, 0, std::nullopt, true, QString(), false));
        }
        QCOMPARE(sim.countRequests(kViewPath), 1);
        // a new process: only the stored page
        ProductRepository repo;
        const auto stored = test::run(repo.getPage({}, 0, std::nullopt, true, QString(), false));
        QVERIFY(stored.fromCache);
        QVERIFY(stored.items.front().fromCache);
        // In the back office a cached record is not marked as loading its stock, unlike at a
        // terminal.
        QVERIFY(!stored.items.front().stockLoading);
        QTRY_COMPARE_WITH_TIMEOUT(sim.countRequests(kViewPath), 2, kBusyMs); // refreshed behind it
        // Waits until the page in memory is the server's. The counts after this would be
        // unreliable with the refresh still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!repo.memoryPages().begin()->second.fromCache, kBusyMs);
        // a memory page answers without a request
        test::run(repo.getPage({}, 0, std::nullopt, true, QString(), false));
        // The count stays at 2, so a page held in memory is returned without a refresh behind it.
        // Only a page from the box starts one.
        QCOMPARE(sim.countRequests(kViewPath), 2);
        // without the cache preference the server is asked
        test::run(repo.getPage({}, 0, std::nullopt, false, QString(), false));
        QCOMPARE(sim.countRequests(kViewPath), 3);
    }

    void productRefreshProduct()
    {
        auto &sim = startSim(false);
        ProductRepository repo;
        const auto page = test::run(repo.refreshPage(0, std::nullopt));
        const ProductRecord first = page.items.front();
        const qint64 id = first.id.value_or(-1);
        // The price is changed on the server past the cache, through the price record that the
        // view named for this product.
        sim.table(u"M_ProductPrice"_s).update(first.view.value().productPriceId.value_or(-1), Json{{"PriceStd", 123.45}});
        int calls = 0;
        repo.addListener([&] { ++calls; });
        const auto fresh = test::run(repo.refreshProduct(std::nullopt, id));
        QVERIFY(fresh);
        QCOMPARE(fresh->price, std::optional<double>(123.45));
        QCOMPARE(calls, 1);
        QCOMPARE(sim.lastRequest(kViewPath)->queryValue(u"$top"_s), u"1"_s);
        // The page already in memory has the new price too, so a list on the screen and the
        // refreshed product do not disagree.
        QCOMPARE(repo.memoryPages().begin()->second.items.front().price, std::optional<double>(123.45));
        // The warehouse in the key is 0 because the back office session has none.
        QCOMPARE(repo.box()->get(ProductRepository::productKey(ProductRepository::_catalogScope(), kVersion, 0, id))->at("price"),
                 Json(123.45));
        // An unknown product gives no value, and the listeners are not told, since nothing
        // changed.
        QVERIFY(!test::run(repo.refreshProduct(std::nullopt, 99999999)));
        QCOMPARE(calls, 1);
    }

    void productCustomerPriceListVersion()
    {
        auto &sim = startSim(false);
        ProductRepository repo;
        const auto version = test::run(repo.effectivePriceListVersion(1000001));
        // The customer's price list leads to a version other than the session's. If both were
        // equal, the test could not tell a looked-up version from a default.
        QVERIFY(version && *version != kVersion);
        const int asked = sim.countRequests(u"/api/v1/models/M_PriceList"_s);
        QVERIFY(asked >= 1);
        QCOMPARE(test::run(repo.effectivePriceListVersion(1000001)), version);
        // The second question is answered from memory. The number is compared with an earlier
        // count because the first look-up may take more than one request.
        QCOMPARE(sim.countRequests(u"/api/v1/models/M_PriceList"_s), asked);
        // The session's own price list leads to the session's version.
        QCOMPARE(test::run(repo.effectivePriceListVersion(kPriceList)), std::optional<qint64>(kVersion));
    }

    // --- customer cache against the server ---

    void bpartnerPagesFromServer()
    {
        auto &sim = startSim(false);
        BPartnerRepository repo;
        int calls = 0;
        repo.addListener([&] { ++calls; });
        const auto page = test::run(repo.getCustomers(0, QString()));
        QCOMPARE(sim.countRequests(kPartnerPath), 1);
        const auto request = *sim.lastRequest(kPartnerPath);
        QCOMPARE(request.queryValue(u"$filter"_s), u"IsCustomer eq true"_s);
        QCOMPARE(request.queryValue(u"$orderby"_s), u"Name"_s);
        QCOMPARE(request.queryValue(u"$select"_s), u"C_BPartner_ID,Name,TaxID,dv,M_PriceList_ID,TipoClienteFE,LCO_TaxIdType_ID,C_BP_Group_ID"_s);
        QCOMPARE(request.queryValue(u"$expand"_s),
                 u"AD_User($select=AD_User_ID,Name,EMail),C_BPartner_Location($select=C_BPartner_Location_ID,Name,"
                 u"C_Location_ID;$expand=C_Location_ID($select=C_Location_ID,Address1))"_s);
        QCOMPARE(page.items.size(), std::size_t(100));
        // There are more customers than fit on a page, so the page size of 100 really cut the
        // answer off.
        QVERIFY(page.rowCount > 100);
        QCOMPARE(calls, 1);
        const QString pageKey = QString::fromStdString(BPartnerRepository::pageKey(QString(), 0));
        QCOMPARE(pageKey, u"page:client:1000000::0"_s);
        const Json entry = *repo.box()->get(pageKey.toStdString());
        QCOMPARE(entry.at("ids").size(), std::size_t(100));
        // The stored total is the server's and is greater than the number of ids in the entry.
        QCOMPARE(entry.at("rowCount"), Json(page.rowCount));

        // the second call answers from the box and still fetches; nothing changed, nobody is told
        // once that fetch's answer has been sent and read (a refresh asked for while it is under
        // way would share its answer, from before the change below)
        const auto again = test::run(repo.getCustomers(0, QString()));
        QCOMPARE(idsOf(again.items), idsOf(page.items));
        // Counts answers and not requests: a request that has only been sent could still deliver
        // the state from before the change made further down.
        QTRY_COMPARE_WITH_TIMEOUT(sim.countAnswered(kPartnerPath), 2, kBusyMs);
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(sim.countRequests(kPartnerPath), 2);
        QCOMPARE(calls, 1);
        // the refresh's page is stored on the store's thread after its answer was read: a refresh
        // asked for now shares it until it is stored, and nothing changed
        test::run(repo.refreshPage(0, QString()));
        QCOMPARE(calls, 1);
        // a changed customer wakes the listeners once
        sim.table(u"C_BPartner"_s).update(page.items.front().id.value(), Json{{"Name", "AAA Nuevo"}});
        test::run(repo.refreshPage(0, QString()));
        // One notification for a page in which one customer changed, so the listeners redraw once.
        QCOMPARE(calls, 2);
    }

    // A download writes each changed customer's text as a screen's page would, and the mirror a
    // local search reads follows it: held before the download, or built after it from the box;
    // held while a download changes one.
    void bpartnerDownloadKeepsTheMirrorInStep_data()
    {
        QTest::addColumn<bool>("mirrorHeld");
        QTest::newRow("mirror held") << true;
        QTest::newRow("mirror built after") << false;
    }
    void bpartnerDownloadKeepsTheMirrorInStep()
    {
        QFETCH(bool, mirrorHeld);
        auto &sim = startSim(false);
        BPartnerRepository repo;
        BPartnerSyncController download(repo);
        // Loaded only to learn the ids of customers on the first page. The cache is cleared right
        // afterwards, so the download starts from an empty box.
        const BPartnerPage shown = test::run(repo.refreshPage(0, QString()));
        QVERIFY(shown.items.size() > 1);
        const qint64 id = shown.items.back().id.value();
        test::run(repo.clearCache());
        if (mirrorHeld)
            test::run(repo.readCached(QString()));
        // The name ends in "10.0", a text that looks like a number. It has to stay a text with its
        // zero, and the accents have to be found again.
        sim.table(u"C_BPartner"_s).update(id, Json{{"Name", "Zúñiga 10.0"}, {"TaxID", "8-NT-1"}});
        test::run(download.start());
        QVERIFY(!download.lastError());

        // Read before the refresh below, so this is the page as the download stored it.
        const BPartnerPage stored = *test::run(repo.readCachedPage(0, QString()));
        const BPartnerPage fromServer = test::run(repo.refreshPage(0, QString()));
        QCOMPARE(idsOf(stored.items), idsOf(fromServer.items));
        // Compared as text: if the two ways of writing a customer differed in anything, each
        // refresh would rewrite what the download had stored.
        for (std::size_t i = 0; i < stored.items.size(); ++i)
            QCOMPARE(dumpJson(stored.items[i].toJson()), dumpJson(fromServer.items[i].toJson()));
        const BPartnerRecordList found = test::run(repo.readCached(u"zúñiga 10.0"_s));
        QCOMPARE(found.size(), std::size_t(1));
        const std::vector<CustomerRecord> records = found.copies(1);
        QCOMPARE(records.front().id, id);
        QCOMPARE(records.front().name, Json("Zúñiga 10.0"));
        QCOMPARE(records.front().taxId, Json("8-NT-1"));
        // The mirror's record equals the text in the box, so a local search and a read by id give
        // the same customer.
        QCOMPARE(dumpJson(records.front().toJson()), *repo.box()->getText(BPartnerRepository::recordKey(id)));

        // the same list again writes the same texts
        const auto texts = [&] {
            std::map<std::string, std::string> out;
            for (const std::string &key : keysWithPrefix(*repo.box(), "bpartner:"))
                out[key] = *repo.box()->getText(key);
            return out;
        };
        const auto before = texts();
        test::run(download.start());
        QVERIFY(!download.lastError());
        // A second download of an unchanged list leaves each stored text as it was.
        QCOMPARE(texts(), before);

        // one customer changed on the server: the mirror held follows it
        const qint64 other = shown.items.front().id.value();
        sim.table(u"C_BPartner"_s).update(other, Json{{"Name", "Ñandú 2.50"}});
        test::run(download.start());
        QVERIFY(!download.lastError());
        const std::vector<CustomerRecord> followed = test::run(repo.readCached(u"ñandú 2.50"_s)).copies();
        QCOMPARE(followed.size(), std::size_t(1));
        QCOMPARE(dumpJson(followed.front().toJson()), *repo.box()->getText(BPartnerRepository::recordKey(other)));
    }

    // The mirror a download feeds while it is held (from the rows it writes, the texts not read
    // back) is the mirror built from the box afterwards: the same records in the same order, and
    // a search finds the same ones, whatever the server sent as the name or tax id.
    void bpartnerHeldMirrorIsTheBoxs_data()
    {
        // The members to change come as JSON because some rows set a number or a null, which the
        // server may send for these fields.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("term");
        QTest::newRow("accents, upper case") << q(R"({"Name":"ÁBREGO Ñandú","TaxID":"8-ÑA-1"})") << u"abrego ñ"_s;
        QTest::newRow("plain letters, upper case") << q(R"({"Name":"McDONALD Ltd","TaxID":"PA-77-Z"})") << u"ld ltd pa-77-z"_s;
        QTest::newRow("quote and escapes") << q("{\"Name\":\"O\\\"Neil \\\\ tab\\tend\",\"TaxID\":\"E-8-1\"}") << u"o\"neil \\"_s;
        // The name and the tax id are numbers here. The stored record has 8.50 as 8.5, so that is
        // the text a search can find.
        QTest::newRow("numbers as sent") << q(R"({"Name":10.0,"TaxID":8.50})") << u"8.5"_s;
        // With the name null the customer can be found only by the tax id, and it still needs a
        // place in the order. The next row has it the other way round.
        QTest::newRow("name null") << q(R"({"Name":null,"TaxID":"N-0-1"})") << u"n-0-1"_s;
        QTest::newRow("tax id null") << q(R"({"Name":"Sin RUC","TaxID":null})") << u"sin ruc"_s;
    }
    void bpartnerHeldMirrorIsTheBoxs()
    {
        QFETCH(QString, change);
        QFETCH(QString, term);
        auto &sim = startSim(false);
        BPartnerRepository repo;
        BPartnerSyncController download(repo);
        const BPartnerPage shown = test::run(repo.refreshPage(0, QString()));
        QVERIFY(shown.items.size() > 1);
        test::run(repo.clearCache());
        test::run(repo.readCached(QString())); // held, empty, through the download
        QVERIFY(sim.table(u"C_BPartner"_s).update(shown.items.back().id.value(), js(change)));
        test::run(download.start());
        QVERIFY(!download.lastError());

        const auto texts = [](const BPartnerRecordList &records) {
            std::vector<std::string> out;
            for (const CustomerRecord &record : records)
                out.push_back(dumpJson(record.toJson()));
            return out;
        };
        BPartnerRepository fromBox; // the same box, its mirror built from the stored texts
        // Searched twice: without a term, which compares the complete order, and with the row's
        // term, which compares what each mirror finds.
        for (const QString &searched : {QString(), term}) {
            const std::vector<std::string> held = texts(test::run(repo.readCached(searched)));
            QCOMPARE(held, texts(test::run(fromBox.readCached(searched))));
            // Two empty lists would be equal as well. This makes sure that the term finds the
            // changed customer in the first place.
            QVERIFY(!held.empty());
        }
        // Every stored customer is in the mirror, so the download left none out and none is listed
        // twice.
        QCOMPARE(texts(test::run(repo.readCached(QString()))).size(), keysWithPrefix(*repo.box(), "bpartner:").size());
    }

    void bpartnerSharedFetchAndFailure()
    {
        auto &sim = startSim(false);
        BPartnerRepository repo;
        sim.failNext("GET", kPartnerPath, velksim::Failure::delay(200));
        // The two terms differ only in blanks and case. They count as the same question and share
        // one request.
        const auto shared = test::run(bothOutcomes(repo.refreshPage(0, u" Ana"_s), repo.refreshPage(0, u"ana "_s)));
        QCOMPARE(shared, QStringList({u"ok"_s, u"ok"_s}));
        QCOMPARE(sim.countRequests(kPartnerPath), 1);

        sim.failNext("GET", kPartnerPath, delayed(velksim::Failure::apiError(500, "boom"), 200));
        const auto failed = test::run(bothOutcomes(repo.refreshPage(1, QString()), repo.refreshPage(1, QString())));
        QCOMPARE(failed, QStringList({u"Error al cargar los terceros: 500"_s, u"Error al cargar los terceros: 500"_s}));
        QCOMPARE(sim.countRequests(kPartnerPath), 2);
        // The failed page was not stored, so the next read does not take it for an empty page.
        QVERIFY(!test::run(repo.readCachedPage(1, QString())));
    }

    void bpartnerBadReplies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("html page") << 0;
        QTest::newRow("malformed json") << 1;
        QTest::newRow("500 without body") << 2;
        QTest::newRow("dropped connection") << 3;
    }
    void bpartnerBadReplies()
    {
        QFETCH(int, kind);
        auto &sim = startSim(false);
        BPartnerRepository repo;
        using velksim::Failure;
        // In the order of the kinds in the table, since the row's number is the index here.
        const Failure failures[] = {Failure::htmlPage(200), Failure::malformedJson(), Failure::withStatus(500), Failure::drop()};
        sim.failNext("GET", kPartnerPath, failures[kind]);
        const QString result = test::run(outcome(repo.refreshPage(0, QString())));
        QVERIFY(result != u"ok"_s);
        if (kind == 2)
            QCOMPARE(result, u"Error al cargar los terceros: 500"_s);
        // Nothing may be stored from a bad answer. A web page sent with status 200 is such a case,
        // as the status alone would let it pass.
        QCOMPARE(keysWithPrefix(*repo.box(), "bpartner:").size(), std::size_t(0));
        QCOMPARE(keysWithPrefix(*repo.box(), "page:").size(), std::size_t(0));
    }

    void bpartnerClientChangeVoidsFetch()
    {
        auto &sim = startSim(false);
        BPartnerRepository repo;
        test::run(repo.initialize());
        int calls = 0;
        repo.addListener([&] { ++calls; });
        sim.failNext("GET", kPartnerPath, velksim::Failure::delay(300));
        auto load = outcome(repo.refreshPage(0, QString()));
        // The client changes while the answer is on its way. The customers in it belong to the old
        // client and may not be stored under the new one's keys.
        Token::clientId = 11;
        QCOMPARE(test::run(std::move(load)), u"BPartner context changed while loading"_s);
        QCOMPARE(calls, 0);
        QCOMPARE(repo.box()->count(), 0);
    }

    void bpartnerSearch()
    {
        auto &sim = startSim(false);
        BPartnerRepository repo;
        // nothing stored: the server's first page for the term
        const auto fromServer = test::run(repo.searchCustomers(u"O'Brien"_s));
        // The quote is not sent: "brien" is the longest run without one. The name is asked in
        // several accented spellings, and the tax id only as typed.
        QCOMPARE(sim.lastRequest(kPartnerPath)->queryValue(u"$filter"_s),
                 u"IsCustomer eq true and (contains(tolower(Name), 'brien') or contains(tolower(Name), 'bríen') or "
                 u"contains(tolower(Name), 'bríén') or contains(tolower(Name), 'bríeñ') or contains(tolower(Name), 'brién') or "
                 u"contains(tolower(Name), 'briéñ') or contains(tolower(Name), 'brieñ') or contains(tolower(TaxID), 'brien'))"_s);
        // The page is stored under the whole term and not under the part that was sent, as the key
        // equals the one for "O'Brien" in the test of the keys. Another term with the same longest
        // run thus has its own page.
        QVERIFY(repo.box()->contains("page:client:1000000:bydicmllbg==:0"));
        QVERIFY(fromServer.items.empty());
        // stored matches answer at once; the server page is refreshed behind them
        test::run(repo.refreshPage(0, QString()));
        const int before = sim.countRequests(kPartnerPath);
        const auto local = test::run(repo.searchCustomers(u"consumidor"_s));
        QCOMPARE(local.items.size(), std::size_t(1));
        // The count is that of the local matches, because the answer comes from the stored
        // customers and the server has not been heard yet.
        QCOMPARE(local.rowCount, 1);
        QTRY_COMPARE_WITH_TIMEOUT(sim.countRequests(kPartnerPath), before + 1, kBusyMs);
        QVERIFY(test::requestsSettled(kBusyMs)); // ended before the repository goes
    }

    void bpartnerRefreshById()
    {
        auto &sim = startSim(false);
        BPartnerRepository repo;
        int calls = 0;
        repo.addListener([&] { ++calls; });
        const auto record = test::run(repo.refreshById(1000000));
        QVERIFY(record);
        // The derived "name" is there, so a customer loaded alone has gone through the same
        // conversion as those of a page.
        QCOMPARE(record->at("name"), Json("Consumidor Final"));
        QCOMPARE(sim.lastRequest(kPartnerPath)->queryValue(u"$filter"_s), u"IsCustomer eq true and C_BPartner_ID eq 1000000"_s);
        // No limit is sent: the filter on the id already leaves one customer at most.
        QVERIFY(!sim.lastRequest(kPartnerPath)->hasQuery(u"$top"_s));
        QCOMPARE(calls, 1);
        QCOMPARE(test::run(repo.readById(1000000)), record);
        test::run(repo.refreshById(1000000)); // unchanged: nobody is told
        QCOMPARE(calls, 1);
        // An id the server does not know gives no record. The failing request below gives none as
        // well and does not raise an error, so a caller cannot tell the two apart.
        QVERIFY(!test::run(repo.refreshById(42)));
        sim.failNext("GET", kPartnerPath, velksim::Failure::withStatus(500));
        QVERIFY(!test::run(repo.refreshById(1000000)));
    }

private:
    // Runs in a child process: stores whole pages, then is killed inside the next page's store,
    // after its rows are written and before they are committed.
    [[noreturn]] void storePagesAndDie()
    {
        productSession();
        ProductRepository repo;
        test::run(repo.initialize());
        const QString scope = ProductRepository::_catalogScope();
        auto pageOf = [](int p) {
            std::vector<qint64> ids;
            // The ids start at 1 and not at 0, so page 0 holds 1 to 100 and the parent can work
            // out the last id of each page.
            for (int i = 1; i <= 100; ++i)
                ids.push_back(p * 100 + i);
            return productPage(ids, 1000);
        };
        for (int p = 0; p < kPagesBeforeKill; ++p)
            repo.storePage(pageOf(p), repo._queryKey({}, p, 104, QString()), 104, scope, 50, QString());
        // The page's own store runs inside this outer transaction, so its rows are written but not
        // yet committed when the kill comes. SIGKILL cannot be caught: no destructor runs and
        // nothing is rolled back in an orderly way. The _exit(3) after it would only be reached if
        // the signal failed, and the parent would then see a normal exit.
        repo.box()->transaction([&] {
            repo.storePage(pageOf(kPagesBeforeKill), repo._queryKey({}, kPagesBeforeKill, 104, QString()), 104, scope,
                            50, QString());
            ::kill(::getpid(), SIGKILL);
        });
        ::_exit(3);
    }

    // Runs in a child process: enters an order of two lines, chooses a customer and types a
    // cash amount, and is killed the moment the amount has been kept.
    [[noreturn]] void enterOrderAndDie()
    {
        heldTicketSession();
        // Not deleted: the process is killed while the page is alive, as it would be with a
        // customer at the counter.
        auto *s = new OrderNewPageState(OrderNewPageArgs{});
        s->lines()._insertLine(OrderEntryLine::fromOpenMap(js(R"({"id":1000012,"name":"Atún en agua","price":1.35,"quantity":1})")));
        s->lines()._insertLine(OrderEntryLine::fromOpenMap(js(R"({"id":1000022,"name":"Cola 2 L","price":2.1,"quantity":2})")));
        // The lines were inserted one level below the user's actions, so the totals are brought up
        // to date by hand before the order is kept.
        s->_recalculateSummary();
        // Id and name are set directly, in place of choosing the customer in the dialog. The
        // parent looks for both in the ticket.
        inside(s)._customerId = 1000004;
        inside(s)._customerController->setText(u"Distribuidora Istmo"_s);
        TextController *cash = inside(s)._paymentControllers.add(1000000, s);
        cash->setText(u"5,00"_s);
        // The text in the field and the report of the edit are two steps. Setting the text alone
        // need not reach the payment card, so the edit is reported as typing would do it.
        s->paymentCard()->paymentEdited(1000000, u"5,00"_s);
        const auto kept = [] {
            // Reads back from the store and not from the page, so the wait ends only once the
            // amount is in what was saved.
            const auto tickets = test::run(HeldTicketStore::instance().load());
            return !tickets.empty() && tickets.front().data["payments"]["1000000"] == Json("5,00");
        };
        (void)QTest::qWaitFor(kept, kBusyMs); // the parent tells the sale kept from one that was not
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }

    // Runs in a child process: saves one ticket and is killed the moment save returns.
    [[noreturn]] void saveHeldTicketAndDie()
    {
        heldTicketSession();
        // The save is waited for to its end, and nothing is flushed or closed after it. The ticket
        // must therefore be on the disk by the time save returns.
        test::run(HeldTicketStore::instance().save(ticket(u"child"_s, fixedNow(), js(R"({"total":12.5})"))));
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
};

// TestCache is declared in a source file and uses Q_OBJECT, so the code that moc generates for it
// is included after the class, where its declaration is known.
VELK_TEST_MAIN(TestCache)
#include "test_cache.moc"
