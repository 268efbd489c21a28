// Cash closing: dates, the requests against the simulator, the closing screens and the list.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/toast_message.h"
#include "closing/close_cash_dates.h"
#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_page_state.h"
#include "closing/close_cash_status.h"
#include "closing/close_cash_requests.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/print_service.h"
#include "printing/close_cash_report.h"
#include "platform/iso_date.h"
#include "order/sales_order_request.h"
#include "sim_processes.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimeZone>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

const QString kModel = u"/api/v1/models/QVT_CloseCash"_s;
const QString kProcess = u"/api/v1/processes/qvt_closecash_process"_s;
constexpr qint64 kOtherTerminalDraft = 1000002; // the demo user's seeded draft on terminal 1000001

bool logHas(const QString &tag, const QString &start)
{
    for (const auto &m : CurrentLogMessage::log)
        if (jsonString(m, "tag") == tag && jsonString(m, "level") == u"ERROR"_s
            && jsonString(m, "message").value_or(QString()).startsWith(start))
            return true;
    return false;
}

QString text(const Json &result, const char *key)
{
    return jsonString(result, key).value_or(QString());
}

// A draft of the demo user on the demo terminal.
qint64 insertDraft(velksim::Simulator &sim)
{
    return sim.table(u"QVT_CloseCash"_s)
        .insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal}, {"SalesRep_ID", test::demo::kUser},
                     {"DateTrx", "2025-01-15T08:00:00Z"}, {"DocStatus", "DR"}});
}

// A page of the Velk module with its state, shown in a window `width` wide.
struct ShownPage {
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    std::unique_ptr<QQuickWindow> window;
    QStringList errors;

    ShownPage(const QString &type, QObject *state, int width)
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/Velk/"_s + type + u".qml"_s));
        object.reset(component.createWithInitialProperties(
            {{u"state"_s, QVariant::fromValue(state)}, {u"args"_s, QVariantMap()}}));
        for (const auto &e : component.errors())
            errors << e.toString();
        if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
            window = std::make_unique<QQuickWindow>();
            window->resize(width, 900);
            item->setParentItem(window->contentItem());
            item->setSize(QSizeF(width, 900));
            window->show();
        }
    }
    QObject *find(const QString &name) const { return object ? object->findChild<QObject *>(name) : nullptr; }
    bool visible(const QString &name) const
    {
        const QObject *o = find(name);
        return o && o->property("visible").toBool();
    }
};

void collectEntries(QQuickItem *item, QStringList &out)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName().startsWith(u"entry_"_s) && child->isVisible())
            out << child->objectName().mid(6);
        collectEntries(child, out);
    }
}

QStringList entryLabels(const ShownPage &page, const QString &card)
{
    QStringList out;
    collectEntries(qobject_cast<QQuickItem *>(page.find(card)), out);
    return out;
}

} // namespace

class TestClosing : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::shared_ptr<RecordingPrintBackend> printer;

    velksim::Simulator &sim() { return fx->sim(); }

