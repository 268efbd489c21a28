// A scan is its own input: keys that come as a scanner types them (a burst ending in Enter) go to
// the screen that takes scans, or typed into a text field that is not an amount, or are refused
// with a sentence; they never answer a dialog, press a button or land in an amount field. A
// person's keys and Enter reach the focused control as typed. The keys carry their own times
// (support/scan_keys.h), so the outcome never depends on the machine's speed.
#include "support/scan_keys.h"
#include "support/test_support.h"

#include "app/dialogs.h"
#include "app/localization.h"
#include "app/scan_input.h"
#include "app/toast_message.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQuickTest/quicktest.h>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls
Item {
    width: 600; height: 400
    property int accepted: 0
    property int amountAccepted: 0
    property int clicks: 0
    TextField { objectName: "text"; x: 10; y: 10; width: 300; onAccepted: parent.accepted++ }
    TextField { objectName: "amount"; x: 10; y: 70; width: 300; inputMethodHints: Qt.ImhFormattedNumbersOnly
                onAccepted: parent.amountAccepted++ }
    Button { objectName: "button"; x: 10; y: 130; text: "Aceptar"; onClicked: parent.clicks++ }
}
)";

QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

} // namespace

class TestScanInput : public QObject {
    Q_OBJECT
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> root;

    QQuickItem *item(const QString &name) const { return root->findChild<QQuickItem *>(name); }
    QString textOf(const QString &name) const { return item(name)->property("text").toString(); }

private slots:
    void initTestCase()
    {
        ScanInput::instance().install();
        Localization::instance().setLanguage(u"es"_s);
    }

    void init()
    {
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(u"qrc:/ScanScene.qml"_s));
        root.reset(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        window = std::make_unique<QQuickWindow>();
        window->resize(600, 400);
        qobject_cast<QQuickItem *>(root.get())->setParentItem(window->contentItem());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ToastMessage::instance().clearHistory();
    }

    void cleanup()
    {
        Dialogs::instance().dismissAll();
        root.reset();
        window.reset();
    }

