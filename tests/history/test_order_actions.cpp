// The document processes (complete, credit memo, electronic-invoice resend) against the
// simulator, and the process-wide guard of running order actions.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/state_access.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "cache/order_history_repository.h"
#include "history/document_actions.h"
#include "history/order_list_page_state.h"
#include "platform/box_store.h"
#include "order/order_action_guard.h"
#include "order/active_return_checks.h"
#include "order/order_new_page_state.h"
#include "order/refund_limits.h"
#include "history/order_detail_page_state.h"
#include "history/history_rules.h"
#include "invoice/open_invoices.h"
#include "order/order_fetch.h"
#include "order/order_processes.h"
#include "platform/print_service.h"
#include "order/order_totals.h"
#include "printing/print_jobs.h"
#include "sim_processes.h"
#include "simulator.h"

#include <QDate>
#include <QSignalSpy>

#include <memory>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

constexpr qint64 kDraftOrder = 1000012;     // "5011", a draft with lines
constexpr qint64 kInvoice = 1000000;        // a completed customer invoice, not credited
constexpr qint64 kCreditedInvoice = 1000002; // already credited by "928"
constexpr qint64 kSentInvoice = 1000005;    // an invoice with an electronic invoice
constexpr qint64 kCreditType = 1000007;     // the seed's one customer credit-memo type

const QString kComplete = u"/api/v1/processes/orderexecutedocaction"_s;
const QString kSync = u"/api/v1/processes/factelecsyncinvoice"_s;
const QString kMemo = u"/api/v1/processes/qvt-invoicecreatecreditmemo"_s;
const QString kDocTypes = u"/api/v1/models/C_DocType"_s;

qint64 insertLike(velksim::Simulator &sim, const char *table, qint64 baseId, const Json &changes)
{
    auto &t = sim.table(QString::fromLatin1(table));
    Json values = *t.get(baseId);
    values.erase("id");
    values.erase("uid");
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values[it.key()] = it.value();
    return t.insert(values);
}

} // namespace

namespace {

// A builder that gives `bytes`, or throws when they are empty.
PdfBuilder builder(QByteArray bytes)
{
    return [bytes]() -> QCoro::Task<QByteArray> {
        if (bytes.isEmpty())
            throw std::runtime_error("no document");
        co_return bytes;
    };
}

GiftInvoiceLabels someLabels()
{
    return GiftInvoiceLabels(u"Factura de regalo"_s, u"Orden Nro."_s, u"Fecha"_s, u"Atendido por"_s, u"Identificación"_s,
                             u"Cliente"_s, u"Dirección"_s, u"Teléfono"_s, u"Producto"_s, u"Cant"_s);
}

} // namespace

QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

class TestOrderActions : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    velksim::Simulator &sim() { return fx->sim(); }

    void session(bool pointOfSale)
    {
        fx.reset();
        fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(fx->sim(), pointOfSale);
        CurrentLogMessage::clear();
    }

    // The history screen on top of a dashboard, its first page shown.
    OrderListPageState *openHistory()
    {
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        auto *state = new OrderListPageState();
        Navigator::instance().push(u"OrderListPage"_s, {}, state);
        [&] { QTRY_VERIFY(!inside(state)._isLoadingHistory && !inside(state)._isPageLoading && !state->isSyncing()); }();
        return state;
    }

    // The order's detail screen on top of a dashboard.
    static OrderDetailPageState *openDetail(const Json &o)
    {
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        runDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<void> { co_await std::move(t); }(
            Navigator::instance().push(u"OrderDetailPage"_s, {{u"order"_s, toVariant(o)}})));
        return qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
    }

    Json order(qint64 id)
    {
        const auto o = test::run(fetchOrderById(id));
        return o ? o->record() : Json();
    }

    // The open question: its icon, answered.
    QString answerTop(const QVariant &value)
    {
        if (!QTest::qWaitFor([] { return Dialogs::instance().count() > 0; }, velk::test::kEventWaitMs))
            return u"(no dialog)"_s;
        const QString icon = Dialogs::instance().top()->args.value(u"icon"_s).toString();
        if (value.isValid())
            Dialogs::instance().answer(value);
        else
            Dialogs::instance().dismiss();
        return icon;
    }

