// The history's search: pinned filters, the drawer, the local filter and chips, and the pull to
// refresh.
#include "support/demo.h"
#include "support/state_access.h"
#include "support/booked_orders.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/session.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/theme_switcher.h"
#include "app/toast_message.h"
#include "cache/order_history_repository.h"
#include "history/history_filters.h"
#include "history/history_sync_visuals.h"
#include "history/order_list_page_state.h"
#include "platform/box_store.h"
#include "platform/preferences.h"
#include "platform/reduced_motion.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QTimeZone>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

const QString kOrders = u"/api/v1/models/C_Order"_s;
const QString kPartners = u"/api/v1/models/C_BPartner"_s;

// Lets the tests write their data as JSON text, the form a server answer or a stored list of
// organisations would have.
Json js(const char *text)
{
    return Json::parse(text);
}

// Starts from a complete order and overwrites only what the tests tell apart, so the fixed fields
// (status CO, totals, empty line, invoice and payment lists) are the same for each order built
// here.
Json order(qint64 id, const char *created, const char *number, const char *customer, const char *docType)
{
    Json o = js(R"({"id":0,"Created":"","DocumentNo":"","GrandTotal":10.7,"TotalLines":10.0,"DocStatus":"CO",
                   "bpartner":{"id":1,"name":""},"doctypetarget":{"id":1,"name":""},"C_OrderLine":[],
                   "C_Invoice":[],"payments":[],"hasActiveReturn":false})");
    o["id"] = id;
    o["Created"] = created;
    o["DocumentNo"] = number;
    o["bpartner"]["name"] = customer;
    // A null document type removes the whole key instead of leaving an empty name. Order 4 of
    // mixedPage goes this way, and the chips tests rely on it adding no chip of its own.
    if (docType)
        o["doctypetarget"]["name"] = docType;
    else
        o.erase("doctypetarget");
    return o;
}

// Builds a receipt dated at 9:00 on the given day of July 2026, five hours behind UTC like the
// orders' Created texts, so the two kinds merge by date without an offset shifting one of them. A
// null number leaves documentNo unset, the case in which the search falls back to the allocation
// id.
InvoicePaymentReceipt receipt(qint64 allocationId, int day, const char *customer, const char *number)
{
    InvoicePaymentReceipt r;
    r.allocationId = allocationId;
    r.date = QDateTime(QDate(2026, 7, day), QTime(9, 0), QTimeZone(-5 * 3600));
    r.customerName = QString::fromUtf8(customer);
    if (number)
        r.documentNo = QString::fromUtf8(number);
    return r;
}

// A page of four orders of two document types (and one without) and two receipts.
std::vector<HistoryEntry> mixedPage()
{
    // The dates descend from order 1 (10 July) to receipt 52 (5 July), so the merged page reads
    // o1, o2, o3, o4, r51, r52. The letters "ist" sit in a customer's name (o1), in a document
    // number (o3) and in capitals in a receipt's customer (r51), which lets one search text cover
    // all three matches.
    return mergeHistoryEntries(test::bookedOrdersOf(
        {order(1, "2026-07-10T10:00:00-05:00", "A-100", "Ferretería Istmo", "Orden POS"),
         order(2, "2026-07-09T10:00:00-05:00", "B-200", "Juan Pérez", "Orden de venta"),
         order(3, "2026-07-08T10:00:00-05:00", "C-ist", "María Gómez", "Orden POS"),
         order(4, "2026-07-07T10:00:00-05:00", "D-400", "Pedro Ruiz", nullptr)}),
        {receipt(51, 6, "Almacén ISTMO", "REC-9"), receipt(52, 5, "Luis Díaz", nullptr)});
}

// "o<id>" for an order, "r<allocation>" for a receipt, in the order shown.
QStringList shownIds(OrderListPageState &s)
{
    // Reads the model's entries after the text filter and the chip have been applied, not the page
    // as it was assigned. An entry that is no receipt is taken as an order, and its id must be set
    // because it is dereferenced without a check.
    QStringList out;
    for (const HistoryEntry &e : s.entries()->entries()) {
        if (const auto *r = std::get_if<InvoicePaymentReceipt>(&e))
            out << u"r"_s + QString::number(r->allocationId);
        else
            out << u"o"_s + QString::number(*std::get<BookedOrder>(e).id());
    }
    return out;
}

// The filter of the last page request of the orders (the return checks ask the same model).
QString lastPageFilter(velksim::Simulator &sim)
{
    // Each matching request overwrites the one before, so the last one stands. With no page
    // request at all the result is an empty string, which no comparison in these tests accepts.
    QString filter;
    for (const auto &request : sim.requestsTo(kOrders)) {
        const QString f = request.queryValue(u"$filter"_s);
        if (f.startsWith(u"IsSOTrx eq true"_s))
            filter = f;
    }
    return filter;
}

// Gives the two fixed chips a stable key in place of their displayed text and the document type
// chips their own name, so a test can look up either kind with chipRow.
QStringList chipTexts(OrderListPageState &s)
{
    QStringList out;
    for (const HistoryChip &c : s.chips()->chips())
        out << (c.kind == HistoryChip::Kind::All ? u"all"_s
                : c.kind == HistoryChip::Kind::InvoicePayments ? u"invoicePayments"_s : c.name);
    return out;
}

// Gives -1 when no chip has the text. chipKeptAcrossPages uses that to prove that a chip has left
// the row.
int chipRow(OrderListPageState &s, const QString &text)
{
    return int(chipTexts(s).indexOf(text));
}

} // namespace

