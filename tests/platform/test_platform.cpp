// The platform pieces: logging switches, query encoding, readers, preferences, box store, dates,
// in-flight sharing.
#include "support/test_support.h"

#include "platform/box_store.h"
#include "platform/drawing_path.h"
#include "platform/encoding.h"
#include "platform/http.h"
#include "platform/in_flight.h"
#include "platform/iso_date.h"
#include "platform/log_categories.h"

#include <QFileInfo>
#include <limits>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include "platform/json.h"
#include "platform/preferences.h"

using namespace velk;

// Runs the platform layer through Qt Test, from pure helpers such as encoders and date parsing to
// stores on disk and coroutines. A slot whose name ends in _data fills a table, and the slot of
// the same name without that ending runs once for each row. The profile is reset before every run,
// so the store tests can count keys and rows from an empty start. Tests of the stores close or
// reset them midway and open them again, which makes the later comparisons read what reached the
// disk. Coroutines are driven to their end by test::run, which hands back their result or lets
// their exception through.
class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    // A till's terminal stays quiet: the program's diagnostics print warnings only, unless a
    // rule asks for more.
    void diagnosticsAreOffUnlessAsked()
    {
        for (const QLoggingCategory *c : {&lcHttp(), &lcOrder(), &lcCache(), &lcAuth(), &lcPrint(), &lcCatalog(),
                                          &lcHistory(), &lcInvoice(), &lcClosing(), &lcPlatform()}) {
            QVERIFY2(!c->isDebugEnabled() && !c->isInfoEnabled(), c->categoryName());
            QVERIFY2(c->isWarningEnabled(), c->categoryName());
        }
        // The rule names one category and one level, so the order category must stay quiet while
        // the http one speaks.
        QLoggingCategory::setFilterRules(QStringLiteral("velk.http.debug=true"));
        QVERIFY(lcHttp().isDebugEnabled());
        QVERIFY(!lcOrder().isDebugEnabled());
        // Filter rules hold for the whole process. Taking them back keeps debug output out of the
        // tests that follow, and the check after it shows the category returning to its default.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!lcHttp().isDebugEnabled());
    }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // what an earlier one stored.
    void init() { test::resetProfile(); }

    // The window draws in software where the machine's OpenGL is drawn by the processor, or
    // where it has none; by hand when asked.
    void drawingPath_data()
    {
        QTest::addColumn<QString>("renderer"); // "-": no OpenGL
        QTest::addColumn<QString>("requested");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << "" << true;
        QTest::newRow("softpipe") << "softpipe" << "" << true;
        QTest::newRow("swrast") << "Mesa X11 swrast" << "" << true;
        QTest::newRow("a graphics card") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << "" << false;
        QTest::newRow("no OpenGL") << "-" << "" << true;
        // The request outranks the renderer: the same llvmpipe text as in the first row now
        // expects OpenGL. The blanks around the word must not keep it from being recognised.
        QTest::newRow("by hand: OpenGL on llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << " OpenGL " << false;
        QTest::newRow("by hand: software on a card") << "AMD Radeon RX 580" << "Software" << true;
        // A word that names neither path must not force software drawing on a machine with a card.
        QTest::newRow("an unknown request") << "AMD Radeon RX 580" << "vulkan" << false;
    }
    void drawingPath()
    {
        QFETCH(QString, renderer);
        QFETCH(QString, requested);
        QFETCH(bool, software);
        // A text column cannot hold an absent value, so the table writes a dash, which becomes
        // nullopt here.
        const std::optional<QString> gl = renderer == u"-" ? std::nullopt : std::optional<QString>(renderer);
        QCOMPARE(drawingPathFor(gl, requested) == DrawingPath::Software, software);
    }

    void queryEncoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        // Left raw, an ampersand would end the value and begin another parameter, and a hash would
        // begin the fragment and cut the query short.
        QTest::newRow("ampersand") << "a&b" << QByteArray("a%26b");
        QTest::newRow("hash") << "a#b" << QByteArray("a%23b");
        // Many servers read a raw plus in a query as a blank, so it has to travel as %2B.
        QTest::newRow("plus") << "a+b" << QByteArray("a%2Bb");
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
        QTest::newRow("quote") << "O'Brien" << QByteArray("O'Brien");
        // Blanks become %20 and not a plus, while the quotes that delimit a filter's text stay as
        // they are.
        QTest::newRow("blank") << "Name eq 'x y'" << QByteArray("Name%20eq%20'x%20y'");
        // The letter ñ is two bytes in UTF-8, C3 and B1, and each byte is escaped by itself.
        QTest::newRow("accent") << "Peña" << QByteArray("Pe%C3%B1a");
    }
    void queryEncoding()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        // The value goes in unescaped and buildUrl does the escaping. A caller that escaped first
        // would have its percent signs escaped again, as the percent row shows. The dollar sign of
        // the parameter's name stays readable.
        const QUrl u = http::buildUrl(QStringLiteral("http://h:1/api/v1/models/X"), {{QStringLiteral("$filter"), value}});
        QCOMPARE(u.toEncoded(), QByteArray("http://h:1/api/v1/models/X?$filter=") + encoded);
    }

    void fixedQueryKeepsItsOptions()
    {
        // The address already carries a query, so the added option must join it with an ampersand
        // and not a second question mark. Blanks in the fixed part are escaped, but its ampersand
        // still separates options, unlike one inside a value passed as a parameter.
        const QUrl u = http::buildUrl(QStringLiteral("http://h/api?$filter=IsSalesRep eq true&$select=Name"),
                                      {{QStringLiteral("$top"), QStringLiteral("5")}});
        QCOMPARE(u.toEncoded(), QByteArray("http://h/api?$filter=IsSalesRep%20eq%20true&$select=Name&$top=5"));
    }

    void readers()
    {
        const Json j = Json::parse(R"({"a":5,"b":5.9,"c":"12","d":{"id":7,"identifier":"X"},"e":"x","f":true,"g":"Y"})");
        // jsonInt is strict: only a JSON integer counts, so 5.9 and the text "12" both give
        // nothing.
        QCOMPARE(jsonInt(j, "a"), std::optional<qint64>(5));
        QCOMPARE(jsonInt(j, "b"), std::nullopt);
        QCOMPARE(jsonInt(j, "c"), std::nullopt);
        // jsonRefId is lenient where jsonInt is not: it cuts 5.9 to 5, reads "12" as 12 and looks
        // inside an object for its id. Swapping one reader for the other changes which records are
        // accepted.
        QCOMPARE(jsonRefId(j, "b"), std::optional<qint64>(5));
        QCOMPARE(jsonRefId(j, "c"), std::optional<qint64>(12));
        QCOMPARE(jsonRefId(j, "d"), std::optional<qint64>(7));
        QCOMPARE(jsonRefId(j, "e"), std::nullopt);
        QCOMPARE(jsonRefId(j, "missing"), std::nullopt);
        QCOMPARE(jsonNumber(j, "c"), std::optional<double>(12));
        QCOMPARE(jsonBool(j, "f"), std::optional<bool>(true));
        // The text "Y" counts as true, just like a JSON true.
        QCOMPARE(jsonBool(j, "g"), std::optional<bool>(true));
        // The text keeps the kind of number: a double of ten prints as 10.0 and an integer as 10.
        // The double 0.1 prints in its short form, without the digits of its binary approximation.
        QCOMPARE(jsonAsText(Json(10.0)), std::optional<QString>(QStringLiteral("10.0")));
        QCOMPARE(jsonAsText(Json(10)), std::optional<QString>(QStringLiteral("10")));
        QCOMPARE(jsonAsText(Json(0.1)), std::optional<QString>(QStringLiteral("0.1")));
        // member order and the int/double distinction survive a round trip
        const std::string text = R"({"z":1,"a":10.0,"m":[1,2.5]})";
        // The member z stands before a, so an object that sorted its members would fail here, as
        // would one that wrote 10.0 as 10.
        QCOMPARE(QString::fromStdString(dumpJson(Json::parse(text))), QString::fromStdString(text));
    }

    // The one id reader, with the shapes the server sends an id in: a number, a double (the
    // batch's bodies: 1000123.0, 1.0000001E7), a reference object, a list value's text code, a
    // numeric text; read as a value, as a record's member and inside a reference object alike.
    void ids_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<qint64>>("id"); // none: no id
        // The type is spelled out because Qt Test checks each cell against its column's type, and
        // a bare nullopt has a type of its own.
        const auto none = std::optional<qint64>();
        QTest::newRow("a number") << QByteArray("118") << std::optional<qint64>(118);
        QTest::newRow("a negative number") << QByteArray("-1") << std::optional<qint64>(-1);
        QTest::newRow("zero") << QByteArray("0") << std::optional<qint64>(0);
        QTest::newRow("a batch's double") << QByteArray("1000123.0") << std::optional<qint64>(1000123);
        QTest::newRow("ten million as the batch writes it") << QByteArray("1.0000001E7")
                                                           << std::optional<qint64>(10000001);
        // The fraction is dropped, not rounded: 5.9 gives 5 and not 6.
        QTest::newRow("a fraction is cut") << QByteArray("5.9") << std::optional<qint64>(5);
        QTest::newRow("a reference")
            << QByteArray(R"({"propertyLabel":"Business Partner","id":118,"identifier":"Joe","model-name":"c_bpartner"})")
            << std::optional<qint64>(118);
        QTest::newRow("a reference with a double") << QByteArray(R"({"id":1.0000001E7})") << std::optional<qint64>(10000001);
        QTest::newRow("a list value's code")
            << QByteArray(R"({"propertyLabel":"Document Status","id":"CO","identifier":"Completed","model-name":"ad_ref_list"})")
            << none;
        QTest::newRow("a reference without an id") << QByteArray(R"({"identifier":"Joe"})") << none;
        QTest::newRow("a numeric text") << QByteArray(R"("12")") << std::optional<qint64>(12);
        QTest::newRow("a numeric text with blanks") << QByteArray(R"(" 12 ")") << std::optional<qint64>(12);
        QTest::newRow("a word") << QByteArray(R"("CO")") << none;
        QTest::newRow("an empty text") << QByteArray(R"("")") << none;
        QTest::newRow("digits and a word") << QByteArray(R"("12abc")") << none;
        QTest::newRow("null") << QByteArray("null") << none;
        QTest::newRow("a boolean") << QByteArray("true") << none;
        QTest::newRow("a list") << QByteArray("[1]") << none;
        // This is 2^63 - 1. Reading it by way of a double would round it up to 2^63, which no
        // longer fits, so integers must stay integers all the way.
        QTest::newRow("the largest id") << QByteArray("9223372036854775807")
                                        << std::optional<qint64>(std::numeric_limits<qint64>::max());
        // One more than the largest id. A plain cast would wrap it to a negative number, so it
        // must be refused instead.
        QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << none;
        // 1e19 lies above the limit of about 9.22e18. Converting such a double to a 64-bit integer
        // is undefined in C++, so the range has to be checked before the cast.
        QTest::newRow("a double beyond 64 bits") << QByteArray("1e19") << none;
    }
    void ids()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<qint64>, id);
        const Json value = Json::parse(json.toStdString());
        QCOMPARE(jsonRefId(value), id);
        // The same value is read again as a member. For the rows that are objects themselves this
        // nests them, so the last form holds {"id":{"id":118}} under its key and the reader must
        // follow id through more than one level.
        QCOMPARE(jsonRefId(Json{{"id", value}}, "id"), id);
        QCOMPARE(jsonRefId(Json{{"C_BPartner_ID", Json{{"id", value}}}}, "C_BPartner_ID"), id);
        // The record does have an id, but a missing member must give nothing and not fall back to
        // it.
        QCOMPARE(jsonRefId(Json{{"id", value}}, "missing"), std::nullopt);
    }

    // Writes made together read back at once, inside and after; when one of them fails, none is
    // kept and the failure reaches the caller; the store takes writes again after it.
    void preferencesWrittenTogether_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("kept") << int(Preferences::WriteFault::None);
        QTest::newRow("second write finds the disk full") << int(Preferences::WriteFault::Full);
        QTest::newRow("second write finds the store read-only") << int(Preferences::WriteFault::ReadOnly);
    }
    void preferencesWrittenTogether()
    {
        QFETCH(int, fault);
        const QString first = QStringLiteral("first"), second = QStringLiteral("second"), third = QStringLiteral("third");
        Preferences::instance().clear();
        // This is the value that a failed group of writes has to bring back.
        Preferences::instance().setString(first, QStringLiteral("before"));
        // A failing QCOMPARE returns from the function at once, so a guard lifts the fault on
        // every way out. It asks for the instance again because the test resets the store before
        // it ends.
        const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
        auto &p = Preferences::instance();
        // The fault is tied to the second key, so the first write has already gone through when it
        // strikes. That leaves something to undo.
        p.setWriteFault(Preferences::WriteFault(fault), second);
        std::optional<QString> readInside;
        bool failed = false;
        try {
            p.together([&] {
                p.setString(first, QStringLiteral("after"));
                // Read before the group ends: a write must be visible to its own group at once, in
                // the failing rows as well.
                readInside = p.getString(first);
                // The inner group must not commit by itself. When its write fails, the outer
                // group's write to the first key has to be undone too.
                p.together([&] { p.setInt(second, 2); }); // inside another: one with it
                p.setBool(third, true);
            });
        } catch (const SqliteError &) {
            failed = true;
        }
        const bool kept = fault == int(Preferences::WriteFault::None);
        QCOMPARE(failed, !kept);
        QCOMPARE(readInside, std::optional<QString>(QStringLiteral("after")));
        // Asked before the reset, so the running instance must already have gone back to the old
        // value. The same question is put again below after reopening.
        QCOMPARE(p.getString(first), std::optional<QString>(kept ? QStringLiteral("after") : QStringLiteral("before")));
        p.setWriteFault(Preferences::WriteFault::None);
        Preferences::reset(); // from disk
        auto &q = Preferences::instance();
        QCOMPARE(q.getString(first), std::optional<QString>(kept ? QStringLiteral("after") : QStringLiteral("before")));
        QCOMPARE(q.getInt(second), kept ? std::optional<qint64>(2) : std::nullopt);
        QCOMPARE(q.contains(third), kept);
        q.together([&] { q.setString(first, QStringLiteral("later")); });
        QCOMPARE(q.getString(first), std::optional<QString>(QStringLiteral("later")));
    }

    void preferencesTypedValues()
    {
        auto &p = Preferences::instance();
        p.setString(QStringLiteral("baseURL"), QStringLiteral("http://a/b"));
        p.setInt(QStringLiteral("n"), 42);
        p.setDouble(QStringLiteral("d"), 1.25);
        p.setBool(QStringLiteral("isDarkMode"), true);
        p.setStringList(QStringLiteral("l"), {QStringLiteral("x"), QStringLiteral("y")});
        Preferences::reset(); // reopen from disk
        auto &q = Preferences::instance();
        QCOMPARE(q.getString(QStringLiteral("baseURL")), std::optional<QString>(QStringLiteral("http://a/b")));
        QCOMPARE(q.getInt(QStringLiteral("n")), std::optional<qint64>(42));
        QCOMPARE(q.getDouble(QStringLiteral("d")), std::optional<double>(1.25));
        QCOMPARE(q.getBool(QStringLiteral("isDarkMode")), std::optional<bool>(true));
        QCOMPARE(q.getStringList(QStringLiteral("l")), std::optional<QStringList>(QStringList{"x", "y"}));
        QCOMPARE(q.getInt(QStringLiteral("baseURL")), std::nullopt); // wrong type reads as absent
        q.remove(QStringLiteral("n"));
        QCOMPARE(q.getInt(QStringLiteral("n")), std::nullopt);
        // Five keys were set and one was removed, which leaves four. The count holds only because
        // the profile was empty at the start.
        QCOMPARE(q.keys().size(), 4);
        q.clear();
        QVERIFY(q.keys().isEmpty());
    }

    void boxStore()
    {
        auto box = BoxStore::open(QStringLiteral("test_box"));
        box->put("client:1|a", Json::parse(R"({"x":1.0})"));
        // putMany takes the values as text, with an optional stamp; only the second row has one,
        // 5. The last key ends in the byte FF to test the upper end of prefix searches.
        box->putMany({{"client:1|b", "2", std::nullopt}, {"client:2|a", "3", 5}, {"client:1\xff", "4", std::nullopt}});
        QCOMPARE(box->getText("client:1|a").value(), std::string(R"({"x":1.0})"));
        // many keys in one read, in the asker's order, past one statement's worth of keys
        std::vector<std::string> asked(150, "none");
        // The same key is asked for first and last, so a repeated key must be answered at each of
        // its places.
        asked[0] = "client:2|a";
        asked[120] = "client:1\xff";
        asked[149] = "client:2|a";
        const auto texts = box->getTexts(asked);
        QCOMPARE(texts.size(), size_t(150));
        QCOMPARE(texts[0], std::optional<std::string>("3"));
        // A key that is not stored leaves an empty place. Answers are matched to questions by
        // position, so it must not be skipped.
        QCOMPARE(texts[1], std::nullopt);
        QCOMPARE(texts[120], std::optional<std::string>("4"));
        QCOMPARE(texts[149], std::optional<std::string>("3"));
        QCOMPARE(box->keysWithPrefix("client:1|").size(), size_t(2));
        // Both keys with a bar match, and so does the one ending in FF. A range that ended at the
        // prefix plus that byte, exclusive, would lose it.
        QCOMPARE(box->keysWithPrefix("client:1").size(), size_t(3));
        QCOMPARE(box->keysWithPrefix("client:1%").size(), size_t(0)); // no LIKE wildcards
        // Only the row stamped 5 lies before 6; the rows without a stamp must not be counted as
        // old.
        QCOMPARE(box->keysStampedBefore(6).size(), size_t(1));
        box->deleteMany({"client:1|a", "client:2|a"});
        QCOMPARE(box->count(), qint64(2));
        box->compact(); // the log copied back: the file alone holds every row
        // QFileInfo gives size 0 for a missing file too, so this holds whether the log was emptied
        // or removed.
        QCOMPARE(QFileInfo(box->filePath() + QStringLiteral("-wal")).size(), qint64(0));
        // Everything is closed first, so the count that follows comes from a newly opened store.
        // Of the four rows, two were deleted.
        BoxStore::closeAll();
        auto again = BoxStore::open(QStringLiteral("test_box"));
        QCOMPARE(again->count(), qint64(2));
        QVERIFY(QFile::exists(again->filePath()));
        again->clear();
        QCOMPARE(again->count(), qint64(0));
    }

    void encoders()
    {
        // Slash, question mark and equals sign are escaped, and é becomes its two UTF-8 bytes,
        // while ~!*'() pass unchanged, as in JavaScript's encodeURIComponent.
        QCOMPARE(encodeUriComponent(QStringLiteral("a b/c?d=é~!*'()")), QStringLiteral("a%20b%2Fc%3Fd%3D%C3%A9~!*'()"));
        // The bits of FB FF split into 62, 63 and 60, which the URL alphabet writes as -, _ and 8;
        // the ordinary alphabet would give + and / for the first two. The padding sign is kept.
        QCOMPARE(base64UrlEncode(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8="));
        // Text outside the alphabet gives nothing at all, not the part that could be decoded.
        QCOMPARE(base64Decode(QStringLiteral("not base64!")), std::nullopt);
        QCOMPARE(base64Decode(QStringLiteral("aGk=")).value(), QByteArray("hi"));
    }

    void transportFailureIsNotAStatus()
    {
        // A port nothing listens on: refused, no status.
        QTcpServer probe;
        // With no port given, the system picks a free one. Closing the probe then leaves a port
        // number that refuses connections.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        // send reports the failure in its result, with status 0, so it cannot be taken for an
        // answer from a server. fetch, tried below on the same port, throws instead.
        const auto r = test::run(http::send({.url = QStringLiteral("http://127.0.0.1:%1/x").arg(port)}));
        QVERIFY(r.failedInTransport());
        QCOMPARE(r.transport, http::Transport::Refused);
        QCOMPARE(r.status, 0);
        bool threw = false;
        try {
            test::run(http::fetch({.url = QStringLiteral("http://127.0.0.1:%1/x").arg(port)}));
        } catch (const http::TransportFailure &) {
            threw = true;
        }
        QVERIFY(threw);
    }

    void isoDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: unreadable
        // A date alone means midnight in local time. The expected values take local time as five
        // hours behind UTC, so midnight becomes 05:00.
        QTest::newRow("date") << "2026-07-29" << "2026-07-29T05:00:00.000Z";
        QTest::newRow("offset") << "2026-07-22T13:23:22-05:00" << "2026-07-22T18:23:22.000Z";
        // Digits past the milliseconds are cut: .123456 becomes .123. In the next row .5 means 500
        // milliseconds, not 5.
        QTest::newRow("zulu fraction") << "2026-07-22T13:23:22.123456Z" << "2026-07-22T13:23:22.123Z";
        QTest::newRow("local ms") << "2026-07-22T13:23:22.5" << "2026-07-22T18:23:22.500Z";
        QTest::newRow("space") << "2026-07-22 13:23" << "2026-07-22T18:23:00.000Z";
        // An offset without a colon is read too: 13:23 less one hour and thirty minutes is 11:53
        // in UTC.
        QTest::newRow("compact offset") << "2026-07-22T13:23:22+0130" << "2026-07-22T11:53:22.000Z";
        // Month 13 must be refused, not carried over into January of the next year.
        QTest::newRow("bad month") << "2026-13-01" << "";
        QTest::newRow("text") << "ayer" << "";
    }
    void isoDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto dt = parseIsoDateTime(text);
        // These rows end here, since there is no date to compare.
        if (utc.isEmpty()) {
            QVERIFY(!dt);
            return;
        }
        QVERIFY(dt);
        QCOMPARE(dt->toUTC().toString(Qt::ISODateWithMs), utc);
    }

    void inFlightSharesOneResultAndFailure()
    {
        InFlight<int, int> flight;
        int started = 0;
        // The coroutine lambdas are kept in named variables because a coroutine reaches its
        // captures through the lambda object, which has to outlive it.
        auto work = [&started]() -> QCoro::Task<int> {
            ++started;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            co_return 7;
        };
        auto both = [&]() -> QCoro::Task<int> {
            // Both calls are made before either is awaited, so the second finds key 1 still
            // running and joins it. Awaiting the first straight away would let the work end, and
            // the second call would start it again.
            auto a = flight.run(1, work);
            auto b = flight.run(1, work);
            const int x = co_await std::move(a);
            const int y = co_await std::move(b);
            co_return x + y;
        };
        // Both sharers get 7, and the counter shows that the work ran once. The key must be free
        // again afterwards.
        QCOMPARE(test::run(both()), 14);
        QCOMPARE(started, 1);
        QVERIFY(!flight.isRunning(1));

        auto failing = []() -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            throw std::runtime_error("boom");
        };
        auto twoFailures = [&]() -> QCoro::Task<int> {
            auto a = flight.run(2, failing);
            auto b = flight.run(2, failing);
            int failures = 0;
            // Each wait has its own try, so both sharers must receive the exception. If only the
            // first did, the count would stop at 1.
            try { co_await std::move(a); } catch (const std::exception &) { ++failures; }
            try { co_await std::move(b); } catch (const std::exception &) { ++failures; }
            co_return failures;
        };
        QCOMPARE(test::run(twoFailures()), 2);
    }

    // Every sharer gets the whole result, whichever takes it first: a value that a move
    // empties shows one handed on instead of copied.
    void inFlightGivesEverySharerTheWholeResult()
    {
        InFlight<int, std::vector<std::string>> flight;
        // The promise is a gate that holds the work until all three callers have joined, so the
        // test does not depend on timing.
        QPromise<void> release;
        release.start();
        QFuture<void> released = release.future();
        int started = 0;
        auto work = [&started, released]() -> QCoro::Task<std::vector<std::string>> {
            ++started;
            co_await released;
            co_return std::vector<std::string>{"uno", "dos", "tres"};
        };
        auto three = [&]() -> QCoro::Task<std::vector<std::vector<std::string>>> {
            auto a = flight.run(1, work);
            auto b = flight.run(1, work);
            auto c = flight.run(1, work);
            // Opened only after the third call; any earlier and the work could finish before
            // everyone shares it.
            release.finish();
            std::vector<std::vector<std::string>> got;
            // The second caller is awaited before the one that started the work, so the whole
            // result may not depend on who started it or who asks first.
            got.push_back(co_await std::move(b));
            got.push_back(co_await std::move(a));
            got.push_back(co_await std::move(c));
            co_return got;
        };
        const auto got = test::run(three());
        QCOMPARE(started, 1);
        const std::vector<std::string> whole{"uno", "dos", "tres"};
        QCOMPARE(got.size(), std::size_t(3));
        for (const auto &value : got)
            QCOMPARE(value, whole);
        // a lone caller after them starts the work anew and gets it whole too
        const auto alone = test::run(flight.run(1, work));
        QCOMPARE(alone, whole);
        // A finished result is not kept for later callers: the second start shows that only calls
        // overlapping in time share. The gate is already open, so this run does not wait.
        QCOMPARE(started, 2);
    }

    void missingTokenIsNotSent()
    {
        bool threw = false;
        try {
            // The exception comes from preparing the authorisation, so with no token the caller
            // never gets as far as sending.
            http::withAuth(std::nullopt);
        } catch (const http::MissingToken &) {
            threw = true;
        }
        QVERIFY(threw);
    }
};

// The Q_OBJECT class lives in a source file, so the code moc generates for it has to be included
// at the end, after the class is complete.
VELK_TEST_MAIN(TestPlatform)
#include "test_platform.moc"
