// The dashboard: chart totals for each period, the metric cards, the password warning and the new-
// order sheet.
#include "support/demo.h"
#include "support/state_access.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/offered_doc_types.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "dashboard/chart_caches.h"
#include "dashboard/dashboard_requests.h"
#include "dashboard/dashboard_page_state.h"
#include "platform/clock.h"
#include "simulator.h"

#include <QScopeGuard>
#include <QTimeZone>

#include <qcoro/qcorotimer.h>

using namespace velk;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Checks the dashboard from its pure arithmetic up to its QML pages, against a simulated server
// and a settable clock. The first tests call the totalling, figure and label functions directly.
// The next ones read the charts through the simulator and look at the two caches, and the later
// ones drive the page, its cards and its dialogs through the Navigator and Dialogs singletons. A
// slot whose name ends in _data fills the table for the slot of the same name, which Qt Test runs
// once per row. Much of the state is process-wide, so init() resets it before each run, and
// signedIn() has to come before a test that expects chart requests.
const QString kCharts = u"/api/v1/charts/"_s;
constexpr qint64 kRepChart = 1000000;
// The two ids differ so that a request's path tells which chart was asked for.
constexpr qint64 kCategoryChart = 1000001;

// "A=1.5;B=0" for the totals, in their order.
QString text(const MetricTotals &totals)
{
    // QString::number keeps six significant digits and no trailing zeros, so 22.5 prints as "22.5"
    // and a sum of 0 as "0".
    QStringList parts;
    for (const MetricEntry &e : totals)
        parts << e.label + u'=' + QString::number(e.amount);
    return parts.join(u';');
}

// Keeps the entries as written, neither sorted nor merged, so an expected list has to be given in
// the order the code should produce.
MetricTotals totals(std::initializer_list<std::pair<const char *, double>> entries)
{
    MetricTotals out;
    for (const auto &[label, amount] : entries)
        out.push_back(MetricEntry{QString::fromUtf8(label), amount});
    return out;
}

// The lambda holds its own copy of the time, so the clock stands still until the next setNow() or
// Clock::reset().
void setNow(const QDateTime &now)
{
    Clock::set([now] { return now; });
}

// Gives null when the current page has another kind of state. Look it up again after each
// navigation, since a replaced page has a new state.
DashboardPageState *dashboard()
{
    return qobject_cast<DashboardPageState *>(Navigator::instance().currentState());
}

// A loader that records the offsets it is asked for and answers from `answers` after `delay`.
struct RecordingLoader {
    // Shared, because loader() hands copies of its members to the card: through the pointer the
    // test still sees what those copies record.
    std::shared_ptr<QList<int>> offsets = std::make_shared<QList<int>>();
    std::function<MetricTotals(int)> answer;
    // With the default of 0 ms the loader does not suspend, and its answer is ready when the call
    // returns.
    std::function<std::chrono::milliseconds(int)> delay = [](int) { return 0ms; };
    // the offsets whose totals have been handed back, in that order
    std::shared_ptr<QList<int>> answered = std::make_shared<QList<int>>();
    // Copies the members as they are now, so `answer` and `delay` must be set before this call.
    // The captures live in the closure and not in the coroutine, so the returned loader has to
    // outlive a load that is still waiting.
    MetricLoader loader()
    {
        return [offsets = offsets, answer = answer, delay = delay, answered = answered](int offset) -> QCoro::Task<MetricTotals> {
            // Noted before the wait, so `offsets` is in the order of asking while `answered` is in
            // the order of finishing.
            offsets->append(offset);
            const auto wait = delay(offset);
            if (wait > 0ms)
                co_await QCoro::sleepFor(wait);
            // Noted just before the result is returned, so a test that sees the entry must still
            // let the waiting card resume before it checks the card.
            answered->append(offset);
            co_return answer(offset);
        };
    }
};

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row, so no row may count on
// what another one left behind.
class TestDashboard : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    // Usable only between init() and cleanup(), as fx is null outside them.
    velksim::Simulator &sim() { return fx->sim(); }

    // Without charts the two ids stay as init() left them. The tests for a missing chart rely on
    // them being unset then, which makes the reads return before sending anything.
    void signedIn(bool withCharts = true)
    {
        test::demo::quickSession(sim(), false);
        if (withCharts) {
            Charts::salesYTDBySalesRepID = kRepChart;
            Charts::salesPerDayByProductCategoryID = kCategoryChart;
        }
    }

