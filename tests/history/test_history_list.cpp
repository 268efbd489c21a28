// The history list screen: its query, stored page first, paging, merging, cards and menu entries.
#include "support/data_files.h"
#include "support/demo.h"
#include "support/state_access.h"
#include "support/booked_orders.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/theme_switcher.h"
#include "app/toast_message.h"
#include "cache/order_history_repository.h"
#include "history/history_rules.h"
#include "history/order_history_query.h"
#include "history/order_list_page_state.h"
#include "order/active_return_checks.h"
#include "platform/box_store.h"
#include "platform/iso_date.h"
#include "simulator.h"

#include <QPointer>
#include <QTimeZone>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

// Both uses of these paths have to agree on one spelling: they arm a failure on the simulator, and
// they count or read back what the screen sent. The counts compare the path as a whole, without
// the query string.
const QString kOrders = u"/api/v1/models/C_Order"_s;
const QString kPartners = u"/api/v1/models/C_BPartner"_s;
const QString kInvoices = u"/api/v1/models/C_Invoice"_s;

Json js(const char *text)
{
    return Json::parse(text);
}

// Reads the toast history, which init() empties before a test starts, so an empty list means that
// the running test raised no toast up to this point.
QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

// An OrderRecord as the history stores it.
Json storedOrder(qint64 id, const char *created, const char *number)
{
    // The amounts matter: GrandTotal 10.7 less TotalLines 10.0 gives the tax of 0.70 that
    // statusPills() reads from the card. Invoices and the return flag start empty, so a test that
    // needs them sets them on its own copy.
    Json o = js(R"({"id":0,"AD_Org_ID":1000000,"Created":"","DocumentNo":"","DateOrdered":null,"GrandTotal":10.7,
                   "TotalLines":10.0,"refOrderId":null,"DocStatus":"CO",
                   "bpartner":{"id":1000000,"name":"Cliente Contado","location":null,"taxID":null,"phone":null},
                   "doctypetarget":{"id":1000000,"name":"Orden POS","subtype":"WR"},
                   "SalesRep_ID":{"id":1000000,"name":"demo"},"C_OrderLine":[],"C_Invoice":[],"payments":[],
                   "hasActiveReturn":false})");
    o["id"] = id;
    // Written as given and not checked, so a test can pass a text that is no date, such as "bad",
    // to see how the list treats it.
    o["Created"] = created;
    o["DocumentNo"] = number;
    return o;
}

// Builds a receipt with a single invoice that is paid in full, so its total is the applied amount.
// The receipt's own document number stays unset, which makes the card fall back on the allocation
// id. The markup and the accent in the customer's name are there for the page that draws them.
InvoicePaymentReceipt receiptAt(qint64 allocationId, const QDateTime &date, double applied)
{
    InvoicePaymentReceipt r;
    r.allocationId = allocationId;
    r.date = date;
    r.customerName = u"Ferretería <b>El Martillo</b>"_s;
    InvoicePaymentReceiptInvoice inv;
    inv.id = 1;
    inv.documentNo = u"F-1"_s;
    inv.originalAmount = applied;
    inv.appliedAmount = applied;
    r.invoices.push_back(inv);
    return r;
}

} // namespace

// Drives the history from both ends. The query tests call the fetch functions against a simulated
// server and read back the requests it received; the screen tests open the page, wait until it is
// idle and look at its state, its model and the stored pages. Pure rules, such as paging, merging
// and card figures, are called directly without a server. Qt runs init() and cleanup() around each
// test and each data row, so a row starts with an empty store, no toasts and no pages.
class TestHistoryList : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    // The fixture owns the simulator, so the reference holds until cleanup() resets the fixture or
    // another call replaces it. Tests that need no server leave this out. A test that changes the
    // demo's data or arms a failure does so after this call and before the request it is meant
    // for.
    velksim::Simulator &startSim(bool pointOfSale = true)
    {
        fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(fx->sim(), pointOfSale);
        return fx->sim();
    }

    // The history screen on top of a dashboard, as the menu opens it.
    OrderListPageState *openHistory()
    {
        // Replacing the whole stack first gives a known one, DashboardPage under OrderListPage,
        // which the back test compares page by page.
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        // Created without a parent and handed over with the page. The state is destroyed some time
        // after its page closes, as the back test shows, so callers must not keep the pointer past
        // that.
        auto *state = new OrderListPageState();
        Navigator::instance().push(u"OrderListPage"_s, {}, state);
        return state;
    }

    // One flag is not enough to wait for: a load with nothing to show raises _isLoadingHistory,
    // while one that runs behind a stored page raises _isSyncing and leaves the first flag down. A
    // test that waited for one of them could read the state in the middle of the other kind of
    // load.
    static bool idle(OrderListPageState *s)
    {
        return !inside(s)._isLoadingHistory && !inside(s)._isPageLoading && !inside(s)._isSyncing;
    }

