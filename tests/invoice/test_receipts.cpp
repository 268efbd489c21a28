// Invoice-payment receipts: stored in the history, the receipts query and the receipt's detail
// screen.
#include "support/demo.h"
#include "support/receipt_rows.h"
#include "support/test_support.h"

#include "support/pdf_read_back.h"

#include "api/session.h"
#include "app/bottom_notice.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/toast_message.h"
#include "invoice/invoice_payment_details_page_state.h"
#include "platform/print_service.h"
#include "invoice/invoice_values.h"
#include "invoice/invoice_receipts_query.h"
#include "cache/order_history_repository.h"
#include "printing/invoice_payment_receipt_pdf.h"
#include "simulator.h"

#include <algorithm>
#include <memory>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;
namespace rc = velk::test::receipts;

// QTest stores column values in a QVariant, so Failure has to be known to the meta-type system
// before failures_data() can declare a column of it and failures() can fetch it.
Q_DECLARE_METATYPE(velksim::Failure)

namespace {

// These paths both steer the simulator's faults and pick requests out of its log, so they have to
// match what the query really asks for.
const QString kTraces = u"/api/v1/models/QVT_POSPaymentTrace"_s;
const QString kAllocations = u"/api/v1/models/C_AllocationHdr"_s;
const QString kPayments = u"/api/v1/models/C_Payment"_s;

// Customer ids of the demo data. The names and tax ids in the expected texts further down belong
// to these ids, so a change here needs the same change there.
constexpr qint64 kTrapiche = 1000007;
constexpr qint64 kIstmo = 1000004;
constexpr qint64 kFinalConsumer = 1000000;

// One receipt as a line of text: every field the history shows or prints, amounts to the cent.
QString describe(const InvoicePaymentReceipt &r)
{
    // An invoice becomes number:original:applied and a payment number:method:amount, for example
    // "20867:105.54:30.00" and "R-101:Efectivo:50.00". Both lists keep the receipt's own order, so
    // a reordering fails the comparison too.
    QStringList invoices, payments;
    for (const auto &i : r.invoices)
        invoices << u"%1:%2:%3"_s.arg(i.documentNo, QString::number(i.originalAmount, 'f', 2),
                                      QString::number(i.appliedAmount, 'f', 2));
    for (const auto &p : r.payments)
        payments << u"%1:%2:%3"_s.arg(p.documentNo, p.methodName, QString::number(p.amount, 'f', 2));
    // The parts are number, customer, tax id, representative, terminal, trace state, invoices and
    // payments. A receipt without a terminal id and name gives "-:", which keeps a missing id
    // apart from an id of 0.
    return QStringList{r.displayDocumentNo(), r.customerName, r.customerTaxId,
                       u"%1:%2"_s.arg(r.salesRepId).arg(r.salesRepName),
                       (r.posId ? QString::number(*r.posId) : u"-"_s) + u':' + r.posName,
                       r.hasTraceConflict ? u"conflict"_s : u"ok"_s, invoices.join(u';'), payments.join(u';')}
        .join(u'|');
}

QStringList describeAll(const std::vector<InvoicePaymentReceipt> &receipts)
{
    QStringList out;
    for (const auto &r : receipts)
        out << describe(r);
    return out;
}

// The number of ids an "in (...)" filter names.
int idsInFilter(const QString &filter)
{
    // Counts the comma-separated parts between the first "(" and the last ")", so "in (4,5,6)"
    // gives 3. An empty list would still give 1, because splitting an empty text yields one part.
    // Callers check for " in (" first.
    const qsizetype open = filter.indexOf(u'(');
    return int(filter.mid(open + 1, filter.lastIndexOf(u')') - open - 1).split(u',').size());
}

// The payment stands here once with its full 50.00 although two allocation lines name it; the
// lines' 30.00 and 20.00 show up as the amounts applied to the two invoices.
const QString kSpread = u"ALC-A|Restaurante El Trapiche, S.A.|155669219-2-2015|1000000:Demo Vendedor|1000000:Caja 1 Bella Vista|ok|"
                        u"20867:105.54:30.00;20864:46.87:20.00|R-101:Efectivo:50.00"_s;
// The two lines for invoice 20862 merge into one entry, 10.00 + 5.50 = 15.50. The traces disagree,
// so the receipt is marked as a conflict and carries the representative and terminal of the first
// payment's trace, R-102.
const QString kTwoPayments = u"ALC-B|Distribuidora del Istmo, S.A.|155887048-2-2020|1000001:Distribuidora del Istmo, S.A.|"
                             u"1000000:Caja 1 David|conflict|20862:41.39:15.50|R-102:Tarjeta de Crédito:10.00;R-103:Yappy:5.50"_s;
// This receipt appears when no organisation is asked for and drops out when the criteria name
// Bella Vista.
const QString kOtherOrg = u"ALC-E|Consumidor Final|CF|1000000:Demo Vendedor|1000001:Caja 1 David|ok|20866:20.75:20.75|R-105:Efectivo:20.75"_s;

} // namespace