// Tests that need a server call startSim first and then open the page through the navigator. The
// others build an OrderListPageState, or just its search or sync card, on the stack and set its
// fields through inside(), so fx stays empty for them.
class TestHistorySearch : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    // Has to run before a key is computed or a page opened, because both use the session it sets
    // up. The returned simulator belongs to fx and lives until cleanup.
    velksim::Simulator &startSim()
    {
        fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(fx->sim(), false);
        // Replaces the session's organisations with two known ones. The pinned filter rows depend
        // on it: 1000000 and 1000001 exist, while 999 counts as vanished.
        UserData::organizations = js(R"([{"id":1000000,"name":"Casa Matriz"},{"id":1000001,"name":"Bella Vista"}])");
        return fx->sim();
    }

    // Returns straight after the push, without waiting for the first page, so a caller can look at
    // the state before any answer has been handled. replaceAll takes the earlier pages off first,
    // which is why the tests go on with the new pointer and drop the old one.
    OrderListPageState *openHistory()
    {
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        auto *state = new OrderListPageState();
        Navigator::instance().push(u"OrderListPage"_s, {}, state);
        return state;
    }

    // The first load, a page change and a sync each have their own flag, and one may be down while
    // another is still up. Only with all three down are the applied criteria and the orders
    // settled enough to compare.
    static bool idle(OrderListPageState *s)
    {
        return !inside(s)._isLoadingHistory && !inside(s)._isPageLoading && !inside(s)._isSyncing;
    }

    // Returns null on a timeout instead of failing by itself: QVERIFY contains a plain return and
    // cannot be used in a function that returns a value. Callers therefore check the pointer
    // before using it.
    OrderListPageState *openIdle()
    {
        auto *s = openHistory();
        if (!QTest::qWaitFor([s] { return idle(s); }, velk::test::kEventWaitMs))
            return nullptr;
        return s;
    }

    // Reads under the key of the session as it is at the time of the call, so a test that changes
    // the role or the user afterwards would look at another entry.
    static std::optional<QString> stored(OrderListPageState *s)
    {
        return Preferences::instance().getString(s->search()->_pinnedFiltersKey());
    }