private slots:
    void initTestCase()
    {
        // Runs once, before the first test opens a page by its name.
        registerPageStates();
    }
    void init()
    {
        SessionReset::everything();
        CurrentLogMessage::clear();
        ToastMessage::instance().clearHistory();
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        // Pages stored by an earlier test would show at once in the next one and turn its first
        // load into a sync. The box is emptied before the repository is initialized, so that the
        // repository starts from the empty box.
        BoxStore::open(OrderHistoryRepository::kBoxName)->clear();
        test::run(OrderHistoryRepository::instance().initialize());
    }
    void cleanup()
    {
        // Screens close while the simulator still exists, so that no open page outlives the server
        // it talks to. Tests without a simulator come through here too; resetting an empty pointer
        // does nothing.
        test::closeScreens();
        fx.reset();
    }

    // --- the page query ---

    void orderQuery_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("onlyMine");
        QTest::addColumn<qint64>("organization");
        QTest::addColumn<QString>("filter"); // a trailing "*": the filter starts with the text
        // An empty status and an organization of 0 mean "not set": the test body leaves those
        // criteria untouched, so no clause may appear for them. Only the sales clause is left.
        QTest::newRow("default") << "" << "" << "" << false << qint64(0) << "IsSOTrx eq true";
        QTest::newRow("blank texts") << "   " << " \t " << "" << false << qint64(0) << "IsSOTrx eq true";
        // Fixes the order of the clauses: own orders, organization, status, document, customer.
        // The ids inside the last bracket come from the demo's customers, so the expectation ends
        // in the marker and only the start is compared.
        QTest::newRow("every criterion in order")
            << "istmo" << "1023" << "CO" << true << qint64(1000000)
            << "IsSOTrx eq true and SalesRep_ID eq 1000000 and AD_Org_ID eq 1000000 and DocStatus eq 'CO' and "
               "contains(tolower(DocumentNo), '1023') and C_BPartner_ID in (*";
        // A quote inside an OData text literal is written twice. Sent singly, it would end the
        // literal after the o and leave the rest as broken syntax.
        QTest::newRow("quote doubled, lower-cased, trimmed")
            << "" << " O'Brien " << "" << false << qint64(0)
            << "IsSOTrx eq true and contains(tolower(DocumentNo), 'o''brien')";
        // These signs have a meaning in a URL: a bare & would start another parameter and a bare #
        // would cut the query off. The expected text shows that they reach the server as part of
        // the value.
        QTest::newRow("signs arrive as typed")
            << "" << "A&B#1+2%" << "" << false << qint64(0)
            << "IsSOTrx eq true and contains(tolower(DocumentNo), 'a&b#1+2%')";
    }
    // The filter the server received, and the page's other options in their order.
    void orderQuery()
    {
        QFETCH(QString, customer);
        QFETCH(QString, document);
        QFETCH(QString, status);
        QFETCH(bool, onlyMine);
        QFETCH(qint64, organization);
        QFETCH(QString, filter);
        auto &sim = startSim();
        HistorySearchCriteria c;
        c.customerText = customer;
        c.documentText = document;
        // Status and organization are set only when the row gives a value, so the other rows
        // exercise criteria that hold none.
        if (!status.isEmpty())
            c.docStatus = status;
        c.onlyMyMovements = onlyMine;
        if (organization)
            c.organizationId = organization;
        // An offset of 50 asks for the second page, which makes $skip differ from its value on the
        // first page. $top is 50 as well, the size of a page.
        const PagedResult<BookedOrder> page = test::run(fetchOrdersPage(c, 50));
        const auto request = sim.lastRequest(kOrders);
        QVERIFY(request);
        const QString sent = request->queryValue(u"$filter"_s);
        if (filter.endsWith(u'*'))
            QVERIFY2(sent.startsWith(filter.chopped(1)), qPrintable(sent));
        else
            QCOMPARE(sent, filter);
        QStringList names;
        for (const auto &[name, value] : request->query)
            names << name;
        // Compares the complete list of names, so an option that is added, dropped or moved fails
        // here even if the values checked below are right.
        QCOMPARE(names, QStringList({"$top", "$skip", "$filter", "$orderby", "$expand"}));
        QCOMPARE(request->queryValue(u"$top"_s), u"50"_s);
        QCOMPARE(request->queryValue(u"$skip"_s), u"50"_s);
        QCOMPARE(request->queryValue(u"$orderby"_s), u"Created desc"_s);
        QVERIFY(page.items.size() <= 50);
        // The customer text is trimmed before it is judged: three spaces cost no lookup. A real
        // text costs one here, because the lookup for "istmo" ends with its first answer.
        QCOMPARE(sim.countRequests(kPartners), customer.trimmed().isEmpty() ? 0 : 1);
    }

    void defaultPageMapsEveryRow()
    {
        startSim();
        const PagedResult<BookedOrder> page = test::run(fetchOrdersPage({}, 0));
        // rowCount is the number of matches on the server, not the length of this page, so it can
        // exceed the items but not fall below them.
        QVERIFY(page.rowCount >= qint64(page.items.size()));
        QVERIFY(!page.items.empty());
        QCOMPARE(page.items.front().record()["DocStatus"].is_string(), true);
        QCOMPARE(page.items.front().record()["bpartner"].is_object(), true);
        // Neighbours may be equal: two orders created at the same instant have no order that the
        // test could demand.
        for (size_t i = 1; i < page.items.size(); ++i)
            QVERIFY(page.items[i - 1].created() >= page.items[i].created());
    }

    void customerWithoutMatchSendsNoOrderRequest()
    {
        auto &sim = startSim();
        HistorySearchCriteria c;
        // The spaces around the text and the capitals must be gone from the lookup. Split at the
        // quote, the text leaves "o" and "brien", and the longer piece is the one sent.
        c.customerText = u" O'Brien "_s;
        const PagedResult<BookedOrder> page = test::run(fetchOrdersPage(c, 0));
        QVERIFY(page.items.empty());
        QCOMPARE(page.rowCount, qint64(0));
        // With no matching customer there is no id to filter by, so the answer is an empty page
        // with a count of 0, given without asking for orders. Leaving the customer clause out
        // instead would list the orders of all customers.
        QCOMPARE(sim.countRequests(kOrders), 0);
        const auto lookup = sim.lastRequest(kPartners);
        QVERIFY(lookup);
        // the quote never reaches the server: the longest run without one is asked for
        QCOMPARE(lookup->queryValue(u"$filter"_s),
                 u"IsCustomer eq true and (contains(tolower(Name), 'brien') or contains(tolower(Name), 'bríen') or "
                 u"contains(tolower(Name), 'bríén') or contains(tolower(Name), 'bríeñ') or contains(tolower(Name), 'brién') or "
                 u"contains(tolower(Name), 'briéñ') or contains(tolower(Name), 'brieñ') or contains(tolower(TaxID), 'brien'))"_s);
        // Name and TaxID are fetched beside the id because the server was asked for a part of the
        // text only; the whole text is then checked against what came back. A text without a quote
        // needs the id alone, as customerLoopPagesBySkip() shows.
        QCOMPARE(lookup->queryValue(u"$select"_s), u"C_BPartner_ID,Name,TaxID"_s);
        QVERIFY(!lookup->hasQuery(u"$top"_s));
    }

    // A name with an apostrophe is found: of the customers the server gives for "neill", the
    // ones whose name holds the whole text "O'Neill" are kept.
    void apostropheInTheCustomerText()
    {
        auto &sim = startSim();
        auto &partners = sim.table(u"C_BPartner"_s);
        // Both names contain "neill", so the server's answer holds both customers and only the
        // check of the whole text can tell them apart.
        const qint64 oneill = partners.insert(Json{{"Name", "Ferretería O'Neill"}, {"Value", "FON"}, {"IsCustomer", true},
                                                   {"C_BP_Group_ID", 1000000}});
        const qint64 neill = partners.insert(Json{{"Name", "Neill Construcciones"}, {"Value", "NC"}, {"IsCustomer", true},
                                                  {"C_BP_Group_ID", 1000000}});
        // A demo order serves as the pattern, so the new rows carry the fields a real order has.
        // Its id and uid are removed so that the copies do not claim the identity of the original.
        Json base = *sim.table(u"C_Order"_s).get(1000004);
        base.erase("id");
        base.erase("uid");
        for (const auto &[partner, number] : {std::pair{oneill, "ONE-1"}, std::pair{neill, "NEI-1"}}) {
            Json o = base;
            o["C_BPartner_ID"] = partner;
            o["DocumentNo"] = number;
            sim.table(u"C_Order"_s).insert(o);
        }
        HistorySearchCriteria c;
        // Typed in capitals while the stored name has mixed case, so the check made after the
        // lookup must ignore case just as the server's filter does.
        c.customerText = u"O'NEILL"_s;
        const PagedResult<BookedOrder> page = test::run(fetchOrdersPage(c, 0));
        // The count must follow the narrowed customers too. A count of 2 would mean that the order
        // NEI-1 had been counted although it is not shown.
        QCOMPARE(page.rowCount, qint64(1));
        QCOMPARE(page.items.size(), size_t(1));
        QCOMPARE(page.items[0].documentNo(), u"ONE-1"_s);
        // without the quote both are found (with the demo's other Neills)
        const std::vector<qint64> neills = test::run(_fetchHistoryCustomerIds(u"neill"_s));
        // A count of exactly 1 says two things: the customer was found, and its id is not repeated
        // in the list.
        QVERIFY(std::count(neills.begin(), neills.end(), oneill) == 1 && std::count(neills.begin(), neills.end(), neill) == 1);
    }

    // So many customers match a short text that their ids would not fit one request (the
    // server refuses URLs from about 8 KB): the search is split into requests of at most 6 KB,
    // merged, and the pages and the count are those of one search.
    void manyMatchingCustomersSplitTheSearch()
    {
        auto &sim = startSim();
        auto &partners = sim.table(u"C_BPartner"_s);
        std::vector<qint64> ids;
        // 3000 ids with their separators take far more than 6 KB, so the orders of these customers
        // cannot be asked for in one request.
        for (int i = 0; i < 3000; ++i)
            ids.push_back(partners.insert(Json{{"Name", "Cliente Masivo " + std::to_string(10000 + i)},
                                              {"Value", "CM" + std::to_string(i)},
                                              {"IsCustomer", true},
                                              {"C_BP_Group_ID", 1000000}}));
        Json base = *sim.table(u"C_Order"_s).get(1000004);
        base.erase("id");
        base.erase("uid");
        // One order a minute from 08:00 in Panama, so k = 129 falls at 10:09. No two orders share
        // a time, which leaves exactly one right sequence to compare with.
        const QDateTime start(QDate(2026, 3, 2), QTime(8, 0), QTimeZone("America/Panama"));
        QStringList newestFirst;
        for (int k = 0; k < 130; ++k) {
            Json o = base;
            // 1447 has no factor in common with 3000, so the 130 orders go to 130 different
            // customers. The first indexes are 0, 1447, 2894 and 1341, far enough apart that
            // neighbours in time come from different shares and the merge has real work to do.
            o["C_BPartner_ID"] = ids[size_t((k * 1447) % 3000)]; // spread over every share of ids
            o["DocumentNo"] = "MAS-" + std::to_string(k);
            o["Created"] = ustr(start.addSecs(qint64(k) * 60).toString(Qt::ISODate));
            sim.table(u"C_Order"_s).insert(o);
            newestFirst.prepend(u"MAS-"_s + QString::number(k));
        }
        // Forgets what was requested so far, so that the size check below reads only the requests
        // of this search.
        sim.clearRequests();
        HistorySearchCriteria c;
        c.customerText = u"masivo"_s;
        QStringList seen;
        for (int page = 0; page < 3; ++page) {
            // The offsets are 0, 50 and 100, and the 130 orders come as 50, 50 and 30. The count
            // has to be 130 on each page, although it is put together from several answers.
            const PagedResult<BookedOrder> result = test::run(fetchOrdersPage(c, page * kHistoryPageSize));
            QCOMPARE(result.rowCount, qint64(130));
            QCOMPARE(result.items.size(), size_t(page < 2 ? 50 : 30));
            for (const BookedOrder &o : result.items) {
                seen << o.documentNo();
                QVERIFY(o.record()["bpartner"].is_object()); // whole records, as one request gives them
            }
        }
        // Comparing the three pages as one list catches an order that is repeated or lost at a
        // page border, which a check of each page by itself could miss.
        QCOMPARE(seen, newestFirst);
        int orderRequests = 0;
        for (const auto &r : sim.requests()) {
            // Adds up the URL as it travels: base address, path, one byte for the question mark,
            // and the raw query. The raw query is used because escaping makes some characters
            // longer than their decoded form. The customer lookups are measured as well, not only
            // the order requests.
            const qint64 bytes = sim.baseUrl().toUtf8().size() + r.path.toUtf8().size() + 1 + r.rawQuery.size();
            QVERIFY2(bytes <= kHistoryMaxRequestBytes, qPrintable(QString::number(bytes)));
            orderRequests += r.path == kOrders ? 1 : 0;
        }
        // Three pages with one request each would give exactly 3, so a higher number proves the
        // split.
        QVERIFY(orderRequests > 3); // more than one share of ids was asked for
        // the shares of ids, each within the limit
        const auto shares = historyCustomerShares({u"IsSOTrx eq true"_s}, ids, 0, kHistoryMaxRequestBytes);
        QVERIFY(shares.size() > 1);
        size_t total = 0;
        for (const auto &share : shares)
            total += share.size();
        // The sizes of the shares add up to the whole list, so cutting it has neither dropped an
        // id nor added one.
        QCOMPARE(total, ids.size());
    }

    // A document text too long to send is refused with a clear sentence, not with a 414.
    void searchTooLongToSend()
    {
        auto &sim = startSim();
        HistorySearchCriteria c;
        // 7000 digits exceed the limit of 6 KB on their own. The document text belongs to the
        // query whatever the customers are, so splitting by customer ids could not make it fit.
        c.documentText = QString(7000, u'9');
        QString got;
        try {
            test::run(fetchOrdersPage(c, 0));
        } catch (const std::exception &e) {
            got = requestFailureText(e);
        }
        QCOMPARE(got, uiText(u"historySearchTooLong"_s));
        // The refusal comes before anything is sent; the server sees no order request at all.
        QCOMPARE(sim.countRequests(kOrders), 0);
    }

    // The status column also picks the kind of failure: a positive number is the HTTP status to
    // answer with, 0 an answer that cannot be parsed, and -1 a connection dropped before the
    // answer.
    void failuresGiveTheirTexts_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("orders refused") << "" << kOrders << 500 << "No se pudieron cargar las órdenes (500).";
        // Needs a customer text, since without one the lookup is not made and the armed failure
        // would wait unused.
        QTest::newRow("customers refused") << "cliente" << kPartners << 403 << "No se pudieron buscar los terceros (403).";
        QTest::newRow("html page") << "" << kOrders << 0 << "La respuesta del servidor no se pudo leer.";
        QTest::newRow("dropped") << "" << kOrders << -1 << "Se perdió la conexión con el servidor antes de recibir su respuesta.";
    }
    void failuresGiveTheirTexts()
    {
        QFETCH(QString, customer);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, text);
        auto &sim = startSim();
        if (status > 0)
            sim.failNext("GET", path, Failure::withStatus(status));
        else if (status == 0)
            sim.failNext("GET", path, Failure::malformedJson());
        else
            sim.failNext("GET", path, Failure::drop());
        HistorySearchCriteria c;
        c.customerText = customer;
        QString got;
        try {
            test::run(fetchOrdersPage(c, 0));
        } catch (const std::exception &e) {
            // The exception is turned into the text a user reads by the same function that the
            // other failure tests use, so the whole way from transport to sentence is compared.
            got = requestFailureText(e);
        }
        QCOMPARE(got, text);
        // When the customers cannot be read, the search ends there. Asking for orders without the
        // customer clause would show results that do not match the text.
        if (path == kPartners)
            QCOMPARE(sim.countRequests(kOrders), 0);
    }

    // --- the customer lookup ---

    void customerLoopPagesBySkip()
    {
        auto &sim = startSim();
        // 250 matches with answers of 100 rows take three requests, at 0, 100 and 200. No $top is
        // sent, so the size of an answer is left to the server and the loop has to go by $skip and
        // the count.
        for (int i = 0; i < 250; ++i)
            sim.table(u"C_BPartner"_s).insert(Json{{"Name", "Distribuidora Fragmento " + std::to_string(i)},
                                                    {"Value", "FR" + std::to_string(i)},
                                                    {"IsCustomer", true},
                                                    {"C_BP_Group_ID", 1000000}});
        const std::vector<qint64> ids = test::run(_fetchHistoryCustomerIds(u"FRAGMENTO"_s));
        QCOMPARE(ids.size(), size_t(250));
        const auto requests = sim.requestsTo(kPartners);
        QCOMPARE(requests.size(), size_t(3));
        QStringList skips;
        for (const auto &r : requests) {
            QVERIFY(!r.hasQuery(u"$top"_s));
            // The text has no apostrophe, so the server's match is final and neither name nor tax
            // number is needed for a second check.
            QCOMPARE(r.queryValue(u"$select"_s), u"C_BPartner_ID"_s);
            skips << r.queryValue(u"$skip"_s);
        }
        QCOMPARE(skips, QStringList({"0", "100", "200"}));
    }

    void customerLoopStopsAndKeepsIdsOnce_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<int>("requests");
        // The count promises 250 rows while the page brings none. Going by the count alone, the
        // loop would ask for the same offset without end.
        QTest::newRow("an empty page stops it")
            << QByteArray(R"({"row-count":250,"records":[]})") << QByteArray() << QList<qint64>{} << 1;
        // The first page brings 3 of 4 rows, so a second one is asked for; with its 2 rows the
        // total of 5 reaches the count and the loop ends. The row "x" and the repeated 7 count as
        // received although they add no id. An id is accepted under either key and as a numeric
        // text, which gives 7, 5, 9.
        QTest::newRow("a repeated id appears once")
            << QByteArray(R"({"row-count":4,"records":[{"id":7},{"id":5},"x"]})")
            << QByteArray(R"({"row-count":4,"records":[{"C_BPartner_ID":7},{"id":"9"}]})") << QList<qint64>{7, 5, 9} << 2;
        // Without a count there is no sign of further rows, so one answer is taken as the whole.
        // An id that is not a number is left out and does not end the lookup.
        QTest::newRow("no row-count: one page")
            << QByteArray(R"({"records":[{"id":3},{"id":"abc"}]})") << QByteArray() << QList<qint64>{3} << 1;
    }
    void customerLoopStopsAndKeepsIdsOnce()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QList<qint64>, ids);
        QFETCH(int, requests);
        auto &sim = startSim();
        // The failure hook is used here to plant an answer: status 200 with a body of the test's
        // own. Two planted answers are served in the order they were armed.
        sim.failNext("GET", kPartners, Failure::withStatus(200, first));
        if (!second.isEmpty())
            sim.failNext("GET", kPartners, Failure::withStatus(200, second));
        const std::vector<qint64> got = test::run(_fetchHistoryCustomerIds(u"x"_s));
        // The order of the ids is compared too: they stay in the order in which they were first
        // met.
        QCOMPARE(QList<qint64>(got.begin(), got.end()), ids);
        QCOMPARE(sim.countRequests(kPartners), requests);
    }

    // --- the load ---

    void firstOpenShowsTheServersPage()
    {
        auto &sim = startSim();
        // Despite its name this arms no error, only a late answer, so that the loading state lasts
        // long enough to be observed.
        sim.failNext("GET", kOrders, Failure::delay(300));
        auto *s = openHistory();
        int resets = 0;
        connect(s->entries(), &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        // as the page's answer leaves the server, however long the way to it took
        bool loading = false, syncing = true;
        const test::OnAnswer page(sim, kOrders, "GET", [&] {
            loading = inside(s)._isLoadingHistory;
            syncing = inside(s)._isSyncing;
        });
        QTRY_VERIFY_WITH_TIMEOUT(page.seen(), test::kEventWaitMs);
        // With an empty store there is nothing to put under a sync banner, so this opening must
        // count as a load and not as a sync.
        QVERIFY(loading);
        QVERIFY(!syncing);
        QTRY_VERIFY(idle(s));
        QCOMPARE(inside(s)._totalCount, qint64(275)); // the demo's orders and its older history
        QCOMPARE(inside(s)._orders.size(), std::size_t(50));
        QCOMPARE(s->entries()->rowCount(), int(inside(s)._orders.size()));
        // set once: the page the screen stored is not read back from the store to be set again
        QCOMPARE(resets, 1);
        // the first cards as the list draws them: sales, a draft, a quotation, returns voided and
        // not, an order with an active return (the dates, which follow today's, left out)
        Json rows = test::rowsAsJson(*s->entries());
        // Twelve rows are enough to cover the kinds of card listed above; the size was checked
        // before, so the range to erase exists. The dates go because the demo's data follows the
        // current day and a fixed file cannot.
        rows.erase(rows.begin() + 12, rows.end());
        for (Json &row : rows)
            row.erase("dateText");
        VELK_COMPARE_GOLDEN_JSON(rows, u"history_entries/first_rows.json"_s);
        // stored for the next opening
        const auto stored = test::run(OrderHistoryRepository::instance().readPage({}, 0));
        QVERIFY(stored);
        QCOMPARE(stored->orders.size(), inside(s)._orders.size());
        QVERIFY(toastTexts().isEmpty());
    }

    void storedPageFirst_data()
    {
        QTest::addColumn<bool>("serverFails");
        QTest::newRow("then the server's page") << false;
        QTest::newRow("server fails: no toast") << true;
    }
    // A stored page shows at once under the sync banner; the server's page replaces it.
    void storedPageFirst()
    {
        QFETCH(bool, serverFails);
        auto &sim = startSim();
        // Stored under empty criteria and page 0, which is where a newly opened screen looks. The
        // order dates from 2020 and carries a number of its own, so it cannot be mistaken for one
        // of the server's.
        test::run(OrderHistoryRepository::instance().writePage(
            {}, {BookedOrder(storedOrder(42, "2020-01-01T10:00:00-05:00", "OLD-1"))}, 0, {}, 1));
        // Both rows answer 300 ms late; they differ only in whether an error or the real page
        // arrives.
        sim.failNext("GET", kOrders, serverFails ? Failure{500, {}, "application/json", 300} : Failure::delay(300));
        auto *s = openHistory();
        // as the server's page leaves the server, however long the way to it took
        bool syncing = false, loading = true;
        std::vector<BookedOrder> shown;
        const test::OnAnswer page(sim, kOrders, "GET", [&] {
            syncing = inside(s)._isSyncing;
            loading = inside(s)._isLoadingHistory;
            // A copy is taken inside the callback because the server's page replaces these orders
            // soon afterwards.
            shown = inside(s)._orders;
        });
        QTRY_VERIFY_WITH_TIMEOUT(page.seen(), test::kEventWaitMs);
        QVERIFY(syncing);
        QVERIFY(!loading);
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].documentNo(), u"OLD-1"_s);
        QTRY_VERIFY(idle(s));
        // Holds for the failing row as well: while a stored page is on the screen, a failed sync
        // leaves it there and says nothing. failureWithoutStoredPageToasts() covers the case where
        // there is nothing to fall back on.
        QVERIFY(toastTexts().isEmpty());
        if (serverFails) {
            QCOMPARE(inside(s)._orders.size(), size_t(1));
        } else {
            QVERIFY(inside(s)._orders.size() >= 15);
            QVERIFY(inside(s)._orders[0].documentNo() != u"OLD-1"_s);
        }
    }

    void failureWithoutStoredPageToasts()
    {
        auto &sim = startSim();
        sim.failNext("GET", kOrders, Failure::withStatus(500));
        auto *s = openHistory();
        QTRY_VERIFY(idle(s));
        // The toast joins two sentences, what the screen could not do and the reason given by the
        // failed request, and it must appear once.
        QCOMPARE(toastTexts(), QStringList{u"No se pudo actualizar el historial. No se pudieron cargar las órdenes (500)."_s});
        QCOMPARE(s->entries()->rowCount(), 0);
        const HistoryPaging p = s->paging();
        // An empty history still has one page, so the pager has something to name. The range
        // starts at 0 here and not at 1, since there is no first entry.
        QCOMPARE(p.pageCount, 1);
        QCOMPARE(p.start, qint64(0));
        QVERIFY(!p.canNext && !p.canPrevious);
        QCOMPARE(s->rangeText(), u"Mostrando 0–0 de 0 movimientos"_s);
    }

    void returnLookupFailureLogsOnce()
    {
        auto &sim = startSim();
        // Invoices are read only to learn which orders have an active return. The screen must show
        // its orders even if that part cannot be had.
        sim.failNext("GET", kInvoices, Failure{500, {}, "application/json", 0, false, -1});
        auto *s = openHistory();
        QTRY_VERIFY(idle(s));
        sim.clearFailures();
        QVERIFY(!inside(s)._orders.empty());
        // Each order still gets a definite false, so the code that reads the flag does not meet a
        // missing value.
        for (const BookedOrder &o : inside(s)._orders)
            QCOMPARE(o.record()["hasActiveReturn"], Json(false));
        int warnings = 0;
        // The lookup serves the whole page, so its failure is logged once and not once for each of
        // the orders. The message is compared by its beginning, because the reason that follows
        // depends on the failure.
        for (const Json &m : CurrentLogMessage::log)
            if (m["tag"] == Json("fetchActiveReturnOrderIds") && m["level"] == Json("WARNING")) {
                ++warnings;
                QVERIFY(m["message"].get<std::string>().rfind("No se pudo enriquecer el historial con devoluciones: ", 0) == 0);
            }
        QCOMPARE(warnings, 1);
        QVERIFY(toastTexts().isEmpty());
    }

    // A load that is no longer the newest when its answer comes changes nothing.
    void supersededLoadChangesNothing()
    {
        auto &sim = startSim();
        auto *s = openHistory();
        // The opening load must be over first, otherwise it could take the failure that is armed
        // next.
        QTRY_VERIFY(idle(s));
        sim.failNext("GET", kOrders, Failure{500, {}, "application/json", 400});
        const int reads = sim.countRequests(kOrders, "GET");
        auto slow = s->_loadHistory(false, 0, true); // fails late: would toast
        // The armed failure goes to the first order request that arrives. Waiting until the server
        // has counted the slow one makes sure that the second load does not receive it in its
        // place.
        QVERIFY(test::settle([&] { return sim.countRequests(kOrders, "GET") > reads; })); // on its way
        HistorySearchCriteria drafts;
        drafts.docStatus = u"DR"_s;
        // Pending criteria become the applied ones when a load takes them up. The second load uses
        // drafts while the slow one still stands for the unfiltered list, so the two results can
        // be told apart.
        inside(s)._pendingCriteria = drafts;
        test::run(s->_loadHistory(false, 0, true));
        QVERIFY(idle(s));
        const size_t shown = inside(s)._orders.size();
        // Only now is the slow load run to its end, after the newer one has finished. Its late
        // error must not toast, touch the orders, bring back the old criteria or leave a loading
        // flag raised.
        test::run(std::move(slow));
        QCOMPARE(inside(s)._orders.size(), shown);
        QVERIFY(inside(s)._appliedCriteria == drafts);
        for (const BookedOrder &o : inside(s)._orders)
            QCOMPARE(o.docStatus(), u"DR"_s);
        QVERIFY(toastTexts().isEmpty());
        QVERIFY(idle(s));
    }

    // Pages of other criteria never stay in memory beside the new criteria's.
    void newCriteriaDropThePagesInMemory()
    {
        startSim();
        auto *s = openHistory();
        QTRY_VERIFY(idle(s));
        QCOMPARE(inside(s)._pageCache.count(0), size_t(1));
        // Plants a page under the old criteria at an index that the following load does not ask
        // for, so it can only vanish by being dropped, not by being overwritten.
        inside(s)._pageCache[3] = UnifiedHistoryPage{};
        HistorySearchCriteria drafts;
        drafts.docStatus = u"DR"_s;
        inside(s)._pendingCriteria = drafts;
        // Loads page 1 under the new criteria; the planted page 3 would otherwise be shown later
        // as if it belonged to them.
        test::run(s->_loadHistory(false, 1));
        QCOMPARE(inside(s)._pageCache.count(3), size_t(0));
    }

    // A new order stored in the cache (a completed sale) shows first without a server request.
    void storedSaleShowsFirst()
    {
        auto &sim = startSim();
        auto *s = openHistory();
        QTRY_VERIFY(idle(s));
        // Clears the opening's requests, so that a count of 0 at the end means the new sale came
        // from the store alone.
        sim.clearRequests();
        // The current time is written with the offset -05:00, as in the other stored orders. Being
        // the newest entry, the sale belongs at the front without special treatment.
        const QString now = QDateTime::currentDateTime().toOffsetFromUtc(-5 * 3600).toString(Qt::ISODate);
        test::run(OrderHistoryRepository::instance().upsertOrder(BookedOrder(storedOrder(2000000, now.toUtf8().constData(), "NEW-1"))));
        // Nothing tells the screen to reload; it follows the change in the repository by itself,
        // which may take a few turns of the event loop.
        QTRY_COMPARE(inside(s)._orders.front().documentNo(), u"NEW-1"_s);
        QCOMPARE(sim.countRequests(kOrders), 0);
    }

    // The pager needs the orders and the receipts of a search counted apart: a stored page keeps
    // both counts, a sale or a receipt made here adds to its own, and a page stored without them
    // (an earlier version's) gives none, which the pager reads as all orders.
    void storedPagesKeepTheCountsApart()
    {
        startSim();
        auto &repository = OrderHistoryRepository::instance();
        const HistorySearchCriteria all;
        const QDateTime now = QDateTime::currentDateTime();
        // 130 in all, split into 120 orders and 10 receipts. The page holds one of each, so the
        // counts read back cannot have been taken from the length of the page.
        test::run(repository.writePage(all, {BookedOrder(storedOrder(1, "2026-07-01T10:00:00-05:00", "A"))}, 0,
                                       {receiptAt(9, now, 1.0)}, 130, 120, 10));
        auto page = test::run(repository.readPage(all, 0));
        QVERIFY(page);
        QCOMPARE(page->totalCount, qint64(130));
        QCOMPARE(page->orderCount, std::optional<qint64>(120));
        QCOMPARE(page->receiptCount, std::optional<qint64>(10));
        test::run(repository.upsertOrder(BookedOrder(storedOrder(2000001, "2026-07-02T10:00:00-05:00", "NEW-2"))));
        InvoicePaymentReceipt made = receiptAt(2000002, now, 2.0);
        made.customerName = u"Cliente Contado"_s;
        test::run(repository.upsertReceipt(made, std::nullopt));
        page = test::run(repository.readPage(all, 0));
        // One order and one receipt were added, so the total grows by two, to 132, and each kind
        // by one, to 121 and 11.
        QCOMPARE(page->totalCount, qint64(132));
        QCOMPARE(page->orderCount, std::optional<qint64>(121));
        QCOMPARE(page->receiptCount, std::optional<qint64>(11));
        // Left without the two separate counts, as a page stored in the earlier form is. They must
        // read back as absent and not as 0, because 0 would claim that the search has no orders.
        test::run(repository.writePage(all, {}, 1, {}, 130));
        page = test::run(repository.readPage(all, 1));
        QCOMPARE(page->orderCount, std::nullopt);
        const HistoryPaging paging = historyPaging(0, HistoryTotals{page->totalCount, page->orderCount, page->receiptCount},
                                                   50, 0, false);
        // 130 entries read as orders only fill 50, 50 and 30, which makes three pages.
        QCOMPARE(paging.pageCount, 3);
    }

    void refreshReturnsToTheFirstPage()
    {
        startSim();
        auto *s = openHistory();
        QTRY_VERIFY(idle(s));
        // The flag is raised by hand to look like a sync under way. A refresh asked for at that
        // moment must still end with its own indicator down.
        inside(s)._isSyncing = true;
        test::run(s->_refreshHistory());
        QVERIFY(!s->isRefreshing());
        inside(s)._isSyncing = false;
        // Sets a later page directly, without loading it, so that the return to page 0 can only
        // come from the refresh.
        inside(s)._page = 2;
        test::run(s->_refreshHistory());
        QCOMPARE(s->page(), 0);
        QVERIFY(!s->isRefreshing());
    }

    // --- paging ---

    // The pager over (orders, receipts) totals on the server: pages of 50 of each kind at the
    // same offset, so the count is that of the longer kind and the range counts the entries of
    // the pages before. Every order is reachable, every label true.
    void paging_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<qint64>("orderRows");   // -1: only the sum is known (an old stored page)
        QTest::addColumn<qint64>("receiptRows");
        QTest::addColumn<int>("orders");         // on the page
        QTest::addColumn<int>("receipts");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("canPrevious");
        QTest::addColumn<bool>("canNext");
        QTest::newRow("nothing") << 0 << qint64(0) << qint64(0) << 0 << 0 << 1 << qint64(0) << qint64(0) << false << false;
        QTest::newRow("275 orders, page 1") << 0 << qint64(275) << qint64(0) << 50 << 0 << 6 << qint64(1) << qint64(50) << false << true;
        QTest::newRow("275 orders, page 2") << 1 << qint64(275) << qint64(0) << 50 << 0 << 6 << qint64(51) << qint64(100) << true << true;
        QTest::newRow("275 orders, page 3") << 2 << qint64(275) << qint64(0) << 50 << 0 << 6 << qint64(101) << qint64(150) << true << true;
        QTest::newRow("275 orders, page 6") << 5 << qint64(275) << qint64(0) << 25 << 0 << 6 << qint64(251) << qint64(275) << true << false;
        QTest::newRow("exactly 50 orders") << 0 << qint64(50) << qint64(0) << 50 << 0 << 1 << qint64(1) << qint64(50) << false << false;
        // 120 orders need three pages and 30 receipts one, so the longer kind gives 3. The first
        // page shows 50 and 30 together, hence 1 to 80.
        QTest::newRow("120 and 30, page 1") << 0 << qint64(120) << qint64(30) << 50 << 30 << 3 << qint64(1) << qint64(80) << false << true;
        // The page before held 50 orders and all 30 receipts, so this one starts at 81 and its 50
        // orders end at 130. Counting 50 entries a page would give 51 and repeat numbers already
        // used.
        QTest::newRow("120 and 30, page 2") << 1 << qint64(120) << qint64(30) << 50 << 0 << 3 << qint64(81) << qint64(130) << true << true;
        QTest::newRow("120 and 30, page 3") << 2 << qint64(120) << qint64(30) << 20 << 0 << 3 << qint64(131) << qint64(150) << true << false;
        // Here the receipts set the number of pages. Page 1 held the 10 orders and 50 receipts, so
        // page 2 runs from 61 to 100 with the 40 that are left.
        QTest::newRow("more receipts, page 2") << 1 << qint64(10) << qint64(90) << 0 << 40 << 2 << qint64(61) << qint64(100) << true << false;
        QTest::newRow("both full, page 2 of 2") << 1 << qint64(100) << qint64(100) << 50 << 50 << 2 << qint64(101) << qint64(200) << true << false;
        // When the order count is -1, the receipt column carries the known total of both kinds;
        // the test body builds totals without separate counts from it.
        QTest::newRow("sum only, 120") << 0 << qint64(-1) << qint64(120) << 50 << 0 << 3 << qint64(1) << qint64(50) << false << true;
    }
    void paging()
    {
        QFETCH(int, page);
        QFETCH(qint64, orderRows);
        QFETCH(qint64, receiptRows);
        QFETCH(int, orders);
        QFETCH(int, receipts);
        const HistoryTotals totals = orderRows < 0 ? HistoryTotals{receiptRows, std::nullopt, std::nullopt}
                                                   : HistoryTotals{orderRows + receiptRows, orderRows, receiptRows};
        const HistoryPaging p = historyPaging(page, totals, orders, receipts, false);
        QTEST(p.pageCount, "pageCount");
        QTEST(p.start, "start");
        QTEST(p.end, "end");
        QTEST(p.canPrevious, "canPrevious");
        QTEST(p.canNext, "canNext");
        // The same position while a page is loading: both directions are closed, so a second turn
        // cannot start before the first has arrived.
        const HistoryPaging busy = historyPaging(page, totals, orders, receipts, true);
        QVERIFY(!busy.canNext && !busy.canPrevious);
    }

    void rangeTexts()
    {
        Localization::instance().setLanguage(u"es"_s);
        // Two pages come before this one. They held 100 of the 200 orders and all 50 receipts, so
        // the third page starts at 151 and its 50 orders end at 200.
        const HistoryPaging third = historyPaging(2, HistoryTotals{250, 200, 50}, 50, 0, false);
        QCOMPARE(historyRangeText(third, 250, 50, 50, false), u"Mostrando 151–200 de 250 movimientos"_s);
        // A local filter: what it shows of this page, and the total said to be the total.
        QCOMPARE(historyRangeText(third, 250, 12, 50, true),
                 u"Mostrando 12 de 50 cargados en esta página · 250 movimientos en total"_s);
        Localization::instance().setLanguage(u"en"_s);
        QCOMPARE(historyRangeText(third, 250, 12, 50, true),
                 u"Showing 12 of 50 loaded on this page · 250 activities in all"_s);
        // The language belongs to an object shared by the whole program, so it is put back to
        // Spanish, in which the texts of the other tests are written.
        Localization::instance().setLanguage(u"es"_s);
    }

    void mergeSortsNewestFirst()
    {
        const std::vector<Json> orders{storedOrder(1, "2026-07-01T10:00:00-05:00", "A"),
                                       storedOrder(2, "no date", "B"),
                                       storedOrder(3, "2026-07-03T10:00:00-05:00", "C")};
        Json undated = storedOrder(4, "", "D");
        undated.erase("Created");
        std::vector<Json> all = orders;
        all.push_back(undated);
        // Dated 2 July, between the orders of 1 and 3 July, so it must land in the middle. Placing
        // receipts before or after the orders as a block would not pass.
        const auto receipt = receiptAt(9, QDateTime(QDate(2026, 7, 2), QTime(9, 0), QTimeZone(-5 * 3600)), 5);
        const auto merged = mergeHistoryEntries(test::bookedOrdersOf(all), {receipt});
        QStringList order;
        for (const auto &e : merged)
            order << (std::holds_alternative<BookedOrder>(e) ? std::get<BookedOrder>(e).documentNo() : u"R"_s);
        QCOMPARE(order.mid(0, 3), QStringList({"C", "R", "A"}));
        // Entries without a date go to the end, but their order among themselves is left open, so
        // the rest is compared as a set.
        QCOMPARE(QSet<QString>(order.begin() + 3, order.end()), QSet<QString>({"B", "D"}));
    }

    // A sale and receipts in one list, in every zone the terminal may be set to: each time shows
    // the shop's clock (UTC-5) whoever wrote it (the server, or the terminal for a receipt it
    // just made), the list runs by the instant, and a receipt stored and read back keeps both.
    void mixedListInEveryZone_data()
    {
        // the terminal's receipt, made at 08:44 UTC
        test::InZone::addRows("freshText", {u"15/12/2026 03:44 AM"_s, u"15/12/2026 03:44 AM"_s, u"15/12/2026 03:44 AM"_s});
    }
    void mixedListInEveryZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, freshText);
        test::InZone in(zone);
        // Sets the shop's offset directly, as no session is started here that could supply it.
        ShopClock::offsetSeconds = -5 * 3600;
        const Json sale = storedOrder(1, "2026-12-15T03:47:00-05:00", "10239");
        // The instant is fixed in UTC and then expressed in the terminal's zone, the way a receipt
        // made on the spot would carry it. In UTC its wall clock reads 08:44, so sorting by wall
        // clock would wrongly put it above the sale of 03:47.
        const InvoicePaymentReceipt fresh = receiptAt(565, QDateTime(QDate(2026, 12, 15), QTime(8, 44), Qt::UTC).toLocalTime(), 60.5);
        // Passes a receipt through its JSON form and back, as storing it would; neither the
        // instant nor the shown time may move.
        const auto readBack = [](const InvoicePaymentReceipt &r) { return InvoicePaymentReceipt::fromJson(r.toJson()); };
        InvoicePaymentReceipt fromServer = receiptAt(566, *parseIsoDateTimeKeepingOffset(u"2026-12-15T03:50:00-05:00"_s), 5);
        for (const bool stored : {false, true}) {
            const std::vector<InvoicePaymentReceipt> receipts = stored ? std::vector{readBack(fresh), readBack(fromServer)}
                                                                        : std::vector{fresh, fromServer};
            HistoryEntriesModel model;
            model.setEntries(mergeHistoryEntries({BookedOrder(sale)}, receipts), true);
            QStringList shown;
            for (int row = 0; row < model.rowCount(); ++row)
                shown << model.index(row).data(HistoryEntriesModel::SubtitleRole).toString() + u" "_s
                             + model.index(row).data(HistoryEntriesModel::DateRole).toString();
            // Newest first by instant: 03:50, 03:47, 03:44. The receipts show their allocation ids
            // because they have no document number.
            QCOMPARE(shown, (QStringList{u"566 15/12/2026 03:50 AM"_s, u"Orden POS #10239 15/12/2026 03:47 AM"_s, u"565 "_s + freshText}));
        }
    }

    // --- the cards ---

    void menuEntries_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<bool>("isPOS");
        QTest::addColumn<QString>("actions");
        // One order serves two rows, so the difference in their last entry, refund at a point of
        // sale and arc in the back office, comes from the terminal's mode alone.
        const QByteArray completed = R"({"DocStatus":"CO","C_Invoice":[{"id":1}],"hasActiveReturn":false,
            "doctypetarget":{"id":1000000,"name":"Orden POS","subtype":"WR"}})";
        QTest::newRow("completed, point of sale") << completed << true
                                                  << "printTicket printGiftInvoice duplicate convert refund";
        QTest::newRow("completed, back office") << completed << false
                                                << "printTicket printGiftInvoice duplicate convert arc";
        QTest::newRow("draft") << QByteArray(R"({"DocStatus":"DR","C_Invoice":[],"doctypetarget":{"id":1000000}})") << true
                               << "printTicket duplicate convert docComplete";
        // a return takes what earlier returns left (its check says when nothing is left); a
        // credit memo only a sale with no return
        QTest::newRow("active return, point of sale") << QByteArray(R"({"DocStatus":"CO","C_Invoice":[{"id":1}],"hasActiveReturn":true,
            "doctypetarget":{"id":1000000}})") << true << "printTicket duplicate convert refund";
        QTest::newRow("active return, back office") << QByteArray(R"({"DocStatus":"CO","C_Invoice":[{"id":1}],"hasActiveReturn":true,
            "doctypetarget":{"id":1000000}})") << false << "printTicket duplicate convert";
        QTest::newRow("return order") << QByteArray(R"({"DocStatus":"CO","C_Invoice":[{"id":1}],"hasActiveReturn":true,
            "doctypetarget":{"id":1000005,"subtype":{"id":"RM"}}})") << false << "printTicket duplicate convert";
        // Its subtype is that of an ordinary sale; only the type id, equal to the refund type set
        // in the test body, marks it as a return. That is enough to take away the gift invoice and
        // the refund.
        QTest::newRow("the terminal's refund type") << QByteArray(R"({"DocStatus":"CO","C_Invoice":[{"id":1}],
            "doctypetarget":{"id":1000009,"subtype":"WR"}})") << true << "printTicket duplicate convert";
        // Without an invoice there is nothing to refund, while the gift invoice stays on offer for
        // a completed order.
        QTest::newRow("no invoice") << QByteArray(R"({"DocStatus":"CO","C_Invoice":[],"doctypetarget":{"id":1000000}})") << true
                                    << "printTicket printGiftInvoice duplicate convert";
        QTest::newRow("invoices missing, status missing") << QByteArray(R"({})") << false << "printTicket duplicate convert";
    }
    void menuEntries()
    {
        QFETCH(QByteArray, order);
        QFETCH(bool, isPOS);
        QFETCH(QString, actions);
        POS::refundDocTypeId = 1000009;
        // Joined into one text, so the order of the entries is compared along with their presence.
        QCOMPARE(orderMenuActions(BookedOrder(Json::parse(order.toStdString())), isPOS).join(u' '), actions);
    }

    void returnOrder_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<bool>("refundTypeKnown");
        QTest::addColumn<bool>("isReturn");
        QTest::newRow("subtype text") << QByteArray(R"({"doctypetarget":{"id":1,"subtype":"RM"}})") << false << true;
        QTest::newRow("subtype object") << QByteArray(R"({"doctypetarget":{"id":1,"subtype":{"id":"RM","identifier":"Return"}}})") << false << true;
        QTest::newRow("refund type") << QByteArray(R"({"doctypetarget":{"id":1000009,"subtype":"WR"}})") << true << true;
        // The same order as in the row before. Only the terminal's knowledge of its refund type
        // changes the answer, so an unset type must not match an id.
        QTest::newRow("refund type unknown") << QByteArray(R"({"doctypetarget":{"id":1000009,"subtype":"WR"}})") << false << false;
        QTest::newRow("other subtype") << QByteArray(R"({"doctypetarget":{"id":1,"subtype":"SO"}})") << true << false;
        QTest::newRow("no type") << QByteArray(R"({"doctypetarget":null})") << true << false;
    }
    void returnOrder()
    {
        QFETCH(QByteArray, order);
        QFETCH(bool, refundTypeKnown);
        if (refundTypeKnown)
            POS::refundDocTypeId = 1000009;
        else
            POS::refundDocTypeId.reset();
        QTEST(BookedOrder(Json::parse(order.toStdString())).isReturn(), "isReturn");
    }

    void cardFigures_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QString>("subtotal");
        QTest::addColumn<QString>("taxes");
        QTest::addColumn<QString>("total");
        // Taxes are not read from a field but are the difference of the two amounts: 107 less 100
        // gives 7.
        QTest::newRow("numbers") << QByteArray(R"({"TotalLines":100,"GrandTotal":107})") << "100.00" << "7.00" << "107.00";
        QTest::newRow("numeric texts") << QByteArray(R"({"TotalLines":"100","GrandTotal":"107"})") << "100.00" << "7.00" << "107.00";
        QTest::newRow("missing") << QByteArray(R"({})") << "0.00" << "0.00" << "0.00";
        // 1320.92 less 1234.50 is 86.42. Binary fractions make such a difference slightly inexact,
        // so the amounts are compared as formatted, with two decimals.
        QTest::newRow("cents") << QByteArray(R"({"TotalLines":1234.5,"GrandTotal":1320.92})") << "1,234.50" << "86.42" << "1,320.92";
        // A text that is no number and a boolean both count as 0. true must not turn into 1, which
        // would show a total and a tax of 1.00.
        QTest::newRow("unreadable") << QByteArray(R"({"TotalLines":"abc","GrandTotal":true})") << "0.00" << "0.00" << "0.00";
    }
    void cardFigures()
    {
        QFETCH(QByteArray, order);
        const OrderCardFigures f = orderCardFigures(BookedOrder(Json::parse(order.toStdString())));
        QTEST(formatAmount(f.subtotal), "subtotal");
        QTEST(formatAmount(f.taxes), "taxes");
        QTEST(formatAmount(f.total), "total");
    }

    void statusPills_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mainColour");
        QTest::newRow("CO") << "CO" << "Completado" << false;
        // A code without a known name is shown as it stands and gets no colour of its own; the
        // empty colour tells the card to use the main one.
        QTest::newRow("XX") << "XX" << "XX" << true;
        // An empty code stands for an order whose status key is missing altogether, as the test
        // body removes it.
        QTest::newRow("none") << "" << "" << true;
    }
    // Through the model, as the card reads them.
    void statusPills()
    {
        QFETCH(QString, code);
        Localization::instance().setLanguage(u"es"_s);
        Json o = storedOrder(1, "2026-07-01T10:00:00-05:00", "A");
        if (code.isEmpty())
            o.erase("DocStatus");
        else
            o["DocStatus"] = code.toStdString();
        HistoryEntriesModel model;
        model.setEntries({BookedOrder(o)}, true);
        const QModelIndex i = model.index(0);
        QTEST(i.data(HistoryEntriesModel::StatusTextRole).toString(), "text");
        QTEST(i.data(HistoryEntriesModel::StatusColorRole).toString().isEmpty(), "mainColour");
        QCOMPARE(i.data(HistoryEntriesModel::TotalRole).toString(), u"$10.70"_s);
        // The template's 10.7 less 10.0, worked out by the model and formatted with the currency
        // sign.
        QCOMPARE(i.data(HistoryEntriesModel::TaxesRole).toString(), u"$0.70"_s);
    }

    void receiptCard()
    {
        HistoryEntriesModel model;
        model.setEntries({receiptAt(77, QDateTime(QDate(2026, 7, 2), QTime(9, 0), QTimeZone(-5 * 3600)), 1250)}, false);
        const QModelIndex i = model.index(0);
        QCOMPARE(i.data(HistoryEntriesModel::KindRole).toString(), u"receipt"_s);
        QCOMPARE(i.data(HistoryEntriesModel::TotalRole).toString(), u"B/.1,250.00"_s);
        // The receipt has no number of its own and its only invoice is F-1, yet the subtitle names
        // the allocation and not the invoice.
        QCOMPARE(i.data(HistoryEntriesModel::SubtitleRole).toString(), u"77"_s); // blank number: the allocation id
        QVERIFY(i.data(HistoryEntriesModel::ActionsRole).toList().isEmpty());
    }

    // --- the back request ---

    void backFromTheHistoryOpensTheDashboard()
    {
        startSim();
        auto *s = openHistory();
        // Turns null when the page's state is destroyed, which shows that the closed screen is
        // really gone and not just off the stack. The destruction may wait for the event loop,
        // hence the patient check further down.
        QPointer<QObject> guard(s);
        QTRY_VERIFY(idle(s));
        QCOMPARE(Navigator::instance().pages(), QStringList({"DashboardPage", "OrderListPage"}));
        // Reached in two different ways: the history is replaced by a new dashboard, whereas the
        // settings page below is simply taken off the stack.
        QVERIFY(Navigator::instance().requestBack());
        // one dashboard, opened anew (it reads its figures again), however often the round is made
        QCOMPARE(Navigator::instance().pages(), QStringList({"DashboardPage"}));
        QTRY_VERIFY(guard.isNull());
        // Repeating the round shows that the stack does not grow: a dashboard added at each return
        // would soon leave several of them in the list.
        for (int round = 0; round < 3; ++round) {
            Navigator::instance().open(u"OrderListPage"_s);
            QVERIFY(Navigator::instance().requestBack());
            QCOMPARE(Navigator::instance().pages(), QStringList({"DashboardPage"}));
        }
        // a plain page pops
        Navigator::instance().push(u"SettingsPage"_s);
        QVERIFY(Navigator::instance().requestBack());
        QCOMPARE(Navigator::instance().currentPage(), u"DashboardPage"_s);
        // an open dialog takes it alone
        auto question = Dialogs::instance().confirm(Question{}, u"t"_s, u"m"_s);
        Navigator::instance().push(u"SettingsPage"_s);
        // The request is used up by the dialog, so the answer is false and the settings page
        // stays, although it was pushed after the dialog had opened.
        QVERIFY(!Navigator::instance().requestBack());
        QCOMPARE(Navigator::instance().currentPage(), u"SettingsPage"_s);
        Dialogs::instance().dismissAll();
        // Dismissing counts as the answer "no". Running the question to its end also shows that
        // the code waiting for it is released.
        QCOMPARE(test::run(std::move(question)), false);
    }

    // --- the page ---

    void pageLoadsWithoutWarnings_data()
    {
        QTest::addColumn<bool>("pointOfSale");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("loading");
        // Two modes, two themes and two states give eight rows, each named after its combination,
        // such as "pos dark loading".
        for (bool pos : {true, false})
            for (bool dark : {false, true})
                for (bool loading : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(pos ? "pos" : "office", dark ? "dark" : "light",
                                                                            loading ? "loading" : "shown")))
                        << pos << dark << loading;
    }
    void pageLoadsWithoutWarnings()
    {
        QFETCH(bool, pointOfSale);
        QFETCH(bool, dark);
        QFETCH(bool, loading);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        // Set by hand because this test starts no session; the state is filled below without any
        // request to a server.
        POS::isPOS = pointOfSale;
        if (pointOfSale) {
            POS::salesDocTypeId = 1000000;
            POS::salesDocTypeName = u"Orden POS"_s;
        }
        OrderListPageState state;
        // In the loading rows the state stays as it was constructed, so the page is drawn with no
        // entries at all.
        if (!loading) {
            Json returned = storedOrder(2, "2026-07-02T10:00:00-05:00", "R-2");
            returned["doctypetarget"] = js(R"({"id":1000005,"name":"Devolución","subtype":{"id":"RM"}})");
            // The number contains markup, and the order has both an invoice and an active return,
            // so its menu differs from that of the plain order.
            Json withReturn = storedOrder(3, "2026-07-03T10:00:00-05:00", "<i>C</i>");
            withReturn["hasActiveReturn"] = true;
            withReturn["C_Invoice"] = js(R"([{"id":1}])");
            // Gathers the gaps a card has to bear: a date that cannot be read, a status without a
            // name, and no total.
            Json odd = storedOrder(4, "bad", "XX-1");
            odd["DocStatus"] = "XX";
            odd.erase("GrandTotal");
            inside(state)._totalCount = 4;
            inside(state)._isLoadingHistory = false;
            inside(state)._isSyncing = true;
            // Goes through the screen's own method for taking in merged entries, so the model is
            // filled as it is after a real load.
            state._assignHistoryItems(mergeHistoryEntries(
                test::bookedOrdersOf({storedOrder(1, "2026-07-01T10:00:00-05:00", "A-1"), returned, withReturn, odd}),
                {receiptAt(5, QDateTime(QDate(2026, 7, 4), QTime(9, 0), QTimeZone(-5 * 3600)), 1250)}));
        }
        const QStringList warnings = test::loadQmlOffscreen(
            u"OrderListPage"_s, {{"state", QVariant::fromValue<QObject *>(&state)}, {"args", QVariantMap()}}, 300);
        // A binding to a missing property or a value of an unexpected type shows up in QML as a
        // warning and not as an error, so the list of warnings has to be empty. The texts are
        // joined to appear in the failure message.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// The class is declared in a source file and uses Q_OBJECT, so the generated moc code has to be
// included in this same file, after the class. Qt finds the tests through it: the private slots,
// with the _data ones paired by name.
VELK_TEST_MAIN(TestHistoryList)
#include "test_history_list.moc"
