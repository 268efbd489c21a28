// Cash closing: dates, the requests against the simulator, the closing screens and the list.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/text_controller.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/toast_message.h"
#include "closing/close_cash_dates.h"
#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_page_state.h"
#include "closing/close_cash_status.h"
#include "closing/close_cash_requests.h"
#include "cache/held_ticket_store.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/print_service.h"
#include "printing/close_cash_report.h"
#include "platform/iso_date.h"
#include "sale/sales_order_request.h"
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
#include <QUuid>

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

QString stateName(WriteState state)
{
    static const char *const names[] = {"Booked", "Refused", "Unknown", "NotSent"};
    return QString::fromLatin1(names[int(state)]);
}

// A write's result as a failed check prints it: its state and its sentence.
QByteArray told(const WriteResult &r)
{
    return (stateName(r.state()) + u": "_s + r.sentence()).toUtf8();
}

// A computed draft of the demo user on the demo terminal: from where their seeded completed
// closing ended.
qint64 insertDraft(velksim::Simulator &sim)
{
    return sim.table(u"QVT_CloseCash"_s)
        .insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal}, {"SalesRep_ID", test::demo::kUser},
                     {"DateFrom", "2025-01-14T18:05:00Z"}, {"DateTrx", "2025-01-15T08:00:00Z"}, {"DocStatus", "DR"}});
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
        ServerClock::forget(); // nothing known of the server's clock yet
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

    // The dates the closing sends name one instant on the shop's clock (UTC-5 here), whatever
    // the terminal's zone: a wall-clock text is read on the shop's clock, a text with a zone is
    // moved onto it. Before a sign-in has told the shop's clock, the terminal's stands in.
    void apiDate_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // empty with `fails`
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("terminalSuffix"); // of a wall-clock text while the shop's clock is unknown
        const QList<std::pair<QByteArray, QString>> zones{{"UTC", u"Z"_s}, {"America/Panama", u"-05:00"_s}, {"Asia/Tokyo", u"+09:00"_s}};
        for (const auto &[zone, suffix] : zones) {
            const auto row = [&zone](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString::fromLatin1(zone) + u' ' + QString::fromLatin1(name))) << zone; };
            row("empty") << "" << "" << false << suffix;
            row("blanks around") << "  2024-01-05 10:30  " << u"2024-01-05T10:30:00-05:00"_s << false << suffix;
            row("date only") << "2024-01-05" << u"2024-01-05T00:00:00-05:00"_s << false << suffix;
            row("seconds") << "2024-01-05 10:30:45" << u"2024-01-05T10:30:45-05:00"_s << false << suffix;
            row("already Z") << "2024-01-05T10:30:00Z" << "2024-01-05T05:30:00-05:00" << false << suffix;
            row("already the shop's offset") << "2024-01-05T10:30:00-05:00" << "2024-01-05T10:30:00-05:00" << false << suffix;
            row("another offset") << "2024-01-06T00:30:00+09:00" << "2024-01-05T10:30:00-05:00" << false << suffix;
            row("month 13") << "2024-13-05 10:30" << "" << true << suffix;
            row("30 February") << "2024-02-30" << "" << true << suffix;
            row("T without a zone") << "2024-01-05T10:30:00" << "" << true << suffix;
            row("hour 24") << "2024-01-05 24:00:00" << "" << true << suffix;
        }
    }
    void apiDate()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(bool, fails);
        QFETCH(QString, terminalSuffix);
        test::InZone in(zone);
        try {
            const QString out = formatCloseCashDateForApi(input);
            QVERIFY2(!fails, qPrintable(out));
            QCOMPARE(out, expected);
        } catch (const CloseCashDateError &e) {
            QVERIFY(fails);
            QCOMPARE(QString::fromUtf8(e.what()), u"Formato de fecha no soportado: "_s + input.trimmed());
        }
        if (fails || input.isEmpty() || input.contains(u'T'))
            return;
        ShopClock::offsetSeconds.reset();
        QCOMPARE(formatCloseCashDateForApi(input), expected.chopped(6) + terminalSuffix);
    }

    // Now, as the menu's creation and the date move send it: one moment, on the shop's clock in
    // every zone.
    void nowIsAnInstant_data()
    {
        test::InZone::addRows("sent", {u"2026-12-15T09:07:33-05:00"_s, u"2026-12-15T09:07:33-05:00"_s, u"2026-12-15T09:07:33-05:00"_s});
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
        QVERIFY(test::run(updateCloseCashDateTrx(id)).isBooked());
        QCOMPARE(QString::fromUtf8(sim().lastRequest(kModel, "PUT")->body), uR"({"DateTrx":")"_s + sent + uR"(","DateFrom":null})"_s);
    }

    void uiDate_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "---";
        QTest::newRow("Z on the shop's clock") << "2024-01-05T14:30:00Z" << "05/01/2024 09:30:00 AM";
        QTest::newRow("the shop's offset") << "2024-01-05T14:30:00-05:00" << "05/01/2024 02:30:00 PM";
        QTest::newRow("another offset") << "2024-01-06T04:30:07+09:00" << "05/01/2024 02:30:07 PM";
        QTest::newRow("no zone") << "2024-01-05 09:05" << "05/01/2024 09:05:00 AM";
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
        QTest::addColumn<QString>("state"); // the process's own error is its refusal; after anything else it may have run
        QTest::newRow("200 isError") << 0 << "Sin ventas que cerrar" << "Refused";
        QTest::newRow("500 empty") << 1 << "Error al ejecutar el proceso de cierre de caja (HTTP 500)." << "Unknown";
        QTest::newRow("dropped") << 2 << "Excepción inesperada: Se perdió la conexión con el servidor antes de recibir su respuesta." << "Unknown";
    }
    void refreshFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, state);
        if (kind == 0)
            sim().processes().setOutcome("qvt_closecash_process", velksim::ProcessResult{true, "Sin ventas que cerrar", {}});
        else
            sim().failNext("POST", kProcess, kind == 1 ? velksim::Failure::withStatus(500) : velksim::Failure::drop());
        const WriteResult r = test::run(refreshCloseCash(1000000));
        QCOMPARE(stateName(r.state()), state);
        QCOMPARE(r.sentence(), message);
        QVERIFY(logHas(u"refreshCloseCash"_s, kind == 2 ? u"Excepción general: "_s : u"Error al actualizar el cierre de caja: "_s));
    }

    void newClosing()
    {
        // created and computed: the request body, then the computed record
        UserData::id.reset();
        CloseCashCreation r = test::run(postNewCloseCash(u"2024-01-05 10:30"_s, UserData::id, test::demo::kTerminal));
        QVERIFY2(r.outcome.isBooked() && r.id, told(r.outcome));
        const auto post = sim().lastRequest(kModel, "POST");
        QVERIFY(post);
        const QString key = QUuid::createUuidV5(QUuid(u"{3b0f6f52-9d0c-4c41-8f0e-2a7d6c1e5b90}"_s),
                                                u"closing draft/terminal 1000000/representative none/after 0"_s)
                                .toString(QUuid::WithoutBraces);
        QCOMPARE(QString::fromUtf8(post->body),
                 uR"({"C_POS_ID":{"id":1000000},"DateTrx":"2024-01-05T10:30:00-05:00","QVT_CloseCash_UU":")"_s + key + uR"("})"_s);
        QCOMPARE((*sim().table(u"QVT_CloseCash"_s).get(*r.id))["uid"], Json(ustr(key)));
        QCOMPARE(post->header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sim().countRequests(kProcess, "POST"), 1);

        // 200 instead of 201 is no success: whether the server made it is looked up, and it did
        // not; while the server may still make it that proves nothing, once its late window has
        // passed it does
        sim().table(u"QVT_CloseCash"_s).remove(*r.id);
        sim().failNext("POST", kModel, velksim::Failure::withStatus(200, R"({"id":5})"));
        r = test::run(postNewCloseCash(u"2024-01-05"_s, qint64(1000000), test::demo::kTerminal));
        QVERIFY2(r.outcome.isUnknown() && !r.id, told(r.outcome));
        QCOMPARE(r.outcome.sentence(), u"El servidor no confirmó la creación del cierre de caja (El servidor no atendió la solicitud "
                                     u"(estado 200)) y no se pudo comprobar si lo creó. Vuelva a pulsar «Cerrar Caja»: buscará el "
                                     u"cierre antes de crear otro."_s);
        const int window = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([window] { writeLateWindowMs = window; });
        writeLateWindowMs = 0;
        sim().failNext("POST", kModel, velksim::Failure::withStatus(200, R"({"id":5})"));
        r = test::run(postNewCloseCash(u"2024-01-05"_s, qint64(1000000), test::demo::kTerminal));
        QVERIFY2(r.outcome.isRefused() && !r.id, told(r.outcome));
        QCOMPARE(r.outcome.sentence(), u"El servidor no confirmó la creación del cierre de caja (El servidor no atendió la solicitud "
                                     u"(estado 200)) y no tiene ningún cierre de caja abierto: no se creó. Puede intentarlo de nuevo."_s);
        writeLateWindowMs = window;
        QVERIFY(logHas(u"postNewCloseCash"_s, u"Error al crear y completar el cierre de caja: "_s));
        // a 4xx is the server's plain refusal
        sim().failNext("POST", kModel, velksim::Failure::withStatus(400));
        r = test::run(postNewCloseCash(u"2024-01-05"_s, qint64(1000000), test::demo::kTerminal));
        QVERIFY(r.outcome.isRefused() && !r.id);
        QCOMPARE(r.outcome.sentence(), u"Error al crear y completar el cierre de caja."_s);

        // created but not computed keeps the id
        sim().processes().setOutcome("qvt_closecash_process", velksim::ProcessResult{true, std::nullopt, {}});
        r = test::run(postNewCloseCash(u"2024-01-05"_s, qint64(1000000), test::demo::kTerminal));
        QVERIFY2(r.outcome.isRefused() && r.id, told(r.outcome));
        QCOMPARE(r.outcome.sentence(), u"El proceso no pudo calcular el cierre de caja."_s);

        // an unreadable date never reaches the server
        sim().clearRequests();
        r = test::run(postNewCloseCash(u"ayer"_s, qint64(1000000), test::demo::kTerminal));
        QVERIFY(r.outcome.isRefused() && !r.id);
        QCOMPARE(r.outcome.sentence(), u"Excepción inesperada: Formato de fecha no soportado: ayer"_s);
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
        // a refused lookup leaves it unknown whether a draft exists: the failure, not "none"
        sim().failNext("GET", kModel, velksim::Failure::withStatus(401));
        try {
            test::run(currentCloseCash());
            QFAIL("a refused lookup gave an answer");
        } catch (const OperationFailure &e) {
            QCOMPARE(e.sentence(), u"No se pudo consultar si hay un cierre de caja abierto: el servidor respondió 401. No se creó ningún cierre."_s);
        }
        sim().failNext("GET", kModel, velksim::Failure::drop());
        QVERIFY_THROWS_EXCEPTION(http::TransportFailure, test::run(currentCloseCash()));
    }

    void dateMoveAndCompletion()
    {
        const qint64 id = insertDraft(sim());
        QVERIFY(test::run(updateCloseCashDateTrx(id)).isBooked());
        const QString sent = QString::fromUtf8(sim().lastRequest(kModel, "PUT")->body);
        QVERIFY2(QRegularExpression(uR"(^\{"DateTrx":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d-05:00","DateFrom":null\}$)"_s).match(sent).hasMatch(),
                 qPrintable(sent));
        const WriteResult completed = test::run(updateCloseCashStatus(id));
        QVERIFY(completed.isBooked() && completed.sentence().isEmpty());
        QCOMPARE(QString::fromUtf8(sim().lastRequest(kModel, "PUT")->body), uR"({"DocStatus":"CO","Processed":true})"_s);

        sim().failNext("PUT", kModel, velksim::Failure::withStatus(500));
        const WriteResult notMoved = test::run(updateCloseCashDateTrx(id));
        QVERIFY(notMoved.isUnknown() && notMoved.sentence().isEmpty());
        sim().failNext("PUT", kModel, velksim::Failure::withStatus(500));
        const WriteResult notCompleted = test::run(updateCloseCashStatus(id));
        QVERIFY(notCompleted.isUnknown());
        QCOMPARE(notCompleted.sentence(), u"Error al cerrar el cierre de caja."_s);
        QVERIFY(logHas(u"updateCloseCashStatus"_s, u"Error al cerrar el cierre de caja: "_s));
        sim().failNext("PUT", kModel, velksim::Failure::drop());
        const WriteResult dropped = test::run(updateCloseCashStatus(id));
        QVERIFY(dropped.isUnknown() && dropped.sentence().startsWith(u"Excepción inesperada: "_s));
        // the server's own 4xx is its plain refusal
        sim().failNext("PUT", kModel, velksim::Failure::withStatus(409));
        QVERIFY(test::run(updateCloseCashStatus(id)).isRefused());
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
        // whether a draft exists is unknown: nothing is created, and the failure is told
        QTest::newRow("refused lookup") << "lookupRefused" << "Blank"
                                        << "No se pudo consultar si hay un cierre de caja abierto: el servidor respondió 500. No se creó ningún cierre."
                                        << 0 << 0;
        // after a quiet spell longer than the token's life the token is renewed before the lookup,
        // which finds the draft: no second draft over the same period
        QTest::newRow("a draft exists and the token has expired (renewed before the lookup)") << "draftTokenExpired" << "CloseCashDetailPage" << "" << 0 << 1;
        // the server refuses the session at the lookup itself: the session is renewed once and the
        // lookup read again, which finds the draft
        QTest::newRow("a draft exists and the token has expired (lookup answers 401)") << "draftLookup401" << "CloseCashDetailPage"
                                        << "" << 0 << 1;
        // the draft is taken up, then a closing completed meanwhile turns out to cover part of its
        // period: completing the draft would count those sales twice
        QTest::newRow("complete an older draft after a newer closing") << "olderDraft" << "CloseCashDetailPage" << "covered" << 0 << 1;
        QTest::newRow("dropped lookup") << "lookupDropped" << "Blank" << "Se perdió la conexión con el servidor antes de recibir su respuesta." << 0 << 0;
        QTest::newRow("server unreachable") << "unreachable" << "Blank" << "No se pudo conectar con el servidor." << 0 << 0;
        QTest::newRow("creation refused") << "postRefused" << "Blank" << "Error al crear y completar el cierre de caja." << 1 << 0;
        // the creation's answer lost: the server's drafts are read, and what it holds is told
        QTest::newRow("creation's answer lost, made all the same") << "postLostMade" << "CloseCashDetailPage" << "" << 1 << 1;
        QTest::newRow("creation's answer lost, not made") << "postLostNotMade" << "Blank"
            << "El servidor no confirmó la creación del cierre de caja (Se perdió la conexión con el servidor antes de recibir su "
               "respuesta) y no tiene ningún cierre de caja abierto: no se creó. Puede intentarlo de nuevo." << 1 << 0;
    }
    void menuAction()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, page);
        QFETCH(QString, toast);
        QFETCH(int, posts);
        QFETCH(int, runs);
        std::optional<qint64> draft;
        if (scenario == u"draft" || scenario == u"dateFails" || scenario.startsWith(u"draft") || scenario == u"olderDraft")
            draft = insertDraft(sim());
        if (scenario == u"draftLookup401") {
            sim().failNext("GET", kModel, velksim::Failure::withStatus(401));
            usuarioController().setText(test::demo::kUserName);
            claveController().setText(test::demo::kPassword);
        }
        const auto restoreClocks = qScopeGuard([this] {
            Clock::reset();
            sim().setClock([] { return QDateTime::currentDateTimeUtc(); });
            usuarioController().setText(QString());
            claveController().setText(QString());
        });
        if (scenario == u"draftTokenExpired") {
            // signed in an hour and a minute ago, on both clocks: the token has expired on the server
            usuarioController().setText(test::demo::kUserName);
            claveController().setText(test::demo::kPassword);
            _saveLastTokenGeneratedAt();
            const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(61 * 60);
            Clock::set([later] { return later; });
            sim().setClock([later] { return later; });
        }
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
        if (scenario == u"postLostMade")
            sim().failNext("POST", kModel, velksim::Failure::commitThenClose());
        // not made, and the server's late window passed: only then is "not made" true
        const int window = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([window] { writeLateWindowMs = window; });
        if (scenario == u"postLostNotMade") {
            sim().failNext("POST", kModel, velksim::Failure::drop());
            writeLateWindowMs = 0;
        }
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
        if (scenario == u"draftTokenExpired") {
            // the token was renewed before the draft was looked up
            qsizetype signIn = -1, lookup = -1;
            for (qsizetype i = 0; i < qsizetype(sim().requests().size()); ++i) {
                const auto &r = sim().requests()[size_t(i)];
                if (signIn < 0 && r.method == "POST" && r.path == u"/api/v1/auth/tokens"_s)
                    signIn = i;
                if (lookup < 0 && r.method == "GET" && r.path == kModel)
                    lookup = i;
            }
            QVERIFY(signIn >= 0 && signIn < lookup);
        }
        if (scenario == u"olderDraft") {
            auto *detail = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
            QVERIFY(detail);
            QTRY_VERIFY(!detail->isLoading());
            const qint64 newer = sim().table(u"QVT_CloseCash"_s).insert(
                Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal}, {"SalesRep_ID", test::demo::kUser},
                     {"DateFrom", "2025-01-14T13:05:00-05:00"}, {"DateTrx", "2099-01-01T08:00:00-05:00"}, {"DocStatus", "CO"}, {"Processed", true}});
            sim().processes().setOutcome("qvt_closecash_process", velksim::ProcessResult{false, "Calculado", {}});
            runs += 1; // the completion computes the draft again first
            toast = u"Este cierre no se puede completar: el cierre %1, ya completado, cubre parte de su período "
                    u"(14/01/2025 01:05:00 PM – 01/01/2099 08:00:00 AM) y sus ventas se contarían dos veces. "
                    u"Vuelva a calcularlo con «Cerrar Caja» del menú."_s.arg(newer);
            detail->closeCashAction();
            QTRY_COMPARE(Dialogs::instance().count(), 1);
            Dialogs::instance().answer(true);
            QTRY_VERIFY(!test::toastTexts().isEmpty());
            QTRY_VERIFY(!detail->isLoading());
            QCOMPARE(detail->view()["processed"].toBool(), false);
            QCOMPARE(sim().table(u"QVT_CloseCash"_s).get(*draft)->value("DocStatus", Json()), Json("DR"));
        }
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

    // The menu gets out of the way before anything else (left open under the closing, a tap meant
    // for the product field chose one of its entries), and the closing runs on behind the busy
    // sign, to its screen, although the menu that started it is gone.
    void menuClosesBeforeTheClosing()
    {
        auto *menu = new MenuDrawerState;
        int requestsWhenClosed = -1;
        connect(menu, &MenuDrawerState::navigated, this, [&] { requestsWhenClosed = int(sim().requests().size()); });
        QStringList dialogsSeen;
        const auto watch = connect(&Dialogs::instance(), &Dialogs::pendingChanged, this, [&] {
            if (Dialogs::instance().count() > 0)
                dialogsSeen << Dialogs::instance().top()->kind;
        });
        menu->activate(u"closeCash"_s);
        QTRY_VERIFY(requestsWhenClosed >= 0);
        QCOMPARE(requestsWhenClosed, 0); // closed before the first request of the closing
        menu->closeMenu();
        delete menu; // as the menu that slid out goes
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentPage(), u"CloseCashDetailPage"_s, test::kEventWaitMs);
        QVERIFY(test::workSettled());
        disconnect(watch);
        QCOMPARE(dialogsSeen.value(0), u"DynamicLoadingDialog"_s); // the busy sign, while it ran
        QCOMPARE(Dialogs::instance().count(), 0);                    // and gone once it ended
        QVERIFY(test::toastTexts().isEmpty());
        QCOMPARE(sim().countRequests(kModel, "POST"), 1);
        QCOMPARE(sim().countRequests(kProcess, "POST"), 1);
    }

    // A creation whose answer is not known (lost after the commit, a gateway's error, a reply
    // without the id, no reply at all): the server's drafts are read before anything else, and the
    // cashier is told what the server holds. One closing at most, whatever happened.
    void creationOutcomeUnknown_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("made");        // the server holds the closing afterwards
        QTest::addColumn<QString>("message");  // the start of the failure told; empty: success
        QTest::newRow("committed, then the connection closed") << "commitThenClose" << true << "";
        QTest::newRow("committed, then a 502") << "502AfterCommit" << true << "";
        QTest::newRow("committed, the reply without its id") << "noId" << true << "";
        QTest::newRow("a 502 before it ran") << "502" << false << "El servidor no confirmó la creación del cierre de caja (El servidor no atendió la solicitud (estado 502)) y no tiene";
        QTest::newRow("committed, and the look-up fails") << "lookupFails" << true << "El servidor no confirmó la creación del cierre de caja (Se perdió la conexión con el servidor antes de recibir su respuesta) y no se pudo";
    }
    void creationOutcomeUnknown()
    {
        QFETCH(QString, fault);
        QFETCH(bool, made);
        QFETCH(QString, message);
        auto &closings = sim().table(u"QVT_CloseCash"_s);
        const std::size_t before = closings.size();
        if (fault == u"commitThenClose" || fault == u"lookupFails")
            sim().failNext("POST", kModel, velksim::Failure::commitThenClose());
        else if (fault == u"502AfterCommit")
            sim().failNext("POST", kModel, velksim::Failure::afterCommit(velksim::Failure::htmlPage(502)));
        else if (fault == u"noId")
            sim().failNext("POST", kModel, velksim::Failure::afterCommit(velksim::Failure::withStatus(201, R"({"uid":"x"})")));
        else
            sim().failNext("POST", kModel, velksim::Failure::htmlPage(502));
        test::OnAnswer lookupFails(sim(), kModel, "POST", [this, fault] {
            if (fault == u"lookupFails")
                sim().failNext("GET", kModel, velksim::Failure::withStatus(503));
        });
        // not made: said so only once the server's late window has passed (the table of every
        // write covers the time before)
        const int window = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([window] { writeLateWindowMs = window; });
        if (!made)
            writeLateWindowMs = 0;
        const CloseCashCreation r = test::run(postNewCloseCash(closeCashNowForApi(), test::demo::kUser, test::demo::kTerminal));
        QCOMPARE(closings.size(), before + (made ? 1 : 0));
        QCOMPARE(sim().countRequests(kModel, "POST"), 1); // never sent twice
        if (message.isEmpty()) {
            QVERIFY2(r.outcome.isBooked(), told(r.outcome));
            qint64 newest = 0;
            for (const Json &c : closings.all())
                newest = std::max(newest, jsonInt(c, "id").value_or(0));
            QCOMPARE(r.id, std::optional<qint64>(newest));
            QCOMPARE(sim().countRequests(kProcess, "POST"), 1); // computed, once
            QVERIFY(std::any_of(CurrentLogMessage::log.begin(), CurrentLogMessage::log.end(), [newest](const Json &m) {
                return jsonString(m, "message") == u"Se perdió la respuesta del servidor, pero el cierre de caja %1 quedó creado."_s.arg(newest);
            }));
        } else {
            // not made: the server said so once asked; the look-up failing: nothing proves either way
            QCOMPARE(stateName(r.outcome.state()), fault == u"lookupFails" ? u"Unknown"_s : u"Refused"_s);
            QVERIFY2(r.outcome.sentence().startsWith(message), told(r.outcome));
            QVERIFY(!r.id);
            QCOMPARE(sim().countRequests(kProcess, "POST"), 0);
            QVERIFY(r.outcome.sentence().endsWith(fault == u"lookupFails"
                                                    ? u"Vuelva a pulsar «Cerrar Caja»: buscará el cierre antes de crear otro."_s
                                                    : u"no se creó. Puede intentarlo de nuevo."_s));
        }
        if (fault == u"lookupFails") {
            // the next "Cerrar Caja" finds the closing that was made and creates no other
            MenuDrawerState menu;
            menu.activate(u"closeCash"_s);
            QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentPage(), u"CloseCashDetailPage"_s, test::kEventWaitMs);
            QVERIFY(test::workSettled());
            QCOMPARE(sim().countRequests(kModel, "POST"), 1);
            QCOMPARE(closings.size(), before + 1);
        }
    }

    // "Cerrar Caja" pressed twice within seconds, on one computer or on two at the same till: one
    // draft, which both presses take up. Each creation carries the key of the till's next
    // closing; the server takes the first and refuses the second, whose press then finds the
    // draft the first made. Once that closing is completed, the next press makes a new one.
    void oneDraftForPressesWithinSeconds_data()
    {
        QTest::addColumn<bool>("twoComputers"); // both creations sent (neither found a draft), else two presses of the menu
        QTest::newRow("two computers at one till") << true;
        QTest::newRow("two presses") << false;
    }
    void oneDraftForPressesWithinSeconds()
    {
        QFETCH(bool, twoComputers);
        auto &closings = sim().table(u"QVT_CloseCash"_s);
        const auto draftsOfTheTill = [&closings] {
            std::vector<qint64> ids;
            for (const Json &c : closings.all())
                if (jsonRefId(c, "C_POS_ID") == test::demo::kTerminal && jsonRefId(c, "SalesRep_ID") == test::demo::kUser
                    && c.value("DocStatus", Json()) == Json("DR"))
                    ids.push_back(*jsonInt(c, "id"));
            return ids;
        };
        QVERIFY(draftsOfTheTill().empty());
        std::vector<qint64> opened;
        if (twoComputers) {
            auto first = postNewCloseCash(closeCashNowForApi(), test::demo::kUser, test::demo::kTerminal);
            auto second = postNewCloseCash(closeCashNowForApi(), test::demo::kUser, test::demo::kTerminal);
            for (const CloseCashCreation &r : {test::run(std::move(first)), test::run(std::move(second))}) {
                QVERIFY2(r.outcome.isBooked() && r.id, told(r.outcome));
                opened.push_back(*r.id);
            }
            QCOMPARE(sim().countRequests(kModel, "POST"), 2); // both sent: the second refused by its key
        } else {
            // each closing screen shown, as each press opens its own
            const auto watch = connect(&Navigator::instance(), &Navigator::routesChanged, this, [&opened] {
                const auto routes = Navigator::instance().routes();
                if (!routes.isEmpty() && routes.last().page == u"CloseCashDetailPage"_s)
                    opened.push_back(routes.last().args.value(u"Record_ID"_s).toLongLong());
            });
            MenuDrawerState first, second;
            first.activate(u"closeCash"_s);
            second.activate(u"closeCash"_s);
            QTRY_VERIFY(!first.isClosingCash() && !second.isClosingCash());
            QTRY_COMPARE(opened.size(), std::size_t(2));
            QVERIFY(test::workSettled());
            disconnect(watch);
            QVERIFY(test::toastTexts().isEmpty());
        }
        QCOMPARE(draftsOfTheTill().size(), std::size_t(1));
        QCOMPARE(opened, std::vector<qint64>(2, draftsOfTheTill().front()));

        // completed, the next press makes the next draft
        const qint64 done = opened.front();
        QVERIFY(test::run(updateCloseCashStatus(done)).isBooked());
        const CloseCashCreation next = test::run(postNewCloseCash(closeCashNowForApi(), test::demo::kUser, test::demo::kTerminal));
        QVERIFY2(next.outcome.isBooked() && next.id, told(next.outcome));
        QVERIFY(*next.id != done);
        QCOMPARE(draftsOfTheTill(), std::vector<qint64>{*next.id});
    }

    // A draft's figures stand for its period only once computed for it: after its end moved and
    // its computation failed (or before it ever ran) the list, the screen and both papers say
    // "Sin calcular" where the old figures would be, and the screen offers the computation. A
    // completed closing and a computed draft show their figures.
    void figuresNotComputedAreNotShown_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("computed");
        const QString figures = uR"("QtyOrders":3,"QtyReturns":1,"TotalOrders":4,"GrandTotal":118.24,"TaxBaseAmt":120.5,
            "TaxAmt":8.44,"ExemptAmt":10,"TotalOrdersAmt":128.94,"TotalReturnsAmt":10.7,
            "payments":[{"C_POSTenderType_ID":{"id":1000000,"identifier":"Efectivo"},"PayAmt":100.94}],
            "C_POS_ID":{"id":1000000,"name":"Caja 1"},"SalesRep_ID":{"id":1000000,"name":"Demo"},"DateTrx":"2026-12-15T18:00:00-05:00")"_s;
        QTest::newRow("a draft whose end moved, not computed since") << u"{"_s + figures + uR"(,"DocStatus":"DR","Processed":false})"_s << false;
        QTest::newRow("a draft never computed") << uR"({"DocStatus":"DR","Processed":false,"DateTrx":"2026-12-15T18:00:00-05:00"})"_s << false;
        QTest::newRow("a computed draft") << u"{"_s + figures + uR"(,"DateFrom":"2026-12-15T08:00:00-05:00","DocStatus":"DR","Processed":false})"_s << true;
        QTest::newRow("a completed closing") << u"{"_s + figures + uR"(,"DocStatus":"CO","Processed":true})"_s << true;
    }
    void figuresNotComputedAreNotShown()
    {
        QFETCH(QString, record);
        QFETCH(bool, computed);
        const Json r = Json::parse(record.toStdString());
        QCOMPARE(close_cash_report::figuresComputed(r), computed);

        // the list's row
        CloseCashRecordsModel model;
        model.setRows(Json::array({r}));
        const QModelIndex i = model.index(0);
        const QString total = model.data(i, CloseCashRecordsModel::GrandTotalRole).toString();
        const QString header = model.data(i, CloseCashRecordsModel::HeaderRole).toString();
        QCOMPARE(total == u"Sin calcular"_s, !computed);
        QCOMPARE(header.contains(u"documento"_s), computed);

        // the screen: every figure, the grand total and the payments
        CloseCashDetailPageState detail(toVariant(r).toMap());
        QTRY_VERIFY(!detail.isLoading()); // no id: nothing read, the map itself shown
        const QVariantMap view = detail.view();
        QStringList shown{view["grandTotal"].toString()};
        for (const char *card : {"ordersNarrow", "returns"})
            for (const QVariant &entry : view[card].toList())
                shown << entry.toMap()["value"].toString();
        QCOMPARE(shown.count(u"Sin calcular"_s), computed ? 0 : int(shown.size()));
        QCOMPARE(view["payments"].toList().isEmpty(), !(computed && r.contains("payments")));
        QCOMPARE(view["paymentsEmptyText"].toString(), computed ? u"No hay datos disponibles"_s : u"Sin calcular"_s);

        // both papers
        for (const QByteArray &pdf : {test::run(generateCloseCashPOSTicket(r)), test::run(generateCloseCashCartaTicket(r))}) {
            const QString all = test::ReadBack(pdf).allText();
            QCOMPARE(all.contains(u"Sin calcular"_s), !computed);
            if (r.contains("GrandTotal"))
                QCOMPARE(all.contains(u"118.24"_s), computed);
            if (r.contains("payments"))
                QCOMPARE(all.contains(u"100.94"_s), computed);
        }
    }

    // Two tills of one shop (one warehouse), the same cashier on both: each sale carries its till,
    // and each till's closing counts its own sale only.
    void saleCountedInItsOwnTillOnly()
    {
        auto &terminals = sim().table(u"C_POS"_s);
        Json second = *terminals.get(test::demo::kTerminal);
        second.erase("id");
        second.erase("uid");
        second["Name"] = "Caja 2 Bella Vista";
        const qint64 till2 = terminals.insert(second);
        // days of their own, after the seeded sales
        QDateTime server(QDate::currentDate().addDays(12), QTime(9, 0), QTimeZone(-5 * 3600));
        Clock::set([&server] { return server; });
        sim().setClock([&server] { return server; });
        const auto restore = qScopeGuard([this] {
            Clock::reset();
            sim().setClock([] { return QDateTime::currentDateTimeUtc(); });
            POS::terminalId = test::demo::kTerminal;
        });
        test::demo::quickSession(sim(), true); // a token of the server's day
        _saveLastTokenGeneratedAt();
        POS::salesDocTypeId = 1000000;
        POS::multiplePayments = true;
        const auto sell = [](int quantity, double paid) {
            SaleRequest sale = test::demoCashSale();
            sale.lines = test::saleLinesFrom(Json::parse(
                QStringLiteral(R"([{"M_Product_ID":1000012,"Price":1.35,"PriceList":1.35,"Quantity":%1,"C_Tax_ID":1000000}])").arg(quantity).toStdString()));
            sale.payments = test::salePaymentsFrom(Json::parse(QStringLiteral(R"([{"PayAmt":%1,"C_POSTenderType_ID":1000000}])").arg(paid).toStdString()));
            return test::run(postSale(sale));
        };
        POS::terminalId = test::demo::kTerminal;
        const SaleOutcome one = sell(1, 1.44);
        QVERIFY2(one.outcome.isBooked(), qPrintable(one.outcome.sentence()));
        POS::terminalId = till2;
        const SaleOutcome two = sell(3, 4.33);
        QVERIFY2(two.outcome.isBooked(), qPrintable(two.outcome.sentence()));
        QCOMPARE(jsonRefId(*sim().table(u"C_Order"_s).get(*one.orderId), "C_POS_ID"), std::optional<qint64>(test::demo::kTerminal));
        QCOMPARE(jsonRefId(*sim().table(u"C_Order"_s).get(*two.orderId), "C_POS_ID"), std::optional<qint64>(till2));

        server = server.addSecs(60);
        for (const auto &[till, orders, total] : {std::tuple{test::demo::kTerminal, 1, u"$1.44"_s}, std::tuple{till2, 1, u"$4.33"_s}}) {
            POS::terminalId = till;
            const CloseCashCreation created = test::run(postNewCloseCash(closeCashNowForApi(), test::demo::kUser, till));
            QVERIFY2(created.outcome.isBooked() && created.id, told(created.outcome));
            const auto closing = test::run(fetchCloseCash(*created.id));
            QVERIFY(closing);
            QCOMPARE((*closing)["QtyOrders"], Json(orders));
            QCOMPARE(closeCashMoney(closeCashToDouble((*closing)["GrandTotal"])), total);
            QCOMPARE((*closing)["payments"].size(), size_t(1));
            QCOMPARE(closeCashMoney(closeCashToDouble((*closing)["payments"][0]["PayAmt"])), total);
        }
    }

    // A closing's period never starts before the previous closing's end: one dated before it (a
    // terminal's clock set back) is refused by the computation, not counted over again.
    void periodNeverStartsBeforeThePreviousEnd()
    {
        const QDateTime previousEnd(QDate::currentDate().addDays(11), QTime(18, 0), QTimeZone(-5 * 3600));
        sim().table(u"QVT_CloseCash"_s).insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal},
                                                    {"SalesRep_ID", test::demo::kUser}, {"DocStatus", "CO"}, {"Processed", true},
                                                    {"DateTrx", ustr(closeCashDateForApi(previousEnd))}});
        const CloseCashCreation created = test::run(postNewCloseCash(closeCashDateForApi(previousEnd.addSecs(-180)), test::demo::kUser, test::demo::kTerminal));
        QVERIFY(!created.outcome.isBooked() && created.id);
        QVERIFY2(created.outcome.sentence().contains(u"es anterior al fin del cierre anterior"_s), told(created.outcome));
        const auto draft = test::run(fetchCloseCash(*created.id));
        QVERIFY(draft);
        QCOMPARE((*draft)["QtyOrders"], Json(0));
        QVERIFY((*draft)["DateFrom"].is_null());
    }

    // --- the simulator's closing process ---

    void processTotalsTheDay()
    {
        // the shop closed at midnight; a completed sale of the terminal today, paid in cash
        const QDateTime midnight(QDateTime::currentDateTimeUtc().toOffsetFromUtc(-5 * 3600).date(), QTime(0, 0), QTimeZone(-5 * 3600));
        sim().table(u"QVT_CloseCash"_s).insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal},
                                                    {"SalesRep_ID", test::demo::kUser}, {"DocStatus", "CO"}, {"Processed", true},
                                                    {"DateTrx", ustr(closeCashDateForApi(midnight))}});
        const CloseCashCreation r = test::run(postNewCloseCash(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s),
                                                               qint64(1000000), test::demo::kTerminal));
        QVERIFY2(r.outcome.isBooked() && r.id, told(r.outcome));
        const auto record = test::run(fetchCloseCash(*r.id));
        QVERIFY(record);
        QCOMPARE((*record)["DocStatus"], Json("DR"));
        const double total = closeCashToDouble((*record)["GrandTotal"]);
        double lines = 0;
        for (const auto &p : (*record)["payments"])
            lines += closeCashToDouble(p["PayAmt"]);
        QCOMPARE(qRound64(total * 100), qRound64(lines * 100));
        QVERIFY((*record)["DateFrom"].is_string());
    }

    // The simulator's period: from the terminal's latest completed closing whatever its day, so a
    // sale late in the evening is in the next morning's closing (also after an evening without
    // one); with no completed closing at all, from the start of the closing's day.
    void periodAcrossDays_data()
    {
        QTest::addColumn<int>("previousDay"); // the day of the latest completed closing; 99: none
        QTest::addColumn<QString>("previousAt");
        QTest::addColumn<QString>("saleAt");   // on the day before the closing's
        QTest::addColumn<int>("sales");         // counted in the closing
        QTest::newRow("closed 23:40, sold 23:50, closed next morning") << -1 << "23:40:00" << "23:50:00" << 1;
        QTest::newRow("an evening without closing") << -2 << "18:00:00" << "15:00:00" << 1;
        QTest::newRow("a sale before the latest closing") << -1 << "23:40:00" << "23:30:00" << 0;
        QTest::newRow("no completed closing at all") << 99 << "" << "23:50:00" << 0;
    }
    void periodAcrossDays()
    {
        QFETCH(int, previousDay);
        QFETCH(QString, previousAt);
        QFETCH(QString, saleAt);
        QFETCH(int, sales);
        // days of their own, after the seeded sales; the server's clock is Panama's
        const QDate day = QDate::currentDate().addDays(10);
        const auto at = [](QDate d, const QString &time) {
            return QDateTime(d, QTime::fromString(time, u"HH:mm:ss"_s), QTimeZone(-5 * 3600));
        };
        auto &closings = sim().table(u"QVT_CloseCash"_s);
        if (previousDay == 99)
            closings.remove(1000000); // the seeded completed closing of this terminal and representative
        QString previousText;
        if (previousDay != 99) {
            previousText = closeCashDateForApi(at(day.addDays(previousDay), previousAt));
            closings.insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal}, {"SalesRep_ID", test::demo::kUser},
                                 {"DocStatus", "CO"}, {"Processed", true}, {"DateTrx", ustr(previousText)}});
        }
        const qint64 order = sim().table(u"C_Order"_s).insert(Json{
            {"AD_Org_ID", 1000000}, {"C_BPartner_ID", 1000028}, {"C_POS_ID", test::demo::kTerminal},
            {"SalesRep_ID", test::demo::kUser}, {"C_DocTypeTarget_ID", 1000000}, {"C_DocType_ID", 1000000},
            {"DocStatus", "CO"}, {"Processed", true}, {"DateOrdered", at(day.addDays(-1), saleAt).toMSecsSinceEpoch()},
            {"TotalLines", 2.00}, {"GrandTotal", 2.14}});
        sim().table(u"C_POSPayment"_s).insert(Json{{"AD_Org_ID", 1000000}, {"C_Order_ID", order}, {"C_POSTenderType_ID", 1000000}, {"PayAmt", 2.14}});

        const CloseCashCreation created = test::run(postNewCloseCash(closeCashDateForApi(at(day, u"08:00:00"_s)), test::demo::kUser, test::demo::kTerminal));
        QVERIFY2(created.outcome.isBooked() && created.id, told(created.outcome));
        const auto closing = test::run(fetchCloseCash(*created.id));
        QVERIFY(closing);
        QCOMPARE((*closing)["DateFrom"], Json(ustr(previousDay == 99 ? day.toString(Qt::ISODate) + u"T00:00:00-05:00"_s : previousText)));
        QCOMPARE((*closing)["QtyOrders"], Json(sales));
        QCOMPARE(closeCashMoney(closeCashToDouble((*closing)["GrandTotal"])), sales ? u"$2.14"_s : u"$0.00"_s);
    }

    // The server's clock from its replies' "Date": a closing's end is the server's clock, whatever
    // the terminal's says (it once took the earlier of the two: a slow terminal dated closings in
    // the past).
    void closingEndIsTheServersClock_data()
    {
        QTest::addColumn<int>("ahead"); // terminal clock against the server's, in seconds
        QTest::newRow("in step") << 0;
        QTest::newRow("terminal 90 s ahead") << 90;
        QTest::newRow("terminal 90 s behind") << -90;
        QTest::newRow("terminal a day behind") << -86400;
    }
    void closingEndIsTheServersClock()
    {
        QFETCH(int, ahead);
        const QDateTime second = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        const QDateTime server = second.addMSecs(640);
        Clock::set([server, ahead] { return server.addSecs(ahead); });
        sim().setClock([server] { return server; });
        const auto restore = qScopeGuard([this] {
            Clock::reset();
            sim().setClock([] { return QDateTime::currentDateTimeUtc(); });
        });
        // before any reply only the terminal's clock is known
        QCOMPARE(closeCashNow(), server.addSecs(ahead));
        QCOMPARE(ServerClock::now(sim().baseUrl()), std::nullopt);
        const http::Response r = test::run(http::get(sim().baseUrl() + kModel, http::withAuth(Token::auth)));
        QCOMPARE(r.date, second); // the server's time, cut to the second
        // the terminal's clock less how far it ran ahead (plus how far it ran behind): the
        // server's second, never after the server's clock
        QCOMPARE(closeCashNow(), second);
        QCOMPARE(serverNow(), second);
        QCOMPARE(shopToday(), server.toOffsetFromUtc(-5 * 3600).date());
        // another server's clock is its own
        QCOMPARE(ServerClock::now(u"http://127.0.0.1:1"_s), std::nullopt);
        QCOMPARE(http::readHttpDate("Tue, 15 Dec 2026 16:22:11 GMT"), QDateTime(QDate(2026, 12, 15), QTime(16, 22, 11), Qt::UTC));
        for (const QByteArray &unreadable : {QByteArray(), QByteArray("2026-12-15T16:22:11Z"), QByteArray("Tue, 32 Dec 2026 16:22:11 GMT"),
                                             QByteArray("Tue, 15 Dec 2026 16:22:11 +0100")})
            QVERIFY2(!http::readHttpDate(unreadable).isValid(), unreadable.constData());
        // the end the menu's closing sends
        const qint64 id = insertDraft(sim());
        QVERIFY(test::run(updateCloseCashDateTrx(id)).isBooked());
        QCOMPARE(QString::fromUtf8(sim().lastRequest(kModel, "PUT")->body),
                 uR"({"DateTrx":")"_s + second.toOffsetFromUtc(-5 * 3600).toString(Qt::ISODate) + uR"(","DateFrom":null})"_s);
    }

    // A sale between two closings is in the second one, once, whatever the terminal's zone and
    // however far its clock is off: ahead of the server's or behind it (90 s, a day), or stepped
    // back after the first closing. The closings send instants on the server's clock, and the
    // second starts exactly where the first ended.
    void saleBetweenTwoClosings_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("suffix"); // how the sent dates end
        QTest::addColumn<int>("ahead");      // terminal clock ahead of the server, in seconds
        QTest::addColumn<int>("after");      // the same after the first closing
        const QStringList suffixes{u"-05:00"_s, u"-05:00"_s, u"-05:00"_s}; // the shop's clock in every zone
        const QList<QByteArray> zones = test::InZone::testZones();
        for (qsizetype i = 0; i < zones.size(); ++i)
            for (int ahead : {0, 90, -90})
                QTest::newRow(qPrintable(QString::fromLatin1(zones[i]) + u", terminal clock ahead of the server by "_s
                                         + QString::number(ahead) + u" s"_s))
                    << zones[i] << suffixes[i] << ahead << ahead;
        QTest::newRow("UTC, terminal clock a day behind") << QByteArray("UTC") << suffixes[0] << -86400 << -86400;
        QTest::newRow("Asia/Tokyo, terminal clock stepped back 3 minutes after the first closing")
            << QByteArray("Asia/Tokyo") << suffixes[2] << 0 << -180;
    }
    void saleBetweenTwoClosings()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, suffix);
        QFETCH(int, ahead);
        QFETCH(int, after);
        test::InZone in(zone);
        // the server's clock, moved on by hand; the terminal's runs `ahead` of it
        QDateTime server = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        int terminalAhead = ahead;
        Clock::set([&server, &terminalAhead] { return server.addSecs(terminalAhead); });
        sim().setClock([&server] { return server; });
        _saveLastTokenGeneratedAt();
        const auto restore = qScopeGuard([this] {
            Clock::reset();
            sim().setClock([] { return QDateTime::currentDateTimeUtc(); });
        });
        const auto closeFromTheMenu = [this]() -> qint64 {
            Navigator::instance().clear();
            MenuDrawerState menu;
            menu.activate(u"closeCash"_s);
            if (!QTest::qWaitFor([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"_s; }, velk::test::kEventWaitMs))
                return 0;
            return Navigator::instance().routes().last().args.value(u"Record_ID"_s).toLongLong();
        };
        const auto instant = [](const Json &text) { return parseIsoDateTime(qstr(text.get<std::string>()))->toMSecsSinceEpoch(); };

        const qint64 first = closeFromTheMenu();
        QVERIFY(first > 0);
        QVERIFY(test::run(updateCloseCashStatus(first)).isBooked());
        const auto one = test::run(fetchCloseCash(first));
        QVERIFY(one);
        QVERIFY2(qstr((*one)["DateTrx"].get<std::string>()).endsWith(suffix), (*one)["DateTrx"].get<std::string>().c_str());
        // the first closing ends on the server's clock, not ahead of it
        QCOMPARE(instant((*one)["DateTrx"]), server.toMSecsSinceEpoch());

        // a sale 30 s of server time later, stamped by the server
        terminalAhead = after;
        server = server.addSecs(30);
        const SaleRequest sale = test::demoCashSale();
        POS::salesDocTypeId = 1000000;
        POS::paymentTermId = 1000000;
        POS::multiplePayments = true; // the server has tender types: the payments go with the sale
        const SaleOutcome sold = test::run(postSale(sale));
        QVERIFY2(sold.outcome.isBooked(), qPrintable(sold.outcome.sentence()));

        server = server.addSecs(60);
        const qint64 second = closeFromTheMenu();
        QVERIFY(second > 0 && second != first);
        const auto two = test::run(fetchCloseCash(second));
        QVERIFY(two);
        // the second period starts where the first ended, to the letter; both run forward
        QCOMPARE((*two)["DateFrom"], (*one)["DateTrx"]);
        QVERIFY(instant((*one)["DateFrom"]) < instant((*one)["DateTrx"]));
        QVERIFY(instant((*two)["DateFrom"]) < instant((*two)["DateTrx"]));
        QCOMPARE(instant((*two)["DateTrx"]), server.toMSecsSinceEpoch());
        // the sale, once, in the second
        QCOMPARE((*two)["QtyOrders"], Json(1));
        QCOMPARE((*two)["QtyReturns"], Json(0));
        QCOMPARE(closeCashMoney(closeCashToDouble((*two)["GrandTotal"])), u"$4.33"_s);
        QCOMPARE((*two)["payments"].size(), size_t(1));
        QCOMPARE(closeCashMoney(closeCashToDouble((*two)["payments"][0]["PayAmt"])), u"$4.33"_s);
        const auto recomputedFirst = test::run(fetchCloseCash(first));
        QCOMPARE((*recomputedFirst)["QtyOrders"], (*one)["QtyOrders"]);
        // on screen both ends show the shop's clock to the second, and the period runs from one
        // to the other
        CloseCashDetailPageState detail(QVariantMap{{u"Record_ID"_s, second}});
        QTRY_VERIFY(!detail.isLoading());
        const auto shopClock = [](const QDateTime &t) { return t.toOffsetFromUtc(-5 * 3600).toString(u"dd/MM/yyyy hh:mm:ss AP"_s); };
        const QString from = shopClock(server.addSecs(-90));
        const QString to = shopClock(server);
        QCOMPARE(detail.view()["dateTrx"].toString(), to);
        QCOMPARE(detail.view()["dateFrom"].toString(), from);
        QCOMPARE(detail.view()["period"].toString(), from + u" – "_s + to);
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

        const CloseCashCreation created = test::run(postNewCloseCash(closeCashDateForApi(start.addSecs(3600)), test::demo::kUser, test::demo::kTerminal));
        QVERIFY2(created.outcome.isBooked() && created.id, told(created.outcome));
        const qint64 id = *created.id;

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
        sim().failNext("PUT", kModel, velksim::Failure::withStatus(400));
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

    // A draft is not completed over a period that a completed closing of its terminal and
    // representative already covers in part: its sales would count twice.
    void completionRefusedWhenCovered_data()
    {
        QTest::addColumn<QString>("other"); // the other completed closing, as JSON; "" none
        QTest::addColumn<int>("older");     // completed closings before the draft's period
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("computed"); // false: the draft's process never ran (no start)
        // the draft runs from 2025-01-14T18:05:00Z to 2025-01-15T08:00:00Z
        const char *covering = R"({"C_POS_ID":1000000,"SalesRep_ID":1000000,"DateFrom":"2025-01-14T12:00:00-05:00","DateTrx":"2025-01-14T14:00:00-05:00"})";
        QTest::newRow("older closings only, over two pages") << "" << 120 << false << true;
        // written so that the server's order by "DateTrx" puts it after the 120 older ones
        QTest::newRow("a covering closing behind 120 older ones") << covering << 120 << true << true;
        QTest::newRow("one that ended where the draft starts")
            << R"({"C_POS_ID":1000000,"SalesRep_ID":1000000,"DateFrom":"2025-01-14T08:00:00Z","DateTrx":"2025-01-14T18:05:00Z"})" << 0 << false << true;
        QTest::newRow("one that starts where the draft ends")
            << R"({"C_POS_ID":1000000,"SalesRep_ID":1000000,"DateFrom":"2025-01-15T08:00:00Z","DateTrx":"2025-01-15T09:00:00Z"})" << 0 << false << true;
        QTest::newRow("a newer one over the whole period")
            << R"({"C_POS_ID":1000000,"SalesRep_ID":1000000,"DateFrom":"2025-01-14T18:05:00Z","DateTrx":"2025-01-16T09:00:00Z"})" << 0 << true << true;
        QTest::newRow("one whose start is unknown")
            << R"({"C_POS_ID":1000000,"SalesRep_ID":1000000,"DateTrx":"2025-01-16T09:00:00Z"})" << 0 << true << true;
        QTest::newRow("another representative's") << R"({"C_POS_ID":1000000,"SalesRep_ID":1000001,"DateFrom":"2025-01-14T12:00:00-05:00","DateTrx":"2025-01-14T14:00:00-05:00"})" << 0 << false << true;
        QTest::newRow("another terminal's") << R"({"C_POS_ID":1000001,"SalesRep_ID":1000000,"DateFrom":"2025-01-14T12:00:00-05:00","DateTrx":"2025-01-14T14:00:00-05:00"})" << 0 << false << true;
        // never computed: its period is unknown, and completing it would end the chain over sales it never counted
        QTest::newRow("a draft never computed") << "" << 0 << true << false;
    }
    void completionRefusedWhenCovered()
    {
        QFETCH(QString, other);
        QFETCH(int, older);
        QFETCH(bool, refused);
        QFETCH(bool, computed);
        auto &closings = sim().table(u"QVT_CloseCash"_s);
        for (int i = 0; i < older; ++i)
            closings.insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal}, {"SalesRep_ID", test::demo::kUser},
                                 {"DocStatus", "CO"}, {"Processed", true}, {"DateFrom", "2025-01-14T19:00:00+09:00"},
                                 {"DateTrx", "2025-01-14T20:00:00+09:00"}});
        qint64 otherId = 0;
        if (!other.isEmpty()) {
            Json row = Json::parse(other.toStdString());
            row["AD_Org_ID"] = 1000000;
            row["DocStatus"] = "CO";
            row["Processed"] = true;
            otherId = closings.insert(row);
        }
        const qint64 id = insertDraft(sim());
        if (!computed)
            closings.update(id, Json{{"DateFrom", nullptr}});
        // a server whose computation keeps the draft's start as it was: the check below is the
        // program's own (the simulator's would start the period after every completed closing)
        sim().processes().setOutcome("qvt_closecash_process", velksim::ProcessResult{false, "Calculado", {}});
        const CloseCashCompletion r = test::run(completeCloseCash(id, test::run(fetchCloseCash(id)).value_or(Json())));
        QCOMPARE(r.outcome.isBooked(), !refused);
        QCOMPARE(r.outcome.isRefused(), refused);
        QCOMPARE((*closings.get(id))["DocStatus"], Json(refused ? "DR" : "CO"));
        QCOMPARE(sim().countRequests(kModel + u'/' + QString::number(id), "PUT"), refused ? 0 : 1);
        if (!computed)
            QCOMPARE(r.outcome.sentence(), u"Este cierre de caja no tiene su período calculado. Vuelva a calcularlo con «Cerrar Caja» del menú."_s);
        else if (refused)
            QVERIFY2(r.outcome.sentence().startsWith(u"Este cierre no se puede completar: el cierre %1, ya completado, cubre parte de su período ("_s.arg(otherId)),
                     told(r.outcome));
    }

    // A completion whose outcome is not plainly told: the closing is read again and shown as the
    // server holds it. Completed there: "Completado", its report, no error; not completed: the error.
    void completionOutcome_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("toast"); // empty: none
        QTest::newRow("drop after commit") << "dropAfterCommit" << true << "";
        QTest::newRow("502 after commit") << "502AfterCommit" << true << "";
        QTest::newRow("400 processed: an earlier completion went through") << "400AfterCommit" << true << "";
        // not completed, and the server may still complete it: not known yet
        QTest::newRow("dropped before it ran") << "dropBefore" << false
                                               << "No se pudo confirmar si el cierre de caja quedó completado. Pulse «Cerrar Caja» de nuevo para consultarlo.";
        // not completed once the server's late window has passed: not done
        QTest::newRow("dropped before it ran, the late window passed") << "dropBeforeWindowPassed" << false << "Error al cerrar el cierre de caja.";
        // the read fails too: the outcome stays unknown, and the next press settles it
        QTest::newRow("lost, and the read fails") << "dropThenReadFails" << true
                                                  << "No se pudo confirmar si el cierre de caja quedó completado. Pulse «Cerrar Caja» de nuevo para consultarlo.";
    }
    void completionOutcome()
    {
        QFETCH(QString, fault);
        QFETCH(bool, completed);
        QFETCH(QString, toast);
        const qint64 id = insertDraft(sim());
        const QString path = kModel + u'/' + QString::number(id);
        Navigator::instance().push(u"CloseCashDetailPage"_s, QVariantMap{{u"success"_s, true}, {u"Record_ID"_s, id}});
        auto *state = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QTRY_VERIFY(!state->isLoading());
        QCOMPARE(state->view()["processed"].toBool(), false);

        if (fault == u"dropAfterCommit" || fault == u"dropThenReadFails")
            sim().failNext("PUT", path, velksim::Failure::afterCommit(velksim::Failure::drop()));
        else if (fault == u"502AfterCommit")
            sim().failNext("PUT", path, velksim::Failure::afterCommit(velksim::Failure::htmlPage(502)));
        else if (fault == u"400AfterCommit")
            sim().failNext("PUT", path, velksim::Failure::afterCommit(velksim::Failure::apiError(400, "The record is processed and cannot be changed")));
        else
            sim().failNext("PUT", path, velksim::Failure::drop());
        const int window = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([window] { writeLateWindowMs = window; });
        if (fault == u"dropBeforeWindowPassed")
            writeLateWindowMs = 0;
        QMetaObject::Connection readFails;
        if (fault == u"dropThenReadFails")
            readFails = connect(&sim(), &velksim::Simulator::answered, this, [this](const velksim::RecordedRequest &r) {
                if (r.method == "PUT")
                    sim().failNext("GET", kModel, velksim::Failure::withStatus(503));
            });
        state->closeCashAction();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(true);
        QTRY_COMPARE_WITH_TIMEOUT(sim().countAnswered(path, "PUT"), 1, velk::test::kEventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), velk::test::kEventWaitMs);
        disconnect(readFails);
        QCOMPARE(test::toastTexts(), toast.isEmpty() ? QStringList() : QStringList{toast});
        if (fault == u"dropThenReadFails") {
            QCOMPARE(state->view()["processed"].toBool(), false);
            // pressed again: the server's closing is read, found completed, and nothing is sent again
            state->closeCashAction();
            QTRY_COMPARE(Dialogs::instance().count(), 1);
            Dialogs::instance().answer(true);
            QTRY_VERIFY_WITH_TIMEOUT(state->view()["processed"].toBool(), velk::test::kEventWaitMs);
            QTRY_VERIFY(!state->isLoading());
            QCOMPARE(test::toastTexts().size(), 1);
        }
        QCOMPARE(sim().countRequests(path, "PUT"), 1);
        QCOMPARE(state->view()["processed"].toBool(), completed);
        QCOMPARE(state->view()["status"].toMap()["label"].toString(), completed ? u"Completado"_s : u"Borrador"_s);
        QCOMPARE((*sim().table(u"QVT_CloseCash"_s).get(id))["DocStatus"], Json(completed ? "CO" : "DR"));
        if (completed) { // its report
            state->printPos();
            QTRY_COMPARE(Dialogs::instance().count(), 1);
            Dialogs::instance().answer(true);
            QTRY_COMPARE(printer->shared.size(), size_t(1));
            QVERIFY(printer->shared[0].pdf.startsWith("%PDF"));
        }
    }

    // A draft whose end was moved and whose computation then failed holds figures of its old
    // period: completing it so would leave the sale in between in no closing. The completion
    // computes it first; when that fails it is refused with a sentence and the computation is
    // offered again, and when the figures change they are shown to be confirmed again.
    void draftCompletedOnlyWithFiguresOfItsPeriod_data()
    {
        QTest::addColumn<bool>("failsAgain"); // the computation fails at the completion too
        QTest::newRow("the computation works at the completion") << false;
        QTest::newRow("the computation fails at the completion too") << true;
    }
    void draftCompletedOnlyWithFiguresOfItsPeriod()
    {
        QFETCH(bool, failsAgain);
        QDateTime server(QDate::currentDate().addDays(14), QTime(8, 0), QTimeZone(-5 * 3600));
        Clock::set([&server] { return server; });
        sim().setClock([&server] { return server; });
        _saveLastTokenGeneratedAt();
        const auto restore = qScopeGuard([this] {
            Clock::reset();
            sim().setClock([] { return QDateTime::currentDateTimeUtc(); });
        });
        test::demo::quickSession(sim(), true); // a token of the server's day
        _saveLastTokenGeneratedAt();
        const auto closeFromTheMenu = [] {
            Navigator::instance().clear();
            MenuDrawerState menu;
            menu.activate(u"closeCash"_s);
            return test::workSettled() && !menu.isClosingCash();
        };
        // the draft, computed
        QVERIFY(closeFromTheMenu());
        QCOMPARE(Navigator::instance().currentPage(), u"CloseCashDetailPage"_s);
        const qint64 id = Navigator::instance().routes().last().args.value(u"Record_ID"_s).toLongLong();
        const Json computedBefore = *test::run(fetchCloseCash(id));

        // a sale, then "Cerrar Caja" again: the end moves, the computation fails
        server = server.addSecs(30);
        POS::salesDocTypeId = 1000000;
        POS::multiplePayments = true;
        SaleRequest sale = test::demoCashSale();
        sale.lines = test::saleLinesFrom(Json::parse(R"([{"M_Product_ID":1000012,"Price":1.35,"PriceList":1.35,"Quantity":1,"C_Tax_ID":1000000}])"));
        sale.payments = test::salePaymentsFrom(Json::parse(R"([{"PayAmt":1.44,"C_POSTenderType_ID":1000000}])"));
        QVERIFY(test::run(postSale(sale)).outcome.isBooked());
        server = server.addSecs(60);
        sim().failNext("POST", kProcess, velksim::Failure::withStatus(500));
        QVERIFY(closeFromTheMenu());
        QCOMPARE(test::toastTexts(), QStringList{u"Error al ejecutar el proceso de cierre de caja (HTTP 500)."_s});
        QVERIFY(Navigator::instance().currentPage() != u"CloseCashDetailPage"_s); // no screen opened
        const Json stale = *test::run(fetchCloseCash(id));
        QVERIFY(stale["DateTrx"] != computedBefore["DateTrx"]); // moved
        QCOMPARE(stale["GrandTotal"], computedBefore["GrandTotal"]); // figures of the old period

        QCOMPARE(stale["DateFrom"], Json()); // the start of the period that ended before, cleared

        // "Mis Cierres de Caja": the draft, its old figures shown as not computed, and the
        // computation offered
        CloseCashRecordsModel listed;
        listed.setRows(test::run(fetchRecords(true)));
        int row = -1;
        for (int i = 0; i < listed.rowCount() && row < 0; ++i)
            if (jsonInt(listed.rows()[size_t(i)], "id") == id)
                row = i;
        QVERIFY(row >= 0);
        QCOMPARE(listed.data(listed.index(row), CloseCashRecordsModel::GrandTotalRole).toString(), u"Sin calcular"_s);
        Navigator::instance().push(u"CloseCashDetailPage"_s, QVariantMap{{u"id"_s, id}});
        auto *detail = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QTRY_VERIFY(!detail->isLoading());
        const QString oldTotal = closeCashMoney(closeCashToDouble(computedBefore["GrandTotal"]));
        const QString newTotal = closeCashMoney(closeCashToDouble(computedBefore["GrandTotal"]) + 1.44);
        QCOMPARE(detail->view()["grandTotal"].toString(), u"Sin calcular"_s);
        QVERIFY(detail->needsComputation());
        const auto complete = [detail] {
            detail->closeCashAction();
            if (!QTest::qWaitFor([] { return Dialogs::instance().count() == 1; }, test::kEventWaitMs))
                return false;
            Dialogs::instance().answer(true);
            return test::workSettled() && !detail->isLoading();
        };
        if (failsAgain) {
            sim().failNext("POST", kProcess, velksim::Failure::withStatus(500));
            QVERIFY(complete());
            QCOMPARE(test::toastTexts().last(),
                     u"El cierre no se completó: sus cifras no están calculadas para su período actual (Error al ejecutar el proceso "
                     u"de cierre de caja (HTTP 500)). Vuelva a calcularlo con «Recalcular» y ciérrelo después."_s);
            QVERIFY(detail->needsComputation());
            QCOMPARE(detail->view()["grandTotal"].toString(), u"Sin calcular"_s);
            QVERIFY(oldTotal != newTotal);
            QCOMPARE((*sim().table(u"QVT_CloseCash"_s).get(id))["DocStatus"], Json("DR"));
            // offered again: computed, the sale in its figures
            detail->recomputeAction();
            QVERIFY(test::workSettled());
            QTRY_VERIFY(!detail->isLoading());
            QVERIFY(!detail->needsComputation());
            QCOMPARE(detail->view()["grandTotal"].toString(), newTotal);
        } else {
            QVERIFY(complete());
            QCOMPARE(test::toastTexts().last(), u"El cierre no se completó: al recalcularlo sus cifras cambiaron. Revise las cifras "
                                                u"que se muestran ahora y vuelva a pulsar «Cerrar Caja»."_s);
            QVERIFY(!detail->needsComputation());
            QCOMPARE(detail->view()["grandTotal"].toString(), newTotal); // the new figures shown
            QCOMPARE((*sim().table(u"QVT_CloseCash"_s).get(id))["DocStatus"], Json("DR"));
        }
        // completed with the figures on screen, the sale in them, once
        QVERIFY(complete());
        QVERIFY(detail->view()["processed"].toBool());
        QCOMPARE(detail->view()["grandTotal"].toString(), newTotal);
        QCOMPARE(detail->view()["ordersWide"].toList().value(0).toMap()["value"].toString(),
                 QString::number(computedBefore["QtyOrders"].get<qint64>() + 1));
        // the next closing starts where this one ended, without the sale
        server = server.addSecs(60);
        QVERIFY(closeFromTheMenu());
        const qint64 next = Navigator::instance().routes().last().args.value(u"Record_ID"_s).toLongLong();
        QVERIFY(next != id);
        const Json after = *test::run(fetchCloseCash(next));
        QCOMPARE(after["DateFrom"], (*test::run(fetchCloseCash(id)))["DateTrx"]);
        QCOMPARE(after["QtyOrders"], Json(0));
    }

    // The figures a completion compares with what the cashier saw.
    void sameFigures_data()
    {
        QTest::addColumn<QString>("other"); // changes made to the record, as JSON merged over it
        QTest::addColumn<bool>("same");
        QTest::newRow("the same") << "{}" << true;
        QTest::newRow("the same amounts as integers") << R"({"GrandTotal":12,"TaxAmt":0.7})" << true;
        QTest::newRow("the same end with another offset") << R"({"DateTrx":"2025-01-15T17:00:00+09:00"})" << true;
        QTest::newRow("payments in another order") << R"({"payments":[{"C_POSTenderType_ID":{"id":2},"PayAmt":2.0},{"C_POSTenderType_ID":{"id":1},"PayAmt":10.0}]})" << true;
        QTest::newRow("a cent more") << R"({"GrandTotal":12.01})" << false;
        QTest::newRow("one order more") << R"({"QtyOrders":3})" << false;
        QTest::newRow("the end moved") << R"({"DateTrx":"2025-01-15T08:01:00Z"})" << false;
        QTest::newRow("a payment line more") << R"({"payments":[{"C_POSTenderType_ID":{"id":1},"PayAmt":10.0},{"C_POSTenderType_ID":{"id":2},"PayAmt":2.0},{"C_POSTenderType_ID":{"id":3},"PayAmt":0.0}]})" << false;
        QTest::newRow("no period") << R"({"DateFrom":null})" << false;
        QTest::newRow("a list row, without figures") << R"({"QtyOrders":null,"TaxAmt":null,"payments":null})" << false;
    }
    void sameFigures()
    {
        QFETCH(QString, other);
        QFETCH(bool, same);
        const Json record = Json::parse(R"({"DateFrom":"2025-01-14T18:05:00Z","DateTrx":"2025-01-15T08:00:00Z","QtyOrders":2,
            "QtyReturns":0,"TaxBaseAmt":10.0,"TaxAmt":0.70,"ExemptAmt":1.30,"TotalOrdersAmt":12.0,"ReturnTaxBaseAmt":0,"ReturnTaxAmt":0,
            "ReturnExemptAmt":0,"TotalReturnsAmt":0,"GrandTotal":12.00,
            "payments":[{"C_POSTenderType_ID":{"id":1},"PayAmt":10.0},{"C_POSTenderType_ID":{"id":2},"PayAmt":2.0}]})");
        Json changed = record;
        const Json changes = Json::parse(other.toStdString());
        for (const auto &[key, value] : changes.items()) {
            if (value.is_null())
                changed.erase(key);
            else
                changed[key] = value;
        }
        QCOMPARE(sameCloseCashFigures(record, changed), same);
        QCOMPARE(sameCloseCashFigures(changed, record), same);
    }

    // The closing screen tells of parked sales not sold yet: none of them is in a closing.
    void parkedTicketsOnTheClosingScreen_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("notice");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("one") << 1 << "Hay 1 ticket en espera sin vender en este equipo: no forma parte de ningún cierre hasta que se venda.";
        QTest::newRow("two") << 2 << "Hay 2 tickets en espera sin vender en este equipo: no forman parte de ningún cierre hasta que se vendan.";
    }
    void parkedTicketsOnTheClosingScreen()
    {
        QFETCH(int, held);
        QFETCH(QString, notice);
        for (int i = 0; i < held; ++i) {
            HeldTicket t;
            t.id = u"%1_1000000"_s.arg(i + 1);
            t.createdAt = t.updatedAt = QDateTime::currentDateTime();
            t.data = Json{{"isRefund", false}, {"total", 4.33}, {"customerName", "Ana"}};
            test::run(HeldTicketStore::instance().save(t));
        }
        const qint64 id = insertDraft(sim());
        CloseCashDetailPageState state(QVariantMap{{u"Record_ID"_s, id}});
        QSignalSpy done(&state, &CloseCashDetailPageState::loadFinished);
        QVERIFY(done.wait(test::kEventWaitMs));
        QCOMPARE(state.heldNotice(), notice);
        ShownPage page(u"CloseCashDetailPage"_s, &state, 800);
        QVERIFY2(page.errors.isEmpty(), qPrintable(page.errors.join('\n')));
        QVERIFY(test::windowSettled(page.window.get()));
        QCOMPARE(page.visible(u"heldNotice"_s), held > 0);
        QVERIFY(!page.visible(u"recomputeButton"_s));
        // the question before the completion says it too
        state.closeCashAction();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        const QString question = Dialogs::instance().top()->args.value(u"message"_s).toString();
        QCOMPARE(question, notice.isEmpty() ? u"¿Desea realizar el cierre de caja?"_s : notice + u"\n\n¿Desea realizar el cierre de caja?"_s);
        // a completed closing cannot be reopened: Enter never gives its "Sí"
        QCOMPARE(Dialogs::instance().top()->args.value(u"irreversible"_s), QVariant(true));
        Dialogs::instance().answer(false);
        // a sale resumed and sold: the notice follows the count
        if (held > 0) {
            test::run(HeldTicketStore::instance().deleteTicket(u"1_1000000"_s));
            QCOMPARE(state.heldNotice().isEmpty(), held == 1);
        }
    }

    // A draft's papers say "BORRADOR" until it is completed; a completed closing's do not.
    void draftPapersSayDraft_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("draft");
        QTest::newRow("draft") << R"({"DocStatus":"DR","Processed":false})" << true;
        QTest::newRow("completed") << R"({"DocStatus":"CO","Processed":true})" << false;
        QTest::newRow("closed") << R"({"DocStatus":"CL"})" << false;
        QTest::newRow("a list row of a draft") << R"({"DocStatus":"DR"})" << true;
        QTest::newRow("not processed, no status") << R"({"Processed":false})" << true;
        QTest::newRow("processed, no status") << R"({"Processed":true})" << false;
        QTest::newRow("neither status nor processed") << R"({"Record_ID":5})" << false;
    }
    void draftPapersSayDraft()
    {
        QFETCH(QString, record);
        QFETCH(bool, draft);
        const Json r = Json::parse(record.toStdString());
        for (const QByteArray &pdf : {test::run(generateCloseCashPOSTicket(r)), test::run(generateCloseCashCartaTicket(r))}) {
            const QStringList lines = test::ReadBack(pdf).lines();
            QCOMPARE(lines.filter(u"BORRADOR"_s).size(), draft ? 1 : 0);
        }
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
                                       << "Ana - Caja (3 documentos)" << "$125.50" << "15/12/2026 03:51:34 AM / 15/12/2026 12:00:00 AM"
                                       << "Completado" << "check_circle";
        QTest::newRow("whole double, no rep") << R"({"GrandTotal":0.0,"TotalOrders":1,"C_POS_ID":{"name":"Caja"},"SalesRep_ID":{"name":null},"DocStatus":"XX",
                                                    "DateTrx":"2026-12-15T23:07:33+09:00"})"
                                              << " - Caja (1 documento)" << "$0.00" << "15/12/2026 09:07:33 AM / ---" << "XX" << "flag";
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
