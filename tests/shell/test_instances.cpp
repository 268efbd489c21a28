// The program itself, started again and again: one program per data folder. A second start on
// the folder of a running program hands it the link or brings it forward, says so and ends; a
// start on another folder runs beside it; a program killed leaves its folder to the next start.
#include "support/test_support.h"

#include "app/localization.h"
#include "platform/link_delivery.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace velk;
using namespace Qt::StringLiterals;

class TestInstances : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::vector<std::unique_ptr<QProcess>> m_started;

    QString runtimeDir() const { return m_root.filePath(u"run"_s); }
    // The data folder the program makes under `home` (its XDG_DATA_HOME).
    static QString dataFolderOf(const QString &home) { return home + u"/Velkanto/velkanto"_s; }

    // Starts the program on the data folder under `home`, with `arguments`.
    QProcess *start(const QString &home, const QStringList &arguments = {})
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_DATA_HOME"_s, home);
        env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
        env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir());
        env.insert(u"TZ"_s, u"America/Panama"_s);
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(qEnvironmentVariable("VELK_PROGRAM"), arguments);
        m_started.push_back(std::move(process));
        return m_started.back().get();
    }

    // Whether a program listens on the folder's socket: a look that sends nothing.
    static bool listens(const QString &home)
    {
        if (!QFileInfo::exists(dataFolderOf(home)))
            return false;
        QLocalSocket socket;
        socket.connectToServer(LinkDelivery::serverNameFor(dataFolderOf(home)));
        const bool answered = socket.waitForConnected(1000);
        socket.abort();
        return answered;
    }

    // Waits for a later start to end; its exit code, or -1 when it did not end normally.
    static int endOf(QProcess *process)
    {
        if (!process->waitForFinished(velk::test::kEventWaitMs) || process->exitStatus() != QProcess::NormalExit)
            return -1;
        return process->exitCode();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("VELK_PROGRAM").isEmpty());
        QVERIFY(QDir().mkpath(runtimeDir()));
        QVERIFY(QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // the socket names the programs use, seen from here
        qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
        Localization::instance().setLanguage(u"es"_s);
    }
    void cleanup()
    {
        for (auto &process : m_started) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(velk::test::kEventWaitMs);
            }
        }
        m_started.clear();
    }

    void aSecondStartBringsTheFirstForward()
    {
        const QString home = m_root.filePath(u"one"_s);
        QProcess *first = start(home);
        QTRY_VERIFY_WITH_TIMEOUT(listens(home), velk::test::kEventWaitMs);

        QProcess *plain = start(home);
        QCOMPARE(endOf(plain), 0);
        const QString said = QString::fromUtf8(plain->readAllStandardError());
        const QString sentence = uiTextWith(u"programAlreadyOpen"_s, u"folder"_s, dataFolderOf(home));
        QVERIFY2(said.contains(sentence), qPrintable(said));

        QProcess *linked = start(home, {u"velkanto://login"_s});
        QCOMPARE(endOf(linked), 0);
        QVERIFY(!QString::fromUtf8(linked->readAllStandardError()).contains(sentence));

        // the first runs on, alone on its folder
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(listens(home));
    }

    void programsOnTwoFoldersRunSideBySide()
    {
        const QString one = m_root.filePath(u"side-one"_s), two = m_root.filePath(u"side-two"_s);
        QProcess *first = start(one);
        QProcess *second = start(two);
        QTRY_VERIFY_WITH_TIMEOUT(listens(one) && listens(two), velk::test::kEventWaitMs);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(second->state(), QProcess::Running);
    }

    // A program killed leaves its lock file and its socket behind: neither keeps the folder.
    void aKilledProgramLeavesItsFolderToTheNextStart()
    {
        const QString home = m_root.filePath(u"killed"_s);
        QProcess *first = start(home);
        QTRY_VERIFY_WITH_TIMEOUT(listens(home), velk::test::kEventWaitMs);
        first->kill();
        QVERIFY(first->waitForFinished(velk::test::kEventWaitMs));
        QVERIFY(QFileInfo::exists(dataFolderOf(home) + u"/velkanto.lock"_s));

        QProcess *next = start(home);
        QTRY_VERIFY_WITH_TIMEOUT(listens(home), velk::test::kEventWaitMs);
        QCOMPARE(next->state(), QProcess::Running);
        QProcess *later = start(home);
        QCOMPARE(endOf(later), 0);
        QCOMPARE(next->state(), QProcess::Running);
    }
};

VELK_TEST_MAIN(TestInstances)
#include "test_instances.moc"
