// The shared controls and formatters: amounts, dates, the decimal filter, the document-type chip
// and the search field.
#include "support/test_support.h"
#include "support/state_access.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "app/app_themes.h"
#include "app/category_filter_sheet.h"
#include "app/custom_search_field.h"
#include "app/request_failure.h"
#include "app/dialogs.h"
#include "app/doc_type_chip.h"
#include "app/footer_info.h"
#include "app/formatters.h"
#include "order/money.h"
#include "app/localization.h"
#include "app/numeric_text_formatter.h"
#include "app/pending_answer.h"
#include "app/searchable_dropdown.h"
#include "app/single_line_text.h"
#include "app/text_controller.h"
#include "platform/cents.h"
#include "platform/iso_date.h"
#include "printing/print_format.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtQuickTest/quicktest.h>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotimer.h>

#include <limits>

using namespace velk;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Builds a row in the form the drop-down and the category sheet take. The extra map is copied
// first, so an id or name inside it is overwritten by the two arguments. The id is a QVariant
// because tests need ids of different types, such as int 2 and the 64-bit 1000000000123.
QVariantMap entry(const QVariant &id, const QString &name, const QVariantMap &extra = {})
{
    QVariantMap m = extra;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("name"), name);
    return m;
}

using Entries = CustomSearchFieldState::Entries;

// The JSON counterpart of entry(), for the search field. The extra object is taken by value and
// extended, so the argument of the caller stays as it was, and id and name win over keys of the
// same name. A null among the extras, as in {"TaxID", nullptr}, stays in the record as a JSON
// null.
Json record(qint64 id, const QString &name, Json extra = Json::object())
{
    extra["id"] = id;
    extra["name"] = ustr(name);
    return extra;
}

// Keeps the order of the rows, so a comparison with its result checks the order of the suggestions
// as well as their texts.
QStringList namesOf(const std::vector<SearchSuggestion> &rows)
{
    QStringList out;
    for (const SearchSuggestion &row : rows)
        out << row.searchText;
    return out;
}

// Reads the model afresh at each call. That lets QTRY_COMPARE(namesOf(state.suggestions()), ...)
// poll until a later search has replaced the rows.
QStringList namesOf(const SearchSuggestionModel *rows)
{
    return namesOf(rows->rows());
}

// For the drop-down's plain variant lists. An entry without a name gives an empty string instead
// of being skipped, so the result has as many elements as the input.
QStringList namesOfEntries(const QVariantList &entries)
{
    QStringList out;
    for (const QVariant &e : entries)
        out << e.toMap().value(QStringLiteral("name")).toString();
    return out;
}

