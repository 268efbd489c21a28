// Writes against a server whose answer goes missing after it has committed: every kind of write
// leaves the program once, whatever the connection does.
#include "support/demo.h"
#include "support/demo_terminal.h"
#include "support/sale_maps.h"
#include "support/test_support.h"
#include "support/trapiche_payment.h"

#include "api/session.h"
#include "bpartner/bpartner_requests.h"
#include "closing/close_cash_requests.h"
#include "invoice/invoice_payment_batch.h"
#include "invoice/open_invoices.h"
#include "order/order_processes.h"
#include "sale/sales_order_request.h"
#include "platform/http.h"
#include "platform/http_guards.h"
#include "product/product_requests.h"
#include "sim_windows.h"
#include "simulator.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <functional>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

constexpr qint64 kDraftOrder = 1000012;
constexpr qint64 kInvoice20865 = 1000005;

Json js(const char *text)
{
    return Json::parse(text);
}

SaleRequest cashSale()
{
    SaleRequest a;
    a.customerId = 1000000;
    a.docAction = u"CO"_s;
    a.salesRepId = test::demo::kUser;
    a.lines = test::saleLinesFrom(js(R"([{"M_Product_ID":1000000,"Price":4.25,"PriceList":4.25,"Quantity":1,"C_Tax_ID":1000001,"Description":""}])"));
    a.payments = test::salePaymentsFrom(js(R"([{"PayAmt":4.25,"C_POSTenderType_ID":1000000}])"));
    return a;
}

ProductInput juice()
{
    ProductInput in;
    in.name = u"Jugo de Mango"_s;
    in.price = u"2.50"_s;
    in.productType = u"I"_s;
    in.sku = u"JUG-777"_s;
    in.categoryId = 1000000;
    in.taxCategoryId = 1000000;
    return in;
}

BPartnerInput ana()
{
    BPartnerInput in;
    in.groupId = 1000000;
    in.taxTypeId = 1000000;
    in.customerTypeCode = u"02"_s;
    in.name = u"Ana Once"_s;
    in.taxId = u"8-777-1"_s;
    in.address = u"Calle 50"_s;
    return in;
}

// One kind of write: where it goes, the table it adds a row to, and the call that makes it.
struct WriteKind {
    QByteArray method;
    QString path;
    QString table;
    std::function<void()> make;
};

WriteKind writeKind(const QString &name)
{
    if (name == u"sale")
        return {"POST", u"/api/v1/windows/sales-order"_s, u"C_Order"_s, [] { test::run(postSale(cashSale())); }};
    if (name == u"sale, looked up")
        return {"POST", u"/api/v1/windows/sales-order"_s, u"C_Order"_s, [] {
                    SaleRequest sale = cashSale();
                    sale.orderKey = newOrderKey();
                    const SaleOutcome outcome = test::run(sendSale(sale));
                    QVERIFY(outcome.outcome.isBooked());
                }};
    if (name == u"invoice batch")
        return {"POST", u"/api/v1/batch"_s, u"C_Payment"_s, [] {
                    InvoicePaymentRequest request = test::trapichePayment(10.0);
                    test::run(postInvoicePaymentBatch(std::move(request)));
                }};
    if (name == u"closing draft")
        return {"POST", u"/api/v1/models/QVT_CloseCash"_s, u"QVT_CloseCash"_s, [] {
                    test::run(postNewCloseCash(u"2024-01-05 10:30"_s, test::demo::kUser, test::demo::kTerminal));
                }};
    if (name == u"credit memo")
        return {"POST", u"/api/v1/processes/qvt-invoicecreatecreditmemo"_s, u"C_Invoice"_s,
                [] { test::run(createCreditMemo(kInvoice20865)); }};
    if (name == u"order completion")
        return {"POST", u"/api/v1/processes/orderexecutedocaction"_s, QString(), [] { test::run(docComplete(kDraftOrder)); }};
    if (name == u"product")
        // the product and its price go in one transactional batch
        return {"POST", u"/api/v1/batch"_s, u"M_Product"_s, [] { test::run(postProduct(juice())); }};
    if (name == u"customer")
        // the customer and its address's location record go in one transactional batch
        return {"POST", u"/api/v1/batch"_s, u"C_BPartner"_s, [] { test::run(postBPartner(ana())); }};
    return {};
}

Failure faultNamed(const QString &name)
{
    return name == u"commit then close" ? Failure::commitThenClose() : Failure::lostReply();
}

} // namespace

