// One shop clock: every time shown or printed, and every date sent, on the clock the server
// writes its own times with, whatever the terminal's zone.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "app/formatters.h"
#include "app/navigator.h"
#include "auth/session_config.h"
#include "cache/held_ticket_store.h"
#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_page_state.h"
#include "closing/close_cash_requests.h"
#include "history/history_rules.h"
#include "history/order_history_query.h"
#include "history/order_list_page_state.h"
#include "invoice/invoice_payment_batch.h"
#include "invoice/invoice_receipts_query.h"
#include "invoice/invoice_values.h"
#include "invoice/open_invoices.h"
#include "order/held_ticket_page_state.h"
#include "order/order_fetch.h"
#include "order/order_processes.h"
#include "order/order_requests.h"
#include "order/order_totals.h"
#include "sale/sales_order_request.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "printing/close_cash_report.h"
#include "printing/invoice_payment_receipt_pdf.h"
#include "printing/pos_ticket.h"
#include "shell/menu_drawer_state.h"
#include "sim_store.h"
#include "simulator.h"

#include <QScopeGuard>
#include <QTimeZone>

#include <memory>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kTrapiche = 1000007; // open invoices, a location with an address
constexpr qint64 kBank = 1000000;
constexpr qint64 kCreditedInvoice = 1000000; // a completed customer invoice, not credited
const QString kCloseCash = u"/api/v1/models/QVT_CloseCash"_s;

// The lines of a paper that start with `start`.
QStringList linesOf(const QByteArray &pdf, const QString &start)
{
    QStringList out;
    for (const QString &line : test::ReadBack(pdf).lines())
        if (line.trimmed().startsWith(start))
            out << line.trimmed();
    return out;
}

// Both papers of a receipt, the roll's then the page's.
QStringList receiptLines(const InvoicePaymentReceipt &r, const QString &start)
{
    return linesOf(test::run(generateInvoicePaymentPOSTicket(r)), start) + linesOf(test::run(generateInvoicePaymentReceipt(r)), start);
}

QStringList closingLines(const Json &record, const QString &start)
{
    return linesOf(test::run(generateCloseCashPOSTicket(record)), start) + linesOf(test::run(generateCloseCashCartaTicket(record)), start);
}

// The simulator's server kept in New York's zone, which keeps daylight saving, and both clocks
// at 00:20 there on 15 July of next year (04:20 UTC), the terminal's `ahead` seconds off; Panama
// and the real clocks again when it goes.
struct NewYorkInJuly {
    velksim::Simulator &sim;
    const QTimeZone zone{"America/New_York"};
    const int year = QDate::currentDate().year() + 1;
    const QDateTime now{QDate(year, 7, 15), QTime(0, 20), zone};

    NewYorkInJuly(velksim::Simulator &simulator, int ahead) : sim(simulator)
    {
        velksim::Database::setServerZone(zone);
        sim.setClock([at = now] { return at.toUTC(); });
        Clock::set([at = now, ahead] { return at.toUTC().addSecs(ahead); });
    }
    ~NewYorkInJuly()
    {
        velksim::Database::setServerZone(QTimeZone());
        sim.setClock([] { return QDateTime::currentDateTimeUtc(); });
    }
};

} // namespace

