#pragma once
// Fixtures shared by the test programs: a temporary profile, a fixed time zone, the
// simulator on a free loopback port and an offscreen QML loader that fails on warnings.
#include "support/event_wait.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtTest/QtTest>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace velksim {
class Simulator;
}

namespace velk::test {

// Test mode paths, an empty data folder, closed stores, session values back to start.
void resetProfile();
// Forgets the writes earlier tests left with an unknown outcome (each kept against the simulator
// of its own test, which no later test can ask).
void forgetKeptWrites();
// Closes the stores and deletes the data folder (end of a test program).
void removeProfile();

// Runs a coroutine to completion on the event loop (tests only).
template<typename T>
T run(QCoro::Task<T> &&task);
void run(QCoro::Task<void> &&task);

// The simulator with the demo seed on a free port; Base.url points at it.
class SimFixture {
public:
    SimFixture();
    ~SimFixture();
    velksim::Simulator &sim() { return *m_sim; }
    QString url() const;

private:
    std::unique_ptr<velksim::Simulator> m_sim;
};

// Makes every write to a box file fail while alive, as a full disk would: each insert, update
// and delete of the box's rows is refused by the database itself.
class BrokenBoxWrites {
public:
    explicit BrokenBoxWrites(const QString &boxPath);
    ~BrokenBoxWrites();

private:
    QString m_path;
};

// Collects every Qt warning while alive.
class WarningCollector {
public:
    WarningCollector();
    ~WarningCollector();
    QStringList warnings() const;
    void clear();
};

// The process's time zone set to `zone` (a TZ name such as "Asia/Tokyo") while alive, and
// back to what it was after; dates are tested under several zones in one run.
class InZone {
public:
    explicit InZone(const QByteArray &zone);
    ~InZone();
    InZone(const InZone &) = delete;
    InZone &operator=(const InZone &) = delete;

    // The zones the date tests run under: the server's own and two others on both sides of it.
    static QList<QByteArray> testZones() { return {"UTC", "America/Panama", "Asia/Tokyo"}; }
    // A data table of one row per test zone: the columns "zone" and `column`, which holds that
    // zone's entry of `values` (in the order of testZones()).
    static void addRows(const char *column, const QStringList &values)
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>(column);
        const QList<QByteArray> zones = testZones();
        for (qsizetype i = 0; i < zones.size(); ++i)
            QTest::newRow(zones[i].constData()) << zones[i] << values.value(i);
    }

private:
    QByteArray m_previous;
    bool m_had = false;
};

// Loads a QML component of the Velk module (by type name) offscreen with the given
// properties; returns the warnings raised while creating it and letting it settle, then while
// it is narrowed and widened again in place, as a resized window does to its pages. Settled:
// laid out and drawn, with what it queued run; `settleMs` is the time its own timers get after
// that, chosen by the test for what the component does, never a wait for the load itself.
// A null "state" is left out for a component that declares none, as the dialog and page hosts
// leave it out.
QStringList loadQmlOffscreen(const QString &typeName, const QVariantMap &properties = {}, int settleMs = 50);

} // namespace velk::test

// A test main with the offscreen platform, Panama's time zone and test-mode paths.
#define VELK_TEST_MAIN(TestClass)                                                   \
    int main(int argc, char *argv[])                                                \
    {                                                                               \
        /* VELK_TEST_PLATFORM=xcb: under a real display server (xvfb-run) */        \
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("VELK_TEST_PLATFORM",        \
                                                        "offscreen").toUtf8());      \
        qputenv("TZ", "America/Panama");                                            \
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");                             \
        QStandardPaths::setTestModeEnabled(true);                                   \
        /* QtTest's watchdog can add the times of consecutive test functions up (it \
           may miss the end of one and the start of the next): a program on a busy \
           machine is not a hung function. The run's own limit ends a hang. */      \
        if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))                   \
            qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");                           \
        QApplication app(argc, argv);                                               \
        QApplication::setOrganizationName(QStringLiteral("VelkantoTest"));          \
        /* one data folder per process: parallel runs never share files; a child  \
           process of a test may be told to use its parent's */                    \
        QApplication::setApplicationName(qEnvironmentVariable(                      \
            "VELK_TEST_DATA_NAME",                                                  \
            QStringLiteral(#TestClass "-%1").arg(QCoreApplication::applicationPid()))); \
        velk::test::resetProfile();                                                 \
        int result = 0;                                                             \
        {                                                                           \
            TestClass tc;                                                           \
            result = QTest::qExec(&tc, argc, argv);                                 \
        }                                                                           \
        velk::test::removeProfile();                                                \
        return result;                                                              \
    }

#include "support/test_support_impl.h"
