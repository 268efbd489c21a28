// The server simulator against the behaviour of the real server: filters, paging, record forms,
// expansions, authentication, writes, injected failures and the demo data the client reads.
#include "support/event_wait.h"

#include "sim/sim_client.h"
#include "sim_filter.h"
#include "sim_query.h"
#include "simulator.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTimeZone>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtTest/QtTest>

using velksim::Failure;
using velksim::Json;
using velksim::Simulator;
namespace http = velk::http;
using simtest::Answer;
using simtest::bytes;
using simtest::call;
using simtest::keysOf;
using simtest::queryOf;

namespace {

// Keeps the order of the answer, so comparing the result checks both selection and sorting. An
// error body or an answer without "records" gives an empty list instead of an exception.
QList<qlonglong> idsOf(const Json &envelope)
{
    QList<qlonglong> out;
    if (envelope.is_object() && envelope.contains("records"))
        for (const Json &r : envelope["records"])
            out << r["id"].get<qlonglong>();
    return out;
}

// The rows the filter and order tests run on (table C_BPartner).
std::vector<Json> partnerFixture()
{
    // The expected id lists below depend on these exact rows. Row 5 is inactive. Row 6 has no tax
    // id, group, customer type or credit limit, and stands for empty values. Rows 1 and 7 hold the
    // same limit once as a float and once as an integer. Row 3 has a Value equal to its lower-case
    // Name, and row 7 stores two quotes in a row where row 2 stores one. Adding or changing a row
    // here shifts results in the filter, order, select and expand tests.
    return {
        Json{{"id", 1}, {"uid", "00000000-0000-0000-0000-000000000001"}, {"Value", "A1"}, {"Name", "Ana Pérez"},
             {"TaxID", "8-123-4567"}, {"C_BP_Group_ID", 1000000}, {"TipoClienteFE", "02"}, {"SO_CreditLimit", 100.0}},
        Json{{"id", 2}, {"Value", "B2"}, {"Name", "O'Brien"}, {"TaxID", "E-8-1234"}, {"C_BP_Group_ID", 1000000},
             {"TipoClienteFE", "04"}, {"SO_CreditLimit", 0.0}},
        Json{{"id", 3}, {"Value", "ana lópez"}, {"Name", "Ana López"}, {"TaxID", "4-55-666"}, {"C_BP_Group_ID", 1000000},
             {"TipoClienteFE", "02"}},
        Json{{"id", 4}, {"Value", "C4"}, {"Name", "Bodega Central, S.A."}, {"TaxID", "155601234-2-2019"},
             {"C_BP_Group_ID", 1000001}, {"TipoClienteFE", "01"}, {"SO_CreditLimit", 2500.5}},
        Json{{"id", 5}, {"Value", "D5"}, {"Name", "Cliente Inactivo"}, {"TaxID", "8-1-1"}, {"IsActive", false},
             {"C_BP_Group_ID", 1000000}, {"TipoClienteFE", "02"}},
        Json{{"id", 6}, {"Value", "E6"}, {"Name", "sin identificación"}, {"IsCustomer", false}},
        Json{{"id", 7}, {"Value", "F7"}, {"Name", "O''Brien"}, {"TaxID", "N-19-88"}, {"C_BP_Group_ID", 1000001},
             {"TipoClienteFE", "02"}, {"SO_CreditLimit", 100}},
    };
}

// The user, client, role, organization and warehouse that sessionOf() signs in with. The JSON
// bodies and expected answers below spell the same ids out as literals, so a change here has to be
// made there too.
constexpr qint64 kClient = 1000000, kCashierRole = 1000000, kOrg = 1000000, kWarehouse = 1000000, kDemoUser = 1000000;

} // namespace

// Two simulators are started once and shared by the tests that mostly read: one with the demo data
// untouched, one with its partners replaced by the small fixture. Tests that write records, move
// the clock or add routes start a simulator of their own, so their changes can't reach other
// tests. Two exceptions touch shared state: paging() replaces the charges of the fixture
// simulator, and failure() queues a failure that its own next request uses up. Qt Test runs
// initTestCase() first and calls a test once per row of the function with the same name plus
// "_data".
class TestSim : public QObject {
    Q_OBJECT

    std::unique_ptr<Simulator> m_demo; // the demo data as shipped
    // C_BPartner is replaced once in initTestCase(), C_Charge again for each row of paging().
    // Tests on this simulator should not count on the demo contents of those two tables.
    std::unique_ptr<Simulator> m_fx;   // the demo data with the partner fixture
    QString m_demoAuth, m_fxAuth;

    // Port 0 leaves the choice of port to the simulator, so several can run side by side, and
    // tests build addresses from baseUrl(). A failed start ends the whole run through qFatal,
    // because the QTest check macros return without a value and can't be used in a function that
    // returns one.
    static std::unique_ptr<Simulator> started(velksim::Seed seed = velksim::Seed::Demo)
    {
        auto sim = std::make_unique<Simulator>(seed);
        if (sim->listen(0) == 0)
            qFatal("simulator did not start");
        return sim;
    }
    // Skips the sign-in requests and gets a session straight from the simulator. The result is
    // used as the Authorization value as it stands, while a token read from a sign-in answer needs
    // "Bearer " put in front.
    static QString sessionOf(Simulator &sim)
    {
        return sim.issueSessionToken(kDemoUser, kClient, kCashierRole, kOrg, kWarehouse);
    }
    // The path is a table name, or a table name followed by a record id or uid, as in
    // "C_BPartner/1". An empty auth sends no Authorization header at all, which the authentication
    // tests use.
    Answer models(Simulator &sim, const QString &auth, const QString &path, const http::Query &q = {})
    {
        return call("GET", sim.baseUrl() + QStringLiteral("/api/v1/models/") + path, q, auth);
    }
    Answer fx(const QString &path, const http::Query &q = {}) { return models(*m_fx, m_fxAuth, path, q); }
    Answer demo(const QString &path, const http::Query &q = {}) { return models(*m_demo, m_demoAuth, path, q); }
    // Sends no query and no Authorization header, since signing in comes before any token. A body
    // with only user and password asks for the first token and the client list; one with
    // "parameters" asks for a session token. The status is left for the caller to check, because
    // refusals are tested too.
    Answer tokens(Simulator &sim, const Json &body)
    {
        return call("POST", sim.baseUrl() + QStringLiteral("/api/v1/auth/tokens"), {}, {}, bytes(body));
    }

private slots:
    // Only m_fx gets the partner fixture. The demo reads count more than a hundred customers in
    // C_BPartner, so m_demo must keep the shipped ones.
    void initTestCase()
    {
        m_demo = started();
        m_demoAuth = sessionOf(*m_demo);
        m_fx = started();
        m_fx->setRecords(QStringLiteral("C_BPartner"), partnerFixture());
        m_fxAuth = sessionOf(*m_fx);
    }

    // ------------------------------------------------------------ $filter

    void filter_data()
    {
        // A row with status 200 is judged by its ids alone. With another status the ids are
        // ignored and the answer must carry a "detail"; its text is compared only where the row
        // gives one.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<qlonglong>>("ids");
        QTest::addColumn<QString>("detail");
        using L = QList<qlonglong>;
        const QString bp = QStringLiteral("C_BPartner");
        // The filters contain accented letters, so they are converted as UTF-8 explicitly. Leaving
        // out the last argument means that the wording of an error is not pinned down.
        auto row = [&](const char *name, const QString &table, const char *filter, int status, L ids, const char *detail = "") {
            QTest::newRow(name) << table << QString::fromUtf8(filter) << status << ids << QString::fromUtf8(detail);
        };
        row("eq text", bp, "Name eq 'Ana Pérez'", 200, {1});
        row("text is case-sensitive", bp, "Name eq 'ana pérez'", 200, {});
        row("column names in any case", bp, "name eq 'Ana Pérez'", 200, {1});
        // Row 6 has no TipoClienteFE and is matched neither by eq nor by neq, as with NULL in SQL.
        // Rows 1 and 3 hold '02', row 5 is inactive, which leaves 2 with '04' and 4 with '01'.
        row("neq leaves empty values out", bp, "TipoClienteFE neq '02'", 200, {2, 4});
        row("gt", bp, "SO_CreditLimit gt 100", 200, {4});
        // Numbers compare by value, not by stored type: 100.0 in row 1 and 100 in row 7 both meet
        // the limit. Rows 3 and 6 have no limit and drop out of each of these comparisons.
        row("ge", bp, "SO_CreditLimit ge 100", 200, {1, 4, 7});
        row("lt", bp, "SO_CreditLimit lt 100", 200, {2});
        row("le decimal", bp, "SO_CreditLimit le 2500.5", 200, {1, 2, 4, 7});
        row("eq decimal", bp, "SO_CreditLimit eq 2500.5", 200, {4});
        row("neq number", bp, "SO_CreditLimit neq 100", 200, {2, 4});
        row("id", bp, "id eq 3", 200, {3});
        row("key column", bp, "C_BPartner_ID eq 3", 200, {3});
        row("id range", bp, "id ge 6", 200, {6, 7});
        row("uid", bp, "uid eq '00000000-0000-0000-0000-000000000001'", 200, {1});
        row("reference", bp, "C_BP_Group_ID eq 1000001", 200, {4, 7});
        row("in ids", bp, "C_BP_Group_ID in (1000001, 1)", 200, {4, 7});
        row("in codes", bp, "TipoClienteFE in ('01','04')", 200, {2, 4});
        // The blank between "in" and the parenthesis is required; without it the filter is refused
        // instead of being read as the list above.
        row("in needs a blank", bp, "C_BP_Group_ID in(1000001)", 400, {});
        row("OR upper case", bp, "Name eq 'Ana Pérez' OR Name eq 'Ana López'", 200, {1, 3});
        row("or", bp, "Name eq 'Ana Pérez' or Name eq 'Ana López'", 200, {1, 3});
        row("And mixed case", bp, "(C_BP_Group_ID eq 1000000 or C_BP_Group_ID eq 1000001) And TipoClienteFE eq '02'", 200, {1, 3, 7});
        // Read as 4 or (1 and '02'). Row 4 has type '01' but matches through its name alone, so
        // both come back. With the parentheses of the next row the type applies to both names and
        // row 4 drops out.
        row("and binds tighter", bp, "Name eq 'Bodega Central, S.A.' or Name eq 'Ana Pérez' and TipoClienteFE eq '02'", 200, {1, 4});
        row("parentheses group", bp, "(Name eq 'Bodega Central, S.A.' or Name eq 'Ana Pérez') and TipoClienteFE eq '02'", 200, {1});
        row("contains", bp, "contains(Name,'Pérez')", 200, {1});
        row("contains tolower", bp, "contains(tolower(Name), 'ana')", 200, {1, 3});
        row("startswith", bp, "startswith(Name,'Bodega')", 200, {4});
        row("endswith", bp, "endswith(Name,'S.A.')", 200, {4});
        // The letter 'a' occurs in the names of rows 1, 3, 4 and 6, so only the two O'Brien
        // spellings remain.
        row("not contains", bp, "not contains(Name,'a')", 200, {2, 7});
        // Upper-casing must cover é as well as plain letters, or 'ANA PÉREZ' would not match.
        row("toupper beyond ASCII", bp, "toupper(Name) eq 'ANA PÉREZ'", 200, {1});
        // The right side can be a function of another column. Only row 3 has a Value, "ana lópez",
        // that equals its own Name in lower case.
        row("tolower on the right", bp, "Value eq tolower(Name)", 200, {3});
        row("tolower on the left", bp, "tolower(Name) eq 'ana lópez'", 200, {3});
        // An unknown function answers 500, while an unknown operator, a wrong literal or a broken
        // expression answers 400. The difference is deliberate in the expected values and should
        // survive changes to the parser.
        row("unknown function", bp, "length(Name) eq 3", 500, {});
        row("EQ", bp, "Name EQ 'x'", 400, {}, "Unsupported operator: EQ");
        row("ne", bp, "Name ne 'x'", 400, {}, "Unsupported operator: ne");
        row("like", bp, "Name like 'x'", 400, {}, "Unsupported operator: like");
        // Literals must fit the type of the column: ids and amounts without quotes, texts and list
        // codes with them. An id in quotes is refused and not converted, even when the digits
        // inside are right.
        row("quoted id", bp, "C_BP_Group_ID eq '1000000'", 400, {});
        row("quoted own id", bp, "id eq '3'", 400, {});
        row("unquoted text", bp, "Name eq Ana", 400, {});
        row("unquoted list code", bp, "TipoClienteFE eq 02", 400, {});
        row("quoted number", bp, "SO_CreditLimit eq 'abc'", 400, {});
        row("fraction for an id", bp, "C_BP_Group_ID eq 12.5", 400, {});
        row("yes-no true", bp, "IsCustomer eq true", 200, {1, 2, 3, 4, 7});
        row("yes-no Y", bp, "IsCustomer eq Y", 200, {1, 2, 3, 4, 7});
        // A quoted 'Y' counts as false here. Row 6, the only one with IsCustomer false, is
        // therefore the match, the opposite of the unquoted Y above.
        row("yes-no quoted Y is no", bp, "IsCustomer eq 'Y'", 200, {6});
        row("yes-no false", bp, "IsCustomer eq false", 200, {6});
        // Naming IsActive in the filter lifts the default that leaves inactive records out. The
        // quoted 'Y' again reads as false, so the result is the inactive row 5.
        row("IsActive quoted Y selects inactive", bp, "IsActive eq 'Y'", 200, {5});
        row("IsActive false", bp, "IsActive eq false", 200, {5});
        row("IsActive true", bp, "IsActive eq true", 200, {1, 2, 3, 4, 6, 7});
        // The name matches row 5, but without a condition on IsActive inactive records are left
        // out and the answer is an empty list with status 200, not an error.
        row("inactive left out", bp, "Name eq 'Cliente Inactivo'", 200, {});
        row("inactive when asked", bp, "Name eq 'Cliente Inactivo' and IsActive eq false", 200, {5});
        // A doubled quote does not end the text and is not reduced to one either. The filter
        // therefore finds row 7, stored as O''Brien, and not row 2, stored as O'Brien.
        row("doubled quote stays doubled", bp, "Name eq 'O''Brien'", 200, {7});
        row("unterminated text", bp, "Name eq 'O'Brien'", 400, {});
        // null stands for a column without a value, which only row 6 has for TaxID. It works with
        // eq and neq; an ordering such as gt null is refused.
        row("eq null", bp, "TaxID eq null", 200, {6});
        row("neq null", bp, "TaxID neq null", 200, {1, 2, 3, 4, 7});
        row("gt null", bp, "TaxID gt null", 400, {});
        row("unknown column", bp, "Foo eq 1", 400, {}, "Invalid column for filter: Foo");
        // The column exists in AD_User, yet the message is the same as for an unknown column such
        // as Foo.
        row("secure column", QStringLiteral("AD_User"), "Password eq 'demo'", 400, {}, "Invalid column for filter: Password");
        // "not" is accepted before a function call such as contains() but not before a plain
        // comparison.
        row("not before a comparison", bp, "not Name eq 'x'", 400, {});
        row("dangling and", bp, "Name eq 'Ana Pérez' and", 400, {});
        // An empty $filter behaves like none: the active rows come back and row 5 stays out.
        row("empty filter", bp, "", 200, {1, 2, 3, 4, 6, 7});
    }