private slots:
    // Runs once, before the first test. The navigator and the QML loading tests name their pages
    // by text.
    void initTestCase()
    {
        registerPageStates();
    }
    void init()
    {
        // Runs before each test and each data row. The session, the navigator, the preferences and
        // the reduced motion setting are shared by the whole process, so whatever one row leaves
        // in them would reach the next.
        SessionReset::everything();
        ToastMessage::instance().clearHistory();
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        Preferences::instance().clear();
        ReducedMotion::instance().setForTesting(std::nullopt);
        // The box is emptied before the repository is initialised, so that it starts from an empty
        // store and not from orders an earlier row has saved.
        BoxStore::open(OrderHistoryRepository::kBoxName)->clear();
        test::run(OrderHistoryRepository::instance().initialize());
    }
    void cleanup()
    {
        // Qt Test calls this after a failed test too. The screens go before the simulator they
        // talk to, so no page is left waiting on a server that has been destroyed.
        test::closeScreens();
        fx.reset();
    }

    // --- pinned filters ---

    void pinnedFiltersKeyText_data()
    {
        // Qt Test runs a function once for each row of the function with the same name and _data
        // at its end, with init and cleanup around each run. Columns are fetched by name and must
        // have exactly the type declared here, hence the explicit qint64 values.
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("client");
        QTest::addColumn<qint64>("role");
        QTest::addColumn<qint64>("user"); // 0: not set
        QTest::addColumn<QString>("key");
        QTest::newRow("all set") << "https://erp.example:8443" << qint64(11) << qint64(102) << qint64(100)
                                 << "order_history_filters_v1|https://erp.example:8443|11|102|100";
        QTest::newRow("user unset") << "https://erp.example" << qint64(11) << qint64(102) << qint64(0)
                                    << "order_history_filters_v1|https://erp.example|11|102|null";
        // A missing value is written as the word null and not left out, so the key keeps the same
        // number of parts and a missing client cannot be mistaken for a missing role.
        QTest::newRow("nothing set") << "" << qint64(0) << qint64(0) << qint64(0)
                                     << "order_history_filters_v1|null|null|null|null";
    }
    void pinnedFiltersKeyText()
    {
        QFETCH(QString, url);
        QFETCH(qint64, client);
        QFETCH(qint64, role);
        QFETCH(qint64, user);
        QFETCH(QString, key);
        // Turns the table's 0 into an unset value, since the rows hold plain numbers and the key
        // function takes optionals.
        const auto opt = [](qint64 v) { return v ? std::optional<qint64>(v) : std::nullopt; };
        QCOMPARE(pinnedFiltersKey(url.isEmpty() ? std::nullopt : std::optional<QString>(url), opt(client), opt(role),
                                  opt(user)),
                 key);
        // the screen's key is made of the session's values
        Base::url = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
        Token::clientId = opt(client);
        Token::roleId = opt(role);
        UserData::id = opt(user);
        // A page state that was never pushed is enough here: the key depends on the session alone
        // and not on a loaded page.
        QCOMPARE(OrderListPageState().search()->_pinnedFiltersKey(), key);
    }

    void pinnedAtStart_data()
    {
        QTest::addColumn<QString>("stored");   // "" nothing; "#int" an entry of another type
        QTest::addColumn<QString>("criteria"); // the starting criteria
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("after");    // the entry afterwards; "" none
        // The criteria are compared as text, so the order of the fields counts as well as their
        // values. Unset choices are written as null and empty texts as "", with no field left out.
        const QString empty =
            u"{\"customerText\":\"\",\"documentText\":\"\",\"docStatus\":null,\"onlyMyMovements\":false,\"organizationId\":null}"_s;
        const QString known =
            u"{\"customerText\":\"Istmo\",\"documentText\":\"\",\"docStatus\":\"CO\",\"onlyMyMovements\":true,\"organizationId\":1000001}"_s;
        QTest::newRow("nothing stored") << "" << empty << false << "";
        QTest::newRow("an object") << known << known << true << known;
        // Fields are read one by one. The organisation given as the text "1000000" is taken as a
        // number, the flag given as the text "true" counts as false, and missing texts become
        // empty. The stored entry is not rewritten for that.
        QTest::newRow("loose object") << R"({"docStatus":"DR","organizationId":"1000000","onlyMyMovements":"true"})"
                                      << u"{\"customerText\":\"\",\"documentText\":\"\",\"docStatus\":\"DR\",\"onlyMyMovements\":false,\"organizationId\":1000000}"_s
                                      << true << R"({"docStatus":"DR","organizationId":"1000000","onlyMyMovements":"true"})";
        // Valid JSON that is no object gives no filters and is left in place. Only an entry that
        // cannot be decoded, or one that is not a text, is removed.
        QTest::newRow("array: ignored, kept") << "[1,2]" << empty << false << "[1,2]";
        QTest::newRow("number: ignored, kept") << "42" << empty << false << "42";
        QTest::newRow("undecodable: removed") << "{not json" << empty << false << "";
        QTest::newRow("another type: removed") << "#int" << empty << false << "";
        // Organisation 999 is not among those of startSim, so it is dropped and the entry is
        // written again without it. The criteria end up empty, yet pinned stays true because an
        // entry still exists.
        QTest::newRow("vanished organisation: dropped, rewritten")
            << R"({"customerText":"","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":999})"
            << empty << true << empty;
    }
    // The criteria a new screen starts with, and what becomes of the stored entry.
    void pinnedAtStart()
    {
        QFETCH(QString, stored);
        QFETCH(QString, criteria);
        QFETCH(bool, pinned);
        QFETCH(QString, after);
        startSim();
        // Computed after startSim, which sets the session's values, and the entry is written
        // before the page opens, since the page reads it when it starts.
        const QString key = pinnedFiltersKey(Base::url, Token::clientId, Token::roleId, UserData::id);
        if (stored == u"#int")
            Preferences::instance().setInt(key, 7);
        else if (!stored.isEmpty())
            Preferences::instance().setString(key, stored);
        auto *s = openIdle();
        QVERIFY(s);
        QCOMPARE(QString::fromStdString(dumpJson(s->search()->pending().toJson())), criteria);
        // The drawer's pending criteria and those the list was loaded with must agree after the
        // start. Otherwise the drawer would show filters that the list does not follow.
        QVERIFY(inside(s)._appliedCriteria == s->search()->pending());
        QCOMPARE(inside(s)._hasPinnedFilters, pinned);
        QCOMPARE(s->hasCriteria(), !inside(s)._appliedCriteria.isEmpty());
        QCOMPARE(inside(s)._customerTextController.text(), s->search()->pending().customerText);
        QCOMPARE(Preferences::instance().getString(key).value_or(QString()), after);
        // Checked separately because getString with value_or gives an empty text for a missing
        // entry and cannot tell it from one stored empty.
        QCOMPARE(Preferences::instance().contains(key), !after.isEmpty());
    }

    // Pin and apply, a new screen, clear, reset.
    void pinClearAndReset()
    {
        auto &sim = startSim();
        auto *s = openIdle();
        QVERIFY(s);
        QVERIFY(!s->search()->hasPinnedFilters());
        s->search()->openSearch();
        QVERIFY(s->search()->drawerOpen());
        s->search()->setPendingDocStatus(u"CO"_s);
        s->search()->setPendingOnlyMyMovements(true);
        s->search()->pinFilters();
        QVERIFY(!s->search()->drawerOpen());
        // Being idle is not enough to wait for, as the page may still be idle from before the
        // search. Together with the applied status it shows that the new page has arrived.
        QTRY_VERIFY(idle(s) && inside(s)._appliedCriteria.docStatus == std::optional<QString>(u"CO"_s));
        QCOMPARE(stored(s), std::optional<QString>(
            uR"({"customerText":"","documentText":"","docStatus":"CO","onlyMyMovements":true,"organizationId":null})"_s));
        QVERIFY(s->search()->hasPinnedFilters());
        QVERIFY(s->hasCriteria());
        // Shows that the filters reached the server: the own movements flag becomes a condition on
        // SalesRep_ID and the status one on DocStatus.
        const QString sent = lastPageFilter(sim);
        QVERIFY2(sent.contains(u"SalesRep_ID eq "_s) && sent.contains(u"DocStatus eq 'CO'"_s), qPrintable(sent));

        // a new screen starts with them, pinned, the dot shown once its first page is
        s = openHistory();
        // Nothing has run the event loop since the page was pushed, so this sees the state before
        // its first page. The criteria are pinned already but not yet applied.
        QVERIFY(!s->hasCriteria());
        QTRY_VERIFY(idle(s));
        QVERIFY(s->hasCriteria());
        QVERIFY(s->search()->hasPinnedFilters());
        QCOMPARE(inside(s)._appliedCriteria.docStatus, std::optional<QString>(u"CO"_s));
        QVERIFY(inside(s)._appliedCriteria.onlyMyMovements);
        for (const BookedOrder &o : inside(s)._orders)
            QCOMPARE(o.docStatus(), u"CO"_s);

        // clear: no filters, the entry stays for the next opening
        s->search()->openSearch();
        s->search()->clearSearch();
        QTRY_VERIFY(idle(s) && inside(s)._appliedCriteria.isEmpty());
        QVERIFY(!s->hasCriteria());
        QVERIFY(stored(s));
        QVERIFY(s->search()->hasPinnedFilters());
        // An exact comparison, not a search for a part: without criteria the base condition is all
        // that may be sent.
        QCOMPARE(lastPageFilter(sim), u"IsSOTrx eq true"_s);

        // reset: the entry goes and the list reloads without filters
        s->search()->openSearch();
        // An edit that was never applied. The reset has to discard it along with the pinned entry,
        // which the check of the pending criteria below confirms.
        s->search()->setPendingDocStatus(u"DR"_s);
        s->search()->resetPinnedFilters();
        QTRY_VERIFY(idle(s) && !s->search()->hasPinnedFilters());
        QVERIFY(!stored(s));
        QVERIFY(inside(s)._appliedCriteria.isEmpty() && s->search()->pending().isEmpty());
        // Opening once more shows that the reset reached the preferences and not just the page
        // that asked for it.
        s = openIdle();
        QVERIFY(s);
        QVERIFY(inside(s)._appliedCriteria.isEmpty());
        QVERIFY(!s->search()->hasPinnedFilters());
    }

    // One row for each part of the key. Changing a single part must be enough to hide filters
    // pinned under the old one.
    void otherScopesGetNoPins_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("role") << "role";
        QTest::newRow("client") << "client";
        QTest::newRow("server") << "server";
        QTest::newRow("user") << "user";
    }
    void otherScopesGetNoPins()
    {
        QFETCH(QString, change);
        startSim();
        const QString pinned =
            uR"({"customerText":"","documentText":"","docStatus":"CO","onlyMyMovements":true,"organizationId":null})"_s;
        // Stored under the original session. The change comes afterwards, so the read below looks
        // under a key that differs in one part only; for the server a single added slash makes the
        // difference.
        Preferences::instance().setString(pinnedFiltersKey(Base::url, Token::clientId, Token::roleId, UserData::id), pinned);
        if (change == u"role")
            Token::roleId = *Token::roleId + 1;
        else if (change == u"client")
            Token::clientId = *Token::clientId + 1;
        else if (change == u"user")
            UserData::id = *UserData::id + 1;
        else
            Base::url = *Base::url + u"/"_s;
        // The stored filters are read directly, without opening a page, so no request is sent
        // under the altered session.
        OrderListPageState probe;
        const QString other = probe.search()->_pinnedFiltersKey();
        const PinnedFiltersRead read = probe.search()->readStoredPinnedFilters(UserData::organizations);
        QVERIFY(!read.pinned);
        QVERIFY(read.criteria.isEmpty());
        // Reading under the other key must not create an entry there. The count of one on the next
        // line shows that the original entry was neither moved nor removed.
        QVERIFY(!Preferences::instance().contains(other));
        QCOMPARE(Preferences::instance().keys().size(), 1);
    }

    // A customer text typed with spaces around it is stored and sent trimmed.
    void customerTextTrimmed()
    {
        auto &sim = startSim();
        auto *s = openIdle();
        QVERIFY(s);
        s->search()->openSearch();
        // Setting the field's text updates the pending criteria at once, already trimmed, so the
        // stored entry and the request both get the short form.
        inside(s)._customerTextController.setText(u"  Istmo  "_s);
        QCOMPARE(s->search()->pending().customerText, u"Istmo"_s);
        s->search()->pinFilters();
        QTRY_VERIFY(idle(s) && !inside(s)._appliedCriteria.isEmpty());
        QCOMPARE(stored(s), std::optional<QString>(
            uR"({"customerText":"Istmo","documentText":"","docStatus":null,"onlyMyMovements":false,"organizationId":null})"_s));
        // The customer text is looked up with a request to the partners, not in the orders' own
        // filter. It is sent in lower case because the condition compares it with the lowered
        // name: "Istmo" goes out as 'istmo'.
        const QString sent = sim.lastRequest(kPartners)->queryValue(u"$filter"_s);
        QVERIFY2(sent.contains(u"contains(tolower(Name), 'istmo')"_s), qPrintable(sent));
    }

    // --- the drawer ---

    // While a page loads with nothing to show, search, Enter, clear, pin and reset do nothing.
    void drawerRefusedWhileAPageLoads()
    {
        auto &sim = startSim();
        const QString key = pinnedFiltersKey(Base::url, Token::clientId, Token::roleId, UserData::id);
        // A short entry with a single field. Pinning would write all five fields and a reset would
        // remove the entry, so finding this exact text again rules out both.
        Preferences::instance().setString(key, u"{\"docStatus\":\"CO\"}"_s);
        auto *s = openIdle();
        QVERIFY(s && s->search()->hasPinnedFilters());
        // the page's answer held by the server until the drawer has been tried
        sim.failNext("GET", kOrders, Failure::heldUntilReleased(Failure::delay(0)));
        // A failing check returns from the test at once. The guard still lets the held answer go
        // in that case, so the page is not closed with its request pending.
        const auto letGo = qScopeGuard([&sim] { sim.releaseHeld(); });
        s->nextPage();
        // Waits for the page's flag and for the server holding the request. With the flag alone,
        // releaseHeld might run before there is anything to release.
        QTRY_VERIFY(inside(s)._isPageLoading && sim.heldCount() == 1);
        // Opening the drawer and editing in it stay possible during the load. Only the actions
        // that would start another load or touch the stored entry are refused.
        s->search()->openSearch();
        s->search()->setPendingDocStatus(u"DR"_s);
        s->search()->submitSearch(); // the search button and Enter in either field
        s->search()->clearSearch();
        s->search()->pinFilters();
        s->search()->resetPinnedFilters();
        QVERIFY(s->search()->drawerOpen());
        QCOMPARE(stored(s), std::optional<QString>(u"{\"docStatus\":\"CO\"}"_s));
        // Clearing would have emptied this choice, so its survival shows that the clear was
        // refused as well.
        QCOMPARE(s->search()->pending().docStatus, std::optional<QString>(u"DR"_s));
        sim.releaseHeld();
        QTRY_VERIFY(idle(s));
        // The page that was under way finishes with the criteria it was asked for. CO is applied
        // although the drawer already holds DR, and no request with DR has been sent. Pages count
        // from 0, so this is the second one.
        QCOMPARE(s->page(), 1);
        QCOMPARE(inside(s)._appliedCriteria.docStatus, std::optional<QString>(u"CO"_s));
        QCOMPARE(lastPageFilter(sim), u"IsSOTrx eq true and DocStatus eq 'CO'"_s);
        // once the page is in, the search goes
        s->search()->submitSearch();
        QVERIFY(!s->search()->drawerOpen());
        QTRY_VERIFY(idle(s) && inside(s)._appliedCriteria.docStatus == std::optional<QString>(u"DR"_s));
        // A search starts again at the first page, since the old page number means nothing in a
        // different result.
        QCOMPARE(s->page(), 0);
    }

    // Close and cancel throw the edits away; a tap beside the drawer or the back request leave
    // them for the next page change.
    void drawerEdits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("tap beside") << "dismiss" << true;
        QTest::newRow("back request") << "back" << true;
    }
    void drawerEdits()
    {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        startSim();
        auto *s = openIdle();
        QVERIFY(s);
        s->search()->openSearch();
        s->search()->setPendingDocStatus(u"CO"_s);
        s->search()->setPendingOrganization(1000000);
        // An empty variant takes back the organisation chosen just before. The kept rows check
        // after the page change that no organisation was applied.
        s->search()->setPendingOrganization(QVariant()); // "all organisations"
        inside(s)._documentTextController.setText(u" 10 "_s);
        QCOMPARE(s->search()->pending().documentText, u"10"_s);
        if (how == u"cancel")
            s->search()->cancelSearch();
        else if (how == u"dismiss")
            s->search()->drawerDismissed();
        else
            QVERIFY(Navigator::instance().requestBack());
        QVERIFY(!s->search()->drawerOpen());
        // The back request must be used up by the drawer: it closes, and the page itself stays on
        // top.
        QCOMPARE(Navigator::instance().currentState(), s);
        QCOMPARE(s->search()->pending().isEmpty(), !kept);
        QCOMPARE(inside(s)._documentTextController.text().isEmpty(), !kept);
        inside(s)._documentTextController.clear(); // the document number would match no order
        s->nextPage();
        QTRY_VERIFY(idle(s) && s->page() == 1);
        if (kept) {
            // the page change asked for the pending criteria
            QCOMPARE(inside(s)._appliedCriteria.docStatus, std::optional<QString>(u"CO"_s));
            QVERIFY(!inside(s)._appliedCriteria.organizationId);
            // Without this the loop below would also pass on a page with no orders.
            QVERIFY(!inside(s)._orders.empty());
            for (const BookedOrder &o : inside(s)._orders)
                QCOMPARE(o.docStatus(), u"CO"_s);
        } else {
            QVERIFY(inside(s)._appliedCriteria.isEmpty());
        }
        // opening again starts from the applied criteria
        s->search()->openSearch();
        // Pending edits do not outlive a new opening. openSearch copies the applied criteria over
        // them, whatever the last closing left behind.
        QVERIFY(s->search()->pending() == inside(s)._appliedCriteria);
        s->search()->cancelSearch();
    }

    // The drawer reaches the list only through its contract: its buttons are refused while a
    // page loads, a search loads the first page once and closes the drawer, and opening starts
    // from the criteria the list applied.
    void drawerWorksThroughItsScreen()
    {
        // The callbacks below hold references to these locals. They are declared before the
        // search, so they are destroyed after it and stay valid for as long as it can call them.
        bool loading = true;
        int loads = 0;
        HistorySearchCriteria applied;
        applied.docStatus = u"CO"_s;
        applied.customerText = u"Istmo"_s;
        OrderListSearchScreen screen;
        screen.shown = [] { return true; };
        screen.pageLoading = [&] { return loading; };
        screen.applied = [&] { return applied; };
        // Stands in for the list's load: it counts the call and finishes at once, without changing
        // the applied criteria.
        screen.loadFirstPage = [&]() -> QCoro::Task<void> {
            ++loads;
            co_return;
        };
        OrderListSearch search(std::move(screen), nullptr);
        search.openSearch();
        QVERIFY(search.drawerOpen());
        QCOMPARE(search.pendingDocStatus(), QVariant(u"CO"_s));
        QCOMPARE(search.customerText()->text(), u"Istmo"_s);
        // Takes the status away while the applied criteria still hold CO, so the two differ for
        // the rest of the test.
        search.setPendingDocStatus(QVariant());
        search.submitSearch();
        search.clearSearch();
        QCOMPARE(loads, 0);
        QVERIFY(search.drawerOpen());
        loading = false;
        search.submitSearch();
        // The count is waited for, so the test does not depend on whether the search starts the
        // load at once or on a later turn of the event loop.
        QTRY_COMPARE(loads, 1);
        QVERIFY(!search.drawerOpen());
        QVERIFY(!search.pending().docStatus);
        search.openSearch();
        // CO is back because this fake load never updated applied. It shows that the drawer starts
        // from what the list reports and not from what was last submitted.
        QCOMPARE(search.pendingDocStatus(), QVariant(u"CO"_s));
        search.cancelSearch();
        QVERIFY(!search.drawerOpen());
    }

    // --- the local filter ---

    void localFilter_data()
    {
        // The rows run over mixedPage. A text matches customer names and document numbers without
        // regard to case, and a chip narrows the entries further, so with both set an entry has to
        // pass both.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("chip"); // "" all
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing") << "" << "" << QStringList{"o1", "o2", "o3", "o4", "r51", "r52"};
        QTest::newRow("only spaces") << "   " << "" << QStringList{"o1", "o2", "o3", "o4", "r51", "r52"};
        QTest::newRow("three letters, any case") << "IsT" << "" << QStringList{"o1", "o3", "r51"};
        QTest::newRow("document number") << "b-2" << "" << QStringList{"o2"};
        QTest::newRow("receipt number") << "rec-9" << "" << QStringList{"r51"};
        // Receipt 52 has no number, so its allocation id is searched instead. A search for "52"
        // would show nothing if only the numbers were looked at.
        QTest::newRow("receipt without number: allocation") << "52" << "" << QStringList{"r52"};
        QTest::newRow("accents kept") << "PÉREZ" << "" << QStringList{"o2"};
        QTest::newRow("payments chip hides orders") << "" << "invoicePayments" << QStringList{"r51", "r52"};
        // Order 4 has no document type and disappears under this chip, as both receipts do.
        QTest::newRow("type chip hides receipts") << "" << "Orden POS" << QStringList{"o1", "o3"};
        QTest::newRow("chip and text") << "istmo" << "Orden POS" << QStringList{"o1"};
        QTest::newRow("payments and text") << "istmo" << "invoicePayments" << QStringList{"r51"};
    }
    void localFilter()
    {
        QFETCH(QString, text);
        QFETCH(QString, chip);
        QFETCH(QStringList, shown);
        OrderListPageState s;
        // The total comes from the server's count in real use and is set by hand here, because the
        // range text names it next to the number of loaded entries.
        inside(s)._totalCount = 6;
        s._assignHistoryItems(mixedPage());
        // The spies are connected after the page is assigned, so they count only the signals that
        // the text and the chip cause.
        QSignalSpy chips(&s, &OrderListPageState::chipsChanged);
        QSignalSpy paging(&s, &OrderListPageState::pagingChanged);
        inside(s)._localFilterController.setText(text);
        if (!chip.isEmpty())
            s.chooseChip(chipRow(s, chip), true);
        QCOMPARE(shownIds(s), shown);
        // Spaces alone do not count as a filter. That row must keep the plain range text and send
        // no paging signal.
        const bool filtered = !text.trimmed().isEmpty() || !chip.isEmpty();
        // With "IsT" three of the six entries remain, giving "Mostrando 3 de 6 cargados en esta
        // página"; without a filter the text gives the range 1–6 instead.
        QCOMPARE(s.rangeText(), filtered ? u"Mostrando %1 de 6 cargados en esta página · 6 movimientos en total"_s.arg(shown.size())
                                         : u"Mostrando 1–6 de 6 movimientos"_s);
        QCOMPARE(!paging.isEmpty(), filtered);
        if (!chip.isEmpty()) {
            QVERIFY(!chips.isEmpty());
            const QModelIndex i = s.chips()->index(chipRow(s, chip));
            QVERIFY(s.chips()->data(i, HistoryChipsModel::SelectedRole).toBool());
        }
        // "all" brings every entry back to the text's filter
        s.chooseChip(0, true);
        QVERIFY(!inside(s)._docTypeFilter);
    }

    // Orders 1 and 3 share a type and give one chip, and the order without a type gives none. The
    // payments chip needs a receipt on the page, and an empty page has no chips at all, not even
    // "all".
    void chips_data()
    {
        QTest::addColumn<bool>("withReceipts");
        QTest::addColumn<bool>("withOrders");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("both") << true << true << QStringList{"all", "invoicePayments", "Orden POS", "Orden de venta"};
        QTest::newRow("orders only") << false << true << QStringList{"all", "Orden POS", "Orden de venta"};
        QTest::newRow("receipts only") << true << false << QStringList{"all", "invoicePayments"};
        QTest::newRow("empty page") << false << false << QStringList{};
    }
    void chips()
    {
        QFETCH(bool, withReceipts);
        QFETCH(bool, withOrders);
        QFETCH(QStringList, chips);
        std::vector<HistoryEntry> page;
        for (const HistoryEntry &e : mixedPage())
            if (std::holds_alternative<BookedOrder>(e) ? withOrders : withReceipts)
                page.push_back(e);
        OrderListPageState s;
        s._assignHistoryItems(page);
        QCOMPARE(chipTexts(s), chips);
        QCOMPARE(s.hasChips(), !chips.isEmpty());
    }

    // A chip chosen on one page stays on a page without its type, in sight and chosen: nothing
    // shows until "all" or the chip unchosen.
    void chipKeptAcrossPages()
    {
        OrderListPageState s;
        // The testers follow the models' signals through each change below and fail the test when
        // rows are inserted or removed without the matching notice. They are attached before the
        // first page so that it is checked too.
        QAbstractItemModelTester entriesTester(s.entries(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester chipsTester(s.chips(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        s._assignHistoryItems(mixedPage());
        s.chooseChip(chipRow(s, u"Orden de venta"_s), true);
        QCOMPARE(shownIds(s), QStringList{"o2"});
        // The new page has one order of 1 June and a receipt of 1 July, so the receipt comes first
        // once all is shown: r60, o7. Neither is of the chosen type.
        s._assignHistoryItems(mergeHistoryEntries(test::bookedOrdersOf({order(7, "2026-06-01T10:00:00-05:00", "E-1", "Ana", "Orden POS")}),
                                                  {receipt(60, 1, "Ana", "R-60")}));
        QCOMPARE(inside(s)._docTypeFilter, std::optional<QString>(u"Orden de venta"_s));
        QCOMPARE(s.entries()->rowCount(), 0);
        // The chosen type is added although no order on this page has it. Without its chip the
        // user would see an empty list and nothing to unchoose.
        QCOMPARE(chipTexts(s), (QStringList{u"all"_s, u"invoicePayments"_s, u"Orden POS"_s, u"Orden de venta"_s}));
        // Goes through the whole row to show that exactly one chip is selected and that "all" is
        // not lit beside it.
        for (int row = 0; row < s.chips()->rowCount(); ++row)
            QCOMPARE(s.chips()->data(s.chips()->index(row), HistoryChipsModel::SelectedRole).toBool(),
                     row == chipRow(s, u"Orden de venta"_s));
        QVERIFY(s.rangeText().startsWith(u"Mostrando 0 de 2 cargados"_s));
        // unchosen where it is seen: all shows, and the chip leaves the row
        s.chooseChip(chipRow(s, u"Orden de venta"_s), false);
        QCOMPARE(shownIds(s), QStringList({"r60", "o7"}));
        // Once unchosen, the chip has neither an order on the page nor a choice to keep it in the
        // row.
        QCOMPARE(chipRow(s, u"Orden de venta"_s), -1);
        // unchoosing a chosen chip also shows all
        s.chooseChip(chipRow(s, u"Orden POS"_s), true);
        QCOMPARE(shownIds(s), QStringList{"o7"});
        s.chooseChip(chipRow(s, u"Orden POS"_s), false);
        QCOMPARE(shownIds(s), QStringList({"r60", "o7"}));
    }

    // --- the sync visuals ---

    void pullContent_data()
    {
        // The content is fully visible at 72% of the extent: 64 × 0.72 = 46.08, so 23.04 gives
        // 0.5. The scale grows with it from 0.9 to 1, which makes 0.95 at half. Pulling further is
        // capped at 1, and an extent of 0 uses 1 as the divisor, so half a pixel gives 0.5.
        QTest::addColumn<double>("pulled");
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("visibility");
        QTest::addColumn<double>("scale");
        QTest::newRow("half") << 23.04 << 64.0 << 0.5 << 0.95;
        QTest::newRow("full") << 46.08 << 64.0 << 1.0 << 1.0;
        QTest::newRow("beyond") << 120.0 << 64.0 << 1.0 << 1.0;
        QTest::newRow("none") << 0.0 << 64.0 << 0.0 << 0.9;
        QTest::newRow("extent 0 divides by 1") << 1.0 << 0.0 << 1.0 << 1.0;
        QTest::newRow("extent 0, half a pixel") << 0.5 << 0.0 << 0.5 << 0.95;
    }
    void pullContent()
    {
        QFETCH(double, pulled);
        QFETCH(double, extent);
        QFETCH(double, visibility);
        QFETCH(double, scale);
        const double v = pullContentVisibility(pulled, extent);
        QVERIFY2(qAbs(v - visibility) < 1e-9, qPrintable(QString::number(v, 'g', 17)));
        QVERIFY(qAbs(pullContentScale(v) - scale) < 1e-9);
    }

    // The percentage is rounded, not cut: 45.6 becomes 46, and the half in 0.5 goes up to 1.
    void pullPercent_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.456") << 0.456 << "46%";
        QTest::newRow("0") << 0.0 << "0%";
        QTest::newRow("1") << 1.0 << "100%";
        QTest::newRow("0.005") << 0.005 << "1%";
    }
    void pullPercent()
    {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(pullProgressText(progress), text);
    }

    // The orb's parts at two phases, from its 50-pixel area.
    void orbGeometryAtPhases()
    {
        // At 50 pixels the radius is 0.34 × 50 = 17 and the other sizes follow from it. The first
        // blob lies 0.22 × 17 = 3.74 from the centre, so x is 28.74 at phase 0, and the blob radii
        // are 0.82, 0.74 and 0.66 of 17.
        const OrbGeometry g = orbGeometry(0, QSizeF(50, 50));
        QCOMPARE(g.radius, 17.0);
        const auto near = [](QPointF a, QPointF b) { return qAbs(a.x() - b.x()) < 1e-3 && qAbs(a.y() - b.y()) < 1e-3; };
        QVERIFY(near(g.blobCentres[0], QPointF(28.74, 25)));
        QVERIFY(near(g.blobCentres[1], QPointF(22.79, 27.81741)));
        QVERIFY(qAbs(g.blobRadii[0] - 13.94) < 1e-9 && qAbs(g.blobRadii[1] - 12.58) < 1e-9
                && qAbs(g.blobRadii[2] - 11.22) < 1e-9);
        QVERIFY(near(g.highlightCentre, QPointF(25, 28.4)));
        QVERIFY(qAbs(g.highlightRadius - 5.78) < 1e-9);
        const OrbGeometry q = orbGeometry(0.25, QSizeF(80, 50)); // the shorter side counts
        QCOMPARE(q.radius, 17.0);
        QVERIFY(near(q.centre, QPointF(40, 25)));
        // A quarter of the cycle turns the first blob by 90 degrees, so its x is back at the
        // centre. Its y runs 1.17 times as fast, which puts it near 28.61 instead of at the full
        // 28.74.
        QVERIFY(near(q.blobCentres[0], QPointF(40, 25 + std::sin(1.17 * M_PI / 2) * 3.74)));
        // the text's scale and band
        QVERIFY(qAbs(syncTextScale(0.5) - 1.018) < 1e-12);
        QVERIFY(qAbs(syncSweepRange(0).start + 2.4) < 1e-12 && qAbs(syncSweepRange(1).end - 2.8) < 1e-12);
    }

    // Painted pictures: the body at the centre, a faint glow only at the corner, and a
    // picture that moves with t and changes with the brightness.
    void orbPictures()
    {
        // Starts from a cleared image, since a new QImage holds undefined pixels and the
        // comparisons below look at all of them.
        const auto paint = [](double t, bool dark) {
            QImage img(50, 50, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            ThinkingOrbPainter(t, dark).paint(p, QSizeF(50, 50));
            return img;
        };
        const QImage a = paint(0.35, true);
        QCOMPARE(qAlpha(a.pixel(25, 25)), 255);
        QVERIFY(qAlpha(a.pixel(0, 0)) < 40);
        QVERIFY(a != paint(0.40, true));
        QVERIFY(a != paint(0.35, false));
        // The same phase and brightness must give the same pixels. Without that, the two
        // differences above would prove nothing about t or the brightness.
        QCOMPARE(a, paint(0.35, true));
        QVERIFY(ThinkingOrbPainter(0.4, true).shouldRepaint(ThinkingOrbPainter(0.35, true)));
        QVERIFY(ThinkingOrbPainter(0.35, false).shouldRepaint(ThinkingOrbPainter(0.35, true)));
        QVERIFY(!ThinkingOrbPainter(0.35, true).shouldRepaint(ThinkingOrbPainter(0.35, true)));
        // the blur keeps the mass of a point and spreads it evenly
        QImage dot(21, 21, QImage::Format_Alpha8);
        dot.fill(0);
        // Index 10 is the middle of 21, so the blur has equal room on all sides and little of the
        // point is lost at the edges.
        dot.scanLine(10)[10] = 255;
        blurAlphaMask(dot, 1.5);
        int sum = 0;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 21; ++x)
                sum += dot.constScanLine(y)[x];
        // The sum is only roughly kept because each pixel is rounded to a whole number. The
        // allowance of 40 covers that rounding.
        QVERIFY2(qAbs(sum - 255) < 40, qPrintable(QString::number(sum)));
        // Two pixels to the left must equal two pixels up, and on the next line two to the right.
        // A blur that treats rows and columns differently, or shifts the picture, fails here.
        QCOMPARE(dot.constScanLine(10)[8], dot.constScanLine(8)[10]);
        QCOMPARE(dot.constScanLine(10)[8], dot.constScanLine(10)[12]);
        QVERIFY(dot.constScanLine(10)[10] < 255);
    }

    // Reduced motion freezes the orb at 0.35; switching it off starts the cycle, on stops it.
    void reducedMotion()
    {
        ReducedMotion::instance().setForTesting(true);
        // Created while motion is reduced, so it must come up still. The later changes reach this
        // same card, without a new one being made.
        HistorySyncCardState card;
        QVERIFY(card.reduceMotion());
        QVERIFY(!card.running());
        QCOMPARE(card.t(), kStillOrbPhase);
        QVERIFY(test::animationClockTicked(3)); // a running orb would have moved on
        QCOMPARE(card.t(), kStillOrbPhase);
        ReducedMotion::instance().setForTesting(false);
        QVERIFY(!card.reduceMotion());
        QVERIFY(card.running());
        QCOMPARE(card.clock()->duration(), 1650);
        // A loop count of -1 makes a Qt animation repeat until it is stopped.
        QCOMPARE(card.clock()->loopCount(), -1);
        // Waits until the phase has moved visibly from the start of a cycle, which shows that the
        // clock drives t and is not merely marked as running.
        QTRY_VERIFY(card.t() > 0.05 && card.t() < 1);
        // asking again with the same answer changes nothing
        card.environmentChanged();
        QVERIFY(card.running());
        ReducedMotion::instance().setForTesting(true);
        QVERIFY(!card.running());
        // Stopping goes to the fixed still phase and does not leave the orb wherever the cycle
        // happened to be.
        QCOMPARE(card.t(), kStillOrbPhase);
        // without a setting, this system animates
        ReducedMotion::instance().setForTesting(std::nullopt);
        QVERIFY(card.running());
    }

    // --- the pages ---

    void pageWithDrawerAndSyncCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark, reduced motion") << true << true;
    }
    void pageWithDrawerAndSyncCard()
    {
        QFETCH(bool, dark);
        QFETCH(bool, reduced);
        // The theme is set before the QML is loaded, so the bindings see the wanted colours from
        // their first evaluation.
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        ReducedMotion::instance().setForTesting(reduced);
        // One name carries markup and the other organisation has no name at all, so the drawer's
        // list has to cope with both without a QML warning.
        UserData::organizations = js(R"([{"id":1000000,"name":"<b>Casa</b> Matriz"},{"id":1000001}])");
        OrderListPageState state;
        // The fields are set directly because this state is never pushed and loads nothing.
        // Syncing is switched on so that the sync card is part of the page, and the pinned flag so
        // that the drawer is drawn for pinned filters.
        inside(state)._organizations = UserData::organizations;
        inside(state)._isLoadingHistory = false;
        inside(state)._isSyncing = true;
        inside(state)._hasPinnedFilters = true;
        inside(state)._totalCount = 6;
        state._assignHistoryItems(mixedPage());
        // Row 1 is the payments chip, as row 0 is "all" and the page has receipts. With the text
        // below, the page is drawn with both local filters in use.
        state.chooseChip(1, true);
        inside(state)._localFilterController.setText(u"a"_s);
        state.search()->openSearch();
        state.search()->setPendingDocStatus(u"CO"_s);
        state.search()->setPendingOrganization(1000000);
        QVERIFY(state.search()->drawerOpen());
        // The state is handed over as a plain QObject pointer and stays owned by this function.
        // Any warning from the QML engine, such as a failed binding, fails the test, and the
        // warnings are shown in the message.
        const QStringList warnings = test::loadQmlOffscreen(
            u"OrderListPage"_s, {{"state", QVariant::fromValue<QObject *>(&state)}, {"args", QVariantMap()}}, 1200);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        // The theme notifier is shared by the whole process and init does not touch it, so the
        // light theme is put back here.
        appThemeNotifier().setTheme(AppThemes::lightTheme(), false);
    }

    // Builds the four combinations of sync card or pull hint with light or dark, named after what
    // is shown, such as "hint dark".
    void pullContentPage_data()
    {
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("dark");
        for (bool syncing : {false, true})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(u"%1 %2"_s.arg(syncing ? u"card"_s : u"hint"_s, dark ? u"dark"_s : u"light"_s)))
                    << syncing << dark;
    }
    void pullContentPage()
    {
        QFETCH(bool, syncing);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        // The content gets its values as plain properties and needs no page state. The pull of 40
        // is short of the 46.08 at which it would be fully visible, so it is drawn partly faded
        // and scaled down.
        const QStringList warnings = test::loadQmlOffscreen(
            u"PullRefreshContent"_s,
            {{"syncing", syncing}, {"progress", 0.456}, {"pulledExtent", 40.0}, {"indicatorExtent", 64.0}}, 300);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        appThemeNotifier().setTheme(AppThemes::lightTheme(), false);
    }
};

// The class is declared in a .cpp file, so the output of moc is included after it. Without that
// include its meta-object would be missing at link time, and Qt Test finds the test slots through
// the meta-object.
VELK_TEST_MAIN(TestHistorySearch)
#include "test_history_search.moc"