// Runs the receipts query against a simulated server and the details page against a recording
// printer. Tests fill the server with insertHistory() or insertManyPayments(), read through
// page(), and reach the page state through openDetails(). Expectations compare whole receipts as
// text, so a change in one field shows up in every test that lists it.
class TestReceipts : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SimFixture> m_fixture;
    // Shared with PrintService, which writes to it, while the tests read the recorded jobs and
    // shared files from this end and set its printers and failures.
    std::shared_ptr<RecordingPrintBackend> m_printer;
    // Valid only between init() and cleanup(), which create and destroy the fixture behind it.
    velksim::Simulator &sim() { return m_fixture->sim(); }

    // The receipt of the history with this number, as the server gives it back.
    InvoicePaymentReceipt fetched(const QString &documentNo)
    {
        // The loop binds to a member of the result page() returns, which keeps the whole result
        // alive until the loop ends. The receipt is returned as a copy, so it outlives that
        // result.
        for (const auto &r : page().items)
            if (r.displayDocumentNo() == documentNo)
                return r;
        // QFAIL returns without a value and so cannot be used in a function that returns a
        // receipt. qFatal ends the whole run instead, which is acceptable because a missing
        // receipt means the test data itself is wrong.
        qFatal("no receipt %s", qPrintable(documentNo));
    }
    // The details page opened through the navigator as the history opens it.
    InvoicePaymentDetailsPageState *openDetails(const InvoicePaymentReceipt &receipt)
    {
        // The receipt is handed over in its JSON form, not as an object, so tests that open the
        // page this way also cover writing a receipt out and reading it back.
        registerPageStates();
        Navigator::instance().replaceAll(u"InvoicePaymentDetailsPage"_s,
                                         {{u"receipt"_s, toVariant(receipt.toJson())}});
        // The cast gives null when the navigator ends up on some other state.
        return qobject_cast<InvoicePaymentDetailsPageState *>(Navigator::instance().currentState());
    }
    // Waits for the confirmation and answers it (an invalid value dismisses it).
    void answerConfirmation(const QVariant &answer)
    {
        // Callers start the print task without waiting for it, so the dialog may show only after
        // the event loop has turned. QTRY_COMPARE keeps the loop running until it is there or the
        // time is up.
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        const auto top = Dialogs::instance().top();
        QVERIFY(top);
        QCOMPARE(top->kind, u"WarningConfirmDialog"_s);
        QCOMPARE(top->args.value(u"title"_s).toString(), u"Confirmar imprimir"_s);
        QCOMPARE(top->args.value(u"message"_s).toString(), u"¿Desea imprimir?"_s);
        QCOMPARE(top->args.value(u"icon"_s).toString(), u"print"_s);
        QCOMPARE(top->args.value(u"yesText"_s).toString(), u"Sí"_s);
        QCOMPARE(top->args.value(u"noText"_s).toString(), u"No"_s);
        // Dismissing is a third outcome beside yes and no: it gives the waiting task no choice at
        // all, which is why the answer is a QVariant and not a bool.
        if (answer.isValid())
            Dialogs::instance().answer(answer);
        else
            Dialogs::instance().dismiss();
    }

    PagedResult<InvoicePaymentReceipt> page(HistorySearchCriteria criteria = {}, int skip = 0)
    {
        // Runs the asynchronous query to its end. An error of the query comes out of here as an
        // exception, which failure() relies on.
        return test::run(fetchInvoicePaymentReceiptsPage(std::move(criteria), skip));
    }
    // The failure's message, or "" when the page loads.
    QString failure(HistorySearchCriteria criteria = {})
    {
        // Only the query's own failure type is turned into text. An exception of another type
        // leaves this function and fails the test, so an unexpected error cannot pass for a
        // message.
        try {
            page(std::move(criteria));
        } catch (const InvoicePaymentFailure &e) {
            return e.message();
        }
        return {};
    }

    // Five manual allocations, newest first: a payment spread over two invoices; one invoice paid
    // by two payments whose traces name two representatives and terminals; a payment without a
    // trace; lines without any payment; an allocation of the other organisation.
    void insertHistory()
    {
        using rc::Line;
        // Allocations take the offsets 1 to 5 and payments 101 to 105, so the digits match:
        // payment id + 101 is R-101 and is used by allocation id + 1. Traces and lines refer to
        // payments by these ids.
        const qint64 id = rc::kFirstId;
        rc::insertPayment(sim(), {id + 101, u"R-101"_s, 50.00, 1000000, "X", kTrapiche});
        rc::insertPayment(sim(), {id + 102, u"R-102"_s, 10.00, 1000001, "C", kIstmo});
        rc::insertPayment(sim(), {id + 103, u"R-103"_s, 5.50, 1000003, "A", kIstmo});
        // R-104 is the one payment that gets no trace below, which is what keeps ALC-C out of the
        // history.
        rc::insertPayment(sim(), {id + 104, u"R-104"_s, 3.00, 1000000, "X", kTrapiche});
        rc::insertPayment(sim(), {id + 105, u"R-105"_s, 20.75, 1000000, "X", kFinalConsumer});
        rc::insertTrace(sim(), {id + 101, 1000000, 1000000});
        // A trace names payment, representative and terminal, in that order. This one and the next
        // differ in both of the last two, which produces the conflict of ALC-B.
        rc::insertTrace(sim(), {id + 102, 1000001, 1000000});
        rc::insertTrace(sim(), {id + 103, 1000002, 1000001});
        rc::insertTrace(sim(), {id + 105, 1000000, 1000001});
        // A line holds payment, invoice, customer and amount. The creation time, 14:07 at UTC-5,
        // is what the date tests check as 19:07 UTC and as the printed 02:07 PM.
        rc::insertAllocation(sim(), id + 1, u"ALC-A"_s, u"2026-07-29T14:07:00-05:00"_s,
                             {Line{id + 101, 1000008, kTrapiche, 30.00}, Line{id + 101, 1000004, kTrapiche, 20.00}});
        rc::insertAllocation(sim(), id + 2, u"ALC-B"_s, u"2026-07-29T10:00:00-05:00"_s,
                             {Line{id + 102, 1000001, kIstmo, 10.00}, Line{id + 103, 1000001, kIstmo, 5.50}});
        rc::insertAllocation(sim(), id + 3, u"ALC-C"_s, u"2026-07-28T10:00:00-05:00"_s,
                             {Line{id + 104, 1000009, kTrapiche, 3.00}});
        // A line without a payment id: the allocation belongs to the history on the server but has
        // nothing a receipt could show.
        rc::insertAllocation(sim(), id + 4, u"ALC-D"_s, u"2026-07-28T09:00:00-05:00"_s,
                             {Line{std::nullopt, 1000009, kTrapiche, 2.00}});
        // The last argument puts this allocation in the other organisation; the calls above leave
        // it out and land in Bella Vista.
        rc::insertAllocation(sim(), id + 5, u"ALC-E"_s, u"2026-07-27T09:00:00-05:00"_s,
                             {Line{id + 105, 1000007, kFinalConsumer, 20.75}}, test::demo::kDavid);
    }

    // One allocation paying an invoice with `count` traced payments of 1.00 each.
    void insertManyPayments(int count)
    {
        // All lines name the same invoice, so the result is one receipt with one invoice entry and
        // `count` payments. With 1.00 each, the applied total equals the count.
        std::vector<rc::Line> lines;
        for (int i = 0; i < count; ++i) {
            // The offset of 1000 keeps these payments clear of the ids insertHistory() uses.
            const qint64 pid = rc::kFirstId + 1000 + i;
            rc::insertPayment(sim(), {pid, u"M-%1"_s.arg(i), 1.00, 1000000, "X", kTrapiche});
            rc::insertTrace(sim(), {pid, test::demo::kUser, test::demo::kTerminal});
            lines.push_back({pid, 1000008, kTrapiche, 1.00});
        }
        rc::insertAllocation(sim(), rc::kFirstId + 900, u"ALC-M"_s, u"2026-07-30T08:00:00-05:00"_s, lines);
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: the profile is emptied before a session is set up on the fresh
        // simulator, and the toast history is cleared last so that nothing from the setup counts
        // in the tests that expect no toast.
        test::resetProfile();
        m_fixture = std::make_unique<test::SimFixture>();
        test::demo::quickSession(sim(), true);
        m_printer = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(m_printer);
        ToastMessage::instance().clearHistory();
    }
    void cleanup()
    {
        // The dialogs, the navigator and the print service outlive a single test. They are emptied
        // while the simulator still exists, so no open page or dialog is carried into the next
        // test.
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        PrintService::instance().setBackend(nullptr);
        m_fixture.reset();
    }

    // ------------------------------------------------------------ the query

    void otherStatusAsksNothing()
    {
        insertHistory();
        // The history is filled first so that the empty result comes from the status and not from
        // an empty server. Clearing the log removes the setup's own requests, and the count of 0
        // below then proves that the query sent nothing.
        sim().clearRequests();
        const auto result = page(HistorySearchCriteria{.docStatus = u"DR"_s});
        QVERIFY(result.items.empty());
        QCOMPARE(result.rowCount, 0);
        QCOMPARE(sim().countRequests(u"/api/v1/models"_s), 0);
    }

    void receipts_data()
    {
        // A row names one allocation and its expected text, while the whole history is loaded
        // every time, so the row also shows how that allocation behaves next to the others.
        QTest::addColumn<QString>("documentNo");
        QTest::addColumn<QString>("expected"); // "" when the allocation is left out
        QTest::newRow("one payment spread over two invoices") << u"ALC-A"_s << kSpread;
        QTest::newRow("one invoice paid by two payments, two representatives") << u"ALC-B"_s << kTwoPayments;
        QTest::newRow("payment without trace") << u"ALC-C"_s << QString();
        QTest::newRow("no payment at all") << u"ALC-D"_s << QString();
        QTest::newRow("other organisation") << u"ALC-E"_s << kOtherOrg;
    }

    void receipts()
    {
        QFETCH(QString, documentNo);
        QFETCH(QString, expected);
        insertHistory();
        const auto result = page();
        QCOMPARE(result.rowCount, 3); // the left-out allocations show nothing: not counted
        // Matches are collected in a list, not looked up, so a receipt that came back twice would
        // fail as surely as a missing one.
        QStringList found;
        for (const auto &r : result.items)
            if (r.displayDocumentNo() == documentNo)
                found << describe(r);
        QCOMPARE(found, expected.isEmpty() ? QStringList() : QStringList{expected});
        QCOMPARE(describeAll(result.items), (QStringList{kSpread, kTwoPayments, kOtherOrg})); // newest first
    }

    // The representative by the name the payment screen prints: the user's business partner, not
    // the login the trace names ("demo").
    void representativeNamedAsListed()
    {
        insertHistory();
        QStringList reps;
        for (const auto &r : page().items)
            reps << r.salesRepName;
        // The names follow the page's order: ALC-A, ALC-B, ALC-E. The middle one comes from the
        // first of its two traces.
        QCOMPARE(reps, (QStringList{u"Demo Vendedor"_s, u"Distribuidora del Istmo, S.A."_s, u"Demo Vendedor"_s}));
    }

    void allocationQuery()
    {
        insertHistory();
        sim().clearRequests();
        const auto result = page(HistorySearchCriteria{.organizationId = test::demo::kBellaVista}, 50);
        QVERIFY(result.items.empty());
        // Bella Vista has four allocations, ALC-A to ALC-D. The count stays at 4 because an offset
        // of 50 lies past the end: the page holds no allocation that could be found unprintable
        // and taken off the count.
        QCOMPARE(result.rowCount, 4);
        const auto request = sim().lastRequest(kAllocations, "GET");
        QVERIFY(request);
        // The query is compared as an ordered list of pairs, so an added, missing or reordered
        // parameter fails. The type id in the filter is not given by the criteria; the query reads
        // C_DocType before it asks for the allocations.
        QCOMPARE(request->query, (std::vector<std::pair<QString, QString>>{
                                     {u"$top"_s, u"50"_s},
                                     {u"$skip"_s, u"50"_s},
                                     {u"$filter"_s, u"DocStatus eq 'CO' and IsManual eq true and C_DocType_ID eq 1000014 and AD_Org_ID eq 1000000"_s},
                                     {u"$orderby"_s, u"Created desc"_s},
                                     {u"$expand"_s, u"C_AllocationLine"_s}}));
        // The allocation type is read again for every page.
        page();
        // One read for the page at offset 50 and one for the page just loaded. The next call comes
        // after this count and is not part of it.
        QCOMPARE(sim().countRequests(u"/api/v1/models/C_DocType"_s), 2);
        QCOMPARE(describeAll(page(HistorySearchCriteria{.organizationId = test::demo::kBellaVista}).items),
                 (QStringList{kSpread, kTwoPayments}));
    }

    void noPaymentIds()
    {
        rc::insertAllocation(sim(), rc::kFirstId + 4, u"ALC-D"_s, u"2026-07-28T09:00:00-05:00"_s,
                             {rc::Line{std::nullopt, 1000009, kTrapiche, 2.00}});
        sim().clearRequests();
        const auto result = page();
        QVERIFY(result.items.empty());
        // With no payment id in the whole page the query stops before asking for payments or
        // traces, and the server's count of 1 stands. In receipts() the same allocation sits
        // beside others, the query runs to its end, and the allocation is taken off the count.
        QCOMPARE(result.rowCount, 1);
        QCOMPARE(sim().countRequests(kTraces), 0);
        QCOMPARE(sim().countRequests(kPayments), 0);
    }

    void createdKeepsTheServersClock()
    {
        insertHistory();
        const auto result = page();
        QVERIFY(!result.items.empty());
        // The newest receipt is ALC-A. The checks below pin both halves of the value: the clock
        // and offset as the server wrote them, and the instant, 14:07 at UTC-5 being 19:07 UTC.
        // Converting to local time would keep the instant but lose the clock.
        const QDateTime date = result.items.front().date;
        QCOMPARE(date.time(), QTime(14, 7));
        QCOMPARE(date.date(), QDate(2026, 7, 29));
        QCOMPARE(date.offsetFromUtc(), -5 * 3600);
        QCOMPARE(date.toMSecsSinceEpoch(), QDateTime(QDate(2026, 7, 29), QTime(19, 7), Qt::UTC).toMSecsSinceEpoch());
    }

    void rowCountFromText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rowCount");
        // The count is taken from the text even though the only record has no lines and gives no
        // receipt, so it cannot have come from counting records.
        QTest::newRow("text") << QByteArray(R"({"row-count":"37","records":[{"id":1,"C_AllocationLine":[]}]})") << 37;
        QTest::newRow("number") << QByteArray(R"({"row-count":12,"records":[]})") << 12;
        // The text is no number, so the records are counted instead. The list has three elements,
        // but 7 is not an object and does not count, which leaves 2.
        QTest::newRow("unreadable: the headers received")
            << QByteArray(R"({"row-count":"many","records":[{"id":1},{"id":2},7]})") << 2;
        QTest::newRow("absent, no records") << QByteArray(R"({"page-count":1})") << 0;
    }

    void rowCountFromText()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, rowCount);
        // A "failure" with status 200 replaces the body of the next matching answer, which lets a
        // row feed the query a reply the simulator would not produce itself.
        sim().failNext("GET", kAllocations, Failure::withStatus(200, body));
        const auto result = page();
        QVERIFY(result.items.empty());
        QCOMPARE(result.rowCount, rowCount);
    }

    void chunksOfSeventyFive()
    {
        // 160 ids split into 75, 75 and 10: two full chunks and a partial one, so both the limit
        // and the remainder are covered.
        insertManyPayments(160);
        sim().clearRequests();
        const auto result = page();
        QCOMPARE(result.rowCount, 1);
        QCOMPARE(result.items.size(), size_t(1));
        const auto &r = result.items.front();
        // The chunks' answers have to be joined back into one receipt; losing one would leave 85
        // or 150 payments here.
        QCOMPARE(r.payments.size(), size_t(160));
        QCOMPARE(r.invoices.size(), size_t(1));
        QCOMPARE(r.invoices[0].appliedAmount, 160.00);
        QCOMPARE(r.totalApplied(), 160.00);
        // Every model read in its order, one chunk after the other.
        QStringList sequence;
        // Each model request is reduced to its name and the number of ids it asks for, or "-" when
        // it has no "in (...)" filter. The 15 characters cut off are the length of
        // "/api/v1/models/".
        for (const auto &request : sim().requests())
            if (request.path.startsWith(u"/api/v1/models/"_s))
                sequence << request.path.mid(15) + u':'
                                + (request.hasQuery(u"$filter"_s) && request.queryValue(u"$filter"_s).contains(u" in ("_s)
                                       ? QString::number(idsInFilter(request.queryValue(u"$filter"_s)))
                                       : u"-"_s);
        // The single C_Invoice id shows that ids are asked for once each, since all 160 lines name
        // the same invoice. The payment chunks are finished before the first trace chunk starts.
        QCOMPARE(sequence, (QStringList{u"C_DocType:-"_s, u"C_AllocationHdr:-"_s, u"C_Invoice:1"_s, u"C_Payment:75"_s,
                                        u"C_Payment:75"_s, u"C_Payment:10"_s,
                                        u"QVT_POSPaymentTrace:75"_s, u"QVT_POSPaymentTrace:75"_s,
                                        u"QVT_POSPaymentTrace:10"_s,
                                        u"C_BPartner:2"_s})); // the customers with the representatives' partners
        const auto trace = sim().lastRequest(kTraces);
        QCOMPARE(trace->queryValue(u"$expand"_s), u"C_Payment_ID,SalesRep_ID,C_POS_ID"_s);
        // Only the fields listed here come back for a payment, so a new field on the receipt that
        // is read from the payment has to be added to this selection as well.
        QCOMPARE(sim().lastRequest(kPayments)->queryValue(u"$select"_s),
                 u"DocumentNo,PayAmt,TenderType,C_POSTenderType_ID,C_BPartner_ID"_s);
        QCOMPARE(sim().lastRequest(kPayments)->queryValue(u"$expand"_s), u"C_POSTenderType_ID"_s);
    }

    void missingTraceModel_data()
    {
        // Three payments fit into one chunk, so the first trace request fails. With 160 the first
        // chunk is let through and the second fails, by which time some traces have already been
        // read.
        QTest::addColumn<int>("payments");
        QTest::addColumn<int>("chunksLetThrough");
        QTest::newRow("first chunk") << 3 << 0;
        QTest::newRow("a later chunk") << 160 << 1;
    }

    void missingTraceModel()
    {
        QFETCH(int, payments);
        QFETCH(int, chunksLetThrough);
        insertManyPayments(payments);
        // Faults for a path are used up one per request, in the order given. A delay of 0 changes
        // nothing about the answer, so it serves to let one request pass before the real fault.
        for (int i = 0; i < chunksLetThrough; ++i)
            sim().failNext("GET", kTraces, Failure::delay(0));
        sim().failNext("GET", kTraces, Failure::apiError(404, "Invalid table name"));
        const auto result = page();
        // A 404 for an unknown table counts as a server without traces and gives an empty history,
        // not an error, even if an earlier chunk succeeded. Another status, such as the 500 in
        // failures_data(), is reported.
        QVERIFY(result.items.empty());
        QCOMPARE(result.rowCount, 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        // The number of requests to the path that succeed before the fault strikes.
        QTest::addColumn<int>("letThrough");
        QTest::addColumn<Failure>("fault");
        QTest::addColumn<QString>("message");
        // The message carries the status code but not the server's own text, here "boom". A
        // proxy's HTML page is treated the same way in the next row.
        QTest::newRow("allocations refused") << kAllocations << 0 << Failure::apiError(500, "boom")
                                             << u"No se pudo cargar el historial de pagos (500)."_s;
        QTest::newRow("allocations behind a proxy page") << kAllocations << 0 << Failure::htmlPage(502)
                                                         << u"No se pudo cargar el historial de pagos (502)."_s;
        // The answer arrived but could not be parsed, so the message speaks of reading it and
        // names no status. A dropped connection, in the next row, has its own wording.
        QTest::newRow("allocations cut off") << kAllocations << 0 << Failure::malformedJson()
                                             << u"La respuesta del servidor no se pudo leer."_s;
        QTest::newRow("allocations dropped") << kAllocations << 0 << Failure::drop()
                                             << u"Se perdió la conexión con el servidor antes de recibir su respuesta."_s;
        // Messages for related records name the reference column, C_Invoice_ID, and not the model
        // in the path.
        QTest::newRow("invoices refused") << u"/api/v1/models/C_Invoice"_s << 0 << Failure::withStatus(500)
                                          << u"No se pudieron cargar registros relacionados de C_Invoice_ID (500)."_s;
        // Succeeding for the first chunk is not enough: a refusal of the second fails the whole
        // page, so no receipt is shown with part of its payments missing.
        QTest::newRow("second payment chunk refused") << kPayments << 1 << Failure::apiError(403, "no")
                                                      << u"No se pudieron cargar registros relacionados de C_Payment_ID (403)."_s;
        QTest::newRow("customers cut off") << u"/api/v1/models/C_BPartner"_s << 0 << Failure::malformedJson()
                                           << u"La respuesta del servidor no se pudo leer."_s;
        QTest::newRow("traces refused") << kTraces << 1 << Failure::apiError(500, "boom")
                                        << u"No se pudieron cargar las trazas de pagos (500)."_s;
        QTest::newRow("allocation type refused") << u"/api/v1/models/C_DocType"_s << 0 << Failure::withStatus(500)
                                                 << u"No se pudo resolver el tipo de documento (500)."_s;
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(int, letThrough);
        QFETCH(Failure, fault);
        QFETCH(QString, message);
        // 160 payments give three chunks, so the rows that let one request through still have a
        // second one to fail.
        insertManyPayments(160);
        for (int i = 0; i < letThrough; ++i)
            sim().failNext("GET", path, Failure::delay(0));
        sim().failNext("GET", path, fault);
        // An empty text would mean the page loaded, so this also fails when the fault is
        // swallowed.
        QCOMPARE(failure(), message);
    }

    void oddRepliesNeverCrash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("items");
        QTest::newRow("records not a list") << kAllocations << QByteArray(R"({"records":{"id":1}})") << 0;
        QTest::newRow("lines not a list") << kAllocations
                                          << QByteArray(R"({"records":[{"id":1,"C_AllocationLine":"x"}]})") << 0;
        // The payments are unreadable but the allocation lines and traces are not, so the receipt
        // still appears. Missing traces, as in the two rows below, leave no receipt at all.
        QTest::newRow("payment records of odd types") << kPayments << QByteArray(R"({"records":[1,"a",{"id":"x"},null]})")
                                                      << 1;
        QTest::newRow("traces without payment") << kTraces << QByteArray(R"({"records":[{"SalesRep_ID":5},[]]})") << 0;
        QTest::newRow("trace body a list") << kTraces << QByteArray(R"([1,2])") << 0;
    }

    void oddRepliesNeverCrash()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, items);
        // Three payments fit into one chunk, so the single replaced answer covers everything read
        // from that path.
        insertManyPayments(3);
        sim().failNext("GET", path, Failure::withStatus(200, body));
        const auto result = page();
        QCOMPARE(int(result.items.size()), items);
        if (items) // the payments that were not read keep their ids and the fallback method
            QCOMPARE(result.items[0].payments[0].methodName, u"Pago"_s);
    }

    // The allocations the search's own filters leave out of the page leave its count too: of the
    // five, only the receipt found counts; a search that finds none counts none ("0 of 0").
    void serverFilterKeepsTheRowCount()
    {
        insertHistory();
        // The spaces around the text are ignored, and the digits match the start of the tax id
        // 155887048-2-2020.
        const auto result = page(HistorySearchCriteria{.customerText = u" 155887048 "_s});
        QCOMPARE(describeAll(result.items), QStringList{kTwoPayments});
        QCOMPARE(result.rowCount, 1);
        const auto none = page(HistorySearchCriteria{.customerText = u"Nadie Así"_s});
        QVERIFY(none.items.empty());
        QCOMPARE(none.rowCount, 0);
    }


    // ------------------------------------------------------------ the details page

    void detailRows_data()
    {
        // The expected rows are label=value pairs, with "*" after a row that is emphasized.
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<int>("posId"); // 0: none
        QTest::addColumn<QString>("posName");
        QTest::addColumn<QString>("rows");
        QTest::newRow("everything") << u"8-1-2"_s << 1000000 << u"Caja 1"_s
                                    << u"Recibo=ALC-9*|Cliente=Ana|Identificación=8-1-2|Representante=demo|POS=Caja 1"_s;
        // An absent tax id removes its row instead of leaving an empty one.
        QTest::newRow("no tax id") << QString() << 1000000 << u"Caja 1"_s
                                   << u"Recibo=ALC-9*|Cliente=Ana|Representante=demo|POS=Caja 1"_s;
        // Without a name the terminal is shown by its id. The last case is the reverse: a name
        // without an id gives no POS row.
        QTest::newRow("terminal without a name") << u"8-1-2"_s << 1000001 << QString()
                                                 << u"Recibo=ALC-9*|Cliente=Ana|Identificación=8-1-2|Representante=demo|POS=1000001"_s;
        QTest::newRow("no terminal") << QString() << 0 << u"Caja 1"_s << u"Recibo=ALC-9*|Cliente=Ana|Representante=demo"_s;
    }

    void detailRows()
    {
        QFETCH(QString, taxId);
        QFETCH(int, posId);
        QFETCH(QString, posName);
        QFETCH(QString, rows);
        InvoicePaymentReceipt r;
        // The spaces are there on purpose: the row has to show the number trimmed.
        r.documentNo = u" ALC-9 "_s;
        r.customerName = u"Ana"_s;
        r.customerTaxId = taxId;
        r.salesRepName = u"demo"_s;
        // A column cannot hold an optional, so 0 stands for "no terminal" and leaves the field
        // unset.
        if (posId)
            r.posId = posId;
        r.posName = posName;
        QStringList got;
        for (const QVariant &v : invoicePaymentDetailRows(r)) {
            const QVariantMap m = v.toMap();
            got << m[u"label"_s].toString() + u'=' + m[u"value"_s].toString() + (m[u"emphasized"_s].toBool() ? u"*"_s : u""_s);
        }
        QCOMPARE(got.join(u'|'), rows);
    }

    void detailTexts()
    {
        insertHistory();
        // The organisation's name and tax id come from the terminal's printer settings, not from
        // the receipt.
        POS::printerName = u"Super Bella Vista"_s;
        POS::printerTaxId = u"155-1-2"_s;
        auto *state = openDetails(fetched(u"ALC-B"_s));
        QVERIFY(state);
        QCOMPARE(state->title(), u"Pago a facturas #ALC-B"_s);
        QCOMPARE(state->organizationName(), u"Super Bella Vista"_s);
        QCOMPARE(state->taxIdText(), u"RUC: 155-1-2"_s);
        QVERIFY(state->hasTraceConflict());
        // An entry becomes title/detail/amount, so one text covers all three parts of a line on
        // the page.
        const auto texts = [](const QVariantList &items) {
            QStringList out;
            for (const QVariant &v : items) {
                const QVariantMap m = v.toMap();
                out << m[u"title"_s].toString() + u'/' + m[u"detail"_s].toString() + u'/' + m[u"amount"_s].toString();
            }
            return out;
        };
        // The detail shows the invoice's full value, 41.39, while the amount on the right is only
        // what this receipt applied, 15.50.
        QCOMPARE(texts(state->invoices()), QStringList{u"Factura 20862/Valor: B/.41.39/B/.15.50"_s});
        QCOMPARE(texts(state->payments()),
                 (QStringList{u"Tarjeta de Crédito/Pago R-102/B/.10.00"_s, u"Yappy/Pago R-103/B/.5.50"_s}));
        QCOMPARE(state->totalApplied(), u"B/.15.50"_s);
        // The same state object is asked again after the reset and now gives the fallbacks, which
        // shows that these texts are read when asked for and not fixed when the page opens.
        POS::printerName.reset();
        POS::printerTaxId.reset();
        QCOMPARE(state->organizationName(), u"Recibo de pago a facturas"_s);
        QCOMPARE(state->taxIdText(), QString());
    }

    void printAndShare_data()
    {
        // Without printers, printing ends in sharing the PDF, so all four rows expect exactly one
        // shared file and differ only in the way there and the paper.
        QTest::addColumn<bool>("pointOfSale");
        QTest::addColumn<bool>("viaPrint");
        QTest::newRow("roll ticket, print without printers") << true << true;
        QTest::newRow("letter, print without printers") << false << true;
        QTest::newRow("roll ticket, share") << true << false;
        QTest::newRow("letter, share") << false << false;
    }

    void printAndShare()
    {
        QFETCH(bool, pointOfSale);
        QFETCH(bool, viaPrint);
        insertHistory();
        // Decides between the narrow roll ticket and the letter page.
        POS::isPOS = pointOfSale;
        auto *state = openDetails(fetched(u"ALC-A"_s));
        if (viaPrint) {
            // The task has to be started, then answered, then awaited. Waiting for it first would
            // block on a dialog that nobody answers.
            auto printing = state->_print();
            answerConfirmation(true);
            test::run(std::move(printing));
        } else {
            test::run(state->_share());
        }
        QCOMPARE(m_printer->shared.size(), size_t(1));
        QCOMPARE(m_printer->shared[0].fileName, u"Recibo_Pago_ALC-A.pdf"_s);
        test::ReadBack pdf(m_printer->shared[0].pdf);
        // PDF sizes are in points, 72 to the inch. A roll 75 mm wide gives 75 / 25.4 * 72 = 212.6,
        // rounded to 213; a letter page is 8.5 by 11 inches, so 612 by 792. The roll's height is
        // not checked.
        if (pointOfSale)
            QCOMPARE(qRound(pdf.size().width()), qRound(75 / 25.4 * 72));
        else
            QCOMPARE(pdf.size().toSize(), QSize(612, 792));
        // The server's clock of "Created" is the printed date.
        QVERIFY2(pdf.allText().contains(u"Fecha: 29/07/2026 02:07 PM"_s), qPrintable(pdf.allText()));
        QVERIFY(ToastMessage::instance().history().isEmpty());
    }

    // A receipt prints one date on every path and in every zone, on the shop's clock (UTC-5),
    // whether read from the server or made by the terminal; the history cache and the details
    // page (which takes the stored form) keep it.
    void printedDateInEveryZone_data()
    {
        // the terminal's receipt, made at 19:07 UTC
        test::InZone::addRows("fresh", {u"Fecha: 29/07/2026 02:07 PM"_s, u"Fecha: 29/07/2026 02:07 PM"_s, u"Fecha: 29/07/2026 02:07 PM"_s});
    }
    void printedDateInEveryZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, fresh);
        // The zone is set before anything is fetched or created, because toLocalTime() below
        // depends on it.
        test::InZone in(zone);
        insertHistory();
        const InvoicePaymentReceipt fromServer = fetched(u"ALC-A"_s);
        InvoicePaymentReceipt made = fromServer;
        // The copy needs its own id, since stored() below finds receipts by allocation id and
        // would otherwise return the same one twice.
        made.allocationId += 500;
        made.documentNo = u"ALC-NEW"_s;
        // The same instant as the server's receipt, but expressed in the machine's zone, as a
        // receipt made on the terminal would be. Printing its local clock as it stands would give
        // another time in a zone other than UTC-5.
        made.date = QDateTime(QDate(2026, 7, 29), QTime(19, 7), Qt::UTC).toLocalTime();
        const auto printedDates = [](const InvoicePaymentReceipt &r) {
            QStringList out;
            // Prints the receipt on both papers and collects the date lines. A list of exactly two
            // therefore means one date on the roll and one on the letter.
            for (const bool roll : {true, false})
                for (const QString &line : test::ReadBack(test::run(roll ? generateInvoicePaymentPOSTicket(r) : generateInvoicePaymentReceipt(r))).lines())
                    if (line.startsWith(u"Fecha: "_s))
                        out << line;
            return out;
        };
        OrderHistoryRepository repo;
        test::run(repo.initialize());
        test::run(repo.writePage({}, {}, 0, {fromServer, made}, 2));
        const auto page = test::run(repo.readPage({}, 0));
        // Both receipts have to be present before going on, because stored() dereferences its
        // search result without checking for the end of the list.
        QVERIFY(page && page->receipts.size() == 2);
        const auto stored = [&page](qint64 id) {
            return *std::find_if(page->receipts.begin(), page->receipts.end(), [id](const auto &r) { return r.allocationId == id; });
        };
        const QString serverDate = u"Fecha: 29/07/2026 02:07 PM"_s;
        QCOMPARE(printedDates(fromServer), QStringList(2, serverDate));
        QCOMPARE(printedDates(stored(fromServer.allocationId)), QStringList(2, serverDate));
        QCOMPARE(printedDates(made), QStringList(2, fresh));
        QCOMPARE(printedDates(stored(made.allocationId)), QStringList(2, fresh));
        // the details page, opened with the stored form, shares the same date
        test::run(openDetails(stored(fromServer.allocationId))->_share());
        // The calls in printedDates() only generate PDFs; the page's share is the one action that
        // reaches the recorder.
        QVERIFY(m_printer->shared.size() == 1);
        QVERIFY(test::ReadBack(m_printer->shared[0].pdf).lines().contains(serverDate));
    }

    void printConfirmation_data()
    {
        // The answer is a QVariant so that the last row can pass an invalid one, which
        // answerConfirmation() turns into a dismissal.
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("jobs");
        QTest::newRow("yes: the default printer") << QVariant(true) << 1;
        QTest::newRow("no") << QVariant(false) << 0;
        QTest::newRow("dismissed") << QVariant() << 0;
    }

    void printConfirmation()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, jobs);
        insertHistory();
        // The default printer is deliberately the second in the list, so that taking the first one
        // would send the job to "Cocina" and fail.
        m_printer->printerList = {{u"Cocina"_s, false}, {u"Caja"_s, true}};
        auto *state = openDetails(fetched(u"ALC-A"_s));
        auto printing = state->_print();
        answerConfirmation(answer);
        // The task has to finish for "no" and for a dismissed dialog as well; one that went on
        // waiting would hang here.
        test::run(std::move(printing));
        QCOMPARE(int(m_printer->jobs.size()), jobs);
        if (jobs)
            QCOMPARE(m_printer->jobs[0].printer, u"Caja"_s);
        // Sharing is the fallback for having no printer. With printers present, neither printing
        // nor declining may share anything.
        QVERIFY(m_printer->shared.empty());
    }

    void failures_of_print_and_share()
    {
        insertHistory();
        // No printers are listed in this test, so printing takes the sharing path and meets the
        // same failure as sharing directly.
        m_printer->failSharing = true;
        auto *state = openDetails(fetched(u"ALC-A"_s));
        // Printing falls back to sharing; its failure stays silent.
        auto printing = state->_print();
        answerConfirmation(true);
        test::run(std::move(printing));
        QVERIFY(ToastMessage::instance().history().isEmpty());
        // Sharing tells the user in the bottom notice, not in a toast.
        BottomNotice::instance().clearHistory();
        test::run(state->_share());
        QVERIFY(ToastMessage::instance().history().isEmpty());
        // The notice's history is cleared just before sharing, so this single entry comes from the
        // share and not from the failed print above.
        QCOMPARE(BottomNotice::instance().history().size(), 1);
        QCOMPARE(BottomNotice::instance().history()[0].text,
                 u"No se pudo compartir el recibo: no se pudo guardar el archivo PDF."_s);
    }

    // A stored form that is no receipt opens as a notice that says so, with nothing to print or
    // share, never as an empty receipt "#0".
    void unreadableReceiptOffersNoPrint_data()
    {
        // The rows go from text that cannot be parsed, through JSON of the wrong kind, to objects
        // with a valid id whose other fields have the wrong type. One bad field is enough to make
        // the receipt unreadable.
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("not JSON") << QVariant(u"{nope"_s);
        QTest::newRow("a list") << QVariant(u"[1,2]"_s);
        QTest::newRow("invoices not a list") << QVariant(QVariantMap{{u"allocationId"_s, 5}, {u"invoices"_s, u"x"_s}});
        // Stored amounts have to be numbers. The server's replies are read more loosely:
        // normalize_data() accepts "2.005" and "8.5" as text.
        QTest::newRow("an amount as text")
            << QVariant(QVariantMap{{u"allocationId"_s, 5},
                                    {u"payments"_s, QVariantList{QVariantMap{{u"amount"_s, u"10"_s}}}}});
    }
    void unreadableReceiptOffersNoPrint()
    {
        QFETCH(QVariant, stored);
        BottomNotice::instance().clearHistory();
        registerPageStates();
        // openDetails() takes a finished receipt and so cannot carry a broken form; the navigation
        // is repeated here with the raw value.
        Navigator::instance().replaceAll(u"InvoicePaymentDetailsPage"_s, {{u"receipt"_s, stored}});
        auto *state = qobject_cast<InvoicePaymentDetailsPageState *>(Navigator::instance().currentState());
        QVERIFY(state);
        QVERIFY(!state->readable());
        QCOMPARE(state->title(), u"Pago a facturas"_s);
        QCOMPARE(state->unreadableText(), uiText(u"invoiceReceiptUnreadable"_s));
        // Nobody answers a dialog in this test, so both actions have to return by themselves. The
        // checks below make sure that they did so without a dialog, a job, a shared file or a
        // notice.
        test::run(state->_print());
        test::run(state->_share());
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(m_printer->jobs.empty());
        QVERIFY(m_printer->shared.empty());
        QVERIFY(BottomNotice::instance().history().isEmpty());
        // The state alone does not prove that the page can show it, so the QML is loaded with this
        // state and has to produce no warning.
        const QStringList warnings = test::loadQmlOffscreen(
            u"InvoicePaymentDetailsPage"_s, {{u"state"_s, QVariant::fromValue<QObject *>(state)}}, 300);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        // A receipt that reads keeps its number in the title and both actions.
        auto *good = openDetails(InvoicePaymentReceipt::fromJson(Json{{"allocationId", 7}}));
        QVERIFY(good->readable());
        QCOMPARE(good->title(), u"Pago a facturas #7"_s);
        QCOMPARE(good->unreadableText(), QString());
    }

    void pageLoadsOffscreen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("withLogo");
        QTest::newRow("light, logo and conflict") << false << true;
        QTest::newRow("dark, no logo") << true << false;
    }

    void pageLoadsOffscreen()
    {
        QFETCH(bool, dark);
        QFETCH(bool, withLogo);
        insertHistory();
        // Set before the page is loaded, so that it is built with the theme under test from the
        // start.
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        if (withLogo)
            POS::printerLogo = test::pngOf(QSize(120, 40), Qt::darkBlue);
        else
            POS::printerLogo.reset();
        // ALC-B is the receipt whose traces disagree, so the page also has the conflict to show,
        // in both themes.
        auto *state = openDetails(fetched(u"ALC-B"_s));
        QVERIFY(state);
        const QStringList warnings = test::loadQmlOffscreen(
            u"InvoicePaymentDetailsPage"_s, {{u"state"_s, QVariant::fromValue<QObject *>(state)}}, 300);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        // The page does not bring the print dialog with it, so it is loaded on its own, with the
        // same texts answerConfirmation() expects.
        const QStringList dialog = test::loadQmlOffscreen(
            u"WarningConfirmDialog"_s,
            {{u"handle"_s, 1},
             {u"args"_s, QVariantMap{{u"title"_s, u"Confirmar imprimir"_s}, {u"message"_s, u"¿Desea imprimir?"_s},
                                     {u"icon"_s, u"print"_s}, {u"noText"_s, u"No"_s}, {u"yesText"_s, u"Sí"_s}}},
             {u"state"_s, QVariant::fromValue<QObject *>(nullptr)}});
        QVERIFY2(dialog.isEmpty(), qPrintable(dialog.join(u'\n')));
        // Theme and logo are shared by the whole process; they are put back so that later tests do
        // not inherit them.
        appThemeNotifier().setTheme(AppThemes::lightTheme(), false);
        POS::printerLogo.reset();
    }

    // ------------------------------------------------------------ plain rules

    void lookupLabel_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        // All four label fields are present, and "Name" wins over the lower-case "name" although
        // it comes last in the text.
        QTest::newRow("Name first") << QByteArray(R"({"DocumentNo":"D","identifier":"I","name":"n","Name":"N"})") << u"N"_s;
        QTest::newRow("null Name skipped") << QByteArray(R"({"Name":null,"name":"n"})") << u"n"_s;
        QTest::newRow("identifier") << QByteArray(R"({"id":5,"identifier":"Caja"})") << u"Caja"_s;
        QTest::newRow("number as text") << QByteArray(R"({"DocumentNo":1001})") << u"1001"_s;
        // An id is not a label: the result is the fallback the caller passed, not "5". A value
        // that is no object gets the fallback too, even if it is a text that could serve as a
        // label.
        QTest::newRow("no label") << QByteArray(R"({"id":5})") << u"fb"_s;
        QTest::newRow("not an object") << QByteArray(R"("Caja")") << u"fb"_s;
    }

    void lookupLabel()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QCOMPARE(_lookupLabel(Json::parse(value.toStdString()), u"fb"_s), expected);
    }

    void normalize_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("expected"); // describe() and the date, or "none"
        // The id arrives as text and replaces the missing number, the unreadable date becomes the
        // epoch, and the payment without PayAmt counts as 0.00. The amount "2.005" has to give
        // 2.01: as a double it lies just below 2.005 and plain formatting would print 2.00, so it
        // is rounded to the cent beforehand.
        QTest::newRow("references not fetched: identifiers and fallbacks")
            << QByteArray(R"({"id":"12","Created":"yesterday","C_AllocationLine":[
                 {"C_Payment_ID":{"id":7,"identifier":"P7"},"C_Invoice_ID":{"id":3,"identifier":"F3"},"Amount":"2.005"}]})")
            << u"12|Cliente||9:Sin representante|-:|ok|F3:0.00:2.01|P7:Pago:0.00 @ 1970-01-01T00:00:00Z"_s;
        // Both lines name payment 7 and invoice 3, so the applied amounts add up, 8.50 + 1.00 =
        // 9.50, while the payment stays a single entry of 8.50. The later line's customer name
        // replaces "Ana", but the tax id 77 survives because that line has none.
        QTest::newRow("bare ids and the tender type's identifier")
            << QByteArray(R"({"id":13,"DocumentNo":" 0042 ","Created":"2026-07-29T14:07:00Z","C_AllocationLine":[
                 {"C_Payment_ID":{"id":7,"PayAmt":"8.5","TenderType":{"id":"X","identifier":"Efectivo"}},"C_Invoice_ID":3,
                  "C_BPartner_ID":{"id":4,"Name":"Ana","TaxID":77},"Amount":8.5},
                 {"C_Payment_ID":7,"C_Invoice_ID":3,"C_BPartner_ID":{"id":5,"identifier":"Beto"},"Amount":1}]})")
            << u"0042|Beto|77|9:Sin representante|-:|ok|3:0.00:9.50|7:Efectivo:8.50 @ 2026-07-29T14:07:00Z"_s;
        // The test's only trace is for payment 7, so payment 8 is dropped and no receipt remains.
        QTest::newRow("payment without trace") << QByteArray(R"({"id":1,"C_AllocationLine":[{"C_Payment_ID":8,"C_Invoice_ID":3}]})")
                                               << u"none"_s;
        // A receipt needs both sides: a traced payment without an invoice gives none either.
        QTest::newRow("traced payment without invoice")
            << QByteArray(R"({"id":1,"C_AllocationLine":[{"C_Payment_ID":7,"Amount":1}]})") << u"none"_s;
        QTest::newRow("no lines") << QByteArray(R"({"id":1})") << u"none"_s;
    }

    void normalize()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, expected);
        // The representative is a bare id, so no name is available and the expected texts show
        // "9:Sin representante". No terminal is given, hence "-:".
        const std::map<qint64, Json> traces{{7, Json::parse(R"({"C_Payment_ID":{"id":7},"SalesRep_ID":9})")}};
        const auto r = _normalizeHistoricalReceipt(Json::parse(header.toStdString()), traces);
        // Converted to UTC so that the expected text does not depend on the zone of the machine
        // running the test.
        QCOMPARE(r ? describe(*r) + u" @ "_s + r->date.toUTC().toString(Qt::ISODate)
                   : u"none"_s,
                 expected);
    }

    void localFilter_data()
    {
        // The filter works on receipts already loaded, so these rows need no server. `kept` lists
        // the numbers that remain, in their original order.
        QTest::addColumn<QString>("customerText");
        QTest::addColumn<QString>("documentText");
        QTest::addColumn<bool>("onlyMine");
        QTest::addColumn<int>("userId"); // 0: none
        QTest::addColumn<QString>("kept");
        QTest::newRow("nothing asked") << QString() << QString() << false << 0 << u"ALC-A,ALC-B"_s;
        QTest::newRow("tax id only") << u"  155669219 "_s << QString() << false << 0 << u"ALC-A"_s;
        QTest::newRow("name, any case") << u"DISTRIBUIDORA"_s << QString() << false << 0 << u"ALC-B"_s;
        QTest::newRow("an invoice's number only") << QString() << u"20864"_s << false << 0 << u"ALC-A"_s;
        QTest::newRow("the receipt's number") << QString() << u"alc-b"_s << false << 0 << u"ALC-B"_s;
        // The document text is compared with the receipt's and the invoices' numbers only. Receipt
        // a does hold payment R-101, so the empty result comes from that rule and not from missing
        // data.
        QTest::newRow("a payment's number is no match") << QString() << u"R-101"_s << false << 0 << QString();
        QTest::newRow("only mine") << QString() << QString() << true << 1000001 << u"ALC-B"_s;
        // Without a known user nothing can be "mine", so the result is empty and not the
        // unfiltered list.
        QTest::newRow("only mine without a user") << QString() << QString() << true << 0 << QString();
        // The conditions have to hold together: "ALC" alone would match both receipts, and the
        // customer and the user narrow it to one.
        QTest::newRow("all three") << u"trapiche"_s << u"ALC"_s << true << 1000000 << u"ALC-A"_s;
    }

    void localFilter()
    {
        QFETCH(QString, customerText);
        QFETCH(QString, documentText);
        QFETCH(bool, onlyMine);
        QFETCH(int, userId);
        QFETCH(QString, kept);
        InvoicePaymentReceipt a;
        a.documentNo = u"ALC-A"_s;
        a.customerName = u"Restaurante El Trapiche, S.A."_s;
        a.customerTaxId = u"155669219-2-2015"_s;
        a.salesRepId = 1000000;
        a.invoices = {{1, u"20867"_s, 1, 1}, {2, u"20864"_s, 1, 1}};
        a.payments = {{3, u"R-101"_s, u"Efectivo"_s, 2}};
        // This receipt has no tax id, so a search by tax id also meets an empty one.
        InvoicePaymentReceipt b;
        b.documentNo = u"ALC-B"_s;
        b.customerName = u"Distribuidora del Istmo, S.A."_s;
        b.salesRepId = 1000001;
        b.invoices = {{4, u"20862"_s, 1, 1}};
        HistorySearchCriteria criteria{.customerText = customerText, .documentText = documentText, .onlyMyMovements = onlyMine};
        QStringList got;
        // The user is passed as an optional, with 0 in the table standing for none.
        for (const auto &r : filterHistoricalReceipts({a, b}, criteria, userId ? std::optional<qint64>(userId) : std::nullopt))
            got << r.displayDocumentNo();
        QCOMPARE(got.join(u','), kept);
    }
};

// The class is declared in this source file, so its generated meta-object code is included below,
// after the class is complete.
VELK_TEST_MAIN(TestReceipts)
#include "test_receipts.moc"