private slots:
    // Runs once, before the first test. The tests open pages by name and expect Navigator to have
    // a state for them.
    void initTestCase() { registerPageStates(); }
    // Clears what an earlier test may have left in statics and singletons: session, caches, log,
    // clock, open pages, dialogs and the histories that tests count entries in.
    void init()
    {
        SessionReset::everything();
        clearChartCaches();
        CurrentLogMessage::clear();
        Clock::reset();
        fx = std::make_unique<test::SimFixture>();
        Navigator::instance().clear();
        Dialogs::instance().dismissAll();
        ToastMessage::instance().clearHistory();
        BottomNotice::instance().clearHistory();
        // The expected texts are mostly Spanish, and periodTexts() changes the language, so it is
        // set again for each test.
        Localization::instance().setLanguage(u"es"_s);
    }
    // The screens are closed while the simulator still exists, and fx goes last, so that a page
    // with a load under way does not outlive its server.
    void cleanup()
    {
        test::closeScreens();
        Clock::reset();
        fx.reset();
    }

    // --- the totals of one period ---

    void totalling_data()
    {
        // Offset 0 is the period holding `today` and negative offsets go back; `month` chooses
        // between whole months and single days.
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("month");
        QTest::addColumn<QString>("expected");
        const QDate march10(2024, 3, 10);
        // March 10 with offset -5 is March 5. A adds 10 and 12.5 to 22.5; B takes " 7 " with its
        // blanks and skips "12,50". C has no readable value, so it gets no entry at all instead of
        // a 0.
        QTest::newRow("value forms: number, decimal text, integer text; comma, letters and null skipped")
            << R"([{"row":"A","column":"2024-03-05","value":10},{"row":"A","column":"2024-03-05","value":"12.50"},
                   {"row":"B","column":"2024-03-05","value":" 7 "},{"row":"B","column":"2024-03-05","value":"12,50"},
                   {"row":"C","column":"2024-03-05","value":"abc"},{"row":"C","column":"2024-03-05","value":null},
                   {"row":"C","column":"2024-03-05"}])"
            << march10 << -5 << false << "A=22.5;B=7";
        // The date counts as written, without conversion between zones: 23:30 at -05:00 stays on
        // March 5, though it is March 6 in UTC, and 02:00Z on March 6 is left out, though it is
        // still March 5 at UTC-5. The slashed date is not read, so the amounts 4 and 7 are missing
        // from the result.
        QTest::newRow("column forms on the day chart")
            << R"([{"row":"date","column":"2024-03-05","value":1},{"row":"server","column":"2024-03-05 14:30:00.0","value":2},
                   {"row":"midnight","column":"2024-03-05 00:00:00","value":3},{"row":"slashes","column":"05/03/2024","value":4},
                   {"row":"offset","column":"2024-03-05T23:30:00-05:00","value":5},{"row":"utc","column":"2024-03-05T23:30:00Z","value":6},
                   {"row":"utc next","column":"2024-03-06T02:00:00Z","value":7},{"row":"date and word","column":"2024-03-05 tarde","value":8}])"
            << march10 << -5 << false << "date and word=8;utc=6;offset=5;midnight=3;server=2;date=1";
        // A label of blanks is skipped, but " label " keeps its blanks. Zero adds 5 and -5 and
        // stays with 0. Z comes before Y because it appeared first: equal totals keep the order of
        // the rows and are not sorted by name.
        QTest::newRow("blank labels and dates skipped, a label summing to 0 kept, equal totals in order")
            << R"([{"row":" ","column":"2024-03-05","value":9},{"row":"A","column":"  ","value":9},{"row":null,"column":"2024-03-05","value":9},
                   {"row":"Z","column":"2024-03-05","value":5},{"row":"Zero","column":"2024-03-05","value":5},{"row":"Zero","column":"2024-03-05","value":-5},
                   {"row":"Y","column":"2024-03-05","value":5},{"row":"Neg","column":"2024-03-05","value":-2},{"row":" label ","column":"2024-03-05","value":6}])"
            << march10 << -5 << false << " label =6;Z=5;Y=5;Zero=0;Neg=-2";
        // The period is the whole calendar month, so March 31 counts although today is the 10th.
        QTest::newRow("month chart: this month only")
            << R"([{"row":"Ana","column":"2024-03-01 00:00:00.0","value":100},{"row":"Ana","column":"2024-02-01 00:00:00.0","value":50},
                   {"row":"Luis","column":"2024-03-31","value":120}])"
            << march10 << 0 << true << "Luis=120;Ana=100";
        // March 2024 less 13 months is February 2023. The same month of 2024 must not match, so
        // the year is compared as well.
        QTest::newRow("month offset -13: the month before, a year back")
            << R"([{"row":"Ana","column":"2023-02-01","value":1},{"row":"Ana","column":"2024-02-01","value":2}])"
            << march10 << -13 << true << "Ana=1";
        // January 2024 less 3 months crosses the year's end to October 2023.
        QTest::newRow("month offset -3 in January: October before")
            << R"([{"row":"Ana","column":"2023-10-15","value":3},{"row":"Ana","column":"2024-10-15","value":4}])"
            << QDate(2024, 1, 20) << -3 << true << "Ana=3";
        // 2024 is a leap year, so the day before March 1 is February 29.
        QTest::newRow("day offset -1 on the first of a month: the last day before")
            << R"([{"row":"Pan","column":"2024-02-29","value":3},{"row":"Pan","column":"2024-03-01","value":4}])"
            << QDate(2024, 3, 1) << -1 << false << "Pan=3";
        // Rows without "row" and "column" are skipped like blank ones and do not raise an error.
        QTest::newRow("pie-shaped rows give nothing")
            << R"([{"key":"Pan","value":3}])" << march10 << 0 << false << "";
    }
    // The day is passed in, so neither the clock nor the server has a part in this. Comparing the
    // printed text checks the order of the totals along with their amounts.
    void totalling()
    {
        QFETCH(QString, rows);
        QFETCH(QDate, today);
        QFETCH(int, offset);
        QFETCH(bool, month);
        QFETCH(QString, expected);
        const MetricPeriod period = month ? monthPeriod(today, offset) : dayPeriod(today, offset);
        QCOMPARE(text(totalMetricRows(Json::parse(rows.toStdString()), period)), expected);
    }

    // The readable first row does not save the list: the error leaves the function and no partial
    // totals come back. chartReplies() shows how the category read turns it into empty totals and
    // a log line.
    void aRowThatIsNotAnObjectFailsTheWholeList()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 totalMetricRows(Json::parse(R"([{"row":"A","column":"2024-03-05","value":1},5])"),
                                                 dayPeriod(QDate(2024, 3, 5), 0)));
    }

    // The functions are called while the table is being built, so figures() only has to compare
    // two texts.
    void figures_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("950") << compactNumber(950) << "950";
        QTest::newRow("1500") << compactNumber(1500) << "1.5K";
        // At most two decimals, with trailing zeros dropped: 1.234 becomes "1.23K", while 1.50 is
        // shown as "1.5K".
        QTest::newRow("1234") << compactNumber(1234) << "1.23K";
        QTest::newRow("12000") << compactNumber(12000) << "12K";
        // 999.999 thousand would round to 1000K, so the figure moves up to the next unit and reads
        // 1M.
        QTest::newRow("999999") << compactNumber(999999) << "1M";
        QTest::newRow("3.4M") << compactNumber(3.4e6) << "3.4M";
        QTest::newRow("2.4") << compactNumber(2.4) << "2.4";
        // The unit follows the size without the sign, so a negative figure is shortened in the
        // same way.
        QTest::newRow("-1500") << compactNumber(-1500) << "-1.5K";
        // The top lies above the largest total, 12 for a largest of 10, so the tallest bar does
        // not touch the edge.
        QTest::newRow("axis of 10") << QString::number(barScaleTop(totals({{"a", 10}, {"b", 4}}))) << "12";
        // Without totals the scale still gets a height, so nothing is divided by an axis of 0.
        QTest::newRow("axis without totals") << QString::number(barScaleTop({})) << "100";
        // A top of 12 is cut into fifths of 2.4. The labels are the four values in between; 0 and
        // 12 themselves are left out.
        QStringList values;
        for (double v : leftAxisValues(12))
            values << QString::number(v);
        QTest::newRow("left labels between 0 and the top") << values.join(u',') << "2.4,4.8,7.2,9.6";
        // Twelve bars against nine show the thinning of labels. The hidden ones are empty strings,
        // so the list keeps one entry per bar and positions still match.
        MetricTotals twelve, nine;
        for (int i = 0; i < 12; ++i)
            twelve.push_back({QString::number(i), double(20 - i)});
        for (int i = 0; i < 9; ++i)
            nine.push_back({QString::number(i), double(20 - i)});
        QTest::newRow("12 bars: every third label") << bottomAxisLabels(twelve).join(u',') << "0,,,3,,,6,,,9,,";
        QTest::newRow("9 bars: every label") << bottomAxisLabels(nine).join(u',') << "0,1,2,3,4,5,6,7,8";
        // The second argument is how far the pie has swept, from 0 to 1. Even with the sweep
        // complete, a 4% slice has no title.
        QTest::newRow("share of 4% untitled") << pieSectionTitle(pieShare(4, 100), 1) << "";
        // The title is rounded to a whole percentage, so 4.6 reads "5%".
        QTest::newRow("share of 4.6% titled 5%") << pieSectionTitle(pieShare(4.6, 100), 0.7) << "5%";
        // The limit itself is still too early: at exactly 0.6 a slice of 50% has no title, while
        // at 0.7 the row above has one.
        QTest::newRow("no title before 0.6 of the sweep") << pieSectionTitle(50, 0.6) << "";
        // A total of 0 gives a share of 0 instead of a division by zero.
        QTest::newRow("share of a total at 0") << QString::number(pieShare(5, 0)) << "0";
    }
    void figures()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void periodTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("months"); // offsets 0, -1, -3
        QTest::addColumn<QStringList>("days");   // offsets 0, -1, -2
        // One month before January 2024 is December 2023, so the label has to take its year from
        // the period and not from today.
        QTest::newRow("es") << "es" << QDate(2024, 1, 10) << QStringList{"Este mes", "Diciembre 2023", "Octubre 2023"}
                            << QStringList{"Hoy", "Ayer", "8 de Enero"};
        // Two days before March 1 2024 is February 28, because February 29 is yesterday.
        QTest::newRow("en") << "en" << QDate(2024, 3, 1) << QStringList{"This month", "February 2024", "December 2023"}
                            << QStringList{"Today", "Yesterday", "28 de February"};
    }
    // The labels take only an offset and read the language and the day from process-wide state, so
    // both are set before the calls.
    void periodTexts()
    {
        QFETCH(QString, language);
        QFETCH(QDate, today);
        QFETCH(QStringList, months);
        QFETCH(QStringList, days);
        Localization::instance().setLanguage(language);
        setNow(QDateTime(today, QTime(15, 0)));
        QCOMPARE((QStringList{monthPeriodLabel(0), monthPeriodLabel(-1), monthPeriodLabel(-3)}), months);
        QCOMPARE((QStringList{dayPeriodLabel(0), dayPeriodLabel(-1), dayPeriodLabel(-2)}), days);
    }

    // "Hoy" is the shop's day on the server's clock: a sale of the day stays under it at 23:59:59
    // in the shop, whatever the terminal's zone and however far its clock is off.
    void todayIsTheShopsDayOnTheServersClock_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("ahead"); // the terminal's clock ahead of the server's, in seconds
        // Each zone is combined with a terminal clock that is right, 90 seconds fast and a whole
        // day slow.
        for (const QByteArray &zone : test::InZone::testZones())
            for (int ahead : {0, 90, -86400})
                QTest::newRow(qPrintable(QString::fromLatin1(zone) + u", terminal "_s + QString::number(ahead) + u" s"_s)) << zone << ahead;
    }
    // Puts one sale on a day that has no other, a second before that day ends in the shop, then
    // asks for today and for yesterday. A day taken from UTC, from the terminal's zone or from its
    // wrong clock would put the sale elsewhere.
    void todayIsTheShopsDayOnTheServersClock()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, ahead);
        test::InZone in(zone);
        // 23:59:59 in the shop (UTC-5), days after the seeded sales
        const QDate day = QDate::currentDate().addDays(3);
        // 23:59:59 at UTC-5 is 04:59:59 UTC on the following date, so the shop's day and the UTC
        // day differ here.
        const QDateTime server(day, QTime(23, 59, 59), QTimeZone(-5 * 3600));
        sim().setClock([server] { return server.toUTC(); });
        setNow(server.addSecs(ahead));
        signedIn();
        // a sale of the day, invoiced at 10:00
        auto &invoices = sim().table(u"C_Invoice"_s);
        // A copy of a seeded invoice brings along the fields the test does not care about.
        Json invoice = *invoices.get(1000000);
        // The copy loses what identifies the original, so that it goes in as a new invoice with an
        // id and numbers of its own.
        for (const char *key : {"id", "uid", "FE_FiscalInvoiceNumber", "DocumentNo"})
            invoice.erase(key);
        // 10:00 in the shop is 15:00 UTC, stored as milliseconds since the epoch.
        invoice["DateInvoiced"] = QDateTime(day, QTime(10, 0), QTimeZone(-5 * 3600)).toMSecsSinceEpoch();
        invoice["TotalLines"] = 1.10;
        invoice["GrandTotal"] = 1.10;
        const qint64 id = invoices.insert(invoice);
        Json line = *sim().table(u"C_InvoiceLine"_s).get(1000000);
        // Without C_OrderLine_ID the copied line no longer points at the order line behind the
        // seeded invoice.
        for (const char *key : {"id", "uid", "C_OrderLine_ID"})
            line.erase(key);
        // Ties the line to the new invoice, whose date then decides the day the amount counts for.
        line["C_Invoice_ID"] = id;
        line["LineNetAmt"] = 1.10;
        sim().table(u"C_InvoiceLine"_s).insert(line);

        // The day is three days ahead of the seeded sales, so the total is exactly this line's
        // 1.10. The read for -1 below totals the same cached list for the day before and finds
        // nothing.
        const MetricTotals today = test::run(fetchSalesPerDayByProductCategory(0));
        QCOMPARE(dayPeriodLabel(0), u"Hoy"_s);
        QCOMPARE(metricTotalValue(today), 1.10);
        QCOMPARE(metricTotalValue(test::run(fetchSalesPerDayByProductCategory(-1))), 0.0);
    }

    // --- the two reads and their caches ---

    void chartReplies_data()
    {
        // What "data" holds decides about the cache: a list, null or no entry at all is kept, and
        // anything else leaves the cache empty so that the next read asks again.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("logged"); // the category chart's in-app log line, or empty
        QTest::newRow("data absent: an empty list, cached") << 200 << QByteArray(R"({"name":"x"})") << true << "";
        QTest::newRow("data null: an empty list, cached") << 200 << QByteArray(R"({"data":null})") << true << "";
        QTest::newRow("pie-shaped reply: cached, nothing to total")
            << 200 << QByteArray(R"({"chart-type":"PC","data":[{"key":"Pan","value":3}]})") << true << "";
        // The list is stored before its rows are totalled. The bad row therefore costs the totals
        // and writes a log line, but the reply stays cached.
        QTest::newRow("a non-object row: cached, nothing to total")
            << 200 << QByteArray(R"({"data":[7]})") << true << "Excepción en fetchSalesPerDayByProductCategory: La respuesta del servidor no se pudo leer: Una fila de los datos del gráfico no es un objeto.";
        // The log line ends in ", " because the reply's body, empty here, follows the status.
        QTest::newRow("500 without a body: not cached")
            << 500 << QByteArray() << false << "Error fetchSalesPerDayByProductCategory: 500, ";
        QTest::newRow("data of another kind: not cached")
            << 200 << QByteArray(R"({"data":"x"})") << false << "Excepción en fetchSalesPerDayByProductCategory: La respuesta del servidor no se pudo leer: Los datos del gráfico no son una lista.";
        QTest::newRow("a list at the top: not cached")
            << 200 << QByteArray(R"([1])") << false << "Excepción en fetchSalesPerDayByProductCategory: La respuesta del servidor no se pudo leer: La respuesta del servidor no es un objeto con datos del gráfico.";
        QTest::newRow("not JSON: not cached")
            << 200 << QByteArray("<html>") << false << "Excepción en fetchSalesPerDayByProductCategory: La respuesta del servidor no se pudo leer.";
    }
    // Runs each reply against both charts. Whatever comes back, the read returns empty totals
    // instead of throwing; what differs is the cache, the log and whether a second read sends a
    // request.
    void chartReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, cached);
        QFETCH(QString, logged);
        signedIn();
        for (bool category : {false, true}) {
            CurrentLogMessage::clear();
            sim().clearRequests();
            // Replaces one reply only, so where nothing was cached the second read below reaches
            // the simulator's normal answer.
            sim().failNext("GET", kCharts, velksim::Failure::withStatus(status, body));
            const MetricTotals got = category ? test::run(fetchSalesPerDayByProductCategory(0))
                                              : test::run(fetchSalesYTDBySalesRepCurrentMonth(0));
            QVERIFY(got.empty());
            // Each chart has a cache of its own, so the pass for the first chart leaves nothing
            // behind for the second.
            const auto &cache = category ? salesPerDayByProductCategoryCache : salesYTDBySalesRepCache;
            QCOMPARE(cache.has_value(), cached);
            QCOMPARE(sim().countRequests(kCharts), 1);
            const auto request = sim().lastRequest(kCharts);
            QCOMPARE(request->path, kCharts + QString::number(category ? kCategoryChart : kRepChart) + u"/data"_s);
            QCOMPARE(request->header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
            QCOMPARE(request->header("Authorization"), Token::auth->toUtf8());
            // the representative chart writes to the debug output only
            if (category && !logged.isEmpty()) {
                QCOMPARE(CurrentLogMessage::log.size(), size_t(1));
                QCOMPARE(qstr(CurrentLogMessage::log.front()["message"].get<std::string>()), logged);
                QCOMPARE(CurrentLogMessage::log.front()["tag"], "fetchSalesPerDayByProductCategory");
                QCOMPARE(CurrentLogMessage::log.front()["level"], "ERROR");
            } else {
                QCOMPARE(CurrentLogMessage::log.size(), size_t(0));
            }
            // a cached list is not asked for again; an absent one is
            const MetricTotals again = category ? test::run(fetchSalesPerDayByProductCategory(-1))
                                                : test::run(fetchSalesYTDBySalesRepCurrentMonth(-1));
            // The second read asks for another period on purpose: the cache holds the whole list
            // and the offset is applied afterwards, so a new offset alone sends nothing.
            QCOMPARE(sim().countRequests(kCharts), cached ? 1 : 2);
        }
    }

    // Without a chart id a read ends before the request, logs nothing and leaves its cache empty,
    // so a later read with an id still asks the server.
    void unknownChartSendsNothing()
    {
        signedIn(false);
        QVERIFY(test::run(fetchSalesYTDBySalesRepCurrentMonth(0)).empty());
        QVERIFY(test::run(fetchSalesPerDayByProductCategory(0)).empty());
        QCOMPARE(sim().countRequests(kCharts), 0);
        QVERIFY(!salesYTDBySalesRepCache && !salesPerDayByProductCategoryCache);
        QCOMPARE(CurrentLogMessage::log.size(), size_t(0));
    }

    void theSimulatorsFiguresAndARefreshOnEitherCard()
    {
        signedIn();
        const MetricTotals byCategory = test::run(fetchSalesPerDayByProductCategory(0));
        const MetricTotals byRep = test::run(fetchSalesYTDBySalesRepCurrentMonth(0));
        QVERIFY(!byCategory.empty());
        QVERIFY(!byRep.empty());
        // The totals come with the largest first, which is the order the bars are drawn in.
        for (size_t i = 1; i < byRep.size(); ++i)
            QVERIFY(byRep[i - 1].amount >= byRep[i].amount);
        QCOMPARE(sim().countRequests(kCharts), 2);
        // moving between periods reads the cache
        test::run(fetchSalesPerDayByProductCategory(-3));
        test::run(fetchSalesYTDBySalesRepCurrentMonth(-2));
        QCOMPARE(sim().countRequests(kCharts), 2);

        // Both passes begin with both caches filled: the first ends with a read of each chart,
        // which puts back what its refresh cleared.
        for (bool pie : {false, true}) {
            MetricLoader real = pie ? MetricLoader([](int o) { return fetchSalesPerDayByProductCategory(o); })
                                    : MetricLoader([](int o) { return fetchSalesYTDBySalesRepCurrentMonth(o); });
            std::unique_ptr<MetricCardState> card;
            if (pie)
                card = std::make_unique<GraphicPieMetricCardState>(real, &dayPeriodLabel, QString(), QString());
            else
                card = std::make_unique<GraphicBarMetricCardState>(real, &monthPeriodLabel, QString(), QString());
            // Starting with totals at hand loads nothing, so the requests counted below come from
            // the refresh.
            card->start(pie ? byCategory : byRep);
            QVERIFY(!card->isLoading());
            sim().clearRequests();
            // The caches are checked before the event loop runs again, so _reload() has to empty
            // both within the call and not when its answer arrives.
            card->_reload();
            QVERIFY(!salesYTDBySalesRepCache && !salesPerDayByProductCategoryCache);
            QTRY_VERIFY(!card->isLoading());
            QCOMPARE(inside(card)._totals, pie ? byCategory : byRep);
            QCOMPARE(sim().countRequests(kCharts), 1);
            // the other chart asks the server again too
            test::run(pie ? fetchSalesYTDBySalesRepCurrentMonth(0) : fetchSalesPerDayByProductCategory(0));
            // The refreshed card asked for its own chart only. The second request shows that the
            // other chart's cache was emptied as well.
            QCOMPARE(sim().countRequests(kCharts), 2);
        }
    }

    // --- the screen ---

    void bothLoadsStartBeforeEitherIsAwaited()
    {
        signedIn();
        // the server holds both answers: the second chart is asked for while the first is awaited
        const auto held = velksim::Failure::heldUntilReleased(velksim::Failure::delay(0));
        // Each call holds one reply, so two are needed for two charts.
        sim().failNext("GET", kCharts, held);
        sim().failNext("GET", kCharts, held);
        // A failed check returns from the slot early; the guard still lets the held replies go
        // before the screens are closed.
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        auto *s = dashboard();
        QVERIFY(s);
        QVERIFY(s->isLoading());
        QVERIFY(!s->barCard() && !s->pieCard());
        // If the page waited for the first chart before asking for the second, this count would
        // stay at 1.
        QTRY_COMPARE_WITH_TIMEOUT(sim().heldCount(), 2, test::kEventWaitMs);
        QCOMPARE(sim().countRequests(kCharts), 2);
        QVERIFY(s->isLoading());
        sim().releaseHeld();
        QTRY_VERIFY(!s->isLoading());
        QVERIFY(s->barCard() && s->pieCard());
        // The cards start from the totals the page has read, so they are ready at once and send no
        // requests of their own.
        QCOMPARE(inside(s->barCard())._totals, inside(s)._salesYTDBySalesRepData);
        QCOMPARE(inside(s->pieCard())._totals, inside(s)._salesPerDayByProductCategoryData);
        QVERIFY(!s->barCard()->isLoading() && !s->pieCard()->isLoading());
        // a dashboard opened anew reads both charts again: what was read before (here: nothing
        // sold) does not stand for the server's figures of now
        const MetricTotals byRep = inside(s)._salesYTDBySalesRepData;
        const MetricTotals byCategory = inside(s)._salesPerDayByProductCategoryData;
        QVERIFY(!byRep.empty() && !byCategory.empty());
        salesYTDBySalesRepCache = Json::array();
        salesPerDayByProductCategoryCache = Json::array();
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        QTRY_VERIFY(!dashboard()->isLoading());
        QCOMPARE(sim().countRequests(kCharts), 4);
        QCOMPARE(inside(dashboard()->barCard())._totals, byRep);
        QCOMPARE(inside(dashboard()->pieCard())._totals, byCategory);
    }

    // With no ids the page still finishes loading, without cards and without a single request of
    // any kind.
    void withoutChartIdsOnlyTheButton()
    {
        signedIn(false);
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        auto *s = dashboard();
        QTRY_VERIFY(!s->isLoading());
        QVERIFY(!s->barCard() && !s->pieCard());
        QCOMPARE(sim().requests().size(), size_t(0));
        s->openMyOrders();
        QCOMPARE(Navigator::instance().pages(), (QStringList{"DashboardPage", "OrderListPage"}));
    }

    void passwordWarning_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("warned");
        // The texts are compared without their outer blanks, so "demo " equals "demo".
        QTest::newRow("a trailing blank") << "demo" << "demo " << true;
        QTest::newRow("both empty") << "" << "" << false;
        // Both are empty once the blanks are gone, and two empty texts do not count as equal.
        QTest::newRow("blanks only") << "  " << " " << false;
        // Letter case matters: "Demo" and "demo" are different.
        QTest::newRow("another letter case") << "Demo" << "demo" << false;
    }
    // Checks the comparison alone first, then the way through the page, which reads the user and
    // password from the login's text controllers.
    void passwordWarning()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, warned);
        QCOMPARE(passwordEqualsUserName(user, password), warned);
        usuarioController().setText(user);
        claveController().setText(password);
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        auto *s = dashboard();
        QCOMPARE(Dialogs::instance().count(), 0); // not before the first frame
        s->firstFrameShown();
        // A repeated first frame must not open a second dialog.
        s->firstFrameShown();
        QCOMPARE(Dialogs::instance().pendingKinds(), warned ? QStringList{PasswordWarningDialog::kKind} : QStringList());
    }

    // The warning comes once per sign-in: a dashboard opened again (from the menu, back from a
    // list) does not warn again; once the session ended (the double back press, the menu's
    // logout, an expired session, a changed password), the next sign-in's dashboard warns again.
    void passwordWarningOncePerSignIn_data()
    {
        // The number picks the case in the switch of the slot below.
        QTest::addColumn<int>("end");
        QTest::newRow("double back press") << 0;
        QTest::newRow("logout or change of role") << 1;
        QTest::newRow("session expired") << 2;
        QTest::newRow("password changed") << 3;
    }
    void passwordWarningOncePerSignIn()
    {
        QFETCH(int, end);
        // Fills the fields again after the session's end, since a reset may empty them and two
        // empty texts give no warning.
        const auto signIn = [] {
            usuarioController().setText(u"demo"_s);
            claveController().setText(u"demo"_s);
        };
        signIn();
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        dashboard()->firstFrameShown();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{PasswordWarningDialog::kKind});
        // Answering closes the dialog, so a dialog found in the loop below would be a new one.
        Dialogs::instance().answer(u"later"_s);
        for (int again = 0; again < 2; ++again) {
            Navigator::instance().showAboveFirst(u"DashboardPage"_s, {}, true);
            QCOMPARE(Navigator::instance().pages(), QStringList{"DashboardPage"});
            dashboard()->firstFrameShown();
            // The reopened page counts the check as done, so the missing dialog is not just one
            // that has yet to come.
            QVERIFY(dashboard()->passwordChecked());
            QCOMPARE(Dialogs::instance().count(), 0);
        }
        // Calls each kind of session end directly, without the presses or replies that lead to it.
        // Each has to forget that the user was warned.
        switch (end) {
        case 0: SessionReset::atDashboardBack(); break;
        case 1: SessionReset::atCleanSession(); break;
        case 2: SessionReset::atHandle401(); break;
        case 3: SessionReset::atPasswordLogout(); break;
        }
        signIn();
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        dashboard()->firstFrameShown();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{PasswordWarningDialog::kKind});
    }

    // Both answers close the dialog, but only changePasswordNow opens a page. That "later" opens
    // nothing shows in the page list after the loop, which has one page above the dashboard.
    void passwordWarningAnswers()
    {
        usuarioController().setText(u"demo"_s);
        claveController().setText(u"demo"_s);
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        for (const QString &answer : {u"later"_s, u"changePasswordNow"_s}) {
            // Shown directly, so the rule of one warning per sign-in does not stand in the way of
            // the second round.
            PasswordWarningDialog::show();
            QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{PasswordWarningDialog::kKind});
            QVERIFY(!Navigator::instance().requestBack()); // the back action leaves it open
            QCOMPARE(Dialogs::instance().count(), 1);
            Dialogs::instance().answer(answer);
            QCOMPARE(Dialogs::instance().count(), 0);
        }
        // The page may open only after answer() has returned, so the test waits for it.
        QTRY_COMPARE(Navigator::instance().pages(), (QStringList{"DashboardPage", "SettingsContentPage"}));
        const QVariantMap args = Navigator::instance().routes().last().args;
        QCOMPARE(args.value(u"title"_s).toString(), u"Cambiar contraseña"_s);
        QCOMPARE(args.value(u"content"_s).toString(), u"ChangePasswordCard"_s);
        QVERIFY(Navigator::instance().currentState()); // the password card's state
        Navigator::instance().requestBack();
        QCOMPARE(Navigator::instance().pages(), QStringList{"DashboardPage"});
    }

    void backRequests_data()
    {
        QTest::addColumn<int>("apartMs");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("1.5 s apart") << 1500 << true;
        // The limit belongs to the window: two presses exactly 2000 ms apart still sign out, the
        // same length as the notice stays up.
        QTest::newRow("2 s apart") << 2000 << true;
        QTest::newRow("2.5 s apart") << 2500 << false;
    }
    // The first press only shows a notice, and a second one within the window signs out.
    // requestBack() returns true in both cases, because the page deals with the press itself.
    void backRequests()
    {
        QFETCH(int, apartMs);
        QFETCH(bool, signedOut);
        signedIn(false);
        usuarioController().setText(u"ana"_s);
        claveController().setText(u"secreta"_s);
        // The role is cleared at this sign-out, while the user's name and the price list survive
        // it. The values are set here so that the checks can tell the two apart.
        UserData::rolName = u"Admin"_s;
        UserData::name = u"Ana"_s;
        POS::priceListId = 7;
        QDateTime now(QDate(2024, 3, 5), QTime(10, 0));
        // Captured by reference, unlike in setNow(), so changing `now` moves the app's clock
        // without any waiting. The local has to outlive every reader of that clock, hence the
        // closing of the screens at the end.
        Clock::set([&now] { return now; });
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        QVERIFY(Navigator::instance().requestBack());
        QCOMPARE(BottomNotice::instance().history().size(), 1);
        QCOMPARE(BottomNotice::instance().history()[0].text, u"Presione nuevamente para cerrar sesión"_s);
        QCOMPARE(BottomNotice::instance().history()[0].durationMs, 2000);
        now = now.addMSecs(apartMs);
        QVERIFY(Navigator::instance().requestBack());
        if (signedOut) {
            QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
            QVERIFY(usuarioController().text().isEmpty() && claveController().text().isEmpty());
            QVERIFY(!Token::auth && !UserData::rolName);
            QCOMPARE(UserData::name, std::optional<QString>(u"Ana"_s)); // not the full logout
            QCOMPARE(POS::priceListId, std::optional<qint64>(7));
            QCOMPARE(BottomNotice::instance().history().size(), 1);
        } else {
            QCOMPARE(Navigator::instance().pages(), QStringList{"DashboardPage"});
            QCOMPARE(BottomNotice::instance().history().size(), 2);
            // the window starts again at the second press
            now = now.addMSecs(1900);
            // This press comes 2500 + 1900 = 4400 ms after the first but 1900 ms after the second,
            // so it signs out only if the second press opened a window of its own.
            Navigator::instance().requestBack();
            QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
        }
        QVERIFY(test::closeScreens()); // the closed screens gone while the clock above still stands
    }

    // A dashboard above another screen (the order screen a till starts with) goes back to it
    // at the first press; it signs out only as the session's first screen.
    void backOnADashboardAboveAnotherScreen()
    {
        signedIn(false);
        Navigator::instance().replaceAll(u"SettingsPage"_s);
        Navigator::instance().push(u"DashboardPage"_s);
        QVERIFY(Navigator::instance().requestBack());
        QCOMPARE(Navigator::instance().pages(), QStringList{"SettingsPage"});
        // No notice either: the press is an ordinary step back and starts no sign-out window.
        QCOMPARE(BottomNotice::instance().history().size(), 0);
        QVERIFY(Token::auth);
    }

    // --- the cards ---

    void quickPresses()
    {
        setNow(QDateTime(QDate(2024, 3, 10), QTime(9, 0)));
        // The amount is the offset without its sign, so the total on the card tells which period
        // was loaded: 3 for offset -3.
        RecordingLoader rec{.answer = [](int offset) { return totals({{"A", double(-offset)}}); }};
        GraphicBarMetricCardState card(rec.loader(), &monthPeriodLabel, u"d"_s, u"t"_s);
        card.start(totals({{"A", 1}}));
        QVERIFY(rec.offsets->isEmpty()); // the dashboard's totals: no load
        QCOMPARE(card.periodText(), u"Este mes"_s);
        QVERIFY(!card.canGoForward());
        card._goForward(); // nothing at 0
        QCOMPARE(card.offset(), 0);
        QVERIFY(!inside(card)._debounceTimer.isActive());
        // Counts changes of the loading state, to show below that the presses alone start nothing.
        QSignalSpy loading(&card, &MetricCardState::loadingChanged);
        card._goBack();
        card._goBack();
        card._goBack();
        QCOMPARE(card.periodText(), u"Diciembre 2023"_s);
        QCOMPARE(card.area(), u"chart"_s); // the old totals, unfaded, until the load starts
        QVERIFY(card.canGoBack() && card.canGoForward() && card.showCurrentPeriod());
        // Each press moves the label at once but puts off the load, so three quick presses end in
        // one load.
        QCOMPARE(inside(card)._debounceTimer.interval(), 250);
        QVERIFY(inside(card)._debounceTimer.isActive());
        QCOMPARE(loading.count(), 0);
        // Only -3 was asked for; -1 and -2 were passed over before the timer ran out.
        QTRY_COMPARE(*rec.offsets, QList<int>{-3});
        QTRY_VERIFY(!card.isLoading());
        QCOMPARE(inside(card)._totals, totals({{"A", 3}}));
        QCOMPARE(card.animationKey(), 1);
        QCOMPARE(card.totalText(), u"Total: $ 3.00"_s);
        card._goToday();
        // Starts the pending load now instead of waiting out the 250 ms.
        card.flushDebounce();
        QTRY_VERIFY(!card.isLoading());
        QCOMPARE(*rec.offsets, (QList<int>{-3, 0}));
        // drags: right goes back, left forward, none without velocity
        card.dragEnded(0);
        QVERIFY(!inside(card)._debounceTimer.isActive());
        // The argument is the drag's velocity: positive moves from 0 to -1, and negative moves
        // forward to 0 again.
        card.dragEnded(120);
        QCOMPARE(card.offset(), -1);
        card.dragEnded(-80);
        QCOMPARE(card.offset(), 0);
    }

    // Lets a slow load be overtaken by a later, quicker one and checks that the card keeps the
    // period chosen last.
    void aLateResultForAnOldPeriodIsDropped()
    {
        // Offset -1 takes 300 ms and the others 20 ms, so the answer for -2 comes in before the
        // one for -1.
        RecordingLoader rec{.answer = [](int offset) { return totals({{"P", double(-offset)}}); },
                            .delay = [](int offset) { return offset == -1 ? 300ms : 20ms; }};
        GraphicPieMetricCardState card(rec.loader(), &dayPeriodLabel, u"d"_s, u"t"_s);
        card.start({}); // empty: loads at once
        QCOMPARE(card.area(), u"shimmer"_s);
        QTRY_VERIFY(!card.isLoading());
        QCOMPARE(card.area(), u"empty"_s); // no amount above 0
        card._goBack();
        // The slow load for -1 has really begun here, so the drag below starts a second load
        // beside it.
        card.flushDebounce();
        QVERIFY(card.isLoading());
        card.dragEnded(1); // drags still go while loading
        card.flushDebounce();
        QTRY_VERIFY(!card.isLoading());
        QCOMPARE(inside(card)._totals, totals({{"P", 2}}));
        // the slow answer for the day before arrives, and is taken up as it comes
        QTRY_COMPARE_WITH_TIMEOUT(rec.answered->size(), 3, test::kEventWaitMs);
        // Gives the card the chance to act on the late answer. Checked earlier, the totals would
        // be right merely because nothing had happened yet.
        QVERIFY(test::queuedWorkRan());
        QCOMPARE(inside(card)._totals, totals({{"P", 2}}));
        // -1 was indeed asked for, so it was the answer that was dropped and not the request.
        QCOMPARE(*rec.offsets, (QList<int>{0, -1, -2}));
    }

    void pieRowsAndNewParameters()
    {
        RecordingLoader rec{.answer = [](int) { return MetricTotals{}; }};
        GraphicPieMetricCardState pie(rec.loader(), &dayPeriodLabel, u"d"_s, u"t"_s);
        // Only Pan, above 0, becomes a slice. The total text still counts all three: 30 + 0 - 5 =
        // 25.
        pie.start(totals({{"Pan", 30}, {"Nada", 0}, {"Devuelto", -5}}));
        QCOMPARE(pie.chartRows().size(), 1);
        const QVariantMap row = pie.chartRows().first().toMap();
        QCOMPARE(row.value(u"category"_s).toString(), u"Pan"_s);
        QCOMPARE(row.value(u"amountText"_s).toString(), u"$30.00"_s);
        QCOMPARE(pie.totalText(), u"Total: $ 25.00"_s);
        // the category more returned than sold keeps its amount, under the legend
        QCOMPARE(pie.negativeRows(), (QVariantList{QVariantMap{{u"category"_s, u"Devuelto"_s}, {u"amountText"_s, u"$-5.00"_s}}}));
        // after credit notes: the slices' shares are of what the slices add up to, never "0.0%"
        RecordingLoader none{.answer = [](int) { return MetricTotals{}; }};
        GraphicPieMetricCardState returned(none.loader(), &dayPeriodLabel, u"d"_s, u"t"_s);
        // The slices add up to 6 + 2 = 8, so their shares are 75% and 25%, while the total is 6 +
        // 2 - 12 = -4. Shares of -4 would be of no use.
        returned.start(totals({{"Pan", 6}, {"Leche", 2}, {"Bebidas", -12}}));
        QStringList shares;
        double sum = 0;
        for (const QVariant &r : returned.chartRows()) {
            shares << r.toMap().value(u"shareText"_s).toString();
            sum += r.toMap().value(u"share"_s).toDouble();
        }
        QCOMPARE(shares, (QStringList{u"75.0%"_s, u"25.0%"_s}));
        QCOMPARE(sum, 100.0);
        QCOMPARE(returned.sectionTitle(0, 1), u"75%"_s);
        QCOMPARE(returned.totalText(), u"Total: $ -4.00"_s);
        QCOMPARE(returned.negativeRows().size(), 1);
        pie.toggleLegend(0);
        QCOMPARE(pie.touchedIndex(), 0);
        // A second press on the same legend entry clears the choice, and -1 stands for none.
        pie.toggleLegend(0);
        QCOMPARE(pie.touchedIndex(), -1);
        pie.newParameters(totals({{"Pan", 40}}));
        QCOMPARE(pie.animationKey(), 0); // the pie does not sweep again
        QCOMPARE(inside(pie)._totals, totals({{"Pan", 40}}));

        GraphicBarMetricCardState bar(rec.loader(), &monthPeriodLabel, u"d"_s, u"t"_s);
        bar.start(totals({{"Ana", 1}}));
        // Empty totals do not restart the bars, and unlike start() with an empty list they set off
        // no load.
        bar.newParameters({});
        QCOMPARE(bar.animationKey(), 0);
        bar.newParameters(totals({{"Ana", 2}}));
        QCOMPARE(bar.animationKey(), 1); // the bars grow again
        // Both cards share this recorder, so neither starting with totals nor taking new ones
        // asked the loader for anything.
        QVERIFY(rec.offsets->isEmpty());
    }

    // --- the first order from the empty state ---

    void offeredTypes_data()
    {
        QTest::addColumn<QString>("docTypes");
        QTest::addColumn<QVariant>("refundId");
        QTest::addColumn<QString>("expected");
        // The return type, with subtype RM, is left out even when the terminal has no refund type
        // set.
        QTest::newRow("a sales type and a return type")
            << R"([{"id":"1000000","name":"Orden de venta","DocSubTypeSO":"SO"},{"id":"1000005","name":"Devolución","DocSubTypeSO":"RM"}])"
            << QVariant() << "1000000 Orden de venta";
        // Id 9 is left out as the terminal's refund type, though 7 and 8 share its subtype. "Name"
        // is read like "name", a type without a name becomes "Documento", and an id that is not a
        // number leaves the type offered without one.
        QTest::newRow("the terminal's refund type never offered, names and ids read")
            << R"([{"id":7,"Name":"Crédito","DocSubTypeSO":"WR"},{"id":"8","DocSubTypeSO":"WR"},{"id":"x","name":"Sin id"},{"id":"9","name":"Reembolso","DocSubTypeSO":"WR"}])"
            << QVariant(9) << "7 Crédito|8 Documento|- Sin id";
    }
    // An invalid QVariant in the table stands for a terminal without a refund type. Types without
    // an id print as "-".
    void offeredTypes()
    {
        QFETCH(QString, docTypes);
        QFETCH(QVariant, refundId);
        QFETCH(QString, expected);
        QStringList got;
        for (const OfferedDocType &t : offeredDocTypes(Json::parse(docTypes.toStdString()),
                                                       refundId.isValid() ? std::optional<qint64>(refundId.toLongLong()) : std::nullopt))
            got << (t.id ? QString::number(*t.id) : u"-"_s) + u' ' + t.name;
        QCOMPARE(got.join(u'|'), expected);
    }

    // Goes through three states of the document types in turn: none, only returns, and one that
    // can be sold. The last is answered and followed to the new-order page.
    void newOrderSheet()
    {
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        // no document types: the help toast, no sheet
        test::run(DashboardActions::startFirstOrder());
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(ToastMessage::instance().history().size(), 1);
        QCOMPARE(ToastMessage::instance().history()[0].text, u"No hay tipos de documento disponibles para convertir."_s);
        QCOMPARE(ToastMessage::instance().history()[0].type, ToastType::help);

        // only returns: the sheet says so and offers nothing
        POS::docTypesComplete = Json::parse(R"([{"id":"1000005","name":"Devolución","DocSubTypeSO":"RM"}])");
        // The sheet is open when the call returns, so the checks need no waiting.
        DashboardActions().newOrder();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{u"ChooseDialog"_s});
        QCOMPARE(Dialogs::instance().top()->args.value(u"title"_s).toString(), u"No hay tipos de documento disponibles para convertir."_s);
        QVERIFY(Dialogs::instance().top()->args.value(u"options"_s).toList().isEmpty());
        Dialogs::instance().dismiss();

        POS::docTypesComplete = Json::parse(
            R"([{"id":"1000000","name":"Orden de venta","DocSubTypeSO":"SO"},{"id":"1000005","name":"Devolución","DocSubTypeSO":"RM"}])");
        DashboardActions().newOrder();
        const auto sheet = Dialogs::instance().top();
        QCOMPARE(sheet->args.value(u"title"_s).toString(), u"Tipo de operación comercial"_s);
        const QVariantList options = sheet->args.value(u"options"_s).toList();
        QCOMPARE(options.size(), 1);
        QCOMPARE(options[0].toMap().value(u"label"_s).toString(), u"Orden de venta"_s);
        // Answers with the option's own value, so the test does not depend on how the sheet
        // encodes a type.
        Dialogs::instance().answer(options[0].toMap().value(u"value"_s));
        QTRY_COMPARE(Navigator::instance().pages(), (QStringList{"DashboardPage", "OrderNewPage"}));
        const QVariantMap args = Navigator::instance().routes().last().args;
        QCOMPARE(args.value(u"isRefund"_s), QVariant(false));
        // The id is text in the document types and has to reach the page as something readable as
        // a number.
        QCOMPARE(args.value(u"doctypeID"_s).toLongLong(), 1000000);
        QCOMPARE(args.value(u"orderName"_s).toString(), u"Orden de venta"_s);
        QVERIFY(test::closeScreens());
    }

    // --- offscreen, both themes ---

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("dark");
        // Six kinds of content in two themes make 12 rows.
        for (const char *w : {"loading", "cards", "empty cards", "no charts", "warning", "skeleton"})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(w) + (dark ? " dark" : " light"))) << QString::fromLatin1(w) << dark;
    }
    // Brings the page into the state the row names, then loads its QML offscreen and fails on any
    // warning it prints.
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, what);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        signedIn(what != u"no charts");
        QString type = u"DashboardPage"_s;
        QVariantMap props;
        // The dialog and the skeleton are loaded by themselves, so no dashboard is opened and the
        // dialog gets its properties from here.
        if (what == u"warning") {
            type = PasswordWarningDialog::kKind;
            props = {{u"handle"_s, 1}, {u"args"_s, QVariantMap()}, {u"state"_s, QVariant::fromValue<QObject *>(nullptr)}};
        } else if (what == u"skeleton") {
            type = u"DashboardSkeleton"_s;
        } else {
            // One held reply is enough to keep the page loading, since it waits for both charts.
            if (what == u"loading") // the charts' answers held until the page is loaded
                sim().failNext("GET", kCharts, velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
            if (what == u"empty cards") { // a day without sales, on the server's clock (the one "today" follows)
                setNow(QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
                // 17:00 UTC is noon at UTC-5, so the shop's day is January 1 2020.
                sim().setClock([] { return QDateTime(QDate(2020, 1, 1), QTime(17, 0), Qt::UTC); });
            }
            Navigator::instance().replaceAll(u"DashboardPage"_s);
            auto *s = dashboard();
            if (what == u"loading")
                QTRY_COMPARE(sim().heldCount(), 1);
            else {
                QTRY_VERIFY(!s->isLoading());
                if (what == u"cards") {
                    QCOMPARE(s->barCard()->area(), u"chart"_s);
                    QCOMPARE(s->pieCard()->area(), u"chart"_s);
                    // A touched bar brings what is shown for it into the load as well.
                    s->barCard()->setTouchedIndex(0);
                } else if (what == u"empty cards") {
                    // A card that starts without totals loads once more by itself, so it may reach
                    // "empty" only after the page has finished.
                    QTRY_COMPARE(s->barCard()->area(), u"empty"_s);
                    QTRY_COMPARE(s->pieCard()->area(), u"empty"_s);
                }
            }
            props = {{u"state"_s, QVariant::fromValue<QObject *>(s)}, {u"args"_s, QVariantMap()}};
        }
        // The held reply is let go only after this, so the "loading" rows really load the page
        // while it is waiting.
        const QStringList warnings = test::loadQmlOffscreen(type, props, 800);
        sim().releaseHeld();
        // The warnings are joined into the failure message, so a failing row shows which ones were
        // printed.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file and not in
// a header.
VELK_TEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
