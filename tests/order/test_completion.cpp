// Completing a sale: the request body, one click one sale, tickets, refunds and parking.
#include "support/data_files.h"
#include "support/demo.h"
#include "support/demo_terminal.h"
#include "support/sale_maps.h"
#include "support/order_entry.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "shell/main_app.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "auth/config_page_state.h"
#include "cache/bpartner_repository.h"
#include "cache/held_ticket_store.h"
#include "cache/order_history_repository.h"
#include "cache/product_repository.h"
#include "closing/close_cash_dates.h"
#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_requests.h"
#include "order/held_ticket_page_state.h"
#include "history/order_detail_page_state.h"
#include "history/order_detail_rules.h"
#include "order/money.h"
#include "order/order_fetch.h"
#include "order/order_totals.h"
#include "printing/sale_ticket.h"
#include "order/line_dialog_state.h"
#include "order/order_new_page_state.h"
#include "order/refund_limits.h"
#include "sale/sale_in_flight.h"
#include "sale/sales_order_request.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/http_guards.h"
#include "platform/preferences.h"
#include "platform/print_service.h"
#include "printing/close_cash_report.h"
#include "printing/order_ticket.h"
#include "sim_windows.h"
#include "simulator.h"

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

using namespace velk;
using namespace Qt::StringLiterals;
using test::settle;
using test::toastTexts;
using test::paymentLocked;

namespace {

// The rate a tax label shows, whole ("ITBMS 7%" and "ITBMS (7.00%)" give "7%"): the number
// before its last "%".
QString rateShownIn(const QString &label)
{
    static const QRegularExpression rate(QStringLiteral("([0-9]+)(?:[.,][0-9]+)?\\s*%\\)?\\s*$"));
    const QRegularExpressionMatch m = rate.match(label);
    return m.hasMatch() ? m.captured(1) + u'%' : QString();
}


constexpr qint64 kCash = 1000000;
constexpr qint64 kCard = 1000001;
constexpr qint64 kYappy = 1000003;
constexpr qint64 kGlobalDiscount = 1000006;
constexpr qint64 kRetireeDiscount = 1000005;
constexpr qint64 kRice = 1000000;  // 4.25, exempt
constexpr qint64 kTuna = 1000012;  // 1.35, 7 %
constexpr qint64 kCola = 1000022;  // 2.10, 7 %
constexpr qint64 kOil = 1000005;   // 3.75, 7 %
constexpr qint64 kGuineo = 1000087; // 0.55 a pound, exempt
const QString kWindow = QStringLiteral("/api/v1/windows/sales-order");
// Set in the child process that sends a sale and is killed while the server holds the reply.
const char *const kSaleChildEnv = "VELK_SALE_IN_FLIGHT_CHILD";
const char *const kSaleChildServerEnv = "VELK_SALE_IN_FLIGHT_SERVER";

// The order's lines as the screen draws them: a line shows the server's price only when that
// price differs from the line's.
Json shownLines(Json rows)
{
    for (Json &row : rows)
        if (!row.value("priceChanged", false))
            row.erase("serverPriceText");
    return rows;
}

std::optional<Toast> lastToast()
{
    const auto h = ToastMessage::instance().history();
    if (h.isEmpty())
        return std::nullopt;
    return h.back();
}

bool logHas(const QString &level, const QString &text)
{
    for (const auto &e : CurrentLogMessage::log)
        if (qstr(e["level"].get<std::string>()) == level && qstr(e["message"].get<std::string>()).contains(text))
            return true;
    return false;
}

// Waits for the topmost dialog of that kind and answers it.
bool answerDialog(const QString &kind, const QVariant &value)
{
    if (!settle([&] {
            const auto top = Dialogs::instance().top();
            return top && top->kind == kind;
        }))
        return false;
    Dialogs::instance().answer(Dialogs::instance().top()->handle, value);
    return true;
}

std::vector<Json> rowsWhere(velksim::Simulator &sim, const QString &table, const char *column, qint64 id)
{
    std::vector<Json> out;
    for (const Json &r : sim.table(table).all())
        if (jsonRefId(r, column) == id)
            out.push_back(r);
    return out;
}

// Whether the screen has nothing left to write of its order in progress: every request
// answered (a new order's customer and number come from the server) and the write those
// changes scheduled done.
bool orderInProgressWritten(OrderNewPageState *s)
{
    const auto *timer = s->findChild<QTimer *>(QStringLiteral("orderInProgressTimer"), Qt::FindDirectChildrenOnly);
    return timer && http::requestsInFlight() == 0 && !timer->isActive();
}

// A document's figures by the server's rule: each line's net amount is its quantity times its
// price, in cents; per tax, the net amounts of its lines added up and the tax of that sum
// rounded once; the total is the lines' amounts plus those taxes.
struct ServerFigures {
    double net = 0;
    double tax = 0;
    double total = 0;
    QStringList taxes; // "rate%=amount" per tax with an amount, in the order of its first line
};
struct ServerLine {
    double quantity;
    double price;
    qint64 taxId;
};
ServerFigures serverFigures(const std::vector<ServerLine> &lines)
{
    const std::map<qint64, int> rates{{1000000, 7}, {1000001, 0}, {1000002, 10}};
    const auto cents = [](double x) { return std::llround(x * 100 + (x < 0 ? -1e-9 : 1e-9)); };
    std::vector<std::pair<qint64, qint64>> bases; // tax id, cents
    qint64 net = 0;
    for (const ServerLine &l : lines) {
        const qint64 amount = cents(l.quantity * l.price);
        net += amount;
        auto it = std::find_if(bases.begin(), bases.end(), [&l](const auto &b) { return b.first == l.taxId; });
        if (it == bases.end())
            it = bases.insert(bases.end(), {l.taxId, 0});
        it->second += amount;
    }
    ServerFigures f;
    qint64 tax = 0;
    for (const auto &[taxId, base] : bases) {
        const qint64 t = cents(double(base) / 100.0 * rates.at(taxId) / 100.0);
        tax += t;
        if (t != 0)
            f.taxes << QStringLiteral("%1%=%2").arg(rates.at(taxId)).arg(double(t) / 100.0, 0, 'f', 2);
    }
    f.net = double(net) / 100.0;
    f.tax = double(tax) / 100.0;
    f.total = double(net + tax) / 100.0;
    return f;
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::shared_ptr<RecordingPrintBackend> printer;

    velksim::Simulator &sim() { return fx->sim(); }

    OrderNewPageState *open(const OrderNewPageArgs &args = {}) { return test::openOrderScreen(args); }

    // A point-of-sale screen on the terminal's sales type with the walk-in customer chosen.
    OrderNewPageState *openSale(OrderNewPageArgs args = {})
    {
        if (!args.doctypeID && !args.isRefund) {
            args.doctypeID = POS::salesDocTypeId;
            args.orderName = POS::salesDocTypeName;
        }
        auto *s = open(args);
        if (!s)
            return nullptr;
        if (!args.heldTicket && !settle([s] { return s->customerIdVariant().isValid(); }))
            return nullptr;
        return s;
    }

    void addProducts(OrderNewPageState *s, std::initializer_list<qint64> ids)
    {
        for (qint64 id : ids) {
            const auto record = test::run(ProductRepository::instance().refreshProduct(std::nullopt, id));
            QVERIFY(record);
            test::run(s->lines()._onProductSelected(*record));
        }
        QVERIFY(settle([s] { return s->lines().pendingPriceChecks().empty(); }));
    }

    void pay(OrderNewPageState *s, qint64 method, const QString &text)
    {
        s->paymentCard()->amountField(method)->setText(text);
        s->_validateForm();
    }

    // A sale of those products parked and resumed in a new screen: the screen editing the ticket.
    OrderNewPageState *resumedSale(std::initializer_list<qint64> products, std::optional<HeldTicket> *parked = nullptr)
    {
        auto *s = openSale();
        if (!s)
            return nullptr;
        addProducts(s, products);
        test::run(s->_putOnHold(false));
        const auto tickets = test::run(HeldTicketStore::instance().load());
        if (tickets.size() != 1)
            return nullptr;
        if (parked)
            *parked = tickets.front();
        const QPointer<OrderNewPageState> parkedScreen(s);
        Navigator::instance().pop();
        if (!settle([&] { return parkedScreen.isNull(); }))
            return nullptr;
        OrderNewPageArgs args;
        args.doctypeID = POS::salesDocTypeId;
        args.heldTicket = tickets.front();
        s = openSale(args);
        const std::size_t count = products.size();
        if (!s || !settle([s, count] { return inside(s)._invoiceLines.size() == count; }))
            return nullptr;
        return s;
    }

    int windowPosts() { return sim().countRequests(kWindow, "POST"); }

    // A new sale of those products with the retiree discount applied when asked and `global`
    // typed into the global discount's row (nothing when empty); null when it did not open.
    OrderNewPageState *discountedSale(const QList<qint64> &products, bool retiree, const QString &global)
    {
        auto *s = openSale();
        if (!s)
            return nullptr;
        for (qint64 id : products)
            addProducts(s, {id});
        if (retiree)
            test::run(s->paymentCard()->_applyRetireDiscount(kRetireeDiscount));
        if (!global.isEmpty())
            pay(s, kGlobalDiscount, global);
        return s;
    }

    // The sale on the screen completed, confirmed and its ticket printed: the id of the order
    // the server then holds last; 0 when the sale did not go through.
    qint64 soldWithItsTicket(OrderNewPageState *s)
    {
        if (!s->canProcess())
            return 0;
        s->completeSale();
        if (!answerDialog(QStringLiteral("ConfirmDialog"), true) || !answerDialog(QStringLiteral("ConfirmDialog"), true)
            || !settle([s] { return !s->isProcessing() && (s->lineCount() == 0); }, velk::test::kEventWaitMs))
            return 0;
        qint64 orderId = 0;
        for (const Json &o : sim().table(QStringLiteral("C_Order")).all())
            orderId = std::max(orderId, *jsonRefId(o, "id"));
        return orderId;
    }

    // A new sale of one tuna (1.44) paid in cash, ready to be processed.
    OrderNewPageState *tunaPaidInCash()
    {
        auto *s = openSale();
        if (!s)
            return nullptr;
        addProducts(s, {kTuna});
        pay(s, kCash, QStringLiteral("1.44"));
        return inside(s)._canProcess ? s : nullptr;
    }

    // The held-ticket list opened over the current screen, its first card saying whether the
    // ticket is pending confirmation as `pending` does, and that ticket resumed: the order screen
    // that opens for it; null otherwise.
    OrderNewPageState *resumeFirstHeldTicket(bool pending)
    {
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        if (!list || !settle([list] { return list->status() == u"ready" && !list->settling(); })
            || list->cards().front().toMap().value(QStringLiteral("pending")).toBool() != pending)
            return nullptr;
        list->resume(0);
        if (!settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }))
            return nullptr;
        return qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
    }

    // Everything a quick session leaves unset that the request reads.
    static void terminalSetup()
    {
        POS::multiplePayments = true;
        POS::salesDocTypeId = 1000000;
        POS::refundDocTypeId = 1000005;
        POS::paymentTermId = 1000000;
        POS::discountChargeId = 1000000;
        POS::discountTaxId = 1000000;
        POS::discountTaxRate = 7.0;
    }

