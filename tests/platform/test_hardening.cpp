// Hostile input everywhere: unreadable replies and stores, damaged files at start-up, odd tokens
// and links.
#include "support/hostile_server.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "auth/login_page_state.h"
#include "cache/held_ticket_store.h"
#include "order/yappy_qr_dialog_state.h"
#include "platform/box_store.h"
#include "platform/http.h"
#include "platform/http_guards.h"
#include "platform/json.h"
#include "platform/json_limits.h"
#include "platform/json_view.h"
#include "platform/link_delivery.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "platform/store_recovery.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

// Planted in tokens, passwords and headers below. Finding this text in an error message, a log
// line or a toast means that a secret was copied there.
constexpr auto kMarker = "yps-live-5ec2e7";

// Every message of any level while alive, to prove a secret reaches none.
class AllMessages {
public:
    // Every diagnostic of the program is switched on meanwhile, as a till asked to print them.
    AllMessages()
    {
        // The list is static and outlives each object, so lines left by an earlier test row would
        // otherwise count as messages of this one.
        s_lines.clear();
        // The handler in force is kept twice over: collect() passes messages on to it, and the
        // destructor puts it back.
        s_previous = qInstallMessageHandler(collect);
        // Qt drops a message of a disabled category before it reaches a handler. Without this
        // rule, a secret printed by a switched-off diagnostic would go unnoticed.
        QLoggingCategory::setFilterRules(QStringLiteral("velk.*=true"));
    }
    ~AllMessages()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(s_previous);
    }
    static QStringList lines() { return s_lines; }

private:
    static void collect(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        // Recorded first and then passed on, so the test's own output still shows what the program
        // said.
        s_lines << msg;
        if (s_previous)
            s_previous(type, ctx, msg);
    }
    // Both are static because Qt takes a plain function as handler, with no object to go with it.
    // Hence one AllMessages at a time: a second would record collect() itself as the previous
    // handler, and collect() would then call itself without end.
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Searches the captured messages, the log entries and the toast history in turn, and stops at the
// first hit. Log entries are searched as JSON text, so nested fields count too; a needle with
// quotes or backslashes could be missed there because JSON escapes them.
bool anywhere(const QString &needle)
{
    for (const QString &l : AllMessages::lines())
        if (l.contains(needle))
            return true;
    for (const Json &e : CurrentLogMessage::log)
        if (qstr(dumpJson(e)).contains(needle))
            return true;
    for (const Toast &t : ToastMessage::instance().history())
        if (t.text.contains(needle))
            return true;
    return false;
}

// Lists nested one in another and properly closed: nested(3) gives "[[[]]]". The depth is
// therefore the one thing that can make the text unreadable.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QByteArray randomBytes(qsizetype n)
{
    // A fixed seed gives the same bytes on each run, so a failure on a "garbage" file can be
    // repeated.
    QRandomGenerator gen(19);
    QByteArray b(n, Qt::Uninitialized);
    for (auto &c : b)
        c = char(gen.bounded(256));
    return b;
}

// Damages a file in place: "truncated" keeps its first half, "garbage" replaces it by random
// bytes of the same length. Gives the damaged bytes.
QByteArray damage(const QString &path, const QString &how)
{
    QFile f(path);
    // A file that can't be opened gives an empty result, which damagedStoreSetAside checks before
    // it goes on; otherwise it would test an undamaged store.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    f.close();
    if (how == u"truncated")
        bytes.truncate(bytes.size() / 2);
    else
        bytes = randomBytes(bytes.size());
    // Truncate empties the file before writing. Without it the shorter half would overwrite only
    // the front and leave the old tail in place, which is no damage at all.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return bytes;
}

// A file that can't be read looks the same as an empty one. Callers compare with bytes they know
// to be non-empty, so a missing file still fails the comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes rows straight into a preferences file, as another program (or a fault) might have.
void writeRawPreferences(const QString &path, const QList<std::tuple<QString, int, QByteArray>> &rows)
{
    // SQLite creates a missing database file but not the folders above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    SqliteDb db;
    db.open(path);
    db.exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, type INTEGER NOT NULL, value TEXT NOT NULL)");
    // All rows go in as one transaction; on its own, each insert would be a separate commit to
    // disk, 300 of them for fillStore.
    db.transaction([&] {
        for (const auto &[key, type, value] : rows) {
            auto st = db.prepare("INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)");
            // The type is written beside the value without any check that they fit, which is how
            // "abc" gets stored as a whole number. The value is bound with its length, so it is
            // taken as given and not up to a terminating zero.
            st.bind(1, key.toStdString()).bind(2, qint64(type)).bind(3, std::string_view(value.constData(), size_t(value.size())));
            st.exec();
        }
    });
}

