// The comparison with golden files: a match passes and leaves nothing behind, a mismatch writes
// what the test got beside the file and reports a diff that turns the file into it, and the
// files are written again on request.
#include "support/golden.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <random>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// `expected` with the hunks of a unified diff applied, read as `patch` reads them: each hunk's
// kept and removed lines must stand in `expected` where its header says. None when they do not.
std::optional<QStringList> applied(const QStringList &expected, const QString &diff)
{
    static const QRegularExpression header(u"^@@ -(\\d+),(\\d+) \\+(\\d+),(\\d+) @@$"_s);
    QStringList out;
    qsizetype next = 0; // the first line of `expected` not yet copied
    const QStringList lines = diff.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(u"--- ") || lines[i].startsWith(u"+++ "))
            continue;
        const auto m = header.match(lines[i]);
        if (!m.hasMatch())
            return std::nullopt;
        const qsizetype lenA = m.captured(2).toInt(), lenB = m.captured(4).toInt();
        const qsizetype from = lenA ? m.captured(1).toInt() - 1 : m.captured(1).toInt();
        if (from < next || from > expected.size())
            return std::nullopt;
        while (next < from)
            out << expected[next++];
        qsizetype seenA = 0, seenB = 0;
        while (seenA < lenA || seenB < lenB) {
            if (++i >= lines.size())
                return std::nullopt;
            const QChar kind = lines[i].front();
            const QString text = lines[i].mid(1);
            if (kind != u'+') {
                if (next >= expected.size() || expected[next] != text)
                    return std::nullopt;
                ++next;
                ++seenA;
            }
            if (kind != u'-') {
                out << text;
                ++seenB;
            }
        }
        if (seenA != lenA || seenB != lenB)
            return std::nullopt;
    }
    while (next < expected.size())
        out << expected[next++];
    return out;
}

// The first value of `value` that holds no others, changed; false when there is none.
bool changeFirstValue(Json &value)
{
    if (value.is_structured()) {
        for (Json &inner : value)
            if (changeFirstValue(inner))
                return true;
        return false;
    }
    if (value.is_string())
        value = value.get<std::string>() + " (changed)";
    else if (value.is_boolean())
        value = !value.get<bool>();
    else if (value.is_number_integer())
        value = value.get<qint64>() + 1;
    else if (value.is_number())
        value = value.get<double>() + 1;
    else
        value = 0;
    return true;
}

// The lines of `after` that differ from those of `before`, as "-old" and "+new"; every line when
// their counts differ.
QStringList changedLines(const QByteArray &before, const QByteArray &after)
{
    const QList<QByteArray> a = before.split('\n'), b = after.split('\n');
    QStringList out;
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (a.size() == b.size() && a[i] == b[i])
            continue;
        if (i < a.size())
            out << u'-' + QString::fromUtf8(a[i]);
        if (i < b.size())
            out << u'+' + QString::fromUtf8(b[i]);
    }
    return out;
}

// The JSON file at `path` written again as VELK_REGEN_GOLDEN=1 writes it: first with one value
// changed, which changes that value's line alone, then with the value it holds, which gives its
// bytes back.
void writtenAgainInItsLayout(const QString &path)
{
    const QByteArray before = read(path);
    const Json value = parseJsonOrDiscarded(before.toStdString());
    QVERIFY2(!value.is_discarded(), qPrintable(path));
    QVERIFY(test::checkGoldenJson(path, value).same); // nothing changed: nothing written
    QCOMPARE(read(path), before);
    Json changed = value;
    QVERIFY(changeFirstValue(changed));
    qputenv("VELK_REGEN_GOLDEN", "1");
    QVERIFY(test::checkGoldenJson(path, changed).same);
    const QStringList lines = changedLines(before, read(path));
    QVERIFY2(lines.size() == 2, qPrintable(path + u":\n"_s + lines.join(u'\n')));
    QVERIFY(test::checkGoldenJson(path, value).same);
    qunsetenv("VELK_REGEN_GOLDEN");
    QCOMPARE(read(path), before);
}

QStringList randomLines(std::mt19937 &random, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << u"line %1"_s.arg(random() % 6); // few distinct lines: many repeats to align
    return out;
}

} // namespace

class TestGolden : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString &name) { return dir.filePath(name); }