private slots:
    void initTestCase()
    {
        registerPageStates();
    }
    void init()
    {
        SessionReset::everything();
        test::forgetKeptWrites();
        ToastMessage::instance().clearHistory();
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        BoxStore::open(OrderHistoryRepository::kBoxName)->clear();
        test::run(OrderHistoryRepository::instance().initialize());
        session(false);
    }
    void cleanup()
    {
        test::closeScreens();
        fx.reset();
    }

    // Each operation under one condition of the server (or of the session): its result, the
    // log line it leaves (empty: none) and the process requests that went out.
    void processes_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("sent");
        const QString failed = u"refused"_s;
        // sent, and no clear answer: the caller may not take it as refused
        const QString unknown = u"unknown"_s;
        const QString unreadable = u"La respuesta del servidor no se pudo leer."_s;
        const QString noSession = u"No hay una sesión iniciada; vuelva a ingresar."_s;
        const QString lost = u"Se perdió la conexión con el servidor antes de recibir su respuesta."_s;
        const QString completeLog = u"Error al completar documento:"_s;
        const QString syncLog = u"Error al sincronizar factura electrónica:"_s;
        const QString memoLog = u"Error al ejecutar proceso Crear Nota Crédito:"_s;
        auto row = [](const char *name, const char *op, qint64 id, const char *condition, const QString &result,
                      const QString &log, const char *tag, int sent) {
            QTest::newRow(name) << QString::fromUtf8(op) << id << QString::fromUtf8(condition) << result << log
                                << QString::fromUtf8(tag) << sent;
        };
        row("complete: ran", "complete", kDraftOrder, "", u"booked: Order 5011: Completed"_s, {}, "", 1);
        row("complete: refused", "complete", kDraftOrder, "refused", u"refused: Documento sin líneas"_s, {}, "", 1);
        row("complete: no summary", "complete", kDraftOrder, "noSummary", u"booked"_s, {}, "", 1);
        row("complete: 201", "complete", kDraftOrder, "201", unknown, completeLog + u"Error al completar documento: 201"_s,
            "docComplete", 1);
        row("complete: not JSON", "complete", kDraftOrder, "notJson", unknown, completeLog + unreadable, "docComplete", 1);
        row("complete: JSON list", "complete", kDraftOrder, "list", unknown,
            completeLog + u"La respuesta del servidor no es un objeto JSON."_s, "docComplete", 1);
        row("complete: dropped", "complete", kDraftOrder, "drop", unknown, completeLog + lost, "docComplete", 1);
        row("complete: no session", "complete", kDraftOrder, "noToken", failed, completeLog + noSession, "docComplete", 0);
        // a summary that ends in data of the seed: compared up to it ("…")
        row("resend: ran", "sync", kSentInvoice, "", u"booked: Electronic invoice authorised: …"_s, {}, "", 1);
        row("resend: 201", "sync", kSentInvoice, "201", unknown,
            syncLog + u"Error al sincronizar factura electrónica: 201"_s, "syncFE", 1);
        row("resend: not JSON", "sync", kSentInvoice, "notJson", unknown, syncLog + unreadable, "syncFE", 1);
        row("resend: no session", "sync", kSentInvoice, "noToken", failed, syncLog + noSession, "syncFE", 0);
        row("memo: created", "memo", kInvoice, "", u"true"_s, {}, "", 1);
        row("memo: process failed", "memo", kCreditedInvoice, "", u"false"_s,
            memoLog + u"The invoice "_s, "createCreditMemo", 1);
        row("memo: 201", "memo", kInvoice, "201", u"true"_s, {}, "", 1);
        row("memo: 500", "memo", kInvoice, "500", u"false"_s,
            memoLog + u"Error al ejecutar proceso Crear Nota Crédito: 500"_s, "createCreditMemo", 1);
        row("memo: no session", "memo", kInvoice, "noToken", u"false"_s, memoLog + noSession, "createCreditMemo", 0);
        // The server refuses a null type without a JSON body.
        row("memo: no credit type", "memo", kInvoice, "noType", u"false"_s,
            memoLog + u"Error al ejecutar proceso Crear Nota Crédito: 500"_s, "createCreditMemo", 1);
    }

    void processes()
    {
        QFETCH(QString, op);
        QFETCH(qint64, id);
        QFETCH(QString, condition);
        QFETCH(QString, result);
        QFETCH(QString, log);
        QFETCH(QString, tag);
        QFETCH(int, sent);
        const QString path = op == u"complete"_s ? kComplete : op == u"sync"_s ? kSync : kMemo;
        const std::string slug = ustr(path.section(u'/', -1));
        if (condition == u"refused"_s)
            sim().processes().setOutcome(slug, velksim::ProcessResult{true, std::string("Documento sin líneas"), {}});
        else if (condition == u"noSummary"_s)
            sim().processes().setOutcome(slug, velksim::ProcessResult{false, std::nullopt, {}});
        else if (condition == u"201"_s)
            sim().failNext("POST", path, Failure::withStatus(201, R"({"isError":false})"));
        else if (condition == u"500"_s)
            sim().failNext("POST", path, Failure::withStatus(500));
        else if (condition == u"notJson"_s)
            sim().failNext("POST", path, Failure::htmlPage(200));
        else if (condition == u"list"_s)
            sim().failNext("POST", path, Failure::withStatus(200, "[1]"));
        else if (condition == u"drop"_s)
            sim().failNext("POST", path, Failure::drop());
        else if (condition == u"noToken"_s)
            Token::auth.reset();
        else if (condition == u"noType"_s)
            sim().failNext("GET", kDocTypes, Failure::withStatus(200, R"({"page-count":0,"records":[]})"));
        sim().clearRequests();

        QString got;
        if (op == u"memo"_s) {
            got = test::run(createCreditMemo(id)).isBooked() ? u"true"_s : u"false"_s;
        } else {
            // the state, and the server's summary when it gave one
            const WriteResult r = op == u"complete"_s ? test::run(docComplete(id)) : test::run(syncFEProcess(id));
            const QString state = r.isBooked() ? u"booked"_s : r.isUnknown() ? u"unknown"_s : r.isRefused() ? u"refused"_s : u"not sent"_s;
            got = r.sentence().isEmpty() ? state : state + u": "_s + r.sentence();
        }
        if (result.endsWith(u'…'))
            QVERIFY2(got.startsWith(result.chopped(1)), qPrintable(got));
        else
            QCOMPARE(got, result);

        QCOMPARE(int(sim().requestsTo(path, "POST").size()), sent);
        if (log.isEmpty()) {
            QVERIFY(CurrentLogMessage::log.empty());
        } else {
            QVERIFY(!CurrentLogMessage::log.empty());
            const Json &entry = CurrentLogMessage::log.back();
            QVERIFY2(qstr(entry["message"].get<std::string>()).startsWith(log), entry.dump().c_str());
            QCOMPARE(entry["tag"], Json(ustr(tag)));
            QCOMPARE(entry["level"], Json("ERROR"));
        }
        if (op == u"memo"_s && sent == 1) {
            const Json body = Json::parse(sim().lastRequest(kMemo, "POST")->body.toStdString());
            const std::string today = ustr(QDate::currentDate().toString(Qt::ISODate));
            Json expected = Json::object();
            expected["C_Invoice_ID"] = id;
            expected["C_DocType_ID"] = condition == u"noType"_s ? Json() : Json(kCreditType);
            expected["DateInvoiced"] = today;
            expected["DateAcct"] = today;
            expected["DocAction"] = "CO";
            expected["IsCreateAllocation"] = true;
            QCOMPARE(body.dump(), expected.dump());
        }
        if (op == u"complete"_s && sent == 1)
            QCOMPARE(sim().lastRequest(kComplete, "POST")->body, QByteArray(R"({"DocAction":"CO","C_Order_ID":1000012})"));
    }

    // A completion or a credit memo whose answer goes missing is looked up before anything else:
    // the order's status, the invoice's completed credit memo. Done on the server, it is done,
    // with the lost reply said; not done, the failure, marked as unknown.
    void lostAnswersAreLookedUp_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("done");
        for (const char *op : {"complete", "memo"}) {
            QTest::addRow("%s: commit, then closed", op) << op << "close" << true;
            QTest::addRow("%s: reply cut halfway", op) << op << "lost" << true;
            QTest::addRow("%s: 500 after the commit", op) << op << "500" << true;
            QTest::addRow("%s: dropped before it ran", op) << op << "drop" << false;
        }
    }
    void lostAnswersAreLookedUp()
    {
        QFETCH(QString, op);
        QFETCH(QString, fault);
        QFETCH(bool, done);
        const QString path = op == u"complete"_s ? kComplete : kMemo;
        Failure failure = Failure::commitThenClose();
        if (fault == u"lost"_s)
            failure = Failure::lostReply();
        else if (fault == u"500"_s)
            failure = Failure::afterCommit(Failure::withStatus(500));
        else if (fault == u"drop"_s)
            failure = Failure::drop();
        sim().failNext("POST", path, failure);
        sim().clearRequests();
        auto &invoices = sim().table(u"C_Invoice"_s);
        const auto memos = [&] {
            int n = 0;
            for (const auto &r : invoices.rows())
                n += invoices.get(r->id)->value("RelatedInvoice_ID", Json()) == Json(kInvoice);
            return n;
        };
        if (op == u"complete"_s) {
            const WriteResult r = test::run(docComplete(kDraftOrder));
            QCOMPARE(r.isBooked(), done);
            QCOMPARE(r.replyLost(), done);
            QCOMPARE(r.isUnknown(), !done);
            QCOMPARE(sim().table(u"C_Order"_s).get(kDraftOrder)->value("DocStatus", Json()), Json(done ? "CO" : "DR"));
        } else {
            const WriteResult r = test::run(createCreditMemo(kInvoice));
            QCOMPARE(r.isBooked(), done);
            QCOMPARE(r.replyLost(), done);
            QCOMPARE(memos(), done ? 1 : 0);
        }
        QCOMPARE(int(sim().requestsTo(path, "POST").size()), 1);
    }

    // The memo created is a completed credit memo of the invoice; a second one is refused.
    void creditMemoOnce()
    {
        QVERIFY(test::run(createCreditMemo(kInvoice)).isBooked());
        QVERIFY(!test::run(createCreditMemo(kInvoice)).isBooked());
        int memos = 0;
        auto &invoices = sim().table(u"C_Invoice"_s);
        for (const auto &r : invoices.rows())
            memos += invoices.get(r->id)->value("RelatedInvoice_ID", Json()) == Json(kInvoice);
        QCOMPARE(memos, 1);
    }

    // Only customer credit memos of sales, the default one first.
    void creditTypeDefaultFirst()
    {
        insertLike(sim(), "C_DocType", 1000010, {{"Name", "Nota de Crédito de Proveedor (venta)"}, {"IsSOTrx", true}});
        const qint64 fiscal = insertLike(sim(), "C_DocType", kCreditType, {{"Name", "Nota de Crédito Fiscal"}, {"IsDefault", true}});
        sim().clearRequests();
        QCOMPARE(test::run(_fetchCreditDocType()), std::optional<qint64>(fiscal));
        const auto request = sim().lastRequest(kDocTypes, "GET");
        QVERIFY(request);
        QCOMPARE(request->queryValue(u"$filter"_s), u"DocBaseType eq 'ARC' and IsSOTrx eq true"_s);
        QCOMPARE(request->queryValue(u"$orderby"_s), u"IsDefault desc,C_DocType_ID"_s);
        QCOMPARE(request->header("Authorization"), Token::auth->toUtf8());
        QVERIFY(CurrentLogMessage::log.empty());
    }

    void creditTypeFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("log");
        QTest::newRow("none") << 0 << u"El servidor no tiene un tipo de documento de nota de crédito para ventas."_s;
        // (a 401 is a session to renew, not a refusal: the access refused is the server's 403)
        QTest::newRow("refused") << 1 << u"Error al cargar Tipo de Documento de Nota Crédito: 403"_s;
        QTest::newRow("html") << 2 << u"La respuesta del servidor no se pudo leer."_s;
    }
    void creditTypeFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, log);
        sim().failNext("GET", kDocTypes,
                       kind == 0 ? Failure::withStatus(200, R"({"records":[]})")
                       : kind == 1 ? Failure::apiError(403, "Acceso denegado")
                                   : Failure::htmlPage(200));
        QCOMPARE(test::run(_fetchCreditDocType()), std::nullopt);
        QCOMPARE(CurrentLogMessage::log.size(), size_t(1));
        QCOMPARE(CurrentLogMessage::log.back()["message"],
                 Json(ustr(u"Error al cargar Tipo de Documento de Nota Crédito: "_s + log)));
        QCOMPARE(CurrentLogMessage::log.back()["tag"], Json("_fetchCreditDocType"));
    }

    // The document each job builds in each mode and the name it is shared under.
    void printDocuments()
    {
        using K = PrintJobKind;
        using D = PrintDocument;
        QCOMPARE(printDocumentFor(K::OrderTicket, true), D::RollTicket);
        QCOMPARE(printDocumentFor(K::OrderTicket, false), D::OrderDocument);
        QCOMPARE(printDocumentFor(K::GiftInvoice, true), D::GiftRoll);
        QCOMPARE(printDocumentFor(K::GiftInvoice, false), D::GiftA4);
        QCOMPARE(printDocumentFor(K::PaymentReceipt, true), D::ReceiptRoll);
        QCOMPARE(printDocumentFor(K::PaymentReceipt, false), D::ReceiptA4);
        // The names of shared documents follow the user's language, all in one form.
        QCOMPARE(printFileName(K::OrderTicket, u"FAC/2024/7"_s), u"Pedido_FAC_2024_7.pdf"_s);
        QCOMPARE(printFileName(K::GiftInvoice, u"FAC/2024/7"_s), u"Factura_Regalo_FAC_2024_7.pdf"_s);
        QCOMPARE(printFileName(K::PaymentReceipt, u"FAC/2024/7"_s), u"Recibo_Pago_FAC_2024_7.pdf"_s);
        QCOMPARE(sanitizedPdfFileName(uiText(u"pdfFileCashClosing"_s), u"1000003"_s), u"Cierre_de_Caja_1000003.pdf"_s);
        Localization::instance().setLanguage(u"en"_s);
        QCOMPARE(printFileName(K::OrderTicket, u"10234"_s), u"Order_10234.pdf"_s);
        QCOMPARE(printFileName(K::GiftInvoice, u"10234"_s), u"Gift_Invoice_10234.pdf"_s);
        QCOMPARE(printFileName(K::PaymentReceipt, u"565"_s), u"Payment_Receipt_565.pdf"_s);
        QCOMPARE(printFileName(K::ReturnTicket, u"415"_s), u"Return_415.pdf"_s);
        QCOMPARE(sanitizedPdfFileName(uiText(u"pdfFileCashClosing"_s), u"1000003"_s), u"Cash_Closing_1000003.pdf"_s);
        Localization::instance().setLanguage(u"es"_s);
        QVERIFY(hasOrderDocumentFallback(K::OrderTicket) && hasOrderDocumentFallback(K::ReturnTicket));
        // a return's ticket is named as a return ("Pedido_415.pdf" before)
        QCOMPARE(printFileName(orderTicketKind(Json{{"doctypetarget", Json{{"id", 105}, {"subtype", "RM"}}}}), u"415"_s),
                 u"Devolucion_415.pdf"_s);
        QCOMPARE(printFileName(orderTicketKind(Json{{"doctypetarget", Json{{"id", 105}, {"subtype", "WR"}}}}), u"10234"_s),
                 u"Pedido_10234.pdf"_s);
        QVERIFY(!hasOrderDocumentFallback(K::GiftInvoice) && !hasOrderDocumentFallback(K::PaymentReceipt));
    }

    // The flow after the confirmation, on the recording print service: printers as "name" or
    // "*name" (the default); what is printed where and what is shared under which name.
    void printFlow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("printedOn");
        QTest::addColumn<QByteArray>("shared");
        const int order = int(PrintJobKind::OrderTicket), gift = int(PrintJobKind::GiftInvoice),
                  receipt = int(PrintJobKind::PaymentReceipt);
        const QStringList two{u"Caja"_s, u"*Rollo"_s};
        QTest::newRow("the default printer") << order << two << QString() << QByteArray("DOC") << u"Rollo"_s << QByteArray();
        QTest::newRow("the first when none is default") << gift << QStringList{u"Caja"_s, u"Rollo"_s} << QString()
                                                        << QByteArray("DOC") << u"Caja"_s << QByteArray();
        QTest::newRow("no printer: shared") << order << QStringList() << QString() << QByteArray("DOC") << QString()
                                            << QByteArray("DOC");
        QTest::newRow("printing fails: the same bytes shared") << receipt << two << u"printing"_s << QByteArray("DOC")
                                                               << QString() << QByteArray("DOC");
        QTest::newRow("listing fails: shared") << gift << two << u"listing"_s << QByteArray("DOC") << QString()
                                               << QByteArray("DOC");
        QTest::newRow("ticket not built: the A4 shared") << order << two << QString() << QByteArray() << QString()
                                                         << QByteArray("A4");
        QTest::newRow("nothing can be shared") << order << QStringList() << u"sharing"_s << QByteArray("DOC")
                                                         << QString() << QByteArray();
        QTest::newRow("gift invoice not built: nothing") << gift << two << QString() << QByteArray() << QString()
                                                         << QByteArray();
        QTest::newRow("receipt not built: nothing") << receipt << QStringList() << QString() << QByteArray() << QString()
                                                    << QByteArray();
    }

    void printFlow()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, printers);
        QFETCH(QString, failure);
        QFETCH(QByteArray, document);
        QFETCH(QString, printedOn);
        QFETCH(QByteArray, shared);
        auto backend = std::make_shared<RecordingPrintBackend>();
        for (const QString &p : printers)
            backend->printerList.append(PrinterEntry{p.startsWith(u'*') ? p.mid(1) : p, p.startsWith(u'*')});
        backend->failListing = failure == u"listing"_s;
        backend->failPrinting = failure == u"printing"_s;
        backend->failSharing = failure == u"sharing"_s;
        PrintService::instance().setBackend(backend);

        PrintJob job;
        job.kind = PrintJobKind(kind);
        job.documentNo = u"FAC/2024/7"_s;
        job.build = builder(document);
        job.fallback = builder("A4");
        const bool done = test::run(runPrintJob(job));
        PrintService::instance().setBackend(nullptr);

        QCOMPARE(done, !printedOn.isEmpty() || !shared.isEmpty());
        QCOMPARE(int(backend->jobs.size()), printedOn.isEmpty() ? 0 : 1);
        if (!printedOn.isEmpty()) {
            QCOMPARE(backend->jobs[0].printer, printedOn);
            QCOMPARE(backend->jobs[0].jobName, u"Document"_s);
            QCOMPARE(backend->jobs[0].pdf, document);
        }
        QCOMPARE(int(backend->shared.size()), shared.isEmpty() ? 0 : 1);
        if (!shared.isEmpty()) {
            QCOMPARE(backend->shared[0].pdf, shared);
            QCOMPARE(backend->shared[0].fileName, printFileName(job.kind, job.documentNo));
        }
        QVERIFY(backend->dialogJobs.empty());
    }

    // The real documents: the A4 order document shared in the back office with no printer; the
    // roll ticket printed in point-of-sale mode; a gift invoice of a broken record: nothing.
    void printJobsOfAnOrder()
    {
        const auto order = test::run(fetchOrderById(1000000));
        QVERIFY(order);
        const QString number = qstr(order->record()["DocumentNo"].get<std::string>());
        auto backend = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(backend);
        QVERIFY(test::run(runPrintJob(orderTicketJob(*order, soldDocumentFigures(*order), false))));
        backend->printerList = {PrinterEntry{u"Rollo"_s, true}};
        QVERIFY(test::run(runPrintJob(orderTicketJob(*order, soldDocumentFigures(*order), true))));
        Json broken = order->record();
        broken["C_OrderLine"] = "x";
        QVERIFY(!test::run(runPrintJob(giftInvoiceJob(BookedOrder(broken), someLabels(), true))));
        PrintService::instance().setBackend(nullptr);

        QCOMPARE(int(backend->shared.size()), 1);
        QCOMPARE(backend->shared[0].fileName, u"Pedido_"_s + number + u".pdf"_s);
        QVERIFY(backend->shared[0].pdf.startsWith("%PDF"));
        QCOMPARE(int(backend->jobs.size()), 1);
        QVERIFY(backend->jobs[0].pdf.startsWith("%PDF"));
        QVERIFY(backend->jobs[0].pdf != backend->shared[0].pdf);
    }

    // --- the history's actions ---

    // A draft completed: the page is read again and the server's summary in a success toast, as on
    // the order detail; a refusal shows its summary (ours when it has none); any other failure
    // shows ours, the detail's sentence.
    void completeFromHistory_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("toast");
        QTest::newRow("completed") << 0 << u"Order 5011: Completed"_s; // the server's summary
        QTest::newRow("refused") << 1 << u"El documento no tiene líneas"_s;
        QTest::newRow("refused without summary") << 2 << u"Error al completar la orden"_s;
        // the server's error says nothing of what it did: the completion is not known yet
        QTest::newRow("server error") << 3 << QString();
    }
    void completeFromHistory()
    {
        QFETCH(int, outcome);
        QFETCH(QString, toast);
        const std::string slug = "orderexecutedocaction";
        if (outcome == 1)
            sim().processes().setOutcome(slug, velksim::ProcessResult{true, std::string("El documento no tiene líneas"), {}});
        if (outcome == 2)
            sim().processes().setOutcome(slug, velksim::ProcessResult{true, std::nullopt, {}});
        if (outcome == 3)
            sim().failNext("POST", kComplete, Failure::withStatus(500));
        auto *s = openHistory();
        auto action = s->actions()->run(u"docComplete"_s, order(kDraftOrder));
        QCOMPARE(answerTop(true), u"check_circle"_s);
        sim().clearRequests();
        QTRY_COMPARE(int(sim().requestsTo(kComplete, "POST").size()), 1);
        if (outcome == 0) {
            QTRY_VERIFY(!sim().requestsTo(u"/api/v1/models/C_Order"_s, "GET").empty());
            QCOMPARE((*sim().table(u"C_Order"_s).get(kDraftOrder))["DocStatus"], Json("CO"));
            // the action at its end and the page read again: another toast would have come by now
            QTRY_VERIFY_WITH_TIMEOUT(action.isReady(), test::kEventWaitMs);
            QVERIFY(test::workSettled());
            QCOMPARE(toastTexts(), QStringList{toast});
        } else if (toast.isEmpty()) {
            QTRY_COMPARE(toastTexts().size(), 1);
            const std::optional<KeptWrite> kept = keptCompletionOf(kDraftOrder);
            QVERIFY(kept);
            QCOMPARE(toastTexts(), QStringList{uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s,
                                                          formatDateTimeUI(onShopClock(kept->lateUntil())))});
        } else {
            QTRY_COMPARE(toastTexts(), QStringList{toast});
        }
        QVERIFY(!OrderActionGuard::instance().isBusy(kDraftOrder));
    }

    // A completion answered with a 502 while the server completes the order later: not known yet,
    // and said so; the order is neither copied nor converted (a second sale of its goods) until
    // the server shows it completed; then the copy says what became of it.
    void completionNotKnownYetHoldsTheOrder()
    {
        sim().failNext("POST", kComplete, Failure::answerNowCommitWhenReleased(Failure::htmlPage(502)));
        auto *s = openHistory();
        auto action = s->actions()->run(u"docComplete"_s, order(kDraftOrder));
        QCOMPARE(answerTop(true), u"check_circle"_s);
        QTRY_VERIFY_WITH_TIMEOUT(action.isReady(), test::kEventWaitMs);
        const std::optional<KeptWrite> kept = keptCompletionOf(kDraftOrder);
        QVERIFY(kept);
        const QString notYet =
            uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
        QCOMPARE(toastTexts(), QStringList{notYet});
        for (const QString &code : {u"duplicate"_s, u"convert"_s}) {
            test::run(s->actions()->run(code, order(kDraftOrder)));
            QCOMPARE(toastTexts().last(), notYet);
            QCOMPARE(Navigator::instance().currentPage(), u"OrderListPage"_s);
        }
        QCOMPARE(toastTexts().size(), 3);

        // the server completes it: asked again, the order is found completed, once
        sim().releaseHeld();
        QCOMPARE((*sim().table(u"C_Order"_s).get(kDraftOrder))["DocStatus"], Json("CO"));
        test::run(s->actions()->run(u"duplicate"_s, order(kDraftOrder)));
        QCOMPARE(toastTexts().last(), uiText(u"replyLostDone"_s));
        QVERIFY(!keptCompletionOf(kDraftOrder));
        QCOMPARE(int(sim().requestsTo(kComplete, "POST").size()), 1);
    }

    // The credit memo: created (the page read again), failed (our toast), "no", and two quick
    // picks giving one request.
    void creditMemoFromHistory_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("toast");
        QTest::newRow("created") << u"created"_s << 1 << QString();
        QTest::newRow("failed") << u"failed"_s << 1 << uiText(u"noDocComplete"_s);
        QTest::newRow("two quick picks") << u"twice"_s << 1 << QString();
        QTest::newRow("answered no") << u"no"_s << 0 << QString();
        QTest::newRow("credit note made while asking") << u"meanwhile"_s << 0 << uiText(u"returnAlreadyExists"_s);
    }
    void creditMemoFromHistory()
    {
        QFETCH(QString, how);
        QFETCH(int, requests);
        QFETCH(QString, toast);
        if (how == u"failed"_s)
            sim().processes().setOutcome("qvt-invoicecreatecreditmemo",
                                         velksim::ProcessResult{true, std::string("Periodo cerrado"), {}});
        auto *s = openHistory();
        const Json o = order(kInvoice); // order 1000000 has invoice 1000000
        sim().clearRequests();
        runDetached(s->actions()->run(u"arc"_s, o));
        std::optional<QCoro::Task<void>> second;
        if (how == u"twice"_s)
            second.emplace(s->actions()->run(u"arc"_s, o));
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        if (how == u"twice"_s) {
            QVERIFY(OrderActionGuard::instance().isBusy(kInvoice));
            // the second pick at its end: it would have asked by now
            QTRY_VERIFY_WITH_TIMEOUT(second->isReady(), test::kEventWaitMs);
            QCOMPARE(Dialogs::instance().count(), 1);
        }
        if (how == u"meanwhile"_s) {
            auto &invoices = sim().table(u"C_Invoice"_s);
            Json memo = *invoices.get(1000003);
            memo.erase("id");
            memo.erase("uid");
            memo["RelatedInvoice_ID"] = kInvoice;
            memo["C_Order_ID"] = 1000000;
            invoices.insert(memo);
        }
        // it can't be taken back: Enter is never its answer
        QCOMPARE(Dialogs::instance().top()->args.value(u"irreversible"_s).toBool(), true);
        QCOMPARE(answerTop(how == u"no"_s ? QVariant(false) : QVariant(true)), u"warning"_s);
        if (!toast.isEmpty())
            QTRY_COMPARE(toastTexts(), QStringList{toast});
        QTRY_VERIFY(!OrderActionGuard::instance().isBusy(kInvoice));
        QCOMPARE(int(sim().requestsTo(kMemo, "POST").size()), requests);
        if (how == u"created"_s || how == u"twice"_s) {
            QTRY_VERIFY(!sim().requestsTo(u"/api/v1/models/C_Order"_s, "GET").empty());
            QVERIFY(toastTexts().isEmpty());
            QCOMPARE(int(sim().requestsTo(kMemo, "POST").size()), 1);
        }
        QCOMPARE(Dialogs::instance().count(), 0);
    }

    // What the card's return mark says: a credit memo among the order's invoices (one referring to
    // another, not voided or reversed) is named as one; otherwise a return order made it.
    void activeReturnLabels_data()
    {
        QTest::addColumn<QString>("invoices");
        QTest::addColumn<QString>("label");
        const QString memo = uiText(u"creditMemoGenerated"_s);
        const QString refund = uiText(u"refundGenerated"_s);
        QTest::newRow("no invoices") << u"[]"_s << refund;
        QTest::newRow("the sale's invoice alone") << uR"([{"id":1,"DocStatus":"CO"}])"_s << refund;
        QTest::newRow("a completed memo") << uR"([{"id":1,"DocStatus":"CO"},{"id":2,"RelatedInvoice_ID":1,"DocStatus":"CO"}])"_s << memo;
        QTest::newRow("its status as a list value") << uR"([{"id":1},{"id":2,"RelatedInvoice_ID":{"id":1},"DocStatus":{"id":"CO"}}])"_s << memo;
        QTest::newRow("a voided memo") << uR"([{"id":1},{"id":2,"RelatedInvoice_ID":1,"DocStatus":"VO"}])"_s << refund;
        QTest::newRow("a reversed memo") << uR"([{"id":1},{"id":2,"RelatedInvoice_ID":1,"DocStatus":"RE"}])"_s << refund;
    }
    void activeReturnLabels()
    {
        QFETCH(QString, invoices);
        QFETCH(QString, label);
        QCOMPARE(activeReturnLabel(Json{{"C_Invoice", Json::parse(invoices.toStdString())}}), label);
    }

    // A credit memo of an invoice that was partly paid: the question names what was paid and
    // what becomes of it; an invoice with nothing paid says only that the action can't be undone.
    // The card then says a credit memo was made (not a return).
    void creditMemoOfAPartlyPaidInvoiceSaysWhatWasPaid_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("note");
        const QString undo = uiText(u"cannotUndoWarning"_s);
        QTest::newRow("nothing paid") << 0.0 << undo;
        QTest::newRow("50.00 of 105.54 paid") << 50.0
            << u"La factura 20867 ya tiene $50.00 pagados de $105.54. La nota de crédito salda los $55.54 que faltan y deja $50.00 a favor del cliente, que se ve en «Pago a Factura» al elegir al cliente y queda para sus próximas facturas. "_s + undo;
        QTest::newRow("paid whole") << 105.54
            << u"La factura 20867 ya está pagada ($105.54). La nota de crédito deja $105.54 a favor del cliente, que se ve en «Pago a Factura» al elegir al cliente y queda para sus próximas facturas. "_s + undo;
    }
    void creditMemoOfAPartlyPaidInvoiceSaysWhatWasPaid()
    {
        QFETCH(double, paid);
        QFETCH(QString, note);
        constexpr qint64 kOrder = 1000010;   // "1206", invoice 1000008 "20867" of 105.54
        constexpr qint64 kOwed = 1000008;
        if (paid > 0) {
            const QString today = QDate::currentDate().toString(Qt::ISODate);
            const qint64 header = sim().table(u"C_AllocationHdr"_s).insert(
                Json{{"AD_Client_ID", 1000000}, {"AD_Org_ID", 1000000}, {"C_DocType_ID", 1000014}, {"C_Currency_ID", 100}, {"DateTrx", ustr(today)},
                     {"DateAcct", ustr(today)}, {"IsManual", false}, {"DocStatus", "CO"}});
            sim().table(u"C_AllocationLine"_s).insert(Json{{"AD_Client_ID", 1000000}, {"AD_Org_ID", 1000000}, {"C_AllocationHdr_ID", header},
                                                           {"C_Invoice_ID", kOwed}, {"C_BPartner_ID", 1000007}, {"Amount", paid}});
        }
        auto *s = openHistory();
        const Json o = order(kOrder);
        runDetached(s->actions()->run(u"arc"_s, o));
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        QCOMPARE(Dialogs::instance().top()->args.value(u"note"_s).toString(), note);
        QCOMPARE(answerTop(QVariant(true)), u"warning"_s);
        QTRY_VERIFY(!OrderActionGuard::instance().isBusy(kOrder));
        Json memo;
        for (const Json &invoice : sim().table(u"C_Invoice"_s).all())
            if (jsonRefId(invoice, "RelatedInvoice_ID") == kOwed)
                memo = invoice;
        QCOMPARE(jsonNumber(memo, "GrandTotal"), std::optional<double>(105.54));
        // what the customer has left to its credit: the part paid before
        const CustomerAccount account = test::run(fetchCustomerAccount(1000007));
        QCOMPARE(account.openCredit, paid);
        // the card of the order says what was made
        QCOMPARE(activeReturnLabel(order(kOrder)), uiText(u"creditMemoGenerated"_s));
    }

    // An order that already has an active return (a credit note on its invoice, or a return
    // order) refuses the credit memo with the warning, asks nothing, sends no process and reads
    // the page again; also when the check starts while the page still loads. A credit note of
    // the whole invoice refuses the refund the same way (a return order that gave back part of
    // the sale leaves the rest to return: returnOpensWithWhatIsLeft).
    void activeReturnRefused_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<bool>("whileLoading");
        for (const char *action : {"refund", "arc"}) {
            const QString a = QString::fromLatin1(action);
            QTest::newRow(qPrintable(a + u", credit note"_s)) << a << qint64(1000002) << false;
            QTest::newRow(qPrintable(a + u", credit note, page loading"_s)) << a << qint64(1000002) << true;
            if (a == u"refund")
                continue;
            QTest::newRow(qPrintable(a + u", return order"_s)) << a << qint64(1000003) << false;
            QTest::newRow(qPrintable(a + u", return order, page loading"_s)) << a << qint64(1000003) << true;
        }
    }
    void activeReturnRefused()
    {
        QFETCH(QString, action);
        QFETCH(qint64, orderId);
        QFETCH(bool, whileLoading);
        const Json o = order(orderId);
        OrderListPageState *s = nullptr;
        if (whileLoading) {
            Navigator::instance().replaceAll(u"DashboardPage"_s);
            s = new OrderListPageState();
            Navigator::instance().push(u"OrderListPage"_s, {}, s);
            QTRY_VERIFY(!sim().requestsTo(u"/api/v1/models/C_Order"_s, "GET").empty());
        } else {
            s = openHistory();
        }
        sim().clearRequests();
        runDetached(s->actions()->run(action, o));
        QTRY_COMPARE(toastTexts(), QStringList{uiText(u"returnAlreadyExists"_s)});
        QCOMPARE(ToastMessage::instance().history().front().type, ToastType::warning);
        QTRY_VERIFY(!OrderActionGuard::instance().isBusy(orderId));
        QTRY_VERIFY(!inside(s)._isLoadingHistory && !inside(s)._isPageLoading && !s->isSyncing());
        int pageReads = 0; // the page itself, not the return orders asked for
        for (const auto &r : sim().requestsTo(u"/api/v1/models/C_Order"_s, "GET"))
            pageReads += r.queryValue(u"$filter"_s).contains(u"Ref_Order_ID"_s) ? 0 : 1;
        QVERIFY(pageReads >= 1);
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(sim().countRequests(kMemo, "POST"), 0);
        QCOMPARE(Navigator::instance().pages(), QStringList({u"DashboardPage"_s, u"OrderListPage"_s}));
        QCOMPARE(toastTexts().size(), 1);
    }

    // A return check that cannot be made (the invoice lookup answers 500) stops the refund and
    // the credit memo in both screens: the failure toast, no question, no order entry opened
    // and no process sent; the screen stays.
    void returnCheckFailureStopsTheAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("fromDetail");
        for (const char *action : {"refund", "arc"})
            for (bool fromDetail : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(action) + (fromDetail ? u", detail"_s : u", history"_s)))
                    << QString::fromLatin1(action) << fromDetail;
    }
    void returnCheckFailureStopsTheAction()
    {
        QFETCH(QString, action);
        QFETCH(bool, fromDetail);
        session(action == u"refund"_s); // the refund at a terminal, the credit memo in the back office
        const Json o = order(kInvoice); // order 1000000: completed, invoiced, not returned
        QObject *screen = nullptr;
        if (fromDetail) {
            auto *detail = openDetail(o);
            QVERIFY(detail);
            screen = detail;
            // the screen's own read of the electronic invoice first, answered and handled
            QTRY_VERIFY(!sim().requestsTo(u"/api/v1/models/C_Invoice"_s, "GET").empty());
            QVERIFY(test::workSettled());
            sim().clearRequests();
            sim().failNext("GET", u"/api/v1/models/C_Invoice"_s, Failure::withStatus(500));
            detail->runAction(action);
        } else {
            auto *history = openHistory();
            screen = history;
            sim().clearRequests();
            sim().failNext("GET", u"/api/v1/models/C_Invoice"_s, Failure::withStatus(500));
            runDetached(history->actions()->run(action, o));
        }
        QTRY_COMPARE(toastTexts(), QStringList{uiText(u"returnValidationError"_s)});
        QCOMPARE(ToastMessage::instance().history().front().type, ToastType::failure);
        QTRY_VERIFY(!OrderActionGuard::instance().isBusy(kInvoice));
        QVERIFY(test::workSettled()); // whatever the failure set off has run: a question or a process would be here
        QVERIFY(!sim().requestsTo(u"/api/v1/models/C_Invoice"_s, "GET").empty());
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(sim().countRequests(kMemo, "POST"), 0);
        QCOMPARE(Navigator::instance().currentState(), screen);
    }

    // A sale returns as long as something of it is left to return, from the history and from the
    // order detail alike: sale 1000014 sold 2 bags and 1 tuna. With one bag given back by an
    // earlier return, the return asks its question and opens with the bag and the tuna left;
    // with everything given back by earlier returns it is refused with the sentence, asks nothing
    // and opens nothing. (A sale with any return used to be offered no return at all.)
    void returnOpensWithWhatIsLeft_data()
    {
        QTest::addColumn<bool>("fromDetail");
        QTest::addColumn<QString>("returned"); // "product:quantity" given back, by one return each
        QTest::addColumn<QString>("left");     // "product:quantity" of the return opened; "" refused
        for (bool fromDetail : {false, true}) {
            const QString where = fromDetail ? u", detail"_s : u", history"_s;
            QTest::newRow(qPrintable(u"no return yet"_s + where)) << fromDetail << "" << "1000114:2 1000012:1";
            QTest::newRow(qPrintable(u"one bag returned"_s + where)) << fromDetail << "1000114:1" << "1000114:1 1000012:1";
            QTest::newRow(qPrintable(u"returned whole, in two returns"_s + where)) << fromDetail << "1000114:2 1000012:1" << "";
        }
    }
    void returnOpensWithWhatIsLeft()
    {
        QFETCH(bool, fromDetail);
        QFETCH(QString, returned);
        QFETCH(QString, left);
        session(true);
        constexpr qint64 kSale = 1000014;
        for (const QString &given : returned.split(u' ', Qt::SkipEmptyParts))
            test::insertReturnOrder(sim(), kSale, {{given.section(u':', 0, 0).toLongLong(), given.section(u':', 1).toDouble()}});
        const Json o = order(kSale);
        if (fromDetail) {
            auto *detail = openDetail(o);
            QVERIFY(detail);
            QVERIFY(test::workSettled());
            detail->runAction(u"refund"_s);
        } else {
            runDetached(openHistory()->actions()->run(u"refund"_s, o));
        }
        if (left.isEmpty()) {
            QTRY_COMPARE(toastTexts(), QStringList{uiText(u"saleFullyReturned"_s)});
            QTRY_VERIFY(!OrderActionGuard::instance().isBusy(kSale));
            QVERIFY(test::workSettled());
            QCOMPARE(Dialogs::instance().count(), 0);
            QVERIFY(Navigator::instance().currentPage() != u"OrderNewPage");
            return;
        }
        QCOMPARE(answerTop(true), u"warning"_s);
        QTRY_COMPARE(Navigator::instance().currentPage(), u"OrderNewPage"_s);
        auto *refund = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(refund);
        QVERIFY(refund->isRefund());
        QStringList opened;
        QTRY_VERIFY_WITH_TIMEOUT(refund->lineCount() > 0, test::kEventWaitMs);
        QVERIFY(test::workSettled());
        for (const auto &line : refund->lines().all())
            opened << u"%1:%2"_s.arg(line.productId.value_or(0)).arg(line.quantity);
        QCOMPARE(opened.join(u' '), left);
        for (const auto &line : refund->lines().all())
            QCOMPARE(jsonNumber(line.toJson(), SoldLine::kQuantityKey), std::optional<double>(line.quantity));
    }

    // A return is never copied into a new document: "Duplicar" and "Convertir" of a completed
    // return, from the history and from the order detail, are refused with the sentence and open
    // nothing (the copy of a return used to open a new refund with its cash filled in).
    void returnIsNeverCopied_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("fromDetail");
        for (const char *action : {"duplicate", "convert"})
            for (bool fromDetail : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(action) + (fromDetail ? u", detail"_s : u", history"_s)))
                    << QString::fromLatin1(action) << fromDetail;
    }
    void returnIsNeverCopied()
    {
        QFETCH(QString, action);
        QFETCH(bool, fromDetail);
        session(true);
        const Json o = order(1000005); // the completed return of sale 1000003
        QVERIFY(_isReturnOrder(o));
        if (fromDetail) {
            auto *detail = openDetail(o);
            QVERIFY(detail);
            QVERIFY(test::workSettled());
            ToastMessage::instance().clearHistory();
            detail->runAction(action);
        } else {
            auto *history = openHistory();
            ToastMessage::instance().clearHistory();
            runDetached(history->actions()->run(action, o));
        }
        QTRY_COMPARE(toastTexts(), QStringList{uiText(u"returnNotCopied"_s)});
        QVERIFY(test::workSettled());
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(Navigator::instance().currentPage() != u"OrderNewPage");
    }

    // The invoice of a credit memo, read by one function for the history and the detail screen.
    void creditMemoInvoice_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<qint64>("invoice"); // 0: none
        QTest::newRow("id") << QByteArray(R"({"C_Invoice":[{"id":12},{"id":13}]})") << qint64(12);
        QTest::newRow("only C_Invoice_ID") << QByteArray(R"({"C_Invoice":[{"C_Invoice_ID":14}]})") << qint64(14);
        QTest::newRow("C_Invoice_ID a reference")
            << QByteArray(R"({"C_Invoice":[{"C_Invoice_ID":{"id":15,"identifier":"F-15"}}]})") << qint64(15);
        QTest::newRow("id as text") << QByteArray(R"({"C_Invoice":[{"id":"16"}]})") << qint64(16);
        QTest::newRow("no invoice") << QByteArray(R"({"C_Invoice":[]})") << qint64(0);
        QTest::newRow("no list") << QByteArray(R"({"id":1})") << qint64(0);
    }
    void creditMemoInvoice()
    {
        QFETCH(QByteArray, order);
        QFETCH(qint64, invoice);
        QCOMPARE(creditMemoInvoiceId(Json::parse(order.toStdString())).value_or(0), invoice);
    }

    // The detail screen makes the credit memo of an invoice listed only by "C_Invoice_ID", as
    // the history does.
    void creditMemoFromDetailByInvoiceColumn()
    {
        Json o = order(kInvoice);
        o["C_Invoice"] = Json::array({Json{{"C_Invoice_ID", kInvoice}}});
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        runDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<void> { co_await std::move(t); }(
            Navigator::instance().push(u"OrderDetailPage"_s, {{u"order"_s, toVariant(o)}})));
        auto *detail = qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        sim().clearRequests();
        detail->runAction(u"arc"_s);
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(true);
        QTRY_COMPARE(int(sim().requestsTo(kMemo, "POST").size()), 1);
        const Json body = Json::parse(sim().requestsTo(kMemo, "POST").front().body.toStdString());
        QCOMPARE(jsonRefId(body, "C_Invoice_ID").value_or(0), kInvoice);
        QTRY_VERIFY(!OrderActionGuard::instance().isBusy(kInvoice));
    }

    // The gift invoice only for a completed order that is no return, whatever code arrives.
    void giftInvoiceRefused_data()
    {
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<bool>("asked");
        QTest::newRow("completed sale") << qint64(1000000) << true;
        QTest::newRow("draft") << qint64(kDraftOrder) << false;
        QTest::newRow("return order") << qint64(1000005) << false;
    }
    void giftInvoiceRefused()
    {
        QFETCH(qint64, orderId);
        QFETCH(bool, asked);
        auto *s = openHistory();
        auto action = s->actions()->run(u"printGiftInvoice"_s, order(orderId));
        QTRY_VERIFY_WITH_TIMEOUT(action.isReady(), test::kEventWaitMs);
        QVERIFY(test::workSettled());
        QCOMPARE(Dialogs::instance().count(), asked ? 1 : 0);
    }

    // The print confirmation of the history: "yes" shares the A4 document with no printer;
    // "no" or a dismissal builds nothing.
    void printFromHistory_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("shared");
        QTest::newRow("yes") << QVariant(true) << 1;
        QTest::newRow("no") << QVariant(false) << 0;
        QTest::newRow("dismissed") << QVariant() << 0;
    }
    void printFromHistory()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, shared);
        auto backend = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(backend);
        auto *s = openHistory();
        const Json o = order(1000000);
        runDetached(s->actions()->run(u"printTicket"_s, o));
        QCOMPARE(answerTop(answer), u"print"_s);
        if (shared)
            QTRY_COMPARE(int(backend->shared.size()), 1);
        else
            QVERIFY(test::workSettled()); // the answer has reached the print flow
        PrintService::instance().setBackend(nullptr);
        QCOMPARE(int(backend->shared.size()), shared);
        QCOMPARE(backend->printersAsked, shared);
        if (shared)
            QCOMPARE(backend->shared[0].fileName, u"Pedido_"_s + qstr(o["DocumentNo"].get<std::string>()) + u".pdf"_s);
    }

    // The convert sheet: no types gives the help toast; otherwise neither returns nor the
    // order's own type, names from "name", "Name" or ours.
    void convertSheet()
    {
        auto *s = openHistory();
        const Json o = order(1000000); // type 1000000
        runDetached(s->actions()->run(u"convert"_s, o));
        QTRY_COMPARE(toastTexts(), QStringList{uiText(u"noDocTypesAvailable"_s)});
        QCOMPARE(ToastMessage::instance().history().front().type, ToastType::help);

        POS::refundDocTypeId = 1000004;
        POS::docTypesComplete = Json::parse(R"([{"id":1000000,"name":"Orden POS"},{"id":1000001,"name":"Orden Estándar"},
            {"id":"1000002","Name":"Cotización"},{"id":1000003},{"id":1000004,"name":"Prepago"},
            {"id":1000005,"name":"Devolución","DocSubTypeSO":"RM"}])");
        QStringList names;
        for (const ConvertOption &c : convertOptions(o))
            names << c.name + u'=' + QString::number(c.id.value_or(-1));
        QCOMPARE(names, QStringList({u"Orden Estándar=1000001"_s, u"Cotización=1000002"_s,
                                     uiText(u"genericDocument"_s) + u"=1000003"_s}));
        auto convert = s->actions()->run(u"convert"_s, o);
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        const QVariantList rows = Dialogs::instance().top()->args.value(u"options"_s).toList();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toMap().value(u"label"_s).toString(), u"Orden Estándar"_s);
        QVERIFY(rows[0].toMap().value(u"chevron"_s).toBool());
        Dialogs::instance().dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(convert.isReady(), test::kEventWaitMs);
        QCOMPARE(Navigator::instance().pages().last(), u"OrderListPage"_s);
    }

    // Every document action asks the same question on the order list and on the order detail
    // (its sentences, and "yes" never Enter's answer where it can't be taken back), and its
    // answer reaches the server the same way: one row per action of the program's list and
    // screen. What follows a change is each screen's own: the list reads its page again, the
    // detail closes with true.
    void documentActionsAlikeOnBothScreens_data()
    {
        QTest::addColumn<int>("actionNumber");
        QTest::addColumn<bool>("fromDetail");
        const auto name = [](DocumentAction action) {
            switch (action) {
            case DocumentAction::printTicket: return "print";
            case DocumentAction::duplicate: return "duplicate";
            case DocumentAction::convert: return "convert";
            case DocumentAction::complete: return "complete";
            case DocumentAction::refund: return "refund";
            case DocumentAction::creditMemo: return "credit memo";
            }
            return "?";
        };
        for (const DocumentAction action : kDocumentActions)
            for (bool fromDetail : {false, true})
                QTest::addRow("%s, %s", name(action), fromDetail ? "detail" : "history") << int(action) << fromDetail;
    }
    void documentActionsAlikeOnBothScreens()
    {
        QFETCH(int, actionNumber);
        QFETCH(bool, fromDetail);
        const auto action = DocumentAction(actionNumber);
        struct Expected {
            QString code;       // the menu entry's value on the detail screen
            qint64 orderId;
            QString title;      // the question's title; empty: none
            bool irreversible;  // "yes" is never Enter's answer
            bool changes;       // the order changes on the server: the screen follows it
        };
        const QString undo = uiText(u"cannotUndoWarning"_s);
        const Expected e = [&]() -> Expected {
            switch (action) {
            case DocumentAction::printTicket: return {u"printTicket"_s, kInvoice, u"Confirmar imprimir"_s, false, false};
            case DocumentAction::duplicate: return {u"duplicate"_s, kInvoice, QString(), false, false};
            case DocumentAction::convert: return {u"convert"_s, kInvoice, QString(), false, false};
            case DocumentAction::complete: return {u"complete"_s, kDraftOrder, u"Completar Orden"_s, true, true};
            case DocumentAction::refund: return {u"refund"_s, kInvoice, u"Confirmar Devolución"_s, true, true};
            case DocumentAction::creditMemo: return {u"arc"_s, kInvoice, u"Confirmar Nota de Crédito"_s, true, true};
            }
            return {};
        }();
        session(action == DocumentAction::refund); // the refund at a terminal, the rest in the back office
        auto backend = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(backend);
        POS::docTypesComplete = Json::parse(R"([{"id":1000000,"name":"Orden POS"},{"id":1000001,"name":"Orden Estándar"}])");
        const Json o = order(e.orderId);
        auto result = std::make_shared<std::optional<QVariant>>();
        QObject *screen = nullptr;
        if (fromDetail) {
            Navigator::instance().replaceAll(u"DashboardPage"_s);
            runDetached([](QCoro::Task<QVariant> t, std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<void> {
                *out = co_await std::move(t);
            }(Navigator::instance().push(u"OrderDetailPage"_s, {{u"order"_s, toVariant(o)}}), result));
            auto *detail = qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
            QVERIFY(detail);
            screen = detail;
            QVERIFY(test::workSettled()); // the screen's own read of the electronic invoice done
            detail->runAction(e.code);
        } else {
            auto *history = openHistory();
            screen = history;
            runDetached(history->actions()->run(action == DocumentAction::complete ? u"docComplete"_s : e.code, o));
        }
        if (!e.title.isEmpty()) {
            QTRY_COMPARE(Dialogs::instance().count(), 1);
            const QVariantMap asked = Dialogs::instance().top()->args;
            QCOMPARE(asked.value(u"title"_s).toString(), e.title);
            QCOMPARE(asked.value(u"irreversible"_s).toBool(), e.irreversible);
            // a question that can't be taken back says so last
            QCOMPARE(asked.value(u"note"_s).toString().endsWith(undo), e.irreversible && action != DocumentAction::complete);
        }
        sim().clearRequests();
        if (!e.title.isEmpty())
            Dialogs::instance().answer(true);
        const QString screenPage = fromDetail ? u"OrderDetailPage"_s : u"OrderListPage"_s;
        switch (action) {
        case DocumentAction::printTicket:
            QTRY_COMPARE(int(backend->shared.size()), 1);
            QCOMPARE(backend->shared[0].fileName, u"Pedido_"_s + qstr(o["DocumentNo"].get<std::string>()) + u".pdf"_s);
            break;
        case DocumentAction::duplicate:
        case DocumentAction::convert: {
            if (action == DocumentAction::convert) {
                QTRY_COMPARE(Dialogs::instance().count(), 1);
                QCOMPARE(Dialogs::instance().top()->args.value(u"title"_s).toString(), u"Convertir documento a..."_s);
                Dialogs::instance().answer(0);
            }
            QTRY_COMPARE(Navigator::instance().currentPage(), u"OrderNewPage"_s);
            const QVariantMap args = Navigator::instance().routes().last().args;
            QCOMPARE(args.value(u"sourceOrderId"_s).toLongLong(), e.orderId);
            QCOMPARE(args.value(u"isRefund"_s).toBool(), false);
            QCOMPARE(args.value(u"doctypeID"_s).toLongLong(), action == DocumentAction::convert ? 1000001 : 1000000);
            QCOMPARE(Navigator::instance().pages().at(Navigator::instance().depth() - 2), screenPage);
            break;
        }
        case DocumentAction::complete:
            QTRY_COMPARE(toastTexts(), QStringList{u"Order 5011: Completed"_s}); // the server's summary
            QCOMPARE(ToastMessage::instance().history().front().type, ToastType::success);
            QCOMPARE((*sim().table(u"C_Order"_s).get(kDraftOrder))["DocStatus"], Json("CO"));
            break;
        case DocumentAction::refund: {
            QTRY_COMPARE(Navigator::instance().currentPage(), u"OrderNewPage"_s);
            const QVariantMap args = Navigator::instance().routes().last().args;
            QCOMPARE(args.value(u"sourceOrderId"_s).toLongLong(), e.orderId);
            QCOMPARE(args.value(u"isRefund"_s).toBool(), true);
            sim().clearRequests();
            Navigator::instance().pop(true); // the return made
            break;
        }
        case DocumentAction::creditMemo:
            QTRY_COMPARE(int(sim().requestsTo(kMemo, "POST").size()), 1);
            break;
        }
        QTRY_VERIFY(!OrderActionGuard::instance().isBusy(e.orderId));
        QVERIFY(test::workSettled());
        if (!e.changes) {
            QVERIFY(Navigator::instance().pages().contains(screenPage));
            QVERIFY(!result->has_value());
            return;
        }
        if (action != DocumentAction::complete)
            QVERIFY(toastTexts().isEmpty());
        if (fromDetail) {
            QTRY_VERIFY(result->has_value());
            QCOMPARE(**result, QVariant(true));
        } else {
            int pageReads = 0; // the page itself, not the return orders asked for
            for (const auto &r : sim().requestsTo(u"/api/v1/models/C_Order"_s, "GET"))
                pageReads += r.path == u"/api/v1/models/C_Order"_s && !r.queryValue(u"$filter"_s).contains(u"Ref_Order_ID"_s);
            QVERIFY(pageReads >= 1);
            QCOMPARE(Navigator::instance().currentState(), screen);
        }
    }

    // A running action marks its order's card busy and signals only that: the menu entries
    // stay the same objects (an open or closing menu keeps its items) and those that change the
    // order read as off.
    void busyCardKeepsItsEntries()
    {
        auto *s = openHistory();
        HistoryEntriesModel *model = s->entries();
        int row = -1;
        for (int r = 0; r < model->rowCount() && row < 0; ++r)
            if (model->index(r).data(HistoryEntriesModel::KindRole).toString() == u"order"_s)
                row = r;
        QVERIFY(row >= 0);
        const qint64 id = *orderIdOf(std::get<Json>(model->entries()[size_t(row)]));
        const QVariant actionsBefore = model->index(row).data(HistoryEntriesModel::ActionsRole);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        {
            OrderActionLease lease(id);
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{HistoryEntriesModel::ActionBusyRole});
            QVERIFY(model->index(row).data(HistoryEntriesModel::ActionBusyRole).toBool());
            for (int r = 0; r < model->rowCount(); ++r)
                if (r != row && model->index(r).data(HistoryEntriesModel::KindRole).toString() == u"order"_s)
                    QCOMPARE(model->index(r).data(HistoryEntriesModel::ActionBusyRole).toBool(),
                             orderIdOf(std::get<Json>(model->entries()[size_t(r)])) == id);
            QCOMPARE(model->index(row).data(HistoryEntriesModel::ActionsRole), actionsBefore);
        }
        QCOMPARE(changed.size(), 2);
        QVERIFY(!model->index(row).data(HistoryEntriesModel::ActionBusyRole).toBool());
        for (const QVariant &entry : actionsBefore.toList()) {
            const QVariantMap e = entry.toMap();
            QCOMPARE(e.value(u"changesOrder"_s).toBool(), isStateChangingAction(e.value(u"code"_s).toString()));
        }
        QCOMPARE(isStateChangingAction(u"refund"_s) && isStateChangingAction(u"arc"_s)
                     && isStateChangingAction(u"docComplete"_s),
                 true);
        QVERIFY(!isStateChangingAction(u"printTicket"_s) && !isStateChangingAction(u"convert"_s));
    }

    void guard()
    {
        auto &g = OrderActionGuard::instance();
        QSignalSpy spy(&g, &OrderActionGuard::busyChanged);
        {
            OrderActionLease first(7);
            QVERIFY(first.held());
            OrderActionLease second(7);
            QVERIFY(!second.held());
            QVERIFY(g.isBusy(7));
            QVERIFY(OrderActionLease(8).held());
            QVERIFY(!g.isBusy(8));
        }
        QVERIFY(!g.isBusy(7));
        QVERIFY(g.tryBegin(7));
        g.end(7);
        QCOMPARE(spy.size(), 6);
    }
};

VELK_TEST_MAIN(TestOrderActions)
#include "test_order_actions.moc"
