#pragma once
// Golden files: what a test expects, kept as a file under tests/data/ and read from the source
// tree when the test runs. A mismatch writes what the test got beside the file (<file>.fail) and
// reports the lines that differ as a unified diff, so that a change shows what moved rather than
// two long strings cut short. With VELK_REGEN_GOLDEN=1 in the environment the files are written
// again from what the tests get, and the change is reviewed in the repository's diff:
//     VELK_REGEN_GOLDEN=1 ./tests/test_completion saleBodiesAsSent
#include "platform/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest/QtTest>

namespace velk::test {

// Where the file `name` (a path under tests/data/) lives in the source tree.
QString dataPath(const QString &name);

struct GoldenCheck {
    bool same = false;
    QString report; // on a mismatch: where the actual text went and the diff of the two
};

// Compares `actual` with the bytes of the file at `path` (less the newline that ends the file).
// Bodies kept on one line (JSON) are shown in the diff laid out one value a line.
GoldenCheck checkGoldenBytes(const QString &path, const QByteArray &actual);
// Compares `actual` with the JSON kept in the file at `path`, both laid out alike (one value a
// line, indented as the file's first indented line is, two spaces where none is), whatever the
// file's own spacing. What the test got is written (<file>.fail, or the file itself when the files
// are written again) in that layout, so that a file kept in it changes by the lines that changed.
GoldenCheck checkGoldenJson(const QString &path, const Json &actual);

// The lines that differ between `expected` and `actual`, as `diff -u` shows them (three lines of
// context around each change); empty when they are the same.
QString unifiedDiff(const QStringList &expected, const QStringList &actual, const QString &expectedName,
                    const QString &actualName);

} // namespace velk::test

// A golden check passes, or the test fails with its report.
#define VELK_VERIFY_GOLDEN(check)                                                                                      \
    do {                                                                                                               \
        const ::velk::test::GoldenCheck velkGolden = (check);                                                          \
        QVERIFY2(velkGolden.same, qPrintable(velkGolden.report));                                                      \
    } while (false)
// The bytes `actual` are those of tests/data/<name> (see checkGoldenBytes).
#define VELK_COMPARE_GOLDEN_BYTES(actual, name)                                                                        \
    VELK_VERIFY_GOLDEN(::velk::test::checkGoldenBytes(::velk::test::dataPath(name), (actual)))
// The JSON `actual` is that of tests/data/<name> (see checkGoldenJson).
#define VELK_COMPARE_GOLDEN_JSON(actual, name)                                                                         \
    VELK_VERIFY_GOLDEN(::velk::test::checkGoldenJson(::velk::test::dataPath(name), (actual)))