// Fills a store so that half of its file cuts through its data.
void fillStore(const QString &which)
{
    // 300 rows of 200 characters make about 60,000 bytes of values, far more than the file's
    // header and table definition, so a cut at the middle loses rows.
    const std::string filler(200, 'x');
    if (which == u"preferences") {
        Preferences::reset();
        QList<std::tuple<QString, int, QByteArray>> rows;
        for (int i = 0; i < 300; ++i)
            rows.append({u"k%1"_s.arg(i), int(Preferences::Type::Text), QByteArray::fromStdString(filler)});
        writeRawPreferences(appDataDir() + u"/preferences.sqlite"_s, rows);
    } else {
        std::vector<Box::Entry> rows;
        for (int i = 0; i < 300; ++i)
            rows.push_back({"k" + std::to_string(i), "\"" + filler + "\"", std::nullopt});
        // The filler is wrapped in quotes above because a box holds JSON texts. The stores are
        // closed afterwards, before the test damages the file and opens it again by name.
        BoxStore::open(which)->putMany(rows);
        BoxStore::closeAll();
    }
}

QString programPath()
{
    // VELK_PROGRAM wins when set; otherwise the program is expected one folder above the test's
    // own executable.
    const QString fromBuild = qEnvironmentVariable("VELK_PROGRAM");
    return fromBuild.isEmpty() ? QCoreApplication::applicationDirPath() + u"/../velkanto"_s : fromBuild;
}

// Sends as the request layer's callers do: "POSTREAD" is a token request.
QCoro::Task<http::Response> sendAs(QByteArray method, http::Request r)
{
    // Every other method goes through send(), whose Response carries a transport failure as a
    // value. postRead() reports one by throwing, so the catch below turns it into the same kind of
    // Response and hostileReplies can check both in one way.
    if (method != "POSTREAD")
        co_return co_await http::send(std::move(r));
    try {
        co_return co_await http::postRead(r.url, r.headers, r.body.value_or(QByteArray()));
    } catch (const http::TransportFailure &e) {
        // Only the kind and the message are filled in. The body stays empty, so the check for an
        // empty body says something about send() but nothing about a failed postRead().
        http::Response res;
        res.transport = e.kind;
        res.transportMessage = QString::fromUtf8(e.what());
        co_return res;
    }
}

