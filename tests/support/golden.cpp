#include "support/golden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace velk::test {

namespace {

// Lines of context shown around each change, as diff -u.
constexpr int kContext = 3;
// Above this many cells the longest common run is not worked out: the lines are compared one by
// one instead (a golden file is far smaller).
constexpr qsizetype kMaxDiffCells = 16 * 1024 * 1024;

bool regenerating() { return qEnvironmentVariable("VELK_REGEN_GOLDEN") == u"1"; }

QByteArray readFile(const QString &path, bool *found)
{
    QFile file(path);
    *found = file.open(QIODevice::ReadOnly);
    return *found ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList linesOf(const QByteArray &text)
{
    QStringList lines = QString::fromUtf8(text).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// How a JSON golden file is laid out: one value a line, each level indented by `width` of `fill`.
struct JsonLayout {
    int width = 2;
    char fill = ' ';
};

// The layout of a JSON file's text: the indent of its first indented line, which stands one level
// in; two spaces where no line is indented (a file on one line, or one not there yet).
JsonLayout layoutOf(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty() || (line[0] != ' ' && line[0] != '\t'))
            continue;
        qsizetype width = 0;
        while (width < line.size() && line[width] == line[0])
            ++width;
        return {int(width), line[0]};
    }
    return {};
}

// One value a line, as the JSON golden files are kept.
QByteArray laidOut(const Json &value, JsonLayout layout = {})
{
    return QByteArray::fromStdString(value.dump(layout.width, layout.fill)) + '\n';
}

// The text the report shows for the file's name: its path under the source tree's tests/.
QString shownName(const QString &path)
{
    const qsizetype at = path.lastIndexOf(u"/tests/data/");
    return at >= 0 ? path.mid(at + 1) : path;
}

// The file's text is that of `actual`: nothing left beside it. Otherwise `actual` goes beside it
// as <path>.fail, or over it when the files are being written again.
GoldenCheck conclude(const QString &path, bool same, const QByteArray &actualFile, const QString &diff)
{
    const QString fail = path + u".fail"_s;
    if (same) {
        QFile::remove(fail);
        return {true, {}};
    }
    if (regenerating()) {
        QFile::remove(fail);
        if (!writeFile(path, actualFile))
            return {false, u"could not write %1"_s.arg(path)};
        return {true, {}};
    }
    QString report = u"%1 differs from what the test got"_s.arg(shownName(path));
    report += writeFile(fail, actualFile) ? u" (written to %1.fail):\n"_s.arg(shownName(path))
                                          : u" (%1 could not be written):\n"_s.arg(fail);
    return {false, report + diff};
}

// Where two texts first part: "byte N: ...expected... / ...actual...".
QString firstDifference(const QByteArray &expected, const QByteArray &actual)
{
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 40);
    return u"first difference at byte %1:\n  expected: ...%2\n  actual:   ...%3\n"_s.arg(at).arg(
        QString::fromUtf8(expected.mid(from, 100)), QString::fromUtf8(actual.mid(from, 100)));
}

} // namespace

QString dataPath(const QString &name)
{
    return QDir(QStringLiteral(VELK_TEST_DATA_DIR)).filePath(name);
}