private slots:
    void initTestCase() { registerPageStates(); }
    void init()
    {
        fx = test::startOrderEntryTest();
        test::demo::quickSession(sim(), true);
        printer = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(printer);
        sim().clearRequests();
    }
    void cleanup()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        PrintService::instance().setBackend(nullptr);
        fx.reset();
    }

    // --- dates ---

    // The dates the closing sends name one instant: the terminal's wall clock with its offset then.
    void apiDate_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // empty with `fails`
        QTest::addColumn<bool>("fails");
        const QList<std::pair<QByteArray, QString>> zones{{"UTC", u"Z"_s}, {"America/Panama", u"-05:00"_s}, {"Asia/Tokyo", u"+09:00"_s}};
        for (const auto &[zone, suffix] : zones) {
            const auto row = [&zone](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString::fromLatin1(zone) + u' ' + QString::fromLatin1(name))) << zone; };
            row("empty") << "" << "" << false;
            row("blanks around") << "  2024-01-05 10:30  " << u"2024-01-05T10:30:00"_s + suffix << false;
            row("date only") << "2024-01-05" << u"2024-01-05T00:00:00"_s + suffix << false;
            row("seconds") << "2024-01-05 10:30:45" << u"2024-01-05T10:30:45"_s + suffix << false;
            row("already Z") << "2024-01-05T10:30:00Z" << "2024-01-05T10:30:00Z" << false;
            row("already an offset") << "2024-01-05T10:30:00-05:00" << "2024-01-05T10:30:00-05:00" << false;
            row("month 13") << "2024-13-05 10:30" << "" << true;
            row("30 February") << "2024-02-30" << "" << true;
            row("T without a zone") << "2024-01-05T10:30:00" << "" << true;
            row("hour 24") << "2024-01-05 24:00:00" << "" << true;
        }
    }
    void apiDate()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(bool, fails);
        test::InZone in(zone);
        try {
            const QString out = formatCloseCashDateForApi(input);
            QVERIFY2(!fails, qPrintable(out));
            QCOMPARE(out, expected);
        } catch (const CloseCashDateError &e) {
            QVERIFY(fails);
            QCOMPARE(QString::fromUtf8(e.what()), u"Formato de fecha no soportado: "_s + input.trimmed());
        }
    }

    // Now, as the menu's creation and the date move send it: one moment, the zone's own clock.
    void nowIsAnInstant_data()
    {
        test::InZone::addRows("sent", {u"2026-12-15T14:07:33Z"_s, u"2026-12-15T09:07:33-05:00"_s, u"2026-12-15T23:07:33+09:00"_s});
    }
    void nowIsAnInstant()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, sent);
        test::InZone in(zone);
        const QDateTime moment(QDate(2026, 12, 15), QTime(14, 7, 33, 640), Qt::UTC);
        Clock::set([moment] { return moment; });
        const auto restore = qScopeGuard([] { Clock::reset(); });
        QCOMPARE(closeCashNowForApi(), sent);
        const qint64 id = insertDraft(sim());
        QCOMPARE(test::run(updateCloseCashDateTrx(id))["success"], Json(true));
        QCOMPARE(QString::fromUtf8(sim().lastRequest(kModel, "PUT")->body), uR"({"DateTrx":")"_s + sent + uR"("})"_s);
    }

    void uiDate_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "---";
        QTest::newRow("Z keeps its digits") << "2024-01-05T14:30:00Z" << "05/01/2024 02:30 PM";
        QTest::newRow("offset shows its written clock") << "2024-01-05T14:30:00-05:00" << "05/01/2024 02:30 PM";
        QTest::newRow("no zone") << "2024-01-05 09:05" << "05/01/2024 09:05 AM";
        QTest::newRow("not a date") << "mañana" << "mañana";
    }
    void uiDate()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // whatever the terminal's zone
        for (const QByteArray &zone : test::InZone::testZones()) {
            test::InZone in(zone);
            QCOMPARE(formatCloseCashDateUI(input), expected);
        }
    }

    // --- server operations ---

    void processErrorMessage_data()
    {
        QTest::addColumn<QString>("reply"); // "null": no reply object
        QTest::addColumn<QString>("expected");
        QTest::newRow("no reply") << "null" << "fb";
        QTest::newRow("blank summary skipped") << R"({"summary":"  ","message":" m "})" << "m";
        QTest::newRow("error last") << R"({"summary":null,"error":"e"})" << "e";
        QTest::newRow("logs last first") << R"({"logs":[{"msg":"x"},{"message":"y"}]})" << "y";
        QTest::newRow("logs skip texts and empty") << R"({"logs":[{"message":"a"},"plain",{"other":1}]})" << "a";
        QTest::newRow("nothing usable") << R"({"summary":"","logs":"no list"})" << "fb";
    }
    void processErrorMessage()
    {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        const Json r = Json::parse(reply.toStdString());
        QCOMPARE(_processErrorMessage(r.is_null() ? nullptr : &r, u"fb"_s), expected);
    }

    void refreshFailures_data()
    {
        QTest::addColumn<int>("kind"); // 0 isError, 1 500 empty, 2 dropped
        QTest::addColumn<QString>("message");
        QTest::newRow("200 isError") << 0 << "Sin ventas que cerrar";
        QTest::newRow("500 empty") << 1 << "Error al ejecutar el proceso de cierre de caja (HTTP 500).";
        QTest::newRow("dropped") << 2 << "Excepción inesperada: Se perdió la conexión con el servidor antes de recibir su respuesta.";
    }
    void refreshFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        if (kind == 0)
            sim().processes().setOutcome("qvt_closecash_process", velksim::ProcessResult{true, "Sin ventas que cerrar", {}});
        else
            sim().failNext("POST", kProcess, kind == 1 ? velksim::Failure::withStatus(500) : velksim::Failure::drop());
        const Json r = test::run(refreshCloseCash(1000000));
        QCOMPARE(r["success"], Json(false));
        QCOMPARE(text(r, "message"), message);
        QVERIFY(logHas(u"refreshCloseCash"_s, kind == 2 ? u"Excepción general: "_s : u"Error al actualizar el cierre de caja: "_s));
    }

    void newClosing()
    {
        // created and computed: the request body, then the computed record
        UserData::id.reset();
        Json r = test::run(postNewCloseCash(u"2024-01-05 10:30"_s, UserData::id, test::demo::kTerminal));
        QCOMPARE(r["success"], Json(true));
        const auto post = sim().lastRequest(kModel, "POST");
        QVERIFY(post);
        QCOMPARE(QString::fromUtf8(post->body), uR"({"C_POS_ID":{"id":1000000},"DateTrx":"2024-01-05T10:30:00-05:00"})"_s);
        QCOMPARE(post->header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sim().countRequests(kProcess, "POST"), 1);

        // 200 instead of 201 is a failure
        sim().failNext("POST", kModel, velksim::Failure::withStatus(200, R"({"id":5})"));
        r = test::run(postNewCloseCash(u"2024-01-05"_s, qint64(1000000), test::demo::kTerminal));
        QCOMPARE(r, Json::parse(R"({"success":false,"message":"Error al crear y completar el cierre de caja."})"));
        QVERIFY(logHas(u"postNewCloseCash"_s, u"Error al crear y completar el cierre de caja: "_s));

        // created but not computed keeps the id
        sim().processes().setOutcome("qvt_closecash_process", velksim::ProcessResult{true, std::nullopt, {}});
        r = test::run(postNewCloseCash(u"2024-01-05"_s, qint64(1000000), test::demo::kTerminal));
        QCOMPARE(r["success"], Json(false));
        QVERIFY(r["Record_ID"].is_number_integer());
        QCOMPARE(text(r, "message"), u"El proceso no pudo calcular el cierre de caja."_s);

        // an unreadable date never reaches the server
        sim().clearRequests();
        r = test::run(postNewCloseCash(u"ayer"_s, qint64(1000000), test::demo::kTerminal));
        QCOMPARE(text(r, "message"), u"Excepción inesperada: Formato de fecha no soportado: ayer"_s);
        QCOMPARE(sim().countRequests(kModel, "POST"), 0);
    }

    void draftLookup()
    {
        // the seeded draft belongs to another terminal
        QCOMPARE(test::run(currentCloseCash()), std::nullopt);
        const auto get = sim().lastRequest(kModel, "GET");
        QCOMPARE(get->queryValue(u"$filter"_s), u"DocStatus eq 'DR' and SalesRep_ID eq 1000000 and C_POS_ID eq 1000000"_s);
        QVERIFY(!get->hasQuery(u"$top"_s) && !get->hasQuery(u"$orderby"_s));
        const qint64 first = insertDraft(sim());
        insertDraft(sim());
        QCOMPARE(test::run(currentCloseCash()), std::optional<qint64>(first));
        sim().failNext("GET", kModel, velksim::Failure::withStatus(401));
        QCOMPARE(test::run(currentCloseCash()), std::nullopt);
        sim().failNext("GET", kModel, velksim::Failure::drop());
        QVERIFY_THROWS_EXCEPTION(http::TransportFailure, test::run(currentCloseCash()));
    }

    void dateMoveAndCompletion()
    {
        const qint64 id = insertDraft(sim());
        QCOMPARE(test::run(updateCloseCashDateTrx(id))["success"], Json(true));
        const QString sent = QString::fromUtf8(sim().lastRequest(kModel, "PUT")->body);
        QVERIFY2(QRegularExpression(uR"(^\{"DateTrx":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d-05:00"\}$)"_s).match(sent).hasMatch(), qPrintable(sent));
        QCOMPARE(test::run(updateCloseCashStatus(id)), Json::parse(R"({"success":true})"));
        QCOMPARE(QString::fromUtf8(sim().lastRequest(kModel, "PUT")->body), uR"({"DocStatus":"CO","Processed":true})"_s);

        sim().failNext("PUT", kModel, velksim::Failure::withStatus(500));
        QCOMPARE(test::run(updateCloseCashDateTrx(id)), Json::parse(R"({"success":false})"));
        sim().failNext("PUT", kModel, velksim::Failure::withStatus(500));
        QCOMPARE(text(test::run(updateCloseCashStatus(id)), "message"), u"Error al cerrar el cierre de caja."_s);
        QVERIFY(logHas(u"updateCloseCashStatus"_s, u"Error al cerrar el cierre de caja: "_s));
        sim().failNext("PUT", kModel, velksim::Failure::drop());
        QVERIFY(text(test::run(updateCloseCashStatus(id)), "message").startsWith(u"Excepción inesperada: "_s));
    }

    void recordMapping()
    {
        const Json row = Json::parse(R"({"id":7,"CreatedBy":{"id":100,"identifier":"SuperUser"},"GrandTotal":12.5,
            "QVT_QtyOrder":2,"C_POS_ID":{"id":1,"identifier":"Caja"},"DocStatus":{"id":"DR","identifier":"Borrador"},
            "QVT_CloseCash_Line":[{"C_POSTenderType_ID":{"id":3,"identifier":"Efectivo"},"PayAmt":4}]})");
        const Json r = toCloseCashRecord(row);
        QCOMPARE(QString::fromStdString(dumpJson(r)),
                 uR"({"id":7,"Created":null,"DateFrom":null,"DateTrx":null,"IsActive":true,"Processed":false,"GrandTotal":12.5,"QtyOrders":2,"QtyReturns":0,"TotalOrders":2,"TaxBaseAmt":0,"TaxAmt":0,"ExemptAmt":0,"TotalOrdersAmt":12.5,"ReturnTaxBaseAmt":0,"ReturnTaxAmt":0,"ReturnExemptAmt":0,"TotalReturnsAmt":0,"C_POS_ID":{"id":1,"name":"Caja"},"SalesRep_ID":{"id":100,"name":"SuperUser"},"DocStatus":"DR","QVT_CloseCash_Line":[{"C_POSTenderType_ID":{"id":3,"identifier":"Efectivo"},"PayAmt":4}],"payments":[{"C_POSTenderType_ID":{"id":3,"identifier":"Efectivo"},"PayAmt":4,"C_DocType_ID":{"id":null,"identifier":null}}]})"_s);
        // the list row: no CreatedBy fallback, missing counts are 0
        QCOMPARE(QString::fromStdString(dumpJson(toCloseCashListRow(row))),
                 uR"({"id":7,"Created":null,"DateFrom":null,"DateTrx":null,"GrandTotal":12.5,"TotalOrders":2,"C_POS_ID":{"id":1,"name":"Caja"},"SalesRep_ID":{"id":null,"name":null},"QVT_CloseCash_Line":[{"C_POSTenderType_ID":{"id":3,"identifier":"Efectivo"},"PayAmt":4}],"DocStatus":"DR"})"_s);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, toCloseCashRecord(Json::parse(R"({"QVT_QtyOrder":"2"})")));
    }

    void fetchOne()
    {
        const auto r = test::run(fetchCloseCash(1000000));
        QVERIFY(r);
        QCOMPARE((*r)["QtyOrders"], Json(3));
        QCOMPARE((*r)["SalesRep_ID"]["name"], Json("demo"));
        QCOMPARE((*r)["payments"].size(), size_t(3));
        QCOMPARE((*r)["payments"][1]["PayAmt"], Json(28));
        const auto get = sim().lastRequest(kModel, "GET");
        QCOMPARE(get->queryValue(u"$filter"_s), u"id eq 1000000"_s);
        QCOMPARE(get->queryValue(u"$expand"_s), u"QVT_CloseCash_Line"_s);
        QCOMPARE(get->header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        // failures give none
        sim().failNext("GET", kModel, velksim::Failure::htmlPage());
        QCOMPARE(test::run(fetchCloseCash(1000000)), std::nullopt);
        sim().failNext("GET", kModel, velksim::Failure::withStatus(200, R"({"records":[{"id":1,"C_POS_ID":5}]})"));
        QCOMPARE(test::run(fetchCloseCash(1)), std::nullopt);
        QCOMPARE(test::run(fetchCloseCash(99)), std::nullopt);
    }

    // --- the menu's closing action ---

    void menuAction_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("page");  // the screen on top afterwards
        QTest::addColumn<QString>("toast"); // empty: none
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("runs");
        QTest::newRow("no draft") << "none" << "CloseCashDetailPage" << "" << 1 << 1;
        QTest::newRow("draft") << "draft" << "CloseCashDetailPage" << "" << 0 << 1;
        QTest::newRow("date update fails") << "dateFails" << "Blank" << "No se pudo actualizar la fecha del cierre de caja." << 0 << 0;
        QTest::newRow("process error") << "processError" << "Blank" << "Sin ventas que cerrar" << 1 << 1;
        QTest::newRow("refused lookup") << "lookupRefused" << "CloseCashDetailPage" << "" << 1 << 1;
        // whether a draft exists is unknown: nothing is created, and the failure is told
        QTest::newRow("dropped lookup") << "lookupDropped" << "Blank" << "Se perdió la conexión con el servidor antes de recibir su respuesta." << 0 << 0;
        QTest::newRow("server unreachable") << "unreachable" << "Blank" << "No se pudo conectar con el servidor." << 0 << 0;
        QTest::newRow("creation refused") << "postRefused" << "Blank" << "Error al crear y completar el cierre de caja." << 1 << 0;
    }
    void menuAction()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, page);
        QFETCH(QString, toast);
        QFETCH(int, posts);
        QFETCH(int, runs);
        std::optional<qint64> draft;
        if (scenario == u"draft" || scenario == u"dateFails")
            draft = insertDraft(sim());
        if (scenario == u"dateFails")
            sim().failNext("PUT", kModel, velksim::Failure::withStatus(500));
        if (scenario == u"processError")
            sim().processes().setOutcome("qvt_closecash_process", velksim::ProcessResult{true, "Sin ventas que cerrar", {}});
        if (scenario == u"lookupRefused")
            sim().failNext("GET", kModel, velksim::Failure::withStatus(500));
        if (scenario == u"lookupDropped")
            sim().failNext("GET", kModel, velksim::Failure::drop());
        if (scenario == u"postRefused")
            sim().failNext("POST", kModel, velksim::Failure::withStatus(400));
        const QString serverUrl = Base::url.value_or(QString());
        const auto restoreUrl = qScopeGuard([serverUrl] { Base::url = serverUrl; });
        if (scenario == u"unreachable") {
            QTcpServer closed; // a loopback port that nothing listens on any more
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            Base::url = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
            closed.close();
        }

        MenuDrawerState menu;
        menu.activate(u"closeCash"_s);
        QTRY_VERIFY(menu.isClosingCash() || Navigator::instance().currentPage() != u"Blank"_s || !menu.isNavigating());
        QTRY_VERIFY(!menu.isClosingCash());
        QTRY_COMPARE(Navigator::instance().currentPage(), page);
        QVERIFY(test::workSettled()); // the closing has run its course: a late toast or request would be here
        QCOMPARE(test::toastTexts(), toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(sim().countRequests(kModel, "POST"), posts);
        QCOMPARE(sim().countRequests(kProcess, "POST"), runs);
        // the other terminal's draft is never taken up
        QCOMPARE(sim().countRequests(kModel + u'/' + QString::number(kOtherTerminalDraft)), 0);
        if (page == u"CloseCashDetailPage"_s) {
            const QVariantMap args = Navigator::instance().routes().last().args;
            QCOMPARE(args.value(u"success"_s).toBool(), true);
            if (draft) {
                QCOMPARE(args.value(u"Record_ID"_s).toLongLong(), *draft);
                QCOMPARE(sim().countRequests(kModel + u'/' + QString::number(*draft), "PUT"), 1);
                QVERIFY(!menu.isNavigating()); // a taken-up draft's screen is not awaited
            } else {
                QVERIFY(!menu.isNavigating()); // the menu is free as soon as the closing shows
            }
        }
        QVERIFY(!menu.isNavigating());
        QVERIFY(menu.entries().size() > 0);
    }

    void menuGoneShowsNothing()
    {
        auto *menu = new MenuDrawerState;
        menu->activate(u"closeCash"_s);
        menu->closeMenu();
        QVERIFY(test::workSettled()); // what the tap set off has run: a lookup, a screen or a toast would be here
        QCOMPARE(Navigator::instance().currentPage(), u"Blank"_s);
        QVERIFY(test::toastTexts().isEmpty());
        QCOMPARE(sim().countRequests(kModel, "POST"), 0); // a creation not yet begun is not made
        delete menu;
    }

    // --- the simulator's closing process ---

    void processTotalsTheDay()
    {
        // a completed sale of the terminal today, paid in cash
        const Json r = test::run(postNewCloseCash(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s),
                                                  qint64(1000000), test::demo::kTerminal));
        QVERIFY(r["success"].get<bool>());
        const auto record = test::run(fetchCloseCash(r["Record_ID"].get<qint64>()));
        QVERIFY(record);
        QCOMPARE((*record)["DocStatus"], Json("DR"));
        const double total = closeCashToDouble((*record)["GrandTotal"]);
        double lines = 0;
        for (const auto &p : (*record)["payments"])
            lines += closeCashToDouble(p["PayAmt"]);
        QCOMPARE(qRound64(total * 100), qRound64(lines * 100));
        QVERIFY((*record)["DateFrom"].is_string());
    }

    // A sale between two closings is in the second one, once, whatever the terminal's zone: the
    // closings send instants, and the second starts exactly where the first ended.
    void saleBetweenTwoClosings_data()
    {
        test::InZone::addRows("suffix", {u"Z"_s, u"-05:00"_s, u"+09:00"_s}); // how the sent dates end
    }
    void saleBetweenTwoClosings()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, suffix);
        test::InZone in(zone);
        // one clock for the terminal and the server, moved on by hand
        // (not in the server's last minutes of a day: a closing's period never starts before its day)
        QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        if (now.toOffsetFromUtc(-5 * 3600).time() > QTime(23, 50))
            now = now.addSecs(-15 * 60);
        Clock::set([&now] { return now; });
        sim().setClock([&now] { return now; });
        _saveLastTokenGeneratedAt();
        const auto restore = qScopeGuard([this] {
            Clock::reset();
            sim().setClock([] { return QDateTime::currentDateTimeUtc(); });
        });
        const auto closeFromTheMenu = [this]() -> qint64 {
            Navigator::instance().clear();
            MenuDrawerState menu;
            menu.activate(u"closeCash"_s);
            if (!QTest::qWaitFor([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"_s; }, 10000))
                return 0;
            return Navigator::instance().routes().last().args.value(u"Record_ID"_s).toLongLong();
        };
        const auto instant = [](const Json &text) { return parseIsoDateTime(qstr(text.get<std::string>()))->toMSecsSinceEpoch(); };

        const qint64 first = closeFromTheMenu();
        QVERIFY(first > 0);
        QCOMPARE(test::run(updateCloseCashStatus(first))["success"], Json(true));
        const auto one = test::run(fetchCloseCash(first));
        QVERIFY(one);
        QVERIFY2(qstr((*one)["DateTrx"].get<std::string>()).endsWith(suffix), (*one)["DateTrx"].get<std::string>().c_str());
        QCOMPARE(instant((*one)["DateTrx"]), now.toMSecsSinceEpoch());

        now = now.addSecs(90);
        PostInvoiceArgs sale;
        sale.customerId = 1000028;
        sale.salesRepId = test::demo::kUser;
        sale.docAction = u"CO"_s;
        sale.docTypeId = 1000000;
        sale.lines = Json::parse(R"([{"M_Product_ID":1000012,"Price":1.35,"PriceList":1.35,"Quantity":3,"C_Tax_ID":1000000}])");
        sale.payments = Json::parse(R"([{"PayAmt":4.33,"C_POSTenderType_ID":1000000}])");
        POS::salesDocTypeId = 1000000;
        POS::paymentTermId = 1000000;
        POS::multiplePayments = true; // the server has tender types: the payments go with the sale
        const Json sold = test::run(postInvoice(sale));
        QVERIFY2(sold["success"] == Json(true), dumpJson(sold).c_str());

        now = now.addSecs(90);
        const qint64 second = closeFromTheMenu();
        QVERIFY(second > 0 && second != first);
        const auto two = test::run(fetchCloseCash(second));
        QVERIFY(two);
        // the second period starts where the first ended, to the letter; both run forward
        QCOMPARE((*two)["DateFrom"], (*one)["DateTrx"]);
        QVERIFY(instant((*one)["DateFrom"]) < instant((*one)["DateTrx"]));
        QVERIFY(instant((*two)["DateFrom"]) < instant((*two)["DateTrx"]));
        // the sale, once, in the second
        QCOMPARE((*two)["QtyOrders"], Json(1));
        QCOMPARE((*two)["QtyReturns"], Json(0));
        QCOMPARE(closeCashMoney(closeCashToDouble((*two)["GrandTotal"])), u"$4.33"_s);
        QCOMPARE((*two)["payments"].size(), size_t(1));
        QCOMPARE(closeCashMoney(closeCashToDouble((*two)["payments"][0]["PayAmt"])), u"$4.33"_s);
        const auto recomputedFirst = test::run(fetchCloseCash(first));
        QCOMPARE((*recomputedFirst)["QtyOrders"], (*one)["QtyOrders"]);
        // on screen both ends show the terminal's clock
        CloseCashDetailPageState detail(QVariantMap{{u"Record_ID"_s, second}});
        QTRY_VERIFY(!detail.isLoading());
        QCOMPARE(detail.view()["dateTrx"].toString(), formatDateTimeUI(now.toLocalTime()));
        QCOMPARE(detail.view()["dateFrom"].toString(), formatDateTimeUI(now.addSecs(-180).toLocalTime()));
        Navigator::instance().clear();
    }

    // Every figure of a computed closing, as the detail screen and both reports show it: two
    // sales (one with an exempt line) and a return, paid in cash and by card.
    void closingFigures()
    {
        // the period: from a completed closing of the terminal and user to the new one's date
        const QDateTime start = QDateTime(QDate::currentDate().addDays(2), QTime(8, 0), QTimeZone(-5 * 3600));
        sim().table(u"QVT_CloseCash"_s).insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal},
                                                    {"SalesRep_ID", test::demo::kUser}, {"DocStatus", "CO"}, {"Processed", true},
                                                    {"DateTrx", ustr(closeCashDateForApi(start))}});
        struct Line { qint64 tax; double net; };
        struct Paid { qint64 tender; double amount; };
        const auto order = [&](int minutes, bool isReturn, std::vector<Line> lines, double grand, std::vector<Paid> paid) {
            double net = 0;
            for (const Line &l : lines)
                net += l.net;
            const qint64 id = sim().table(u"C_Order"_s).insert(Json{
                {"AD_Org_ID", 1000000}, {"C_BPartner_ID", 1000028}, {"C_POS_ID", test::demo::kTerminal},
                {"SalesRep_ID", test::demo::kUser}, {"C_DocTypeTarget_ID", isReturn ? 1000005 : 1000000},
                {"C_DocType_ID", isReturn ? 1000005 : 1000000}, {"DocStatus", "CO"}, {"Processed", true},
                {"DateOrdered", start.addSecs(minutes * 60).toMSecsSinceEpoch()}, {"TotalLines", net}, {"GrandTotal", grand}});
            for (const Line &l : lines)
                sim().table(u"C_OrderLine"_s).insert(Json{{"AD_Org_ID", 1000000}, {"C_Order_ID", id}, {"C_Tax_ID", l.tax},
                                                          {"M_Product_ID", 1000012}, {"LineNetAmt", l.net}});
            for (const Paid &p : paid)
                sim().table(u"C_POSPayment"_s).insert(Json{{"AD_Org_ID", 1000000}, {"C_Order_ID", id},
                                                           {"C_POSTenderType_ID", p.tender}, {"PayAmt", p.amount}});
        };
        constexpr qint64 kItbms = 1000000, kExempt = 1000001, kCash = 1000000, kCard = 1000001;
        order(10, false, {{kItbms, 4.05}, {kExempt, 8.50}}, 12.83, {{kCash, 10.00}, {kCard, 2.83}});
        order(20, false, {{kItbms, 20.00}}, 21.40, {{kCash, 21.40}});
        order(30, true, {{kItbms, 5.00}, {kExempt, 1.00}}, 6.35, {{kCash, 6.35}});
        order(90, false, {{kItbms, 1.00}}, 1.07, {{kCash, 1.07}}); // after the closing's date

        const Json created = test::run(postNewCloseCash(closeCashDateForApi(start.addSecs(3600)), test::demo::kUser, test::demo::kTerminal));
        QVERIFY2(created["success"] == Json(true), dumpJson(created).c_str());
        const qint64 id = created["Record_ID"].get<qint64>();

        CloseCashDetailPageState detail(QVariantMap{{u"Record_ID"_s, id}});
        QTRY_VERIFY(!detail.isLoading());
        const QVariantMap v = detail.view();
        const auto entries = [](const QVariant &list) {
            QStringList out;
            for (const auto &e : list.toList())
                out << e.toMap()["label"].toString() + u": "_s + e.toMap()["value"].toString();
            return out;
        };
        // base + exempt + tax = total, on each side
        QCOMPARE(entries(v["ordersWide"]), (QStringList{u"Cantidad de órdenes: 2"_s, u"Total base del impuesto: $24.05"_s,
                                                        u"Total impuesto: $1.68"_s, u"Total exento: $8.50"_s,
                                                        u"Total órdenes: $34.23"_s}));
        QCOMPARE(entries(v["returns"]), (QStringList{u"Cantidad de devoluciones: 1"_s, u"Total base del impuesto (devolución): $5.00"_s,
                                                     u"Total impuesto (devolución): $0.35"_s, u"Total exento (devolución): $1.00"_s,
                                                     u"Total devoluciones: $6.35"_s}));
        QCOMPARE(v["grandTotal"].toString(), u"$27.88"_s);
        // one net line per tender type: cash taken less cash refunded
        QCOMPARE(entries(v["payments"]), (QStringList{u"Efectivo: $25.05"_s, u"Tarjeta de Crédito: $2.83"_s}));

        // the reports print the same figures
        const Json record = detail.shown();
        const QString roll = test::squeezed(test::ReadBack(test::run(generateCloseCashPOSTicket(record))).text(0));
        for (const QString &line : {u"Cantidad:2"_s, u"BaseImpuesto:B/.24.05"_s, u"Impuesto:B/.1.68"_s, u"Exento:B/.8.50"_s,
                                    u"TotalÓrdenes:B/.34.23"_s, u"Cantidad:1"_s, u"BaseImp.Dev:B/.5.00"_s, u"ImpuestoDev:B/.0.35"_s,
                                    u"ExentoDev:B/.1.00"_s, u"TotalDevoluciones:B/.6.35"_s, u"GRANTOTAL:B/.27.88"_s,
                                    u"EfectivoB/.25.05"_s, u"TarjetadeCréditoB/.2.83"_s})
            QVERIFY2(roll.contains(line), qPrintable(line + u" in "_s + roll));
        const QString letter = test::squeezed(test::ReadBack(test::run(generateCloseCashCartaTicket(record))).text(0));
        for (const QString &line : {u"CantidaddeÓrdenes:2"_s, u"BaseImpuesto:B/.24.05"_s, u"TotalImpuesto:B/.1.68"_s,
                                    u"TotalExento:B/.8.50"_s, u"TotalÓrdenes:B/.34.23"_s, u"CantidaddeDevoluciones:1"_s,
                                    u"BaseImp.(Devolución):B/.5.00"_s, u"Impuesto(Devolución):B/.0.35"_s,
                                    u"Exento(Devolución):B/.1.00"_s, u"TotalDevoluciones:B/.6.35"_s, u"GRANTOTALB/.27.88"_s,
                                    u"EfectivoB/.25.05"_s, u"TarjetadeCréditoB/.2.83"_s})
            QVERIFY2(letter.contains(line), qPrintable(line + u" in "_s + letter));
    }

    // --- the detail screen ---

    void detailWithoutId_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::newRow("neither key") << QVariantMap{{u"success"_s, true}};
        QTest::newRow("id 0") << QVariantMap{{u"id"_s, 0}};
        QTest::newRow("not a number") << QVariantMap{{u"Record_ID"_s, u"abc"_s}};
    }
    void detailWithoutId()
    {
        QFETCH(QVariantMap, args);
        CloseCashDetailPageState state(args);
        QVERIFY(!state.isLoading());
        QCOMPARE(state.notice(), u"No se pudo determinar el ID del cierre de caja."_s);
        QCOMPARE(sim().requests().size(), size_t(0));
        const QVariantMap v = state.view();
        QCOMPARE(v["terminal"].toString(), u"---"_s);
        QCOMPARE(v["grandTotal"].toString(), u"$0.00"_s);
        QCOMPARE(v["processed"].toBool(), false);
    }

    void moneyValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("money");
        QTest::newRow("thousands commas") << R"("1,234.5")" << "$1234.50";
        QTest::newRow("integer") << "125" << "$125.00";
        QTest::newRow("negative") << "-5" << "-$5.00";
        QTest::newRow("cents") << "1234.567" << "$1234.57";
        QTest::newRow("not a number") << R"("abc")" << "$0.00";
        QTest::newRow("null") << "null" << "$0.00";
    }
    void moneyValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, money);
        QCOMPARE(CloseCashDetailPageState::_money(CloseCashDetailPageState::_toDouble(Json::parse(value.toStdString()))), money);
    }

    void detailFallbacksAndNotices()
    {
        // a failed load keeps the row's basics under the notice; the payment labels fall back
        sim().failNext("GET", kModel, velksim::Failure::withStatus(500));
        Navigator::instance().push(u"CloseCashDetailPage"_s,
                                   QVariantMap{{u"id"_s, 1000000}, {u"GrandTotal"_s, u"1,000.5"_s},
                                               {u"C_POS_ID"_s, QVariantMap{{u"id"_s, 1}, {u"name"_s, u"Caja"_s}}},
                                               {u"payments"_s, QVariantList{QVariantMap{{u"TenderType"_s, u"Yappy"_s}, {u"Amount"_s, u"1,5"_s}},
                                                                             QVariantMap{{u"tender"_s, QVariantMap{{u"name"_s, u"Vale"_s}}}},
                                                                             QVariantMap{{u"PaymentMethod"_s, QVariantMap()}, {u"Amt"_s, 2}}}}});
        auto *state = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QTRY_VERIFY(!state->isLoading());
        QCOMPARE(state->notice(), u"No se pudo cargar el detalle completo. Mostrando información básica."_s);
        QVariantMap v = state->view();
        QCOMPARE(v["terminal"].toString(), u"Caja"_s);
        QCOMPARE(v["grandTotal"].toString(), u"$1000.50"_s);
        QCOMPARE(v["payments"].toList().size(), 3);
        QCOMPARE(v["payments"].toList()[0].toMap()["label"].toString(), u"Yappy"_s);
        QCOMPARE(v["payments"].toList()[0].toMap()["value"].toString(), u"$15.00"_s);
        QCOMPARE(v["payments"].toList()[1].toMap()["label"].toString(), u"Vale"_s);
        QCOMPARE(v["payments"].toList()[2].toMap()["label"].toString(), u"---"_s);
        QCOMPARE(v["payments"].toList()[2].toMap()["value"].toString(), u"$2.00"_s);
        // a later load that works keeps the notice
        QSignalSpy done(state, &CloseCashDetailPageState::loadFinished);
        state->_load();
        QVERIFY(done.wait(test::kEventWaitMs));
        QCOMPARE(state->notice(), u"No se pudo cargar el detalle completo. Mostrando información básica."_s);
        QCOMPARE(state->view()["representative"].toString(), u"demo"_s);
    }

    void detailWidths_data()
    {
        QTest::addColumn<int>("shownAt");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("699") << 699 << 699 << true;
        QTest::newRow("700") << 700 << 700 << false;
        // the window resized across the threshold while the page is up
        QTest::newRow("narrowed") << 800 << 590 << true;
        QTest::newRow("widened") << 600 << 700 << false;
    }
    void detailWidths()
    {
        QFETCH(int, shownAt);
        QFETCH(int, width);
        QFETCH(bool, stacked);
        test::WarningCollector warnings;
        CloseCashDetailPageState state(QVariantMap{{u"Record_ID"_s, 1000000}});
        QSignalSpy done(&state, &CloseCashDetailPageState::loadFinished);
        QVERIFY(done.wait(test::kEventWaitMs));
        ShownPage page(u"CloseCashDetailPage"_s, &state, shownAt);
        QVERIFY2(page.errors.isEmpty(), qPrintable(page.errors.join('\n')));
        QVERIFY(test::windowSettled(page.window.get()));
        if (shownAt != width) { // the page resized in place, as its window resizes it
            qobject_cast<QQuickItem *>(page.object.get())->setWidth(width);
            QVERIFY(test::windowSettled(page.window.get()));
        }
        QCOMPARE(page.find(u"header"_s)->property("columns").toInt(), stacked ? 1 : 2);
        QStringList orders{u"Cantidad de órdenes"_s, u"Total base del impuesto"_s, u"Total impuesto"_s, u"Total exento"_s, u"Total órdenes"_s};
        if (stacked)
            orders << u"Gran Total"_s;
        QCOMPARE(entryLabels(page, u"ordersCard"_s), orders);
        // a completed closing: "Procesado", "Completado", no close button
        QVERIFY(!page.visible(u"closeCashButton"_s));
        QCOMPARE(page.find(u"processedChip"_s)->findChild<QObject *>(u"statusLabel"_s)->property("text").toString(), u"Procesado"_s);
        QCOMPARE(page.find(u"statusPill"_s)->findChild<QObject *>(u"statusLabel"_s)->property("text").toString(), u"Completado"_s);
        QCOMPARE(page.find(u"grandTotal"_s)->property("text").toString(), u"$118.24"_s);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void completeThenReload()
    {
        const qint64 id = insertDraft(sim());
        Navigator::instance().push(u"CloseCashDetailPage"_s, QVariantMap{{u"success"_s, true}, {u"Record_ID"_s, id}});
        auto *state = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QTRY_VERIFY(!state->isLoading());
        QCOMPARE(state->view()["processed"].toBool(), false);

        // a refused completion: the toast, the closing as it was
        sim().failNext("PUT", kModel, velksim::Failure::withStatus(500));
        state->closeCashAction();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        QCOMPARE(Dialogs::instance().top()->args.value(u"confirmText"_s).toString(), u"Sí"_s);
        QCOMPARE(Dialogs::instance().top()->args.value(u"cancelText"_s).toString(), u"Cancelar"_s);
        Dialogs::instance().answer(true);
        QTRY_COMPARE(test::toastTexts(), QStringList{u"Error al cerrar el cierre de caja."_s});
        QVERIFY(!state->isLoading());

        // "Cancelar" does nothing
        state->closeCashAction();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(false);
        QVERIFY(test::workSettled()); // the answer has reached the flow
        QCOMPARE(sim().countRequests(kModel + u'/' + QString::number(id), "PUT"), 1);

        state->closeCashAction();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(true);
        QTRY_VERIFY(state->view()["processed"].toBool());
        QTRY_VERIFY(!state->isLoading());
        QCOMPARE(state->view()["status"].toMap()["label"].toString(), u"Completado"_s);
    }

    void reportShared_data()
    {
        QTest::addColumn<bool>("roll");
        QTest::newRow("roll") << true;
        QTest::newRow("letter") << false;
    }
    void reportShared()
    {
        QFETCH(bool, roll);
        sim().table(u"QVT_CloseCash"_s).insert(Json{{"id", 1234}, {"C_POS_ID", 1000000}, {"SalesRep_ID", 1000000},
                                                    {"DateTrx", "2025-01-16T18:00:00Z"}, {"DocStatus", "CO"}, {"Processed", true}});
        Navigator::instance().push(u"CloseCashDetailPage"_s, QVariantMap{{u"id"_s, 1234}});
        auto *state = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QTRY_VERIFY(!state->isLoading());
        roll ? state->printPos() : state->printCarta();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(false); // "no": nothing
        QVERIFY(test::workSettled());      // once the answer has reached the flow
        QVERIFY(printer->shared.empty());
        roll ? state->printPos() : state->printCarta();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(true);
        QTRY_COMPARE(printer->shared.size(), size_t(1));
        QCOMPARE(printer->shared[0].fileName, u"Cierre_de_Caja_1234.pdf"_s);
        QVERIFY(printer->shared[0].pdf.startsWith("%PDF"));
        QVERIFY(printer->jobs.empty());
    }

    // --- the list ---

    void list()
    {
        Navigator::instance().push(u"CloseCashPage"_s);
        auto *state = qobject_cast<CloseCashPageState *>(Navigator::instance().currentState());
        QAbstractItemModelTester tester(state->records(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(state->onlyMine());
        QTRY_VERIFY(!state->isLoading());
        auto get = sim().lastRequest(kModel, "GET");
        QCOMPARE(get->queryValue(u"$filter"_s), u"SalesRep_ID eq 1000000"_s);
        QCOMPARE(get->queryValue(u"$orderby"_s), u"DateTrx desc"_s);
        // the demo user's closings, newest first: the draft of the other terminal, then the completed one
        QCOMPARE(state->rows().size(), size_t(2));
        QCOMPARE(state->rows()[0]["id"], Json(kOtherTerminalDraft));
        state->setOnlyMine(false);
        QTRY_VERIFY(!state->isLoading());
        get = sim().lastRequest(kModel, "GET");
        QVERIFY(get->rawQuery.contains("%24filter=&") || get->rawQuery.contains("$filter=&"));
        QCOMPARE(state->rows().size(), size_t(3));
        // a row opens its detail; the list reloads once it is closed
        const int gets = sim().countRequests(kModel, "GET");
        state->open(0);
        QCOMPARE(Navigator::instance().currentPage(), u"CloseCashDetailPage"_s);
        Navigator::instance().pop();
        QTRY_COMPARE(sim().countRequests(kModel, "GET"), gets + 2);
        // back: a new dashboard in its place
        state->back();
        QCOMPARE(Navigator::instance().currentPage(), u"DashboardPage"_s);
        QVERIFY(!Navigator::instance().pages().contains(u"CloseCashPage"_s));
    }

    // Dates in the program's format and amounts as money, as the detail screen shows them.
    void listRowTexts_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("dates");
        QTest::addColumn<QString>("label"); // empty: no pill
        QTest::addColumn<QString>("icon");
        QTest::newRow("decimal total") << R"({"GrandTotal":125.5,"TotalOrders":3,"C_POS_ID":{"name":"Caja"},"SalesRep_ID":{"name":"Ana"},"DocStatus":"CO",
                                             "DateTrx":"2026-12-15T08:51:34Z","DateFrom":"2026-12-15T00:00:00-05:00"})"
                                       << "Ana - Caja (3 documentos)" << "$125.50" << "15/12/2026 08:51 AM / 15/12/2026 12:00 AM"
                                       << "Completado" << "check_circle";
        QTest::newRow("whole double, no rep") << R"({"GrandTotal":0.0,"TotalOrders":1,"C_POS_ID":{"name":"Caja"},"SalesRep_ID":{"name":null},"DocStatus":"XX",
                                                    "DateTrx":"2026-12-15T23:07:33+09:00"})"
                                              << " - Caja (1 documento)" << "$0.00" << "15/12/2026 11:07 PM / ---" << "XX" << "flag";
        QTest::newRow("integer, no status") << R"({"GrandTotal":30.24})" << " -  (0 documentos)" << "$30.24" << "--- / ---" << "" << "";
    }
    void listRowTexts()
    {
        QFETCH(QString, row);
        QFETCH(QString, header);
        QFETCH(QString, total);
        QFETCH(QString, dates);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        CloseCashRecordsModel model;
        model.setRows(Json::array({Json::parse(row.toStdString())}));
        const QModelIndex i = model.index(0);
        for (const QByteArray &zone : test::InZone::testZones()) {
            test::InZone in(zone);
            QCOMPARE(model.data(i, CloseCashRecordsModel::DatesRole).toString(), dates);
        }
        QCOMPARE(model.data(i, CloseCashRecordsModel::HeaderRole).toString(), header);
        QCOMPARE(model.data(i, CloseCashRecordsModel::GrandTotalRole).toString(), total);
        QCOMPARE(model.data(i, CloseCashRecordsModel::HasStatusRole).toBool(), !label.isEmpty());
        if (!label.isEmpty()) {
            const QVariantMap s = model.data(i, CloseCashRecordsModel::StatusRole).toMap();
            QCOMPARE(s["label"].toString(), label);
            QCOMPARE(s["icon"].toString(), icon);
            QCOMPARE(s["color"].toString().isEmpty(), icon == u"flag"_s); // unknown: the theme's colour
        }
    }

    void listFailureIsEmpty()
    {
        sim().failNext("GET", kModel, velksim::Failure::withStatus(200, R"({"no":"records"})"));
        QCOMPARE(test::run(fetchRecords(true)), Json::array());
        sim().failNext("GET", kModel, velksim::Failure::drop());
        QCOMPARE(test::run(fetchRecords(true)), Json::array());
    }

    // --- pages ---

    void pagesLoad_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dark");
        for (const char *t : {"CloseCashPage", "CloseCashDetailPage"})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(t) + (dark ? " dark" : " light"))) << QString::fromLatin1(t) << dark;
    }
    void pagesLoad()
    {
        QFETCH(QString, type);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        std::unique_ptr<QObject> state;
        if (type == u"CloseCashPage"_s)
            state = std::make_unique<CloseCashPageState>();
        else
            state = std::make_unique<CloseCashDetailPageState>(QVariantMap{{u"id"_s, 1000000}});
        QVERIFY(test::settle([&] { return !state->property("isLoading").toBool(); })); // loaded
        QVERIFY(test::workSettled());
        const QStringList warnings = test::loadQmlOffscreen(type, {{u"state"_s, QVariant::fromValue(state.get())}, {u"args"_s, QVariantMap()}}, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

VELK_TEST_MAIN(TestClosing)
#include "test_closing.moc"