    // The rule alone: a scanner's keys come within its gap of each other, a code has at least
    // its fewest characters, and its Enter too comes within the gap.
    void burstRule_data()
    {
        QTest::addColumn<QList<int>>("keyTimes"); // the characters' times, in ms
        QTest::addColumn<int>("enterTime");
        QTest::addColumn<bool>("scan");
        QTest::newRow("13 digits 4 ms apart") << QList<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48} << 52 << true;
        QTest::newRow("a slow scanner, 30 ms apart") << QList<int>{0, 30, 60, 90, 120} << 150 << true;
        QTest::newRow("at the gap itself") << QList<int>{0, 50, 100, 150} << 200 << true;
        QTest::newRow("three characters") << QList<int>{0, 4, 8} << 12 << false;
        QTest::newRow("a person, 150 ms apart") << QList<int>{0, 150, 300, 450, 600} << 750 << false;
        QTest::newRow("a person's Enter after a scanner's keys") << QList<int>{0, 4, 8, 12, 16} << 400 << false;
    }
    void burstRule()
    {
        QFETCH(QList<int>, keyTimes);
        QFETCH(int, enterTime);
        QFETCH(bool, scan);
        ScanBurst burst;
        bool broken = false;
        for (int t : keyTimes) {
            if (!burst.continues(quint64(t)))
                broken = true;
            burst.add(u"7"_s, quint64(t));
        }
        QCOMPARE(!broken && burst.endsScan(quint64(enterTime)), scan);
    }

    // What becomes of keys typed at the focused control, by a scanner or a person, with a screen
    // that takes scans or none, and with a dialog open or none.
    void keysReachWhatTheyMay_data()
    {
        QTest::addColumn<QString>("focus");    // the control that has the keyboard
        QTest::addColumn<QString>("keys");     // "scan:<code>", "person:<text>", "person+enter:<text>", "fast+enter:<text>", joined by "|"
        QTest::addColumn<bool>("taker");       // a screen takes scans
        QTest::addColumn<bool>("dialog");      // a dialog is open
        QTest::addColumn<QString>("text");     // what each field then holds
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("enters");       // Enter reaching the focused field
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("taken");    // the codes the screen took
        QTest::addColumn<QString>("said");     // the sentence's key, "" for none
        const QString code = u"7451000004551"_s;
        QTest::newRow("scan into a text field") << "text" << "scan:" + code << false << false << code << "" << 1 << 0 << "" << "";
        QTest::newRow("scan with a screen that takes it") << "text" << "scan:" + code << true << false << "" << "" << 0 << 0 << code << "";
        QTest::newRow("scan into an amount field") << "amount" << "scan:" + code << false << false << "" << "" << 0 << 0 << "" << "scanNotTakenHere";
        QTest::newRow("scan on a focused button") << "button" << "scan:" + code << false << false << "" << "" << 0 << 0 << "" << "scanNotTakenHere";
        QTest::newRow("scan on a focused button, a screen takes it") << "button" << "scan:" + code << true << false << "" << "" << 0 << 0 << code << "";
        QTest::newRow("scan while a dialog is open") << "text" << "scan:" + code << true << true << "" << "" << 0 << 0 << "" << "scanRefusedDialogOpen";
        QTest::newRow("a person's amount and Enter") << "amount" << "person+enter:30" << true << false << "" << "30" << 1 << 0 << "" << "";
        QTest::newRow("a person's long code and Enter") << "text" << "person+enter:" + code << true << false << code << "" << 1 << 0 << "" << "";
        QTest::newRow("three fast keys and Enter are typing") << "text" << "fast+enter:123" << true << false << "123" << "" << 1 << 0 << "" << "";
        QTest::newRow("a person's 30, then a scan") << "amount" << "person:30|scan:" + code << true << false << "" << "30" << 0 << 0 << code << "";
        QTest::newRow("two scans in a row") << "amount" << "scan:" + code + "|scan:7451000000119" << true << false << "" << "" << 0 << 0
                                            << code + ",7451000000119" << "";
    }
    void keysReachWhatTheyMay()
    {
        QFETCH(QString, focus);
        QFETCH(QString, keys);
        QFETCH(bool, taker);
        QFETCH(bool, dialog);
        QFETCH(QString, text);
        QFETCH(QString, amount);
        QFETCH(int, enters);
        QFETCH(int, clicks);
        QFETCH(QString, taken);
        QFETCH(QString, said);
        QObject owner;
        QStringList took;
        if (taker)
            ScanInput::instance().addTaker(&owner, [&took](const QString &scanned) {
                took << scanned;
                return true;
            });
        if (dialog)
            Dialogs::instance().open(u"ConfirmDialog"_s, {{u"title"_s, u"¿Completar la orden?"_s}});
        item(focus)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(item(focus)->hasActiveFocus());
        QString lastCode;
        for (const QString &part : keys.split(u'|')) {
            const QString kind = part.section(u':', 0, 0);
            const QString typed = part.section(u':', 1);
            if (kind == u"scan") {
                test::scanCode(window.get(), typed);
                lastCode = typed;
            } else if (kind == u"person") {
                test::typeAsPerson(window.get(), typed);
                QTRY_COMPARE(textOf(focus), typed); // the last key once its pause has passed
            } else if (kind == u"person+enter") {
                test::typeAsPerson(window.get(), typed, true);
            } else if (kind == u"fast+enter") {
                // a scanner's pace, but too short for a code
                const quint64 start = test::nextKeyTime(100);
                for (int i = 0; i < typed.size(); ++i) {
                    test::sendTimedKey(window.get(), QEvent::KeyPress, test::keyOf(typed[i]), QString(typed[i]), start + quint64(i) * 4);
                    test::sendTimedKey(window.get(), QEvent::KeyRelease, test::keyOf(typed[i]), QString(typed[i]), start + quint64(i) * 4 + 1);
                }
                test::sendTimedKey(window.get(), QEvent::KeyPress, Qt::Key_Return, u"\r"_s, start + quint64(typed.size()) * 4);
                test::sendTimedKey(window.get(), QEvent::KeyRelease, Qt::Key_Return, u"\r"_s, start + quint64(typed.size()) * 4 + 1);
            }
        }
        QCoreApplication::processEvents();
        QCOMPARE(textOf(u"text"_s), text);
        QCOMPARE(textOf(u"amount"_s), amount);
        QCOMPARE(root->property("accepted").toInt() + root->property("amountAccepted").toInt(), enters);
        QCOMPARE(root->property("clicks").toInt(), clicks);
        QCOMPARE(took.join(u','), taken);
        QCOMPARE(toastTexts(), said.isEmpty() ? QStringList() : QStringList{uiTextWith(said, u"code"_s, lastCode)});
        if (dialog)
            QCOMPARE(Dialogs::instance().count(), 1);
        ScanInput::instance().removeTaker(&owner);
    }

    // Every field of the program's QML whose text is checked as an amount or a quantity (its
    // `inputCheck`) is of a number type, whose input hints the scan rule reads as an amount
    // field's ("scan into an amount field" above): taken from the QML files, so a new amount
    // field of a text type fails here.
    void everyCheckedFieldIsAnAmountField_data()
    {
        QTest::addColumn<QString>("inputType");
        static const QRegularExpression opening(u"\\bTextFieldTheme\\s*\\{"_s);
        static const QRegularExpression typeLine(u"^\\s*inputType:\\s*(.*)$"_s, QRegularExpression::MultilineOption);
        static const QRegularExpression nameLine(u"^\\s*objectName:\\s*\"([^\"]*)\""_s, QRegularExpression::MultilineOption);
        QDirIterator files(QStringLiteral(VELK_QML_SOURCE_DIR), {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        int rows = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = opening.globalMatch(text); match.hasNext();) {
                // the field's own lines: up to the brace that closes it, without the blocks inside
                const qsizetype start = match.next().capturedEnd();
                QString own;
                int depth = 1;
                for (qsizetype i = start; i < text.size() && depth > 0; ++i) {
                    const QChar c = text.at(i);
                    depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
                    if (depth == 1 && c != u'}')
                        own += c;
                }
                if (!own.contains(u"inputCheck:"_s))
                    continue;
                const QString name = nameLine.match(own).captured(1);
                const QString where = QFileInfo(file.fileName()).completeBaseName() + u'/' + name;
                QTest::newRow(qPrintable(where)) << typeLine.match(own).captured(1).trimmed();
                ++rows;
            }
        }
        QVERIFY(rows >= 6);
    }
    void everyCheckedFieldIsAnAmountField()
    {
        QFETCH(QString, inputType);
        static const QRegularExpression quoted(u"\"([^\"]*)\""_s);
        QStringList types;
        for (auto match = quoted.globalMatch(inputType); match.hasNext();)
            types << match.next().captured(1);
        QVERIFY2(!types.isEmpty(), qPrintable(u"no input type: "_s + inputType));
        for (const QString &type : types)
            QVERIFY2(type.startsWith(u"number"_s), qPrintable(type));
    }

    // A person's keys before a tap reach their field before the tap moves the keyboard.
    void keysBeforeATapStayInTheirField()
    {
        item(u"text"_s)->forceActiveFocus();
        const quint64 t = test::nextKeyTime(10);
        test::sendTimedKey(window.get(), QEvent::KeyPress, Qt::Key_4, u"4"_s, t);
        test::sendTimedKey(window.get(), QEvent::KeyRelease, Qt::Key_4, u"4"_s, t + 1);
        QQuickItem *amountField = item(u"amount"_s);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, amountField->mapToScene(QPointF(20, 10)).toPoint());
        QCOMPARE(textOf(u"text"_s), u"4"_s);
        QCOMPARE(textOf(u"amount"_s), QString());
        QTRY_VERIFY(amountField->hasActiveFocus());
    }
};

VELK_TEST_MAIN(TestScanInput)
#include "test_scan_input.moc"