QString unifiedDiff(const QStringList &expected, const QStringList &actual, const QString &expectedName,
                    const QString &actualName)
{
    const qsizetype n = expected.size(), m = actual.size();
    // The edit from `expected` to `actual`: ' ' kept, '-' gone, '+' new, with the line's place in
    // each text.
    struct Step {
        char kind;
        qsizetype a, b;
    };
    std::vector<Step> steps;
    if ((n + 1) * (m + 1) <= kMaxDiffCells) {
        // longest common run of lines from each place onward
        std::vector<int> common(size_t((n + 1) * (m + 1)), 0);
        auto at = [&](qsizetype i, qsizetype j) -> int & { return common[size_t(i * (m + 1) + j)]; };
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                at(i, j) = expected[i] == actual[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        qsizetype i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && expected[i] == actual[j])
                steps.push_back({' ', i++, j++});
            else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1)))
                steps.push_back({'-', i++, j}); // the old line first, as diff -u
            else
                steps.push_back({'+', i, j++});
        }
    } else {
        for (qsizetype i = 0; i < std::max(n, m); ++i) {
            if (i < n && i < m && expected[i] == actual[i]) {
                steps.push_back({' ', i, i});
                continue;
            }
            if (i < n)
                steps.push_back({'-', i, i});
            if (i < m)
                steps.push_back({'+', i, i});
        }
    }

    QString out;
    const qsizetype count = qsizetype(steps.size());
    qsizetype k = 0;
    while (k < count) {
        while (k < count && steps[size_t(k)].kind == ' ')
            ++k;
        if (k == count)
            break;
        // a hunk: from kContext lines before this change to kContext lines after the last change
        // that lies within twice kContext of the one before it
        const qsizetype start = std::max<qsizetype>(0, k - kContext);
        qsizetype end = k;
        for (qsizetype e = k; e < count; ++e) {
            if (steps[size_t(e)].kind != ' ')
                end = e;
            else if (e - end > 2 * kContext)
                break;
        }
        end = std::min(count, end + 1 + kContext);
        qsizetype fromA = 0, lenA = 0, fromB = 0, lenB = 0;
        QString body;
        for (qsizetype e = start; e < end; ++e) {
            const Step &s = steps[size_t(e)];
            if (e == start) {
                fromA = s.a;
                fromB = s.b;
            }
            if (s.kind != '+')
                ++lenA;
            if (s.kind != '-')
                ++lenB;
            body += QLatin1Char(s.kind) + (s.kind == '+' ? actual[s.b] : expected[s.a]) + u'\n';
        }
        // diff -u numbers lines from 1, and names the line before an empty side
        out += u"@@ -%1,%2 +%3,%4 @@\n"_s.arg(lenA ? fromA + 1 : fromA).arg(lenA).arg(lenB ? fromB + 1 : fromB).arg(lenB);
        out += body;
        k = end;
    }
    if (out.isEmpty())
        return out;
    return u"--- %1\n+++ %2\n"_s.arg(expectedName, actualName) + out;
}

GoldenCheck checkGoldenBytes(const QString &path, const QByteArray &actual)
{
    bool found = false;
    QByteArray expected = readFile(path, &found);
    if (expected.endsWith('\n'))
        expected.chop(1);
    const bool same = found && expected == actual;
    QString diff;
    if (!same) {
        const QString name = shownName(path);
        if (!found)
            diff = u"(%1 is not there)\n"_s.arg(name);
        // a body on one line is read one value a line; where that reads alike, by its bytes
        const Json e = parseJsonOrDiscarded(expected.toStdString());
        const Json a = parseJsonOrDiscarded(actual.toStdString());
        if (!e.is_discarded() && !a.is_discarded())
            diff += unifiedDiff(linesOf(laidOut(e)), linesOf(laidOut(a)), name, name + u".fail"_s);
        else
            diff += unifiedDiff(linesOf(expected), linesOf(actual), name, name + u".fail"_s);
        if (found && !expected.contains('\n') && !actual.contains('\n'))
            diff += firstDifference(expected, actual);
    }
    return conclude(path, same, actual + '\n', diff);
}

GoldenCheck checkGoldenJson(const QString &path, const Json &actual)
{
    bool found = false;
    const QByteArray file = readFile(path, &found);
    const Json stored = found ? parseJsonOrDiscarded(file.toStdString()) : Json();
    // both read, shown and written again in the file's own layout, so that a file written again
    // with one value changed differs from the old one by that value's line
    const JsonLayout layout = layoutOf(file);
    const QByteArray expected = found && !stored.is_discarded() ? laidOut(stored, layout) : QByteArray();
    const QByteArray got = laidOut(actual, layout);
    const bool same = expected == got;
    QString diff;
    if (!same) {
        if (!found)
            diff = u"(%1 is not there)\n"_s.arg(shownName(path));
        else if (stored.is_discarded())
            diff = u"(%1 is not JSON)\n"_s.arg(shownName(path));
        diff += unifiedDiff(linesOf(expected), linesOf(got), shownName(path), shownName(path) + u".fail"_s);
    }
    return conclude(path, same, got, diff);
}

} // namespace velk::test
