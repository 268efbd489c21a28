// Values that arrive from QML: the one rule for an id, whatever form QML hands it in.
#include "support/test_support.h"

#include "app/qml_values.h"

#include <QJSValue>
#include <QTest>
#include <QVariantMap>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace velk;

// Pins down how idFromQml turns a QVariant into an optional 64-bit id, and how idToQml turns one
// back. A data table pairs values with the expected outcome, and one test body runs once per row,
// checking first whether an id was found and then which one. Zero counts as an id, so absence is
// carried by the optional and not by a special number. A last test sends ids and an empty optional
// through both functions in turn.
class TestQmlValues : public QObject {
    Q_OBJECT

private slots:
    // A whole number of 0 or more in any form QML gives it is an id; anything else is none.
    void idFromQml_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("isId");
        // Rows must stream their cells in column order and with exactly these types, hence the
        // qint64 casts on plain literals.
        QTest::addColumn<qint64>("id");
        // Fills the id cell of refused rows; the test body doesn't compare it, so it can't be
        // confused with the valid id 0.
        const qint64 none = 0;
        const qint64 largest = std::numeric_limits<qint64>::max();
        // integers
        QTest::newRow("int") << QVariant(1000000) << true << qint64(1000000);
        QTest::newRow("zero") << QVariant(0) << true << qint64(0);
        // This is 2^53 + 1. A detour through double would round it to 9007199254740992 and name
        // another record.
        QTest::newRow("long long beyond a double's exact range") << QVariant(qint64(9007199254740993)) << true
                                                                 << qint64(9007199254740993);
        QTest::newRow("largest") << QVariant(largest) << true << largest;
        QTest::newRow("unsigned") << QVariant(uint(42)) << true << qint64(42);
        // 2^63 fits quint64 but would turn negative as a qint64, so the range has to be checked
        // before converting.
        QTest::newRow("unsigned beyond range") << QVariant(quint64(largest) + 1) << false << none;
        QTest::newRow("negative int") << QVariant(-1) << false << none;
        QTest::newRow("negative long long") << QVariant(qint64(-1000000)) << false << none;
        // doubles: JavaScript's only kind of number
        QTest::newRow("whole double") << QVariant(1000000.0) << true << qint64(1000000);
        QTest::newRow("zero double") << QVariant(0.0) << true << qint64(0);
        // Negative zero compares equal to 0, so it passes a "0 or more" check and reads as plain
        // 0.
        QTest::newRow("negative zero") << QVariant(-0.0) << true << qint64(0);
        QTest::newRow("fractional double") << QVariant(12.5) << false << none;
        // The excess is 1e-7, a relative 1e-13, which qFuzzyCompare would call equal; wholeness
        // has to be tested exactly.
        QTest::newRow("just above a whole") << QVariant(1000000.0000001) << false << none;
        QTest::newRow("negative whole double") << QVariant(-3.0) << false << none;
        // Above the qint64 maximum of about 9.22e18, where a cast from double is undefined.
        QTest::newRow("double beyond range") << QVariant(1e19) << false << none;
        // NaN makes both "< 0" and ">= 0" false, so a rule that only rejects negatives would let
        // it through.
        QTest::newRow("not a number") << QVariant(std::nan("")) << false << none;
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << false << none;
        QTest::newRow("float") << QVariant(7.0f) << true << qint64(7);
        // texts
        QTest::newRow("digits") << QVariant(u"1000000"_s) << true << qint64(1000000);
        QTest::newRow("digits with spaces") << QVariant(u"  42 \t"_s) << true << qint64(42);
        QTest::newRow("leading zeros") << QVariant(u"007"_s) << true << qint64(7);
        QTest::newRow("empty text") << QVariant(u""_s) << false << none;
        QTest::newRow("spaces only") << QVariant(u"   "_s) << false << none;
        QTest::newRow("digits and a letter") << QVariant(u"12a"_s) << false << none;
        QTest::newRow("inner space") << QVariant(u"1 2"_s) << false << none;
        QTest::newRow("minus") << QVariant(u"-5"_s) << false << none;
        QTest::newRow("plus") << QVariant(u"+5"_s) << false << none;
        QTest::newRow("decimal text") << QVariant(u"1.0"_s) << false << none;
        QTest::newRow("text beyond range") << QVariant(u"99999999999999999999"_s) << false << none;
        // Unicode counts these as digits (they read 12), yet only ASCII digits make an id.
        QTest::newRow("arabic-indic digits") << QVariant(u"\u0661\u0662"_s) << false << none;
        // nothing, and other kinds of value
        QTest::newRow("invalid") << QVariant() << false << none;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << false << none;
        QTest::newRow("null text") << QVariant(QString()) << false << none;
        // QVariant would convert true to 1, so a bool has to be refused by its type.
        QTest::newRow("bool") << QVariant(true) << false << none;
        QTest::newRow("map") << QVariant(QVariantMap{{u"id"_s, 5}}) << false << none;
        QTest::newRow("list") << QVariant(QVariantList{5}) << false << none;
        // JavaScript values as a QVariant holds them
        QTest::newRow("js undefined") << QVariant::fromValue(QJSValue(QJSValue::UndefinedValue)) << false << none;
        QTest::newRow("js null") << QVariant::fromValue(QJSValue(QJSValue::NullValue)) << false << none;
        // The variant holds a QJSValue here, not a double, so the number inside has to be taken
        // out before the usual rules apply.
        QTest::newRow("js whole number") << QVariant::fromValue(QJSValue(1000012.0)) << true << qint64(1000012);
        QTest::newRow("js fractional number") << QVariant::fromValue(QJSValue(2.5)) << false << none;
        QTest::newRow("js text") << QVariant::fromValue(QJSValue(u" 8 "_s)) << true << qint64(8);
        QTest::newRow("js negative") << QVariant::fromValue(QJSValue(-2)) << false << none;
    }
    void idFromQml()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, isId);
        QFETCH(qint64, id);
        // The qualifier is needed because the test slot of the same name hides the free function
        // inside this class.
        const std::optional<qint64> read = velk::idFromQml(value);
        QCOMPARE(read.has_value(), isId);
        // A failed QCOMPARE returns, so the optional is dereferenced only when it holds a value.
        if (isId)
            QCOMPARE(*read, id);
    }

    // The way back gives QML a number, or undefined for none, and reads as it was.
    void idToQmlReadsBack()
    {
        QVERIFY(!idToQml(std::nullopt).isValid());
        QCOMPARE(velk::idFromQml(idToQml(qint64(1000000))), std::optional<qint64>(1000000));
        // Guards against treating 0 as false on the way out, which would turn a valid id into
        // none.
        QCOMPARE(velk::idFromQml(idToQml(qint64(0))), std::optional<qint64>(0));
        QCOMPARE(velk::idFromQml(idToQml(std::nullopt)), std::nullopt);
    }
};

VELK_TEST_MAIN(TestQmlValues)
#include "test_qml_values.moc"