private Q_SLOTS:
    void init() { qunsetenv("VELK_REGEN_GOLDEN"); }
    void cleanup() { qunsetenv("VELK_REGEN_GOLDEN"); }

    // diff -u's own layout for small cases: numbering from 1, three lines of context, changes
    // close together in one hunk and far apart in two.
    void diffLayout_data()
    {
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QString>("diff");
        const QStringList ten{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QTest::newRow("same") << ten << ten << QString();
        QStringList changed = ten;
        changed[4] = u"five"_s;
        QTest::newRow("one line changed") << ten << changed
                                          << u"--- a\n+++ b\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"_s;
        QStringList first = ten;
        first.removeFirst();
        QTest::newRow("first line gone") << ten << first << u"--- a\n+++ b\n@@ -1,4 +1,3 @@\n-1\n 2\n 3\n 4\n"_s;
        QStringList last = ten;
        last << u"11"_s;
        QTest::newRow("a line added at the end") << ten << last << u"--- a\n+++ b\n@@ -8,3 +8,4 @@\n 8\n 9\n 10\n+11\n"_s;
        QStringList apart = ten;
        apart[0] = u"one"_s;
        apart[9] = u"ten"_s;
        QTest::newRow("changes far apart")
            << ten << apart << u"--- a\n+++ b\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+ten\n"_s;
        QTest::newRow("from nothing") << QStringList() << QStringList{"a", "b"} << u"--- a\n+++ b\n@@ -0,0 +1,2 @@\n+a\n+b\n"_s;
        QTest::newRow("to nothing") << QStringList{"a", "b"} << QStringList() << u"--- a\n+++ b\n@@ -1,2 +0,0 @@\n-a\n-b\n"_s;
    }
    void diffLayout()
    {
        QFETCH(QStringList, expected);
        QFETCH(QStringList, actual);
        QFETCH(QString, diff);
        QCOMPARE(test::unifiedDiff(expected, actual, u"a"_s, u"b"_s), diff);
    }

    // Whatever the two texts, the diff turns the first into the second, and says nothing of
    // texts that are the same.
    void diffTurnsOneIntoTheOther()
    {
        std::mt19937 random(65);
        for (int round = 0; round < 300; ++round) {
            const QStringList a = randomLines(random, int(random() % 40));
            QStringList b = a;
            for (int edits = int(random() % 6); edits > 0; --edits) {
                const int at = b.isEmpty() ? 0 : int(random() % b.size());
                switch (random() % 3) {
                case 0: b.insert(at, u"new %1"_s.arg(random() % 4)); break;
                case 1: if (!b.isEmpty()) b.removeAt(at); break;
                default: if (!b.isEmpty()) b[at] = u"line %1"_s.arg(random() % 6); break;
                }
            }
            const QString diff = test::unifiedDiff(a, b, u"a"_s, u"b"_s);
            QCOMPARE(diff.isEmpty(), a == b);
            const std::optional<QStringList> patched = applied(a, diff);
            QVERIFY2(patched, qPrintable(diff));
            QCOMPARE(*patched, b);
        }
    }

    // A match passes and takes away what an earlier mismatch left; a mismatch fails, leaves what
    // the test got beside the file and shows the lines that differ.
    void goldenJson()
    {
        const QString path = file(u"rows.json"_s);
        // the file's own spacing does not count
        write(path, R"([{"name": "Arroz", "amount": 4.25}, {"name": "Atún", "amount": 1.35}])");
        write(path + u".fail"_s, "left by an earlier run");
        Json rows = Json::parse(R"([{"name":"Arroz","amount":4.25},{"name":"Atún","amount":1.35}])");
        QVERIFY(test::checkGoldenJson(path, rows).same);
        QVERIFY(!QFile::exists(path + u".fail"_s));

        rows[1]["amount"] = 1.53;
        const test::GoldenCheck check = test::checkGoldenJson(path, rows);
        QVERIFY(!check.same);
        QCOMPARE(read(path + u".fail"_s), QByteArray::fromStdString(rows.dump(2)) + '\n');
        QVERIFY2(check.report.contains(u"-    \"amount\": 1.35\n+    \"amount\": 1.53\n"), qPrintable(check.report));
        QVERIFY2(check.report.contains(u"written to"), qPrintable(check.report));
        QVERIFY2(!check.report.contains(u"Arroz"), qPrintable(check.report)); // out of the change's context
        // the file itself is left as it was
        QVERIFY(read(path).startsWith("[{\"name\": \"Arroz\""));
    }

    // A body kept on one line is compared byte for byte; the diff reads it one value a line and
    // says where the bytes first part, a difference of spelling alone included.
    void goldenBytes_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("same") << QByteArray(R"({"QtyEntered":1,"PriceActual":4.25,"Description":""})") << QStringList();
        QTest::newRow("a value changed")
            << QByteArray(R"({"QtyEntered":2,"PriceActual":4.25,"Description":""})")
            << QStringList{u"-  \"QtyEntered\": 1,\n+  \"QtyEntered\": 2,\n"_s, u"first difference at byte 14"_s};
        QTest::newRow("spelling alone") << QByteArray(R"({"QtyEntered":1.0,"PriceActual":4.25,"Description":""})")
                                        << QStringList{u"-  \"QtyEntered\": 1,\n+  \"QtyEntered\": 1.0,\n"_s,
                                                       u"first difference at byte 15"_s};
        QTest::newRow("not JSON") << QByteArray("<html>500</html>")
                                  << QStringList{u"+<html>500</html>\n"_s, u"first difference at byte 0"_s};
    }
    void goldenBytes()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QStringList, shown);
        const QString path = file(u"body.json"_s);
        write(path, R"({"QtyEntered":1,"PriceActual":4.25,"Description":""})"
                    "\n");
        QFile::remove(path + u".fail"_s);
        const test::GoldenCheck check = test::checkGoldenBytes(path, actual);
        QCOMPARE(check.same, shown.isEmpty());
        QCOMPARE(QFile::exists(path + u".fail"_s), !shown.isEmpty());
        if (shown.isEmpty())
            return;
        QCOMPARE(read(path + u".fail"_s), actual + '\n');
        for (const QString &part : shown)
            QVERIFY2(check.report.contains(part), qPrintable(check.report));
    }

    // A file that is not there fails and says so; what the test got is left for it.
    void missingFile()
    {
        const QString path = file(u"missing.json"_s);
        const test::GoldenCheck check = test::checkGoldenJson(path, Json::array({1, 2}));
        QVERIFY(!check.same);
        QVERIFY2(check.report.contains(u"is not there"), qPrintable(check.report));
        QCOMPARE(read(path + u".fail"_s), QByteArray("[\n  1,\n  2\n]\n"));
    }

    // VELK_REGEN_GOLDEN=1 writes the files from what the tests get, in the layout they are kept
    // in; the next run without it matches them.
    void regenerate()
    {
        const QString rows = file(u"regen_rows.json"_s), body = file(u"regen_body.json"_s);
        write(rows, "[]\n");
        write(body, "{}\n");
        write(rows + u".fail"_s, "left by an earlier run");
        const Json got = Json::parse(R"([{"name":"Arroz"}])");
        const QByteArray sent = R"({"C_Order_UU":"KEY"})";
        qputenv("VELK_REGEN_GOLDEN", "1");
        QVERIFY(test::checkGoldenJson(rows, got).same);
        QVERIFY(test::checkGoldenBytes(body, sent).same);
        QCOMPARE(read(rows), QByteArray("[\n  {\n    \"name\": \"Arroz\"\n  }\n]\n"));
        QCOMPARE(read(body), sent + '\n');
        QVERIFY(!QFile::exists(rows + u".fail"_s));
        qunsetenv("VELK_REGEN_GOLDEN");
        QVERIFY(test::checkGoldenJson(rows, got).same);
        QVERIFY(test::checkGoldenBytes(body, sent).same);
        QVERIFY(!test::checkGoldenBytes(body, "{}").same);
    }

    // Written again, a JSON file keeps the layout it is kept in, whatever its indent: a value
    // changed shows as its own line, and nothing changed gives the same bytes.
    void regenerateKeepsTheLayout_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const Json rows = Json::parse(
            R"([{"name":"Arroz","amount":4.25,"tags":["a","b"],"unit":{"id":100}},{"name":"Atún","amount":1.35,"tags":[]}])");
        QTest::newRow("one space") << QByteArray::fromStdString(rows.dump(1)) + '\n';
        QTest::newRow("two spaces") << QByteArray::fromStdString(rows.dump(2)) + '\n';
        QTest::newRow("four spaces") << QByteArray::fromStdString(rows.dump(4)) + '\n';
        QTest::newRow("a tab") << QByteArray::fromStdString(rows.dump(1, '\t')) + '\n';
        QTest::newRow("an object") << QByteArray::fromStdString(rows[0].dump(3)) + '\n';
        QTest::newRow("a number first") << QByteArray("[\n 7,\n 8\n]\n");
    }
    void regenerateKeepsTheLayout()
    {
        QFETCH(QByteArray, stored);
        const QString path = file(u"layout.json"_s);
        write(path, stored);
        writtenAgainInItsLayout(path);
    }

    // The JSON goldens of the tests (the files of the folders of tests/data/ laid out one value a
    // line; the bodies kept on one line are compared byte for byte, and the fixtures at its top
    // are read whole), each written again in a scratch copy.
    void regeneratedGoldensKeepTheirBytes_data()
    {
        QTest::addColumn<QString>("name");
        const QDir data(test::dataPath(QString()));
        QDirIterator it(data.path(), {u"*.json"_s}, QDir::Files, QDirIterator::Subdirectories);
        QStringList names;
        while (it.hasNext()) {
            const QString name = data.relativeFilePath(it.next());
            if (name.contains(u'/') && read(it.filePath()).trimmed().contains('\n'))
                names << name;
        }
        names.sort();
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void regeneratedGoldensKeepTheirBytes()
    {
        QFETCH(QString, name);
        const QString path = file(u"scratch/"_s + name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(QFile::copy(test::dataPath(name), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        writtenAgainInItsLayout(path);
    }

    // The files of the tests are read from the source tree, where they are kept.
    void dataFilesFromTheSourceTree()
    {
        const QString path = test::dataPath(u"sale_bodies/plain.json"_s);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(path.endsWith(u"/tests/data/sale_bodies/plain.json"));
    }
};

VELK_TEST_MAIN(TestGolden)
#include "test_golden.moc"