    // Sends the filter even when it is empty, and compares ids in the order of the answer. There
    // is no $orderby, so the expected lists rely on the rows coming back in fixture order.
    void filter()
    {
        QFETCH(QString, table);
        QFETCH(QString, filter);
        QFETCH(int, status);
        QFETCH(QList<qlonglong>, ids);
        QFETCH(QString, detail);
        const Answer a = fx(table, {{QStringLiteral("$filter"), filter}});
        QCOMPARE(a.status, status);
        if (status == 200)
            QCOMPARE(idsOf(a.json), ids);
        else
            QVERIFY2(a.json.is_object() && a.json.contains("detail"), a.body.constData());
        if (!detail.isEmpty())
            QCOMPARE(QString::fromStdString(a.json["detail"].get<std::string>()), detail);
    }

    // The parse tree: what each condition means, independent of any data.
    void filterTree_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("tree");
        // The tree is written with the operator first. "and" binds tighter than "or", so the
        // second and third conditions form one node under the "or".
        QTest::newRow("precedence") << "Name eq 'a' or Name eq 'b' and Value eq 'c'"
                                    << "(or (eq Name 'a') (and (eq Name 'b') (eq Value 'c')))";
        QTest::newRow("grouping") << "(Name eq 'a' or Name eq 'b') and Value eq 'c'"
                                  << "(and (or (eq Name 'a') (eq Name 'b')) (eq Value 'c'))";
        // Literals take the type of their column: 5 and 2.5 become numbers and Y becomes true.
        // Equal operators group to the left, so a and b and c gives (and (and a b) c).
        QTest::newRow("typed literals") << "C_BP_Group_ID eq 5 and SO_CreditLimit le 2.5 and IsCustomer eq Y"
                                        << "(and (and (eq C_BP_Group_ID 5) (le SO_CreditLimit 2.5)) (eq IsCustomer true))";
        QTest::newRow("functions") << "not startswith(toupper(Name), 'A')" << "(not (startswith (toupper Name) 'A'))";
        QTest::newRow("in and null") << "TipoClienteFE in ('01', '02') and TaxID eq null"
                                     << "(and (in TipoClienteFE '01' '02') (eq TaxID null))";
        // Both quotes stay in the parsed text, which is why the filter test above finds row 7 and
        // not row 2.
        QTest::newRow("doubled quote") << "Name eq 'O''Brien'" << "(eq Name 'O''Brien')";
    }

    // Calls the parser directly, without a request. It needs the table definition because column
    // names and literal types are resolved while parsing; the stored rows play no part.
    void filterTree()
    {
        QFETCH(QString, filter);
        QFETCH(QString, tree);
        const auto *def = m_fx->database().schema().table("C_BPartner");
        QCOMPARE(QString::fromStdString(velksim::Filter::parse(*def, filter.toStdString()).describe()), tree);
    }

    // ------------------------------------------------------------ paging and the envelope

    void paging_data()
    {
        // The page count is the number of rows divided by the page size, rounded up, and at least
        // 1. So 250 rows make 3 pages of 100 or 5 pages of 50, 101 rows make 2, and no rows still
        // make 1. An empty first name means that no record is expected on the page.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("skip");
        QTest::addColumn<int>("recordsSize");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("skipRecords");
        QTest::addColumn<int>("arrayCount");
        QTest::addColumn<QString>("first");
        QTest::newRow("no $top") << 250 << QString() << QString() << 100 << 3 << 0 << 100 << "Cargo 001";
        // A $top of 0 or above 100 is not an error. Both fall back to the page size of 100, the
        // same as when the option is missing.
        QTest::newRow("$top 0") << 250 << "0" << QString() << 100 << 3 << 0 << 100 << "Cargo 001";
        QTest::newRow("$top 101") << 250 << "101" << QString() << 100 << 3 << 0 << 100 << "Cargo 001";
        QTest::newRow("$top 50") << 250 << "50" << QString() << 50 << 5 << 0 << 50 << "Cargo 001";
        QTest::newRow("$skip") << 250 << "100" << "100" << 100 << 3 << 100 << 100 << "Cargo 101";
        QTest::newRow("last page") << 250 << "100" << "200" << 100 << 3 << 200 << 50 << "Cargo 201";
        // Skipping past the last row is answered with status 200 and an empty page. The total and
        // the page count stay those of the 250 rows, so a client can tell the end of the data from
        // an empty table.
        QTest::newRow("beyond the end") << 250 << "100" << "300" << 100 << 3 << 300 << 0 << "";
        QTest::newRow("no rows") << 0 << QString() << QString() << 100 << 1 << 0 << 0 << "";
        QTest::newRow("exactly one page") << 100 << QString() << QString() << 100 << 1 << 0 << 100 << "Cargo 001";
        QTest::newRow("one more") << 101 << QString() << QString() << 100 << 2 << 0 << 100 << "Cargo 001";
        // With one row per page, 3 rows make 3 pages, and skipping 2 leads to the third row.
        QTest::newRow("$top 1") << 3 << "1" << "2" << 1 << 3 << 2 << 1 << "Cargo 003";
    }

    // Replaces the charges of the shared fixture simulator for each row, so earlier rows leave
    // nothing behind. The options are put into the query only when the row has them.
    void paging()
    {
        QFETCH(int, rows);
        QFETCH(QString, top);
        QFETCH(QString, skip);
        QFETCH(int, recordsSize);
        QFETCH(int, pageCount);
        QFETCH(int, skipRecords);
        QFETCH(int, arrayCount);
        QFETCH(QString, first);
        std::vector<Json> charges;
        // The number is padded to three digits so that sorting by text gives the numeric order.
        // Without it "Cargo 10" would come before "Cargo 2" and the expected first names would be
        // wrong.
        for (int i = 1; i <= rows; ++i)
            charges.push_back(Json{{"Name", QStringLiteral("Cargo %1").arg(i, 3, 10, QLatin1Char('0')).toStdString()}});
        m_fx->setRecords(QStringLiteral("C_Charge"), charges);
        http::Query q{{QStringLiteral("$orderby"), QStringLiteral("Name")}};
        // A null string means that the option is not sent. An option with the value "0" is not
        // null and is sent, which separates the "no $top" row from "$top 0".
        if (!top.isNull())
            q.emplace_back(QStringLiteral("$top"), top);
        if (!skip.isNull())
            q.emplace_back(QStringLiteral("$skip"), skip);
        const Answer a = fx(QStringLiteral("C_Charge"), q);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json["records-size"].get<int>(), recordsSize);
        QCOMPARE(a.json["page-count"].get<int>(), pageCount);
        QCOMPARE(a.json["skip-records"].get<int>(), skipRecords);
        // row-count is the total before paging and equals the number of rows stored, while
        // array-count is what this page holds. On the last page of 250 rows they are 250 and 50.
        QCOMPARE(a.json["row-count"].get<int>(), rows);
        QCOMPARE(a.json["array-count"].get<int>(), arrayCount);
        QCOMPARE(int(a.json["records"].size()), arrayCount);
        // On an empty page there is no first record to look at, so the name is checked only when
        // one is expected.
        if (!first.isEmpty())
            QCOMPARE(QString::fromStdString(a.json["records"][0]["Name"].get<std::string>()), first);
    }

    // The order of the keys is part of the expected answer. It is checked on the parsed value and,
    // for the first key, on the raw bytes, so a change of JSON type that sorts keys would show up
    // here.
    void envelopeOrder()
    {
        const Answer a = fx(QStringLiteral("C_BPartner"));
        QCOMPARE(a.status, 200);
        QCOMPARE(keysOf(a.json), QStringList({"page-count", "records-size", "skip-records", "row-count", "records", "array-count"}));
        QVERIFY(a.body.startsWith("{\"page-count\":"));
        QCOMPARE(a.contentType, QByteArray("application/json"));
    }

    // ------------------------------------------------------------ record forms

    void recordForm()
    {
        // Partner 6 is used because most of its columns are empty, which shows what is left out of
        // a record.
        const Answer a = fx(QStringLiteral("C_BPartner/6"));
        QCOMPARE(a.status, 200);
        const Json &r = a.json;
        const QStringList keys = keysOf(r);
        QCOMPARE(keys.first(), QStringLiteral("id"));
        QCOMPARE(keys.at(1), QStringLiteral("uid"));
        QCOMPARE(keys.last(), QStringLiteral("model-name"));
        QCOMPARE(r["model-name"], Json("c_bpartner"));
        // Empty columns are left out, not null.
        QVERIFY(!r.contains("TaxID"));
        QVERIFY(!r.contains("C_BP_Group_ID"));
        for (const auto &[k, v] : r.items())
            QVERIFY2(!v.is_null(), k.c_str());
        QCOMPARE(r["IsCustomer"], Json(false));
        // The fixture row does not set IsActive. It is still written, so the value comes from a
        // default and not from the row.
        QVERIFY(r["IsActive"].is_boolean());
        // Time stamps carry the offset -05:00. Dates such as ValidFrom below are written without
        // time or offset.
        QCOMPARE(r["Created"], Json("2025-01-15T08:00:00-05:00"));
        // A reference: label, id, identifier, model name, in that order.
        QCOMPARE(keysOf(r["AD_Client_ID"]), QStringList({"propertyLabel", "id", "identifier", "model-name"}));
        QCOMPARE(r["AD_Client_ID"]["identifier"], Json("Velk Demo"));
        QCOMPARE(r["AD_Client_ID"]["model-name"], Json("ad_client"));

        const Json one = fx(QStringLiteral("C_BPartner/1")).json;
        // A list column is written in the same shape as a reference, but its id is the code as
        // text, "02", and its model name is ad_ref_list.
        QCOMPARE(one["TipoClienteFE"], Json({{"propertyLabel", "Tipo Cliente FE"}, {"id", "02"}, {"identifier", "Consumidor final"}, {"model-name", "ad_ref_list"}}));
        // Amounts keep their stored form: 100.0 stays a float, 100 an integer.
        QVERIFY(fx(QStringLiteral("C_BPartner/1")).body.contains("\"SO_CreditLimit\":100.0"));
        // The comma after 100 belongs to the check: without it the text would also match the start
        // of 100.0, and the integer form would not be proved.
        QVERIFY(fx(QStringLiteral("C_BPartner/7")).body.contains("\"SO_CreditLimit\":100,"));

        const Json tax = demo(QStringLiteral("C_Tax/1000000")).json;
        QCOMPARE(tax["ValidFrom"], Json("2010-01-01"));
        // The number type is checked apart from the value, because 7 and 7.0 would both pass the
        // comparison that follows.
        QVERIFY(tax["Rate"].is_number_float());
        QCOMPARE(tax["Rate"].get<double>(), 7.0);
    }

    // Points a partner at a group whose Value and Name are both empty, so there is no text to
    // identify it by. The key is then left out, not written as an empty string. This changes
    // records, hence the separate simulator.
    void identifierAbsentWhenEmpty()
    {
        auto sim = started();
        sim->table(QStringLiteral("C_BP_Group")).insert(Json{{"id", 42}, {"Value", ""}, {"Name", ""}});
        sim->table(QStringLiteral("C_BPartner")).update(1000000, Json{{"C_BP_Group_ID", 42}});
        const Json r = models(*sim, sessionOf(*sim), QStringLiteral("C_BPartner/1000000")).json;
        QCOMPARE(keysOf(r["C_BP_Group_ID"]), QStringList({"propertyLabel", "id", "model-name"}));
    }

    // An image reference carries "data", the bytes in Base64, in the place where other references
    // have "identifier". The test checks the shipped picture first, then points the same user at
    // an image without bytes and reads it again.
    void imageReference()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        const Json user = models(*sim, auth, QStringLiteral("AD_User/1000000")).json;
        QCOMPARE(keysOf(user["AD_Image_ID"]), QStringList({"propertyLabel", "id", "data", "model-name"}));
        QCOMPARE(user["AD_Image_ID"]["model-name"], Json("ad_image"));
        // The decoded bytes must begin with the PNG signature, which shows that "data" is the
        // image itself and not a name or a link.
        QVERIFY(QByteArray::fromBase64(QByteArray::fromStdString(user["AD_Image_ID"]["data"].get<std::string>())).startsWith("\x89PNG"));
        // An image without bytes has no "data".
        sim->table(QStringLiteral("AD_Image")).insert(Json{{"id", 77}, {"Name", "vacía.png"}});
        sim->table(QStringLiteral("AD_User")).update(1000000, Json{{"AD_Image_ID", 77}});
        const Json again = models(*sim, auth, QStringLiteral("AD_User/1000000")).json;
        QCOMPARE(keysOf(again["AD_Image_ID"]), QStringList({"propertyLabel", "id", "model-name"}));
    }

    // ------------------------------------------------------------ $select, $expand, $orderby

    void select()
    {
        // The selected "name" comes back as "Name", the spelling of the table. id, uid and
        // model-name are written although they were not selected.
        const Answer a = fx(QStringLiteral("C_BPartner"), {{"$filter", "id eq 1"}, {"$select", "name,TaxID"}});
        QCOMPARE(a.status, 200);
        QCOMPARE(keysOf(a.json["records"][0]), QStringList({"id", "uid", "Name", "TaxID", "model-name"}));
        // An unknown column in $select is refused, whereas the order tests below show that one in
        // $orderby is ignored.
        const Answer bad = fx(QStringLiteral("C_BPartner"), {{"$select", "Name,Nope"}});
        QCOMPARE(bad.status, 400);
        // The secure column is never written, even when selected.
        const Answer user = demo(QStringLiteral("AD_User"), {{"$filter", "AD_User_ID eq 1000000"}, {"$select", "Name,Password"}});
        QCOMPARE(user.status, 200);
        QCOMPARE(keysOf(user.json["records"][0]), QStringList({"id", "uid", "Name", "model-name"}));
    }

    void expandChildren_data()
    {
        QTest::addColumn<QString>("expand");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("names");
        // Children come in the order they were inserted, and the inactive user is left out just
        // like an inactive record in a plain query.
        QTest::newRow("all active children") << "AD_User" << "AD_User" << QStringList({"Zoe", "Adán", "Marta"});
        // The key of the children repeats the name as the request wrote it, so lower case in
        // $expand gives a lower-case key.
        QTest::newRow("name as written") << "ad_user" << "ad_user" << QStringList({"Zoe", "Adán", "Marta"});
        // Sorted by name downwards the users are Zoe, Marta and Adán. $top then keeps the first
        // two, so the sort has to come before the cut.
        QTest::newRow("$orderby and $top") << "AD_User($orderby=Name desc;$top=2)" << "AD_User" << QStringList({"Zoe", "Marta"});
        QTest::newRow("$filter") << "AD_User($filter=Name eq 'Marta')" << "AD_User" << QStringList({"Marta"});
        // As in $filter on a table, a condition on IsActive lifts the default and brings the
        // inactive child back.
        QTest::newRow("$filter on IsActive") << "AD_User($filter=IsActive eq false;$select=Name)" << "AD_User" << QStringList({"Inactivo"});
        // An empty list of names stands for a missing key, not for an empty array.
        QTest::newRow("no match: no key") << "AD_User($filter=Name eq 'Nadie')" << "AD_User" << QStringList();
    }

    // Adds three active users and one inactive to partner 1 and none to partner 4, then reads both
    // partners with the expansion. Partner 4 shows in each case that a record without children
    // gets no key.
    void expandChildren()
    {
        QFETCH(QString, expand);
        QFETCH(QString, key);
        QFETCH(QStringList, names);
        auto sim = started();
        sim->setRecords(QStringLiteral("C_BPartner"), partnerFixture());
        auto &users = sim->table(QStringLiteral("AD_User"));
        for (const char *n : {"Zoe", "Adán", "Marta"})
            users.insert(Json{{"Name", n}, {"C_BPartner_ID", 1}, {"EMail", std::string(n) + "@x.pa"}});
        users.insert(Json{{"Name", "Inactivo"}, {"C_BPartner_ID", 1}, {"IsActive", false}});
        const Answer a = models(*sim, sessionOf(*sim), QStringLiteral("C_BPartner"),
                                {{"$filter", "id eq 1 or id eq 4"}, {"$expand", expand}});
        QCOMPARE(a.status, 200);
        const Json &one = a.json["records"][0];
        const Json &four = a.json["records"][1];
        QVERIFY(!four.contains(key.toStdString()));
        // With no match the key must be missing from partner 1 as well. The test stops here, since
        // there is no array to walk through.
        if (names.isEmpty()) {
            QVERIFY(!one.contains(key.toStdString()));
            return;
        }
        QStringList got;
        for (const Json &u : one[key.toStdString()]) {
            got << QString::fromStdString(u["Name"].get<std::string>());
            // The link column is left out of a child.
            QVERIFY(!u.contains("C_BPartner_ID"));
            QCOMPARE(u["model-name"], Json("ad_user"));
        }
        QCOMPARE(got, names);
        // Children follow "model-name".
        QCOMPARE(keysOf(one).last(), key);
    }

    // An expanded reference is replaced by the record it points to, in record form. The property
    // label and identifier of a plain reference are gone, and the inner $select limits the
    // columns.
    void expandReference()
    {
        const Answer a = fx(QStringLiteral("C_BPartner"), {{"$filter", "id eq 1"}, {"$select", "Name,C_BP_Group_ID"},
                                                           {"$expand", "C_BP_Group_ID($select=Name)"}});
        QCOMPARE(a.status, 200);
        const Json &group = a.json["records"][0]["C_BP_Group_ID"];
        QCOMPARE(keysOf(group), QStringList({"id", "uid", "Name", "model-name"}));
        QCOMPARE(group["Name"], Json("Clientes"));
        QCOMPARE(group["model-name"], Json("c_bp_group"));
        // A reference leads to a single record, and a $filter inside its expansion is refused. An
        // expansion that names neither a reference nor a child table is refused as well.
        QCOMPARE(fx(QStringLiteral("C_BPartner"), {{"$expand", "C_BP_Group_ID($filter=Name eq 'x')"}}).status, 400);
        QCOMPARE(fx(QStringLiteral("C_BPartner"), {{"$expand", "NoSuchThing"}}).status, 400);
        // Nested: a child's reference expanded in the child.
        const Answer nested = demo(QStringLiteral("M_Product"),
                                   {{"$filter", "M_Product_ID eq 1000000"},
                                    {"$expand", "M_Storage($select=QtyOnHand,M_Locator_ID;$expand=M_Locator_ID($select=M_Warehouse_ID))"}});
        QCOMPARE(nested.status, 200);
        // Follows product, storage, locator and warehouse. The warehouse is still a plain
        // reference, because only the locator was expanded.
        QCOMPARE(nested.json["records"][0]["M_Storage"][0]["M_Locator_ID"]["M_Warehouse_ID"]["id"], Json(1000000));
    }

    void orderBy_data()
    {
        QTest::addColumn<QString>("orderby");
        QTest::addColumn<QList<qlonglong>>("ids");
        // López comes before Pérez. Of the two O'Brien spellings, row 7 comes first, because its
        // second quote sorts before the B of row 2. The inactive row 5 is missing here too.
        QTest::newRow("text without regard to case") << "Name" << QList<qlonglong>({3, 1, 4, 7, 2, 6});
        QTest::newRow("desc") << "Name desc" << QList<qlonglong>({6, 2, 7, 4, 1, 3});
        QTest::newRow("explicit asc") << "Name ASC" << QList<qlonglong>({3, 1, 4, 7, 2, 6});
        // A direction belongs to its own key: the type sorts upwards and the id downwards within
        // it. That gives 4 for '01', then 7, 3, 1 for '02', 2 for '04', and the empty value of row
        // 6 at the end.
        QTest::newRow("two keys, empty last") << "TipoClienteFE,id desc" << QList<qlonglong>({4, 7, 3, 1, 2, 6});
        // Empty values move to the front when sorting downwards. Rows 1, 3 and 7 share '02' and
        // keep their stored order, so the sort has to be stable.
        QTest::newRow("desc: empty first") << "TipoClienteFE desc" << QList<qlonglong>({6, 2, 1, 3, 7, 4});
        // Rows 3 and 6 have no limit and lead. 100.0 and 100 count as equal, so rows 1 and 7 stay
        // in stored order.
        QTest::newRow("numbers") << "SO_CreditLimit desc" << QList<qlonglong>({3, 6, 4, 1, 7, 2});
        // One unknown column discards the whole ordering, not just that key: the result is in
        // stored order and not sorted by Name. The request still answers 200.
        QTest::newRow("unknown column: ignored") << "Name,Foo" << QList<qlonglong>({1, 2, 3, 4, 6, 7});
        QTest::newRow("bad direction: ignored") << "Name sideways" << QList<qlonglong>({1, 2, 3, 4, 6, 7});
    }

    void orderBy()
    {
        QFETCH(QString, orderby);
        QFETCH(QList<qlonglong>, ids);
        const Answer a = fx(QStringLiteral("C_BPartner"), {{"$orderby", orderby}});
        QCOMPARE(a.status, 200);
        QCOMPARE(idsOf(a.json), ids);
    }

    // A single record comes back without the envelope, its columns directly at the top level. It
    // can be addressed by id or by uid. A missing record and an unknown table both answer 404 and
    // differ by title.
    void singleRecord()
    {
        const Answer one = fx(QStringLiteral("C_BPartner/1"), {{"$select", "Name"}});
        QCOMPARE(one.status, 200);
        QCOMPARE(keysOf(one.json), QStringList({"id", "uid", "Name", "model-name"}));
        const Answer byUid = fx(QStringLiteral("C_BPartner/00000000-0000-0000-0000-000000000001"));
        QCOMPARE(byUid.json["id"], Json(1));
        const Answer missing = fx(QStringLiteral("C_BPartner/999"));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.json, Json({{"title", "Record not found"}, {"status", 404}, {"detail", "No record found matching id: 999"}}));
        const Answer noTable = fx(QStringLiteral("X_Nothing"));
        QCOMPARE(noTable.status, 404);
        QCOMPARE(noTable.json["title"], Json("Invalid table name"));
    }

    // ------------------------------------------------------------ authentication

    void firstToken()
    {
        // Without "parameters" the sign-in gives the clients to choose from and a first token.
        // That token serves to look up roles, organizations and warehouses, each request narrowing
        // the choice with the ids picked before.
        const Answer a = tokens(*m_demo, {{"userName", "demo"}, {"password", "demo"}});
        QCOMPARE(a.status, 200);
        QCOMPARE(keysOf(a.json), QStringList({"clients", "token"}));
        QCOMPARE(a.json["clients"], Json::parse(R"([{"id":1000000,"name":"Velk Demo"}])"));
        const QString first = QStringLiteral("Bearer ") + QString::fromStdString(a.json["token"].get<std::string>());
        const QString base = m_demo->baseUrl();

        // Only the auth paths take it.
        const Answer model = models(*m_demo, first, QStringLiteral("C_Tax"));
        QCOMPARE(model.status, 401);
        QVERIFY(model.body.isEmpty());

        const Answer roles = call("GET", base + "/api/v1/auth/roles", {{"client", "1000000"}}, first);
        QCOMPARE(roles.status, 200);
        QCOMPARE(roles.json, Json::parse(R"({"roles":[{"id":1000000,"name":"Cajero POS"},{"id":1000001,"name":"Administrador"}]})"));
        // The list starts with organization 0, named "*". Together with the two real organizations
        // that makes three.
        const Answer orgs = call("GET", base + "/api/v1/auth/organizations", {{"client", "1000000"}, {"role", "1000000"}}, first);
        QCOMPARE(orgs.json["organizations"][0], Json({{"id", 0}, {"name", "*"}}));
        QCOMPARE(orgs.json["organizations"].size(), size_t(3));
        const Answer wh = call("GET", base + "/api/v1/auth/warehouses",
                               {{"client", "1000000"}, {"role", "1000000"}, {"organization", "1000001"}}, first);
        QCOMPARE(wh.json, Json::parse(R"({"warehouses":[{"id":1000001,"name":"Bodega David"}]})"));
        // Organization 0 has no warehouse. The answer is an empty array under the usual key, not
        // an error and not a missing key.
        const Answer none = call("GET", base + "/api/v1/auth/warehouses",
                                 {{"client", "1000000"}, {"role", "1000000"}, {"organization", "0"}}, first);
        QCOMPARE(none.json, Json::parse(R"({"warehouses":[]})"));

        // A valid token with a client or role that isn't open to the user gives 401 with an
        // explanation in JSON. A request without a token, at the end of this test, gives 401 with
        // an empty body.
        const Answer badClient = call("GET", base + "/api/v1/auth/roles", {{"client", "11"}}, first);
        QCOMPARE(badClient.status, 401);
        QCOMPARE(badClient.json, Json({{"title", "Authenticate error"}, {"status", 401}, {"detail", "Invalid client"}}));
        const Answer badRole = call("GET", base + "/api/v1/auth/organizations", {{"client", "1000000"}, {"role", "5"}}, first);
        QCOMPARE(badRole.json["detail"], Json("Invalid role"));
        const Answer noAuth = call("GET", base + "/api/v1/auth/roles", {{"client", "1000000"}}, {});
        QCOMPARE(noAuth.status, 401);
        QVERIFY(noAuth.body.isEmpty());
    }

    void sessionToken_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        // The language is part of the parameters here. The rows for refused ids leave it out,
        // since they are meant to fail on the id.
        QTest::newRow("terminal") << "demo" << "demo"
                                  << R"({"clientId":1000000,"roleId":1000000,"organizationId":1000000,"warehouseId":1000000,"language":"en_US"})"
                                  << 200 << "";
        // Warehouse 0 stands for no warehouse and is accepted, here together with organization 0.
        QTest::newRow("no warehouse") << "demo" << "demo"
                                      << R"({"clientId":1000000,"roleId":1000001,"organizationId":0,"warehouseId":0,"language":"en_US"})"
                                      << 200 << "";
        // No text is expected for wrong credentials. The test only demands that the detail is a
        // string.
        QTest::newRow("wrong password") << "demo" << "nope" << R"({"clientId":1000000})" << 401 << "";
        QTest::newRow("unknown user") << "nadie" << "demo" << "" << 401 << "";
        QTest::newRow("client") << "demo" << "demo" << R"({"clientId":11,"roleId":1000000,"organizationId":0,"warehouseId":0})"
                                << 401 << "Invalid client";
        QTest::newRow("role of another user") << "mcastillo" << "demo"
                                              << R"({"clientId":1000000,"roleId":1000001,"organizationId":0,"warehouseId":0})"
                                              << 401 << "Invalid role";
        QTest::newRow("organization") << "demo" << "demo" << R"({"clientId":1000000,"roleId":1000000,"organizationId":7,"warehouseId":0})"
                                      << 401 << "Invalid organization";
        // The warehouse exists, but it belongs to organization 1000001, as the warehouse list in
        // firstToken() shows. Existence alone is not enough; it has to fit the organization of the
        // request.
        QTest::newRow("warehouse of another organization") << "demo" << "demo"
                                                           << R"({"clientId":1000000,"roleId":1000000,"organizationId":1000000,"warehouseId":1000001})"
                                                           << 401 << "Invalid warehouse";
    }

    // Requests a token with the row's parameters. On success the token is tried on a table, which
    // is the request that firstToken() shows being refused for a first token.
    void sessionToken()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, parameters);
        QFETCH(int, status);
        QFETCH(QString, detail);
        Json body{{"userName", user.toStdString()}, {"password", password.toStdString()}};
        // A row without parameters sends none, not an empty object.
        if (!parameters.isEmpty())
            body["parameters"] = Json::parse(parameters.toStdString());
        const Answer a = tokens(*m_demo, body);
        QCOMPARE(a.status, status);
        if (status != 200) {
            QCOMPARE(a.json["title"], Json("Authenticate error"));
            QCOMPARE(a.json["status"], Json(401));
            QVERIFY(a.json["detail"].is_string());
            if (!detail.isEmpty())
                QCOMPARE(QString::fromStdString(a.json["detail"].get<std::string>()), detail);
            return;
        }
        // The ids that were sent are not echoed.
        QCOMPARE(keysOf(a.json), QStringList({"userId", "language", "menuTreeId", "token", "refresh_token"}));
        QCOMPARE(a.json["userId"], Json(kDemoUser));
        const QString auth = QStringLiteral("Bearer ") + QString::fromStdString(a.json["token"].get<std::string>());
        QCOMPARE(models(*m_demo, auth, QStringLiteral("C_Tax")).status, 200);
    }

    void invalidAuthorization_data()
    {
        // expiredBody marks the case in which the 401 explains itself. A missing header or one
        // without "Bearer" gives an empty body, while an unknown token is treated like an expired
        // one and gets a title.
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("expiredBody");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("no Bearer") << "abc" << false;
        QTest::newRow("unknown token") << "Bearer abc.def.ghi" << true;
    }

    void invalidAuthorization()
    {
        QFETCH(QString, header);
        QFETCH(bool, expiredBody);
        const Answer a = models(*m_demo, header, QStringLiteral("C_Tax"));
        QCOMPARE(a.status, 401);
        if (!expiredBody) {
            QVERIFY(a.body.isEmpty());
            return;
        }
        // There is no "detail" here, unlike in the sign-in errors. The time within the title
        // varies, so only its beginning is compared.
        QCOMPARE(keysOf(a.json), QStringList({"title", "status"}));
        QVERIFY(QString::fromStdString(a.json["title"].get<std::string>()).startsWith(QLatin1String("The Token has expired on ")));
    }

    // Covers both ways a session can end: by the passing of time, tested to the second, and by
    // expireAllTokens(), which works without moving the clock.
    void tokenExpiry()
    {
        auto sim = started();
        QDateTime now(QDate(2026, 7, 22), QTime(13, 0, 0), QTimeZone::utc());
        // The clock reads the local variable by reference, so assigning to now moves the
        // simulator's time without waiting. It is set before the token is requested, because the
        // expiry counts from the time of issue.
        sim->setClock([&now] { return now; });
        const Answer a = tokens(*sim, Json::parse(R"({"userName":"demo","password":"demo","parameters":{"clientId":1000000,"roleId":1000000,"organizationId":1000000,"warehouseId":0}})"));
        const QString auth = QStringLiteral("Bearer ") + QString::fromStdString(a.json["token"].get<std::string>());
        // 3599 seconds after 13:00:00 it is 13:59:59 and the token still works. One second later,
        // at exactly 14:00:00, it is refused, so the stated expiry time itself is already outside.
        now = now.addSecs(59 * 60 + 59);
        QCOMPARE(models(*sim, auth, QStringLiteral("C_Tax")).status, 200);
        now = now.addSecs(1);
        const Answer expired = models(*sim, auth, QStringLiteral("C_Tax"));
        QCOMPARE(expired.status, 401);
        QCOMPARE(expired.json, Json({{"title", "The Token has expired on 2026-07-22T14:00:00Z."}, {"status", 401}}));

        // A token issued at the new time works, which shows that the refusal belonged to the old
        // token and not to the simulator.
        const QString fresh = sessionOf(*sim);
        QCOMPARE(models(*sim, fresh, QStringLiteral("C_Tax")).status, 200);
        sim->expireAllTokens();
        const Answer revoked = models(*sim, fresh, QStringLiteral("C_Tax"));
        QCOMPARE(revoked.status, 401);
        QVERIFY(revoked.json["title"].get<std::string>().rfind("The Token has expired on ", 0) == 0);
    }

    // ------------------------------------------------------------ writes

    void create()
    {
        auto sim = started();
        // 18:23:22 UTC is expected back as 13:23:22-05:00 in "Created".
        QDateTime now(QDate(2026, 7, 22), QTime(18, 23, 22), QTimeZone::utc());
        sim->setClock([&now] { return now; });
        const QString auth = sessionOf(*sim);
        // The new record is expected to get the id right after the one nextId() returns. The call
        // must therefore come directly before the request, with no other partner created in
        // between.
        const qint64 expectedId = sim->table(QStringLiteral("C_BPartner")).nextId() + 1;
        // "name" with a lower first letter is accepted for Name. The "model-name" that the
        // simulator writes into its own answers may be sent back without causing an error.
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/models/C_BPartner", {}, auth,
                              bytes({{"name", "Nuevo Cliente"}, {"TaxID", "8-765-4321"}, {"C_BP_Group_ID", 1000000},
                                     {"SO_CreditLimit", 95.5}, {"model-name", "c_bpartner"}}));
        QCOMPARE(a.status, 201);
        const Json &r = a.json;
        QCOMPARE(r["id"], Json(expectedId));
        QVERIFY(r["uid"].is_string());
        QCOMPARE(r["Name"], Json("Nuevo Cliente"));
        // Client, organization and creator are not in the body. They come from the session, so
        // these values follow sessionOf().
        QCOMPARE(r["AD_Client_ID"]["id"], Json(kClient));
        QCOMPARE(r["AD_Org_ID"]["id"], Json(kOrg));
        QCOMPARE(r["CreatedBy"]["id"], Json(kDemoUser));
        QCOMPARE(r["Created"], Json("2026-07-22T13:23:22-05:00"));
        QCOMPARE(r["IsCustomer"], Json(true));
        QCOMPARE(r["SO_CreditLimit"], Json(95.5));
        // Value was not sent either and defaults to the new id as text.
        QCOMPARE(r["Value"], Json(std::to_string(expectedId)));
        QCOMPARE(r["model-name"], Json("c_bpartner"));
        // Looks into the table itself, so an answer built only from the request body would not be
        // enough to pass.
        const auto stored = sim->table(QStringLiteral("C_BPartner")).get(expectedId);
        QVERIFY(stored);
        QCOMPARE((*stored)["TaxID"], Json("8-765-4321"));
    }

    void createReference_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<qlonglong>("stored");
        // A reference can be given as a bare id or as an object with id, identifier or uid. All
        // four forms lead to the same group.
        QTest::newRow("number") << "1000001" << 201 << 1000001LL;
        QTest::newRow("id object") << R"({"id":1000001})" << 201 << 1000001LL;
        QTest::newRow("identifier") << R"({"identifier":"Mayoristas"})" << 201 << 1000001LL;
        // A marker, not a value: the uid is read from the running simulator when the test builds
        // the body.
        QTest::newRow("uid") << "UID" << 201 << 1000001LL;
        // null and references that lead to no record answer 500. So does the id in quotes below,
        // because a text is not taken as an id.
        QTest::newRow("null") << "null" << 500 << 0LL;
        QTest::newRow("unknown identifier") << R"({"identifier":"Nadie"})" << 500 << 0LL;
        QTest::newRow("missing id") << "999" << 500 << 0LL;
        QTest::newRow("text") << R"("1000001")" << 500 << 0LL;
    }

    void createReference()
    {
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(qlonglong, stored);
        auto sim = started();
        Json v;
        if (value == QLatin1String("UID"))
            v = Json{{"uid", (*sim->table(QStringLiteral("C_BP_Group")).get(1000001))["uid"]}};
        else
            v = Json::parse(value.toStdString());
        // Counted before the request so that a refused write can be shown to leave no record
        // behind.
        const qint64 before = qint64(sim->table(QStringLiteral("C_BPartner")).size());
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/models/C_BPartner", {}, sessionOf(*sim),
                              bytes({{"Name", "Ref"}, {"C_BP_Group_ID", v}}));
        QCOMPARE(a.status, status);
        if (status != 201) {
            QCOMPARE(a.json["status"], Json(status));
            QVERIFY(a.json.contains("title") && a.json.contains("detail"));
            QCOMPARE(qint64(sim->table(QStringLiteral("C_BPartner")).size()), before);
            return;
        }
        QCOMPARE(a.json["C_BP_Group_ID"]["id"], Json(stored));
    }

    void createKeys_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        // Column names are accepted as the table spells them or with the first letter in lower
        // case. Other spellings are refused, which is stricter than $filter and $select, where
        // case doesn't matter.
        QTest::newRow("first letter lower") << R"({"name":"x","isCustomer":false})" << 201 << "";
        QTest::newRow("other case") << R"({"NAME":"x"})" << 400 << "Column NAME does not exist";
        QTest::newRow("unknown") << R"({"Name":"x","Foo":1})" << 400 << "Column Foo does not exist";
        // An array is taken as child records only if the key names a child table of the partner.
        // M_Product isn't one, so the key is reported as an unknown column.
        QTest::newRow("not a child table") << R"({"Name":"x","M_Product":[{"Name":"p"}]})" << 400 << "Column M_Product does not exist";
        QTest::newRow("mandatory missing") << R"({"TaxID":"1"})" << 500 << "";
        // A value that can't be read as yes or no answers 400, while an unknown list code or a
        // missing mandatory column answers 500.
        QTest::newRow("bad yes-no") << R"({"Name":"x","IsCustomer":"maybe"})" << 400 << "";
        QTest::newRow("bad list code") << R"({"Name":"x","TipoClienteFE":"99"})" << 500 << "";
        QTest::newRow("not an object") << R"([1,2])" << 400 << "";
        QTest::newRow("not JSON") << "{nope" << 400 << "";
    }

    // Sends the row's text as it is, without parsing it first. Otherwise the rows that aren't an
    // object or aren't JSON at all could not be sent.
    void createKeys()
    {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        auto sim = started();
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/models/C_BPartner", {}, sessionOf(*sim), body.toUtf8());
        QCOMPARE(a.status, status);
        if (status == 201) {
            QCOMPARE(a.json["Name"], Json("x"));
            QCOMPARE(a.json["IsCustomer"], Json(false));
            return;
        }
        QCOMPARE(keysOf(a.json), QStringList({"title", "status", "detail"}));
        if (!detail.isEmpty())
            QCOMPARE(QString::fromStdString(a.json["detail"].get<std::string>()), detail);
    }

    // One request creates a partner with a contact and an address under the names of their tables.
    // The link to the parent is not sent, since its id does not exist yet; the simulator fills it
    // in.
    void createWithChildren()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/models/C_BPartner", {}, auth,
                              bytes(Json::parse(R"({"Name":"Con Hijos","AD_User":[{"Name":"Contacto","EMail":"c@x.pa"}],
                                   "C_BPartner_Location":[{"Name":"Casa","C_Location_ID":1000000}]})")));
        QCOMPARE(a.status, 201);
        const qint64 id = a.json["id"].get<qint64>();
        QCOMPARE(a.json["AD_User"][0]["Name"], Json("Contacto"));
        // The answer to a write includes the link column in the child, unlike $expand, which
        // leaves it out.
        QCOMPARE(a.json["AD_User"][0]["C_BPartner_ID"]["id"], Json(id));
        // Reads the partner again with both child tables expanded, which shows that the children
        // were stored and not just echoed.
        const Answer back = models(*sim, auth, QStringLiteral("C_BPartner/%1").arg(id), {{"$expand", "AD_User,C_BPartner_Location"}});
        QCOMPARE(back.json["AD_User"][0]["EMail"], Json("c@x.pa"));
        QCOMPARE(back.json["C_BPartner_Location"][0]["C_Location_ID"]["id"], Json(1000000));
    }

    // Sending a file name and data in place of an image id creates an image and links it to the
    // user. The number of images tells creation from replacement.
    void imageUpload()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        const qint64 imagesBefore = qint64(sim->table(QStringLiteral("AD_Image")).size());
        const QByteArray body = bytes(Json::parse(R"({"Name":"con foto","AD_Image_ID":{"file_name":"a.png","data":"iVBORw0KGgo="}})"));
        const Answer a = call("POST", sim->baseUrl() + "/api/v1/models/AD_User", {}, auth, body);
        QCOMPARE(a.status, 201);
        QCOMPARE(a.json["AD_Image_ID"]["data"], Json("iVBORw0KGgo="));
        QCOMPARE(a.json["AD_Image_ID"]["model-name"], Json("ad_image"));
        // The same body sent again creates a second user with a second image. Equal data is not
        // shared, so the count goes up by 2.
        const Answer b = call("POST", sim->baseUrl() + "/api/v1/models/AD_User", {}, auth, body);
        QVERIFY(b.json["AD_Image_ID"]["id"] != a.json["AD_Image_ID"]["id"]);
        QCOMPARE(qint64(sim->table(QStringLiteral("AD_Image")).size()), imagesBefore + 2);
        // With an id the image itself is replaced.
        const Json withId{{"AD_Image_ID", {{"id", a.json["AD_Image_ID"]["id"]}, {"file_name", "b.png"}, {"data", "AAAA"}}}};
        // The object now holds the id of the first image, so its content is overwritten. The count
        // stays at 2 more than at the start.
        const Answer c = call("PUT", sim->baseUrl() + QStringLiteral("/api/v1/models/AD_User/%1").arg(a.json["id"].get<qint64>()),
                              {}, auth, bytes(withId));
        QCOMPARE(c.status, 200);
        QCOMPARE(c.json["AD_Image_ID"]["data"], Json("AAAA"));
        QCOMPARE(qint64(sim->table(QStringLiteral("AD_Image")).size()), imagesBefore + 2);
    }

    // Only the columns in the body are sent for a change. The clock is set to 15:00 UTC so that
    // "Updated" can be compared exactly, as 10:00 at -05:00.
    void update()
    {
        auto sim = started();
        QDateTime now(QDate(2026, 8, 1), QTime(15, 0, 0), QTimeZone::utc());
        sim->setClock([&now] { return now; });
        const QString auth = sessionOf(*sim);
        const QString url = sim->baseUrl() + "/api/v1/models/C_BPartner/1000003";
        const Answer a = call("PUT", url, {}, auth, bytes({{"Name", "Nombre Nuevo"}, {"C_BP_Group_ID", {{"identifier", "Mayoristas"}}}}));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json["Name"], Json("Nombre Nuevo"));
        QCOMPARE(a.json["C_BP_Group_ID"]["id"], Json(1000001));
        QCOMPARE(a.json["Updated"], Json("2026-08-01T10:00:00-05:00"));
        // The refusals follow those of creation: an unknown column answers 400 and null for the
        // group 500. A missing record gives 404, and the product search view, which can be read
        // like a table, refuses a new record with 500.
        QCOMPARE(call("PUT", url, {}, auth, bytes({{"Nope", 1}})).status, 400);
        QCOMPARE(call("PUT", url, {}, auth, bytes({{"C_BP_Group_ID", nullptr}})).status, 500);
        QCOMPARE(call("PUT", sim->baseUrl() + "/api/v1/models/C_BPartner/999", {}, auth, bytes({{"Name", "x"}})).status, 404);
        QCOMPARE(call("POST", sim->baseUrl() + "/api/v1/models/RV_POS_Product_Search", {}, auth, bytes({{"Name", "x"}})).status, 500);
    }

    void documentAction()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        const QString base = sim->baseUrl() + "/api/v1/models/C_Order";
        // The order, its line and the action that completes it travel in one request. The action
        // therefore runs on records created moments before in the same write.
        const Json order = Json::parse(R"({"C_DocTypeTarget_ID":1000000,"C_BPartner_ID":1000000,"M_Warehouse_ID":1000000,
            "C_OrderLine":[{"Line":10,"M_Product_ID":1000000,"QtyEntered":2,"PriceEntered":4.25}],"doc-action":"CO"})");
        const Answer a = call("POST", base, {}, auth, bytes(order));
        QCOMPARE(a.status, 201);
        QCOMPARE(a.json["DocStatus"]["id"], Json("CO"));
        QCOMPARE(a.json["Processed"], Json(true));
        // The number comes from the document type's sequence, which moves on.
        QCOMPARE(a.json["DocumentNo"], Json("10234"));
        QCOMPARE((*sim->table(QStringLiteral("AD_Sequence")).get(1000000))["CurrentNext"], Json(10235));
        // A processed record refuses changes.
        const Answer changed = call("PUT", base + "/" + QString::number(a.json["id"].get<qint64>()), {}, auth,
                                    bytes({{"Description", "tarde"}}));
        QCOMPARE(changed.status, 400);

        // A failing document action undoes the whole write.
        sim->setDocActionHandler([](velksim::WriteContext &, velksim::Table &, velksim::Row &, const std::string &) {
            throw velksim::ApiError(500, std::string("Can't perform document action"), "Sin existencias");
        });
        // Counted after the first order, so that equal numbers later mean that the second one left
        // nothing behind.
        const size_t orders = sim->table(QStringLiteral("C_Order")).size();
        const size_t lines = sim->table(QStringLiteral("C_OrderLine")).size();
        const Answer failed = call("POST", base, {}, auth, bytes(order));
        QCOMPARE(failed.status, 500);
        QCOMPARE(failed.json, Json({{"title", "Can't perform document action"}, {"status", 500}, {"detail", "Sin existencias"}}));
        QCOMPARE(sim->table(QStringLiteral("C_Order")).size(), orders);
        QCOMPARE(sim->table(QStringLiteral("C_OrderLine")).size(), lines);
        // The sequence is rolled back as well. The failed order has not used up a number, and the
        // next one still gets 10235.
        QCOMPARE((*sim->table(QStringLiteral("AD_Sequence")).get(1000000))["CurrentNext"], Json(10235));
    }

    // ------------------------------------------------------------ failures

    void failure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("jsonBody");
        // The kind picks the failure in failure(): 0 status only, 1 error body, 2 HTML page, 3
        // malformed JSON. jsonBody tells whether the body can be parsed.
        QTest::newRow("500 without body") << 0 << 500 << QByteArray() << false;
        QTest::newRow("error body") << 1 << 409 << QByteArray("application/json") << true;
        QTest::newRow("HTML page") << 2 << 502 << QByteArray("text/html") << false;
        // Status and content type look like success here, so the fault shows only when the body is
        // parsed.
        QTest::newRow("malformed JSON") << 3 << 200 << QByteArray("application/json") << false;
    }

    void failure()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, jsonBody);
        const Failure f = kind == 0 ? Failure::withStatus(500)
            : kind == 1             ? Failure::apiError(409, "Process already running")
            : kind == 2             ? Failure::htmlPage()
                                    : Failure::malformedJson();
        // This is the shared simulator, so the failure must not outlive the test. It applies to
        // one request, which the next line makes, and the last check shows that normal service is
        // back.
        m_demo->failNext("GET", QStringLiteral("/api/v1/models/C_Tax"), f);
        const Answer a = demo(QStringLiteral("C_Tax"));
        QCOMPARE(a.status, status);
        QCOMPARE(a.contentType, contentType);
        // An empty body counts as discarded too, so the row without a body expects false like the
        // HTML page does.
        QCOMPARE(!a.json.is_discarded(), jsonBody);
        if (kind == 0)
            QVERIFY(a.body.isEmpty());
        if (kind == 2)
            QVERIFY(a.body.startsWith("<html>"));
        // One request only.
        QCOMPARE(demo(QStringLiteral("C_Tax")).status, 200);
    }

    void failureMatching()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        // A failure meets one request unless its count says otherwise; this one meets two.
        Failure twice = Failure::withStatus(503);
        twice.count = 2;
        // Failures wait until a request fits both method and path. An empty method fits any, and
        // the path is a prefix, so "C_Tax" also catches C_TaxCategory below.
        sim->failNext("POST", QStringLiteral("/api/v1/models/C_Tax"), Failure::withStatus(500));
        sim->failNext("", QStringLiteral("/api/v1/models/C_Tax"), twice);
        // The first failure is for POST only; the GETs meet the second one twice.
        QCOMPARE(models(*sim, auth, QStringLiteral("C_TaxCategory")).status, 503);
        QCOMPARE(models(*sim, auth, QStringLiteral("C_Tax")).status, 503);
        QCOMPARE(models(*sim, auth, QStringLiteral("C_Tax")).status, 200);
        // The failure for POST was queued first and is still waiting after three GETs, so requests
        // that don't fit neither use it up nor get held back by it.
        QCOMPARE(call("POST", sim->baseUrl() + "/api/v1/models/C_Tax", {}, auth, "{}").status, 500);
        Failure always = Failure::withStatus(500);
        // A count of -1 never runs out; only clearFailures() ends it. "*" as the method fits here
        // like the empty text above.
        always.count = -1;
        sim->failNext("*", QStringLiteral("/api/v1/models/AD_"), always);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(models(*sim, auth, QStringLiteral("AD_User")).status, 500);
        QCOMPARE(models(*sim, auth, QStringLiteral("C_Tax")).status, 200);
        sim->clearFailures();
        QCOMPARE(models(*sim, auth, QStringLiteral("AD_User")).status, 200);
    }

    void droppedConnection_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }

    void droppedConnection()
    {
        QFETCH(QByteArray, method);
        auto sim = started();
        const QString auth = sessionOf(*sim);
        // A connection kept alive from an earlier request must not hide the drop either.
        QCOMPARE(models(*sim, auth, QStringLiteral("C_TaxCategory")).status, 200);
        // Forgets the warm-up request. C_TaxCategory begins with C_Tax, so it would otherwise be
        // counted below as well.
        sim->clearRequests();
        sim->failNext(method, QStringLiteral("/api/v1/models/C_Tax"), Failure::drop());
        const std::optional<QByteArray> body = method == "POST" ? std::optional<QByteArray>("{\"Name\":\"x\"}") : std::nullopt;
        const Answer a = call(method, sim->baseUrl() + "/api/v1/models/C_Tax", {}, auth, body);
        // A connection lost before an answer has its own transport result and the status 0, so a
        // caller can tell it from an error that the server reported.
        QCOMPARE(a.transport, http::Transport::Lost);
        QCOMPARE(a.status, 0);
        QCOMPARE(sim->countRequests(QStringLiteral("/api/v1/models/C_Tax")), 1);
        // Removes what may be left of the injected failure before the second attempt, which must
        // then be answered normally: 201 for the write, 200 for the read.
        sim->clearFailures();
        const Answer again = call(method, sim->baseUrl() + "/api/v1/models/C_Tax", {}, auth, body);
        QCOMPARE(again.transport, http::Transport::None);
        QCOMPARE(again.status, method == "POST" ? 201 : 200);
    }

    // The copies of a dropped read, sent one after another on fresh connections as Qt's client
    // may: the first within the window, and two more while nothing else comes between them. After
    // another request, the same read is a new attempt and runs.
    void copiesOfADroppedRead()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        // the status line of a GET sent on a connection of its own; empty when it is dropped
        const auto rawGet = [&](const QString &path) {
            // A new socket for each call rules out a reused connection and any repetition by Qt's
            // HTTP client, so the test alone decides how many copies are sent.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, sim->port());
            if (!socket.waitForConnected(10000))
                return QByteArray("no connection");
            socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + auth.toUtf8()
                         + "\r\nConnection: close\r\n\r\n");
            QByteArray got;
            // Waits with the event loop running until the connection closes or the headers are
            // complete. The status line is enough, so the rest of the body isn't waited for.
            const bool ended = QTest::qWaitFor([&] {
                got += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState || got.contains("\r\n\r\n");
            }, velk::test::kEventWaitMs);
            // A dropped connection gives an empty text and running out of time gives "no answer".
            // Without that difference a hanging simulator would pass as a drop.
            return ended ? got.left(got.indexOf('\r')) : QByteArray("no answer");
        };
        const QString taxes = QStringLiteral("/api/v1/models/C_Tax");
        sim->failNext("GET", taxes, Failure::drop());
        for (int copy = 0; copy < 4; ++copy)
            QCOMPARE(rawGet(taxes), QByteArray()); // the request and three copies
        // The fifth identical read is no longer taken for a copy and is answered, although nothing
        // came in between.
        QCOMPARE(rawGet(taxes), QByteArray("HTTP/1.1 200 OK"));

        sim->failNext("GET", taxes, Failure::drop());
        QCOMPARE(rawGet(taxes), QByteArray());
        QCOMPARE(rawGet(taxes), QByteArray()); // the first copy
        // Another request comes after just one copy. It ends the series, so the next read of the
        // same path runs at once instead of being dropped as the second copy.
        QCOMPARE(rawGet(QStringLiteral("/api/v1/models/M_Product")), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(rawGet(taxes), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(sim->countRequests(taxes), 4); // two requests and two new attempts: copies are not recorded
    }

    // A held request is answered normally once the test lets it go, after one sent later and
    // answered meanwhile; a held write has committed when it arrived. A delayed request is
    // answered normally, not before its delay. A request held past the client's wait is a time-out.
    void delayedAnswer()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        // Requests have to overlap here, while call() waits for each one to end. The test
        // therefore uses Qt's network classes directly and lets the answers arrive through the
        // event loop.
        QNetworkAccessManager nam;
        QStringList finished;
        // Sends a GET, or a POST when there is a body, and returns at once. When the answer
        // arrives it adds an entry such as "C_Tax 200" to the list, so the list shows the order of
        // completion as well as the status.
        auto start = [&](const QString &table, const QByteArray &body = {}) {
            QNetworkRequest rq(QUrl(sim->baseUrl() + "/api/v1/models/" + table));
            rq.setRawHeader("Authorization", auth.toUtf8());
            rq.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            QNetworkReply *r = body.isEmpty() ? nam.get(rq) : nam.post(rq, body);
            connect(r, &QNetworkReply::finished, this, [&finished, r, table] {
                finished << table + QLatin1Char(' ') + r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
                r->deleteLater();
            });
        };
        const QString taxes = QStringLiteral("/api/v1/models/C_Tax");
        sim->failNext("GET", taxes, Failure::heldUntilReleased(Failure::delay(0)));
        start(QStringLiteral("C_Tax"));
        // The held request must have arrived before the second one is sent, or the test would not
        // show that a later request can overtake it.
        QTRY_COMPARE(sim->countRequests(taxes), 1);
        start(QStringLiteral("C_Charge"));
        QTRY_COMPARE(finished, QStringList({"C_Charge 200"}));
        QCOMPARE(sim->heldCount(), 1);
        // Arrival and answer are counted separately: the held request is already recorded but not
        // yet answered.
        QCOMPARE(sim->countAnswered(taxes), 0);
        sim->releaseHeld();
        // Releasing empties the list of held requests at once. The client sees the answer only
        // when the event loop runs again, so the next check has to wait.
        QCOMPARE(sim->heldCount(), 0);
        QTRY_COMPARE(finished, QStringList({"C_Charge 200", "C_Tax 200"}));

        // a write held after it ran: committed on arrival, answered when let go
        finished.clear();
        velksim::Table &partners = sim->table(QStringLiteral("C_BPartner"));
        const std::size_t before = partners.size();
        // slowReply runs the request first and holds only the answer, unlike delay. That makes the
        // state reachable in which a write is stored but the client doesn't know it yet.
        sim->failNext("POST", QStringLiteral("/api/v1/models/C_BPartner"), Failure::heldUntilReleased(Failure::slowReply(0)));
        start(QStringLiteral("C_BPartner"), bytes({{"name", "Retenido"}, {"C_BP_Group_ID", 1000000}}));
        QTRY_COMPARE(partners.size(), before + 1);
        QCOMPARE(sim->heldCount(), 1);
        QVERIFY(finished.isEmpty());
        sim->releaseHeld();
        QTRY_COMPARE(finished, QStringList({"C_BPartner 201"}));
        // Letting the answer go must not run the write a second time, so there is still just one
        // new partner.
        QCOMPARE(partners.size(), before + 1);

        // a delay: the answer comes after it, whatever else the machine does meanwhile
        finished.clear();
        sim->failNext("GET", taxes, Failure::delay(300));
        QElapsedTimer waited;
        // Started before the request is sent, so the measured time covers the full delay. Only the
        // lower limit is checked; how long a busy machine takes beyond 300 ms doesn't matter.
        waited.start();
        start(QStringLiteral("C_Tax"));
        QTRY_COMPARE(finished, QStringList({"C_Tax 200"}));
        QVERIFY2(waited.elapsed() >= 300, qPrintable(QString::number(waited.elapsed())));

        // held longer than the client waits: a time-out; let go afterwards, it reaches nobody.
        // The request has to reach the simulator before the client gives up, which a busy machine
        // may delay past any fixed time-out: the client waits twice as long until it has.
        http::Request r;
        r.url = sim->baseUrl() + "/api/v1/models/C_Tax";
        r.headers = {{"Authorization", auth.toUtf8()}};
        // Tries time-outs of 100, 200, 400 ms and so on until a request has reached the simulator
        // and is held. Each attempt has to end as a time-out, whether the request arrived or not.
        for (r.timeoutMs = 100; sim->heldCount() == 0; r.timeoutMs *= 2) {
            QVERIFY2(r.timeoutMs <= velk::test::kEventWaitMs, "the request never reached the simulator");
            // An attempt that never arrived leaves its failure in the queue. Clearing it first
            // keeps at most one waiting for the next attempt.
            sim->clearFailures();
            sim->failNext("GET", taxes, Failure::heldUntilReleased(Failure::delay(0)));
            QCOMPARE(velk::test::run(http::send(r)).transport, http::Transport::TimedOut);
        }
        // The number is read and not assumed to be 1. Each request released counts as answered,
        // even though the client has stopped waiting for it.
        const int held = sim->heldCount();
        const int answered = sim->countAnswered(taxes);
        sim->releaseHeld();
        QCOMPARE(sim->countAnswered(taxes), answered + held);
    }

    // ------------------------------------------------------------ recording and extension

    void recordsRequests()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        QNetworkAccessManager nam;
        // The address is given already encoded, so the test decides how each character is written.
        // It mixes '+' and %20 for blanks, %25 for a percent sign, %2B for a real plus, and a name
        // without '='.
        QNetworkRequest rq(QUrl::fromEncoded(sim->baseUrl().toUtf8()
                                             + "/api/v1/models/C_Tax?$filter=Name+eq+'ITBMS%207%25'&$top=5&b=%2B&flag"));
        rq.setRawHeader("Authorization", auth.toUtf8());
        rq.setRawHeader("X-Test", "uno");
        QNetworkReply *reply = nam.get(rq);
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const Json env = Json::parse(reply->readAll().toStdString());
        // One match shows that the filter reached the query fully decoded, as Name eq 'ITBMS 7%'.
        QCOMPARE(env["row-count"], Json(1));
        delete reply;

        const auto last = sim->lastRequest(QStringLiteral("/api/v1/models/C_Tax"), "GET");
        QVERIFY(last);
        QCOMPARE(last->method, QByteArray("GET"));
        QCOMPARE(last->path, QStringLiteral("/api/v1/models/C_Tax"));
        // Options are recorded decoded and in the order they were sent. "flag" has no '=' and gets
        // an empty value.
        const std::vector<std::pair<QString, QString>> expected{
            {"$filter", "Name eq 'ITBMS 7%'"}, {"$top", "5"}, {"b", "+"}, {"flag", ""}};
        QVERIFY(last->query == expected);
        QCOMPARE(last->queryValue(QStringLiteral("$top")), QStringLiteral("5"));
        // An option that was not sent gives a null string, which tells it from one sent without a
        // value.
        QVERIFY(last->queryValue(QStringLiteral("$skip")).isNull());
        // The header was sent as X-Test, so the lookup must not depend on case.
        QCOMPARE(last->header("x-test"), QByteArray("uno"));

        call("POST", sim->baseUrl() + "/api/v1/models/C_Charge", {}, auth, "{\"Name\":\"Bolsa\"}");
        // The path is a prefix, so the GET of C_Tax and the POST to C_Charge both count. The next
        // line narrows a wider prefix by method and leaves just the POST.
        QCOMPARE(sim->countRequests(QStringLiteral("/api/v1/models/C_")), 2);
        QCOMPARE(sim->countRequests(QStringLiteral("/api/v1/models/"), "POST"), 1);
        QCOMPARE(sim->requestsTo(QStringLiteral("/api/v1/models/C_Charge")).front().json()["Name"], Json("Bolsa"));
        sim->clearRequests();
        QVERIFY(sim->requests().empty());
    }

    void extraRoutes()
    {
        auto sim = started();
        const QString auth = sessionOf(*sim);
        // The part of the path in braces is handed to the handler under its name. No access is
        // given, so the route requires a session, and the handler can read the user from it.
        sim->addRoute("POST", QStringLiteral("/api/v1/processes/{slug}"), [](const velksim::RouteRequest &r) {
            return velksim::Reply::json(200, Json{{"process", r.params.value(QStringLiteral("slug")).toStdString()},
                                                  {"user", r.session->userId}, {"body", r.body()}});
        });
        // A public route is answered without an Authorization header, as the request further down
        // shows.
        sim->addRoute("GET", QStringLiteral("/yappy/transaction/{id}"), [](const velksim::RouteRequest &r) {
            return velksim::Reply::json(200, Json{{"body", {{"status", "PENDING"}, {"id", r.params.value(QStringLiteral("id")).toStdString()}}}});
        }, velksim::Access::Public);
        // An added route takes precedence over the built-in answer for the same path. It fits the
        // whole path and not a prefix, so C_TaxCategory below is still answered from the table.
        sim->addRoute("GET", QStringLiteral("/api/v1/models/C_Tax"), [](const velksim::RouteRequest &) {
            return velksim::Reply::error(500, std::nullopt, "replaced");
        });
        const Answer p = call("POST", sim->baseUrl() + "/api/v1/processes/qvt_closecash_process", {}, auth, "{\"a\":1}");
        QCOMPARE(p.json, Json({{"process", "qvt_closecash_process"}, {"user", kDemoUser}, {"body", {{"a", 1}}}}));
        // The same kind of request without a session is refused with 401 before the handler can
        // use the session.
        QCOMPARE(call("POST", sim->baseUrl() + "/api/v1/processes/x", {}, {}, "{}").status, 401);
        QCOMPARE(call("GET", sim->baseUrl() + "/yappy/transaction/T-1", {}, {}).json["body"]["id"], Json("T-1"));
        QCOMPARE(models(*sim, auth, QStringLiteral("C_Tax")).json["detail"], Json("replaced"));
        QCOMPARE(models(*sim, auth, QStringLiteral("C_TaxCategory")).status, 200);
        QCOMPARE(call("GET", sim->baseUrl() + "/nothing/here", {}, auth).status, 404);
    }

    // ------------------------------------------------------------ the demo data

    // What the sign-in, the catalogues and the order lookups read.
    void demoReads_data()
    {
        // Each row reads a table as the client does, checks the number of matches, and may look at
        // one value in the first record. The value is given by a JSON pointer, so "/C_Tax/0/Rate"
        // is the rate of the first expanded tax.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("atLeast");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected"); // JSON text; "*" present, "-" absent
        auto row = [](const char *name, const char *path, const char *query, int rows, bool atLeast, const char *pointer,
                      const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(path) << QString::fromUtf8(query) << rows << atLeast
                                << QString::fromUtf8(pointer) << QString::fromUtf8(expected);
        };
        // The rows on the terminal share this query and differ only in the value they look at.
        const char *pos = "$filter=C_POS_ID eq 1000000&$expand=C_DocType_ID,C_DocTypeRefund_ID,C_BankAccount_ID";
        row("terminal sales type", "C_POS", pos, 1, false, "/C_DocType_ID/DocSubTypeSO/id", R"("WR")");
        row("terminal refund type", "C_POS", pos, 1, false, "/C_DocTypeRefund_ID/DocSubTypeSO/id", R"("RM")");
        row("terminal bank account", "C_POS", pos, 1, false, "/C_BankAccount_ID/id", "1000000");
        row("terminal walk-in", "C_POS", pos, 1, false, "/C_BPartnerCashTrx_ID/identifier", R"("Consumidor Final")");
        row("terminal discount charge", "C_POS", pos, 1, false, "/POS_Discount_Charge_ID/id", "1000000");
        row("terminal Yappy group", "C_POS", pos, 1, false, "/QVT_YappyGroup_ID/identifier", R"("GRP-VELK-0001")");
        row("terminal receipt unit", "C_POS", pos, 1, false, "/QVT_YappyReceiptUnit_ID/identifier", R"("CAJA-BV-01")");
        // The key is set on each terminal, so comparing it with null finds none. Without a first
        // record there is nothing to point at, and the pointer stays empty.
        row("no terminal", "C_POS", "$filter=C_POS_ID eq null&$expand=C_DocType_ID,C_DocTypeRefund_ID,C_BankAccount_ID", 0, false, "", "");
        row("user picture", "AD_User", "$filter=AD_User_ID eq 1000000", 1, false, "/AD_Image_ID/data", "*");
        row("user e-mail", "AD_User", "$filter=AD_User_ID eq 1000000", 1, false, "/EMail", R"("demo@velkdemo.com.pa")");
        row("default price list", "M_PriceList", "$filter=IsSOPriceList eq true AND IsDefault eq true", 1, false, "/id", "1000000");
        // The versions are expected oldest first, the one from 2025 before the one from 2099. A
        // reader can therefore not take the last version as the current one.
        row("current version first", "M_PriceList", "$filter=M_PriceList_ID eq 1000000&$expand=M_PriceList_Version", 1, false,
            "/M_PriceList_Version/0/ValidFrom", R"("2025-01-01")");
        row("future version", "M_PriceList", "$filter=M_PriceList_ID eq 1000000&$expand=M_PriceList_Version", 1, false,
            "/M_PriceList_Version/1/ValidFrom", R"("2099-07-01")");
        row("payment term", "C_PaymentTerm", "$filter=IsDefault eq true", 1, false, "/Name", R"("Contado")");
        row("taxes", "C_Tax", "", 3, false, "/C_TaxCategory_ID/id", "1000000");
        row("sales types by name", "C_DocType", "$filter=DocBaseType eq 'SOO'&$orderby=Name&$select=Name,DocSubTypeSO", 7, false,
            "/Name", R"("Cotización")");
        row("discount tax category", "C_Charge", "$filter=C_Charge_ID eq 1000000&$select=C_TaxCategory_ID", 1, false,
            "/C_TaxCategory_ID/id", "1000000");
        row("discount tax", "C_TaxCategory", "$filter=C_TaxCategory_ID eq 1000000&$select=Name&$expand=C_Tax($select=Name,Rate)", 1,
            false, "/C_Tax/0/Rate", "7.0");
        row("ticket header", "QVT_POSPrinterConfig", "$filter=C_POS_ID eq 1000000", 1, false, "/Header1", R"("VELK DEMO, S.A.")");
        // The stored address depends on the port of the running simulator. The expected text has a
        // placeholder that demoReads() replaces with the real base address.
        row("Yappy end point", "QVT_YappyConf", "$filter=QVT_YappyConf_ID eq 1000000&$select=Name,QVT_YappyEndPoint,QVT_IsYappyTest",
            1, false, "/QVT_YappyEndPoint", R"("{baseUrl}/yappy")");
        row("Yappy keys", "QVT_YappyGroup", "$filter=QVT_YappyConf_ID eq 1000000&$select=Name,Value,QVT_API_Key,QVT_Secret_Key", 1,
            false, "/QVT_Secret_Key", "*");
        row("organisation logo", "AD_OrgInfo", "$filter=AD_Org_ID eq 1000000&$expand=C_Location_ID", 1, false, "/Logo_ID/data", "*");
        row("organisation address", "AD_OrgInfo", "$filter=AD_Org_ID eq 1000000&$expand=C_Location_ID", 1, false,
            "/C_Location_ID/Address2", R"("Bella Vista")");
        row("organisation tax id", "AD_OrgInfo", "$filter=AD_Org_ID eq 1000000&$expand=C_Location_ID", 1, false, "/dv", R"("45")");
        // This organization has no logo, so the reference is missing altogether, unlike for the
        // first one.
        row("second organisation: no logo", "AD_OrgInfo", "$filter=AD_Org_ID eq 1000001&$expand=C_Location_ID", 1, false, "/Logo_ID", "-");
        row("second organisation: lines 1 and 3", "AD_OrgInfo", "$filter=AD_Org_ID eq 1000001&$expand=C_Location_ID", 1, false,
            "/C_Location_ID/Address2", "-");
        row("chart 1", "AD_Chart", "$filter=Name eq 'Sales YTD By SalesRep'", 1, false, "/id", "1000000");
        row("chart 2", "AD_Chart", "$filter=Name eq 'Sales Per Day By Product Category'", 1, false, "/id", "1000001");
        row("tender types", "C_POSTenderType", "$select=Name,TenderType,Value&$orderby=Value", 7, false, "/TenderType/id", R"("X")");
        row("retiree discount", "C_POSTenderType", "$filter=TenderType eq 'R'", 1, false, "/Name", R"("Descuento Jubilado")");
        row("global discount", "C_POSTenderType", "$filter=TenderType eq 'G'", 1, false, "/Name", R"("Descuento Global")");
        row("Yappy tender", "C_POSTenderType", "$filter=contains(tolower(Name),'yappy')", 1, false, "/id", "1000003");
        // Asks for the configurations of one organization together with those of organization 0.
        // The order by id makes it certain which of the two comes first.
        row("e-invoice configurations", "FE_PAC_Config",
            "$filter=AD_Org_ID eq 1000000 OR AD_Org_ID eq 0&$select=AD_Org_ID,FE_PAC_ID&$orderby=FE_PAC_Config_ID&$top=100&$skip=0", 2,
            false, "/FE_PAC_ID/id", "1000000");
        row("e-invoice provider", "FE_PAC", "$filter=FE_PAC_ID eq 1000000&$select=FE_LegalName,TaxID,FE_Resolution,FE_ResolutionDate", 1,
            false, "/FE_ResolutionDate", R"("2021-06-15")");
        row("sales representatives", "C_BPartner", "$expand=AD_User($select=Name)&$select=Name,IsSalesRep&$filter=IsSalesRep eq true", 3,
            false, "/AD_User/0/id", "1000000");
        row("document sequence", "C_DocType", "$filter=C_DocType_ID eq 1000000", 1, false, "/DocNoSequence_ID/id", "1000000");
        // This number holds only while no order is created on the shared demo simulator.
        // documentAction() moves the same sequence, but on a simulator of its own.
        row("next number", "AD_Sequence", "$filter=AD_Sequence_ID eq 1000000", 1, false, "/CurrentNext", "10234");
        // At least 101 rows are more than one page of 100, so the demo data makes the client fetch
        // a second page. The exact number may grow.
        row("product view", "RV_POS_Product_Search", "$filter=M_PriceList_Version_ID eq 1000000&$orderby=Name,M_Product_ID", 101, true,
            "/qtyavailablebywarehouse", "*");
        row("product by id in the view", "RV_POS_Product_Search", "$top=1&$skip=0&$filter=M_PriceList_Version_ID eq 1000000 and M_Product_ID eq 1000000",
            1, false, "/PriceStd", "4.25");
        row("products", "M_Product", "$filter=IsSold eq true&$orderby=Name,M_Product_ID", 101, true, "/C_TaxCategory_ID", "*");
        // Options within an expansion are separated by ';' and can be nested. queryOf() splits at
        // each '&', so none may appear inside the parentheses.
        row("product prices and stock", "M_Product",
            "$filter=IsSold eq true and M_Product_ID eq 1000000&$select=Value,Name&$expand=M_ProductPrice($select=PriceStd,PriceList,M_PriceList_Version_ID;$filter=M_PriceList_Version_ID eq 1000000),M_Storage($select=QtyOnHand,QtyReserved,M_Locator_ID;$expand=M_Locator_ID($select=M_Warehouse_ID))",
            1, false, "/M_ProductPrice/0/PriceStd", "4.25");
        row("customers", "C_BPartner", "$filter=IsCustomer eq true&$orderby=Name", 101, true, "/TaxID", "*");
        row("customer page", "C_BPartner",
            "$top=100&$skip=0&$filter=IsCustomer eq true and C_BPartner_ID eq 1000000&$orderby=Name&$select=C_BPartner_ID,Name,TaxID,dv,M_PriceList_ID,TipoClienteFE,LCO_TaxIdType_ID,C_BP_Group_ID&$expand=AD_User($select=AD_User_ID,Name,EMail),C_BPartner_Location($select=C_BPartner_Location_ID,Name,C_Location_ID;$expand=C_Location_ID($select=C_Location_ID,Address1))",
            1, false, "/C_BPartner_Location/0/C_Location_ID/Address1", R"("Ciudad de Panamá")");
        row("categories", "M_Product_Category", "", 11, false, "/Name", R"("Abarrotes")");
    }

    // Splits the row's query text into options, reads from the shared demo simulator, and compares
    // the total first and then the chosen value.
    void demoReads()
    {
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(int, rows);
        QFETCH(bool, atLeast);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        const Answer a = demo(path, queryOf(query));
        QCOMPARE(a.status, 200);
        // This is the total over all pages, so rows that expect more than 100 can be checked from
        // the first page alone.
        const int count = a.json["row-count"].get<int>();
        if (atLeast)
            QVERIFY2(count >= rows, qPrintable(QString::number(count)));
        else
            QCOMPARE(count, rows);
        // Must come before the first record is touched, because the row without a pointer has no
        // records.
        if (pointer.isEmpty())
            return;
        const Json &first = a.json["records"][0];
        const Json::json_pointer p(pointer.toStdString());
        // "-" demands that the value is missing and "*" that it is there, whatever it holds. The
        // marks are tested before any comparison, since neither is JSON text.
        if (expected == QLatin1String("-")) {
            QVERIFY(!first.contains(p));
            return;
        }
        QVERIFY2(first.contains(p), first.dump().c_str());
        if (expected == QLatin1String("*"))
            return;
        const QString text = QString(expected).replace(QLatin1String("{baseUrl}"), m_demo->baseUrl());
        // Compares JSON text, so the type counts too: a string needs its quotes in the expected
        // value, and 7.0 differs from 7.
        QCOMPARE(QString::fromStdString(first[p].dump()), text);
    }

    void demoSignIn()
    {
        // The terminal role of the demo user signs in on organisation 1000000 with its warehouse,
        // the back-office role on any organisation, without a terminal.
        const Answer terminal = tokens(*m_demo, Json::parse(R"({"userName":"demo","password":"demo","parameters":{"clientId":1000000,"roleId":1000000,"organizationId":1000000,"warehouseId":1000000,"language":"es_PA"}})"));
        QCOMPARE(terminal.status, 200);
        // The language of the request is returned; en_US is not fixed.
        QCOMPARE(terminal.json["language"], Json("es_PA"));
        const Answer office = tokens(*m_demo, Json::parse(R"({"userName":"demo","password":"demo","parameters":{"clientId":1000000,"roleId":1000001,"organizationId":1000001,"warehouseId":0,"language":"en_US"}})"));
        QCOMPARE(office.status, 200);
        const QString auth = QStringLiteral("Bearer ") + QString::fromStdString(office.json["token"].get<std::string>());
        // The back-office token has to open the tables too, and sees all 7 tender types without a
        // warehouse in the session.
        QCOMPARE(models(*m_demo, auth, QStringLiteral("C_POSTenderType")).json["row-count"], Json(7));
    }

    // Runs the query on the database itself. The simulator never listens, so no request is
    // involved, and what is tested is the amount of data and paging deep into it.
    void largeSeed()
    {
        Simulator sim(velksim::Seed::Large);
        QVERIFY(sim.table(QStringLiteral("M_Product")).size() >= 50100);
        QVERIFY(sim.table(QStringLiteral("C_BPartner")).size() >= 20100);
        velksim::Database &db = sim.database();
        velksim::Table &view = *db.table("RV_POS_Product_Search");
        // The options have the same names and forms as in a request. The definition of the view is
        // needed to resolve the columns in the filter and the order.
        const velksim::QueryOptions q = velksim::parseQueryOptions(
            db, view.def(), {{"$filter", "M_PriceList_Version_ID eq 1000000"}, {"$orderby", "Name,M_Product_ID"}, {"$skip", "49000"}});
        const velksim::QueryResult r = velksim::runQuery(db, view, q, velksim::Scope{1000000});
        QVERIFY(r.rowCount >= 50100);
        // Even after skipping 49000 rows a full page of 100 comes back, while the row count still
        // covers the whole result.
        QCOMPARE(int(r.rows.size()), 100);
        // The same catalogue at every load.
        Simulator again(velksim::Seed::Large);
        // A second simulator with the same seed must hold the same product under the same id,
        // including generated values. Comparing one record well inside the generated range stands
        // for the rest.
        QCOMPARE(*again.table(QStringLiteral("M_Product")).get(1001000), *sim.table(QStringLiteral("M_Product")).get(1001000));
    }
};

// The class has Q_OBJECT in a source file, so its generated code has to be included below, after
// the class definition.
VELK_TEST_MAIN(TestSim)
#include "test_sim.moc"