private slots:
    void initTestCase()
    {
        registerPageStates();
        if (qEnvironmentVariableIsSet(kSaleChildEnv))
            sendSaleAndWaitToBeKilled();
    }
    void init()
    {
        fx = test::startOrderEntryTest();
        for (const auto &t : test::run(HeldTicketStore::instance().load()))
            test::run(HeldTicketStore::instance().deleteTicket(t.id));
        usuarioController().clear();
        claveController().clear();
        printer = std::make_shared<RecordingPrintBackend>();
        printer->printerList = {{QStringLiteral("Térmica"), true}};
        PrintService::instance().setBackend(printer);
    }
    void cleanup()
    {
        test::closeOrderEntryScreens();
        PrintService::instance().setBackend(nullptr);
        fx.reset();
    }

    // --- the request ---

    void priceListReference_data()
    {
        QTest::addColumn<QVariant>("customerList");
        QTest::addColumn<bool>("pos");
        QTest::addColumn<QVariant>("terminalList");
        QTest::addColumn<QString>("expected");
        QTest::newRow("back office, customer list") << QVariant(1000001) << false << QVariant(1000000) << R"({"id":1000001})";
        QTest::newRow("back office, no customer list") << QVariant() << false << QVariant(1000000) << R"({"id":1000000})";
        QTest::newRow("point of sale ignores the customer") << QVariant(1000001) << true << QVariant(1000000) << R"({"id":1000000})";
        QTest::newRow("no list at all") << QVariant() << true << QVariant() << R"({"identifier":"Standard"})";
        QTest::newRow("back office, customer list only") << QVariant(1000001) << false << QVariant() << R"({"id":1000001})";
    }
    void priceListReference()
    {
        QFETCH(QVariant, customerList);
        QFETCH(bool, pos);
        QFETCH(QVariant, terminalList);
        QFETCH(QString, expected);
        const auto opt = [](const QVariant &v) { return v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt; };
        QCOMPARE(qstr(dumpJson(buildPriceListReference(opt(customerList), pos, opt(terminalList)))), expected);
    }

    // The body as the server receives it, key order included.
    void requestBody_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("point-of-sale sale")
            << "pos"
            << R"({"C_BPartner_ID":{"id":1000004},"AD_Org_ID":{"id":1000000},"M_Warehouse_ID":{"id":1000000},)"
               R"("C_DocTypeTarget_ID":1000000,"SalesRep_ID":{"id":1000000},"C_POS_ID":{"id":1000000},"DeliveryRule":"A","DeliveryViaRule":"P",)"
               R"("InvoiceRule":"I","PriorityRule":"5","FreightCostRule":"I","PaymentRule":"M","M_PriceList_ID":{"id":1000000},)"
               R"("IsSOTrx":true,"order-line":[{"M_Product_ID":{"id":1000012},"QtyEntered":2,"QtyOrdered":2,"PriceActual":1.35,)"
               R"("PriceList":1.4,"PriceEntered":1.35,"C_Tax_ID":{"id":1000000},"Description":"bolsa"},)"
               R"({"C_Charge_ID":{"id":1000000},"C_Tax_ID":{"id":1000000},"QtyEntered":-1,"QtyOrdered":-1,"PriceActual":0.93,)"
               R"("PriceEntered":0.93,"IsGlobalDiscount":true}],"pos-payment":[{"C_POSTenderType_ID":{"id":1000000},"PayAmt":2.0},)"
               R"({"C_POSTenderType_ID":{"id":1000003},"PayAmt":1.0,"RoutingNo":"YQR000000099"}],"doc-action":"CO"})";
        QTest::newRow("back-office sale")
            << "backoffice"
            << R"({"C_BPartner_ID":{"id":1000006},"AD_Org_ID":{"id":1000000},"M_Warehouse_ID":{"id":0},)"
               R"("C_DocTypeTarget_ID":{"id":1000001},"SalesRep_ID":{"id":1000000},"DeliveryRule":"A","DeliveryViaRule":"P",)"
               R"("InvoiceRule":"I","PriorityRule":"5","FreightCostRule":"I","C_PaymentTerm_ID":1000000,"PaymentRule":"P",)"
               R"("M_PriceList_ID":{"id":1000001},"IsSOTrx":true,"order-line":[{"M_Product_ID":{"id":1000000},"QtyEntered":3,)"
               R"("QtyOrdered":3,"PriceActual":4.25,"PriceList":4.25,"PriceEntered":4.25,"C_Tax_ID":{"id":1000001},"Description":""}],)"
               R"("pos-payment":[],"doc-action":"DR"})";
        QTest::newRow("refund of an order")
            << "refund"
            << R"({"C_BPartner_ID":{"id":1000005},"AD_Org_ID":{"id":1000000},"M_Warehouse_ID":{"id":1000000},)"
               R"("C_DocTypeTarget_ID":1000005,"SalesRep_ID":{"id":1000000},"C_POS_ID":{"id":1000000},"DeliveryRule":"A","DeliveryViaRule":"P",)"
               R"("InvoiceRule":"I","PriorityRule":"5","FreightCostRule":"I","PaymentRule":"M","M_PriceList_ID":{"id":1000000},)"
               R"("IsSOTrx":true,"Ref_Order_ID":{"id":1000003},"order-line":[{"M_Product_ID":{"id":1000022},"QtyEntered":1,)"
               R"("QtyOrdered":1,"PriceActual":2.1,"PriceList":2.46,"PriceEntered":2.1,"C_Tax_ID":{"id":1000000},"Description":""}],)"
               R"("pos-payment":[{"C_POSTenderType_ID":{"id":1000000},"PayAmt":2.25}],"doc-action":"CO"})";
    }
    void requestBody()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        test::demo::quickSession(sim(), kind != u"backoffice");
        _saveLastTokenGeneratedAt();
        terminalSetup();
        SaleRequest args;
        args.salesRepId = 1000000;
        if (kind == u"pos") {
            args.customerId = 1000004;
            args.discountLines = {DiscountLine{0.93, 1.0, kGlobalDiscount}};
            args.docAction = QStringLiteral("CO");
            args.lines = test::saleLinesFrom(Json::parse(R"([{"M_Product_ID":1000012,"Price":1.35,"PriceList":1.4,"Quantity":2,"C_Tax_ID":1000000,"Description":"bolsa"}])"));
            args.payments = test::salePaymentsFrom(Json::parse(R"([{"PayAmt":2.0,"C_POSTenderType_ID":1000000},{"PayAmt":1.0,"C_POSTenderType_ID":1000003,"RoutingNo":"YQR000000099"}])"));
            args.bpartnerPriceListId = 1000001;
        } else if (kind == u"backoffice") {
            args.customerId = 1000006;
            args.docAction = QStringLiteral("DR");
            args.docTypeId = 1000001;
            args.lines = test::saleLinesFrom(Json::parse(R"([{"M_Product_ID":1000000,"Price":4.25,"Quantity":3,"C_Tax_ID":1000001}])"));
            args.bpartnerPriceListId = 1000001;
        } else {
            args.customerId = 1000005;
            args.docAction = QStringLiteral("CO");
            args.isRefund = true;
            args.sourceOrderId = 1000003;
            args.lines = test::saleLinesFrom(Json::parse(R"([{"M_Product_ID":1000022,"Price":2.1,"PriceList":2.46,"Quantity":1,"C_Tax_ID":1000000,"Description":""}])"));
            args.payments = test::salePaymentsFrom(Json::parse(R"([{"PayAmt":2.25,"C_POSTenderType_ID":1000000}])"));
        }
        QCOMPARE(qstr(dumpJson(buildSalesOrderRequest(args, test::demo::terminal(kind != u"backoffice")))), expected);
        test::run(postSale(args));
        const auto sent = sim().lastRequest(kWindow, "POST");
        QVERIFY(sent);
        QCOMPARE(QString::fromUtf8(sent->body), expected);
        QCOMPARE(sent->header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(QString::fromUtf8(sent->header("Authorization")), *Token::auth);
        // Every key reaches a field of its tab.
        QCOMPARE(sim().windows().lastIgnoredKeys(), QStringList());
    }

    // The edge cases of the body that the rows above do not show.
    void requestBodyEdges()
    {
        test::demo::quickSession(sim(), true);
        TerminalSetup terminal = test::demo::terminal(true);
        SaleRequest args;
        args.salesRepId = 1000000;
        args.docAction = QStringLiteral("CO");
        args.payments = test::salePaymentsFrom(Json::parse(R"([{"PayAmt":2.0,"C_POSTenderType_ID":1000000}])"));
        // no tender types on the server: no "pos-payment", rule "B"
        terminal.multiplePayments = false;
        Json body = buildSalesOrderRequest(args, terminal);
        QVERIFY(!body.contains("pos-payment"));
        QCOMPARE(body["PaymentRule"], Json("B"));
        // no sales type in the session
        terminal.salesDocTypeId.reset();
        QCOMPARE(qstr(dumpJson(buildSalesOrderRequest(args, terminal)["C_DocTypeTarget_ID"])), QStringLiteral(R"({"identifier":"POS Order"})"));
        // a refund without a source order: bare refund type, no Ref_Order_ID
        args.isRefund = true;
        body = buildSalesOrderRequest(args, terminal);
        QCOMPARE(body["C_DocTypeTarget_ID"], Json(1000005));
        QVERIFY(!body.contains("Ref_Order_ID"));
    }

    // Success, refusal and bad replies of the window, by status and body.
    void replyHandling_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QVariant>("recordId");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("201 with id") << 201 << QByteArray(R"({"id":1000077,"uid":"x"})") << false << true << QVariant(1000077) << QString() << false;
        QTest::newRow("200 with id") << 200 << QByteArray(R"({"id":1000078})") << false << true << QVariant(1000078) << QString() << false;
        QTest::newRow("201 without id") << 201 << QByteArray(R"({"uid":"x"})") << false << true << QVariant() << QString() << false;
        QTest::newRow("201 with a text id") << 201 << QByteArray(R"({"id":"abc"})") << false << true << QVariant() << QString() << false;
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>ok</html>") << false << true << QVariant() << QString() << false;
        QTest::newRow("200 a list") << 200 << QByteArray("[1,2]") << false << true << QVariant() << QString() << false;
        // After a failure "uncertain" says whether the server may have saved the order all the same:
        // only a 4xx is a clear refusal.
        QTest::newRow("204") << 204 << QByteArray() << false << false << QVariant() << kSaveOrderFailed << true;
        QTest::newRow("400") << 400 << QByteArray(R"({"title":null,"status":400,"detail":"x"})") << false << false << QVariant() << kSaveOrderFailed << false;
        QTest::newRow("500 without body") << 500 << QByteArray() << false << false << QVariant() << kSaveOrderFailed << true;
        QTest::newRow("502 HTML") << 502 << QByteArray("<html>bad gateway</html>") << false << false << QVariant() << kSaveOrderFailed << true;
        // a failure without a status is said in a plain sentence of the program's own
        QTest::newRow("dropped") << 0 << QByteArray() << true << false << QVariant()
                                 << QStringLiteral("Se perdió la conexión con el servidor antes de recibir su respuesta.") << true;
    }
    void replyHandling()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(bool, success);
        QFETCH(QVariant, recordId);
        QFETCH(QString, message);
        QFETCH(bool, uncertain);
        test::demo::quickSession(sim(), true);
        _saveLastTokenGeneratedAt();
        terminalSetup();
        sim().failNext("POST", kWindow, drop ? velksim::Failure::drop() : velksim::Failure::withStatus(status, body));
        SaleRequest args;
        args.salesRepId = 1000000;
        args.docAction = QStringLiteral("CO");
        const SaleOutcome r = test::run(postSale(args));
        QCOMPARE(r.outcome.isBooked(), success);
        if (success) {
            QCOMPARE(!r.orderId, !recordId.isValid());
            if (recordId.isValid())
                QCOMPARE(r.orderId, std::optional<qint64>(recordId.toLongLong()));
            else
                QVERIFY(logHas(QStringLiteral("WARNING"), QStringLiteral("no trae su id")));
        } else {
            QVERIFY(r.outcome.sentence().startsWith(message));
            QCOMPARE(r.outcome.isUnknown(), uncertain);
            QVERIFY(logHas(QStringLiteral("ERROR"), QStringLiteral("Error al procesar la orden")));
        }
    }

    // Refusals before anything is sent.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("discount without charge") << "discount" << kDiscountConfigMissing;
        QTest::newRow("mode changed") << "mode" << kTerminalModeChanged;
        QTest::newRow("refund without any type") << "refund" << kRefundDocTypeMissing;
        QTest::newRow("no seller") << "seller" << uiTextEs(QStringLiteral("salesRepRequired"));
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        test::demo::quickSession(sim(), true);
        _saveLastTokenGeneratedAt();
        terminalSetup();
        SaleRequest args;
        args.salesRepId = 1000000;
        args.docAction = QStringLiteral("CO");
        if (kind == u"discount") {
            POS::discountTaxRate.reset();
            args.discountLines = {DiscountLine{1.0, 1.07, kGlobalDiscount}};
        } else if (kind == u"mode") {
            args.expectedPOSMode = false;
        } else if (kind == u"refund") {
            POS::refundDocTypeId.reset();
            args.isRefund = true;
        } else {
            args.salesRepId.reset();
        }
        const SaleOutcome r = test::run(postSale(args));
        QCOMPARE(r.outcome.isBooked(), false);
        QCOMPARE(r.outcome.sentence(), message);
        QVERIFY(logHas(QStringLiteral("ERROR"), message));
        QCOMPARE(windowPosts(), 0);
    }

    // The token renewal reloads the terminal setup; the request is checked against the reloaded one.
    void checkedAgainAfterTheRenewal_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("discount charge gone") << "discount";
        QTest::newRow("mode changed") << "mode";
    }
    void checkedAgainAfterTheRenewal()
    {
        QFETCH(QString, kind);
        QVERIFY(test::demo::signIn(true));
        QVERIFY(POS::discountChargeId);
        SaleRequest args;
        args.salesRepId = 1000000;
        args.docAction = QStringLiteral("CO");
        args.customerId = 1000000;
        args.discountLines = {DiscountLine{0.93, 1.0, kGlobalDiscount}};
        if (kind == u"discount") {
            QVERIFY(sim().table(QStringLiteral("C_POS")).update(1000000, Json::parse(R"({"POS_Discount_Charge_ID":null})")));
            args.expectedPOSMode = true;
        } else {
            // The screen was computed in back-office mode; the reload turns the terminal on again.
            POS::isPOS = false;
            args.expectedPOSMode = false;
        }
        _clearLastTokenGeneratedAt();
        const SaleOutcome r = test::run(postSale(args));
        QCOMPARE(r.outcome.isBooked(), false);
        QCOMPARE(r.outcome.sentence(), kind == u"discount" ? kDiscountConfigMissing : kTerminalModeChanged);
        if (kind == u"discount")
            QVERIFY(!POS::discountChargeId);
        else
            QVERIFY(POS::isPOS);
        QCOMPARE(windowPosts(), 0);
    }

    // The window keeps the header, lines and payments, answers 201 with the saved order, skips
    // (and records) keys that are no field, and rolls everything back when the action fails.
    void salesOrderWindow()
    {
        QVERIFY(test::demo::signIn(true));
        SaleRequest args;
        args.customerId = 1000000;
        args.salesRepId = 1000000;
        args.docAction = QStringLiteral("CO");
        args.lines = test::saleLinesFrom(Json::parse(R"([{"M_Product_ID":1000012,"Price":1.35,"Quantity":1,"C_Tax_ID":1000000}])"));
        args.payments = test::salePaymentsFrom(Json::parse(R"([{"PayAmt":1.44,"C_POSTenderType_ID":1000000}])"));
        Json body = buildSalesOrderRequest(args, test::demo::terminal(true));
        body["NoSuchColumn"] = 1;
        body["order-line"][0]["Bogus"] = "x";
        const http::Headers headers = http::withAuth(Token::auth, http::kJson);
        const QString url = *Base::url + kSalesOrderWindowPath;
        http::Response r = test::run(http::post(url, headers, dumpJsonBytes(body)));
        QCOMPARE(r.status, 201);
        const Json reply = r.json();
        QVERIFY(jsonInt(reply, "id"));
        const Json &status = reply["DocStatus"];
        QCOMPARE(jsonAsText(status.is_object() ? status["id"] : status), std::optional<QString>(QStringLiteral("CO")));
        QCOMPARE(reply["order-line"].size(), std::size_t(1));
        QCOMPARE(reply["pos-payment"].size(), std::size_t(1));
        QCOMPARE(sim().windows().lastIgnoredKeys(), (QStringList{"NoSuchColumn", "order-line[0].Bogus"}));

        const auto orders = sim().table(QStringLiteral("C_Order")).size();
        const auto lines = sim().table(QStringLiteral("C_OrderLine")).size();
        const auto payments = sim().table(QStringLiteral("C_POSPayment")).size();
        sim().failNextDocAction("Período cerrado");
        r = test::run(http::post(url, headers, dumpJsonBytes(body)));
        QCOMPARE(r.status, 500);
        QCOMPARE(sim().table(QStringLiteral("C_Order")).size(), orders);
        QCOMPARE(sim().table(QStringLiteral("C_OrderLine")).size(), lines);
        QCOMPARE(sim().table(QStringLiteral("C_POSPayment")).size(), payments);
    }

    // Representative sales made on the screen show the lines kept in tests/data/order_lines/ and
    // reach the server as the bytes kept in tests/data/sale_bodies/ (the sale's random key stands
    // there as "KEY").
    void saleBodiesAsSent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << "plain";
        QTest::newRow("refund of a sale") << "refund";
        QTest::newRow("several tenders with change") << "tenders";
        QTest::newRow("goods by weight") << "weight";
        QTest::newRow("global and retiree discounts") << "discounts";
    }
    void saleBodiesAsSent()
    {
        QFETCH(QString, kind);
        QVERIFY(test::demo::signIn(true));
        OrderNewPageState *s = nullptr;
        std::optional<QCoro::Task<QVariant>> push;
        if (kind == u"refund") {
            OrderNewPageArgs args;
            args.isRefund = true;
            args.sourceOrderId = 1000013;
            push = Navigator::instance().push(QStringLiteral("OrderNewPage"), args.toVariantMap());
            s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
            QVERIFY(s);
            QVERIFY(settle([s] { return !s->paymentCard()->isLoadingPayments() && s->customerIdVariant().isValid() && s->lineCount() > 0; }));
            QVERIFY(test::requestsSettled());
        } else {
            s = openSale();
            QVERIFY(s);
        }
        if (kind == u"plain") {
            addProducts(s, {kRice, kTuna});
            pay(s, kCash, QStringLiteral("5.69"));
        } else if (kind == u"tenders") {
            addProducts(s, {kRice, kTuna, kCola});
            pay(s, kCard, QStringLiteral("2.00"));
            pay(s, 1000002, QStringLiteral("1.50"));
            pay(s, kCash, QStringLiteral("10"));
        } else if (kind == u"weight") {
            addProducts(s, {kGuineo, kTuna});
            auto edit = s->lines()._showQuantityDialog(0);
            auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
            QVERIFY(d);
            d->quantityField()->setText(QStringLiteral("2.5"));
            d->submit();
            test::run(std::move(edit));
            pay(s, kCash, QStringLiteral("3"));
        } else if (kind == u"discounts") {
            addProducts(s, {kRice, kTuna, kCola, kOil});
            test::run(s->paymentCard()->_applyRetireDiscount(kRetireeDiscount));
            pay(s, kGlobalDiscount, QStringLiteral("1.00"));
            pay(s, kCash, QString::number(s->netTotalAmount(), 'f', 2));
        } else {
            pay(s, kCash, QString::number(s->netTotalAmount(), 'f', 2));
        }
        // the lines as the screen shows them before the sale goes
        VELK_COMPARE_GOLDEN_JSON(shownLines(test::rowsAsJson(*s->lineModel())), u"order_lines/"_s + kind + u".json"_s);
        QVERIFY(s->canProcess());
        const bool change = s->paymentCard()->changeAmount() > 0;
        const int posts = windowPosts();
        s->completeSale();
        // a sale's question keeps Enter as its "yes"; a return's, which pays money out, does not
        QVERIFY(settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"ConfirmDialog"; }));
        QCOMPARE(Dialogs::instance().top()->args.value(u"irreversible"_s), QVariant(s->isRefund()));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        if (change)
            QVERIFY(answerDialog(QStringLiteral("ChangeDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // no ticket
        if (push)
            QCOMPARE(test::run(std::move(*push)), QVariant(true));
        else
            QVERIFY(settle([s] { return !s->isProcessing() && s->lineCount() == 0; }, velk::test::kEventWaitMs));
        QCOMPARE(windowPosts(), posts + 1);

        const auto sent = sim().lastRequest(kWindow, "POST");
        QVERIFY(sent);
        const std::optional<QString> key = jsonString(sent->json(), "C_Order_UU");
        QVERIFY(key && !QUuid::fromString(*key).isNull());
        QByteArray bytes = sent->body;
        bytes.replace(key->toUtf8(), "KEY");
        VELK_COMPARE_GOLDEN_BYTES(bytes, u"sale_bodies/"_s + kind + u".json"_s);
    }

    // --- completing a sale through the screen ---

    // Cash with change, a card and a global discount: the server holds what the screen computed,
    // the change dialog shows the change and the ticket is printed.
    void completesASaleAgainstTheSimulator()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kRice, kTuna, kCola});
        // 4.25 exempt + (1.35 + 2.10) at 7 %: subtotal 7.70, tax 0.2415 -> 0.24, total 7.94
        QCOMPARE(s->total(), 7.94);
        pay(s, kGlobalDiscount, QStringLiteral("1.00"));
        const auto discounts = s->paymentCard()->_buildDiscountLines();
        QCOMPARE(discounts.size(), std::size_t(1));
        // base 0.94 at 7 %: the 7 % group falls to 2.51 with tax 0.18 (0.1757), total 6.94;
        // 0.95 would take 1.01 off
        QCOMPARE(discounts[0].amount, 0.94);
        QCOMPARE(discounts[0].effectiveAmount, 1.0);
        QCOMPARE(s->netTotalAmount(), 6.94);
        pay(s, kCard, QStringLiteral("2.00"));
        pay(s, kCash, QStringLiteral("10"));
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 5.06);
        const int ordersBefore = int(sim().table(QStringLiteral("C_Order")).size());

        s->completeSale();
        QVERIFY(s->isProcessing());
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"ChangeDialog"; }));
        QCOMPARE(Dialogs::instance().top()->args.value(QStringLiteral("amount")).toString(), QStringLiteral("$5.06"));
        QVERIFY(answerDialog(QStringLiteral("ChangeDialog"), true));
        QVERIFY(settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"ConfirmDialog"; }));
        QCOMPARE(Dialogs::instance().top()->args.value(QStringLiteral("message")).toString(), QStringLiteral("¿Desea imprimir?"));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }, velk::test::kEventWaitMs));

        // the server's order
        QCOMPARE(int(sim().table(QStringLiteral("C_Order")).size()), ordersBefore + 1);
        const auto sent = sim().lastRequest(kWindow, "POST");
        QVERIFY(sent);
        const Json body = sent->json();
        QCOMPARE(qstr(dumpJson(body["order-line"])),
                 QStringLiteral(R"([{"M_Product_ID":{"id":1000000},"QtyEntered":1,"QtyOrdered":1,"PriceActual":4.25,"PriceList":4.94,"PriceEntered":4.25,"C_Tax_ID":{"id":1000001},"Description":""},)"
                                R"({"M_Product_ID":{"id":1000012},"QtyEntered":1,"QtyOrdered":1,"PriceActual":1.35,"PriceList":1.35,"PriceEntered":1.35,"C_Tax_ID":{"id":1000000},"Description":""},)"
                                R"({"M_Product_ID":{"id":1000022},"QtyEntered":1,"QtyOrdered":1,"PriceActual":2.1,"PriceList":2.46,"PriceEntered":2.1,"C_Tax_ID":{"id":1000000},"Description":""},)"
                                R"({"C_Charge_ID":{"id":1000000},"C_Tax_ID":{"id":1000000},"QtyEntered":-1,"QtyOrdered":-1,"PriceActual":0.94,"PriceEntered":0.94,"IsGlobalDiscount":true}])"));
        QCOMPARE(qstr(dumpJson(body["pos-payment"])),
                 QStringLiteral(R"([{"C_POSTenderType_ID":{"id":1000000},"PayAmt":4.94},{"C_POSTenderType_ID":{"id":1000001},"PayAmt":2.0}])"));
        qint64 orderId = 0;
        for (const Json &o : sim().table(QStringLiteral("C_Order")).all())
            orderId = std::max(orderId, *jsonRefId(o, "id"));
        const Json order = *sim().table(QStringLiteral("C_Order")).get(orderId);
        QCOMPARE(order["DocStatus"], Json("CO"));
        QCOMPARE(*jsonNumber(order, "GrandTotal"), 6.94);
        QCOMPARE(*jsonNumber(order, "TotalLines"), 6.76);
        QStringList lines;
        for (const Json &l : rowsWhere(sim(), QStringLiteral("C_OrderLine"), "C_Order_ID", orderId))
            lines << QStringLiteral("%1/%2 %3x%4 net %5 tax %6")
                         .arg(jsonRefId(l, "M_Product_ID").value_or(0)).arg(jsonRefId(l, "C_Charge_ID").value_or(0))
                         .arg(*jsonNumber(l, "QtyOrdered")).arg(*jsonNumber(l, "PriceActual"))
                         .arg(*jsonNumber(l, "LineNetAmt")).arg(jsonRefId(l, "C_Tax_ID").value_or(0));
        QCOMPARE(lines, (QStringList{"1000000/0 1x4.25 net 4.25 tax 1000001", "1000012/0 1x1.35 net 1.35 tax 1000000",
                                     "1000022/0 1x2.1 net 2.1 tax 1000000", "0/1000000 -1x0.94 net -0.94 tax 1000000"}));
        QStringList payments;
        for (const Json &p : rowsWhere(sim(), QStringLiteral("C_POSPayment"), "C_Order_ID", orderId))
            payments << QStringLiteral("%1 %2").arg(*jsonRefId(p, "C_POSTenderType_ID")).arg(*jsonNumber(p, "PayAmt"));
        QCOMPARE(payments, (QStringList{"1000000 4.94", "1000001 2"}));

        // the ticket, the cache and the screen
        QCOMPARE(printer->jobs.size(), std::size_t(1));
        QCOMPARE(printer->jobs[0].printer, QStringLiteral("Térmica"));
        QVERIFY(printer->jobs[0].pdf.startsWith("%PDF"));
        QVERIFY(printer->shared.empty());
        QVERIFY(OrderHistoryRepository::instance().box()->contains(OrderHistoryRepository::orderKey(orderId)));
        QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
        QCOMPARE(lastToast()->type, ToastType::success);
        QVERIFY(s->lineCount() == 0);
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QString());
        QCOMPARE(s->subtotal(), 0.0);
        QCOMPARE(s->lookups().salesRepId(), UserData::id);
        QCOMPARE(s->lookups().docActionCode(), std::optional<QString>(QStringLiteral("CO")));
        QVERIFY(settle([s] { return s->customer().id() == POS::defaultCustomerId; }));
    }

    // The taxes the cashier is told, the server books and every paper prints are one figure:
    // per tax, taxed once after the discount lines. Whisky 27.50 at 10 % and tuna 1.35 at 7 %
    // (31.69) with the retiree discount, 7.92: its base 7.24 comes off the tuna's 1.35 under the
    // 7 % tax and the rest, 5.89, off the whisky under its 10 % (21.61 taxed 2.161 -> 2.16), so
    // 7.24 + 0.09 + 0.59 = 7.92 off and no tax below zero (the whole base under the 7 % tax
    // declared a 7 % tax of -0.42). Order 10232: 3 x 1.20 + 2 x 2.45 at 7 % is 8.50, taxed
    // 0.595 -> 0.60 where its lines' taxes make 0.25 + 0.34. Three rates (36.55 + 0.34 + 2.75 =
    // 39.64): the retiree 9.91 takes the base 9.19, the 7 % goods' 4.80 and 4.39 off whisky and
    // rice in proportion 27.50 : 4.25 (3.80, 0.59); the global 2.00 on top takes 1.84 (A = 11.03,
    // whisky 5.40, rice 0.83): whisky's 22.10 taxed 2.21, net 25.52.
    void documentFiguresOnScreenServerAndPaper_data()
    {
        QTest::addColumn<QList<qint64>>("products");
        QTest::addColumn<bool>("retiree");
        QTest::addColumn<QString>("global");
        QTest::addColumn<double>("net");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("total");
        constexpr qint64 kWhisky = 1000084; // 27.50, 10 %
        constexpr qint64 kPeanuts = 1000048; // 1.20, 7 %
        constexpr qint64 kJuice = 1000024;  // 2.45, 7 %
        constexpr qint64 kEnvelope = 1000111; // 0.25, 7 %
        QTest::newRow("two rates, retiree") << QList<qint64>{kWhisky, kTuna} << true << "" << 21.61 << 2.16 << 23.77;
        QTest::newRow("one rate, line taxes a cent short")
            << QList<qint64>{kPeanuts, kPeanuts, kPeanuts, kJuice, kJuice} << false << "" << 8.50 << 0.60 << 9.10;
        QTest::newRow("exempt and 7 %, global 1.00") << QList<qint64>{kRice, kTuna, kCola} << false << "1.00" << 6.76 << 0.18 << 6.94;
        // 0.25 x 7 % = 0.0175 -> 0.02 a line, 0.06 on three lines; 0.75 x 7 % = 0.0525 -> 0.05
        QTest::newRow("small lines") << QList<qint64>{kEnvelope, kEnvelope, kEnvelope} << false << "" << 0.75 << 0.05 << 0.80;
        QTest::newRow("three rates, retiree and global")
            << QList<qint64>{kWhisky, kCola, kRice, kEnvelope, kJuice} << true << "2.00" << 25.52 << 2.21 << 27.73;
    }
    void documentFiguresOnScreenServerAndPaper()
    {
        QFETCH(QList<qint64>, products);
        QFETCH(bool, retiree);
        QFETCH(QString, global);
        QFETCH(double, net);
        QFETCH(double, tax);
        QFETCH(double, total);
        QVERIFY(test::demo::signIn(true));
        auto *s = discountedSale(products, retiree, global);
        QVERIFY(s);

        // What the server will book: the screen's lines and its discount lines, by its rule.
        std::vector<ServerLine> sold;
        for (const auto &l : inside(s)._invoiceLines)
            sold.push_back({l.quantity, l.price, *jsonRefId(l.toJson(), "C_Tax_ID")});
        const std::vector<DiscountLine> discounts = s->paymentCard()->_buildDiscountLines();
        QCOMPARE(discounts.size(), std::size_t(retiree) + std::size_t(!global.isEmpty()));
        for (const DiscountLine &d : discounts) {
            if (d.shares.empty())
                sold.push_back({-1, d.amount, *POS::discountTaxId});
            for (const DiscountShare &share : d.shares)
                sold.push_back({-1, share.base, share.taxId});
        }
        const ServerFigures expected = serverFigures(sold);
        QCOMPARE(expected.net, net);
        QCOMPARE(expected.tax, tax);
        QCOMPARE(expected.total, total);

        // The summary: the taxes after the discount lines, the total that follows.
        QCOMPARE(s->saleTaxTotal(), expected.tax);
        QCOMPARE(s->saleTotal(), expected.total);
        QCOMPARE(s->netTotalAmount(), expected.total);
        QStringList shownTaxes;
        for (const QVariant &row : s->taxRows())
            shownTaxes << QStringLiteral("%1=%2")
                              .arg(rateShownIn(row.toMap().value(u"label"_s).toString()))
                              .arg(row.toMap().value(u"amount"_s).toDouble(), 0, 'f', 2);
        QCOMPARE(shownTaxes, expected.taxes);

        pay(s, kCash, QString::number(s->netTotalAmount(), 'f', 2));
        const qint64 orderId = soldWithItsTicket(s);
        QVERIFY(orderId > 0);

        // The server's document.
        const Json booked = *sim().table(QStringLiteral("C_Order")).get(orderId);
        QCOMPARE(*jsonNumber(booked, "TotalLines"), expected.net);
        QCOMPARE(*jsonNumber(booked, "GrandTotal"), expected.total);

        const auto fixed2 = [](double x) { return QString::number(x, 'f', 2); };
        // The roll ticket: Neto + ITBMS = Total.
        QCOMPARE(printer->jobs.size(), std::size_t(1));
        const QString ticket = test::squeezed(test::ReadBack(printer->jobs[0].pdf).allText());
        for (const QString &part : {u"NetosinITBMS:B/."_s + fixed2(expected.net), u"ITBMS:B/."_s + fixed2(expected.tax),
                                    u"Total:B/."_s + fixed2(expected.total)})
            QVERIFY2(ticket.contains(part), qPrintable(part + u" in "_s + ticket));

        // The sold document read back, as the history and the order detail hold it.
        const std::optional<BookedOrder> order = test::run(fetchOrderById(orderId));
        QVERIFY(order);
        const DocumentFigures figures = soldDocumentFigures(*order);
        QCOMPARE(figures.net, expected.net);
        QCOMPARE(figures.tax, expected.tax);
        QCOMPARE(figures.total, expected.total);
        // The line totals and the rounding row add up to the total.
        double lines = figures.rounding;
        for (double t : figures.lineTotals)
            lines += t;
        QCOMPARE(money::r2(lines), expected.total);
        QCOMPARE(ticket.contains(test::squeezed(uiText(u"ticketTaxRoundingLabel"_s))), figures.rounding != 0);

        // The A4 document.
        const QString a4 = test::squeezed(test::ReadBack(buildOrderTicket(*order, figures, std::nullopt).toPdf()).allText());
        for (const QString &part : {test::squeezed(uiText(u"ticketNetTotalLabel"_s)) + u":B/."_s + fixed2(expected.net),
                                    u"ITBMS:B/."_s + fixed2(expected.tax),
                                    test::squeezed(uiText(u"ticketGrandTotalLabel"_s)) + u":B/."_s + fixed2(expected.total)})
            QVERIFY2(a4.contains(part), qPrintable(part + u" in "_s + a4));

        // The order detail: the gross total, one row per tax, the final total.
        const OrderDetailSummary detail = orderDetailSummary(*order);
        QCOMPARE(detail.grossTotal, u"$"_s + fixed2(expected.net));
        QCOMPARE(detail.finalTotal, u"$"_s + fixed2(expected.total));
        QStringList detailTaxes;
        for (const OrderDetailTaxRow &row : detail.taxes)
            if (row.amount != u"$0.00")
                detailTaxes << rateShownIn(row.label) + u'=' + QString(row.amount).remove(u'$');
        QCOMPARE(detailTaxes, expected.taxes);
    }

    // A discount never makes a tax negative. Under the terminal's discount tax (7 %) as far as
    // the goods of that tax carry it, as before; beyond them, off the other goods' taxes in
    // proportion to their bases, exempt goods under their exempt tax. The screen's taxes, the
    // server's tax lines (C_OrderTax) and the printed ticket are one figure, no base and no tax
    // below zero, and the closing's taxable base grows by the sale's taxed base only.
    // Hand figures (cents rounded down by proportion, the cent left to the larger remainder):
    // - rice 4.25 exempt, 1.00 off: base 1.00 under the exempt tax; 3.25, no tax.
    // - tuna 1.35 + cola 2.10 at 7 % (3.45, tax 0.2415 -> 0.24), 1.00 off: base 0.94 under 7 %
    //   (2.51 taxed 0.1757 -> 0.18; 0.95 would take 1.01): 2.51 + 0.18 = 2.69, as before.
    // - rice 4.25, oil 3.75 at 7 % (0.26), rum 9.25 at 10 % (0.925 -> 0.93): 18.44. Retiree
    //   r2(18.44 x 25 %) = 4.61: base 4.31 = oil 3.75 + 0.56 off rice and rum as 4.25 : 9.25
    //   (rum 0.38, rice 0.18; rum's 8.87 taxed 0.89), 4.31 + 0.26 + 0.04 = 4.61. Global 2.00 on
    //   top: A = 6.18, r = 2.43, rum 1.66 (166.5), rice 0.77 (76.5, the tie to the first); rum's
    //   7.59 taxed 0.759 -> 0.76: 17.25 - 6.18 + 0.76 = 11.83. Tax lines: rice 3.48 / 0, oil
    //   0.00 / 0, rum 7.59 / 0.76.
    // - rice and oil, 8.26, all of it off: base 8.00, both bases and taxes zero, nothing to pay.
    void discountNeverMakesATaxNegative_data()
    {
        QTest::addColumn<QList<qint64>>("products");
        QTest::addColumn<bool>("retiree");
        QTest::addColumn<QString>("global");
        QTest::addColumn<QString>("taxLines"); // the server's, "tax id:base/tax" in id order
        QTest::addColumn<double>("net");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("total");
        constexpr qint64 kRum = 1000081; // 9.25, 10 %
        QTest::newRow("exempt only") << QList<qint64>{kRice} << false << "1.00" << "1000001:3.25/0.00" << 3.25 << 0.00 << 3.25;
        QTest::newRow("only the discount's rate") << QList<qint64>{kTuna, kCola} << false << "1.00" << "1000000:2.51/0.18"
                                                  << 2.51 << 0.18 << 2.69;
        QTest::newRow("three rates, beyond the 7 % goods")
            << QList<qint64>{kRice, kOil, kRum} << true << "2.00" << "1000000:0.00/0.00 1000001:3.48/0.00 1000002:7.59/0.76"
            << 11.07 << 0.76 << 11.83;
        QTest::newRow("a discount equal to the total") << QList<qint64>{kRice, kOil} << false << "8.26"
                                                       << "1000000:0.00/0.00 1000001:0.00/0.00" << 0.00 << 0.00 << 0.00;
    }
    void discountNeverMakesATaxNegative()
    {
        QFETCH(QList<qint64>, products);
        QFETCH(bool, retiree);
        QFETCH(QString, global);
        QFETCH(QString, taxLines);
        QFETCH(double, net);
        QFETCH(double, tax);
        QFETCH(double, total);
        // Both clocks stand still and move on only as the steps say: the closing's end comes
        // after the sale by the server's own clock.
        QDateTime server(QDate::currentDate().addDays(14), QTime(8, 0), QTimeZone(-5 * 3600));
        Clock::set([&server] { return server; });
        sim().setClock([&server] { return server; });
        const auto restore = qScopeGuard([this] {
            Clock::reset();
            sim().setClock([] { return QDateTime::currentDateTimeUtc(); });
        });
        QVERIFY(test::demo::signIn(true));
        // the till's closing so far, computed before the sale
        const CloseCashCreation created = test::run(postNewCloseCash(closeCashNowForApi(), UserData::id, *POS::terminalId));
        QVERIFY2(created.outcome.isBooked() && created.id, qPrintable(created.outcome.sentence()));
        const qint64 closing = *created.id;
        const Json before = *test::run(fetchCloseCash(closing));
        server = server.addSecs(30);

        auto *s = discountedSale(products, retiree, global);
        QVERIFY(s);
        // the screen: every tax row at or above zero, and the total they make
        QStringList shown;
        for (const DocumentTax &t : s->saleTaxes()) {
            QVERIFY2(t.base >= 0 && t.tax >= 0, qPrintable(t.label));
            shown << QString::number(t.tax, 'f', 2);
        }
        QCOMPARE(s->saleTaxTotal(), tax);
        QCOMPARE(s->saleTotal(), total);
        QCOMPARE(s->netTotalAmount(), total);
        for (const QVariant &row : s->taxRows())
            QVERIFY2(row.toMap().value(u"amount"_s).toDouble() >= 0, qPrintable(row.toMap().value(u"label"_s).toString()));

        if (total > 0)
            pay(s, kCash, QString::number(total, 'f', 2));
        const qint64 orderId = soldWithItsTicket(s);
        QVERIFY(orderId > 0);

        // the server: its tax lines, none below zero, and its totals
        std::vector<std::pair<qint64, QString>> booked;
        double taxable = 0, exempt = 0;
        for (const Json &line : rowsWhere(sim(), u"C_OrderTax"_s, "C_Order_ID", orderId)) {
            const double base = *jsonNumber(line, "TaxBaseAmt"), amount = *jsonNumber(line, "TaxAmt");
            QVERIFY(base >= 0 && amount >= 0);
            const qint64 taxId = *jsonRefId(line, "C_Tax_ID");
            booked.emplace_back(taxId, u"%1:%2/%3"_s.arg(taxId).arg(base + 0.0, 0, 'f', 2).arg(amount + 0.0, 0, 'f', 2));
            (taxId == 1000001 ? exempt : taxable) += base;
        }
        std::sort(booked.begin(), booked.end());
        QStringList bookedText;
        for (const auto &[id, text] : booked)
            bookedText << text;
        QCOMPARE(bookedText.join(u' '), taxLines);
        const Json order = *sim().table(QStringLiteral("C_Order")).get(orderId);
        QCOMPARE(*jsonNumber(order, "TotalLines"), net);
        QCOMPARE(*jsonNumber(order, "GrandTotal"), total);
        // the discount's charge lines: each under the tax it comes off, none below the goods'
        // (the one under the discount tax alone where its goods carry it all)
        const Json body = sim().lastRequest(kWindow, "POST")->json();
        QStringList chargeTaxes;
        for (const Json &l : body["order-line"])
            if (l.contains("C_Charge_ID"))
                chargeTaxes << QString::number(*jsonRefId(l, "C_Tax_ID"));
        if (products == QList<qint64>{kTuna, kCola})
            QCOMPARE(chargeTaxes, QStringList{u"1000000"_s});

        // the paper: the same tax and total
        QCOMPARE(printer->jobs.size(), std::size_t(1));
        const QString ticket = test::squeezed(test::ReadBack(printer->jobs[0].pdf).allText());
        const auto fixed2 = [](double x) { return QString::number(x, 'f', 2); };
        for (const QString &part : {u"NetosinITBMS:B/."_s + fixed2(net), u"ITBMS:B/."_s + fixed2(tax), u"Total:B/."_s + fixed2(total)})
            QVERIFY2(ticket.contains(part), qPrintable(part + u" in "_s + ticket));
        QVERIFY2(!ticket.contains(u"ITBMS:B/.-"_s), qPrintable(ticket));
        const DocumentFigures figures = soldDocumentFigures(*test::run(fetchOrderById(orderId)));
        QCOMPARE(figures.tax, tax);
        QCOMPARE(figures.total, total);
        for (const auto &t : figures.taxes)
            QVERIFY(t.base >= 0 && t.amount >= 0);

        // the closing: its taxable base and its exempt amount grow by the sale's, never below zero
        server = server.addSecs(60);
        QVERIFY(test::run(updateCloseCashDateTrx(closing)).isBooked());
        QVERIFY(test::run(refreshCloseCash(closing)).isBooked());
        const Json after = *test::run(fetchCloseCash(closing));
        QCOMPARE(money::r2(closeCashToDouble(after["TaxBaseAmt"]) - closeCashToDouble(before["TaxBaseAmt"])), money::r2(taxable));
        QCOMPARE(money::r2(closeCashToDouble(after["ExemptAmt"]) - closeCashToDouble(before["ExemptAmt"])), money::r2(exempt));
        QVERIFY(closeCashToDouble(after["TaxBaseAmt"]) >= 0);
        const QStringList bases = test::ReadBack(test::run(generateCloseCashPOSTicket(after))).lines().filter(u"Base Impuesto:"_s);
        QCOMPARE(bases.size(), 1);
        QVERIFY2(!bases.front().contains(u'-'), qPrintable(bases.front()));
    }

    // Goods sold by weight: "Guineo (libra)" is read with its unit ("Libra", two decimals) and
    // 2.5 lb at 0.55 is 1.375, 1.38 on the screen, in the request, on the server and on the
    // ticket; parked and resumed the line keeps its 2.5; the sale's return gives back at most
    // 2.5 lb, and sends the 2.5 it takes back.
    void saleByWeight()
    {
        QVERIFY(test::demo::signIn(true));
        const auto rice = test::run(ProductRepository::instance().refreshProduct(std::nullopt, kRice));
        QVERIFY(rice);
        QCOMPARE(rice->uomPrecision, std::optional<qint64>(0));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kGuineo});
        QCOMPARE(s->lines().all()[0].toJson()["uomPrecision"], Json(2));
        auto edit = s->lines()._showQuantityDialog(0);
        auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(d);
        d->quantityField()->setText(QStringLiteral("2.5"));
        d->submit();
        test::run(std::move(edit));
        QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(2.5));
        QCOMPARE(s->total(), 1.38);
        QCOMPARE(s->lines().lineCards().at(0).detail, QStringLiteral("2.5 x $0.55 + 0.0%"));

        // parked and resumed
        test::run(s->_putOnHold(false));
        const auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(tickets.front().data["invoiceLines"][0]["quantity"], Json(2.5));
        Navigator::instance().pop();
        OrderNewPageArgs resume;
        resume.doctypeID = POS::salesDocTypeId;
        resume.heldTicket = tickets.front();
        s = openSale(resume);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() == 1 && s->lines().pendingPriceChecks().empty(); }));
        QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(2.5));
        QCOMPARE(s->total(), 1.38);

        pay(s, kCash, QStringLiteral("2"));
        QVERIFY(s->canProcess());
        QCOMPARE(s->paymentCard()->changeAmount(), 0.62);
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ChangeDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true)); // the ticket printed
        QVERIFY(settle([s] { return !s->isProcessing() && (s->lineCount() == 0); }, velk::test::kEventWaitMs));
        const Json line = sim().lastRequest(kWindow, "POST")->json()["order-line"][0];
        QCOMPARE(line["QtyEntered"], Json(2.5));
        QCOMPARE(line["QtyOrdered"], Json(2.5));
        qint64 orderId = 0;
        for (const Json &o : sim().table(QStringLiteral("C_Order")).all())
            orderId = std::max(orderId, *jsonRefId(o, "id"));
        QCOMPARE(*jsonNumber(*sim().table(QStringLiteral("C_Order")).get(orderId), "GrandTotal"), 1.38);
        const auto soldLines = rowsWhere(sim(), QStringLiteral("C_OrderLine"), "C_Order_ID", orderId);
        QCOMPARE(soldLines.size(), std::size_t(1));
        QCOMPARE(*jsonNumber(soldLines[0], "QtyOrdered"), 2.5);
        QCOMPARE(*jsonNumber(soldLines[0], "LineNetAmt"), 1.38);
        QCOMPARE(printer->jobs.size(), std::size_t(1));
        const QString ticket = test::squeezed(test::ReadBack(printer->jobs[0].pdf).allText());
        QVERIFY2(ticket.contains(QStringLiteral("B/.0.55x2.50")) && ticket.contains(QStringLiteral("B/.1.38")),
                 qPrintable(ticket));

        // its return
        OrderNewPageArgs args;
        args.isRefund = true;
        args.sourceOrderId = orderId;
        auto push = Navigator::instance().push(QStringLiteral("OrderNewPage"), args.toVariantMap());
        auto *refund = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(refund);
        QVERIFY(settle([refund] { return refund->lineCount() == 1 && refund->customerIdVariant().isValid()
                                         && !inside(refund)._isLoadingPayments; }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(refund->lines().all()[0].toJson()["quantity"], Json(2.5));
        QCOMPARE(jsonNumber(refund->lines().all()[0].toJson(), SoldLine::kQuantityKey), std::optional<double>(2.5));
        QCOMPARE(refund->total(), 1.38);
        ToastMessage::instance().clearHistory();
        auto more = refund->lines()._showQuantityDialog(0);
        d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(d);
        QCOMPARE(d->quantityField()->text(), QStringLiteral("2.5"));
        d->quantityField()->setText(QStringLiteral("2.51"));
        d->submit();
        QVERIFY(settle([] { return !ToastMessage::instance().history().isEmpty(); }));
        QCOMPARE(toastTexts(), QStringList{fillPlaceholders(uiText(u"refundQuantityBeyondSale"_s), {{u"sold"_s, u"2.5"_s}})});
        d->quantityField()->setText(QStringLiteral("1.25"));
        d->submit();
        test::run(std::move(more));
        QCOMPARE(refund->lines().all()[0].toJson()["quantity"], Json(1.25));
        QCOMPARE(refund->total(), 0.69); // 1.25 x 0.55 = 0.6875
        pay(refund, kCash, QStringLiteral("0.69"));
        QVERIFY(refund->canProcess());
        refund->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QCOMPARE(test::run(std::move(push)), QVariant(true));
        const Json back = sim().lastRequest(kWindow, "POST")->json()["order-line"][0];
        QCOMPARE(back["QtyEntered"], Json(1.25));
        QCOMPARE(back["PriceActual"], Json(0.55));
    }

    // A line discount as the cashier types it comes off the price the line sells at, and what
    // the dialog shows beside the list price is what the ticket prints: oil 3.75 less 10 % is
    // 3.38, "Desc: 9.87%"; cola listed at 2.46 and sold at 2.10, less 10 %, is 1.89, "Desc: 23.17%".
    void lineDiscountOnScreenAsOnPaper()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kOil, kCola});
        QStringList shown;
        for (int i = 0; i < 2; ++i) {
            auto edit = s->lines()._showQuantityDialog(i);
            auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
            QVERIFY(d);
            QCOMPARE(d->discountField()->text(), QString());
            d->discountField()->setText(QStringLiteral("10"));
            d->discountEdited(QStringLiteral("10"));
            shown << d->priceField()->text() + u' ' + d->lineDiscountText();
            d->submit();
            test::run(std::move(edit));
        }
        QCOMPARE(shown, (QStringList{u"3.38 Desc: 9.87%"_s, u"1.89 Desc: 23.17%"_s}));
        pay(s, kCash, QString::number(s->netTotalAmount(), 'f', 2));
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true)); // the ticket printed
        QVERIFY(settle([s] { return !s->isProcessing() && (s->lineCount() == 0); }, velk::test::kEventWaitMs));
        QCOMPARE(printer->jobs.size(), std::size_t(1));
        const QString ticket = test::squeezed(test::ReadBack(printer->jobs[0].pdf).allText());
        QVERIFY2(ticket.contains(QStringLiteral("Desc:9.87%")) && ticket.contains(QStringLiteral("Desc:23.17%")),
                 qPrintable(ticket));
    }

    // Two presses and a direct second call while the first runs: one request.
    void oneClickProcessesOnce()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kTuna});
        pay(s, kCash, QStringLiteral("1.44"));
        QVERIFY(s->canProcess());
        s->completeSale();
        s->completeSale();
        auto second = s->_createInvoice();
        test::run(std::move(second));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // no ticket
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(windowPosts(), 1);
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(printer->jobs.empty());
    }

    // The button does nothing while the form cannot be processed; a no at the question sends nothing.
    void nothingSentWithoutConsent()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kTuna});
        QVERIFY(!s->canProcess());
        s->completeSale();
        QVERIFY(!s->isProcessing());
        pay(s, kCash, QStringLiteral("2"));
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 0);
        QCOMPARE(s->lineCount(), 1);
    }

    // A document action that fails rolls the server back; the screen and the held ticket stay.
    void failedDocumentActionKeepsEverything()
    {
        // A 500 says nothing of the outcome: within the server's late window the sale would wait
        // pending confirmation (see the outcome table); past it, not found proves it not booked.
        const int lateWindow = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([lateWindow] { writeLateWindowMs = lateWindow; });
        writeLateWindowMs = 0;
        QVERIFY(test::demo::signIn(true));
        std::optional<HeldTicket> parked;
        auto *s = resumedSale({kTuna, kCola}, &parked);
        QVERIFY(s);
        pay(s, kCash, QStringLiteral("5"));
        QVERIFY(s->canProcess());
        const auto ordersBefore = sim().table(QStringLiteral("C_Order")).size();
        const auto linesBefore = sim().table(QStringLiteral("C_OrderLine")).size();
        sim().failNextDocAction("Sin existencias");
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 1);
        QCOMPARE(sim().table(QStringLiteral("C_Order")).size(), ordersBefore);
        QCOMPARE(sim().table(QStringLiteral("C_OrderLine")).size(), linesBefore);
        // a 500 leaves the outcome open until the server, asked by the sale's key, has no such order
        QCOMPARE(lastToast()->text, kSaveOrderFailed + QStringLiteral(" La venta no se registró; puede procesarla otra vez"));
        QCOMPARE(lastToast()->type, ToastType::failure);
        QCOMPARE(s->lineCount(), 2);
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QStringLiteral("5"));
        QCOMPARE(s->orderInProgress().ticketId(), std::optional<QString>(parked->id));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        QCOMPARE(Dialogs::instance().count(), 0);
    }

    // After success on a resumed ticket the ticket is gone.
    void completedSaleRemovesItsHeldTicket()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = resumedSale({kTuna});
        QVERIFY(s);
        pay(s, kCard, QStringLiteral("1.44"));
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        QVERIFY(!s->orderInProgress().ticketId());
        QVERIFY(s->lineCount() == 0);
    }

    // A return of a sale takes what the sale's earlier returns left of it: sale 1000003 sold 2 of
    // product 1000072 and its return 1000005 gave one back, so the return opens with one. A
    // return that gives back more than is left by the time it is sent (another one booked
    // meanwhile) is refused before sending. (A sale with any return used to take no return at
    // all.)
    void refundWithActiveReturnRefused()
    {
        QVERIFY(test::demo::signIn(true));
        OrderNewPageArgs args;
        args.isRefund = true;
        args.sourceOrderId = 1000003; // returned in part by 1000005
        auto *s = openSale(args);
        QVERIFY(s);
        // The refund starts as a copy of what is left of the order's lines.
        QVERIFY(settle([s] { return s->lineCount() == 3; }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(jsonNumber(s->lines().all()[0].toJson(), "quantity"), std::optional<double>(1));
        QCOMPARE(jsonNumber(s->lines().all()[0].toJson(), SoldLine::kQuantityKey), std::optional<double>(1));
        QCOMPARE(jsonNumber(s->lines().all()[1].toJson(), "quantity"), std::optional<double>(10));
        // the other unit of 1000072 returned at another till meanwhile
        test::insertReturnOrder(sim(), 1000003, {{1000072, 1.0}});
        const std::size_t copied = inside(s)._invoiceLines.size();
        auto flow = s->_createInvoice();
        // a return pays money out and is never returned itself: Enter does not answer its question
        QVERIFY(settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"ConfirmDialog"; }));
        QCOMPARE(Dialogs::instance().top()->args.value(u"irreversible"_s), QVariant(true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        test::run(std::move(flow));
        QCOMPARE(lastToast()->text, QStringLiteral("Esta orden ya tiene una devolución activa."));
        QCOMPARE(lastToast()->type, ToastType::warning);
        QCOMPARE(windowPosts(), 0);
        QCOMPARE(s->lines().all().size(), copied);
        QVERIFY(!s->isProcessing());

        // a check that cannot be made refuses as well
        flow = s->_createInvoice();
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        velksim::Failure broken = velksim::Failure::withStatus(500, {}, {});
        broken.count = -1;
        sim().failNext("GET", QStringLiteral("/api/v1/models/"), broken);
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        test::run(std::move(flow));
        sim().clearFailures();
        QCOMPARE(lastToast()->text, QStringLiteral("No se pudo verificar el estado de la devolución. Intente nuevamente."));
        QCOMPARE(lastToast()->type, ToastType::failure);
        QCOMPARE(windowPosts(), 0);
    }

    // The confirmation names the refund and the chosen action; without actions it says "Procesar".
    void confirmationText_data()
    {
        QTest::addColumn<bool>("refund");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QVariant>("chosen");
        QTest::addColumn<QString>("message");
        const QString acts = QStringLiteral(R"([{"code":"CO","name":"Completar"},{"code":"PR","name":"Preparar"}])");
        QTest::newRow("chosen action") << false << acts << QVariant(QStringLiteral("PR")) << QStringLiteral("¿Está seguro de que desea Preparar la orden?");
        QTest::newRow("none chosen") << false << acts << QVariant() << QStringLiteral("¿Está seguro de que desea Completar la orden?");
        QTest::newRow("no actions") << false << QStringLiteral("[]") << QVariant() << QStringLiteral("¿Está seguro de que desea Procesar la orden?");
        QTest::newRow("refund") << true << acts << QVariant(QStringLiteral("CO")) << QStringLiteral("¿Está seguro de que desea Completar la nota de crédito?");
    }
    void confirmationText()
    {
        QFETCH(bool, refund);
        QFETCH(QString, actions);
        QFETCH(QVariant, chosen);
        QFETCH(QString, message);
        test::demo::quickSession(sim(), true);
        _saveLastTokenGeneratedAt();
        OrderNewPageArgs args;
        args.isRefund = refund;
        auto *s = open(args);
        QVERIFY(s);
        POS::documentActions = Json::parse(actions.toStdString());
        inside(s)._docActionCode = chosen.isValid() ? std::optional<QString>(chosen.toString()) : std::nullopt;
        auto flow = s->_createInvoice();
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        const auto top = *Dialogs::instance().top();
        QCOMPARE(top.args.value(QStringLiteral("title")).toString(), QStringLiteral("Procesar"));
        QCOMPARE(top.args.value(QStringLiteral("message")).toString(), message);
        QCOMPARE(top.args.value(QStringLiteral("confirmText")).toString(), QStringLiteral("Confirmar"));
        QCOMPARE(top.args.value(QStringLiteral("cancelText")).toString(), QStringLiteral("Cancelar"));
        Dialogs::instance().dismiss(top.handle);
        test::run(std::move(flow));
        QCOMPARE(windowPosts(), 0);
    }

    // The payments of the request: change off the cash payments in order, no discounts, Yappy's id.
    void requestPayments_data()
    {
        QTest::addColumn<QString>("typed"); // method=text;...
        QTest::addColumn<double>("change");
        QTest::addColumn<QString>("yappyId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cash 20 on 15") << "1000000=20" << 5.0 << "" << R"([{"PayAmt":15.0,"C_POSTenderType_ID":1000000}])";
        // a second cash tender type (1000099): 3.00 - 3.00 is dropped, 10.00 - 2.00 = 8.00
        QTest::newRow("two cash, first used up") << "1000000=3.00;1000099=10.00" << 5.0 << ""
                                                 << R"([{"PayAmt":8.0,"C_POSTenderType_ID":1000099}])";
        QTest::newRow("card never reduced") << "1000001=10;1000000=10" << 5.0 << ""
                                            << R"([{"PayAmt":5.0,"C_POSTenderType_ID":1000000},{"PayAmt":10.0,"C_POSTenderType_ID":1000001}])";
        QTest::newRow("discount never a payment") << "1000006=1.00;1000000=2,50" << 0.0 << ""
                                                  << R"([{"PayAmt":2.5,"C_POSTenderType_ID":1000000}])";
        QTest::newRow("yappy with its id") << "1000003=4;1000001=1" << 0.0 << "YQR1"
                                           << R"([{"PayAmt":1.0,"C_POSTenderType_ID":1000001},{"PayAmt":4.0,"C_POSTenderType_ID":1000003,"RoutingNo":"YQR1"}])";
        QTest::newRow("yappy without an id") << "1000003=4" << 0.0 << "" << R"([{"PayAmt":4.0,"C_POSTenderType_ID":1000003}])";
        QTest::newRow("zero, empty and text") << "1000000=0;1000001=;1000002=abc" << 0.0 << "" << "[]";
    }
    void requestPayments()
    {
        QFETCH(QString, typed);
        QFETCH(double, change);
        QFETCH(QString, yappyId);
        QFETCH(QString, expected);
        test::demo::quickSession(sim(), true);
        POS::multiplePayments = true;
        auto *s = open();
        QVERIFY(s);
        PaymentMethodRecord second = *s->paymentCard()->_paymentMethod(kCash);
        second.id = 1000099;
        inside(s)._paymentMethods.push_back(second);
        inside(s)._paymentControllers.add(second.id, s);
        for (const QString &part : typed.split(u';')) {
            const auto kv = part.split(u'=');
            s->paymentCard()->amountField(kv[0].toLongLong())->setText(kv[1]);
        }
        inside(s)._changeAmount = change;
        inside(s).yappy.transactionId = yappyId.isEmpty() ? std::nullopt : std::optional<QString>(yappyId);
        QCOMPARE(qstr(dumpJson(test::flatJson(s->salePayments()))), expected);
    }

    // The product lines of the request, with their fallbacks.
    void requestLines()
    {
        test::demo::quickSession(sim(), true);
        auto *s = open();
        QVERIFY(s);
        std::vector<OrderEntryLine> lines;
        for (const char *l : {R"({"id":1000012,"price":1.345,"PriceList":1.4,"priceList":9,"quantity":2,"C_Tax_ID":1000000,"Description":"x"})",
                              R"({"id":1000000,"price":4.25,"priceList":4.944,"quantity":1,"C_Tax_ID":1000001})",
                              R"({"id":1000022,"price":2.1,"quantity":3,"C_Tax_ID":1000000})",
                              R"({"id":1000023,"quantity":1,"C_Tax_ID":1000000})"})
            lines.push_back(OrderEntryLine::fromOpenMap(Json::parse(l)));
        QCOMPARE(qstr(dumpJson(test::flatJson(s->saleLines(lines)))),
                 QStringLiteral(R"([{"M_Product_ID":1000012,"Price":1.35,"PriceList":1.4,"Quantity":2,"C_Tax_ID":1000000,"Description":"x"},)"
                                R"({"M_Product_ID":1000000,"Price":4.25,"PriceList":4.94,"Quantity":1,"C_Tax_ID":1000001,"Description":""},)"
                                R"({"M_Product_ID":1000022,"Price":2.1,"PriceList":2.1,"Quantity":3,"C_Tax_ID":1000000,"Description":""},)"
                                R"({"M_Product_ID":1000023,"Price":0.0,"PriceList":0.0,"Quantity":1,"C_Tax_ID":1000000,"Description":""}])"));
    }

    // Back office: the detail page opens and the screen waits for it; a refund there opens none.
    void backOfficeOpensTheDetailPage()
    {
        QVERIFY(test::demo::signIn(false));
        OrderNewPageArgs args;
        args.doctypeID = 1000001;
        args.orderName = QStringLiteral("Orden Estándar");
        auto *s = open(args);
        QVERIFY(s);
        inside(s)._customerId = 1000006;
        // without a terminal a product goes through the line dialog: the line is put in directly
        s->lines()._insertLine(OrderEntryLine::fromOpenMap(Json::parse(
            R"({"id":1000012,"name":"Atún","price":1.35,"PriceList":1.35,"quantity":1,"C_Tax_ID":1000000,"priceSyncState":"valid"})")));
        s->_recalculateSummary();
        s->_validateForm();
        QVERIFY(s->canProcess());
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderDetailPage"; }));
        auto *detail = qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        QVERIFY(!detail->documentNo().isEmpty());
        QCOMPARE(detail->order().lines().size(), std::size_t(1));
        QVERIFY(s->isProcessing());
        QCOMPARE(s->lineCount(), 1);
        Navigator::instance().pop();
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QVERIFY(s->lineCount() == 0);
        QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
        const Json body = sim().lastRequest(kWindow, "POST")->json();
        QCOMPARE(body["PaymentRule"], Json("P"));
        QCOMPARE(body.value("pos-payment", Json()), POS::multiplePaymentsOn() ? Json::array() : Json());
        QVERIFY(printer->jobs.empty());
    }

    // A refund opened from an order closes its screen with true; the held refunds of that order go.
    void refundOfAnOrderClosesTheScreen()
    {
        QVERIFY(test::demo::signIn(true));
        // 1000013: a cash sale of the day before, no return yet
        HeldTicket other;
        other.id = QStringLiteral("1_1000000");
        other.createdAt = other.updatedAt = QDateTime::currentDateTime();
        other.data = Json::parse(R"({"isRefund":true,"sourceOrderId":1000013,"invoiceLines":[]})");
        test::run(HeldTicketStore::instance().save(other));
        OrderNewPageArgs args;
        args.isRefund = true;
        args.sourceOrderId = 1000013;
        auto push = Navigator::instance().push(QStringLiteral("OrderNewPage"), args.toVariantMap());
        auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        QVERIFY(settle([s] { return !s->paymentCard()->isLoadingPayments() && !s->isLoadingTaxes() && !s->isLoadingDocumentActions()
                                 && !inside(s)._isLoadingSalesReps && inside(s)._customerId.has_value()
                                 && !inside(s)._invoiceLines.empty(); })); // the copy of the order's lines
        QVERIFY(test::requestsSettled());
        // the sale's payment, as money is typed (9.1 on the server)
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QStringLiteral("9.10"));
        const double total = s->netTotalAmount();
        pay(s, kCash, QString::number(total, 'f', 2));
        QVERIFY(s->canProcess());
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        const QVariant result = test::run(std::move(push));
        QCOMPARE(result, QVariant(true));
        QCOMPARE(lastToast()->text, QStringLiteral("Nota de crédito"));
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        const Json body = sim().lastRequest(kWindow, "POST")->json();
        QCOMPARE(body["Ref_Order_ID"], Json::parse(R"({"id":1000013})"));
        QCOMPARE(body["C_DocTypeTarget_ID"], Json(1000005));
    }

    // A return gives back at most what each line of the sale sold, at no more than the price
    // it was sold at (the terminal lets prices be typed, so a lower one is taken): the line
    // dialog refuses more with the reason, and so does the completion for lines that did not
    // come through the dialog (a held ticket), before anything is asked or sent.
    void refundGivesBackNoMoreThanTheSale_data()
    {
        QTest::addColumn<qint64>("sold");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<QString>("askedPrice"); // the line was sold at 4.25
        QTest::addColumn<bool>("allowed");
        QTest::newRow("sold 1, ask 5") << qint64(1) << qint64(5) << u"4.25"_s << false;
        QTest::newRow("sold 3, ask 2") << qint64(3) << qint64(2) << u"4.25"_s << true;
        QTest::newRow("sold 3, ask 3") << qint64(3) << qint64(3) << u"4.25"_s << true;
        QTest::newRow("sold 3, ask 4") << qint64(3) << qint64(4) << u"4.25"_s << false;
        QTest::newRow("sold at 4.25, ask 42.50") << qint64(3) << qint64(2) << u"42.50"_s << false;
        QTest::newRow("sold at 4.25, ask 4.26") << qint64(3) << qint64(3) << u"4.26"_s << false;
        QTest::newRow("sold at 4.25, ask 3.00") << qint64(3) << qint64(3) << u"3.00"_s << true;
    }
    void refundGivesBackNoMoreThanTheSale()
    {
        QFETCH(qint64, sold);
        QFETCH(qint64, asked);
        QFETCH(QString, askedPrice);
        QFETCH(bool, allowed);
        const double price = askedPrice.toDouble();
        QCOMPARE(refundQuantityAllowed(sold, asked) && refundPriceAllowed(4.25, price), allowed);

        QVERIFY(test::demo::signIn(true));
        OrderNewPageArgs args;
        args.isRefund = true;
        args.sourceOrderId = 1000013; // 3 × 1000048 and 2 × 1000024
        auto *s = open(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() == 2 && s->customerIdVariant().isValid(); }));
        QVERIFY(test::requestsSettled());
        // the copy knows what the sale sold on each line
        QCOMPARE(jsonNumber(s->lines().all()[0].toJson(), SoldLine::kQuantityKey), std::optional<qint64>(3));
        QCOMPARE(jsonNumber(s->lines().all()[1].toJson(), SoldLine::kQuantityKey), std::optional<qint64>(2));
        // ... and the price it sold each line at, after its discount
        QVERIFY(jsonNumber(s->lines().all()[0].toJson(), SoldLine::kPriceKey));
        QCOMPARE(jsonNumber(s->lines().all()[0].toJson(), SoldLine::kPriceKey), jsonNumber(s->lines().all()[0].toJson(), "price"));
        POS::modifyPrice = true;
        inside(s)._invoiceLines[0].sold->quantity = sold;
        inside(s)._invoiceLines[0].quantity = sold;
        inside(s)._invoiceLines[0].sold->price = 4.25;
        inside(s)._invoiceLines[0].price = 4.25;
        const QString refusal = asked > sold
            ? fillPlaceholders(uiText(u"refundQuantityBeyondSale"_s), {{u"sold"_s, QString::number(sold)}})
            : fillPlaceholders(uiText(u"refundPriceBeyondSale"_s), {{u"price"_s, u"$4.25"_s}});

        // through the line dialog
        auto edit = s->lines()._showQuantityDialog(0);
        auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(d);
        QVERIFY(d->priceEditable());
        d->quantityField()->setText(QString::number(asked));
        d->priceField()->setText(askedPrice);
        d->priceEdited(askedPrice);
        d->submit();
        if (allowed) {
            test::run(std::move(edit));
            QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(asked));
            QCOMPARE(s->lines().all()[0].toJson()["price"], Json(price));
        } else {
            QTRY_COMPARE(toastTexts().value(0), refusal);
            QCOMPARE(Dialogs::instance().count(), 1);
            QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(sold));
            QCOMPARE(s->lines().all()[0].toJson()["price"], Json(4.25));
            Dialogs::instance().answer(false);
            test::run(std::move(edit));
        }

        // the completion, for lines that never went through the dialog
        ToastMessage::instance().clearHistory();
        inside(s)._invoiceLines[0].quantity = asked;
        inside(s)._invoiceLines[0].price = price;
        s->_recalculateSummary();
        pay(s, kCash, QString::number(s->netTotalAmount(), 'f', 2));
        QVERIFY(s->canProcess());
        s->completeSale();
        if (allowed) {
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // asked, then not sent
        } else {
            QVERIFY(settle([s] { return !s->isProcessing(); }));
            QCOMPARE(Dialogs::instance().count(), 0);
            QCOMPARE(toastTexts(), QStringList{refusal});
        }
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 0);
    }

    // A return shows the sale's lines by their products' names, and takes no line the sale did
    // not have: neither from the product field nor from the picker, and the completion refuses a
    // line without the sale's mark.
    void refundTakesNoNewLines()
    {
        QVERIFY(test::demo::signIn(true));
        OrderNewPageArgs args;
        args.isRefund = true;
        args.sourceOrderId = 1000013;
        auto *s = open(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() == 2 && s->customerIdVariant().isValid(); }));
        QVERIFY(test::requestsSettled());
        // each line carries its product's name, as the sale has it
        QCOMPARE(s->lines().all()[0].toJson()["name"], (*sim().table(QStringLiteral("M_Product")).get(1000048))["Name"]);
        QCOMPARE(s->lines().all()[1].toJson()["name"], (*sim().table(QStringLiteral("M_Product")).get(1000024))["Name"]);
        QVERIFY(!s->canAddLines());
        const auto record = test::run(ProductRepository::instance().refreshProduct(std::nullopt, kTuna));
        QVERIFY(record);
        s->pickProduct(toVariant(record->toJson()));
        s->showProductPicker();
        // each refusal is said: what would have added the line or opened the picker
        QTRY_COMPARE(toastTexts(), QStringList(2, uiText(u"refundLinesOnlyFromSale"_s)));
        QCOMPARE(s->lineCount(), 2);
        QCOMPARE(Dialogs::instance().count(), 0);

        ToastMessage::instance().clearHistory();
        Json foreign = record->toJson();
        foreign["quantity"] = 1;
        s->lines()._insertLine(OrderEntryLine::fromOpenMap(foreign));
        s->_recalculateSummary();
        pay(s, kCash, QString::number(s->netTotalAmount(), 'f', 2));
        s->completeSale();
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(toastTexts(), QStringList{uiText(u"refundLinesOnlyFromSale"_s)});
        QCOMPARE(windowPosts(), 0);
    }

    // The sale's discount is read from its discount lines only (a charge at quantity -1), and a
    // return takes the share of it that its goods are of the sale's, to the cent, never more.
    void saleDiscountShareOfAReturn_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("returned"); // the goods earlier returns gave back
        const QString sale = uR"([{"M_Product_ID":{"id":1},"QtyOrdered":2,"PriceActual":5},
            {"C_Charge_ID":{"id":7},"QtyOrdered":-1,"PriceActual":2.8},
            {"C_Charge_ID":{"id":7},"QtyEntered":-1,"PriceActual":0.93},
            {"M_Product_ID":{"id":2},"C_Charge_ID":null,"QtyOrdered":-1,"PriceActual":9},
            {"C_Charge_ID":{"id":8},"QtyOrdered":-2,"PriceActual":4}])"_s;
        QTest::newRow("all the goods") << sale << 11.45 << 3.73 << 0.0;
        QTest::newRow("more than sold") << sale << 12.0 << 3.73 << 0.0;
        QTest::newRow("two thirds, rounded half up") << sale << 7.70 << 2.51 << 0.0;   // 2.5084
        QTest::newRow("a cent's worth") << sale << 0.01 << 0.0 << 0.0;               // 0.0033
        QTest::newRow("half, on a half cent") << sale << 5.725 << 1.87 << 0.0;        // 1.865
        QTest::newRow("nothing") << sale << 0.0 << 0.0 << 0.0;
        QTest::newRow("a sale without discount lines") << uR"([{"M_Product_ID":{"id":1},"QtyOrdered":-1,"PriceActual":3}])"_s << 11.45 << 0.0 << 0.0;
        QTest::newRow("no lines") << u"null"_s << 11.45 << 0.0 << 0.0;
        // after earlier returns: what the returns so far carry (rounded once) less what they carried
        QTest::newRow("the second third") << sale << 3.82 << 1.25 << 3.82;      // 2.49 - 1.24
        QTest::newRow("the last third") << sale << 3.81 << 1.24 << 7.64;        // 3.73 - 2.49
        QTest::newRow("the other half") << sale << 5.725 << 1.86 << 5.725;      // 3.73 - 1.87
        QTest::newRow("the rest, asked for more") << sale << 9.0 << 2.49 << 3.82; // 3.73 - 1.24
    }
    void saleDiscountShareOfAReturn()
    {
        QFETCH(QString, lines);
        QFETCH(double, subtotal);
        QFETCH(double, base);
        QFETCH(double, returned);
        const SaleDiscountShare share{saleDiscountBase(BookedOrder(Json{{"C_OrderLine", Json::parse(lines.toStdString())}}).lines()), 11.45,
                                      returned};
        QCOMPARE(share.baseFor(subtotal), base);
        // kept with a parked return as it was read
        const std::optional<SaleDiscountShare> kept = SaleDiscountShare::fromJson(share.toJson());
        QCOMPARE(kept.has_value(), share.base > 0);
        if (kept)
            QCOMPARE(kept->baseFor(subtotal), base);
    }

    // A sale given back in several returns, each held to what the ones before it left: together
    // they carry the sale's whole discount, to the cent, however the goods are split (each return
    // rounding its own share alone carried 3.72 of 3.73 in thirds, paying back a cent more than
    // the customer paid).
    void returnsOfAWholeSaleCarryItsWholeDiscount_data()
    {
        QTest::addColumn<double>("discount");
        QTest::addColumn<QList<double>>("returns"); // the goods of each return, in turn
        QTest::newRow("thirds") << 3.73 << QList<double>{3.82, 3.82, 3.81};
        QTest::newRow("thirds, another way") << 3.73 << QList<double>{3.81, 3.82, 3.82};
        QTest::newRow("a cent of discount in thirds") << 0.01 << QList<double>{3.82, 3.82, 3.81};
        QTest::newRow("ten of a tenth") << 0.10 << QList<double>{1.14, 1.14, 1.14, 1.14, 1.14, 1.15, 1.15, 1.15, 1.15, 1.15};
        QTest::newRow("halves on a half cent") << 3.73 << QList<double>{5.725, 5.725};
        QTest::newRow("one cent, then the rest") << 3.73 << QList<double>{0.01, 11.44};
    }
    void returnsOfAWholeSaleCarryItsWholeDiscount()
    {
        QFETCH(double, discount);
        QFETCH(QList<double>, returns);
        constexpr double kSale = 11.45;
        double returned = 0;
        qint64 carried = 0;
        for (const double goods : returns) {
            // each as the return opens: the share kept with it through parking
            const std::optional<SaleDiscountShare> share =
                SaleDiscountShare::fromJson(SaleDiscountShare{discount, kSale, returned}.toJson());
            QVERIFY(share);
            const double base = share->baseFor(goods);
            QVERIFY(base >= 0);
            QCOMPARE(money::r2(base), base);
            carried += money::cents(base);
            returned += goods;
        }
        QCOMPARE(carried, money::cents(discount));
    }

    // A return of a sale made with the retiree and a global discount gives back what the customer
    // paid, not the goods' full prices: all of them take the sale's whole discount (7.96 of
    // 11.95), a part of them the same share of it by their value before tax. The share is
    // kept through parking, shown in the summary and sent as the return's discount line.
    void refundOfADiscountedSaleGivesBackWhatWasPaid()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kRice, kTuna, kCola, kOil}); // 4.25 exempt + 7.20 at 7 %: 11.95
        test::run(s->paymentCard()->_applyRetireDiscount(kRetireeDiscount)); // base 2.80, 2.99 off
        pay(s, kGlobalDiscount, QStringLiteral("1.00"));                       // base 0.93 on top
        QCOMPARE(s->netTotalAmount(), 7.96);
        pay(s, kCash, QStringLiteral("7.96"));
        QVERIFY(s->canProcess());
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // no ticket
        QVERIFY(settle([s] { return !s->isProcessing() && s->lineCount() == 0; }, velk::test::kEventWaitMs));
        qint64 saleId = 0;
        for (const Json &o : sim().table(QStringLiteral("C_Order")).all())
            saleId = std::max(saleId, *jsonRefId(o, "id"));
        QCOMPARE(*jsonNumber(*sim().table(QStringLiteral("C_Order")).get(saleId), "GrandTotal"), 7.96);
        Navigator::instance().pop();

        // all of it back: what was paid, the discount shown as the sale's
        OrderNewPageArgs args;
        args.isRefund = true;
        args.sourceOrderId = saleId;
        auto *refund = open(args);
        QVERIFY(refund);
        QVERIFY(settle([refund] { return refund->lineCount() == 4 && refund->customerIdVariant().isValid()
                                         && !refund->paymentCard()->isLoadingPayments(); }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(refund->total(), 11.95);
        QCOMPARE(refund->netTotalAmount(), 7.96);
        QCOMPARE(refund->paymentCard()->amountField(kCash)->text(), QStringLiteral("7.96"));
        QCOMPARE(refund->paymentCard()->amountField(kGlobalDiscount)->text(), QString());
        auto summary = refund->paymentCard()->discountSummaryRows();
        QCOMPARE(summary.size(), std::size_t(1));
        QCOMPARE(summary[0].name, uiText(u"saleDiscountOnReturn"_s));
        QCOMPARE(summary[0].amount, 3.99);
        QCOMPARE(summary[0].base, 3.73);
        QVERIFY(refund->canProcess());
        // a discount typed on top has only what the sale's discount left: 11.95 - 3.99
        refund->paymentCard()->amountField(kGlobalDiscount)->setText(QStringLiteral("100"));
        refund->paymentCard()->paymentEdited(kGlobalDiscount, QStringLiteral("100"));
        QCOMPARE(refund->paymentCard()->amountField(kGlobalDiscount)->text(), QStringLiteral("7.96"));
        pay(refund, kGlobalDiscount, QString());
        QCOMPARE(refund->netTotalAmount(), 7.96);

        // parked and resumed, it still gives back what was paid
        test::run(refund->_putOnHold(false));
        const auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(qstr(dumpJson(tickets.front().data["saleDiscount"])), QStringLiteral(R"({"base":3.73,"saleSubtotal":11.45})"));
        Navigator::instance().pop();
        OrderNewPageArgs resume = args;
        resume.heldTicket = tickets.front();
        auto push = Navigator::instance().push(QStringLiteral("OrderNewPage"), resume.toVariantMap());
        refund = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(refund);
        QVERIFY(settle([refund] { return refund->lineCount() == 4 && !refund->paymentCard()->isLoadingPayments(); }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(refund->netTotalAmount(), 7.96);

        // the oil kept: 7.70 of 11.45 takes 2.51 of the 3.73; 7.94 less 2.68 is 5.26
        pay(refund, kCash, QString());
        test::run(refund->lines()._deleteLine(3));
        QCOMPARE(refund->lineCount(), 3);
        QCOMPARE(refund->total(), 7.94);
        QCOMPARE(refund->netTotalAmount(), 5.26);
        summary = refund->paymentCard()->discountSummaryRows();
        QCOMPARE(summary.size(), std::size_t(1));
        QCOMPARE(summary[0].amount, 2.68);
        QCOMPARE(summary[0].base, 2.51);
        pay(refund, kCash, QStringLiteral("5.26"));
        QVERIFY(refund->canProcess());
        const int posts = windowPosts();
        refund->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        const std::size_t printed = printer->jobs.size();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true)); // its ticket printed
        QCOMPARE(test::run(std::move(push)), QVariant(true)); // the return closes its screen
        QCOMPARE(printer->jobs.size(), printed + 1);
        const QString ticket = test::squeezed(test::ReadBack(printer->jobs.back().pdf).allText());
        // the paper says what was paid back, the sale's discount among its lines
        for (const char *shown : {"DescuentoB/.2.51x-1", "ITBMS:B/.0.07", "Totaldevuelto:B/.5.26"})
            QVERIFY2(ticket.contains(QLatin1String(shown)), qPrintable(ticket));
        QCOMPARE(windowPosts(), posts + 1);
        const Json body = sim().lastRequest(kWindow, "POST")->json();
        QCOMPARE(body["Ref_Order_ID"], Json::parse(QStringLiteral(R"({"id":%1})").arg(saleId).toStdString()));
        QCOMPARE(qstr(dumpJson(body["order-line"].back())),
                 QStringLiteral(R"({"C_Charge_ID":{"id":1000000},"C_Tax_ID":{"id":1000000},"QtyEntered":-1,"QtyOrdered":-1,"PriceActual":2.51,"PriceEntered":2.51,"IsGlobalDiscount":true})"));
        QCOMPARE(qstr(dumpJson(body["pos-payment"])), QStringLiteral(R"([{"C_POSTenderType_ID":{"id":1000000},"PayAmt":5.26}])"));
        qint64 returnId = 0;
        for (const Json &o : sim().table(QStringLiteral("C_Order")).all())
            returnId = std::max(returnId, *jsonRefId(o, "id"));
        QVERIFY(returnId > saleId);
        QCOMPARE(*jsonNumber(*sim().table(QStringLiteral("C_Order")).get(returnId), "GrandTotal"), 5.26);
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());

        // a second return of the sale opens with the oil the first left, carrying what the first
        // left of the discount: 3.73 less 2.51
        auto *second = open(args);
        QVERIFY(second);
        QVERIFY(settle([second] { return second->lineCount() == 1 && !second->paymentCard()->isLoadingPayments(); }));
        QVERIFY(test::requestsSettled());
        summary = second->paymentCard()->discountSummaryRows();
        QCOMPARE(summary.size(), std::size_t(1));
        QCOMPARE(summary[0].base, 1.22);
    }

    // A return of a sale paid partly by Yappy (10231: 10.00 by Yappy, 7.84 in cash): nothing
    // would pay a Yappy refund out, so the copy puts the Yappy part into the cash row and says
    // so under the payment rows; a Yappy amount typed into the return holds it back with the
    // reason; the return goes out paid back in cash, with no Yappy payment and no request to
    // the Yappy service.
    void returnOfAYappySaleIsPaidBackInCash()
    {
        QVERIFY(test::demo::signIn(true));
        OrderNewPageArgs args;
        args.isRefund = true;
        args.sourceOrderId = 1000011;
        auto *refund = open(args);
        QVERIFY(refund);
        QVERIFY(settle([refund] { return refund->lineCount() == 3 && refund->customerIdVariant().isValid()
                                         && !refund->paymentCard()->isLoadingPayments(); }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(refund->netTotalAmount(), 17.84);
        QCOMPARE(refund->paymentCard()->amountField(kYappy)->text(), QString());
        QCOMPARE(refund->paymentCard()->amountField(kCash)->text(), QStringLiteral("17.84"));
        QCOMPARE(refund->paymentCard()->paymentNotice(),
                 QStringLiteral("El pago Yappy de la venta ($10.00) no se devuelve por Yappy: se pasó a Efectivo. "
                                "Cámbielo a otra forma de pago si corresponde."));
        QVERIFY(refund->canProcess());

        pay(refund, kCash, QStringLiteral("7.84"));
        pay(refund, kYappy, QStringLiteral("10.00"));
        QVERIFY(!refund->canProcess());
        QCOMPARE(refund->paymentCard()->paymentMessage(), uiText(u"returnNotByYappy"_s));

        pay(refund, kYappy, QString());
        pay(refund, kCash, QStringLiteral("17.84"));
        QVERIFY(refund->canProcess());
        const int posts = windowPosts();
        refund->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // no ticket
        QVERIFY(settle([&] { return windowPosts() == posts + 1; }));
        QVERIFY(test::workSettled());
        const Json body = sim().lastRequest(kWindow, "POST")->json();
        QCOMPARE(qstr(dumpJson(body["pos-payment"])), QStringLiteral(R"([{"C_POSTenderType_ID":{"id":1000000},"PayAmt":17.84}])"));
        QCOMPARE(sim().countRequests(QStringLiteral("/yappy"), "PUT"), 0);
    }

    // While the sale is sent, the order stands still: every change of lines, customer, payments
    // and discounts is refused (not kept for later), and the sale goes out as it was confirmed.
    void orderStandsStillWhileItIsSent()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kTuna, kCola});
        pay(s, kCash, QStringLiteral("5.00"));
        QVERIFY(s->canProcess());
        QVERIFY(s->orderEditable());
        // held by the server until every change below has been refused
        sim().failNext("POST", kWindow, velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([this] { return sim().countRequests(kWindow, "POST") == 1; }));
        QVERIFY(s->isProcessing());
        QVERIFY(!s->orderEditable());
        QVERIFY(!s->canAddLines());
        ToastMessage::instance().clearHistory();
        const QString cardBefore = s->paymentCard()->amountField(kCard)->text();

        s->deleteLine(0);
        s->editLine(1);
        s->acceptServerPrice(0);
        const auto record = test::run(ProductRepository::instance().refreshProduct(std::nullopt, kRice));
        s->pickProduct(toVariant(record->toJson()));
        s->showProductPicker();
        s->removeCustomer();
        s->selectCustomer(toVariant(Json::parse(R"({"id":1000004,"name":"Distribuidora Istmo"})")));
        s->chooseSalesRep(QVariant::fromValue<qint64>(1000001));
        s->chooseDocAction(QStringLiteral("PR"));
        s->paymentCard()->amountField(kCash)->setText(QStringLiteral("9.00")); // as the field writes
        s->paymentCard()->paymentEdited(kCash, QStringLiteral("9.00"));
        s->paymentCard()->fillWithMaximum(kCard);
        s->paymentCard()->applyRetireDiscount(1000005);
        s->paymentCard()->removeDiscount(kGlobalDiscount);
        inside(s)._customerController->setText(QStringLiteral("Otro"));
        // each change above said its refusal (the customer's text is locked and says nothing)
        QTRY_COMPARE(toastTexts().size(), 13);
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(s->lineCount(), 2);
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QStringLiteral("5.00"));
        QCOMPARE(s->paymentCard()->amountField(kCard)->text(), cardBefore);
        QCOMPARE(s->customer().id(), POS::defaultCustomerId);
        QCOMPARE(s->lookups().salesRepId(), UserData::id);
        QCOMPARE(s->lookups().docActionCode(), std::optional<QString>(QStringLiteral("CO")));
        QVERIFY(!toastTexts().isEmpty());
        for (const QString &t : toastTexts())
            QCOMPARE(t, uiText(u"orderLockedWhileProcessing"_s));

        sim().releaseHeld();
        QVERIFY(answerDialog(QStringLiteral("ChangeDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        const Json body = sim().lastRequest(kWindow, "POST")->json();
        QCOMPARE(body["order-line"].size(), std::size_t(2));
        // the next order may be typed again
        QVERIFY(s->orderEditable());
        pay(s, kCash, QStringLiteral("1.00"));
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QStringLiteral("1.00"));
    }

    // The order being entered is kept in the held-ticket store as it changes (the record
    // parking writes): at once on each line change, at most once per interval otherwise; its
    // lines all deleted, or the sale completed, it leaves the store; parked, it stays there as
    // the held-ticket list's.
    void orderInProgressIsKept()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        inside(s).m_autosaveGapMs = 300;
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty()); // nothing to keep yet
        addProducts(s, {kTuna, kCola});
        QVERIFY(settle([] {
            const auto kept = test::run(HeldTicketStore::instance().load());
            return kept.size() == 1 && kept.front().data["invoiceLines"].size() == 2;
        }));
        auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.front().id, *s->orderInProgress().ticketId());
        QCOMPARE(tickets.front().data["invoiceLines"].size(), std::size_t(2));
        QCOMPARE(qstr(dumpJson(tickets.front().data)), qstr(dumpJson(s->orderInProgress()._heldTicketData())));

        // a typed amount follows within the interval; the next one right after it waits for the
        // interval to pass
        const auto cashStored = [] { return test::run(HeldTicketStore::instance().load()).front().data["payments"]["1000000"]; };
        s->paymentCard()->amountField(kCash)->setText(QStringLiteral("5,00"));
        s->paymentCard()->paymentEdited(kCash, QStringLiteral("5,00"));
        QVERIFY(settle([&] { return cashStored() == Json("5,00"); }));
        s->paymentCard()->amountField(kCash)->setText(QStringLiteral("6,00"));
        s->paymentCard()->paymentEdited(kCash, QStringLiteral("6,00"));
        QCOMPARE(cashStored(), Json("5,00"));
        QVERIFY(settle([&] { return cashStored() == Json("6,00"); }));

        // every line deleted: the order leaves the store
        test::run(s->lines()._deleteLine(0));
        QCOMPARE(HeldTicketStore::instance().ticketCount(), 1);
        test::run(s->lines()._deleteLine(0));
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 0; }));

        // parked: the ticket is the list's, the screen starts a new order
        addProducts(s, {kRice});
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 1; }));
        const QString parkedId = *inside(s)._heldTicketId;
        test::run(s->_putOnHold(false));
        QVERIFY(!s->orderInProgress().ticketId());
        QVERIFY(settle([s] { return s->customerIdVariant().isValid() && orderInProgressWritten(s); }));
        tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(tickets.front().id, parkedId);

        // a completed sale leaves nothing behind
        QVERIFY(settle([s] { return s->customerIdVariant().isValid(); }));
        addProducts(s, {kTuna});
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 2; }));
        pay(s, kCash, QStringLiteral("1.44"));
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QVERIFY(settle([s] { return s->customerIdVariant().isValid() && orderInProgressWritten(s); }));
        tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(tickets.front().id, parkedId);
    }

    // A sale whose key and ticket mark cannot be kept on this terminal is not sent: nothing would
    // remember it if its answer went missing. The cashier is told why, the order stays.
    void saleNotSentWhenItsKeyCannotBeKept()
    {
        const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
        QVERIFY(test::demo::signIn(true));
        auto *s = tunaPaidInCash();
        QVERIFY(s);
        Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
        ToastMessage::instance().clearHistory();
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 0);
        QVERIFY(toastTexts().contains(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, uiText(u"localStoreReadOnly"_s))));
        QCOMPARE(s->lineCount(), 1);
        QVERIFY(s->orderEditable());
        QVERIFY(!s->saleSender()->inFlight());
    }

    // A store that cannot be written (read-only, or full): the order in progress says at once that
    // it is not kept (once, until a write succeeds), parking says why and leaves the order on the
    // screen, and nothing is reported as kept; written again, both work.
    void storeThatCannotBeWrittenIsSaid_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("read-only") << int(Preferences::WriteFault::ReadOnly);
        QTest::newRow("full") << int(Preferences::WriteFault::Full);
    }
    void storeThatCannotBeWrittenIsSaid()
    {
        QFETCH(int, fault);
        const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        inside(s).m_autosaveGapMs = 100;
        Preferences::instance().setWriteFault(Preferences::WriteFault(fault));
        const QString why = uiText(fault == int(Preferences::WriteFault::ReadOnly) ? u"localStoreReadOnly"_s : u"localStoreFull"_s);
        const QString notKept = fillPlaceholders(uiText(u"orderInProgressNotKept"_s), {{u"error"_s, why}});
        ToastMessage::instance().clearHistory();
        // a few lines, so that the order's record needs more room than the full store has
        addProducts(s, {kTuna, kCola, kRice, kTuna, kCola, kRice});
        QVERIFY(settle([&] { return toastTexts().contains(notKept); }));
        addProducts(s, {kTuna});
        QVERIFY(settle([s] { return inside(s).m_autosaveTimer->isActive() == false; }));
        QCOMPARE(toastTexts().count(notKept), 1);
        // nothing claimed kept: what the store holds, if anything, is an earlier, shorter state
        const int lines = s->lineCount();
        const auto keptBefore = test::run(HeldTicketStore::instance().load());
        QVERIFY(keptBefore.empty() || int(keptBefore.front().data["invoiceLines"].size()) < lines);
        if (fault == int(Preferences::WriteFault::ReadOnly))
            QVERIFY(keptBefore.empty());

        QVERIFY_THROWS_EXCEPTION(std::exception, test::run(s->_putOnHold()));
        QCOMPARE(lastToast()->text, fillPlaceholders(uiText(u"heldTicketNotKept"_s), {{u"error"_s, why}}));
        QVERIFY(!toastTexts().contains(uiText(u"heldTicketSaved"_s)));
        QCOMPARE(s->lineCount(), lines);
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), keptBefore.size());

        Preferences::instance().setWriteFault(Preferences::WriteFault::None);
        test::run(s->_putOnHold());
        QCOMPARE(lastToast()->text, uiText(u"heldTicketSaved"_s));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).front().data["invoiceLines"].size(), std::size_t(lines));
    }

    // An order kept in progress whose screen went without parking it (the program stopped, the
    // session ended with it open) is an ordinary held ticket at the next start, and order entry
    // says once that it was recovered and where it is.
    void recoveredOrderInProgressIsSaid()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kTuna});
        QVERIFY(settle([] {
            const auto kept = test::run(HeldTicketStore::instance().load());
            return kept.size() == 1 && kept.front().data.value("inProgress", false);
        }));
        test::closeOrderEntryScreens(); // gone without being parked
        ToastMessage::instance().clearHistory();
        const QString recovered = QStringLiteral("Se recuperó una orden en curso: Tickets en espera");
        QSignalSpy checked(&PendingSaleChecks::instance(), &PendingSaleChecks::checked);
        s = openSale();
        QVERIFY(s);
        QVERIFY(checked.count() > 0 || checked.wait(velk::test::kEventWaitMs)); // what the screen reads of the list at its start is done
        QCOMPARE(toastTexts(), QStringList{recovered});
        const auto kept = test::run(HeldTicketStore::instance().load());
        QCOMPARE(kept.size(), std::size_t(1));
        QVERIFY(!kept.front().data.contains("inProgress"));
        QCOMPARE(kept.front().data["invoiceLines"].size(), std::size_t(1));

        // said once
        test::closeOrderEntryScreens();
        checked.clear();
        s = openSale();
        QVERIFY(s);
        QVERIFY(checked.count() > 0 || checked.wait(velk::test::kEventWaitMs));
        QCOMPARE(toastTexts(), QStringList{recovered});
        // a ticket parked on purpose was never in progress
        addProducts(s, {kCola});
        test::run(s->_putOnHold(false));
        const auto parked = test::run(HeldTicketStore::instance().load());
        QCOMPARE(parked.size(), std::size_t(2));
        for (const HeldTicket &t : parked)
            QVERIFY(!t.data.contains("inProgress"));
    }

    // Cancelling the save dialog of a ticket that could not be printed is said, and not asked again.
    void cancelledSaveIsSaid()
    {
        QVERIFY(test::demo::signIn(true));
        printer->printerList.clear();
        printer->saveAccepts = false;
        auto order = test::run(fetchOrderById(1000013));
        QVERIFY(order);
        test::run(printSaleTicket(*order, soldDocumentFigures(*order)));
        QVERIFY(printer->shared.empty());
        QCOMPARE(toastTexts(), QStringList{uiText(u"ticketNotPrintedOrSaved"_s)});
        QCOMPARE(ToastMessage::instance().history().last().type, ToastType::warning);
    }

    // --- printing ---

    void ticketPrintingAndFallbacks_data()
    {
        QTest::addColumn<bool>("hasPrinter");
        QTest::addColumn<bool>("printFails");
        QTest::addColumn<bool>("shareFails");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("shares");
        QTest::newRow("default printer") << true << false << false << 1 << 0;
        QTest::newRow("no printer: shared") << false << false << false << 0 << 1;
        QTest::newRow("printing fails: shared") << true << true << false << 0 << 1;
        QTest::newRow("nothing works: said") << false << false << true << 0 << 0;
    }
    void ticketPrintingAndFallbacks()
    {
        QFETCH(bool, hasPrinter);
        QFETCH(bool, printFails);
        QFETCH(bool, shareFails);
        QFETCH(int, jobs);
        QFETCH(int, shares);
        QVERIFY(test::demo::signIn(true));
        printer->printerList.prepend({QStringLiteral("Oficina"), false});
        if (!hasPrinter)
            printer->printerList.clear();
        printer->failPrinting = printFails;
        printer->failSharing = shareFails;
        auto order = test::run(fetchOrderById(1000013));
        QVERIFY(order);
        test::run(printSaleTicket(*order, soldDocumentFigures(*order)));
        QCOMPARE(int(printer->jobs.size()), jobs);
        QCOMPARE(int(printer->shared.size()), shares);
        if (jobs)
            QCOMPARE(printer->jobs[0].printer, QStringLiteral("Térmica"));
        if (shares) {
            QCOMPARE(printer->shared[0].fileName, QStringLiteral("Pedido_10232.pdf"));
            QVERIFY(printer->shared[0].pdf.startsWith("%PDF"));
        }
        // a ticket neither printed nor saved is said so
        QCOMPARE(toastTexts(), jobs + shares ? QStringList() : QStringList{uiText(u"ticketNotPrintedOrSaved"_s)});
    }

    // The server's document number cannot steer the saved file elsewhere.
    void ticketFileNameIsSanitised()
    {
        QVERIFY(test::demo::signIn(true));
        printer->printerList.clear();
        const auto fetched = test::run(fetchOrderById(1000013));
        QVERIFY(fetched);
        Json record = fetched->record();
        record["DocumentNo"] = "../../etc/pa:ss*wd";
        const BookedOrder order(record);
        test::run(printSaleTicket(order, soldDocumentFigures(order)));
        QCOMPARE(printer->shared.size(), std::size_t(1));
        const QString name = printer->shared[0].fileName;
        QCOMPARE(name, sanitizedPdfFileName(QStringLiteral("Pedido_"), QStringLiteral("../../etc/pa:ss*wd")));
        QVERIFY(name.startsWith(QStringLiteral("Pedido_")));
        QVERIFY(name.endsWith(QStringLiteral(".pdf")));
        QVERIFY(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':') && !name.contains(u'*'));
    }

    // --- mends of the completion ---

    // A saved sale whose reply has no id: success, no read-back or ticket, the screen resets.
    void successWithoutIdCompletesTheSale()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = resumedSale({kTuna});
        QVERIFY(s);
        pay(s, kCash, QStringLiteral("1.44"));
        sim().failNext("POST", kWindow, velksim::Failure::withStatus(201, R"({"uid":"abc"})"));
        const int ordersRead = sim().countRequests(QStringLiteral("/api/v1/models/C_Order"), "GET");
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(Dialogs::instance().count(), 0); // no print question
        QCOMPARE(sim().countRequests(QStringLiteral("/api/v1/models/C_Order"), "GET"), ordersRead);
        QVERIFY(printer->jobs.empty() && printer->shared.empty());
        QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
        QCOMPARE(lastToast()->type, ToastType::success);
        QVERIFY(logHas(QStringLiteral("WARNING"), QStringLiteral("sin id")));
        QVERIFY(s->lineCount() == 0);
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
    }

    // The order cannot be read back: no print question, still a completed sale.
    void readBackFailureStillCompletes()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kTuna});
        pay(s, kCash, QStringLiteral("1.44"));
        velksim::Failure broken = velksim::Failure::htmlPage(502);
        broken.count = -1;
        s->completeSale();
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), broken);
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        sim().clearFailures();
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(printer->jobs.empty() && printer->shared.empty());
        QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
        QCOMPARE(lastToast()->type, ToastType::success);
        QVERIFY(s->lineCount() == 0);
    }

    // Refusals made by the completion show their failure toast and send nothing.
    void refusalsShowTheirToast_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no seller") << "seller" << QStringLiteral("Seleccione un representante comercial antes de procesar.");
        QTest::newRow("refund without document type") << "refund" << kRefundDocTypeMissing;
    }
    void refusalsShowTheirToast()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QVERIFY(test::demo::signIn(true));
        OrderNewPageArgs args;
        args.isRefund = kind == u"refund";
        auto *s = openSale(args);
        QVERIFY(s);
        addProducts(s, {kTuna});
        pay(s, kCash, QStringLiteral("1.44"));
        if (kind == u"seller")
            inside(s)._salesRepId.reset();
        else
            POS::refundDocTypeId.reset();
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 0);
        QCOMPARE(lastToast()->text, message);
        QCOMPARE(lastToast()->type, ToastType::failure);
        QCOMPARE(s->lineCount(), 1);
    }

    // --- an unknown outcome ---

    // A sale whose answer goes missing after it left is looked up on the server by its key
    // before anything else. Found: booked once, shown and printed as sold, its ticket gone, with
    // the notice that the reply was lost. Not found: the user is told, the order stays, and the
    // next try of the unchanged order carries the same key and body and books the sale once; a
    // changed order is another content and goes under a new key. When the look-up fails too, the
    // order waits in the held-ticket list, pending confirmation, and the screen is freed; opened
    // from there while the server still cannot tell, it is read-only: a change is refused and
    // processing only asks the server again, until the server says what became of the sale.
    void unknownOutcomeIsLookedUpByTheSaleKey_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("booked");
        QTest::addColumn<bool>("lookUpFails");
        QTest::addColumn<bool>("changed");
        QTest::newRow("commit, then closed") << "close" << true << false << false;
        QTest::newRow("reply cut halfway") << "lost" << true << false << false;
        QTest::newRow("500 after the commit") << "500" << true << false << false;
        QTest::newRow("dropped before it ran") << "drop" << false << false << false;
        QTest::newRow("proxy page, not run") << "html" << false << false << false;
        QTest::newRow("look-up says not booked, then changed") << "drop" << false << false << true;
        QTest::newRow("look-up fails, then the order is changed (booked)") << "lost" << true << true << true;
        QTest::newRow("look-up fails, then the order is changed (not run)") << "drop" << false << true << true;
    }
    void unknownOutcomeIsLookedUpByTheSaleKey()
    {
        QFETCH(QString, fault);
        QFETCH(bool, booked);
        QFETCH(bool, lookUpFails);
        QFETCH(bool, changed);
        // Not run: the server is taken as past its late window, so that not finding the sale
        // proves it was not booked (within the window it stays pending: see the outcome table).
        const int lateWindow = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([lateWindow] { writeLateWindowMs = lateWindow; });
        if (!booked)
            writeLateWindowMs = 0;
        QVERIFY(test::demo::signIn(true));
        auto *s = resumedSale({kTuna});
        QVERIFY(s);
        pay(s, kCash, QStringLiteral("1.44"));
        QVERIFY(s->canProcess());
        const auto &orders = sim().table(QStringLiteral("C_Order"));
        const std::size_t before = orders.size();
        const auto withKey = [&](const QString &key) {
            int n = 0;
            for (const Json &o : orders.all())
                n += o.value("uid", std::string()) == ustr(key);
            return n;
        };
        velksim::Failure failure = velksim::Failure::commitThenClose();
        if (fault == u"lost")
            failure = velksim::Failure::lostReply();
        else if (fault == u"500")
            failure = velksim::Failure::afterCommit(velksim::Failure::withStatus(500));
        else if (fault == u"drop")
            failure = velksim::Failure::drop();
        else if (fault == u"html")
            failure = velksim::Failure::htmlPage(502);
        sim().failNext("POST", kWindow, failure);
        const QString lookUp = QStringLiteral("/api/v1/models/C_Order");
        if (lookUpFails) {
            velksim::Failure unavailable = velksim::Failure::withStatus(503);
            unavailable.count = -1;
            sim().failNext("GET", lookUp, unavailable);
        }
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        if (booked && !lookUpFails)
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true)); // the ticket, printed
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 1);
        const Json sent = sim().lastRequest(kWindow, "POST")->json();
        const QString key = qstr(sent["C_Order_UU"].get<std::string>());
        QVERIFY(!QUuid::fromString(key).isNull());

        if (lookUpFails) {
            // pending confirmation in the list, the screen free for the next order
            QCOMPARE(orders.size(), before + (booked ? 1 : 0));
            QVERIFY(lastToast()->text.endsWith(uiText(u"saleOutcomeUnknown"_s)));
            QVERIFY(s->lineCount() == 0);
            QVERIFY(s->orderEditable());
            auto tickets = test::run(HeldTicketStore::instance().load());
            QCOMPARE(tickets.size(), std::size_t(1));
            QCOMPARE(tickets.front().data.value("inFlight", false), true);
            QCOMPARE(qstr(tickets.front().data.value("orderKey", std::string())), key);
            QCOMPARE(tickets.front().data["orderBody"], sent);

            // opened while the server still cannot tell: read-only, a change refused
            s = resumeFirstHeldTicket(true);
            QVERIFY(s);
            QVERIFY(settle([s] { return test::orderScreenLoaded(s) && s->lineCount() == 1; }));
            QVERIFY(s->saleOutcomeUnknown());
            QVERIFY(!s->orderEditable());
            QVERIFY(s->canProcess());
            ToastMessage::instance().clearHistory();
            const auto cola = test::run(ProductRepository::instance().refreshProduct(std::nullopt, kCola));
            QVERIFY(cola);
            s->pickProduct(cola->toJson());
            s->deleteLine(0);
            s->paymentCard()->fillWithMaximum(kCard);
            QCOMPARE(s->lineCount(), 1);
            QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QStringLiteral("1.44"));
            QVERIFY(!toastTexts().isEmpty());
            for (const QString &t : toastTexts())
                QCOMPARE(t, uiText(u"saleOutcomeStillUnknown"_s));
            // processing asks the server, which still cannot tell
            s->completeSale();
            QVERIFY(settle([s] { return !s->isProcessing() && lastToast()->type == ToastType::failure; }));
            QCOMPARE(lastToast()->text, uiText(u"saleOutcomeStillUnknown"_s));
            QVERIFY(s->saleOutcomeUnknown());
            QCOMPARE(windowPosts(), 1);

            // the server answers again: the sale is settled by its key
            sim().clearFailures();
            s->completeSale();
            if (booked) {
                QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true)); // the ticket, printed
                QVERIFY(settle([s] { return !s->isProcessing(); }));
                QCOMPARE(windowPosts(), 1);
                QCOMPARE(orders.size(), before + 1);
                QCOMPARE(withKey(key), 1);
                QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
                QCOMPARE(printer->jobs.size(), std::size_t(1));
                QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
                QVERIFY(s->lineCount() == 0);
                return;
            }
            QVERIFY(settle([s] { return !s->isProcessing(); }));
            QCOMPARE(lastToast()->text, uiText(u"saleNotRecorded"_s));
            QVERIFY(s->orderEditable());
            QCOMPARE(s->saleSender()->key(), std::optional<QString>(key));
        } else if (booked) {
            QCOMPARE(orders.size(), before + 1);
            QCOMPARE(withKey(key), 1);
            QVERIFY(toastTexts().contains(QStringLiteral("Se perdió la respuesta del servidor, pero la venta quedó registrada.")));
            QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
            QCOMPARE(printer->jobs.size(), std::size_t(1));
            QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
            QVERIFY(s->lineCount() == 0);
            QVERIFY(!s->saleSender()->key());
            return;
        } else {
            QCOMPARE(orders.size(), before);
            QVERIFY(lastToast()->text.endsWith(u" La venta no se registró; puede procesarla otra vez"));
            QCOMPARE(lastToast()->type, ToastType::failure);
            QCOMPARE(s->lineCount(), 1);
            QCOMPARE(s->saleSender()->key(), std::optional<QString>(key));
        }
        QCOMPARE(orders.size(), before);

        if (!changed) {
            // sent again: the same key and body, one sale
            s->completeSale();
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
            QVERIFY(settle([s] { return !s->isProcessing(); }));
            QCOMPARE(windowPosts(), 2);
            QCOMPARE(sim().lastRequest(kWindow, "POST")->json(), sent);
            QCOMPARE(orders.size(), before + 1);
            QCOMPARE(withKey(key), 1);
            QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
            QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
            return;
        }
        // changed, then sent: another content under a key of its own, one order with both items
        addProducts(s, {kCola});
        pay(s, kCash, QStringLiteral("3.69"));
        QVERIFY(s->canProcess());
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 2);
        const Json resent = sim().lastRequest(kWindow, "POST")->json();
        const QString newKey = qstr(resent["C_Order_UU"].get<std::string>());
        QVERIFY(newKey != key);
        QCOMPARE(withKey(key), 0);
        QCOMPARE(withKey(newKey), 1);
        QCOMPARE(orders.size(), before + 1);
        QCOMPARE(resent["order-line"].size(), std::size_t(2));
        std::optional<qint64> orderId;
        for (const Json &o : orders.all())
            if (o.value("uid", std::string()) == ustr(newKey))
                orderId = jsonRefId(o, "id");
        QVERIFY(orderId);
        QCOMPARE(rowsWhere(sim(), QStringLiteral("C_OrderLine"), "C_Order_ID", *orderId).size(), std::size_t(2));
        QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
    }

    // A sale whose outcome stays unknown waits in the held-ticket list, pending confirmation,
    // and is asked about again later, and at the next start before it can be sold: booked, the
    // ticket goes; not booked, it is an ordinary ticket that sells once under its own key.
    void pendingSaleIsAskedAboutAgain_data()
    {
        QTest::addColumn<bool>("booked");
        QTest::addColumn<bool>("nextStart");
        QTest::newRow("booked, asked later") << true << false;
        QTest::newRow("not run, asked later") << false << false;
        QTest::newRow("booked, asked at the next start") << true << true;
        QTest::newRow("not run, asked at the next start") << false << true;
    }
    void pendingSaleIsAskedAboutAgain()
    {
        QFETCH(bool, booked);
        QFETCH(bool, nextStart);
        // Not run: the server is taken as past its late window, so that not finding the sale
        // proves it was not booked (within the window it stays pending: see the outcome table).
        const int lateWindow = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([lateWindow] { writeLateWindowMs = lateWindow; });
        if (!booked)
            writeLateWindowMs = 0;
        QVERIFY(test::demo::signIn(true));
        auto *s = tunaPaidInCash();
        QVERIFY(s);
        const auto &orders = sim().table(QStringLiteral("C_Order"));
        const std::size_t before = orders.size();
        sim().failNext("POST", kWindow, booked ? velksim::Failure::lostReply() : velksim::Failure::drop());
        sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::withStatus(503));
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(orders.size(), before + (booked ? 1 : 0));
        QVERIFY(lastToast()->text.endsWith(uiText(u"saleOutcomeUnknown"_s)));
        QVERIFY(s->lineCount() == 0);
        QVERIFY(PendingSaleChecks::instance().isScheduled()); // asked again after the interval
        const auto pending = test::run(HeldTicketStore::instance().load());
        QCOMPARE(pending.size(), std::size_t(1));
        QVERIFY(ticketInFlight(pending.front().data));
        const std::string key = pending.front().data["orderKey"].get<std::string>();

        if (nextStart) {
            // the program stopped with the sale pending; the next session's first order screen
            // asks the server before anything else
            test::closeOrderEntryScreens();
            SessionReset::everything();
            Base::url = fx->url();
            QVERIFY(test::demo::signIn(true));
            QSignalSpy checked(&PendingSaleChecks::instance(), &PendingSaleChecks::checked);
            s = openSale();
            QVERIFY(s);
            QVERIFY(checked.wait(velk::test::kEventWaitMs) || checked.count() > 0);
        } else {
            test::run(PendingSaleChecks::instance().check());
        }
        QCOMPARE(windowPosts(), 1);
        const auto after = test::run(HeldTicketStore::instance().load());
        if (booked) {
            QVERIFY(after.empty());
            const QStringList toasts = toastTexts();
            QVERIFY(std::any_of(toasts.begin(), toasts.end(), [](const QString &t) {
                return t.startsWith(uiText(u"pendingSaleBooked"_s).section(u"{number}"_s, 0, 0));
            }));
            QCOMPARE(orders.size(), before + 1);
            QVERIFY(!PendingSaleChecks::instance().isScheduled());
            return;
        }
        QCOMPARE(after.size(), std::size_t(1));
        QVERIFY(!ticketInFlight(after.front().data));
        QVERIFY(toastTexts().contains(uiText(u"pendingSaleNotBooked"_s)));
        QVERIFY(!PendingSaleChecks::instance().isScheduled());
        // resumed and sold: the same key and body, one order
        s = resumeFirstHeldTicket(false);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() == 1 && s->canProcess(); }));
        QVERIFY(s->orderEditable());
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 2);
        QCOMPARE(sim().lastRequest(kWindow, "POST")->json()["C_Order_UU"].get<std::string>(), key);
        QCOMPARE(orders.size(), before + 1);
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
    }

    // A sale the server holds without answering waits a bounded time, then is settled by its key
    // like a lost reply: booked, done as if answered; not found, which right after a time-out
    // proves nothing (the server may still commit it), kept pending confirmation and the screen
    // freed, as when the look-up is impossible; not found once the server can no longer commit
    // it, editable again with the reason. It is sent once.
    void stalledSaleIsSettledByItsKey_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("lateCommitWindowMs");
        QTest::newRow("booked") << "booked" << writeLateWindowMs;
        QTest::newRow("not found: the server may still commit it") << "not found yet" << writeLateWindowMs;
        QTest::newRow("not booked: the server can no longer commit it") << "not booked" << 0;
        QTest::newRow("look-up impossible") << "unknown" << writeLateWindowMs;
    }
    void stalledSaleIsSettledByItsKey()
    {
        QFETCH(QString, outcome);
        QFETCH(int, lateCommitWindowMs);
        const int bound = saleAnswerWaitMs;
        const int window = writeLateWindowMs;
        const int spacing = saleLookUpSpacingMs;
        const auto restore = qScopeGuard([bound, window, spacing] {
            saleAnswerWaitMs = bound;
            writeLateWindowMs = window;
            saleLookUpSpacingMs = spacing;
        });
        saleAnswerWaitMs = 1500;
        writeLateWindowMs = lateCommitWindowMs;
        saleLookUpSpacingMs = 50;
        QVERIFY(test::demo::signIn(true));
        auto *s = tunaPaidInCash();
        QVERIFY(s);
        const auto &orders = sim().table(QStringLiteral("C_Order"));
        const std::size_t before = orders.size();
        // the server holds the sale far longer than the client waits: run at once (booked), or
        // never run at all
        sim().failNext("POST", kWindow,
                       outcome.startsWith(u"not") ? velksim::Failure::drop(120000) : velksim::Failure::slowReply(120000));
        if (outcome == u"unknown")
            sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), velksim::Failure::withStatus(503));
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([this] { return windowPosts() == 1; }));
        QVERIFY(!s->orderEditable());
        if (outcome == u"booked")
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // no ticket printed
        QVERIFY(settle([s] { return !s->isProcessing(); }, velk::test::kEventWaitMs));
        QCOMPARE(windowPosts(), 1);
        const QString key = qstr(sim().lastRequest(kWindow, "POST")->json()["C_Order_UU"].get<std::string>());
        if (outcome == u"booked") {
            QCOMPARE(orders.size(), before + 1);
            QVERIFY(toastTexts().contains(uiText(u"saleReplyLostDone"_s)));
            QCOMPARE(lastToast()->text, QStringLiteral("Nueva Orden"));
            QVERIFY(s->lineCount() == 0);
            QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        } else if (outcome == u"not booked") {
            QCOMPARE(orders.size(), before);
            QVERIFY(lastToast()->text.endsWith(u" "_s + uiText(u"saleNotRecorded"_s)));
            QVERIFY(s->orderEditable());
            QCOMPARE(s->lineCount(), 1);
            QCOMPARE(s->saleSender()->key(), std::optional<QString>(key));
            const auto tickets = test::run(HeldTicketStore::instance().load());
            QCOMPARE(tickets.size(), std::size_t(1));
            QVERIFY(!ticketInFlight(tickets.front().data));
        } else {
            QCOMPARE(orders.size(), before + (outcome == u"unknown" ? 1 : 0));
            QVERIFY(lastToast()->text.endsWith(uiText(u"saleOutcomeUnknown"_s)));
            QVERIFY(s->orderEditable());
            QVERIFY(s->lineCount() == 0);
            const auto tickets = test::run(HeldTicketStore::instance().load());
            QCOMPARE(tickets.size(), std::size_t(1));
            QVERIFY(ticketInFlight(tickets.front().data));
            QCOMPARE(qstr(tickets.front().data.value("orderKey", std::string())), key);
        }
        QCOMPARE(windowPosts(), 1);
    }

    // A sale the server commits only after the client stopped waiting (a late commit): the few
    // brief look-ups right after find nothing, which proves nothing, so the sale is left pending
    // confirmation with the time until which the server may still book it, said in seconds; the
    // screen takes the next order. It is never changed into a second sale: found by the next
    // check or by the held-ticket list (each naming its number), or sent again unchanged under
    // its key, the server holds it once.
    void lateCommitBooksOnce_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("found by the next check") << "check";
        QTest::newRow("found by the held-ticket list") << "list";
        QTest::newRow("sent again unchanged before the late commit") << "resend";
    }
    void lateCommitBooksOnce()
    {
        QFETCH(QString, then);
        const int wait = saleAnswerWaitMs;
        const int spacing = saleLookUpSpacingMs;
        const auto restore = qScopeGuard([wait, spacing] {
            saleAnswerWaitMs = wait;
            saleLookUpSpacingMs = spacing;
        });
        saleAnswerWaitMs = 2000;
        saleLookUpSpacingMs = 50;
        QVERIFY(test::demo::signIn(true));
        auto *s = tunaPaidInCash();
        QVERIFY(s);
        const auto &orders = sim().table(QStringLiteral("C_Order"));
        const std::size_t before = orders.size();
        const auto lookUps = [this] {
            int n = 0;
            for (const auto &r : sim().requestsTo(QStringLiteral("/api/v1/models/C_Order"), "GET"))
                n += r.queryValue(QStringLiteral("$filter")).contains(u"C_Order_UU"_s);
            return n;
        };
        // the server holds the sale past the client's wait, and commits it once let go
        sim().failNext("POST", kWindow, velksim::Failure::heldUntilReleased(velksim::Failure::lateCommit(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 1);
        QCOMPARE(lookUps(), saleLookUpTries);
        QCOMPARE(orders.size(), before);
        QVERIFY2(lastToast()->text == u"El servidor no respondió en 2 segundos. "_s + uiText(u"saleOutcomeUnknown"_s),
                 qPrintable(lastToast()->text));
        QCOMPARE(s->lineCount(), 0);
        const auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QVERIFY(ticketInFlight(tickets.front().data));
        QVERIFY(ticketLateCommitUntil(tickets.front().data) > Clock::now());
        const QString key = qstr(sim().lastRequest(kWindow, "POST")->json()["C_Order_UU"].get<std::string>());
        const auto withKey = [&] {
            std::optional<Json> found;
            for (const Json &o : orders.all())
                if (o.value("uid", std::string()) == ustr(key))
                    found = o;
            return found;
        };

        if (then == u"check") {
            sim().releaseHeld();
            QVERIFY(settle([&] { return orders.size() == before + 1; })); // the late commit
            test::run(PendingSaleChecks::instance().check());
            const QString number = qstr(withKey()->value("DocumentNo", std::string()));
            QVERIFY(!number.isEmpty());
            QVERIFY2(toastTexts().contains(fillPlaceholders(uiText(u"pendingSaleBooked"_s), {{u"number"_s, number}})),
                     qPrintable(toastTexts().join(u'\n')));
        } else if (then == u"list") {
            sim().releaseHeld();
            QVERIFY(settle([&] { return orders.size() == before + 1; })); // the late commit
            Navigator::instance().push(QStringLiteral("HeldTicketPage"));
            auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
            QVERIFY(list);
            QVERIFY(settle([list] { return !list->settling() && list->status() == u"empty"; }));
            const QString number = qstr(withKey()->value("DocumentNo", std::string()));
            QVERIFY2(toastTexts().contains(fillPlaceholders(uiText(u"pendingSaleBooked"_s), {{u"number"_s, number}})),
                     qPrintable(toastTexts().join(u'\n')));
        } else {
            // resumed while the server may still book it: read-only, a change refused
            s = resumeFirstHeldTicket(true);
            QVERIFY(s);
            QVERIFY(settle([s] { return test::orderScreenLoaded(s) && s->lineCount() == 1; }));
            QVERIFY(!s->orderEditable());
            s->deleteLine(0);
            QCOMPARE(s->lineCount(), 1);
            // processing asks the server, which does not hold it yet: sent again only unchanged
            s->completeSale();
            QVERIFY(settle([] {
                const auto top = Dialogs::instance().top();
                return top && top->args.value(u"confirmText"_s) == uiText(u"sendAgain"_s);
            }));
            Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // no ticket printed
            QVERIFY(settle([s] { return !s->isProcessing(); }));
            QCOMPARE(windowPosts(), 2);
            const auto posts = sim().requestsTo(kWindow, "POST");
            QCOMPARE(posts[0].json(), posts[1].json());
            QCOMPARE(orders.size(), before + 1);
            // the first sending, committed late, is refused for its key
            sim().releaseHeld();
            QVERIFY(settle([this] { return sim().countAnswered(kWindow, "POST") == 2; }));
        }
        QCOMPARE(orders.size(), before + 1);
        QVERIFY(withKey());
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
    }

    // With the server hung, "Tickets en espera" shows the stored tickets at once, the pending one
    // saying it is being checked; the look-up of its sale gives up after a few seconds, and it
    // stays pending confirmation beside the other.
    void heldTicketsShowAtOnceWhileTheServerHangs()
    {
        const int lookUpWait = saleLookUpWaitMs;
        const int idle = http::idleTimeoutMs;
        const auto restore = qScopeGuard([this, lookUpWait, idle] {
            saleLookUpWaitMs = lookUpWait;
            http::idleTimeoutMs = idle;
            sim().clearFailures();
        });
        saleLookUpWaitMs = 1500;
        http::idleTimeoutMs = 1500;
        QVERIFY(test::demo::signIn(true));
        const QDateTime now = Clock::now();
        const Json line = Json::parse(R"([{"id":1000012,"name":"Atún","quantity":1,"price":1.35}])");
        HeldTicket plain{u"plain"_s, now, now, Json{{"orderName", "Orden POS"}, {"invoiceLines", line}, {"total", 1.44}}};
        HeldTicket pending{u"pending"_s, now, now.addSecs(1),
                           Json{{"orderName", "Orden POS"}, {"invoiceLines", line}, {"total", 1.44}, {"inFlight", true},
                                {"orderKey", "0c7d2a1e-5b4f-4e6a-9d3c-2b1a0f9e8d7c"}}};
        test::run(HeldTicketStore::instance().save(plain));
        test::run(HeldTicketStore::instance().save(pending));
        velksim::Failure hung = velksim::Failure::delay(600000);
        hung.count = -1;
        sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), hung);
        sim().failNext("GET", QStringLiteral("/api/v1/models/C_POSTenderType"), hung);
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QCOMPARE(list->status(), u"loading"_s);
        // the list as it is first shown, however long its look-up then takes to give up
        bool settlingWhenShown = false;
        QVariantList cardsWhenShown;
        QObject watching;
        connect(list, &HeldTicketPageState::changed, &watching, [&] {
            if (cardsWhenShown.isEmpty() && list->status() == u"ready") {
                settlingWhenShown = list->settling();
                cardsWhenShown = list->cards();
            }
        });
        QVERIFY(settle([&] { return !cardsWhenShown.isEmpty(); }));
        QVERIFY(settlingWhenShown);
        QCOMPARE(cardsWhenShown.size(), 2);
        QVariantMap first = cardsWhenShown.front().toMap();
        QCOMPARE(first.value(u"id"_s).toString(), u"pending"_s);
        QVERIFY(first.value(u"checking"_s).toBool());
        QVERIFY(settle([list] { return !list->settling(); }));
        QCOMPARE(list->cards().size(), 2);
        first = list->cards().front().toMap();
        QVERIFY(first.value(u"pending"_s).toBool());
        QVERIFY(!first.value(u"checking"_s).toBool());
        QVERIFY(ticketInFlight(test::run(HeldTicketStore::instance().load()).front().data));
    }

    // "Tickets en espera": a ticket whose sale may still be booked is not deleted (no question is
    // asked, a sentence says its outcome is not known yet); once its sale is found booked, its
    // number and the change still to hand over are said and the ticket goes; a ticket known not
    // booked (its window passed, not found) is asked about as any other.
    void pendingTicketDeletion_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("may still be booked") << u"not yet"_s;
        QTest::newRow("found booked") << u"booked"_s;
        QTest::newRow("window passed, not there") << u"not booked"_s;
    }
    void pendingTicketDeletion()
    {
        QFETCH(QString, server);
        QVERIFY(test::demo::signIn(true));
        const QDateTime now = Clock::now();
        const QString key = u"5d1f3a2b-8c4e-4f6a-9b7d-1e2f3a4b5c6d"_s;
        const Json line = Json::parse(R"([{"id":1000012,"name":"Atún","quantity":1,"price":1.35}])");
        const QDateTime until = server == u"not booked" ? now.addSecs(-1) : now.addSecs(600);
        HeldTicket pending{u"pending"_s, now, now,
                           Json{{"orderName", "Orden POS"}, {"invoiceLines", line}, {"total", 1.44}, {"inFlight", true},
                                {"orderKey", key.toStdString()}, {"changeDue", 3.56}, {"lateCommitUntil", lateCommitJson(until)}}};
        test::run(HeldTicketStore::instance().save(pending));
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return list->status() == u"ready" && !list->settling(); }));
        if (server == u"not booked") {
            // the list's own look-up already found it not booked: an ordinary ticket now
            QVERIFY(!ticketInFlight(test::run(HeldTicketStore::instance().load()).front().data));
        } else {
            QCOMPARE(list->cards().size(), 1);
        }
        if (server == u"booked") {
            // the server committed it meanwhile
            Json order = *sim().table(u"C_Order"_s).get(1000000);
            order.erase("id");
            order.erase("C_Order_ID");
            order.erase("C_Order_UU");
            order["uid"] = key.toStdString();
            order["DocumentNo"] = "10300";
            sim().table(u"C_Order"_s).insert(order);
        }
        ToastMessage::instance().clearHistory();
        list->remove(0);
        if (server == u"not booked") {
            QVERIFY(answerDialog(QStringLiteral("WarningConfirmDialog"), true));
            QVERIFY(settle([] { return test::run(HeldTicketStore::instance().load()).empty(); }));
            return;
        }
        QVERIFY(settle([] { return !toastTexts().isEmpty(); }));
        QVERIFY(!Dialogs::instance().top());
        if (server == u"booked") {
            QCOMPARE(toastTexts().front(), uiTextWith(u"pendingSaleBooked"_s, u"number"_s, u"10300"_s) + u' '
                                               + uiTextWith(u"pendingSaleChangeDue"_s, u"amount"_s, formatMoney(3.56)));
            QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        } else {
            QCOMPARE(toastTexts().front(), uiTextWith(u"heldTicketPendingNoDelete"_s, u"time"_s, formatDateTimeUI(onShopClock(until))));
            QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), size_t(1));
        }
    }

    // A reply naming another order (its "id" doubled, the second one an old sale's, 10225, so
    // which order it names cannot be told): the order read back is checked against the sale's key, so the ticket printed and the history
    // kept are today's sale, found by its key; when even the key finds nothing readable, nothing
    // is printed and the cashier is told the sale was booked all the same.
    void readBackIsTheSaleSent_data()
    {
        QTest::addColumn<bool>("keyFindsIt");
        QTest::newRow("the key finds it") << true;
        QTest::newRow("the key finds nothing readable") << false;
    }
    void readBackIsTheSaleSent()
    {
        QFETCH(bool, keyFindsIt);
        QVERIFY(test::demo::signIn(true));
        auto *s = tunaPaidInCash();
        QVERIFY(s);
        const auto &orders = sim().table(QStringLiteral("C_Order"));
        const std::size_t before = orders.size();
        const qint64 old = 1000000; // 10225
        const Json oldRecord = *orders.get(old);
        sim().failNext("POST", kWindow, velksim::Failure::duplicatedId(old));
        if (!keyFindsIt) {
            velksim::Failure unavailable = velksim::Failure::withStatus(503);
            unavailable.count = -1;
            sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), unavailable);
        }
        ToastMessage::instance().clearHistory();
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        if (keyFindsIt)
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true)); // the ticket, printed
        QVERIFY(settle([s] { return !s->isProcessing() && s->lineCount() == 0; }));
        sim().clearFailures();
        QCOMPARE(windowPosts(), 1);
        QCOMPARE(orders.size(), before + 1);
        QCOMPARE(*orders.get(old), oldRecord);
        const QString key = qstr(sim().lastRequest(kWindow, "POST")->json()["C_Order_UU"].get<std::string>());
        QString number;
        for (const Json &o : orders.all())
            if (o.value("uid", std::string()) == ustr(key))
                number = qstr(o.value("DocumentNo", std::string()));
        QVERIFY(!number.isEmpty());
        // the old order is not cached as today's sale
        const std::optional<Json> cached = OrderHistoryRepository::instance().box()->get(OrderHistoryRepository::orderKey(old));
        if (cached)
            QCOMPARE(qstr(cached->value("DocumentNo", std::string())), u"10225"_s);
        QVERIFY(!cached || cached->value("GrandTotal", 0.0) != 1.44);
        if (!keyFindsIt) {
            QVERIFY(printer->jobs.empty());
            QVERIFY(toastTexts().contains(uiText(u"saleBookedNotReadBack"_s)));
            return;
        }
        QCOMPARE(printer->jobs.size(), std::size_t(1));
        const QString ticket = test::squeezed(test::ReadBack(printer->jobs[0].pdf).allText());
        QVERIFY2(ticket.contains(number), qPrintable(ticket));
        QVERIFY(!ticket.contains(u"10225"_s));
    }

    // Two sales of one screen carry keys of their own.
    void eachSaleHasItsOwnKey()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        QStringList keys;
        for (int i = 0; i < 2; ++i) {
            addProducts(s, {kTuna});
            pay(s, kCash, QStringLiteral("1.44"));
            s->completeSale();
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
            QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
            QVERIFY(settle([s] { return !s->isProcessing(); }));
            keys << qstr(sim().lastRequest(kWindow, "POST")->json()["C_Order_UU"].get<std::string>());
        }
        QCOMPARE(windowPosts(), 2);
        QVERIFY(keys[0] != keys[1]);
    }

    // A program killed while its sale is sent leaves the held ticket marked in flight with the
    // sale's key; the held-ticket list asks the server by that key before offering it: booked,
    // the ticket is gone; not booked, it is offered unmarked, and resumed and sent it carries the
    // same key and books the sale once.
    void ticketInFlightAtAKillIsSettled_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("booked");
        QTest::newRow("resumed ticket, booked, reply held") << "resumed" << true;
        QTest::newRow("resumed ticket, held before it ran") << "resumed" << false;
        QTest::newRow("new order, booked, reply held") << "new" << true;
        QTest::newRow("new order, held before it ran") << "new" << false;
    }
    void ticketInFlightAtAKillIsSettled()
    {
        QFETCH(QString, order);
        QFETCH(bool, booked);
        test::resetProfile(); // the child works on the same data folder
        Base::url = fx->url();
        const auto &orders = sim().table(QStringLiteral("C_Order"));
        const std::size_t before = orders.size();
        sim().failNext("POST", kWindow, booked ? velksim::Failure::slowReply(60000) : velksim::Failure::drop(60000));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSaleChildEnv), order);
        env.insert(QString::fromLatin1(kSaleChildServerEnv), fx->url());
        env.insert(QStringLiteral("VELK_TEST_DATA_NAME"), QCoreApplication::applicationName());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(QTest::qWaitFor([&] { return windowPosts() == 1 || child.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(windowPosts(), 1);
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(velk::test::kEventWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(orders.size(), before + (booked ? 1 : 0));
        const std::string key = sim().lastRequest(kWindow, "POST")->json()["C_Order_UU"].get<std::string>();

        Preferences::reset();
        QVERIFY(test::demo::signIn(true));
        const auto stored = test::run(HeldTicketStore::instance().load());
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored.front().data.value("inFlight", false), true);
        QCOMPARE(stored.front().data.value("orderKey", std::string()), key);

        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return (list->status() == u"empty" || list->status() == u"ready") && !list->settling(); }));
        const auto after = test::run(HeldTicketStore::instance().load());
        if (booked) {
            QCOMPARE(list->status(), QStringLiteral("empty"));
            QVERIFY(after.empty());
            QCOMPARE(windowPosts(), 1);
            return;
        }
        // Not found while the server may still commit it proves nothing: still pending.
        QCOMPARE(list->status(), QStringLiteral("ready"));
        QCOMPARE(after.size(), std::size_t(1));
        QCOMPARE(after.front().data.value("inFlight", false), true);
        // Once the server's late window has passed, not found proves it was not booked.
        const QDateTime later = Clock::now().addMSecs(writeLateWindowMs + 1000);
        Clock::set([later] { return later; });
        const auto clockBack = qScopeGuard([] { Clock::reset(); });
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return list->status() == u"ready" && !list->settling(); }));
        const auto unmarked = test::run(HeldTicketStore::instance().load());
        QCOMPARE(unmarked.size(), std::size_t(1));
        QVERIFY(!unmarked.front().data.contains("inFlight"));
        QCOMPARE(unmarked.front().data.value("orderKey", std::string()), key);
        list->resume(0);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() == 1 && s->canProcess(); }));
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false));
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(windowPosts(), 2);
        QCOMPARE(sim().lastRequest(kWindow, "POST")->json()["C_Order_UU"].get<std::string>(), key);
        QCOMPARE(orders.size(), before + 1);
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
    }

    // --- parking ---

    // Parking and resuming keep lines, payments, discounts, locks and the Yappy id.
    void parkAndResume()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kRice, kCola});
        inside(s)._customerId = 1000004;
        inside(s)._customerController->setText(QStringLiteral("Distribuidora Istmo"));
        inside(s)._bpartnerPriceListId = 1000001;
        inside(s)._selectedCategories.insert(1000003);
        pay(s, kGlobalDiscount, QStringLiteral("1.00"));
        pay(s, kYappy, QStringLiteral("3.00"));
        pay(s, kCash, QStringLiteral("2,50"));
        inside(s)._lockedPayments.insert(kYappy);
        inside(s).yappy.transactionId = QStringLiteral("YQR000000123");
        inside(s)._docActionCode = QStringLiteral("PR");
        const Json lines = s->orderInProgress()._heldTicketData()["invoiceLines"];
        const auto discounts = s->paymentCard()->_buildDiscountLines();
        const double net = s->netTotalAmount();
        QVERIFY(s->_hasMeaningfulContent());

        test::run(s->_putOnHold());
        QCOMPARE(lastToast()->text, QStringLiteral("El ticket fue puesto en espera."));
        // the screen is a new order
        QVERIFY(s->lineCount() == 0);
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(inside(s)._lockedPayments.empty());
        QVERIFY(inside(s)._selectedCategories.empty());
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QString());
        QCOMPARE(s->lookups().docActionCode(), std::optional<QString>(QStringLiteral("CO")));
        QCOMPARE(s->taxController()->text(), QStringLiteral("ITBMS 7%"));
        QVERIFY(!s->orderInProgress().ticketId());
        QVERIFY(settle([s] { return s->customer().id() == POS::defaultCustomerId; }));

        const auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        const HeldTicket ticket = tickets.front();
        QVERIFY(ticket.id.endsWith(QStringLiteral("_1000000")));
        QStringList keys;
        for (const auto &[k, v] : ticket.data.items())
            keys << qstr(k);
        QCOMPARE(keys, (QStringList{"isRefund", "doctypeID", "orderName", "sourceOrderId", "docSubTypeSO", "customerId",
                                    "customerName", "hasLocationBPartner", "bpartnerPriceListID", "salesRepID",
                                    "docActionCode", "invoiceLines", "selectedCategories", "selectedTax", "payments",
                                    "paymentDetails", "lockedPayments", "subtotal", "iva", "total", "changeDue", "yappyTransactionId"}));
        QCOMPARE(ticket.data["customerName"], Json("Distribuidora Istmo"));
        QCOMPARE(ticket.data["total"], Json(net));
        QCOMPARE(ticket.data["payments"]["1000004"], Json("0.00"));
        QCOMPARE(ticket.data["payments"]["1000000"], Json("2,50"));
        QCOMPARE(qstr(dumpJson(ticket.data["paymentDetails"])),
                 QStringLiteral(R"([{"id":1000000,"name":"Efectivo","amount":"2,50"},{"id":1000003,"name":"Yappy","amount":"3.00"},)"
                                R"({"id":1000006,"name":"Descuento Global","amount":"1.00"}])"));
        QCOMPARE(ticket.data["yappyTransactionId"], Json("YQR000000123"));
        Navigator::instance().pop();

        OrderNewPageArgs args;
        args.doctypeID = POS::salesDocTypeId;
        args.heldTicket = ticket;
        s = openSale(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() > 0; }));
        // The lines come back as they were parked, their members in the same order.
        QCOMPARE(qstr(dumpJson(s->orderInProgress()._heldTicketData()["invoiceLines"])), qstr(dumpJson(lines)));
        QCOMPARE(s->customer().id(), std::optional<qint64>(1000004));
        QCOMPARE(s->customerController()->text(), QStringLiteral("Distribuidora Istmo"));
        QCOMPARE(inside(s)._bpartnerPriceListId, std::optional<qint64>(1000001));
        QVERIFY(inside(s)._selectedCategories.contains(1000003));
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QStringLiteral("2,50"));
        QCOMPARE(s->paymentCard()->amountField(kYappy)->text(), QStringLiteral("3.00"));
        QCOMPARE(s->paymentCard()->amountField(kGlobalDiscount)->text(), QStringLiteral("1.00"));
        QVERIFY(paymentLocked(*s, kYappy));
        QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(QStringLiteral("YQR000000123")));
        QCOMPARE(s->lookups().docActionCode(), std::optional<QString>(QStringLiteral("PR")));
        const auto restored = s->paymentCard()->_buildDiscountLines();
        QCOMPARE(restored.size(), discounts.size());
        QCOMPARE(restored[0].amount, discounts[0].amount);
        QCOMPARE(s->netTotalAmount(), net);
        const std::vector<SalePayment> payments = s->salePayments();
        QCOMPARE(payments[1].routingNo, std::optional<QString>(QStringLiteral("YQR000000123")));

        // parked again: same id and creation time, first in the list
        HeldTicket newer;
        newer.id = QStringLiteral("2_1000000");
        newer.createdAt = newer.updatedAt = QDateTime::currentDateTime();
        newer.data = Json::parse(R"({"invoiceLines":[]})");
        test::run(HeldTicketStore::instance().save(newer));
        // the clock has moved on from the ticket's last write, to the stored time's millisecond
        QVERIFY(settle([&] { return QDateTime::currentMSecsSinceEpoch() > ticket.updatedAt.toMSecsSinceEpoch(); }));
        test::run(s->_putOnHold());
        const auto again = test::run(HeldTicketStore::instance().load());
        QCOMPARE(again.size(), std::size_t(2));
        QCOMPARE(again.front().id, ticket.id);
        QCOMPARE(again.front().createdAt, ticket.createdAt);
        QVERIFY(again.front().updatedAt > ticket.updatedAt);
    }

    // A ticket parked by the version before the lines had their own form (its lines the open maps
    // of product records with order entry's keys mixed in, a list price under either spelling)
    // reopens with its lines, prices, totals and payments to the cent; parked again it is
    // written in the current form and reopens the same.
    void ticketOfTheOpenMapFormReopens()
    {
        QVERIFY(test::demo::signIn(true));
        const Json lines = Json::parse(R"([
            {"id":1000000,"productPriceID":1000100,"name":"Arroz Blanco 1 kg","value":"ARZ-001","sku":"","upc":"7451000000011",
             "category":1000001,"price":4.25,"priceList":4.5,"C_TaxCategory_ID":1000001,"tax":{"id":1000001,"name":"Exento","rate":0.0},
             "ProductType":"I","uomPrecision":0,"QtyAvailable":40,"stockLoading":false,"priceValidatedAt":"2026-03-01T09:00:00",
             "priceListVersionID":1000000,"fromCache":false,"quantity":2,"C_Tax_ID":1000001,"Description":"","PriceList":4.5,
             "Discount":5.56,"catalogPriceAtAdd":4.25,"priceSyncState":"valid"},
            {"id":1000022,"name":"Cola 2 L","price":1.99,"PriceList":2.1,"quantity":3,"C_Tax_ID":1000000,"Description":"promo",
             "Discount":5.24,"catalogPriceAtAdd":2.1,"manualPriceOverride":true,"priceSyncState":"valid"},
            {"id":1000012,"name":"Atún en agua","price":1.35,"priceList":1.6,"quantity":1,"C_Tax_ID":1000000,"uomPrecision":0}])");
        Json data = Json::parse(R"({"isRefund":false,"orderName":"Orden POS","sourceOrderId":null,"docSubTypeSO":null,
            "customerId":1000000,"customerName":"Contado","hasLocationBPartner":true,"bpartnerPriceListID":null,"salesRepID":null,
            "docActionCode":"CO","selectedCategories":[],"selectedTax":null,"payments":{"1000000":"10,00","1000001":"6.33"},
            "paymentDetails":[{"id":1000000,"name":"Efectivo","amount":"10,00"},{"id":1000001,"name":"Tarjeta","amount":"6.33"}],
            "lockedPayments":[],"subtotal":15.82,"iva":0.51,"total":16.33,"changeDue":0.0,"yappyTransactionId":null})");
        data["doctypeID"] = *POS::salesDocTypeId;
        data["invoiceLines"] = lines;
        const Json stored = Json::array({Json{{"version", 1}, {"id", "1772374502123000_1000000"},
                                              {"createdAt", "2026-03-01T09:15:02.123-05:00"},
                                              {"updatedAt", "2026-03-01T09:15:02.123-05:00"}, {"data", data}}});
        Preferences::instance().setString(HeldTicketStore::storageKey(), qstr(dumpJson(stored)));

        // What the reopened order holds, read off the screen.
        const auto checkReopened = [this](const HeldTicket &ticket) {
            OrderNewPageArgs args;
            args.doctypeID = POS::salesDocTypeId;
            args.heldTicket = ticket;
            auto *s = openSale(args);
            if (!s || !settle([s] { return s->lineCount() == 3 && s->customerIdVariant().isValid(); }))
                return false;
            struct Expected {
                qint64 product;
                double quantity, price, listPrice;
                qint64 tax;
            };
            const Expected expected[] = {{kRice, 2, 4.25, 4.5, 1000001}, {kCola, 3, 1.99, 2.1, 1000000}, {kTuna, 1, 1.35, 1.6, 1000000}};
            const std::vector<SaleLine> sold = s->saleLines(s->lines().all());
            for (std::size_t i = 0; i < 3; ++i) {
                const SaleLine &line = sold[i];
                if (line.productId != expected[i].product || line.quantity != expected[i].quantity
                    || money::cents(line.price) != money::cents(expected[i].price)
                    || money::cents(line.listPrice) != money::cents(expected[i].listPrice) || line.taxId != expected[i].tax) {
                    qWarning() << "line" << i << "differs";
                    return false;
                }
            }
            const bool ok = s->lines().all()[1].description == u"promo" && s->lines().all()[1].manualPriceOverride
                && money::cents(s->subtotal()) == 1582 && money::cents(s->iva()) == 51 && money::cents(s->netTotalAmount()) == 1633
                && s->paymentCard()->amountField(kCash)->text() == u"10,00" && s->paymentCard()->amountField(kCard)->text() == u"6.33"
                && money::cents(s->paymentCard()->changeAmount()) == 0 && !s->hasChangedPrice();
            if (!ok)
                qWarning() << s->subtotal() << s->iva() << s->netTotalAmount() << s->paymentCard()->amountField(kCash)->text()
                           << s->paymentCard()->amountField(kCard)->text();
            return ok;
        };

        auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(tickets.front().version, HeldTicket::kOpenMapLines);
        QVERIFY(checkReopened(tickets.front()));
        auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        test::run(s->_putOnHold());
        Navigator::instance().pop();

        tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(tickets.front().version, HeldTicket::kTypedLines);
        const Json written = tickets.front().data["invoiceLines"];
        QCOMPARE(written.size(), std::size_t(3));
        for (const Json &line : written)
            QVERIFY(!has(line, "priceList"));
        QVERIFY(checkReopened(tickets.front()));
    }

    // Tickets are made on the program's clock: parked at a set moment they carry that moment, and
    // two orders parked within the same one are two tickets.
    void parkedOnTheProgramsClock()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        const QDateTime moment = QDateTime::currentDateTime().addDays(-3);
        Clock::set([moment] { return moment; });
        const auto clockBack = qScopeGuard([] { Clock::reset(); });
        addProducts(s, {kRice});
        test::run(s->_putOnHold());
        addProducts(s, {kCola});
        test::run(s->_putOnHold());

        const auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(2));
        QVERIFY(tickets[0].id != tickets[1].id);
        for (const HeldTicket &t : tickets) {
            QCOMPARE(t.createdAt, moment);
            QCOMPARE(t.updatedAt, moment);
            QVERIFY2(t.id.startsWith(QString::number(moment.toMSecsSinceEpoch())), qPrintable(t.id));
        }
    }

    // What is parked, and by which path.
    // Every way off the screen taken while a sale is being processed is refused at once, with the
    // reason, and is not carried out when the sale ends; meanwhile the held-ticket list does not
    // offer the sale's ticket, and a reply slower than the notice's wait is said on the screen.
    void leavingIsRefusedWhileTheSaleIsBeingProcessed_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("menu entry") << "menu";
        QTest::newRow("logout") << "logout";
        QTest::newRow("login link") << "link";
        QTest::newRow("change of role") << "role";
        QTest::newRow("back action") << "back";
        QTest::newRow("held ticket resumed") << "resume";
    }
    void leavingIsRefusedWhileTheSaleIsBeingProcessed()
    {
        QFETCH(QString, way);
        QVERIFY(test::demo::signIn(true));
        std::optional<HeldTicket> parked;
        auto *s = resumedSale({kRice}, &parked);
        QVERIFY(s && parked);
        pay(s, kCash, QStringLiteral("10"));
        QVERIFY(s->canProcess());
        const int posts = windowPosts();
        inside(s).sender.slowReplyNoticeMs = 50;
        // committed at once, the reply held by the server until every way out has been tried
        sim().failNext("POST", kWindow, velksim::Failure::heldUntilReleased(velksim::Failure::slowReply(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        s->completeSale();
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), true));
        QVERIFY(settle([&] { return windowPosts() == posts + 1; }));
        QVERIFY(settle([s] { return s->slowReplyNotice() == u"El servidor aún no responde; la venta se sigue enviando."; }));

        HeldTicketPageState list;
        QVERIFY(settle([&] { return list.status() == u"empty" && !list.settling(); }));
        QVERIFY(list.cards().isEmpty());
        // the window is not closed meanwhile
        QVERIFY(!MainApp::instance().mayCloseWindow());
        QCOMPARE(test::toastTexts().value(test::toastTexts().size() - 1),
                 QStringLiteral("Hay una venta en proceso. Espere a que termine antes de cerrar."));

        const QStringList pages = Navigator::instance().pages();
        int routeChanges = 0;
        const auto watch = connect(&Navigator::instance(), &Navigator::routesChanged, this, [&] { ++routeChanges; });
        MenuDrawerState menu;
        if (way == u"menu")
            menu.activate(QStringLiteral("products"));
        else if (way == u"logout")
            menu.activate(QStringLiteral("logout"));
        else if (way == u"role")
            menu.activate(QStringLiteral("changeRole"));
        else if (way == u"back")
            s->goBack();
        else if (way == u"resume")
            test::run(HeldTicketPageState()._resume(*parked));
        else
            MainApp::instance()._handleDeepLink(QStringLiteral("velkanto://login"));
        QVERIFY(settle([] { return test::toastTexts().value(test::toastTexts().size() - 1)
                                   == u"Hay una venta en proceso. Espere a que termine."; }));
        QVERIFY(s->isProcessing());

        sim().releaseHeld();
        QVERIFY(answerDialog(QStringLiteral("ChangeDialog"), true));
        QVERIFY(answerDialog(QStringLiteral("ConfirmDialog"), false)); // no ticket
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QVERIFY(s->slowReplyNotice().isEmpty());
        // the processing's end is told (what a refused way waiting for it would go on from);
        // whatever that starts is over
        QVERIFY(!HeldTicketStore::instance().isProcessing());
        QVERIFY(test::requestsSettled());
        disconnect(watch);
        // nothing was carried out after the sale
        QCOMPARE(routeChanges, 0);
        QCOMPARE(Navigator::instance().pages(), pages);
        QCOMPARE(Navigator::instance().currentState(), s);
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(test::toastTexts().value(test::toastTexts().size() - 1), QStringLiteral("Nueva Orden"));
        QCOMPARE(windowPosts(), posts + 1);
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        QVERIFY(MainApp::instance().mayCloseWindow());
    }

    // A tender type without a name is parked as a payment without a name, shown as a payment method.
    void parkedPaymentOfAnUnnamedMethod()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kRice});
        for (auto &m : inside(s)._paymentMethods)
            if (m.id == kCash)
                m.name.clear();
        pay(s, kCash, QStringLiteral("1.50"));
        QCOMPARE(qstr(dumpJson(s->orderInProgress()._heldTicketData()["paymentDetails"])),
                 QStringLiteral(R"([{"id":1000000,"name":null,"amount":"1.50"}])"));
        test::run(s->_putOnHold());
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *page = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(page);
        QVERIFY(settle([page] { return page->status() == u"ready" && !page->settling(); }));
        const QVariantList payments = page->cards().value(0).toMap().value("payments").toList();
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].toMap().value("name").toString(), QStringLiteral("Método de pago"));
        Navigator::instance().pop();
    }

    void parkingRules()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        // nothing on the screen: nothing parked
        QVERIFY(!s->_hasMeaningfulContent());
        test::run(s->_putOnHold());
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        // an amount alone: parked by the button, not on the way out
        pay(s, kCash, QStringLiteral("abc"));
        QVERIFY(!s->_hasMeaningfulContent());
        pay(s, kCash, QStringLiteral("5"));
        QVERIFY(s->_hasMeaningfulContent());
        test::run(s->_autoPutOnHold());
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        test::run(HeldTicketStore::instance().runActiveOrderSaver());
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        test::run(s->_putOnHold(false));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        QVERIFY(!toastTexts().contains(QStringLiteral("El ticket fue puesto en espera.")));
        // a line: parked by the menu's saver; never while a sale is processed
        addProducts(s, {kTuna});
        inside(s).sender.processing = true;
        test::run(HeldTicketStore::instance().runActiveOrderSaver());
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        inside(s).sender.processing = false;
        test::run(HeldTicketStore::instance().runActiveOrderSaver());
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(2));
        QVERIFY(s->lineCount() == 0);
    }

    // The back action parks an order with lines and closes; it is refused during a sale.
    void backActionParksAndCloses()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kTuna});
        inside(s).sender.processing = true;
        s->goBack();
        QTRY_COMPARE(toastTexts().value(toastTexts().size() - 1), uiText(u"saleInProgress"_s));
        QCOMPARE(Navigator::instance().currentState(), s);
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        inside(s).sender.processing = false;
        s->goBack();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"Blank"; }));
        const auto tickets = test::run(HeldTicketStore::instance().load());
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(tickets.front().data["invoiceLines"].size(), std::size_t(1));
    }

    // The shell's back request (Escape, the back arrow, ...) reaches the same leave guard.
    void backRequestGoesThroughTheLeaveGuard()
    {
        QVERIFY(test::demo::signIn(true));
        auto *s = openSale();
        QVERIFY(s);
        addProducts(s, {kTuna});
        inside(s).sender.processing = true;
        QVERIFY(Navigator::instance().requestBack());
        QTRY_COMPARE(toastTexts().value(toastTexts().size() - 1), uiText(u"saleInProgress"_s));
        QCOMPARE(Navigator::instance().currentState(), s);
        inside(s).sender.processing = false;
        QVERIFY(Navigator::instance().requestBack());
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"Blank"; }));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
    }

    // A ticket with stale or odd values restores what it can. Its customer is one the server no
    // longer has, so that no stored record of it (stored whenever the customers' first page comes)
    // stands in for the ticket's address flag.
    void restoreTolerance()
    {
        QVERIFY(test::demo::signIn(true));
        HeldTicket t;
        t.id = QStringLiteral("9_1000000");
        t.createdAt = t.updatedAt = QDateTime::currentDateTime();
        t.data = Json::parse(R"({"customerId":1009999,"customerName":null,"hasLocationBPartner":"yes",
            "invoiceLines":[{"id":1000012,"price":1.35,"quantity":1,"C_Tax_ID":1000000},7,"x"],
            "selectedCategories":[1000001.9,"1000002"],"selectedTax":{"id":999,"name":"Vieja"},
            "payments":{"1000000":"2.00","abc":"1","999":"5","1000001":null},"lockedPayments":"no",
            "unknownKey":{"a":1}})");
        OrderNewPageArgs args;
        args.heldTicket = t;
        auto *s = openSale(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() > 0; }));
        QCOMPARE(s->lineCount(), 1);
        QCOMPARE(s->customerController()->text(), QString());
        QVERIFY(!s->hasLocationBPartner());
        QCOMPARE(s->lookups().salesRepId(), UserData::id);
        QVERIFY(!s->lookups().docActionCode());
        // every id read by the one reader: a number with a fraction, a numeric text
        QCOMPARE(inside(s)._selectedCategories.ids(), (std::vector<qint64>{1000001, 1000002}));
        QCOMPARE(s->lookups().selectedTax()->nameText(), QStringLiteral("Vieja"));
        QCOMPARE(s->taxController()->text(), QStringLiteral("Vieja"));
        QCOMPARE(s->paymentCard()->amountField(kCash)->text(), QStringLiteral("2.00"));
        QCOMPARE(s->paymentCard()->amountField(kCard)->text(), QString());
        QVERIFY(inside(s)._lockedPayments.empty());
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QCOMPARE(s->subtotal(), 1.35);
    }

    // --- QML ---

    void qmlLoadsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("ChangeDialog") << "ChangeDialog";
        QTest::newRow("OrderDetailPage") << "OrderDetailPage";
    }
    void qmlLoadsWithoutWarnings()
    {
        QFETCH(QString, type);
        QVariantMap props;
        if (type == u"ChangeDialog") {
            QVariantMap args;
            args.insert(QStringLiteral("amount"), QStringLiteral("$7.05"));
            props = {{"handle", 1}, {"args", args}, {"state", QVariant::fromValue<QObject *>(nullptr)}};
        } else {
            QVariantMap args;
            args.insert(QStringLiteral("order"), toVariant(Json::parse(R"({"id":1000013,"DocumentNo":"10232"})")));
            auto *state = new OrderDetailPageState(args, this);
            QCOMPARE(state->documentNo(), QStringLiteral("10232"));
            props = {{"state", QVariant::fromValue<QObject *>(state)}, {"args", args}};
        }
        const QStringList warnings = test::loadQmlOffscreen(type, props, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

private:
    // Runs in a child process on its parent's server and data folder: a sale (a new order, or a
    // parked one resumed) sent; the parent kills the process while the server holds the reply.
    [[noreturn]] void sendSaleAndWaitToBeKilled()
    {
        fx = test::startOrderEntryTest();
        Base::url = qEnvironmentVariable(kSaleChildServerEnv);
        if (test::demo::signIn(true)) {
            const bool resumed = qEnvironmentVariable(kSaleChildEnv) == u"resumed";
            auto *s = resumed ? resumedSale({kTuna}) : openSale();
            if (s && !resumed)
                addProducts(s, {kTuna});
            if (s) {
                pay(s, kCash, QStringLiteral("1.44"));
                s->completeSale();
                if (answerDialog(QStringLiteral("ConfirmDialog"), true)) {
                    // the sale in flight runs on until the parent kills this process; the limit
                    // only ends a child whose parent has gone
                    QEventLoop untilKilled;
                    QTimer::singleShot(120000, &untilKilled, &QEventLoop::quit);
                    untilKilled.exec();
                }
            }
        }
        ::_exit(3);
    }
};

VELK_TEST_MAIN(TestCompletion)
#include "test_completion.moc"