class TestWrites : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    velksim::Simulator &sim() { return fx->sim(); }

private slots:
    void init()
    {
        test::resetProfile();
        fx = std::make_unique<test::SimFixture>();
        QVERIFY(test::demo::signIn(true));
        sim().clearRequests();
    }
    void cleanup() { fx.reset(); }

    // The fault is real: Qt's own client, given the body as bytes, sends a POST twice when the
    // server commits it and closes the connection before answering.
    void plainClientSendsTwice()
    {
        sim().failNext("POST", u"/api/v1/models/C_BPartner"_s, Failure::commitThenClose());
        const size_t before = sim().table(u"C_BPartner"_s).size();
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(sim().baseUrl() + u"/api/v1/models/C_BPartner"_s));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", Token::auth->toUtf8());
        std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray(R"({"Name":"Dos veces"})")));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, velk::test::kEventWaitMs));
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_BPartner"_s, "POST"), 2);
        QCOMPARE(sim().table(u"C_BPartner"_s).size(), before + 2);
    }

    // Every write of the program, its answer lost after the server committed it: one request,
    // one record, and the outcome is a lost connection, never a status.
    void writeLeavesOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        for (const char *kind : {"sale", "invoice batch", "closing draft", "credit memo", "order completion", "product", "customer"})
            for (const char *f : {"commit then close", "lost reply"})
                QTest::addRow("%s, %s", kind, f) << QString::fromLatin1(kind) << QString::fromLatin1(f);
    }
    void writeLeavesOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        const WriteKind w = writeKind(kind);
        const size_t before = w.table.isEmpty() ? 0 : sim().table(w.table).size();
        sim().failNext(w.method, w.path, faultNamed(fault));
        w.make();
        QCOMPARE(sim().countRequests(w.path, w.method), 1);
        if (!w.table.isEmpty())
            QCOMPARE(sim().table(w.table).size(), before + 1);
        else
            QCOMPARE(sim().table(u"C_Order"_s).get(kDraftOrder)->at("DocStatus"), Json("CO"));
    }

    // Every write of the program, its answer held back by the server far beyond the write's
    // deadline (committed at once, or held before it ran): the write ends at its deadline, once,
    // and whatever the caller does next (a look-up by its key) ends too.
    void writeEndsAtItsDeadline_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("committed");
        for (const char *kind : {"sale", "invoice batch", "closing draft", "credit memo", "order completion", "product", "customer"})
            for (const bool committed : {true, false})
                QTest::addRow("%s, %s", kind, committed ? "committed, reply held" : "held before it ran")
                    << QString::fromLatin1(kind) << committed;
    }
    void writeEndsAtItsDeadline()
    {
        QFETCH(QString, kind);
        QFETCH(bool, committed);
        const int deadline = http::writeDeadlineMs;
        const int saleWait = saleAnswerWaitMs;
        const auto restore = qScopeGuard([deadline, saleWait] {
            http::writeDeadlineMs = deadline;
            saleAnswerWaitMs = saleWait;
        });
        http::writeDeadlineMs = 1500;
        saleAnswerWaitMs = 1500;
        const WriteKind w = writeKind(kind);
        const size_t before = w.table.isEmpty() ? 0 : sim().table(w.table).size();
        sim().failNext(w.method, w.path, committed ? Failure::slowReply(600000) : Failure::drop(600000));
        w.make();
        QCOMPARE(sim().countRequests(w.path, w.method), 1);
        QCOMPARE(sim().countAnswered(w.path, w.method), 0); // ended by the client, not the server
        if (!w.table.isEmpty())
            QCOMPARE(sim().table(w.table).size(), before + (committed ? 1 : 0));
    }

    // The request layer on its own: a write without a deadline of its own ends at the layer's,
    // as a time-out said in whole seconds; a deadline of its own wins; a read is not bound by it.
    void writeDeadlineInTheLayer()
    {
        const int deadline = http::writeDeadlineMs;
        const auto restore = qScopeGuard([deadline] { http::writeDeadlineMs = deadline; });
        http::writeDeadlineMs = 1200;
        http::Request r;
        r.method = "PUT";
        r.url = sim().baseUrl() + u"/api/v1/models/C_BPartner/1000004"_s;
        r.headers = http::withAuth(Token::auth);
        r.body = QByteArray(R"({"Name2":"Tarde"})");
        sim().failNext("PUT", u"/api/v1/models/C_BPartner"_s, Failure::slowReply(600000));
        const http::Response late = test::run(http::send(r));
        QCOMPARE(late.transport, http::Transport::TimedOut);
        QCOMPARE(late.transportMessage, u"El servidor no respondió en 2 segundos."_s);

        r.timeoutMs = 30000; // its own, longer than the layer's: the reply comes within it
        sim().failNext("PUT", u"/api/v1/models/C_BPartner"_s, Failure::slowReply(2500));
        const http::Response own = test::run(http::send(r));
        QCOMPARE(own.status, 200);

        http::Request read;
        read.url = sim().baseUrl() + u"/api/v1/models/C_BPartner/1000004"_s;
        read.headers = http::withAuth(Token::auth);
        sim().failNext("GET", u"/api/v1/models/C_BPartner"_s, Failure::delay(2500));
        QCOMPARE(test::run(http::send(read)).status, 200);
    }

    // A sale and an invoice payment refused for a session the server let expire (401): the
    // session is renewed, the write looked up by its key with the new token and, not there,
    // sent once more under the same key: one record each, and no message of failure.
    void writeRefusedForItsSessionGoesOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("expireAll");
        // the sale is the first request after the expiry; the payment reads its set-up first, so
        // the server refuses the batch itself
        QTest::newRow("sale, every token expired") << u"sale, looked up"_s << true;
        QTest::newRow("invoice batch refused for its token") << u"invoice batch"_s << false;
    }
    void writeRefusedForItsSessionGoesOnce()
    {
        QFETCH(QString, kind);
        QFETCH(bool, expireAll);
        const WriteKind w = writeKind(kind);
        const size_t before = sim().table(w.table).size();
        const int tokens = sim().countRequests(u"/api/v1/auth/tokens"_s, "POST");
        if (expireAll)
            sim().expireAllTokens();
        else
            sim().failNext("POST", w.path,
                           Failure::withStatus(401, R"({"title":"The Token has expired on 2026-12-14T09:00:00Z.","status":401})"));
        w.make();
        QCOMPARE(sim().table(w.table).size(), before + 1);
        QCOMPARE(sim().countRequests(u"/api/v1/auth/tokens"_s, "POST"), tokens + 1);
        const auto posts = sim().requestsTo(w.path, "POST");
        QCOMPARE(posts.size(), size_t(2)); // refused, then sent again
        QCOMPARE(posts[0].body, posts[1].body);
        QVERIFY(posts[0].header("Authorization") != posts[1].header("Authorization"));
    }

    // A customer whose creation's reply went missing, or came back as a proxy's 502 after the
    // commit, is looked up by its key: the creation is reported as made, once. When the look-up
    // cannot be made either, the outcome is said to be unknown, and the next save asks the
    // server first and creates nothing more.
    void customerCreatedOnceAfterAnUnknownOutcome_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("lookUpFails");
        QTest::newRow("dropped after the commit") << u"drop"_s << false;
        QTest::newRow("502 after the commit") << u"502"_s << false;
        QTest::newRow("reply cut halfway") << u"lost reply"_s << false;
        QTest::newRow("dropped, and the look-up fails") << u"drop"_s << true;
        QTest::newRow("502, and the look-up fails") << u"502"_s << true;
    }
    void customerCreatedOnceAfterAnUnknownOutcome()
    {
        QFETCH(QString, fault);
        QFETCH(bool, lookUpFails);
        const QString path = u"/api/v1/models/C_BPartner"_s;
        const QString batch = u"/api/v1/batch"_s;
        const size_t before = sim().table(u"C_BPartner"_s).size();
        sim().failNext("POST", batch,
                       fault == u"drop"  ? Failure::commitThenClose()
                       : fault == u"502" ? Failure::afterCommit(Failure::htmlPage(502))
                                         : Failure::lostReply());
        if (lookUpFails)
            sim().failNext("GET", path, Failure::withStatus(503));
        BPartnerInput in = ana();
        in.taxId.clear(); // the look-up is the first read of the customers
        in.key = u"7d3c1a52-9e0f-4b6a-8c21-5f4e3d2c1b0a"_s;
        const BPartnerWriteResult first = test::run(postBPartner(in));
        QCOMPARE(sim().table(u"C_BPartner"_s).size(), before + 1);
        QCOMPARE(sim().countRequests(batch, "POST"), 1);
        const std::vector<Json> rows = sim().table(u"C_BPartner"_s).all();
        std::optional<qint64> createdId;
        for (const Json &row : rows)
            if (jsonString(row, "uid") == in.key)
                createdId = jsonInt(row, "id");
        QVERIFY(createdId);
        if (!lookUpFails) {
            QVERIFY(first.outcome.isBooked());
            QCOMPARE(jsonInt(first.bpartner, "id"), createdId);
            return;
        }
        QVERIFY(!first.outcome.isBooked());
        QVERIFY(first.outcome.isUnknown());
        QVERIFY2(first.outcome.sentence().contains(u"Guardar lo consulta de nuevo"_s), qPrintable(first.outcome.sentence()));
        // saving again, as the form does: asked first, found, nothing sent again
        in.keyMayBeBooked = true;
        const BPartnerWriteResult second = test::run(postBPartner(in));
        QVERIFY(second.outcome.isBooked());
        QCOMPARE(jsonInt(second.bpartner, "id"), createdId);
        QCOMPARE(sim().countRequests(batch, "POST"), 1);
        QCOMPARE(sim().table(u"C_BPartner"_s).size(), before + 1);
    }

    // The server keeps the key a client gives an order in its UU column, and its unique index
    // refuses a second order with the same key; a filter finds the order by it.
    void orderKeyIsUnique()
    {
        const QString key = u"4f5e2a10-7c1b-4d8e-9a61-0b2c3d4e5f60"_s;
        const size_t before = sim().table(u"C_Order"_s).size();
        Json body = buildSalesOrderRequest(cashSale(), test::demo::terminal(true));
        body["C_Order_UU"] = ustr(key);
        http::Request r;
        r.method = "POST";
        r.url = sim().baseUrl() + kSalesOrderWindowPath;
        r.headers = http::withAuth(Token::auth);
        r.body = QByteArray::fromStdString(body.dump());
        const http::Response first = test::run(http::send(r));
        QCOMPARE(first.status, 201);
        QCOMPARE(first.json()["uid"], Json(ustr(key)));
        const http::Response second = test::run(http::send(r));
        QCOMPARE(second.status, 500);
        QVERIFY(second.json()["detail"].get<std::string>().find("c_order_uu_idx") != std::string::npos);
        QCOMPARE(sim().table(u"C_Order"_s).size(), before + 1);
        QVERIFY(sim().windows().lastIgnoredKeys().isEmpty());

        http::Request find;
        find.url = sim().baseUrl() + u"/api/v1/models/C_Order"_s;
        find.headers = http::withAuth(Token::auth);
        find.query = {{u"$filter"_s, u"C_Order_UU eq '"_s + key + u"'"_s}};
        const Json found = test::run(http::send(find)).json();
        QCOMPARE(found["row-count"], Json(1));
        QCOMPARE(found["records"][0]["uid"], Json(ustr(key)));
    }

    // The request layer on its own: a write whose answer never comes ends as a lost connection,
    // and a read on the same server is sent again by Qt and answered.
    void lostWriteIsLostNotRepeated()
    {
        sim().failNext("POST", u"/api/v1/models/C_BPartner"_s, Failure::commitThenClose());
        http::Request r;
        r.method = "POST";
        r.url = sim().baseUrl() + u"/api/v1/models/C_BPartner"_s;
        r.headers = http::withAuth(Token::auth);
        r.body = QByteArray(R"({"Name":"Una vez"})");
        const http::Response res = test::run(http::send(r));
        QCOMPARE(res.transport, http::Transport::Lost);
        QCOMPARE(res.status, 0);
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_BPartner"_s, "POST"), 1);

        // an answer cut off halfway is lost too, whatever its status said
        sim().failNext("POST", u"/api/v1/models/C_BPartner"_s, Failure::lostReply());
        const http::Response cut = test::run(http::send(r));
        QCOMPARE(cut.transport, http::Transport::Lost);
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_BPartner"_s, "POST"), 2);

        // an empty body leaves once too, and an answered write reads as usual
        r.method = "PUT";
        r.url = sim().baseUrl() + u"/api/v1/models/C_BPartner/1000004"_s;
        r.body = QByteArray();
        sim().failNext("PUT", u"/api/v1/models/C_BPartner"_s, Failure::commitThenClose());
        QCOMPARE(test::run(http::send(r)).transport, http::Transport::Lost);
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_BPartner/1000004"_s, "PUT"), 1);
        r.body = QByteArray(R"({"Name2":"Otra"})");
        const http::Response ok = test::run(http::send(r));
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.json()["Name2"], Json("Otra"));
    }
};

VELK_TEST_MAIN(TestWrites)
#include "test_writes.moc"