class TestShopClock : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SimFixture> m_fixture;
    velksim::Simulator &sim() { return m_fixture->sim(); }

    // Each test zone with the terminal's clock 90 s fast, and a day behind.
    static void zonesAndTerminalClocks()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("ahead"); // the terminal's clock ahead of the server's, in seconds
        for (const QByteArray &zone : test::InZone::testZones()) {
            QTest::newRow(qPrintable(QString::fromLatin1(zone) + u", terminal 90 s fast"_s)) << zone << 90;
            QTest::newRow(qPrintable(QString::fromLatin1(zone) + u", terminal a day behind"_s)) << zone << -86400;
        }
    }

    static void zones()
    {
        QTest::addColumn<QByteArray>("zone");
        for (const QByteArray &zone : test::InZone::testZones())
            QTest::newRow(zone.constData()) << zone;
    }

    // A payment of 10.00 in cash on Trapiche's first open invoice, by the demo user; none when
    // the customer or an open invoice is missing.
    std::optional<InvoicePaymentRequest> trapichePayment()
    {
        const auto customers = test::run(fetchBPartner(u"Trapiche"_s, std::nullopt));
        const auto customer = std::find_if(customers.begin(), customers.end(),
                                           [](const Json &c) { return jsonInt(c, "id") == kTrapiche; });
        std::vector<Json> invoices = test::run(fetchCompletedCustomerInvoices(kTrapiche));
        if (customer == customers.end() || invoices.empty())
            return std::nullopt;
        invoices.resize(1);
        invoices[0]["amountToPay"] = 10.0;
        InvoicePaymentRequest request;
        request.customerId = kTrapiche;
        request.bankAccountId = kBank;
        request.invoices = readInvoicesToSettle(invoices);
        request.organizationId = test::demo::kBellaVista;
        request.paymentLines = readInvoicePaymentLines(Json::parse(R"([{"id":1000000,"name":"Efectivo","tenderTypeID":"X","amount":10.0}])"));
        request.terminalId = test::demo::kTerminal;
        request.salesRepId = test::demo::kUser;
        request.salesRepName = u"demo"_s;
        request.customerName = jsonAsText(*customer, "name").value_or(QString());
        request.customerTaxId = jsonAsText(*customer, "TaxID").value_or(QString());
        request.customerAddress = jsonAsText(*customer, "locationName").value_or(QString());
        return request;
    }

    // The dates the last payment batch sent ("DateTrx", "DateAcct" of its operations).
    QStringList sentPaymentDates()
    {
        QStringList dates;
        if (const auto sent = sim().lastRequest(u"/api/v1/batch"_s, "POST"))
            for (const Json &op : Json::parse(sent->body.toStdString()))
                for (const char *key : {"DateTrx", "DateAcct"})
                    if (const Json *b = member(op, "body"); b && b->contains(key))
                        dates << qstr((*b)[key].get<std::string>());
        return dates;
    }

    // Trapiche's payment made: the result and the dates it sent.
    std::pair<InvoicePaymentBatchResult, QStringList> payAnInvoice()
    {
        const std::optional<InvoicePaymentRequest> request = trapichePayment();
        if (!request)
            return {};
        const InvoicePaymentBatchResult paid = test::run(postInvoicePaymentBatch(*request));
        return {paid, sentPaymentDates()};
    }

    // At 00:20 in July on the server's clock the shop's day is that day, and so is a payment's:
    // the dates it sends, and its receipt's time on both papers.
    void paymentOnTheShopsDay(const QDateTime &now)
    {
        QCOMPARE(shopToday(), now.date());
        const QString clock = now.toString(u"dd/MM/yyyy"_s) + u" 12:20 AM"_s;
        QCOMPARE(formatDateTimeUI(now), clock);
        const auto [paid, sentDates] = payAnInvoice();
        QVERIFY2(paid.outcome.isBooked() && paid.receipt, qPrintable(paid.outcome.sentence()));
        QVERIFY(!sentDates.isEmpty());
        QCOMPARE(sentDates, QStringList(sentDates.size(), now.date().toString(Qt::ISODate)));
        QCOMPARE(receiptLines(*paid.receipt, u"Fecha:"_s), QStringList(2, u"Fecha: "_s + clock));
    }

    // The receipt of that allocation as the history reads it back from the server.
    std::optional<InvoicePaymentReceipt> reprintOf(qint64 allocationId)
    {
        const PagedResult<InvoicePaymentReceipt> receipts = test::run(fetchInvoicePaymentReceiptsPage({}, 0));
        for (const InvoicePaymentReceipt &r : receipts.items)
            if (r.allocationId == allocationId)
                return r;
        return std::nullopt;
    }