// Sends one press and release for each char to whatever holds the focus in the window, so the
// field must have been given the focus first. The text has to be ASCII: a letter of several UTF-8
// bytes would go out as several separate keys.
void typeText(QWindow *window, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

// A gate that a test opens by hand: the awaiting coroutine goes on only then.
struct Gate {
    // Held through a shared pointer so that copies of a gate open together. The map of gates in
    // searchFieldDropsALateAnswer is filled by copying from an initializer list, and each copy
    // still owns its answer after the temporaries are gone. Gates that are constructed separately
    // have separate answers.
    std::shared_ptr<PendingAnswer> answer = std::make_shared<PendingAnswer>();
    // Runs at once up to the co_await and then suspends until open() is called. The value given to
    // open() is what the awaiting coroutine receives, so a gate can hold back a pause or deliver
    // the answer of a fake server.
    QCoro::Task<QVariant> wait()
    {
        // The future is a local of the coroutine and therefore lives in its frame for as long as
        // the wait is suspended.
        QFuture<QVariant> f = answer->future();
        co_return co_await f;
    }
    // The default value suits gates that only end a pause. Where the value matters it is passed
    // on: open(2) makes the fake search in searchFieldDropsALateAnswer build the record with id 2.
    void open(const QVariant &value = true) { answer->resolve(value); }
};

// A QML scene in an offscreen window: a snippet that sees the program's QML types.
class Scene {
public:
    // Compiles the snippet, creates its root, then shows it in a window, and stops at the first of
    // these steps that fails. Nothing is thrown: the messages are collected for errors(), so a
    // test must check ok() before it calls find(), click() or window().
    explicit Scene(const QByteArray &qml, const QVariantMap &properties = {})
    {
        QQmlComponent component(&m_engine);
        // The URL makes the snippet count as a document of the qrc:/Velk directory, which is where
        // QML resolves relative names and the types beside a document.
        component.setData(qml, QUrl(QStringLiteral("qrc:/Velk/TestScene.qml")));
        // Syntax errors and unknown types show here, before any object exists. Calling create on a
        // component in error would give null, without the detailed list being kept.
        if (component.isError()) {
            for (const auto &e : component.errors())
                m_errors << e.toString();
            return;
        }
        // Initial properties are set while the root is being created, so bindings inside the
        // snippet already see them when they are first evaluated. searchFieldOfAScreenState relies
        // on this to hand its own state to the field. The returned object belongs to the caller,
        // hence the unique_ptr.
        m_root.reset(component.createWithInitialProperties(properties));
        // A snippet can compile and still fail when it is instantiated. The window is not created
        // in that case, so window() stays null as well.
        if (!m_root) {
            for (const auto &e : component.errors())
                m_errors << e.toString();
            return;
        }
        m_window = std::make_unique<QQuickWindow>();
        // Large enough for the biggest snippet here, the 900 by 700 DialogHost. An item outside
        // the window could not be hit by a click at its scene position.
        m_window->resize(900, 700);
        // An item created from a component has no visual parent, and without one it is neither
        // drawn nor reached by mouse and keys. The root of each snippet has to be an Item, because
        // root() gives null for any other object.
        root()->setParentItem(m_window->contentItem());
        m_window->show();
        // Clicks are aimed at positions computed from the geometry, so the constructor waits until
        // the window is exposed and then until pending layout work is done. A time-out adds a
        // message to errors().
        if (!QTest::qWaitForWindowExposed(m_window.get(), velk::test::kEventWaitMs))
            m_errors << QStringLiteral("window not exposed");
        else if (!QQuickTest::qWaitForPolish(m_window.get(), velk::test::kEventWaitMs))
            m_errors << QStringLiteral("window not laid out");
    }
    // Members would be destroyed in reverse order of declaration, the window before the root that
    // is shown in it. The explicit resets turn this round: the root leaves the window first, then
    // the window goes.
    ~Scene()
    {
        m_root.reset();
        m_window.reset();
    }
    // Tells only whether the root object exists. A window that was not exposed or laid out in time
    // leaves a message in errors() and does not change this answer.
    bool ok() const { return m_root != nullptr; }
    QString errors() const { return m_errors.join('\n'); }
    // The cast gives null for a scene that failed to load, so this can be called before ok() has
    // been checked, unlike find().
    QQuickItem *root() const { return qobject_cast<QQuickItem *>(m_root.get()); }
    QQuickWindow *window() const { return m_window.get(); }
    // By objectName: the QObject tree first, then the visual tree of the window (popups and
    // dialogs hang under the window's overlay, outside the QObject tree of their owner).
    template<typename T = QQuickItem>
    T *find(const QString &name) const
    {
        // Needs a loaded scene, since the root is used without a check. The root is compared
        // separately because findChild() looks at descendants only. A root with the right name and
        // another type gives null instead of letting the search go on.
        if (m_root->objectName() == name)
            return qobject_cast<T *>(m_root.get());
        // Matches name and type together, and is the way to objects that are no items, such as a
        // TextController: those never appear in the visual tree searched below.
        if (auto *o = m_root->findChild<T *>(name))
            return o;
        return qobject_cast<T *>(findItem(m_window->contentItem(), name));
    }
    // Walks the item tree depth first, a parent before its children, and returns the first match.
    // Items that are not visible are found too, so a test that cares about visibility has to ask
    // isVisible() itself.
    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (auto *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
    // The reason the scene's text field shows under itself; "" when it shows none.
    QString refusalShown() const
    {
        // Takes the first line of that name in the scene, so it fits snippets with a single
        // checked text field. A line that exists but is hidden counts as no refusal, even if it
        // still carries a text.
        auto *line = find(QStringLiteral("fieldRefusal"));
        return line && line->isVisible() ? line->property("text").toString() : QString();
    }
    // The press and release are delivered before it returns. QtTest puts a double-click
    // interval between the time stamps of two clicks, so two clicks in a row are never taken
    // for a double click, however quickly they follow each other.
    void click(QQuickItem *item, QPointF at = QPointF(-1, -1))
    {
        // A negative x means that no position was given, and the centre of the item is used.
        // Otherwise the point is in the item's own coordinates.
        const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
        // The click goes to the window and not to the item, so the scene decides who receives it.
        // A popup above the item, or an item that is disabled, behaves as it would for a real
        // pointer.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
    }

private:
    // Declared first and therefore destroyed last: the objects the engine created are gone before
    // the engine itself.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<QQuickWindow> m_window;
    QStringList m_errors;
};

} // namespace

// Each private slot is a test that QtTest calls by name, and a slot ending in _data fills the rows
// for the slot without the ending. The tests share process-wide state: open dialogs, theme,
// language, the version text and the offset of the shop's clock. init() sets the first four back
// before each run, while a test that sets the clock undoes that itself with a scope guard.
class TestControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before each test and again before each data row, so a row starts from the
    // same state whatever the row before it did, even if that one failed halfway.
    void init()
    {
        // What the last test left open is dismissed, and gone before the next starts (the
        // dismissals' answers are handed over on the way).
        QList<QPointer<QObject>> left;
        // The states are noted before the dismissal, because the list of pending dialogs no longer
        // names them afterwards. A QPointer turns null when its object is destroyed, which is what
        // the wait at the end looks at.
        for (const PendingDialog &d : Dialogs::instance().pending())
            left << QPointer<QObject>(d.state);
        Dialogs::instance().dismissAll();
        appThemeNotifier().setTheme(AppThemes::lightTheme(), false);
        // Spanish is the language that the expected texts of the tests rely on, such as "Cancelar"
        // or "Crear Cliente". Tests that switch to English need not switch back for the sake of
        // the next one.
        Localization::instance().setLanguage(QStringLiteral("es"));
        // footerLine() sets this. Left in place, it would hide the version from the build that the
        // same test expects first.
        appVersion.reset();
        // The macro runs the event loop between its tries, which deferred deletions and the
        // resumed awaiting coroutines need. With no dialog left over the list is empty, all_of is
        // true and the wait ends at once.
        QTRY_VERIFY(std::all_of(left.begin(), left.end(), [](const QPointer<QObject> &o) { return o.isNull(); }));
    }

    // --- formatters ---

    void formatAmount_data()
    {
        // The value column holds a QVariant so that one table covers integers, doubles, null and
        // an absent value. The text column expects two decimals, commas between groups of three
        // and a minus sign in front.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << QVariant(0.0) << "0.00";
        QTest::newRow("absent") << QVariant() << "0.00";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "0.00";
        QTest::newRow("twelve and a half") << QVariant(12.5) << "12.50";
        QTest::newRow("integer minus seven") << QVariant(-7) << "-7.00";
        QTest::newRow("integer five") << QVariant(5) << "5.00";
        QTest::newRow("half cent rounds up") << QVariant(0.125) << "0.13";
        // The double nearest to 2.675 lies slightly below it, so plain rounding of the stored
        // value would give 2.67. The table expects the rounding of the number as it was typed.
        QTest::newRow("2.675 is counted as typed") << QVariant(2.675) << "2.68";
        QTest::newRow("cents carry") << QVariant(0.999) << "1.00";
        QTest::newRow("negative carry") << QVariant(-0.999) << "-1.00";
        // The carry has to go through the decimals into the whole units before the commas are
        // placed: 999999.999 becomes 1000000.00 and then gains a second comma.
        QTest::newRow("carry into a new group") << QVariant(999999.999) << "1,000,000.00";
        // formatAmount() keeps the minus sign of a negative value that rounds to zero, unlike
        // formatMoney(), whose table expects $0.00 for the same number.
        QTest::newRow("negative rounding to zero") << QVariant(-0.004) << "-0.00";
        QTest::newRow("negative zero") << QVariant(-0.0) << "-0.00";
        QTest::newRow("thousand") << QVariant(1000.0) << "1,000.00";
        QTest::newRow("grouping") << QVariant(1234567.891) << "1,234,567.89";
        QTest::newRow("negative grouping") << QVariant(-1234.5) << "-1,234.50";
        QTest::newRow("hundred") << QVariant(100.0) << "100.00";
        // This is 2^53 + 1, the first positive integer that a double cannot hold. A conversion to
        // double on the way would show ...992.00, so integers need a path of their own.
        QTest::newRow("integer beyond doubles") << QVariant(qint64(9007199254740993)) << "9,007,199,254,740,993.00";
        // The magnitude of the smallest 64-bit integer does not fit in the same signed type, so
        // code that negates the number and then formats it would overflow.
        QTest::newRow("smallest integer") << QVariant(std::numeric_limits<qint64>::min())
                                          << "-9,223,372,036,854,775,808.00";
        // Far beyond what a 64-bit integer holds, with or without cents. The digits have to come
        // from the double itself.
        QTest::newRow("large double") << QVariant(1e21) << "1,000,000,000,000,000,000,000.00";
    }
    void formatAmount()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        // The namespace is needed: inside this class the plain name formatAmount means the test
        // slot and hides the free function.
        QCOMPARE(velk::formatAmount(value), text);
    }

    // Covers calls made from C++ with an optional, an int, an unsigned 64-bit integer and a
    // double. An empty optional counts as zero, as the absent QVariant does.
    void formatAmountOverloads()
    {
        QCOMPARE(velk::formatAmount(std::optional<double>()), QStringLiteral("0.00"));
        QCOMPARE(velk::formatAmount(std::optional<double>(-2.5)), QStringLiteral("-2.50"));
        QCOMPARE(velk::formatAmount(1500), QStringLiteral("1,500.00"));
        // The largest unsigned 64-bit integer is beyond the signed range and beyond exact doubles,
        // so each of its digits shows that neither conversion took place.
        QCOMPARE(velk::formatAmount(quint64(18446744073709551615ull)), QStringLiteral("18,446,744,073,709,551,615.00"));
        QCOMPARE(velk::formatAmount(0.5), QStringLiteral("0.50"));
    }

    // Money on every screen: two decimals, the minus sign before the currency sign, no sign on
    // what shows as zero; grouped, or not for the screens that show amounts so.
    void formatMoney_data()
    {
        // The two text columns differ only from a thousand upwards, where one has commas. The rows
        // near zero matter most: a value that shows as zero must lose its sign, and -0.004 gives
        // $0.00.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("grouped");
        QTest::addColumn<QString>("ungrouped");
        QTest::newRow("2.1") << 2.1 << "$2.10" << "$2.10";
        QTest::newRow("a refund") << -6.88 << "-$6.88" << "-$6.88";
        QTest::newRow("1.38") << 1.38 << "$1.38" << "$1.38";
        QTest::newRow("zero") << 0.0 << "$0.00" << "$0.00";
        QTest::newRow("negative zero") << -0.0 << "$0.00" << "$0.00";
        QTest::newRow("rounds to zero") << -0.004 << "$0.00" << "$0.00";
        QTest::newRow("thousands") << -1234.5 << "-$1,234.50" << "-$1234.50";
    }
    void formatMoney()
    {
        QFETCH(double, value);
        QFETCH(QString, grouped);
        QFETCH(QString, ungrouped);
        QCOMPARE(velk::formatMoney(value), grouped);
        // A value that comes wrapped in a QVariant, as QML would pass it, must give the same text
        // as the plain double.
        QCOMPARE(velk::formatMoney(QVariant(value)), grouped);
        QCOMPARE(velk::formatMoneyUngrouped(value), ungrouped);
    }

    // One cent rounding for what is counted and what is shown: binary half-cents (1.005 is
    // stored just below its half) count and show as typed, on every money text of the screens
    // and the papers, and a large amount keeps every digit.
    void halfCents_data()
    {
        // Each row gives the count of cents as a 64-bit integer and the text that is shown, and
        // both must come from the same rounding. Where countable is false the cents column holds
        // an unused zero.
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("countable"); // whether the cents fit in 64 bits
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("shown");
        // The stored double is a little below 1.005, so multiplying by 100 and rounding would give
        // 100 cents. The expected count is 101, the half as typed, rounded away from zero.
        QTest::newRow("1.005") << 1.005 << true << qint64(101) << "1.01";
        QTest::newRow("2.675") << 2.675 << true << qint64(268) << "2.68";
        QTest::newRow("0.125, an exact half") << 0.125 << true << qint64(13) << "0.13";
        QTest::newRow("-1.005") << -1.005 << true << qint64(-101) << "-1.01";
        QTest::newRow("-2.675") << -2.675 << true << qint64(-268) << "-2.68";
        // The counterpart of the rows above: this number is really below the half, by one
        // ten-millionth. A correction for binary half-cents must be narrow enough to leave it at
        // 100 cents.
        QTest::newRow("1.0049999, below the half") << 1.0049999 << true << qint64(100) << "1.00";
        QTest::newRow("-1.0049999") << -1.0049999 << true << qint64(-100) << "-1.00";
        QTest::newRow("0.005") << 0.005 << true << qint64(1) << "0.01";
        QTest::newRow("10.005") << 10.005 << true << qint64(1001) << "10.01";
        QTest::newRow("1.015") << 1.015 << true << qint64(102) << "1.02";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << true << qint64(30) << "0.30";
        QTest::newRow("0.999 carries") << 0.999 << true << qint64(100) << "1.00";
        QTest::newRow("1,234,567.895") << 1234567.895 << true << qint64(123456790) << "1,234,567.90";
        // The carry runs through all digits: 9999999999.5 cents become 10000000000, which adds a
        // ninth digit to the whole units.
        QTest::newRow("99,999,999.995 carries into a group") << 99999999.995 << true << qint64(10000000000)
                                                             << "100,000,000.00";
        QTest::newRow("-99,999,999.995") << -99999999.995 << true << qint64(-10000000000) << "-100,000,000.00";
        // 10000000000000025 cents is more than 2^53, so the count is exact only as an integer. The
        // check of r2() against cents divided by 100 is skipped for this row for that reason.
        QTest::newRow("a quarter beyond counted cents") << 1e14 + 0.25 << true << qint64(10000000000000025)
                                                        << "100,000,000,000,000.25";
        QTest::newRow("2^53, whole") << 9007199254740992.0 << true << qint64(900719925474099200)
                                     << "9,007,199,254,740,992.00";
        // 1e21 is 1e23 cents, while a signed 64-bit integer ends near 9.2e18. The amount can still
        // be rounded and shown, but it is not counted.
        QTest::newRow("1e21") << 1e21 << false << qint64(0) << "1,000,000,000,000,000,000,000.00";
        QTest::newRow("-1e21") << -1e21 << false << qint64(0) << "-1,000,000,000,000,000,000,000.00";
    }
    void halfCents()
    {
        QFETCH(double, value);
        QFETCH(bool, countable);
        QFETCH(qint64, cents);
        QFETCH(QString, shown);
        // The rounded amount comes apart as a sign, whole units and cents from 0 to 99. The next
        // check puts them together again: for 1.005 that is units 1 and cents 1, padded to "1.01",
        // compared with the shown text without its commas.
        const money::RoundedAmount rounded = money::roundToCents(value);
        QCOMPARE((rounded.negative ? u"-"_s : QString()) + QString::number(rounded.units, 'f', 0) + u'.'
                     + QString::number(rounded.cents).rightJustified(2, u'0'),
                 QString(shown).remove(u','));
        if (countable)
            QCOMPARE(money::cents(value), cents);
        // Below 2^53 the count converts to double without loss, so the division by 100 gives the
        // double nearest to the decimal amount. r2() must return exactly that double, which makes
        // an exact comparison right here.
        if (countable && std::abs(cents) < (qint64(1) << 53))
            QCOMPARE(money::r2(value), double(cents) / 100.0);
        // the rounded amount shows as the amount itself: rounding again moves nothing
        QCOMPARE(money::r2(money::r2(value)), money::r2(value));
        QCOMPARE(velk::formatAmount(money::r2(value)), shown);
        // every money text of the screens and the papers
        const QString ungrouped = QString(shown).remove(u',');
        // The sign is split off because the formatters place it differently. Money on screen has
        // it before the currency sign, so -1.005 shows as -$1.01.
        const bool negative = shown.startsWith(u'-');
        const QString magnitude = negative ? shown.mid(1) : shown;
        QCOMPARE(velk::formatAmount(value), shown);
        QCOMPARE(velk::formatAmount(QVariant(value)), shown);
        QCOMPARE(velk::formatAmountUngrouped(value), ungrouped);
        QCOMPARE(velk::formatMoney(value), (negative ? u"-$"_s : u"$"_s) + magnitude);
        QCOMPARE(velk::formatMoneyUngrouped(value), (negative ? u"-$"_s : u"$"_s) + QString(magnitude).remove(u','));
        // The three printed forms differ in sign and grouping. For -1234567.895 the first gives
        // B/.-1,234,567.90, the second B/.-1234567.90 and the third, with the sign in front,
        // -B/.1,234,567.90.
        QCOMPARE(print::posMoney(value), u"B/."_s + shown);
        QCOMPARE(print::plainMoney(value), u"B/."_s + ungrouped);
        QCOMPARE(print::a4Money(value), (negative ? u"-B/."_s : u"B/."_s) + magnitude);
        // The same amount goes once more through the Formatters object that QML uses. No window is
        // needed, since the probe is a plain QtObject with two bound strings.
        QQmlEngine engine;
        QQmlComponent c(&engine);
        c.setData("import QtQuick\nimport Velk.Core\nQtObject {\n"
                  "  property real value\n"
                  "  property string amount: Formatters.formatAmount(value)\n"
                  "  property string money: Formatters.formatMoney(value)\n"
                  "}",
                  QUrl(QStringLiteral("qrc:/Velk/HalfCentsProbe.qml")));
        // The value is handed over as a double in the initial properties and not written into the
        // QML text, so no digits are lost on the way.
        std::unique_ptr<QObject> o(c.createWithInitialProperties({{u"value"_s, value}}));
        QVERIFY2(o, qPrintable(c.errorString()));
        QCOMPARE(o->property("amount").toString(), shown);
        QCOMPARE(o->property("money").toString(), velk::formatMoney(value));
    }

    // A text that is read completely as a date is shown as day/month/year with a twelve-hour time.
    // Any other text comes back unchanged, and an empty one becomes three dashes.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // by both, on the shop's clock (UTC-5)
        QTest::newRow("empty") << "" << "---";
        // A blank is not the same as empty: it is no date, so it falls under the rule for
        // unreadable text and comes back as it is.
        QTest::newRow("one space") << " " << " ";
        QTest::newRow("words") << "abc" << "abc";
        QTest::newRow("utc afternoon") << "2024-03-05T14:07:00Z" << "05/03/2024 09:07 AM";
        // A date without a time means midnight, and a text without an offset is taken as the
        // shop's own time. No five hours are subtracted here.
        QTest::newRow("date only") << "2024-03-05" << "05/03/2024 12:00 AM";
        QTest::newRow("local after midnight") << "2024-03-05 00:30:00" << "05/03/2024 12:30 AM";
        QTest::newRow("noon") << "2024-03-05T12:00:00" << "05/03/2024 12:00 PM";
        // The offset is applied first: 14:07 at +02:00 is 12:07 UTC, which is 07:07 on a clock
        // five hours behind UTC.
        QTest::newRow("offset east") << "2024-03-05T14:07:00+02:00" << "05/03/2024 07:07 AM";
        // An offset may follow a blank and do without its colon. 14:07 at -05:30 is 19:37 UTC, and
        // five hours less is 14:37.
        QTest::newRow("offset west after a space") << "2024-03-05T14:07:00 -0530"
                                                   << "05/03/2024 02:37 PM";
        // A comma may start the fraction and the offset may be hours alone. 23:59:59 at +05 is
        // 18:59:59 UTC, so the shop's clock shows 13:59; the seconds are dropped and not rounded
        // up.
        QTest::newRow("offset hours only") << "2024-03-05T23:59:59,5+05" << "05/03/2024 01:59 PM";
        // Moving to the shop's clock can change the date too: 01:30 UTC on the 5th is 20:30 on the
        // 4th.
        QTest::newRow("lower-case z, long fraction") << "2024-03-05T01:30:00.999999z"
                                                      << "04/03/2024 08:30 PM";
        QTest::newRow("offset crosses the year") << "2024-12-31T23:30:00-01:00"
                                                 << "31/12/2024 07:30 PM";
        QTest::newRow("basic format") << "20240305T1407" << "05/03/2024 02:07 PM";
        QTest::newRow("hours only") << "2024-03-05T09" << "05/03/2024 09:00 AM";
        QTest::newRow("signed six-digit year") << "+002024-03-05T10:00" << "05/03/2024 10:00 AM";
        // Hour 24 is accepted as the end of the day and shown as the first moment of the next one.
        QTest::newRow("end of day") << "2024-03-05T24:00" << "06/03/2024 12:00 AM";
        QTest::newRow("year zero") << "0000-01-01" << "01/01/0000 12:00 AM";
        // The text has the form of a date, but the year is past the range the formatters handle,
        // so it is shown as it came, like a text that cannot be read.
        QTest::newRow("beyond the last moment") << "+275761-01-01" << "+275761-01-01";
        QTest::newRow("impossible month") << "2024-13-01" << "2024-13-01";
        QTest::newRow("impossible day") << "2023-02-29" << "2023-02-29";
        // One extra character spoils the whole text. The part that could be read is not used on
        // its own, and the blank in front in the next row has the same effect.
        QTest::newRow("trailing words") << "2024-03-05T14:07:00Zx" << "2024-03-05T14:07:00Zx";
        QTest::newRow("leading blank") << " 2024-03-05" << " 2024-03-05";
        QTest::newRow("one-digit hour") << "2024-03-05T1" << "2024-03-05T1";
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("٢٠٢٤-٠٣-٠٥")
                                          << QString::fromUtf8("٢٠٢٤-٠٣-٠٥");
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The offset is kept in seconds: five hours behind UTC is -18000. Without it the expected
        // texts would depend on the time zone of the machine that runs the tests.
        ShopClock::offsetSeconds = -5 * 3600;
        // A failed QCOMPARE leaves the function at once, so the reset sits in a guard. init() does
        // not touch the offset, and a leftover one would change the results of later tests.
        const auto unknown = qScopeGuard([] { ShopClock::offsetSeconds.reset(); });
        QCOMPARE(formatIdempiereDateUI(text), shown);
        QCOMPARE(formatDateUI(text), shown);
    }

    // One rule in every zone: before a sign-in has told the shop's clock the terminal's stands
    // in; once known, every time shows the shop's clock, whoever wrote it and with whatever
    // offset, and a closing's time with its seconds.
    void datesInEveryZone_data()
    {
        // the terminal's clock of 2024-03-05T14:07:00Z
        test::InZone::addRows("terminalClock", {QStringLiteral("05/03/2024 02:07 PM"), QStringLiteral("05/03/2024 09:07 AM"),
                                                QStringLiteral("05/03/2024 11:07 PM")});
    }
    // The terminal's zone comes from the row. 14:07 UTC reads as 02:07 PM in the first, 09:07 AM
    // in the second and 11:07 PM in the third, so the second part of the test can tell the shop's
    // clock from the terminal's in two of them.
    void datesInEveryZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, terminalClock);
        // Has to exist before the local time below is made, because toLocalTime() depends on the
        // zone in force at that moment.
        test::InZone in(zone);
        const auto unknown = qScopeGuard([] { ShopClock::offsetSeconds.reset(); });
        const QString utcText = QStringLiteral("2024-03-05T14:07:00Z");
        const QDateTime made = QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC).toLocalTime();
        // With no offset known, the three formatters must agree on the terminal's clock, whether
        // they get a text in UTC or a QDateTime in local time.
        ShopClock::offsetSeconds.reset();
        QCOMPARE(formatDateUI(utcText), terminalClock);
        QCOMPARE(formatIdempiereDateUI(utcText), terminalClock);
        QCOMPARE(formatDateTimeUI(made), terminalClock);

        // From here on each expected text is the same 09:07 AM in all rows. The inputs name one
        // moment in different ways: with the server's offset, as local time, as local time written
        // out with its offset, in UTC and nine hours ahead of it.
        ShopClock::offsetSeconds = -5 * 3600;
        const QString shop = QStringLiteral("05/03/2024 09:07 AM");
        const QString serverWrote = QStringLiteral("2024-03-05T09:07:00-05:00");
        QCOMPARE(formatIdempiereDateUI(serverWrote), shop);
        QCOMPARE(formatDateTimeUI(*parseIsoDateTimeKeepingOffset(serverWrote)), shop);
        QCOMPARE(formatDateTimeUI(made), shop);
        QCOMPARE(formatDateTimeUI(*parseIsoDateTimeKeepingOffset(isoTextWithOffset(made))), shop);
        QCOMPARE(formatIdempiereDateUI(isoTextWithOffset(made)), shop);
        QCOMPARE(formatDateUI(utcText), shop);
        // 23:07 at +09:00 is 14:07 UTC, the same moment as in the lines above.
        QCOMPARE(formatDateUI(QStringLiteral("2024-03-05T23:07:00+09:00")), shop);
        // This formatter alone shows seconds: 23:07:05 nine hours ahead of UTC becomes 09:07:05 on
        // the shop's clock.
        QCOMPARE(formatCloseCashDateUI(QStringLiteral("2024-03-05T23:07:05+09:00")), QStringLiteral("05/03/2024 09:07:05 AM"));
        // An invalid date and time gives the three dashes that an empty text gives in the text
        // formatters.
        QCOMPARE(formatDateTimeUI(QDateTime()), QStringLiteral("---"));
    }

    // A Spanish locale would write the half of the day in its own way, so the AM and PM of the
    // formatters must not follow the language. The text has no offset and is therefore not
    // shifted: 18:05 shows as 06:05 PM.
    void datesUseEnglishSymbolsInBothLanguages()
    {
        for (const char *lang : {"es", "en"}) {
            Localization::instance().setLanguage(QString::fromLatin1(lang));
            QCOMPARE(formatIdempiereDateUI(QStringLiteral("2024-07-01T18:05:00")), QStringLiteral("01/07/2024 06:05 PM"));
        }
    }

    // The calls come from JavaScript here, where null and undefined are two different values, and
    // both have to show as zero. The plain number 1234 must gain its comma and two decimals, and
    // the sign of -0.004 is kept as in C++.
    void formattersFromQml()
    {
        QQmlEngine engine;
        QQmlComponent c(&engine);
        c.setData("import QtQuick\nimport Velk.Core\nQtObject {\n"
                  "  property string a: Formatters.formatAmount(-0.004)\n"
                  "  property string b: Formatters.formatAmount(null)\n"
                  "  property string c: Formatters.formatAmount(undefined)\n"
                  "  property string d: Formatters.formatAmount(1234)\n"
                  "  property string e: Formatters.formatIdempiereDateUI('2024-03-05T14:07:00Z')\n"
                  "  property string f: Formatters.formatDateUI('')\n"
                  "}",
                  QUrl(QStringLiteral("qrc:/Velk/FormattersProbe.qml")));
        std::unique_ptr<QObject> o(c.create());
        QVERIFY2(o, qPrintable(c.errorString()));
        QCOMPARE(o->property("a").toString(), QStringLiteral("-0.00"));
        QCOMPARE(o->property("b").toString(), QStringLiteral("0.00"));
        QCOMPARE(o->property("c").toString(), QStringLiteral("0.00"));
        QCOMPARE(o->property("d").toString(), QStringLiteral("1,234.00"));
        QCOMPARE(o->property("e").toString(), QStringLiteral("05/03/2024 09:07 AM")); // the shop's clock: Panama's here
        QCOMPARE(o->property("f").toString(), QStringLiteral("---"));
    }

    // The QML's one text function: a binding that calls it follows a change of language.
    void textFunctionFollowsTheLanguage()
    {
        // The second half of the test runs in English. The guard puts Spanish back even when a
        // comparison fails in between.
        const auto spanishAfter = qScopeGuard([] { Localization::instance().setLanguage(QStringLiteral("es")); });
        Localization::instance().setLanguage(QStringLiteral("es"));
        QQmlEngine engine;
        QQmlComponent c(&engine);
        c.setData("import QtQuick\nText {\n"
                  "  text: Texts.t('cancel')\n"
                  "  property int units: 1\n"
                  "  property string counted: Texts.counted('selectedUnitsCount', units)\n"
                  "}",
                  QUrl(QStringLiteral("qrc:/Velk/TextsProbe.qml")));
        std::unique_ptr<QObject> o(c.create());
        QVERIFY2(o, qPrintable(c.errorString()));
        QCOMPARE(o->property("text").toString(), QStringLiteral("Cancelar"));
        QCOMPARE(o->property("counted").toString(), QStringLiteral("1 unidad seleccionada"));
        // Nothing is reloaded between the two languages: the same object must change its texts,
        // which happens only if the binding depends on the language and not just on the arguments
        // of the call.
        Localization::instance().setLanguage(QStringLiteral("en"));
        QCOMPARE(o->property("text").toString(), QStringLiteral("Cancel"));
        QCOMPARE(o->property("counted").toString(), QStringLiteral("1 unit selected"));
        // Changing the count alone evaluates the text again too, and picks the plural form. The
        // last check then shows the plural in Spanish, with the count of 3 still in place.
        o->setProperty("units", 3);
        QCOMPARE(o->property("counted").toString(), QStringLiteral("3 units selected"));
        Localization::instance().setLanguage(QStringLiteral("es"));
        QCOMPARE(o->property("text").toString(), QStringLiteral("Cancelar"));
        QCOMPARE(o->property("counted").toString(), QStringLiteral("3 unidades seleccionadas"));
    }

    // --- decimal input filter ---

    void decimalFilter_data()
    {
        // The filter decides on the whole text and not on single characters: either the new text
        // is taken completely, or the one before it stays. The kept column is therefore equal to
        // one of the two others in each row.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("digits") << "" << "12" << "12";
        QTest::newRow("point") << "12" << "12." << "12.";
        QTest::newRow("one decimal") << "12." << "12.3" << "12.3";
        QTest::newRow("two decimals") << "12.3" << "12.34" << "12.34";
        QTest::newRow("third decimal") << "12.34" << "12.345" << "12.34";
        QTest::newRow("minus") << "12" << "-12" << "12";
        QTest::newRow("comma") << "12" << "12," << "12";
        QTest::newRow("cleared") << "12.34" << "" << "";
        // A text on the way to a number has to be let through, or ".5" could never be typed from
        // the left.
        QTest::newRow("point alone") << "" << "." << ".";
        QTest::newRow("point and decimals") << "." << ".5" << ".5";
        QTest::newRow("space") << "1" << "1 2" << "1";
        QTest::newRow("second point") << "1.2" << "1.2.3" << "1.2";
        QTest::newRow("letters") << "" << "abc" << "";
        // The pasted text is not cut to 123.45. It has three decimals, so it is refused as a whole
        // and the old "7" remains.
        QTest::newRow("pasted three decimals") << "7" << "123.456" << "7";
        QTest::newRow("pasted amount") << "" << "1500.50" << "1500.50";
        QTest::newRow("non-ASCII digits") << "" << QString::fromUtf8("١٢") << "";
        // In this regular expression syntax a final "$" also matches just before a closing line
        // break. The row makes sure that such a text is refused all the same.
        QTest::newRow("final line break") << "" << "12\n" << "";
        QTest::newRow("plus") << "" << "+1" << "";
    }
    void decimalFilter()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        NumericTextFormatterWithDecimal filter(NumericTextFormatterWithDecimal::kTwoDecimals);
        QCOMPARE(filter.accept(before, typed), kept);
        // validate() takes both arguments by reference and could change them, so it gets a copy of
        // the typed text.
        QString input = typed;
        int pos = 0;
        // The two ways into the filter must agree: Acceptable exactly when accept() keeps the
        // typed text, Invalid otherwise. Intermediate is not expected in any row.
        QCOMPARE(filter.validate(input, pos), kept == typed ? QValidator::Acceptable : QValidator::Invalid);
    }

    void decimalFilterTakesTheCallersPattern()
    {
        // The pattern can describe anything, not only numbers. One small letter is enough to
        // refuse the new text and keep "AB".
        NumericTextFormatterWithDecimal filter(QStringLiteral("^[A-Z]*$"));
        QCOMPARE(filter.accept(QStringLiteral("AB"), QStringLiteral("ABC")), QStringLiteral("ABC"));
        QCOMPARE(filter.accept(QStringLiteral("AB"), QStringLiteral("ABc")), QStringLiteral("AB"));
        // "$" inside a class and escaped stays literal
        filter.setPattern(QStringLiteral(R"(^[$]\$\d+$)"));
        // The pattern asks for two literal dollar signs and then digits. Only its last "$" means
        // the end of the text: the next line shows that a closing line break is refused, while the
        // two literal ones still match.
        QVERIFY(filter.matches(QStringLiteral("$$12")));
        QVERIFY(!filter.matches(QStringLiteral("$$12\n")));
    }

    void typingIntoAFilteredField()
    {
        // Created before the scene, so that warnings given while the snippet loads are collected
        // together with those from typing. The last line of the test demands that there were none.
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 400; height: 200\n"
                    " property alias field: f\n property int edits: 0\n"
                    " TextController { id: amount; objectName: \"amount\" }\n"
                    " TextFieldTheme { id: f; objectName: \"field\"; width: 300; controller: amount; label: \"Monto\";\n"
                    "   inputType: \"numberDecimal\"; inputFormatters: [dec]; onChanged: (t) => parent.edits++ }\n"
                    " NumericTextFormatterWithDecimal { id: dec }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *input = scene.find(QStringLiteral("textfieldInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        auto *amount = scene.find<TextController>(QStringLiteral("amount"));
        QVERIFY(amount);
        // The first five keys build 12.34. The sixth would add a third decimal, so it is refused,
        // and the controller and the visible input must both still show the old text.
        typeText(scene.window(), "12.345");
        QCOMPARE(amount->text(), QStringLiteral("12.34"));
        QCOMPARE(input->property("text").toString(), QStringLiteral("12.34"));
        typeText(scene.window(), "-,");
        QCOMPARE(amount->text(), QStringLiteral("12.34"));
        // the caret stayed at the end: backspace removes the last decimal
        QTest::keyClick(scene.window(), Qt::Key_Backspace);
        QCOMPARE(amount->text(), QStringLiteral("12.3"));
        // The refused 5, minus sign and comma raise no onChanged, so an owner hears about accepted
        // texts only.
        QCOMPARE(scene.root()->property("edits").toInt(), 6); // 1, 12, 12., 12.3, 12.34 and 12.3
        amount->setText(QStringLiteral("abc")); // the owner's own text is not filtered
        QCOMPARE(input->property("text").toString(), QStringLiteral("abc"));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // A money field keeps every key as typed: "7,80" stays 7,80 (never 780), and a text that is
    // no amount ("1,000") stays on screen with its reason under the field, read by nobody as
    // another number.
    void typingIntoAMoneyField()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 400; height: 200\n"
                    " TextController { id: amount; objectName: \"amount\" }\n"
                    " TextFieldTheme { id: f; objectName: \"field\"; width: 300; controller: amount; label: \"Efectivo\";\n"
                    "   inputType: \"numberDecimal\"; inputCheck: check }\n"
                    " MoneyFieldCheck { id: check }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *input = scene.find(QStringLiteral("textfieldInput"));
        auto *field = scene.find(QStringLiteral("field"));
        auto *amount = scene.find<TextController>(QStringLiteral("amount"));
        QVERIFY(input && field && amount);
        input->forceActiveFocus();
        typeText(scene.window(), "7,80");
        QCOMPARE(amount->text(), QStringLiteral("7,80"));
        // The comma is read as a decimal sign here: 7,80 is 780 cents. The check reads the text
        // back through the same function that a caller would use.
        QCOMPARE(money::readMoney(amount->text()).cents, std::optional<std::int64_t>(780));
        QCOMPARE(scene.refusalShown(), QString());
        // Measured while no reason is shown, as the base for the comparison below.
        const qreal plainHeight = field->implicitHeight();
        amount->clear();
        // Three digits after the comma could mean one thousand or one with three decimals. The
        // text is kept and refused, so that neither reading is taken for the amount.
        typeText(scene.window(), "1,000");
        QCOMPARE(amount->text(), QStringLiteral("1,000"));
        QCOMPARE(scene.refusalShown(), uiText(QStringLiteral("amountRefusedDecimals")));
        QVERIFY(field->implicitHeight() > plainHeight); // the reason takes its own line
        // The reason goes away as soon as the text can be read again. 1,00 has two decimals, and
        // no other action than the key is needed.
        QTest::keyClick(scene.window(), Qt::Key_Backspace);
        QCOMPARE(amount->text(), QStringLiteral("1,00"));
        QCOMPARE(scene.refusalShown(), QString());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // The line dialog's quantity keeps "2.5" as typed (never 25) and says the product is sold
    // in whole units; an empty field says nothing until the dialog is submitted.
    void typingAQuantity()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 400; height: 200\n"
                    " TextController { id: qty; objectName: \"qty\" }\n"
                    " TextFieldTheme { objectName: \"field\"; width: 300; controller: qty; label: \"Cantidad\";\n"
                    "   inputType: \"number\"; inputCheck: check }\n"
                    " QuantityFieldCheck { id: check }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *input = scene.find(QStringLiteral("textfieldInput"));
        auto *qty = scene.find<TextController>(QStringLiteral("qty"));
        QVERIFY(input && qty);
        input->forceActiveFocus();
        // Checked before the first key: the empty field has the focus and still gives no reason.
        QCOMPARE(scene.refusalShown(), QString());
        typeText(scene.window(), "2.5");
        QCOMPARE(qty->text(), QStringLiteral("2.5"));
        QCOMPARE(scene.refusalShown(), uiText(QStringLiteral("quantityRefusedWholeUnits")));
        // A text set by the owner is checked in the same way as a typed one, so the reason for
        // "2.5" does not stay under the new 3.
        qty->setText(QStringLiteral("3"));
        QCOMPARE(scene.refusalShown(), QString());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // A product sold by the pound takes "2.5" and says why "2.555" is refused; the line
    // dialog's discount field keeps "1e1" as typed (never 11 %) with the reason under it, and
    // says so of a negative discount and of one above 100 %.
    void typingADecimalQuantityAndADiscount()
    {
        test::WarningCollector warnings;
        // The two halves differ only in the check object, so the snippet is put together from a
        // frame and one line of QML. That line must declare the id "check", to which the field's
        // inputCheck refers.
        const auto sceneWith = [](const char *check) {
            return std::make_unique<Scene>(QByteArray("import QtQuick\nimport Velk.Core\nItem {\n width: 400; height: 200\n"
                                                      " TextController { id: typed; objectName: \"typed\" }\n"
                                                      " TextFieldTheme { objectName: \"field\"; width: 300; controller: typed;\n"
                                                      "   inputType: \"numberDecimal\"; inputCheck: check }\n ")
                                           + check + "\n}");
        };
        {
            // The block ends the first scene before the second is built, so only one window at a
            // time competes for the focus.
            auto scene = sceneWith("QuantityFieldCheck { id: check; precision: 2 }");
            QVERIFY2(scene->ok(), qPrintable(scene->errors()));
            auto *input = scene->find(QStringLiteral("textfieldInput"));
            auto *qty = scene->find<TextController>(QStringLiteral("typed"));
            QVERIFY(input && qty);
            input->forceActiveFocus();
            typeText(scene->window(), "2.5");
            QCOMPARE(qty->text(), QStringLiteral("2.5"));
            QCOMPARE(scene->refusalShown(), QString());
            // Typed after the 2.5 that is already there, which gives 2.555: three decimals where
            // the check allows two.
            typeText(scene->window(), "55");
            QCOMPARE(qty->text(), QStringLiteral("2.555"));
            QCOMPARE(scene->refusalShown(), QStringLiteral("Este producto se vende con hasta 2 decimales."));
            qty->setText(QStringLiteral("2.5"));
            QCOMPARE(scene->refusalShown(), QString());
        }
        {
            auto scene = sceneWith("PercentFieldCheck { id: check }");
            QVERIFY2(scene->ok(), qPrintable(scene->errors()));
            auto *input = scene->find(QStringLiteral("textfieldInput"));
            auto *pct = scene->find<TextController>(QStringLiteral("typed"));
            QVERIFY(input && pct);
            input->forceActiveFocus();
            // One refusal each for a text that is no plain number, a negative one and one above
            // the limit. The texts must stay as typed, since a field that changed them would hide
            // the mistake from the user.
            for (const auto &[typed, key] : {std::pair{"1e1", "lineDiscountUnreadable"}, std::pair{"-5", "lineDiscountNegative"},
                                             std::pair{"150", "lineDiscountAbove100"}}) {
                // Without this the keys would be added to the text of the round before.
                pct->clear();
                typeText(scene->window(), typed);
                QCOMPARE(pct->text(), QString::fromLatin1(typed));
                QCOMPARE(scene->refusalShown(), uiText(QString::fromLatin1(key)));
            }
            // The reason from the last round is still showing at this point. An acceptable
            // percentage has to remove it.
            pct->setText(QStringLiteral("10"));
            QCOMPARE(scene->refusalShown(), QString());
        }
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // Tab and Shift+Tab move through a form's fields in reading order and never type a tab;
    // Enter in a single-line field submits the form through its formSubmit(), the way its
    // button would.
    void tabMovesThroughTheFieldsAndEnterSubmits()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport QtQuick.Layouts\nimport Velk.Core\nItem {\n width: 400; height: 400\n"
                    " property int submits: 0\n function formSubmit() { submits++ }\n"
                    " TextController { id: first; objectName: \"first\" }\n"
                    " TextController { id: second; objectName: \"second\" }\n"
                    " TextController { id: third; objectName: \"third\" }\n"
                    " ColumnLayout { width: 300\n"
                    "  TextFieldTheme { objectName: \"a\"; Layout.fillWidth: true; controller: first; label: \"Código\" }\n"
                    "  TextFieldTheme { objectName: \"b\"; Layout.fillWidth: true; controller: second; label: \"Nombre\"; maxLines: 1 }\n"
                    "  TextFieldTheme { objectName: \"c\"; Layout.fillWidth: true; controller: third; label: \"Notas\"; inputType: \"multiline\" }\n"
                    " }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        // The item that edits sits inside the field and is reached through its "editor" property.
        // The result is null when the field or its editor does not exist, which the first check
        // below turns into a clear failure.
        const auto input = [&](const char *field) {
            auto *f = scene.find(QString::fromLatin1(field));
            return f ? f->property("editor").value<QQuickItem *>() : nullptr;
        };
        // Asks the editor for its own inputFocus, because the focus is held by an item inside it
        // and not by the field that carries the objectName.
        const auto focused = [&](const char *field) {
            QQuickItem *e = input(field);
            return e && e->property("inputFocus").toBool();
        };
        QVERIFY(input("a") && input("b") && input("c"));
        // focusInput is a function of the QML object and is not known to C++ at compile time,
        // hence the call by name.
        QMetaObject::invokeMethod(input("a"), "focusInput");
        QVERIFY(focused("a"));
        typeText(scene.window(), "P1");
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QVERIFY(focused("b"));
        // Shows that Tab moved on without leaving a tab character in the field it left.
        QCOMPARE(scene.find<TextController>(QStringLiteral("first"))->text(), QStringLiteral("P1"));
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QVERIFY(focused("c"));
        // Qt reports Shift+Tab as a key of its own, Backtab, together with the Shift modifier.
        QTest::keyClick(scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focused("b"));
        QTest::keyClick(scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focused("a"));
        QCOMPARE(scene.find<TextController>(QStringLiteral("first"))->text(), QStringLiteral("P1"));
        // Enter in a single-line field submits; in the comment field it is a new line
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(scene.root()->property("submits").toInt(), 1);
        QMetaObject::invokeMethod(input("b"), "focusInput");
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(scene.root()->property("submits").toInt(), 2);
        QMetaObject::invokeMethod(input("c"), "focusInput");
        QTest::keyClick(scene.window(), Qt::Key_Return);
        // The count stays at two: in the multiline field the same key belongs to the text.
        QCOMPARE(scene.root()->property("submits").toInt(), 2);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // --- document-type chip ---

    void docTypeChipColor_data()
    {
        // The rows follow the order of the rules. A return comes before any keyword, "Proposal"
        // before "POS", and a name without a keyword gets a colour computed from its letters.
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<bool>("isReturn");
        QTest::addColumn<QString>("light");
        // In these rows the dark colour is the light one moved 40 % of the way to white in each
        // channel, with the fraction dropped. For #f44336 the middle channel is 67, and 67 + 0.4 x
        // 188 = 142.2 gives 142, which is 8e.
        QTest::addColumn<QString>("dark");
        QTest::newRow("return beats a keyword") << QVariant("Standard Order") << true << "#f44336" << "#f88e86";
        QTest::newRow("proposal") << QVariant("Proposal") << false << "#2196f3" << "#79c0f7";
        QTest::newRow("cotizacion in capitals") << QVariant(QString::fromUtf8("COTIZACIÓN")) << false << "#2196f3"
                                                << "#79c0f7";
        QTest::newRow("proposal before pos") << QVariant("Proposal POS") << false << "#2196f3" << "#79c0f7";
        QTest::newRow("prepay") << QVariant("Prepay Order") << false << "#009688" << "#66c0b7";
        QTest::newRow("standard") << QVariant("Standard Order") << false << "#9c27b0" << "#c37dcf";
        QTest::newRow("pos") << QVariant("POS Order") << false << "#ff9800" << "#ffc166";
        // Without a name the colour is the one computed from the word that the chip then shows, so
        // the chip and its text belong together.
        QTest::newRow("no name hashes Documento") << QVariant() << false << "#c34322" << "#db8e7a";
        QTest::newRow("derived") << QVariant("Factura") << false << "#c3228e" << "#db7abb";
        // Only the first letter differs from the row above, and the colour changes. The keywords
        // ignore case, the computed colour does not.
        QTest::newRow("hash keeps the case") << QVariant("factura") << false << "#c32238" << "#db7a87";
        // A long name takes the running number past the range of its type into the negative. The
        // colour still has to be a valid and repeatable one.
        QTest::newRow("hash wraps negative")
            << QVariant(QString::fromUtf8("Nota de Crédito Fiscal Electrónica")) << false << "#c3a822" << "#dbca7a";
        QTest::newRow("ticket") << QVariant("Ticket") << false << "#4322c3" << "#8e7adb";
    }
    void docTypeChipColor()
    {
        QFETCH(QVariant, name);
        QFETCH(bool, isReturn);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        // An invalid QVariant becomes an empty optional and not an empty string: an absent name is
        // a case of its own.
        const std::optional<QString> n = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
        QCOMPARE(velk::docTypeChipColor(n, isReturn, false).name(), light);
        QCOMPARE(velk::docTypeChipColor(n, isReturn, true).name(), dark);
        DocTypeChipStyle style;
        // The object that QML uses takes the variant directly, and must come to the same colour as
        // the plain function.
        QCOMPARE(style.color(name, isReturn, true).name(), dark);
    }

    // The snippet sets no name at all. The chip has to show the default word and the colour that
    // goes with it, here the light one, because init() has set the light theme.
    void docTypeChipShowsDocumentoWithoutAName()
    {
        QCOMPARE(docTypeChipName(std::nullopt), QStringLiteral("Documento"));
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nDocTypeChip { objectName: \"chip\" }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        QCOMPARE(scene.find(QStringLiteral("chipName"))->property("text").toString(), QStringLiteral("Documento"));
        QCOMPARE(scene.root()->property("chipColor").value<QColor>().name(), QStringLiteral("#c34322"));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // --- search field ---

    void searchFieldFiltersLocally_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty keeps all") << "" << QStringList{"Juan Pérez", "Ana Gómez", "Pedro"};
        // The text may stand anywhere in the name: it is found inside "Juan" and at the start of
        // "Ana", whatever the case.
        QTest::newRow("name, any case") << "aN" << QStringList{"Juan Pérez", "Ana Gómez"};
        QTest::newRow("tax id") << "123" << QStringList{"Juan Pérez"};
        QTest::newRow("trimmed") << "  pedro " << QStringList{"Pedro"};
        QTest::newRow("no match") << "zz" << QStringList{};
    }
    void searchFieldFiltersLocally()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        CustomSearchFieldState state;
        // The third record has a null where the others have a tax id. It must be passed over when
        // the key is searched and can still be found by its name.
        state.setItems(Entries{record(1, "Juan Pérez", {{"TaxID", "8-123-456"}}), record(2, "Ana Gómez", {{"TaxID", "9-999"}}),
                        record(3, "Pedro", {{"TaxID", nullptr}})});
        state.setSearchKey(QStringLiteral("TaxID"));
        // Calls the step that turns a text into rows directly, without the list or the typing
        // pause around it. No remote search is set, so the items at hand are all there is.
        const auto list = test::run(state._onSearchItems(query));
        QVERIFY(list);
        QCOMPARE(namesOf(*list), names);
    }

    void searchFieldShortQueriesStayLocal_data()
    {
        // The length is counted without the blanks around the text: " a" is one letter and stays
        // local. The text that goes out keeps them, so the remote search receives " ab " as typed.
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("remote");
        QTest::newRow("one letter") << "a" << false;
        QTest::newRow("blank and a letter") << " a" << false;
        QTest::newRow("two letters") << "ab" << true;
        QTest::newRow("blanks kept for the remote") << " ab " << true;
    }
    void searchFieldShortQueriesStayLocal()
    {
        QFETCH(QString, query);
        QFETCH(bool, remote);
        CustomSearchFieldState state;
        state.setItems(Entries{record(1, "Abel")});
        // Replaces the typing pause by a coroutine that ends at once, so the test does not wait
        // for a timer.
        state.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        QStringList calls;
        state.setOnSearch([&calls](QString q) -> QCoro::Task<Entries> {
            calls << q;
            co_return Entries{record(9, "Remoto")};
        });
        const auto list = test::run(state._onSearchItems(query));
        QVERIFY(list);
        QCOMPARE(calls, remote ? QStringList{query} : QStringList{});
        // Abel would match "ab" as well. When a remote search is made its answer makes up the
        // whole list, and the local items are not mixed in.
        QCOMPARE(namesOf(*list), remote ? QStringList{"Remoto"} : QStringList{"Abel"});
    }

    void searchFieldKeystrokesWithinTheDelayMakeOneCall()
    {
        CustomSearchFieldState state;
        // One gate for each of the two searches, so the test decides when each pause ends and no
        // real time is involved.
        std::vector<Gate> delays(2);
        int nextDelay = 0;
        state.setDelay([&](std::chrono::milliseconds ms) -> QCoro::Task<void> {
            // QCOMPARE cannot be used here, because it contains a plain return, which is not
            // allowed in a coroutine. A wrong pause therefore stops the program.
            if (ms != 300ms)
                qFatal("the remote search waits 300 ms");
            // The index moves on before the coroutine suspends, so the first search waits at gate
            // 0 and the second at gate 1.
            co_await delays[nextDelay++].wait();
        });
        QStringList calls;
        state.setOnSearch([&calls](QString q) -> QCoro::Task<Entries> {
            calls << q;
            co_return Entries{record(1, q)};
        });
        state.search(QStringLiteral("ab"));
        state.search(QStringLiteral("abc"));
        // The older pause is ended first. Its search wakes up, finds that a newer one has begun
        // and makes no call; only "abc" reaches the remote.
        delays[0].open();
        delays[1].open();
        QTRY_COMPARE(namesOf(state.suggestions()), QStringList{"abc"});
        QCOMPARE(calls, QStringList{"abc"});
    }

    // Here the field keeps its own timer, so this checks that the pause really works as a pause.
    // The other tests replace it.
    void searchFieldRealDebounce()
    {
        CustomSearchFieldState state;
        QCOMPARE(state.debounceMs(), 300);
        QStringList calls;
        state.setOnSearch([&calls](QString q) -> QCoro::Task<Entries> {
            calls << q;
            co_return Entries{record(1, q)};
        });
        state.search(QStringLiteral("ca"));
        state.search(QStringLiteral("cam"));
        // Checked before the event loop has run again, when neither pause can have ended.
        QVERIFY(calls.isEmpty());
        QTRY_COMPARE(calls, QStringList{"cam"});
        QTRY_COMPARE(namesOf(state.suggestions()), QStringList{"cam"});
    }

    void searchFieldDropsALateAnswer_data()
    {
        QTest::addColumn<bool>("olderAnswersLast");
        QTest::newRow("older answers first") << false;
        QTest::newRow("older answers after the newer") << true;
    }
    void searchFieldDropsALateAnswer()
    {
        QFETCH(bool, olderAnswersLast);
        CustomSearchFieldState state;
        state.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        // One gate for each text, so the two answers can be released in either order.
        std::map<QString, Gate> answers{{"ca", {}}, {"cam", {}}};
        QStringList asked;
        QStringList answered; // the searches whose answer came back to the field
        state.setOnSearch([&](QString q) -> QCoro::Task<Entries> {
            asked << q;
            // The value from the gate decides which record comes back: 1 is the old answer, 2 the
            // new one.
            const QVariant v = co_await answers[q].wait();
            answered << q; // the field takes the answer in before control returns to the loop
            co_return Entries{record(v.toInt(), v.toInt() == 1 ? "Camisa vieja" : "Cambio")};
        });
        state.search(QStringLiteral("ca"));
        // The first request has to be on its way before the second search starts. Otherwise the
        // first would be dropped during its pause and there would be no late answer to test.
        QTRY_COMPARE(asked, QStringList{"ca"});
        state.search(QStringLiteral("cam"));
        QTRY_COMPARE(asked, (QStringList{"ca", "cam"}));
        if (olderAnswersLast) {
            answers["cam"].open(2);
            QTRY_COMPARE(namesOf(state.suggestions()), QStringList{"Cambio"});
            // The new rows are already shown when the old answer arrives. It must not replace
            // them.
            answers["ca"].open(1);
        } else {
            answers["ca"].open(1);
            QTRY_COMPARE(answered, QStringList{"ca"});
            // The old answer came back to the field and was dropped, although no newer one was
            // there yet. It counts as outdated from the moment the second search began.
            QCOMPARE(state.suggestions()->count(), 0); // the older answer never showed
            answers["cam"].open(2);
            QTRY_COMPARE(namesOf(state.suggestions()), QStringList{"Cambio"});
        }
        // The final check is worth something only after both answers are in. Without this wait it
        // could pass before the late one had a chance to do harm.
        QTRY_COMPARE(answered.size(), 2);
        QCOMPARE(namesOf(state.suggestions()), QStringList{"Cambio"});
        // The counter inside the field goes up by one for each search. An answer is compared with
        // it to find out whether it is still wanted.
        QCOMPARE(inside(state)._searchGeneration, 2);
    }

    // A failed search says so, with only the entries at hand that match its text: never the rows
    // of an earlier text, never the create entry. The next answer clears the failure.
    void searchFieldShowsTheFailureOfTheRemote()
    {
        CustomSearchFieldState state;
        state.setItems(Entries{record(1, "Uno"), record(2, "Dos")});
        state.setAllowCreate(true);
        state.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        int failed = 0;
        bool fail = false;
        // One search function for the whole test, whose outcome depends on the flag. The exception
        // is thrown inside the coroutine and reaches the field when it awaits the answer.
        state.setOnSearch([&failed, &fail](QString q) -> QCoro::Task<Entries> {
            if (fail) {
                ++failed;
                throw std::runtime_error("sin red");
            }
            co_return Entries{record(3, "Remoto " + q)};
        });
        state.showInitialList();
        state.search(QStringLiteral("dos"));
        QTRY_COMPARE(namesOf(state.suggestions()), QStringList{"Remoto dos"});
        QCOMPARE(state.searchFailure(), QString());

        fail = true;
        // The step behind the list is called on its own first: a failed remote gives the matching
        // items at hand instead of an exception. This call is the first of the two failures
        // counted below.
        const auto direct = test::run(state._onSearchItems(QStringLiteral("uno")));
        QVERIFY(direct);
        QCOMPARE(direct->size(), size_t(1));
        QCOMPARE(direct->front().searchText, QStringLiteral("Uno"));
        state.search(QStringLiteral("uno"));
        QTRY_COMPARE(failed, 2);
        // "Remoto dos" was on display until now. It must go, and "Dos", which is at hand but does
        // not match, must not appear.
        QTRY_COMPARE(namesOf(state.suggestions()), QStringList{"Uno"});
        // The sentence is the one that requestFailureText() makes from the same exception, so the
        // field words a failure as that function does.
        QCOMPARE(state.searchFailure(), requestFailureText(std::runtime_error("sin red")));

        // nothing at hand matches: no rows, no create entry, the failure
        state.search(QStringLiteral("tres"));
        QTRY_COMPARE(failed, 3);
        QTRY_COMPARE(namesOf(state.suggestions()), QStringList{});
        // Counts the rows of the model as the view sees them. Creating is allowed in this test, so
        // the create entry would show up in this number if a failure were taken for an empty
        // answer.
        QCOMPARE(state.suggestions()->rowCount(), 0);
        QVERIFY(!state.searchFailure().isEmpty());

        fail = false;
        // The same text as before has to go out again: a failed search is not remembered as an
        // answer.
        state.search(QStringLiteral("tres"));
        QTRY_COMPARE(namesOf(state.suggestions()), QStringList{"Remoto tres"});
        QCOMPARE(state.searchFailure(), QString());
    }

    void searchFieldCreateEntry_data()
    {
        QTest::addColumn<bool>("allowCreate");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("createText"); // empty: no create entry
        // The blank at the end belongs to the typed text and is kept, both between the quotation
        // marks and in what the handler receives.
        QTest::newRow("local miss") << true << false << "Zeta " << "Crear Cliente \"Zeta \"";
        QTest::newRow("remote miss") << true << true << "Zeta" << "Crear Cliente \"Zeta\"";
        QTest::newRow("blank text, nothing listed") << true << false << "   " << "";
        QTest::newRow("not allowed") << false << false << "Zeta" << "";
    }
    void searchFieldCreateEntry()
    {
        QFETCH(bool, allowCreate);
        QFETCH(bool, remote);
        QFETCH(QString, text);
        QFETCH(QString, createText);
        CustomSearchFieldState state;
        TextController controller;
        state.setController(&controller);
        // The label is part of the create text: with "Cliente" it reads Crear Cliente and then the
        // typed text in quotation marks.
        state.setLabel(QStringLiteral("Cliente"));
        state.setAllowCreate(allowCreate);
        // a blank text keeps every item: only an empty list leaves room for the create entry
        if (!text.trimmed().isEmpty())
            state.setItems(Entries{record(1, "Ana")});
        state.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        if (remote)
            state.setOnSearch([](QString) -> QCoro::Task<Entries> { co_return Entries{}; });
        QStringList created;
        state.setOnCreate([&](const QString &t) { created << t; });
        QSignalSpy chosen(&state, &CustomSearchFieldState::selected);
        // An answer without rows cannot be recognised by the number of rows, since the model was
        // empty before. The reset of the model shows that the search has finished.
        QSignalSpy shown(state.suggestions(), &QAbstractItemModel::modelReset);
        controller.setText(text);
        state.search(text);
        QTRY_COMPARE(shown.count(), 1);
        const SearchSuggestionModel &rows = *state.suggestions();
        if (createText.isEmpty()) {
            QCOMPARE(rows.count(), 0);
            return;
        }
        QCOMPARE(rows.count(), 1);
        const QModelIndex first = rows.index(0);
        QVERIFY(rows.data(first, SearchSuggestionModel::IsCreateRole).toBool());
        QCOMPARE(rows.data(first, SearchSuggestionModel::CreateTextRole).toString(), createText);
        QCOMPARE(rows.data(first, SearchSuggestionModel::SearchTextRole).toString(), text);
        // The create entry carries the typed text but no record, so a view that reads the entry
        // gets an empty map.
        QVERIFY(rows.data(first, SearchSuggestionModel::EntryRole).toMap().isEmpty());
        // it is no entry to choose; a tap on it creates
        QVERIFY(!state.choose(0));
        QCOMPARE(chosen.count(), 0);
        // activate() handles both kinds of rows, while choose() refuses this one. The handler gets
        // the text as typed, and no selection is reported.
        state.activate(0);
        QCOMPARE(created, QStringList{text});
        QCOMPARE(chosen.count(), 0);
    }

    // A field over many entries holds only the first of them: the owner's lookup is asked for
    // as many as the list holds, and a list of items is cut to as many.
    void searchFieldHoldsAtMostItsRows()
    {
        CustomSearchFieldState state;
        Entries many;
        // Three times as many records as the list holds, so a list that was not cut would be
        // clearly too long.
        for (int i = 0; i < 3 * CustomSearchFieldState::kMaxSuggestions; ++i)
            many.push_back(record(i, QStringLiteral("Cliente %1").arg(i)));
        state.setItems(many);
        state.showInitialList();
        QTRY_COMPARE(state.suggestions()->count(), CustomSearchFieldState::kMaxSuggestions);
        // The list is cut at its end: the first records stay, in the order given.
        QCOMPARE(namesOf(state.suggestions()).front(), QStringLiteral("Cliente 0"));

        QList<std::pair<QString, int>> asked;
        // The lookup of an owner gets the text trimmed and in small letters, together with the
        // number of rows wanted. The handler set with setOnSearch(), in contrast, gets the text as
        // typed.
        state.setLookup([&](QString q, int limit) -> QCoro::Task<Entries> {
            asked << std::pair(q, limit);
            co_return Entries(many.begin(), many.begin() + limit);
        });
        state.search(QStringLiteral("  CLIENTE "));
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.front(), std::pair(QStringLiteral("cliente"), CustomSearchFieldState::kMaxSuggestions));
        // No further wait is needed. The lookup answers without suspending, so its rows are in the
        // list by the time the request has been noticed.
        QCOMPARE(state.suggestions()->count(), CustomSearchFieldState::kMaxSuggestions);
    }

    // After a row is chosen the list closes and the owner's handler has the last word on the
    // text (a product added from the list empties it); the list stays closed when the owner
    // gives the focus back, until the user types or presses into the field.
    void searchFieldChoiceLeavesTheTextToItsOwner()
    {
        CustomSearchFieldState state;
        TextController controller(QStringLiteral("an"));
        TextController later;
        state.setController(&controller);
        // The first controller is kept for the life of the field state. A later one is ignored,
        // and typing continues to go to the first.
        state.setController(&later); // not picked up
        QCOMPARE(state.controller(), &controller);
        state.setItems(Entries{record(7, "Ana", {{"price", 2.5}})});
        QString textWhenSelected;
        Json selected;
        // The handler notes the text it finds and then empties it. This fixes the order: the field
        // first writes the name, then calls the handler, and does not write again afterwards.
        state.setOnSelected([&](const Json &e) {
            selected = e;
            textWhenSelected = controller.text();
            controller.clear();
        });
        QStringList textChanges;
        connect(&state, &CustomSearchFieldState::controllerTextChanged, this, [&](const QString &t) { textChanges << t; });
        QSignalSpy left(&state, &CustomSearchFieldState::choiceMade);
        state.focusGained();
        QVERIFY(state.listOpen());
        QTRY_COMPARE(state.suggestions()->count(), 1);
        QVERIFY(state.choose(0));
        QCOMPARE(selected["id"], Json(7)); // an integer stays an integer
        QCOMPARE(selected["price"], Json(2.5));
        QCOMPARE(textWhenSelected, QStringLiteral("Ana"));
        QCOMPARE(controller.text(), QString());
        // Exactly two changes: the name, then the clearing by the handler. A third would mean that
        // the field had overwritten the decision of its owner.
        QCOMPARE(textChanges, (QStringList{"Ana", ""}));
        QCOMPARE(left.count(), 1);
        QVERIFY(!state.listOpen());

        // The focus goes and comes back without any key. In contrast to the first focusGained()
        // above, this must not open the list.
        state.focusLost();
        state.focusGained(); // the owner puts the focus back for the next product
        QVERIFY(!state.listOpen());
        controller.setText(QStringLiteral("a")); // the user types
        QVERIFY(state.listOpen());
        state.closeList();
        state.userActivated(); // a press into the field
        QVERIFY(state.listOpen());
    }

    // Enter on a typed code takes the entry whose code it is: before the search for the typed
    // text has answered (a scanner's Enter, within milliseconds) once the answer comes, and as
    // well long after it answered (a person's Enter).
    void searchFieldEnterBeforeTheAnswer_data()
    {
        // Each row types a code and presses Enter at a chosen moment. Either one entry is chosen
        // and nothing is submitted, or the text is submitted and nothing is chosen.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("waitForTheAnswer"); // Enter only after the list has answered
        QTest::addColumn<bool>("typingGoesOn");     // the next code begins before the answer
        QTest::addColumn<int>("chosenId");          // 0: none
        QTest::addColumn<int>("submits");
        QTest::newRow("exact UPC") << "7501234567890" << false << false << 2 << 0;
        QTest::newRow("exact SKU, any case") << "lg000002" << false << false << 2 << 0;
        QTest::newRow("exact value") << "L00003" << false << false << 3 << 0;
        // Two of the UPCs begin with these digits, but none is equal to them, so no entry is taken
        // although the search lists rows.
        QTest::newRow("no exact code: the usual Enter") << "75012" << false << false << 0 << 1;
        QTest::newRow("a code two products carry") << "DUP-1" << false << false << 0 << 1;
        QTest::newRow("Enter long after the answer: the code's entry all the same") << "7501234567890" << true << false << 2 << 0;
        QTest::newRow("next code typed meanwhile") << "7501234567890" << false << true << 2 << 0;
    }
    void searchFieldEnterBeforeTheAnswer()
    {
        QFETCH(QString, typed);
        QFETCH(bool, waitForTheAnswer);
        QFETCH(bool, typingGoesOn);
        QFETCH(int, chosenId);
        QFETCH(int, submits);
        CustomSearchFieldState state;
        TextController controller;
        state.setController(&controller);
        // A typed text counts as a code only if it equals one of these fields of an entry. Names
        // are not among them.
        state.setExactKeys({QStringLiteral("upc"), QStringLiteral("sku"), QStringLiteral("value")});
        // The ids run from 1 and match the positions, which the check of the final text uses.
        // Entries 3 and 4 share a SKU, entry 3 has a null UPC and entry 4 has none, so both forms
        // of a lacking code are covered.
        const Entries catalogue{record(1, "Arroz", {{"upc", "75012345"}, {"sku", "LG000001"}, {"value", "L00001"}}),
                                record(2, "Frijoles", {{"upc", "7501234567890"}, {"sku", "LG000002"}, {"value", "L00002"}}),
                                record(3, "Leche", {{"upc", nullptr}, {"sku", "DUP-1"}, {"value", "L00003"}}),
                                record(4, "Leche light", {{"sku", "DUP-1"}, {"value", "L00004"}})};
        // the typing pause before a remote search, each one counted when it starts and ends
        int pausesStarted = 0;
        int pausesOver = 0;
        // The pause keeps its real length and is counted at both ends. That tells the test when no
        // pause is left that could still let out a search.
        state.setDelay([&](std::chrono::milliseconds ms) -> QCoro::Task<void> {
            ++pausesStarted;
            co_await QCoro::sleepFor(ms);
            ++pausesOver;
        });
        int remoteCalls = 0;
        int remoteAnswers = 0;
        state.setOnSearch([&](QString q) -> QCoro::Task<Entries> {
            ++remoteCalls;
            co_await QCoro::sleepFor(20ms); // the server's answer takes its time
            ++remoteAnswers;
            Entries out;
            // A simple server: an entry matches when its JSON text contains the typed text, as it
            // is or in capitals. That is how "lg000002" finds LG000002, and how a part of a code
            // gives several rows.
            for (const Json &e : catalogue)
                if (dumpJson(e).find(ustr(q.trimmed().toUpper())) != std::string::npos
                    || dumpJson(e).find(ustr(q.trimmed())) != std::string::npos)
                    out.push_back(e);
            co_return out;
        });
        std::vector<qint64> chosen;
        state.setOnSelected([&](const Json &e) { chosen.push_back(e["id"].get<qint64>()); });
        QStringList submitted;
        state.setOnSubmit([&](const QString &t) { submitted << t; });

        // Text changes lead to searches only while the list is in use, so the field is given the
        // focus before the first key.
        state.focusGained();
        // Each character sets a longer text without returning to the event loop. The pauses
        // overlap as with a scanner, and none has ended when Enter follows.
        for (const QChar c : typed)
            controller.setText(controller.text() + c); // keystrokes as fast as a scanner's
        if (waitForTheAnswer)
            QTRY_VERIFY(state.suggestions()->count() > 0);
        state.submit(controller.text());
        // The text of the field has changed before the answer to Enter arrives. The answer must
        // still be matched against the code that was submitted.
        if (typingGoesOn)
            controller.setText(QStringLiteral("75"));
        // every pause is over and every search it let out answered (what an answer leads to
        // runs before control returns to the loop)
        QTRY_VERIFY(pausesOver == pausesStarted && remoteAnswers == remoteCalls);
        QCOMPARE(chosen, chosenId ? std::vector<qint64>{chosenId} : std::vector<qint64>{});
        QCOMPARE(submitted.size(), submits);
        // The chosen entry normally writes its name into the field. If new keys have arrived in
        // the meantime, writing it would destroy the start of the next code.
        if (typingGoesOn)
            QCOMPARE(controller.text(), QStringLiteral("75")); // the next code's keys stay
        else if (chosenId)
            QCOMPARE(controller.text(), jsonAsText(catalogue[std::size_t(chosenId - 1)], "name").value_or(QString()));
        // Enter asks at once: the search waiting for its pause never goes out as well (an Enter
        // after the answer asks once more)
        QCOMPARE(remoteCalls, typingGoesOn || waitForTheAnswer ? 2 : 1);
    }

    void searchFieldInQml()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 600; height: 500\n"
                    " property var chosen: null\n"
                    " TextController { id: t; objectName: \"text\" }\n"
                    " CustomSearchField { id: f; objectName: \"field\"; x: 10; y: 10; width: 400; label: \"Producto\";\n"
                    "   controller: t; searchKey: \"UPC\"; searchKeyLabel: \"UPC, SKU\";\n"
                    "   items: [{ id: 1, name: \"Café\", UPC: \"750\" }, { id: 2, name: \"Té\", UPC: \"751\" }]\n"
                    "   onSelected: (e) => parent.chosen = e }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *field = scene.find(QStringLiteral("field"));
        auto *input = scene.find(QStringLiteral("searchInput"));
        auto *text = scene.find<TextController>(QStringLiteral("text"));
        QVERIFY(field && input && text);
        // The hint names the label of the search key and not the key itself, which would read
        // "UPC" alone.
        QCOMPARE(input->property("placeholderText").toString(), QStringLiteral("Buscar por nombre o UPC, SKU..."));
        auto *state = field->property("searchState").value<CustomSearchFieldState *>();
        QVERIFY(state);
        // Shortens the pause for this test. It still lies between the keys and the call, so the
        // debounce remains part of what is tested.
        state->setDebounceMs(10);
        QStringList asked;
        state->setOnSearch([&asked](QString q) -> QCoro::Task<Entries> {
            asked << q;
            co_return Entries{record(3, "Remoto " + q)};
        });

        input->forceActiveFocus();
        // The empty field shows its own items on focus, and the remote is not asked: the list of
        // requests below starts with the typed text.
        QTRY_COMPARE(namesOf(state->suggestions()), (QStringList{QString::fromUtf8("Café"), QString::fromUtf8("Té")}));
        typeText(scene.window(), "75");
        QTRY_COMPARE(namesOf(state->suggestions()), QStringList{"Remoto 75"});
        // The first key alone is a single letter and stays local, and the second replaces that
        // search. One request is left.
        QCOMPARE(asked, QStringList{"75"});
        QVERIFY(field->property("listOpen").toBool());

        auto *row = scene.find(QStringLiteral("suggestionRow0"));
        QVERIFY(row);
        scene.click(row);
        // The record reaches the QML handler as an object with its fields, here id 3 from the
        // remote and not one of the two local items.
        QTRY_COMPARE(scene.root()->property("chosen").toMap().value("id").toInt(), 3);
        QCOMPARE(text->text(), QStringLiteral("Remoto 75"));
        QVERIFY(!input->hasActiveFocus());
        QTRY_VERIFY(!field->property("listOpen").toBool());

        // Focus comes back through the controller: caret at the end, the list stays closed.
        QSignalSpy listOpened(state, &CustomSearchFieldState::listOpenChanged);
        CustomSearchFieldController handle;
        // A controller without a field accepts the request and does nothing, so an owner may call
        // it before its field exists.
        handle.requestFocus(); // not bound: nothing
        handle.bindField(field);
        handle.requestFocus();
        // the field tells its state of the focus as it takes it: what would open the list
        QTRY_VERIFY(input->hasActiveFocus());
        QCOMPARE(input->property("cursorPosition").toInt(), text->text().size());
        QCOMPARE(listOpened.count(), 0);
        QVERIFY(!field->property("listOpen").toBool());
        // A press into the field shows every item again, whatever the text.
        scene.click(input);
        QTRY_VERIFY(field->property("listOpen").toBool());
        // The text is still the name chosen before, and neither item matches it. The press asks
        // for the whole list and not for a search with that text.
        QTRY_COMPARE(namesOf(state->suggestions()), (QStringList{QString::fromUtf8("Café"), QString::fromUtf8("Té")}));
        // A search that fails: its sentence above rows that hold only what matches the text.
        state->setOnSearch([](QString) -> QCoro::Task<Entries> {
            // The co_return behind the throw is never reached, but it makes the lambda a
            // coroutine. The exception is therefore stored in the task and meets the field when it
            // awaits it, instead of escaping from the call.
            throw std::runtime_error("sin red");
            co_return Entries{};
        });
        typeText(scene.window(), "zz");
        QTRY_VERIFY(!state->searchFailure().isEmpty());
        QCOMPARE(state->suggestions()->rowCount(), 0);
        // The list opens even without rows, because the sentence about the failure is shown in it.
        QTRY_VERIFY(field->property("listOpen").toBool());
        auto *failure = scene.find(QStringLiteral("searchFailure"));
        QVERIFY(failure);
        QTRY_VERIFY(failure->isVisible());
        QCOMPARE(failure->property("text").toString(), state->searchFailure());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // After a row is chosen (the keyboard's way: Down, Enter) Tab goes on to the control after
    // the field and Shift+Tab to the one before it, never elsewhere in the window.
    void searchFieldTabAfterAChoice()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nColumn {\n width: 600; spacing: 8\n"
                    " TextFieldTheme { objectName: \"before\"; width: 400; label: \"Código\" }\n"
                    " CustomSearchField { objectName: \"field\"; width: 400; label: \"Categoría\"; searchKey: \"id\";\n"
                    "   items: [{ id: 1, name: \"Bebidas\" }, { id: 2, name: \"Lácteos\" }] }\n"
                    " TextFieldTheme { objectName: \"after\"; width: 400; label: \"Precio\" }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *field = scene.find(QStringLiteral("field"));
        auto *input = scene.find(QStringLiteral("searchInput"));
        QVERIFY(field && input);
        // Gives the editing item inside one of the two neighbouring text fields, which is where
        // the focus arrives.
        const auto editorOf = [&](const char *name) { return scene.find(QString::fromLatin1(name))->property("editor").value<QQuickItem *>(); };
        input->forceActiveFocus();
        typeText(scene.window(), "b");
        QTRY_VERIFY(field->property("listOpen").toBool());
        // Down highlights the first row, since none is highlighted when the list opens, and Enter
        // takes it. The field gives up the focus with the choice, so Tab starts from a state in
        // which no input has it.
        QTest::keyClick(scene.window(), Qt::Key_Down);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(!input->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QTRY_VERIFY(editorOf("after")->property("inputFocus").toBool());
        // and back: Shift+Tab after a choice goes to the field before
        scene.click(input); // a press into the field shows the rows again
        QTRY_VERIFY(field->property("listOpen").toBool());
        // The choice is made a second time, because the Tab above has moved the focus on.
        // Shift+Tab needs the same starting point.
        QTest::keyClick(scene.window(), Qt::Key_Down);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(!input->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(editorOf("before")->property("inputFocus").toBool());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // One highlight, the row Enter takes: a list that opens under a resting pointer highlights
    // nothing (Enter submits the text); the pointer moved over a row highlights it, and Enter
    // takes that row.
    void searchFieldEnterTakesTheRowThePointerHighlights()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 600; height: 500\n"
                    " property var chosen: null\n property string submitted: \"\"\n"
                    " TextController { id: t }\n"
                    " CustomSearchField { objectName: \"field\"; x: 10; y: 10; width: 400; label: \"Producto\";\n"
                    "   controller: t; searchKey: \"UPC\";\n"
                    "   items: [{ id: 1, name: \"Café\", UPC: \"750\" }, { id: 2, name: \"Té\", UPC: \"751\" }]\n"
                    "   onSelected: (e) => parent.chosen = e\n"
                    "   onSubmit: (text) => parent.submitted = text }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *field = scene.find(QStringLiteral("field"));
        auto *input = scene.find(QStringLiteral("searchInput"));
        QVERIFY(field && input);
        auto *list = field->findChild<QObject *>(QStringLiteral("suggestionPopup"));
        QVERIFY(list);
        // the pointer rests where the second row will show
        const QPointF secondRow(field->width() / 2, field->height() + 2 + 51 + 25);
        // The pointer is placed before the list exists, so the list opens beneath it without any
        // movement.
        QTest::mouseMove(scene.window(), field->mapToScene(secondRow).toPoint());
        input->forceActiveFocus();
        QTRY_VERIFY(field->property("listOpen").toBool());
        QTRY_VERIFY(scene.find(QStringLiteral("suggestionRow1")));
        QQuickItem *listView = scene.find(QStringLiteral("suggestionList"));
        QVERIFY(listView);
        // -1 means that no row is highlighted. A view that took the resting pointer for a choice
        // would show 1 here.
        QCOMPARE(listView->property("currentIndex").toInt(), -1);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(scene.root()->property("submitted").toString(), QString());
        // The chosen entry is still null: Enter went to the text and did not take the row under
        // the pointer.
        QVERIFY(scene.root()->property("chosen").isNull());
        // the pointer moved over the second row: it shows highlighted, and Enter takes it
        if (!field->property("listOpen").toBool())
            scene.click(input);
        QTRY_VERIFY(field->property("listOpen").toBool());
        QQuickItem *row = nullptr;
        // The row is looked up again at each try, because the rows are created when the list opens
        // and an earlier pointer may belong to a row that is gone.
        QTRY_VERIFY((row = scene.find(QStringLiteral("suggestionRow1"))) != nullptr);
        // Several moves and not a single one, because it is the movement across the row that
        // highlights it.
        for (const qreal x : {20, 30, 40})
            QTest::mouseMove(scene.window(), row->mapToScene(QPointF(x, row->height() / 2)).toPoint());
        QTRY_COMPARE(listView->property("currentIndex").toInt(), 1);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(scene.root()->property("chosen").toMap().value("id").toInt(), 2);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // A row built by the caller gets its entry and, when its root asks for one, the caller's state.
    void searchFieldHandsItsRowsTheirEntryAndState()
    {
        // The component given by the caller declares two properties, entry and screenState, and
        // sets neither to a useful value. Both have to be filled in by the field for each row it
        // builds.
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 600; height: 500\n"
                    " QtObject { id: owner; objectName: \"owner\" }\n"
                    " TextController { id: t }\n"
                    " CustomSearchField { objectName: \"field\"; x: 10; y: 10; width: 400; label: \"Producto\";\n"
                    "   controller: t; itemState: owner; items: [{ id: 1, name: \"Café\" }]\n"
                    "   itemBuilder: Component { Item { objectName: \"built\"; property var entry;"
                    " property QtObject screenState: null } } }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *input = scene.find(QStringLiteral("searchInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        QQuickItem *built = nullptr;
        QTRY_VERIFY((built = scene.find(QStringLiteral("built"))) != nullptr);
        QCOMPARE(built->property("entry").toMap().value("name").toString(), QString::fromUtf8("Café"));
        // Compares the objects themselves: the row gets the very object that was given as
        // itemState, not a copy.
        QCOMPARE(built->property("screenState").value<QObject *>(), scene.find<QObject>(QStringLiteral("owner")));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // A screen's own field state: its lookup answers what the user types, Enter and a tap reach
    // its handlers, with the entry as JSON.
    void searchFieldOfAScreenState()
    {
        test::WarningCollector warnings;
        // The state and its controller are declared before the scene and are destroyed after it,
        // so the field never outlives the state it was handed.
        CustomSearchFieldState owned;
        TextController text;
        owned.setController(&text);
        QStringList asked;
        owned.setLookup([&asked](QString q, int limit) -> QCoro::Task<Entries> {
            asked << q;
            // A short real delay, so that the answer arrives through the event loop, after control
            // has gone back to the scene.
            co_await QCoro::sleepFor(5ms);
            Entries out;
            // Keeps to the limit that was asked for and gives three rows at most. The ids start at
            // a million, which makes a change of number format visible in the check of the chosen
            // id.
            for (int i = 0; i < std::min(limit, 3); ++i)
                out.push_back(record(1000000 + i, QStringLiteral("Cliente %1 %2").arg(q).arg(i)));
            co_return out;
        });
        std::vector<Json> chosen;
        owned.setOnSelected([&](const Json &e) { chosen.push_back(e); });
        QStringList submitted;
        owned.setOnSubmit([&](const QString &t) { submitted << t; });
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 600; height: 500\n property QtObject owned\n"
                    " CustomSearchField { objectName: \"field\"; x: 10; y: 10; width: 400; label: \"Cliente\";\n"
                    "   fieldState: parent.owned } }",
                    {{"owned", QVariant::fromValue<QObject *>(&owned)}});
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *input = scene.find(QStringLiteral("searchInput"));
        QVERIFY(input);
        // The label written in QML ends up in the state that came from outside, so the screen need
        // not set it twice.
        QCOMPARE(owned.label(), QStringLiteral("Cliente"));
        scene.click(input);
        QTRY_COMPARE(owned.suggestions()->count(), 3);
        // Opening the list asks once, with an empty text.
        QCOMPARE(asked, QStringList{""});
        typeText(scene.window(), "Ab");
        // The lookup gets "ab" in small letters while the controller keeps "Ab". value(0) gives an
        // empty string while there are no rows, which makes it usable in a check that is repeated.
        QTRY_COMPARE(namesOf(owned.suggestions()).value(0), QStringLiteral("Cliente ab 0"));
        QCOMPARE(text.text(), QStringLiteral("Ab"));
        QTest::keyClick(scene.window(), Qt::Key_Return);
        // Enter hands over the text as typed. No exact keys are set here, so nothing is looked up
        // as a code.
        QTRY_COMPARE(submitted, QStringList{"Ab"});
        auto *row = scene.find(QStringLiteral("suggestionRow1"));
        QVERIFY(row);
        scene.click(row);
        QTRY_COMPARE(chosen.size(), std::size_t(1));
        // The id arrives as the integer it was in the lookup's record, not as a floating-point
        // number.
        QCOMPARE(chosen.front()["id"], Json(1000001));
        QCOMPARE(text.text(), QStringLiteral("Cliente ab 1"));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void searchFieldControllerOutlivesItsField()
    {
        // Outlives the scene on purpose: the field goes at the end of the block, and the
        // controller has to notice that by itself, with no call to unbind it.
        CustomSearchFieldController handle;
        {
            Scene scene("import QtQuick\nimport Velk.Core\nCustomSearchField { label: \"X\" }");
            QVERIFY2(scene.ok(), qPrintable(scene.errors()));
            handle.bindField(scene.root());
            QVERIFY(handle.isBound());
        }
        QVERIFY(!handle.isBound());
        handle.requestFocus(); // nothing happens
    }

    // --- searchable drop-down ---

    void dropdownSelectedEntry_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("name"); // empty: none
        QTest::newRow("integer id") << QVariant(2) << "Dos";
        // Numbers are compared by value, so 2 and 2.0 are the same id. The text "2" two rows
        // further down is not a number and selects nothing.
        QTest::newRow("same number as double") << QVariant(2.0) << "Dos";
        QTest::newRow("large id") << QVariant(qint64(1000000000123)) << "Grande";
        QTest::newRow("text is not a number") << QVariant("2") << "";
        QTest::newRow("none") << QVariant() << "";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "";
        QTest::newRow("no entry carries it") << QVariant(99) << "";
    }
    void dropdownSelectedEntry()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, name);
        // Two entries share the id 2. The first one wins, which the expected name "Dos" shows.
        const QVariantList items{entry(1, "Uno"), entry(2, "Dos"), entry(2, "Dos otra vez"),
                                 entry(qint64(1000000000123), "Grande")};
        const auto selected = SearchableDropdownState::selectedEntry(items, QStringLiteral("id"), value);
        QCOMPARE(selected ? selected->value("name").toString() : QString(), name);
    }

    void dropdownFilter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty") << "" << QStringList{"Ana", "Juan", "Pedro", "ANDRES"};
        // Finds the letters anywhere in the name and in any case, and keeps the order of the
        // items.
        QTest::newRow("two letters any case") << "aN" << QStringList{"Ana", "Juan", "ANDRES"};
        QTest::newRow("no match") << "zz" << QStringList{};
    }
    void dropdownFilter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        const QVariantList items{entry(1, "Ana"), entry(2, "Juan"), entry(3, "Pedro"), entry(4, "ANDRES")};
        QCOMPARE(namesOfEntries(SearchableDropdownState::filter(items, search)), names);
    }

    void dropdownSearchAppliesAfterTheDelay()
    {
        SearchableDropdownState state;
        QCOMPARE(state.searchDelayMs(), 1000);
        state.setItems({entry(1, "Ana"), entry(2, "Beto"), entry(3, "Mariana")});
        state.open();
        QCOMPARE(state.listedItems().size(), 3);
        // The second text replaces the first before its pause is over, so "a" is never applied;
        // Beto, who would not match "AN" either, is gone only after the pause.
        state.setSearchText(QStringLiteral("a"));
        state.setSearchText(QStringLiteral("AN"));
        QCOMPARE(state.listedItems().size(), 3); // nothing yet
        // The drop-down waits a full second before it filters, so the wait has an explicit limit.
        QTRY_COMPARE_WITH_TIMEOUT(namesOfEntries(state.listedItems()), (QStringList{"Ana", "Mariana"}), velk::test::kEventWaitMs);
        state.setSearchText(QString());
        QTRY_COMPARE_WITH_TIMEOUT(state.listedItems().size(), 3, velk::test::kEventWaitMs);
        // reopening starts with an empty search
        state.setSearchText(QStringLiteral("zz"));
        // Opening again drops the text and also the filter that was still waiting for its pause.
        // If "zz" were applied later, the list would end up empty.
        state.open();
        QCOMPARE(state.searchText(), QString());
        QCOMPARE(state.listedItems().size(), 3);
    }

    void dropdownFollowsTheCallerOnlyOnANewEntry()
    {
        SearchableDropdownState state;
        state.setItems({entry(1, "Uno"), entry(2, "Dos"), entry(3, "Tres")});
        state.setValue(1);
        QCOMPARE(state.shownEntry().value("name").toString(), QStringLiteral("Uno"));
        // the user's choice shows at once and gives the value
        QCOMPARE(state.choose(entry(2, "Dos")), QVariant(2));
        QCOMPARE(state.shownEntry().value("name").toString(), QStringLiteral("Dos"));
        // a redraw with the same selected entry keeps the choice shown
        state.setItems({entry(1, "Uno"), entry(2, "Dos"), entry(3, "Tres")});
        // The owner still says 1 although the user has chosen 2. Setting the same value again is
        // no new decision, so the choice stays visible.
        state.setValue(1);
        QCOMPARE(state.shownEntry().value("name").toString(), QStringLiteral("Dos"));
        // another selected entry is followed
        state.setValue(3);
        QCOMPARE(state.shownEntry().value("name").toString(), QStringLiteral("Tres"));
        // A value that no entry carries clears what is shown, instead of leaving the last entry in
        // place.
        state.setValue(99);
        QVERIFY(!state.hasShownEntry());
    }

    void dropdownByCode()
    {
        SearchableDropdownState state;
        // The entries have no id here. The value key tells which field identifies them, and a text
        // works for that as well as a number.
        state.setValueKey(QStringLiteral("code"));
        const QVariantMap complete{{"code", "CO"}, {"name", "Completar"}};
        state.setItems({QVariantMap{{"code", "VO"}, {"name", "Anular"}}, complete});
        state.setValue(QStringLiteral("CO"));
        QCOMPARE(state.shownEntry().value("name").toString(), QStringLiteral("Completar"));
        QCOMPARE(state.choose(complete), QVariant(QStringLiteral("CO")));
    }

    void dropdownInQml()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem {\n width: 600; height: 600\n"
                    " property var got: []\n property bool on: true\n"
                    " SearchableDropdown { objectName: \"dd\"; x: 10; y: 10; width: 300; label: \"Rol\"; enabled: parent.on;\n"
                    "   items: [{ id: 1, name: \"Cajero\" }, { id: 2, name: \"Admin\" }]; value: 99;\n"
                    "   onChanged: (v) => parent.got = parent.got.concat([v]) }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *dd = scene.find(QStringLiteral("dd"));
        // The value 99 belongs to neither item, so the closed field starts without a text.
        QCOMPARE(scene.find(QStringLiteral("dropdownText"))->property("text").toString(), QString());
        scene.click(scene.find(QStringLiteral("dropdownField")));
        QTRY_VERIFY(dd->property("isOpen").toBool());
        QTRY_VERIFY(scene.find(QStringLiteral("dropdownRow1")));
        scene.click(scene.find(QStringLiteral("dropdownRow1")));
        QTRY_VERIFY(!dd->property("isOpen").toBool());
        QCOMPARE(scene.root()->property("got").toList(), QVariantList{2});
        // The handler only records the value and leaves the property at 99. The field shows the
        // user's choice all the same.
        QCOMPARE(scene.find(QStringLiteral("dropdownText"))->property("text").toString(), QStringLiteral("Admin"));
        // disabled: a tap does nothing (an opening list shows from the tap on, before it is
        // fully open)
        auto *popup = dd->findChild<QObject *>(QStringLiteral("dropdownPopup"));
        QVERIFY(popup);
        // The popup may still be closing when isOpen is already false. Without this wait the check
        // after the next tap could see the old popup and take it for a new one.
        QTRY_VERIFY(!popup->property("visible").toBool());
        scene.root()->setProperty("on", false);
        scene.click(scene.find(QStringLiteral("dropdownField")));
        QVERIFY(!popup->property("visible").toBool());
        QVERIFY(!dd->property("isOpen").toBool());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // Keys only: Tab reaches the closed drop-down between the fields around it; Enter opens it,
    // Down and Up move the highlight, Enter takes the highlighted entry and leaves the keys on
    // the field; Escape closes it with nothing chosen; with a search box, Down goes from the box
    // to the list.
    void dropdownByKeyboard()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport QtQuick.Layouts\nimport Velk.Core\nItem {\n width: 600; height: 600\n"
                    " property var got: []\n"
                    " TextController { id: first }\n TextController { id: last }\n"
                    " ColumnLayout { width: 320\n"
                    "  TextFieldTheme { objectName: \"before\"; Layout.fillWidth: true; controller: first; label: \"Nombre\" }\n"
                    "  SearchableDropdown { objectName: \"dd\"; Layout.fillWidth: true; label: \"Tipo\";\n"
                    "   items: [{ id: 1, name: \"Uno\" }, { id: 2, name: \"Dos\" }, { id: 3, name: \"Tres\" }]; value: 1;\n"
                    "   onChanged: (v) => { parent.parent.got = parent.parent.got.concat([v]); value = v } }\n"
                    "  SearchableDropdown { objectName: \"searching\"; Layout.fillWidth: true; label: \"Grupo\"; showSearchBox: true;\n"
                    "   items: [{ id: 7, name: \"Siete\" }, { id: 8, name: \"Ocho\" }];\n"
                    "   onChanged: (v) => parent.parent.got = parent.parent.got.concat([v]) }\n"
                    "  TextFieldTheme { objectName: \"after\"; Layout.fillWidth: true; controller: last; label: \"Notas\" }\n"
                    " }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *dd = scene.find(QStringLiteral("dd"));
        auto *searching = scene.find(QStringLiteral("searching"));
        // The text fields are asked for their editors, while the drop-downs hold the focus
        // themselves. The checks below therefore read inputFocus on the former and
        // hasActiveFocus() on the latter.
        auto *before = scene.find(QStringLiteral("before"))->property("editor").value<QQuickItem *>();
        auto *after = scene.find(QStringLiteral("after"))->property("editor").value<QQuickItem *>();
        QVERIFY(dd && searching && before && after);
        QWindow *w = scene.window();
        QMetaObject::invokeMethod(before, "focusInput");
        QTest::keyClick(w, Qt::Key_Tab);
        QVERIFY(dd->hasActiveFocus());
        // Enter opens with the chosen entry highlighted; Down, Down, Up: the second; Enter takes it
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(dd->property("isOpen").toBool());
        // The highlight starts on the chosen first entry: two steps down lead to the third, one
        // step up to the second, so Enter gives 2.
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Up);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(!dd->property("isOpen").toBool());
        QCOMPARE(scene.root()->property("got").toList(), QVariantList{2});
        QCOMPARE(scene.find(QStringLiteral("dropdownText"))->property("text").toString(), QStringLiteral("Dos"));
        QVERIFY(dd->hasActiveFocus());
        // Space opens too; Escape closes with nothing chosen, the keys still on the field
        QTest::keyClick(w, Qt::Key_Space);
        QTRY_VERIFY(dd->property("isOpen").toBool());
        // The highlight moves before Escape, to show that moving it chooses nothing. The list of
        // reported values stays the same.
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!dd->property("isOpen").toBool());
        QCOMPARE(scene.root()->property("got").toList(), QVariantList{2});
        QVERIFY(dd->hasActiveFocus());
        // the next Tab: the drop-down with a search box; Down from the box into the list
        QTest::keyClick(w, Qt::Key_Tab);
        QVERIFY(searching->hasActiveFocus());
        // Down is a third key that opens a closed drop-down, besides Enter and Space.
        QTest::keyClick(w, Qt::Key_Down);
        QTRY_VERIFY(searching->property("isOpen").toBool());
        // The search box has the keys after opening. The first Down goes into the list, the second
        // moves to its second row, so Enter gives 8.
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(!searching->property("isOpen").toBool());
        QCOMPARE(scene.root()->property("got").toList(), (QVariantList{2, 8}));
        QTest::keyClick(w, Qt::Key_Tab);
        QVERIFY(after->property("inputFocus").toBool());
        // The way back leads to the second drop-down, so a drop-down is a stop in both directions.
        QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(searching->hasActiveFocus());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // The sentence is put together from the label, which is why the control needs one even when
    // there are no items.
    void dropdownEmptyListSaysNotFound()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem { width: 500; height: 500\n"
                    " SearchableDropdown { objectName: \"dd\"; width: 300; label: \"Ciudad\"; items: [] } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        scene.click(scene.find(QStringLiteral("dropdownField")));
        // The message may exist before the list is open, so finding it proves nothing yet. The
        // wait for it to be visible does.
        auto *empty = scene.find(QStringLiteral("dropdownEmpty"));
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->property("text").toString(), QStringLiteral("Ciudad no encontrado"));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // --- category filter sheet ---

    void categorySheet_data()
    {
        QTest::addColumn<QStringList>("taps"); // objectNames tapped in order
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QList<qint64>>("chosen");
        // Nothing is toggled, so the answer is the selection the sheet was opened with, including
        // 42, which has no row.
        QTest::newRow("apply at once") << QStringList{"applyButton"} << true << QList<qint64>{2, 3, 42};
        // Row 0 adds id 1 and row 1 removes id 2. Row 3 is the category without an id, and a tap
        // on it changes nothing, which leaves 1, 3 and 42.
        QTest::newRow("toggle and apply")
            << QStringList{"categoryRow0", "categoryRow1", "categoryRow3", "applyButton"} << true
            << QList<qint64>{1, 3, 42};
        QTest::newRow("unselect all and apply")
            << QStringList{"categoryRow1", "categoryRow2", "applyButton"} << true << QList<qint64>{42};
        // A change made before the cancel must not get out: the caller receives no set at all, not
        // the old one and not the changed one.
        QTest::newRow("cancel") << QStringList{"categoryRow0", "cancelButton"} << false << QList<qint64>{};
        QTest::newRow("tap above the sheet") << QStringList{"categoryRow0", "sheetOutside"} << false
                                             << QList<qint64>{};
    }
    void categorySheet()
    {
        QFETCH(QStringList, taps);
        QFETCH(bool, answered);
        QFETCH(QList<qint64>, chosen);
        test::WarningCollector warnings;
        // The dialogs need a host that shows them. The sheet is not created by the test but
        // appears in this scene once it is pending.
        Scene host("import QtQuick\nimport Velk.Core\nDialogHost { width: 900; height: 700 }");
        QVERIFY2(host.ok(), qPrintable(host.errors()));
        const QVariantList categories{entry(1, "Bebidas"), entry(2, "Snacks"), entry(3, "<b>Lácteos</b>"),
                                      QVariantMap{{"name", "Sin id"}}};
        // 42 is no listed category: it stays in the selection
        const QSet<qint64> selected{2, 3, 42};
        // The call starts the dialog and returns a task. Its result is collected further down,
        // after the taps that produce it.
        auto sheet = showCategoryFilterSheet(this, categories, selected);
        QTRY_COMPARE(Dialogs::instance().pendingKinds(), QStringList{"CategoryFilterSheet"});
        QTRY_VERIFY(host.find(QStringLiteral("applyButton")));
        QVERIFY(QQuickTest::qWaitForPolish(host.window(), velk::test::kEventWaitMs)); // the sheet laid out where it is tapped
        for (const QString &name : taps) {
            QQuickItem *item = host.find(name);
            QVERIFY2(item, qPrintable(name));
            // The area around the sheet is tapped near its top left corner, above the sheet. The
            // buttons and rows are tapped in their centre.
            host.click(item, name == u"sheetOutside" ? QPointF(20, 20) : QPointF(-1, -1));
        }
        const auto result = test::run(std::move(sheet));
        // An empty result means dismissed and is different from an applied empty selection.
        QCOMPARE(result.has_value(), answered);
        if (answered)
            QCOMPARE(*result, QSet<qint64>(chosen.begin(), chosen.end()));
        QCOMPARE(selected, (QSet<qint64>{2, 3, 42}));
        QVERIFY(Dialogs::instance().pendingKinds().isEmpty());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void categorySheetThroughDialogs()
    {
        // Answered without a view: the answer's ids make the set; a dismissal gives none.
        auto applied = showCategoryFilterSheet(nullptr, {entry(5, "A")}, {5});
        // The dialog is pending as soon as the call has returned, with no event loop in between,
        // so its state can be taken from the top of the stack.
        auto top = Dialogs::instance().top();
        QVERIFY(top);
        auto *state = qobject_cast<CategoryFilterSheetState *>(top->state);
        QVERIFY(state);
        QVERIFY(state->isSelected(5));
        // Removes 5 and then adds 6, an id that is not among the categories given. The state keeps
        // a set of ids and does not compare them with the list.
        state->toggle(5);
        state->toggle(6);
        state->toggle(QVariant()); // no id: nothing
        // The answer names the dialog by its handle, and its list of ids is turned into the set
        // that the caller gets.
        Dialogs::instance().answer(top->handle, state->selectedIds());
        QCOMPARE(test::run(std::move(applied)), std::optional<QSet<qint64>>(QSet<qint64>{6}));

        auto dismissed = showCategoryFilterSheet(nullptr, {entry(5, "A")}, {5});
        Dialogs::instance().dismiss();
        QCOMPARE(test::run(std::move(dismissed)), std::nullopt);
    }

    // --- display controls ---

    void buttonPrimaryRunsOnlyWhenActive_data()
    {
        // A button runs its action only when it is enabled and has one. The rows leave out one
        // condition at a time.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("runs");
        QTest::newRow("active") << true << true << true;
        QTest::newRow("no action") << true << false << false;
        QTest::newRow("not enabled") << false << true << false;
    }
    void buttonPrimaryRunsOnlyWhenActive()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, withAction);
        QFETCH(bool, runs);
        test::WarningCollector warnings;
        // The snippet is put together as text because the action has to be either a function or
        // the literal null in the QML itself.
        Scene scene(QByteArray("import QtQuick\nimport Velk.Core\nItem { width: 400; height: 200\n property int runs: 0\n"
                               " ButtonPrimary { objectName: \"b\"; text: \"Guardar\"; enabled: ")
                    + (enabled ? "true" : "false") + "; onPressed: "
                    + (withAction ? "() => parent.runs++" : "null") + " } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *button = scene.find(QStringLiteral("b"));
        scene.click(button);
        QTRY_COMPARE(scene.root()->property("runs").toInt(), runs ? 1 : 0);
        // Both inactive cases look alike: a button without an action is as pale as one that is
        // disabled.
        QTRY_COMPARE(button->opacity(), runs ? 1.0 : 0.5);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void buttonLoadingIgnoresTaps()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nButtonLoading { width: 200; fullWidth: true }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        // The button shows that work is going on and offers no action. The tap must pass without
        // effect and without a warning about a handler that does not exist.
        scene.click(scene.root());
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void animatedActionButton()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem { width: 300; height: 200\n property int runs: 0\n"
                    " property bool busy: true\n"
                    " AnimatedActionButton { objectName: \"b\"; x: 50; y: 50; height: 48; icon: \"refresh\";\n"
                    "   tooltip: \"Sincronizar\"; isLoading: parent.busy; onPressed: () => parent.runs++ } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *button = scene.find(QStringLiteral("b"));
        auto *icon = scene.find(QStringLiteral("actionIcon"));
        // Only the height is set in the snippet. The button takes the same width, which also makes
        // (24, 24) its centre.
        QCOMPARE(button->width(), 48.0);
        QTRY_VERIFY(icon->rotation() != 0);
        scene.root()->setProperty("busy", false);
        // Checked without a wait: the icon must be upright as soon as the loading ends, not stay
        // at the angle where the turning stopped.
        QCOMPARE(icon->rotation(), 0.0);
        // a press released outside does not run the action
        const QPoint inside = button->mapToScene(QPointF(24, 24)).toPoint();
        // Press, move and release are sent one by one, since a single click could not end in
        // another place than it began.
        QTest::mousePress(scene.window(), Qt::LeftButton, {}, inside);
        QTest::mouseMove(scene.window(), QPoint(280, 180));
        QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, QPoint(280, 180));
        QCOMPARE(scene.root()->property("runs").toInt(), 0);
        scene.click(button);
        QTRY_COMPARE(scene.root()->property("runs").toInt(), 1);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // A single-line field keeps one line: each line break or tab of what is pasted becomes one
    // space (a Windows line end is one break); nothing else changes.
    void singleLineText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << QStringLiteral("QA Pegado") << QStringLiteral("QA Pegado");
        QTest::newRow("line break and tab") << QStringLiteral("QA Pegado Linea1\nLinea2\tTab")
                                            << QStringLiteral("QA Pegado Linea1 Linea2 Tab");
        // The two characters of a Windows line end give one space. Two line breaks in a row, in
        // the row below, give two.
        QTest::newRow("Windows line end") << QStringLiteral("Calle 50\r\nLocal 3") << QStringLiteral("Calle 50 Local 3");
        QTest::newRow("two breaks, a lone CR") << QStringLiteral("a\n\nb\rc") << QStringLiteral("a  b c");
        QTest::newRow("Unicode separators, NEL, VT, FF")
            << QString::fromUtf8("a\u2028b\u2029c\u0085d\ve\ff") << QStringLiteral("a b c d e f");
        // The text is not trimmed: a break at the start or end becomes a space like any other.
        QTest::newRow("ends") << QStringLiteral("\nAna\t") << QStringLiteral(" Ana ");
        QTest::newRow("accents and emoji stay") << QString::fromUtf8("Ñandú 😀") << QString::fromUtf8("Ñandú 😀");
    }
    void singleLineText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(velk::singleLineText(typed), kept);
        // holdsLineBreaks() has to be true exactly when singleLineText() would change something.
        // That includes a tab, despite the name.
        QCOMPARE(holdsLineBreaks(typed), typed != kept);
    }

    // What is pasted into each kind of single-line field (a plain field, a one-line field, the
    // search field with suggestions, a drop-down's search box) holds one line; the comment field
    // keeps its lines.
    void pastedLinesBecomeOneLine()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nColumn { width: 400; spacing: 8\n"
                    " TextController { id: a; objectName: \"a\" }\n"
                    " TextController { id: b; objectName: \"b\" }\n"
                    " TextController { id: c; objectName: \"c\" }\n"
                    " TextController { id: d; objectName: \"d\" }\n"
                    " TextFieldTheme { objectName: \"plain\"; width: 400; controller: a; label: \"Nombre\" }\n"
                    " TextFieldTheme { objectName: \"oneLine\"; width: 400; controller: b; label: \"Clave\"; maxLines: 1 }\n"
                    " TextFieldComments { objectName: \"comments\"; width: 400; controller: c; label: \"Notas\" }\n"
                    " CustomSearchField { objectName: \"search\"; width: 400; label: \"Producto\"; controller: d; searchKey: \"UPC\" }\n}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        const QString pasted = QStringLiteral("QA Pegado Linea1\nLinea2\tTab");
        const QString oneLine = QStringLiteral("QA Pegado Linea1 Linea2 Tab");
        QGuiApplication::clipboard()->setText(pasted);
        // Makes sure that the clipboard gives the text back before the first paste is sent.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), pasted);
        // Text fields offer an editor that can be focused by name. The search field has none under
        // that property, so its input is looked up in the scene, which holds only one.
        const auto pasteInto = [&](const char *field) {
            QQuickItem *f = scene.find(QString::fromLatin1(field));
            QQuickItem *editor = f ? f->property("editor").value<QQuickItem *>() : nullptr;
            if (editor)
                QMetaObject::invokeMethod(editor, "focusInput");
            else if (auto *input = scene.find(QStringLiteral("searchInput")))
                input->forceActiveFocus();
            QTest::keySequence(scene.window(), QKeySequence::Paste);
        };
        pasteInto("plain");
        QCOMPARE(scene.find<TextController>(QStringLiteral("a"))->text(), oneLine);
        // shown on one line too, the caret after what was pasted
        QQuickItem *plainEditor = scene.find(QStringLiteral("plain"))->property("editor").value<QQuickItem *>();
        QCOMPARE(plainEditor->property("lineCount").toInt(), 1);
        // The caret is counted in the text as it was changed, not as it was pasted.
        QCOMPARE(plainEditor->property("cursorPosition").toInt(), int(oneLine.size()));
        pasteInto("oneLine");
        QCOMPARE(scene.find<TextController>(QStringLiteral("b"))->text(), oneLine);
        pasteInto("comments");
        // The comment field receives the same clipboard text and keeps both the line break and the
        // tab.
        QCOMPARE(scene.find<TextController>(QStringLiteral("c"))->text(), pasted);
        pasteInto("search");
        QCOMPARE(scene.find<TextController>(QStringLiteral("d"))->text(), oneLine);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    // Tab reaches the switch, a ring shows it holds the keyboard, and Space or Enter flips it as
    // a tap does (the owner keeps the value).
    void glassSwitchByKeyboard()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nRow { width: 300; height: 100\n property var got: []\n"
                    " TextFieldTheme { objectName: \"before\"; width: 200; label: \"Usuario\" }\n"
                    " GlassSwitch { objectName: \"s\"; value: false; onChanged: (v) => parent.got = parent.got.concat([v]) } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *sw = scene.find(QStringLiteral("s"));
        auto *ring = scene.find(QStringLiteral("glassFocusRing"));
        QVERIFY(sw && ring);
        QMetaObject::invokeMethod(scene.find(QStringLiteral("before"))->property("editor").value<QQuickItem *>(), "focusInput");
        QVERIFY(!ring->isVisible());
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QTRY_VERIFY(sw->hasActiveFocus());
        QVERIFY(ring->isVisible());
        QTest::keyClick(scene.window(), Qt::Key_Space);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        // Both keys report true. The handler does not store the value, so the switch is still off
        // at the second key and asks for the same change again.
        QCOMPARE(scene.root()->property("got").toList(), (QVariantList{true, true}));
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void glassSwitchReportsWithoutKeeping()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem { width: 200; height: 100\n property var got: []\n"
                    " GlassSwitch { objectName: \"s\"; value: false; onChanged: (v) => parent.got = parent.got.concat([v]) } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *sw = scene.find(QStringLiteral("s"));
        scene.click(sw);
        QTRY_COMPARE(scene.root()->property("got").toList(), QVariantList{true});
        scene.click(sw); // no double click: see Scene::click
        // The second tap reports true once more, because the switch does not remember the first.
        // An owner has to set the value to see it move.
        QTRY_COMPARE(scene.root()->property("got").toList(), (QVariantList{true, true}));
        QCOMPARE(sw->property("value").toBool(), false);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void paginationText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        // The page is counted from zero in the property and from one in the text: currentPage 0
        // shows as page 1.
        QTest::newRow("es") << "es" << QString::fromUtf8("Página 1 de 3");
        QTest::newRow("en") << "en" << "Page 1 of 3";
    }
    void paginationText()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        Localization::instance().setLanguage(language);
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem { width: 400; height: 100\n property int next: 0\n"
                    " CustomPagination { currentPage: 0; totalPages: 3; onNext: () => parent.next++ } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        QCOMPARE(scene.find(QStringLiteral("pageText"))->property("text").toString(), text);
        auto *previous = scene.find(QStringLiteral("previousPage"));
        auto *next = scene.find(QStringLiteral("nextPage"));
        // The first page has nothing before it. The tap on this button below must do nothing,
        // although the snippet gives it no handler.
        QVERIFY(!previous->isEnabled());
        QVERIFY(next->isEnabled());
        scene.click(previous);
        scene.click(next);
        QTRY_COMPARE(scene.root()->property("next").toInt(), 1);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void shimmerListBars_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<double>("height");
        // Without a count there are five bars. Each one takes its height of 80 and the spacing
        // after it, the last included, so the total is 5 x 96 = 480.
        QTest::newRow("default five") << "null" << 5 * (80.0 + 16);
        QTest::newRow("one bar") << "1" << 80.0 + 8;
    }
    void shimmerListBars()
    {
        // The count is a piece of QML text and not a number, so that the row can write null for a
        // count that was not given.
        QFETCH(QString, count);
        QFETCH(double, height);
        Scene scene(QByteArray("import QtQuick\nimport Velk.Core\nShimmerList { width: 300; itemCount: ") + count.toUtf8()
                    + "; spacing: " + (count == u"1" ? "8" : "16") + " }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        QCOMPARE(scene.root()->implicitHeight(), height);
    }

    void passwordFieldEye()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nItem { width: 400; height: 300\n property bool hide: true\n"
                    " TextController { id: pw; text: \"secreto\" }\n"
                    " TextFieldTheme { objectName: \"f\"; width: 300; controller: pw; label: \"Clave\";\n"
                    "   obscure: parent.hide; showSubIcon: true; maxLines: 4 } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        auto *field = scene.find(QStringLiteral("f"));
        // The input is looked up again for each check, so the test does not hold on to an item
        // that the field may have replaced when the hiding changes.
        auto input = [&] { return scene.find(QStringLiteral("textfieldInput")); };
        // Four lines are allowed in the snippet, but a hidden text is held to one.
        QCOMPARE(field->property("lineLimit").toInt(), 1);
        QCOMPARE(input()->property("echoMode").toInt(), 2); // TextInput.Password
        scene.click(scene.find(QStringLiteral("eyeToggle")));
        // 0 is TextInput.Normal: the characters are readable. The owner's obscure property is
        // still true; the eye only changes the field's own view of it.
        QTRY_COMPARE(input()->property("echoMode").toInt(), 0);
        QVERIFY(field->property("_textVisible").toBool());
        scene.click(scene.find(QStringLiteral("eyeToggle")));
        QTRY_COMPARE(input()->property("echoMode").toInt(), 2);
        // the owner lifts the hiding: four lines allowed again
        scene.root()->setProperty("hide", false);
        QCOMPARE(field->property("lineLimit").toInt(), 4);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void textFieldLineLimits()
    {
        test::WarningCollector warnings;
        Scene scene("import QtQuick\nimport Velk.Core\nColumn { width: 300\n"
                    " TextFieldTheme { objectName: \"plain\"; width: 300; label: \"A\" }\n"
                    " TextFieldTheme { objectName: \"multi\"; width: 300; label: \"B\"; inputType: \"multiline\" }\n"
                    " TextFieldComments { objectName: \"comments\"; width: 300; label: \"C\" } }");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        // A field without settings allows five lines, and the multiline type gives 0 in the next
        // check.
        QCOMPARE(scene.find(QStringLiteral("plain"))->property("lineLimit").toInt(), 5);
        QCOMPARE(scene.find(QStringLiteral("multi"))->property("lineLimit").toInt(), 0);
        auto *plain = scene.find(QStringLiteral("plain"));
        auto *comments = scene.find(QStringLiteral("comments"));
        const double oneLine = plain->implicitHeight();
        const double lineHeight = plain->property("_lineHeight").toDouble();
        // The comment field is taller than a plain one by three lines of text, so it shows four.
        // The height is computed from the field's own line height and does not depend on the font
        // of the machine.
        QCOMPARE(comments->implicitHeight(), oneLine + 3 * lineHeight);
        QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join('\n')));
    }

    void footerLine()
    {
        // With no version set at run time, the text comes from two macros of the build, which the
        // compiler joins with the literals around them.
        QCOMPARE(customFooterText(), QStringLiteral("velkanto.app  •  v" VELK_VERSION_NAME "+" VELK_BUILD_NUMBER));
        // A version set at run time replaces the one of the build completely, its build number
        // included.
        appVersion = QStringLiteral("2.3.4+9");
        QCOMPARE(customFooterText(), QString::fromUtf8("velkanto.app  •  v2.3.4+9"));
        Scene scene("import QtQuick\nimport Velk.Core\nCustomFooter {}");
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        QCOMPARE(scene.find(QStringLiteral("footerText"))->property("text").toString(),
                 QString::fromUtf8("velkanto.app  •  v2.3.4+9"));
    }

    // --- every control offscreen, in both themes ---

    void controlsLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<bool>("dark");
        // The first element names the QML type and the second the properties it is created with,
        // enough for the control to show its usual content.
        const QList<std::pair<QString, QVariantMap>> files{
            {"ControlsGallery", {}},
            {"ButtonPrimary", {{"text", "Guardar"}}},
            {"ButtonSecondary", {{"text", "Cancelar"}}},
            {"ButtonLoading", {}},
            {"AnimatedActionButton", {{"icon", "refresh"}, {"isLoading", true}}},
            {"GlassSwitch", {{"value", true}}},
            {"DocTypeChip", {{"name", "POS Order"}}},
            {"ShimmerList", {}},
            {"CustomPagination", {{"currentPage", 1}, {"totalPages", 4}}},
            {"Logo", {}},
            {"LogoPill", {}},
            {"CustomContainer", {{"maxWidth", 500}}},
            {"CustomFooter", {}},
            {"LoadingContainer", {}},
            {"TextFieldTheme", {{"label", "Nombre"}, {"icono", "person"}, {"showSubIcon", true}, {"obscure", true}}},
            {"TextFieldComments", {{"label", "Comentario"}}},
            {"SearchableDropdown", {{"label", "Rol"}, {"items", QVariantList{entry(1, "Cajero")}}, {"value", 1}}},
            {"CustomSearchField", {{"label", "Cliente"}, {"searchKey", "TaxID"}, {"allowCreate", true}}},
            {"FieldFrame", {{"label", "Campo"}}},
            {"BoxShadow", {{"blur", 12}}},
        };
        // Each control gives two rows, one for each theme, so a failure names both the control and
        // the theme.
        for (const auto &[type, props] : files) {
            QTest::newRow(qPrintable(type + " light")) << type << props << false;
            QTest::newRow(qPrintable(type + " dark")) << type << props << true;
        }
    }
    void controlsLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(QVariantMap, properties);
        QFETCH(bool, dark);
        // Set before the control is loaded, so that its first bindings already read the colours of
        // the theme in question.
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        const QStringList warnings = test::loadQmlOffscreen(type, properties, 100);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void categorySheetLoadsWithoutWarnings_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QVariantList>("categories");
        // The second category has no id, which the sheet must show without a warning.
        QTest::newRow("light") << false << QVariantList{entry(1, "Bebidas"), QVariantMap{{"name", "Sin id"}}};
        QTest::newRow("dark") << true << QVariantList{entry(1, "Bebidas")};
        QTest::newRow("no categories") << false << QVariantList{};
    }
    void categorySheetLoadsWithoutWarnings()
    {
        QFETCH(bool, dark);
        QFETCH(QVariantList, categories);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        // Lives on the stack and is passed as a plain pointer, so it has to stay until the load
        // below is finished.
        CategoryFilterSheetState state({1});
        // The sheet is loaded without a dialog host here, so its handle, its arguments and its
        // state are given by hand.
        const QVariantMap properties{{"handle", 1},
                                     {"args", QVariantMap{{"categories", categories}}},
                                     {"state", QVariant::fromValue<QObject *>(&state)}};
        const QStringList warnings = test::loadQmlOffscreen(QStringLiteral("CategoryFilterSheet"), properties, 100);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code that moc generates for it has to be
// included after the class, as the last line does. Without it the slots could not be found and the
// program would not link.
VELK_TEST_MAIN(TestControls)
#include "test_controls.moc"