// Permission bits only: a regular file's 0100600 masked with 0777 gives 0600. A path that can't be
// examined gives -1, which equals no mode, so a missing file fails the comparison.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// Each row added by a "_data" slot runs the slot of the same name once, with init() before it. The
// tests change global state (time-out, reply limit, addresses, sign-in data, toasts), so a new
// global setting that matters to other tests needs its reset in init().
class TestHardening : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        test::resetProfile();
        ToastMessage::instance().clearHistory();
        // Several tests lower the time-out to fractions of a second and the limit to 4 MB. Set
        // back here and not at the end of those tests, because a failed check leaves a test early.
        http::idleTimeoutMs = 60000;
        http::maxReplyBytes = 64LL * 1024 * 1024;
    }

    // --- the one JSON reader ---

    void unreadableJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        // This row and the next fix the limit from both sides: 64 levels must still be read, and
        // 65 must not.
        QTest::newRow("64 levels") << nested(64) << true;
        QTest::newRow("65 levels") << nested(65) << false;
        // 819,200 open brackets. A reader that called itself for each level could exhaust the
        // stack here, so the depth has to be stopped while reading and not judged afterwards.
        QTest::newRow("800 KB of brackets") << QByteArray(800 * 1024, '[') << false;
        // Each of the 70 braces becomes {"a": and the 70 closing ones match them, so the text is
        // well formed and only its depth is wrong. It shows that objects count as levels just as
        // lists do.
        QTest::newRow("deep objects") << QByteArray(70, '{').replace("{", "{\"a\":") + "1" + QByteArray(70, '}') << false;
        // Brackets within a text are no levels; the real depth is 1. The escaped quote before the
        // last bracket checks that the text isn't taken to end there, which would make the bracket
        // after it count.
        QTest::newRow("brackets inside a text") << QByteArray("[\"" + QByteArray(500, '[') + "\\\"[\"]") << true;
        QTest::newRow("cut token reply") << QByteArray("{\"token\":\"") + kMarker << false;
        // The byte 0xFF occurs nowhere in valid UTF-8. The marker stands right before it, where an
        // error message quoting its surroundings would show it.
        QTest::newRow("bad byte in a token") << QByteArray("{\"token\":\"") + kMarker + "\xff\"}" << false;
        // an object naming a key twice is ambiguous, never read as its last value
        QTest::newRow("a price twice") << QByteArray(R"({"PriceStd":1.00,"PriceStd":100.00})") << false;
        QTest::newRow("a key twice, nested") << QByteArray(R"({"records":[{"id":1,"Amount":5,"Amount":0}]})") << false;
        QTest::newRow("a key twice, same value") << QByteArray(R"({"a":1,"a":1})") << false;
        QTest::newRow("one key in two objects") << QByteArray(R"([{"a":1},{"a":2}])") << true;
        QTest::newRow("one key at two levels") << QByteArray(R"({"a":{"a":{"a":1}},"b":{"a":2}})") << true;
        // The keys b, c and d are first used inside "a" and then again in the outer object. A
        // check that kept an inner object's keys after its end would wrongly refuse this.
        QTest::newRow("inner keys again after their object")
            << QByteArray(R"({"a":{"b":1,"c":[{"d":1}]},"b":2,"c":3,"d":{"b":{}},"e":4})") << true;
        // The opposite mistake: the outer "a" must still be remembered after the inner object has
        // come and gone.
        QTest::newRow("a key twice after an inner object") << QByteArray(R"({"a":{"b":1},"b":2,"a":3})") << false;
        // In the second inner object "b" is new, although the first one had it, but "d" comes
        // twice. Only the "d" makes the text unreadable.
        QTest::newRow("a key twice in an inner object after another")
            << QByteArray(R"({"a":{"b":1},"c":{"d":1,"b":2,"d":3}})") << false;
    }
    void unreadableJson()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        // The view owns nothing; it points into text, which has to outlive each reader built on
        // it.
        const std::string_view view(text.constData(), size_t(text.size()));
        QCOMPARE(!parseJsonOrDiscarded(view).is_discarded(), readable);
        try {
            const Json j = parseJson(QByteArrayView(text));
            // Reached only if parseJson did not throw, so a text that should have been refused
            // fails here; the catch branch checks the reverse.
            QVERIFY(readable);
            QVERIFY(toVariant(j).isValid());
        } catch (const JsonUnreadable &e) {
            QVERIFY(!readable);
            // the message never quotes what it was reading
            QVERIFY(!QString::fromUtf8(e.what()).contains(QLatin1String(kMarker)));
            QVERIFY(QString::fromUtf8(e.what()).startsWith(u"El texto"_s));
        }
        // a downloaded page is read by the same rules, and what it reads is what the one reader reads
        try {
            const JsonPage page(view);
            QVERIFY(readable);
            QCOMPARE(page.root().toJson(), parseJson(view));
        } catch (const JsonUnreadable &e) {
            QVERIFY(!readable);
            QVERIFY(!QString::fromUtf8(e.what()).contains(QLatin1String(kMarker)));
        }
    }

    // What a page's value writes as text is what dumpJson writes of the one reader's value, byte
    // for byte: the stored records of a download compare with those written before.
    void pageTextAsTheOneWriterWritesIt_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Various spellings of numbers, up to the ends of the 64-bit ranges: 18446744073709551615
        // is the largest unsigned value, the two after it the signed limits. The output need not
        // look like the input, since both sides are compared with dumpJson and not with this text.
        QTest::newRow("numbers") << QByteArray(R"([0,-0,1,-1,10.0,1.5,0.1,1e21,1e-7,1E5,-0.0,123456789012,18446744073709551615,)"
                                               R"(9223372036854775807,-9223372036854775808,15.57,2.675,100.10])");
        // One more than the largest unsigned 64-bit value, so it fits neither whole-number type.
        QTest::newRow("a number beyond 64 bits") << QByteArray("[18446744073709551616]");
        QTest::newRow("escapes") << QByteArray("[\"a\\\"b\",\"back\\\\slash\",\"\\/\",\"\\b\\f\\n\\r\\t\",\"\\u0001\\u001f\\u007f\",\"tab\\u0009\"]");
        QTest::newRow("accents and signs") << QByteArray("[\"Café Ñandú #12\",\"\\u00e9\\u20ac\",\"😀\",\"\\ud83d\\ude00\"]");
        // The keys are out of alphabetical order, so a writer that orders them differently from
        // dumpJson shows up here.
        QTest::newRow("objects in order") << QByteArray(R"({"z":1,"a":{"y":[true,false,null],"b":{}},"m":[]})");
        QTest::newRow("objects and lists in a list")
            << QByteArray("[{\"tax\":{\"id\":7,\"rate\":7.0,\"name\":\"IVA \\\"7\\\" \u00e9\\\\\"},\"big\":18446744073709551615,"
                          "\"neg\":-3},[1,[],{},[{\"a\\\"b\":null}]],{\"50\":8.5,\"51\":2,\"\u00f1\":0}]");
        // The last field is a text that itself holds JSON. It must remain a text, with its inner
        // quotes escaped again, and not turn into an object.
        QTest::newRow("a page") << QByteArray(R"({"row-count":2,"records":[{"id":7,"M_Product_ID":{"propertyLabel":"Product","id":7,)"
                                              R"("identifier":"P #7"},"PriceStd":2.5,)"
                                              "\"qtyavailablebywarehouse\":\"{\\\"50\\\":3}\"}]}");
    }
    void pageTextAsTheOneWriterWritesIt()
    {
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), size_t(text.size()));
        const Json tree = parseJson(view);
        const JsonPage page(view);
        std::string written;
        // appendText adds to the end of the string, hence the clear() before each further writer;
        // otherwise the second comparison would see two copies.
        page.root().appendText(written);
        QCOMPARE(written, dumpJson(tree));
        written.clear();
        // The same view type, this time over the parsed tree instead of the page, so both sources
        // behind a JsonView are checked.
        JsonView(tree).appendText(written);
        QCOMPARE(written, dumpJson(tree));
        written.clear();
        appendJsonText(written, tree);
        QCOMPARE(written, dumpJson(tree));
        // and each value on its own, as the stored records write theirs
        page.root().forEachElement([&](const JsonView &value) {
            std::string one;
            appendJsonText(one, value.toJson());
            QCOMPARE(one, dumpJson(value.toJson()));
        });
    }

    void numbersOutsideAnyAmount_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<double>>("read");
        QTest::newRow("amount") << QByteArray("1234.56") << std::optional<double>(1234.56);
        QTest::newRow("amount as text") << QByteArray("\"-99.5\"") << std::optional<double>(-99.5);
        // 1e300 is still a finite double, so its refusal comes from a limit on amounts and not
        // from an overflow while reading.
        QTest::newRow("1e300") << QByteArray("1e300") << std::optional<double>();
        QTest::newRow("-1e300") << QByteArray("-1e300") << std::optional<double>();
        QTest::newRow("1e300 as text") << QByteArray("\"1e300\"") << std::optional<double>();
        // JSON has no bare NaN or Infinity, so these can only arrive as texts. Common
        // text-to-number conversions accept both words, and one such value would spoil every sum
        // it enters.
        QTest::newRow("NaN as text") << QByteArray("\"NaN\"") << std::optional<double>();
        QTest::newRow("Infinity as text") << QByteArray("\"Infinity\"") << std::optional<double>();
    }
    void numbersOutsideAnyAmount()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<double>, read);
        // The value is pasted in as it stands, so a row's own quotes decide whether the field is a
        // number or a text.
        const Json record = parseJson(QByteArrayView("{\"PriceStd\":" + value + "}"));
        QCOMPARE(jsonNumber(record, "PriceStd"), read);
    }

    // --- damaged local files ---

    void damagedStoreSetAside_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("how");
        // Two stores times two kinds of damage make four rows.
        for (const QString &store : {u"preferences"_s, u"product_cache_v1"_s})
            for (const QString &how : {u"truncated"_s, u"garbage"_s})
                QTest::newRow(qPrintable(store + u", "_s + how)) << store << how;
    }
    void damagedStoreSetAside()
    {
        QFETCH(QString, store);
        QFETCH(QString, how);
        const bool prefs = store == u"preferences";
        fillStore(store);
        const QString path = prefs ? appDataDir() + u"/preferences.sqlite"_s : BoxStore::pathFor(store);
        const QByteArray damaged = damage(path, how);
        QVERIFY(!damaged.isEmpty());

        QString aside;
        if (prefs) {
            aside = preferencesSetAsidePath();
            // The damaged file must yield an empty store, not an error. Writing and reading a
            // number next shows that the new store also works.
            QVERIFY(Preferences::instance().keys().isEmpty());
            Preferences::instance().setInt(u"n"_s, 5);
            QCOMPARE(Preferences::instance().getInt(u"n"_s), std::optional<qint64>(5));
            // the login screen says so, once
            { LoginPageState login; }
            { LoginPageState again; }
            int notices = 0;
            for (const Toast &t : ToastMessage::instance().history())
                notices += t.text.contains(aside) && t.type == ToastType::warning;
            QCOMPARE(notices, 1);
        } else {
            auto box = BoxStore::open(store);
            aside = boxSetAsidePath(store);
            QCOMPARE(box->count(), qint64(0));
            box->putText("k", "\"v\"");
            QCOMPARE(box->getText("k"), std::optional<std::string>("\"v\""));
        }
        QVERIFY(aside.startsWith(path + u".damaged-"_s));
        // The set-aside copy must hold the damaged bytes unchanged, so that whatever is left in
        // them can still be recovered.
        QCOMPARE(readFile(aside), damaged);
        // This is the new file at the old path: readable and writable by its owner and by nobody
        // else.
        QCOMPARE(modeOf(path), 0600);
    }

    void unreadableStoredValues_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("whole number holds text") << int(Preferences::Type::Int) << QByteArray("abc");
        // A conversion that stops at the first odd character would give 12 here; the whole text
        // has to be a number.
        QTest::newRow("whole number with a tail") << int(Preferences::Type::Int) << QByteArray("12px");
        // Twenty nines, against a signed 64-bit maximum of 9223372036854775807. It must read as
        // absent, not as a wrapped or capped number.
        QTest::newRow("whole number past 64 bits") << int(Preferences::Type::Int) << QByteArray("99999999999999999999");
        QTest::newRow("number holds text") << int(Preferences::Type::Double) << QByteArray("x1");
        QTest::newRow("nested list") << int(Preferences::Type::TextList) << QByteArray(800 * 1024, '[');
        QTest::newRow("nested text") << int(Preferences::Type::Text) << QByteArray(800 * 1024, '[');
    }
    void unreadableStoredValues()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, stored);
        Preferences::reset();
        writeRawPreferences(appDataDir() + u"/preferences.sqlite"_s, {{u"v"_s, type, stored}});
        auto &p = Preferences::instance();
        // Asked for every row, whatever its stored type, so a value kept as one type must not come
        // back as a number through another getter either.
        QCOMPARE(p.getInt(u"v"_s), std::nullopt);
        QCOMPARE(p.getDouble(u"v"_s), std::nullopt);
        // A list may be reported as absent or as empty; both are accepted, as long as no elements
        // are made up.
        if (const auto list = p.getStringList(u"v"_s))
            QVERIFY(list->isEmpty());
        // a text value read back as JSON is unreadable, never a crash
        if (const auto text = p.getString(u"v"_s))
            QVERIFY(parseJsonOrDiscarded(text->toStdString()).is_discarded());
        // the same in a cache box
        auto box = BoxStore::open(u"bpartner_cache_v1"_s);
        box->putText("deep", std::string_view(stored.constData(), size_t(stored.size())));
        // Only the bracket rows are checked here. The twenty nines of another row are valid JSON,
        // so a box may rightly read those.
        if (stored.startsWith('['))
            QCOMPARE(box->get("deep"), std::nullopt);
    }

    void unreadableHeldTicketKeptAside()
    {
        Base::url = u"http://shop"_s;
        Token::clientId = 11;
        Token::roleId = 102;
        Token::organizationId = 3;
        UserData::id = 57;
        // Version 9 against version 1 of the good ticket. The additional "note" field shows later
        // that the whole record is kept and not just the known fields.
        const QString bad = uR"({"version":9,"id":"x","note":"kept"})"_s;
        const QString good = uR"({"version":1,"id":"ok","createdAt":"2026-03-01T10:00:00","updatedAt":"2026-03-01T10:00:00","data":{}})"_s;
        Preferences::instance().setString(HeldTicketStore::storageKey(), u"["_s + bad + u","_s + good + u"]"_s);
        HeldTicketStore store;
        HeldTicket t;
        t.id = u"new"_s;
        t.createdAt = t.updatedAt = QDateTime::currentDateTime();
        test::run(store.save(t));
        // The good ticket and the new one. The unreadable one isn't counted, yet it must not stop
        // the others from being loaded and saved.
        QCOMPARE(store.ticketCount(), 2);
        const QStringList aside = Preferences::instance().keys().filter(QRegularExpression(u"^held_tickets_unreadable_"_s));
        QCOMPARE(aside.size(), 1);
        // Compared as parsed JSON, so spacing doesn't matter. The list must hold the bad ticket
        // alone: the good one stays in the main store and isn't copied here.
        QCOMPARE(parseJson(*Preferences::instance().getString(aside.front())), parseJson(u"["_s + bad + u"]"_s));
        // once set aside, a later write keeps nothing twice
        test::run(store.deleteTicket(u"new"_s));
        QCOMPARE(Preferences::instance().keys().filter(QRegularExpression(u"^held_tickets_unreadable_"_s)).size(), 1);
    }

    // The program itself, with a damaged file in a data folder of its own, shows the login
    // screen (or ends with a message) within seconds.
    void programStartsOnDamagedFiles_data()
    {
        QTest::addColumn<QString>("damageCase");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("fresh install") << u"fresh"_s << 0;
        QTest::newRow("preferences of random bytes") << u"preferences garbage"_s << 0;
        QTest::newRow("preferences cut in half") << u"preferences truncated"_s << 0;
        QTest::newRow("product box of random bytes") << u"box garbage"_s << 0;
        QTest::newRow("customer box cut in half") << u"box truncated"_s << 0;
        QTest::newRow("user id holds text") << u"wrong type"_s << 0;
        QTest::newRow("nested organisations") << u"nested"_s << 0;
        QTest::newRow("data folder is a file") << u"folder is a file"_s << 2;
    }
    void programStartsOnDamagedFiles()
    {
        QFETCH(QString, damageCase);
        QFETCH(int, exitCode);
        QTemporaryDir home;
        // the program's own test-mode data folder under that home
        const QString data = home.path() + u"/.qttest/share/Velkanto/velkanto"_s;
        // Only the parent is created, because the last case needs a file at the data folder's own
        // path.
        QDir().mkpath(QFileInfo(data).absolutePath());
        const QString prefs = data + u"/preferences.sqlite"_s;
        const auto makeFile = [&](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        if (damageCase == u"preferences garbage")
            makeFile(prefs, randomBytes(16384));
        else if (damageCase == u"preferences truncated") {
            // One value of 20,000 bytes makes up most of the file, so the cut at half falls among
            // its data.
            writeRawPreferences(prefs, {{u"filler"_s, 1, QByteArray(20000, 'x')}, {u"UserData_name"_s, 1, "Ana"}});
            damage(prefs, u"truncated"_s);
        } else if (damageCase == u"box garbage")
            makeFile(data + u"/product_cache_v1.box"_s, randomBytes(16384));
        else if (damageCase == u"box truncated") {
            {
                // The inner block destroys the statement and then the database before damage()
                // runs, so the file is complete and closed when it is cut. The data folder is made
                // here because SQLite won't do it.
                QDir().mkpath(data);
                SqliteDb db;
                db.open(data + u"/bpartner_cache_v1.box"_s);
                db.exec("CREATE TABLE box (key TEXT PRIMARY KEY, value TEXT NOT NULL, stamp INTEGER)");
                auto st = db.prepare("INSERT INTO box(key, value) VALUES(?1, ?2)");
                for (int i = 0; i < 200; ++i)
                    st.reset().bind(1, std::to_string(i)).bind(2, std::string(300, 'y')).exec();
            }
            damage(data + u"/bpartner_cache_v1.box"_s, u"truncated"_s);
        } else if (damageCase == u"wrong type")
            writeRawPreferences(prefs, {{u"UserData_id"_s, int(Preferences::Type::Int), "cien"}});
        else if (damageCase == u"nested")
            writeRawPreferences(prefs, {{u"UserData_organizations"_s, int(Preferences::Type::Text), QByteArray(800 * 1024, '[')}});
        else if (damageCase == u"folder is a file")
            makeFile(data, "not a folder");

        QProcess program;
        // The child inherits this environment apart from three changes: HOME moves its data under
        // the temporary folder, "offscreen" lets it run without a display, and a data name set for
        // the test process is taken out so that it can't redirect the program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.remove(u"VELK_TEST_DATA_NAME"_s);
        program.setProcessEnvironment(env);
        program.start(programPath(), {u"--self-test"_s});
        QVERIFY2(program.waitForStarted(), qPrintable(programPath()));
        const bool ended = program.waitForFinished(90000);
        // A program that hangs is ended first, and its error output is read before any check, so
        // each failure below can show what it said.
        if (!ended)
            program.kill();
        const QString said = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(ended, qPrintable(said));
        // Tells a crash from an ordinary exit; the exit code means nothing after a crash.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(said));
        QVERIFY2(program.exitCode() == exitCode, qPrintable(u"exit %1: "_s.arg(program.exitCode()) + said));
        // With a file in place of the data folder there is nothing left to inspect, so this case
        // ends with its message.
        if (exitCode != 0) {
            QVERIFY(said.contains(u"El programa no pudo arrancar"_s));
            return;
        }
        // a damaged file is kept beside a new one; nothing in the folder is open to others
        if (damageCase.contains(u"garbage"_s) || damageCase.contains(u"truncated"_s))
            QCOMPARE(QDir(data).entryList({u"*.damaged-*"_s}, QDir::Files).size(), 1);
        QCOMPARE(modeOf(data), 0700);
        const QStringList files = QDir(data).entryList(QDir::Files);
        QVERIFY(files.contains(u"preferences.sqlite"_s));
        // Expected in every remaining case, box cases included. The set-aside copies are left out
        // of the mode check.
        for (const QString &f : files)
            if (!f.contains(u".damaged-"_s))
                QVERIFY2(modeOf(data + u'/' + f) == 0600, qPrintable(f));
    }

    // --- hostile replies ---

    void hostileReplies_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("transport");
        QTest::addColumn<QString>("says");
        QTest::newRow("302 on a read") << u"302"_s << QByteArray("GET") << int(http::Transport::Redirected) << u"OTHER"_s;
        // By the HTTP standard, 307 and 308 repeat the request with its method and body. Following
        // one would therefore send the password itself to the new address.
        QTest::newRow("307 on a token request") << u"307"_s << QByteArray("POST") << int(http::Transport::Redirected) << u"OTHER"_s;
        QTest::newRow("308 on a write") << u"308"_s << QByteArray("PUT") << int(http::Transport::Redirected) << u"OTHER"_s;
        QTest::newRow("endless body") << u"endless"_s << QByteArray("GET") << int(http::Transport::TooLarge) << u"MB"_s;
        // Only three bytes of body follow this header, so TooLarge can come from nothing but the
        // declared length: the reply must be given up before its data arrives.
        QTest::newRow("huge declared body") << u"declared"_s << QByteArray("GET") << int(http::Transport::TooLarge) << u"MB"_s;
        QTest::newRow("stalled read") << u"stall"_s << QByteArray("GET") << int(http::Transport::TimedOut) << u"no respondió"_s;
        QTest::newRow("stalled token request") << u"stall"_s << QByteArray("POSTREAD") << int(http::Transport::TimedOut) << u"no respondió"_s;
    }
    void hostileReplies()
    {
        QFETCH(QString, behaviour);
        QFETCH(QByteArray, method);
        QFETCH(int, transport);
        QFETCH(QString, says);
        // only a stalled server waits for the idle time-out: short there, and long enough elsewhere
        // that a busy machine never turns another failure into a time-out
        http::idleTimeoutMs = behaviour == u"stall" ? 400 : velk::test::kEventWaitMs;
        // 4,194,304 bytes, low enough for the endless body to reach it quickly.
        http::maxReplyBytes = 4LL * 1024 * 1024;
        // The second server is where redirects point, and it answers normally. A redirect that was
        // followed would thus succeed and show up in its request count.
        test::HostileServer hostile, other;
        other.replyJson("{}");
        const QString otherUrl = other.url() + u"/api/v1/models/C_Order"_s;
        if (behaviour.startsWith(u'3'))
            hostile.replyRedirect(behaviour.toInt(), otherUrl);
        else if (behaviour == u"endless")
            hostile.endless();
        else if (behaviour == u"declared")
            hostile.replyRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 90000000000\r\n\r\n[1,");
        else
            hostile.stall();
        http::Request r;
        // "POSTREAD" is sendAs's own word for choosing postRead(); on the wire it is a POST.
        r.method = method == "POSTREAD" ? QByteArray("POST") : method;
        r.url = hostile.url() + u"/api/v1/models/C_Order"_s;
        r.headers = {{"Authorization", QByteArray("Bearer ") + kMarker}, {"Content-Type", "application/json"}};
        if (method != "GET")
            r.body = QByteArray(R"({"userName":"ana","password":")") + kMarker + "\"}";
        const http::Response res = test::run(sendAs(method, r));
        QCOMPARE(int(res.transport), transport);
        // What had arrived before the failure must not be handed on, or a caller could take the
        // part for the whole.
        QVERIFY(res.body.isEmpty());
        // "OTHER" stands for the second server's port, known only once it runs: a redirect's
        // message has to say where it pointed.
        QVERIFY2(res.transportMessage.contains(says == u"OTHER" ? QString::number(other.port()) : says),
                 qPrintable(res.transportMessage));
        // Exactly one request also means that a failure isn't retried behind the caller's back.
        QCOMPARE(hostile.requests().size(), 1);
        // nothing was forwarded: the other address never heard of the credentials
        QCOMPARE(other.requests().size(), 0);
    }

    void writesWaitForTheServer()
    {
        http::idleTimeoutMs = 200;
        test::HostileServer hostile;
        hostile.stall();
        http::Request r;
        r.method = "POST";
        r.url = hostile.url() + u"/api/v1/models/C_Order"_s;
        r.headers = http::contentOnly();
        r.body = "{}";
        // The lambda captures nothing, so the coroutine doesn't depend on it: the request is
        // copied in, while done is held by reference and has to outlive the coroutine.
        const auto sent = [](http::Request r, bool &done) -> QCoro::Task<void> {
            co_await http::send(std::move(r));
            done = true;
        };
        bool done = false;
        // Started but not awaited: the coroutine runs up to its first wait and carries on from the
        // event loop.
        sent(r, done);
        // a read sent after it, with twice the idle time-out, ends by that time-out: the write's
        // would have run out by then
        http::idleTimeoutMs = 400;
        http::Request read = r;
        read.method = "GET";
        read.body.reset();
        bool readDone = false;
        sent(read, readDone);
        // The read serves as the clock. It ends after about 400 ms, when a write bound by the 200
        // ms in force at its start would have ended already.
        QTRY_VERIFY_WITH_TIMEOUT(readDone, velk::test::kEventWaitMs);
        // an unknown outcome of a sale is worse than a wait: no time-out ends it
        QVERIFY(!done);
        // Dropping the connection is what finally ends the write. The test has to wait for that,
        // since the coroutine still writes to done, a local variable here.
        hostile.close();
        for (QTcpSocket *s : hostile.findChildren<QTcpSocket *>())
            s->abort();
        QTRY_VERIFY(done);
    }

    // The token requests: each hostile reply gives the ordinary failure, the credentials go
    // nowhere else and no secret reaches a log line, the console or a toast.
    void hostileTokenReplies_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::newRow("deep nesting") << u"deep"_s;
        QTest::newRow("307 to another port") << u"307"_s;
        QTest::newRow("stalled") << u"stall"_s;
        QTest::newRow("endless body") << u"endless"_s;
        QTest::newRow("cut reply carrying a token") << u"cut"_s;
        QTest::newRow("token of the wrong type") << u"typed"_s;
    }
    void hostileTokenReplies()
    {
        QFETCH(QString, behaviour);
        http::idleTimeoutMs = behaviour == u"stall" ? 400 : velk::test::kEventWaitMs;
        http::maxReplyBytes = 4LL * 1024 * 1024;
        // Set up before the servers and the first request, so that nothing said on the way is
        // missed.
        AllMessages messages;
        test::HostileServer hostile, other;
        other.replyJson("{}");
        if (behaviour == u"deep")
            hostile.replyJson(QByteArray(800 * 1024, '['));
        else if (behaviour == u"307")
            hostile.replyRedirect(307, other.url() + u"/api/v1/auth/tokens"_s);
        else if (behaviour == u"stall")
            hostile.stall();
        else if (behaviour == u"endless")
            hostile.endless();
        else if (behaviour == u"cut")
            hostile.replyJson(QByteArray("{\"token\":\"") + kMarker);
        else
            hostile.replyJson(QByteArray("{\"token\":{\"value\":\"") + kMarker + "\"},\"userId\":\"" + kMarker + "\"}");
        Base::url = hostile.url();

        // the first sign-in
        QCOMPARE(test::run(preAuth(u"ana"_s, u"clave"_s)), std::nullopt);
        // a renewal of the session's token
        usuarioController().setText(u"ana"_s);
        claveController().setText(u"clave"_s);
        Token::clientId = 11;
        Token::roleId = 102;
        Token::organizationId = 11;
        Token::warehouseId = 103;
        QVERIFY(!test::run(usuarioAuth(true)));

        // what came and what was logged, to tell why a request is missing
        QStringList seen;
        // Up to the first carriage return, which is the request line alone; the headers and the
        // body stay out of the failure message.
        for (const QByteArray &r : hostile.requests())
            seen << QString::fromLatin1(r.left(r.indexOf('\r')));
        for (const Json &e : CurrentLogMessage::log)
            seen << qstr(dumpJson(e));
        // One request for each call: neither the sign-in nor the renewal may try again by itself.
        QVERIFY2(hostile.requests().size() == 2, qPrintable(seen.join(u" | ")));
        QCOMPARE(other.requests().size(), 0);
        QVERIFY(!anywhere(QLatin1String(kMarker)));
        // Keeping the secret out must not make the failure useless: the address the redirect
        // pointed to still has to be reported somewhere.
        if (behaviour == u"307")
            QVERIFY(anywhere(QString::number(other.port())));
    }

    void plainHttpAddressWarned_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("warned");
        QTest::newRow("https") << u"https://erp.example.com:8443"_s << false;
        QTest::newRow("http") << u"http://erp.example.com"_s << true;
        // The check has to ignore case and surrounding blanks, as an address typed or pasted by
        // hand may have both.
        QTest::newRow("http in capitals, blanks around") << u"  HTTP://10.0.0.5:8080 "_s << true;
        QTest::newRow("empty") << QString() << false;
    }
    void plainHttpAddressWarned()
    {
        QFETCH(QString, url);
        QFETCH(bool, warned);
        // The parent covers a failed check, which returns before the delete at the end; the object
        // then goes with the test object.
        auto *login = new LoginPageState(this);
        QCOMPARE(!login->addressWarning(url).isEmpty(), warned);
        // the dialog draws the line under the field without a warning of its own
        login->urlField()->setProperty("text", url);
        const QVariantMap props{{u"handle"_s, 1},
                                {u"state"_s, QVariant::fromValue<QObject *>(nullptr)},
                                {u"args"_s, QVariantMap{{u"addressCheck"_s, QVariant::fromValue<QObject *>(login)},
                                                       {u"urlField"_s, QVariant::fromValue<QObject *>(login->urlField())},
                                                       {u"terminalField"_s, QVariant::fromValue<QObject *>(login->terminalField())},
                                                       {u"urlExample"_s, u"https://erp.example.com"_s}}}};
        // Any warning the QML engine gives while loading fails the row, so a misspelt or missing
        // argument in the map above shows up here.
        const QStringList warnings = test::loadQmlOffscreen(u"ServerDialog"_s, props, 100);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        delete login;
    }

    // The link socket lives where no other local account can see it or take its name.
    void linkSocketIsTheUsersOwn()
    {
        const QString name = LinkDelivery::serverNameFor(appDataDir());
        // The user's number is part of the name, so two accounts on one machine get different
        // sockets.
        QVERIFY2(QFileInfo(name).fileName().startsWith(u"velkanto-links-"_s + QString::number(::getuid()) + u'-'),
                 qPrintable(name));
        const QString runtime = QFileInfo(name).absolutePath();
        QCOMPARE(runtime, QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
        // Only the owner may enter the folder. Another account can neither see the socket nor
        // create one of that name beforehand.
        QCOMPARE(modeOf(runtime), 0700);
    }

    // A stalled payment service never gathers a pile of status questions: a question that
    // stalls ends by the idle time-out, and only then does the next tick ask again; while one is
    // out, no tick sends another.
    void yappyAsksOneStatusAtATime()
    {
        http::idleTimeoutMs = 700;
        test::HostileServer yappy;
        yappy.stall();
        Base::yappyUrl = yappy.url();
        POS::yappyApiKey = u"api"_s;
        POS::yappySecretKey = u"secret"_s;
        POS::yappyDeviceToken = u"device"_s;
        YappyQRDialogState dialog(nullptr, 1, u"hash"_s, u"tx-1"_s, 1.00);
        // A starting count, so that the checks below measure the dialog's own question even if
        // something else is under way.
        const int before = http::requestsInFlight();
        dialog.tick();
        QTRY_COMPARE_WITH_TIMEOUT(yappy.requests().size(), 1, velk::test::kEventWaitMs);
        // the stalled question ends by the idle time-out; the next tick asks again
        QTRY_COMPARE_WITH_TIMEOUT(http::requestsInFlight(), before, velk::test::kEventWaitMs);
        // this one out for longer than anything here takes: none of the next ticks sends one
        http::idleTimeoutMs = velk::test::kEventWaitMs;
        dialog.tick();
        QTRY_COMPARE_WITH_TIMEOUT(yappy.requests().size(), 2, velk::test::kEventWaitMs);
        // Four more ticks while the second question is out. The count in flight stays one above
        // the start, and the server must still have seen two requests in all.
        for (int i = 1; i < 5; ++i) {
            dialog.tick();
            QCOMPARE(http::requestsInFlight(), before + 1);
        }
        QCOMPARE(yappy.requests().size(), 2);
        dialog.stop();
        // the question still out ends with the server
        yappy.close();
        for (QTcpSocket *s : yappy.findChildren<QTcpSocket *>())
            s->abort();
        // Waits until the question is over, so that it doesn't outlive the dialog, which is
        // destroyed at the end of this test.
        QTRY_COMPARE_WITH_TIMEOUT(http::requestsInFlight(), before, velk::test::kEventWaitMs);
    }
};

// The include after this line is needed because a Q_OBJECT class defined in a .cpp file has its
// generated code compiled in the same file, after the class.
VELK_TEST_MAIN(TestHardening)
#include "test_hardening.moc"