private Q_SLOTS:
    void init()
    {
        test::resetProfile();
        m_fixture = std::make_unique<test::SimFixture>();
    }
    void cleanup()
    {
        Navigator::instance().clear();
        Clock::reset();
        m_fixture.reset();
    }

    // The sign-in learns the offset the server writes its times with; until then, and after a
    // sign-out, the terminal's zone stands in. A time ending in "Z" teaches nothing: older
    // servers write their local time so.
    void learnedAtSignIn_data() { zones(); }
    void learnedAtSignIn()
    {
        QFETCH(QByteArray, zone);
        test::InZone in(zone);
        const QDateTime instant(QDate(2026, 12, 15), QTime(21, 16), Qt::UTC);
        QVERIFY(!ShopClock::offsetSeconds);
        QCOMPARE(shopOffsetAt(instant), instant.toLocalTime().offsetFromUtc());
        learnShopClock(Json{{"Updated", "2026-12-15T21:16:00Z"}, {"Created", "2026-12-15T21:16:00z"}});
        QVERIFY(!ShopClock::offsetSeconds);
        QVERIFY(test::demo::signIn(true));
        QCOMPARE(ShopClock::offsetSeconds, std::optional<int>(-5 * 3600));
        QCOMPARE(formatDateTimeUI(instant), u"15/12/2026 04:16 PM"_s);
        QCOMPARE(shopWallClock(QDate(2026, 12, 15), QTime(16, 16)), instant);
        SessionReset::everything();
        QVERIFY(!ShopClock::offsetSeconds);
    }

    // A sale, a payment and its receipt fresh and reprinted, a held ticket, a closing's two
    // ends and the closings list, on screen and on paper: one clock text in every zone of the
    // terminal, and the payment dated on the shop's day. The moment is 16:16 in the shop
    // (UTC-5), already the next day in Tokyo; two days ahead, after every seeded record.
    void oneClockInEveryZone_data() { zones(); }
    void oneClockInEveryZone()
    {
        QFETCH(QByteArray, zone);
        test::InZone in(zone);
        const QDate day = QDate::currentDate().addDays(2);
        const QString dayText = day.toString(u"dd/MM/yyyy"_s);
        const QDateTime server(day, QTime(21, 16, 7), Qt::UTC);
        sim().setClock([server] { return server; });
        Clock::set([server] { return server; });
        const auto restore = qScopeGuard([this] { sim().setClock([] { return QDateTime::currentDateTimeUtc(); }); });
        QVERIFY(test::demo::signIn(true));
        const QString clock = dayText + u" 04:16 PM"_s;

        // a sale: its card in the history and its printed ticket
        const SaleRequest sale = test::demoCashSale();
        const SaleOutcome sold = test::run(postSale(sale));
        QVERIFY2(sold.outcome.isBooked(), qPrintable(sold.outcome.sentence()));
        const qint64 orderId = sold.orderId.value();
        const auto order = test::run(fetchOrderById(orderId));
        QVERIFY(order);
        QVERIFY2(linesOf(test::run(generatePOSTicket(*order, soldDocumentFigures(*order))), u"Fecha"_s).join(u'|').contains(clock),
                 qPrintable(linesOf(test::run(generatePOSTicket(*order, soldDocumentFigures(*order))), u"Fecha"_s).join(u'|')));
        const PagedResult<BookedOrder> orders = test::run(fetchOrdersPage({}, 0));
        const auto listed = std::find_if(orders.items.begin(), orders.items.end(),
                                         [orderId](const BookedOrder &o) { return o.id() == orderId; });
        QVERIFY(listed != orders.items.end());

        // a payment: the dates it sends, its fresh receipt and the same receipt read back
        std::optional<InvoicePaymentRequest> request = trapichePayment();
        QVERIFY(request);
        const auto reps = test::run(fetctSalesRep());
        const auto rep = std::find_if(reps.begin(), reps.end(), [](const SalesRepRecord &r) { return r.id == test::demo::kUser; });
        QVERIFY(rep != reps.end());
        request->salesRepId = rep->id;
        request->salesRepName = rep->name;
        QVERIFY(!request->customerAddress.isEmpty());
        const InvoicePaymentBatchResult paid = test::run(postInvoicePaymentBatch(*request));
        QVERIFY2(paid.outcome.isBooked() && paid.receipt, qPrintable(paid.outcome.sentence()));
        const QStringList sentDates = sentPaymentDates();
        QVERIFY(sentDates.size() >= 4);
        QCOMPARE(sentDates, QStringList(sentDates.size(), day.toString(Qt::ISODate)));
        // a credit memo sends its dates too
        QVERIFY(test::run(createCreditMemo(kCreditedInvoice)).isBooked());
        const Json memo = Json::parse(sim().lastRequest(u"/api/v1/processes/qvt-invoicecreatecreditmemo"_s, "POST")->body.toStdString());
        QCOMPARE(memo["DateInvoiced"], Json(ustr(day.toString(Qt::ISODate))));
        QCOMPARE(memo["DateAcct"], Json(ustr(day.toString(Qt::ISODate))));

        const InvoicePaymentReceipt fresh = *paid.receipt;
        const PagedResult<InvoicePaymentReceipt> receipts = test::run(fetchInvoicePaymentReceiptsPage({}, 0));
        const auto reprint = std::find_if(receipts.items.begin(), receipts.items.end(),
                                          [&fresh](const InvoicePaymentReceipt &r) { return r.allocationId == fresh.allocationId; });
        QVERIFY(reprint != receipts.items.end());
        for (const InvoicePaymentReceipt *r : {&fresh, &*reprint})
            QCOMPARE(receiptLines(*r, u"Fecha:"_s), QStringList(2, u"Fecha: "_s + clock));
        // the reprint names the representative and the address as the fresh one does
        for (const QString &start : {u"Representante:"_s, u"Dirección:"_s}) {
            QCOMPARE(receiptLines(*reprint, start), receiptLines(fresh, start));
            QCOMPARE(receiptLines(fresh, start).size(), 2);
        }
        QCOMPARE(receiptLines(fresh, u"Representante:"_s).value(0), u"Representante: "_s + rep->name);

        // the history's cards: the sale and both forms of the receipt, newest first
        HistoryEntriesModel model;
        model.setEntries(mergeHistoryEntries({BookedOrder(*listed)}, {*reprint}), true);
        QCOMPARE(model.rowCount(), 2);
        for (int row = 0; row < 2; ++row)
            QCOMPARE(model.index(row).data(HistoryEntriesModel::DateRole).toString(), clock);
        model.setEntries(mergeHistoryEntries({BookedOrder(*listed)}, {fresh}), true);
        for (int row = 0; row < 2; ++row)
            QCOMPARE(model.index(row).data(HistoryEntriesModel::DateRole).toString(), clock);

        // a held ticket, made on the terminal's clock and stored with its offset
        HeldTicket held;
        held.id = u"1_1000000"_s;
        held.createdAt = held.updatedAt = server.toLocalTime();
        held.data = Json{{"isRefund", false}, {"total", 4.33}, {"customerName", "Ana"}};
        test::run(HeldTicketStore::instance().save(held));
        QVERIFY(Preferences::instance().getString(HeldTicketStore::storageKey()).value_or(QString()).contains(u"16:16:07.000-05:00"_s));
        HeldTicketPageState heldPage;
        QVERIFY(test::settle([&] { return heldPage.cards().size() == 1; }));
        QCOMPARE(heldPage.cards().value(0).toMap().value(u"updatedText"_s).toString(), clock);

        // a closing from an hour before, stored with "Z", and the closing made now from the menu
        sim().table(u"QVT_CloseCash"_s).insert(Json{{"AD_Org_ID", 1000000}, {"C_POS_ID", test::demo::kTerminal},
                                                    {"SalesRep_ID", test::demo::kUser}, {"DocStatus", "CO"},
                                                    {"Processed", true}, {"DateFrom", ustr(day.toString(Qt::ISODate) + u"T19:00:00Z"_s)},
                                                    {"DateTrx", ustr(day.toString(Qt::ISODate) + u"T20:16:05Z"_s)}});
        Navigator::instance().clear();
        MenuDrawerState menu;
        menu.activate(u"closeCash"_s);
        QVERIFY(test::settle([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"_s; }, velk::test::kEventWaitMs));
        const qint64 closingId = Navigator::instance().routes().last().args.value(u"Record_ID"_s).toLongLong();
        QVERIFY(closingId > 0);
        QCOMPARE(test::run(updateCloseCashStatus(closingId))["success"], Json(true));
        const QString from = dayText + u" 03:16:05 PM"_s, to = dayText + u" 04:16:07 PM"_s;
        CloseCashDetailPageState detail(QVariantMap{{u"Record_ID"_s, closingId}});
        QVERIFY(test::settle([&] { return !detail.isLoading(); }));
        QCOMPARE(detail.view()["dateFrom"].toString(), from);
        QCOMPARE(detail.view()["dateTrx"].toString(), to);
        QCOMPARE(detail.view()["period"].toString(), from + u" – "_s + to);
        const auto record = test::run(fetchCloseCash(closingId));
        QVERIFY(record);
        QCOMPARE(closingLines(*record, u"Fecha"_s).filter(to).size(), 2);
        QCOMPARE(closingLines(*record, u"Desde"_s).filter(from).size(), 2);

        // the closings list: newest first by the instant, whatever offset each was written with
        CloseCashRecordsModel list;
        list.setRows(test::run(fetchRecords(true)));
        QVERIFY(list.rowCount() >= 2);
        QCOMPARE(list.data(list.index(0), CloseCashRecordsModel::DatesRole).toString(), to + u" / "_s + from);
        QCOMPARE(list.data(list.index(1), CloseCashRecordsModel::DatesRole).toString(), from + u" / "_s + dayText + u" 02:00:00 PM"_s);
    }

    // Every date sent and every "today" is the shop's day on the server's clock, whatever the
    // terminal's clock says: a minute before midnight in the shop with the terminal 90 s fast, or
    // with the terminal a day behind, the payment is dated the shop's day and its fresh receipt
    // shows the same time as the one read back from the server.
    void dayOnTheServersClock_data() { zonesAndTerminalClocks(); }
    void dayOnTheServersClock()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, ahead);
        test::InZone in(zone);
        const QDate day = QDate::currentDate().addDays(2);
        const QDateTime server = QDateTime(day, QTime(23, 59, 0), QTimeZone(-5 * 3600)).toUTC();
        sim().setClock([server] { return server; });
        Clock::set([server, ahead] { return server.addSecs(ahead); });
        const auto restore = qScopeGuard([this] { sim().setClock([] { return QDateTime::currentDateTimeUtc(); }); });
        QVERIFY(test::demo::signIn(true));
        QCOMPARE(shopToday(), day);
        const auto [paid, sentDates] = payAnInvoice();
        QVERIFY2(paid.outcome.isBooked() && paid.receipt, qPrintable(paid.outcome.sentence()));
        QVERIFY(sentDates.size() >= 4);
        QCOMPARE(sentDates, QStringList(sentDates.size(), day.toString(Qt::ISODate)));
        const auto reprint = reprintOf(paid.receipt->allocationId);
        QVERIFY(reprint);
        const QString clock = day.toString(u"dd/MM/yyyy"_s) + u" 11:59 PM"_s;
        QCOMPARE(receiptLines(*paid.receipt, u"Fecha:"_s), QStringList(2, u"Fecha: "_s + clock));
        QCOMPARE(receiptLines(*reprint, u"Fecha:"_s), receiptLines(*paid.receipt, u"Fecha:"_s));
        // a credit memo is dated the shop's day too
        QVERIFY(test::run(createCreditMemo(kCreditedInvoice)).isBooked());
        const Json memo = Json::parse(sim().lastRequest(u"/api/v1/processes/qvt-invoicecreatecreditmemo"_s, "POST")->body.toStdString());
        QCOMPARE(memo["DateInvoiced"], Json(ustr(day.toString(Qt::ISODate))));
    }

    // A server that keeps daylight saving writes each instant with that instant's own offset
    // ("-05:00" in January, "-04:00" in July). The program follows the offsets as they come, not
    // the one learned at the sign-in from a record written in winter: January's and July's sales
    // show the server's own clock readings, and a payment at 00:20 in July is dated that day.
    void daylightSavingServer_data() { zones(); }
    void daylightSavingServer()
    {
        QFETCH(QByteArray, zone);
        test::InZone in(zone);
        const NewYorkInJuly server(sim(), 0);
        const int year = server.year;
        const QTimeZone newYork = server.zone;
        const QDateTime now = server.now;
        // the user's record last written in January: the sign-in learns winter's offset from it
        const QDateTime january(QDate(year, 1, 15), QTime(10, 0), newYork);
        sim().table(u"AD_User"_s).update(test::demo::kUser, Json{{"Created", january.toMSecsSinceEpoch()}, {"Updated", january.toMSecsSinceEpoch()}});
        // two sales of the terminal: one on a January morning, one late on the evening before now
        const QDateTime july(QDate(year, 7, 14), QTime(23, 50), newYork);
        auto &orders = sim().table(u"C_Order"_s);
        QStringList numbers;
        for (const QDateTime &when : {january, july}) {
            Json o = *orders.get(1000000);
            for (const char *key : {"id", "uid"})
                o.erase(key);
            const QString number = u"DST-"_s + when.toString(u"MMdd"_s);
            o["DocumentNo"] = ustr(number);
            for (const char *key : {"Created", "Updated", "DateOrdered", "DatePromised"})
                o[key] = when.toMSecsSinceEpoch();
            orders.insert(o);
            numbers << number;
        }
        QVERIFY(test::demo::signIn(true));
        QCOMPARE(ShopClock::offsetSeconds, std::optional<int>(-5 * 3600)); // January's, from the user's record

        // the history: each sale at its own clock reading
        HistorySearchCriteria criteria;
        criteria.documentText = u"DST-"_s;
        const PagedResult<BookedOrder> page = test::run(fetchOrdersPage(criteria, 0));
        HistoryEntriesModel model;
        model.setEntries(mergeHistoryEntries(page.items, {}), true);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data(HistoryEntriesModel::DateRole).toString(), july.toString(u"dd/MM/yyyy"_s) + u" 11:50 PM"_s);
        QCOMPARE(model.index(1).data(HistoryEntriesModel::DateRole).toString(), january.toString(u"dd/MM/yyyy"_s) + u" 10:00 AM"_s);

        // now: the shop's day is the 15th of July, and a payment is dated so
        paymentOnTheShopsDay(now);
        if (QTest::currentTestFailed())
            return;
        // a reading of the shop's wall clock in July and in January names the instant of each season
        QCOMPARE(shopWallClock(QDate(year, 7, 15), QTime(0, 20)), now);
        QCOMPARE(shopWallClock(QDate(year, 1, 15), QTime(10, 0)), january);
    }

    // Right after a sign-in on a server in a zone that keeps daylight saving, before any record
    // written near now is read, the offset of now is its zone's at the server's clock: the zone
    // the offsets of its records tell (the terminal's record written last August at "-04:00",
    // the seeded ones in December at "-05:00"), never the offset of the nearest record read,
    // however old (the user's, written in January). A payment at 00:20 in July is dated that
    // day, and today is that day, whatever the terminal's zone and clock.
    void offsetOfNowFromTheServersZone_data() { zonesAndTerminalClocks(); }
    void offsetOfNowFromTheServersZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, ahead);
        test::InZone in(zone);
        const NewYorkInJuly server(sim(), ahead);
        const int year = server.year;
        const QTimeZone newYork = server.zone;
        const QDateTime now = server.now;
        const QDateTime january(QDate(year, 1, 15), QTime(10, 0), newYork);
        sim().table(u"AD_User"_s).update(test::demo::kUser, Json{{"Created", january.toMSecsSinceEpoch()}, {"Updated", january.toMSecsSinceEpoch()}});
        const QDateTime august(QDate(year - 1, 8, 20), QTime(9, 30), newYork);
        sim().table(u"C_POS"_s).update(test::demo::kTerminal, Json{{"Created", august.toMSecsSinceEpoch()}, {"Updated", august.toMSecsSinceEpoch()}});
        QVERIFY(test::demo::signIn(true));
        QCOMPARE(ShopClock::offsetSeconds, std::optional<int>(-5 * 3600)); // January's, from the user's record
        QCOMPARE(ServerClock::offsetNear(Base::url.value_or(QString()), now), std::optional<int>(-5 * 3600)); // the nearest

        QCOMPARE(shopOffsetAt(now), -4 * 3600);
        paymentOnTheShopsDay(now);
        if (QTest::currentTestFailed())
            return;
        // January's and August's moments keep their own offsets
        QCOMPARE(shopOffsetAt(january), -5 * 3600);
        QCOMPARE(shopOffsetAt(august), -4 * 3600);
        QCOMPARE(shopWallClock(QDate(year, 7, 15), QTime(0, 20)), now);
    }

    // The zones a server's written offsets fit: where they all agree, their offset; where
    // moments of one season only fit zones that keep daylight saving and zones that do not,
    // none (the nearest moment's offset stands in, as the README says).
    void zoneFromTheWrittenOffsets()
    {
        const QString server = u"http://127.0.0.1:1"_s;
        ServerClock::forget();
        const auto forget = qScopeGuard([] { ServerClock::forget(); });
        const QTimeZone newYork("America/New_York");
        const QDateTime january(QDate(2027, 1, 15), QTime(10, 0), newYork);
        const QDateTime july(QDate(2027, 7, 15), QTime(0, 20), newYork);
        QCOMPARE(ServerClock::zoneOffsetAt(server, july), std::nullopt); // nothing written yet
        ServerClock::noteOffset(server, january, -5 * 3600);
        QCOMPARE(ServerClock::zoneOffsetAt(server, january), std::optional<int>(-5 * 3600));
        QCOMPARE(ServerClock::zoneOffsetAt(server, july), std::nullopt); // Panama's -05:00, or New York's -04:00
        ServerClock::noteOffset(server, QDateTime(QDate(2026, 8, 20), QTime(9, 30), newYork), -4 * 3600);
        QCOMPARE(ServerClock::zoneOffsetAt(server, july), std::optional<int>(-4 * 3600));
        QCOMPARE(ServerClock::zoneOffsetAt(server, QDateTime(QDate(2027, 12, 1), QTime(12, 0), newYork)), std::optional<int>(-5 * 3600));
        // an offset no zone of the database writes at that moment: no zone, nothing agreed
        ServerClock::noteOffset(server, july, 3 * 3600 + 17 * 60);
        QCOMPARE(ServerClock::zoneOffsetAt(server, july), std::nullopt);
    }

    // The closings list runs newest first by the instant when the server's rows carry
    // different offsets (its own order follows the stored texts).
    void closingsListByInstant()
    {
        test::demo::quickSession(sim(), true);
        sim().failNext("GET", kCloseCash, velksim::Failure::withStatus(200, R"({"records":[
            {"id":1,"DateTrx":"2026-12-15T23:00:00+09:00"},
            {"id":2,"DateTrx":"2026-12-15T16:00:00-05:00"},
            {"id":3},
            {"id":4,"DateTrx":"2026-12-15T20:30:00Z"}]})"));
        QStringList ids;
        for (const Json &row : test::run(fetchRecords(true)))
            ids << QString::number(jsonInt(row, "id").value_or(0));
        QCOMPARE(ids, (QStringList{u"2"_s, u"4"_s, u"1"_s, u"3"_s}));
    }
};

VELK_TEST_MAIN(TestShopClock)
#include "test_shop_clock.moc"
