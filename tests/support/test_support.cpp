/*
 * Sets up and clears the surroundings of a test: the profile on disk, a simulator to talk to, the
 * time zone, captured warnings, box writes that fail, and QML components loaded in a window. Most
 * of it is guards whose destructor undoes what the constructor did. The warning guards share one
 * list, one count and one message handler under a mutex, and loadQmlOffscreen uses such a guard to
 * report what a component logs.
 */
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "api/write_subjects.h"
#include "platform/box_store.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "simulator.h"

#include <algorithm>
#include <ctime>
#include <QDir>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

namespace velk::test {

void forgetKeptWrites()
{
    for (const KeptWrite &kept : WriteJournal::kept())
        WriteSubjects::settle(kept.key);
}

// Test mode comes first, so that standard paths asked for afterwards are test locations before
// anything is deleted. Boxes are closed before their folder is removed.
void resetProfile()
{
    QStandardPaths::setTestModeEnabled(true);
    Preferences::reset();
    BoxStore::closeAll();
    QDir(appDataDir()).removeRecursively();
    appDataDir();
    SessionReset::everything();
    CurrentLogMessage::clear();
}

// Does not switch test mode on, so it relies on resetProfile having run earlier in the process.
void removeProfile()
{
    Preferences::reset();
    BoxStore::closeAll();
    QDir(appDataDir()).removeRecursively();
}

SimFixture::SimFixture()
    : m_sim(std::make_unique<velksim::Simulator>())
{
    // Port 0 asks for any free port, so tests running side by side do not compete for one.
    const quint16 port = m_sim->listen(0);
    if (port == 0)
        qFatal("simulator did not start");
    // Set for the whole process: the newest fixture is the one addressed, and the destructor does
    // not put the earlier value back.
    Base::url = url();
}

SimFixture::~SimFixture() = default;

QString SimFixture::url() const
{
    return m_sim->baseUrl();
}

// --- warnings ---

static QMutex g_mutex;
static QStringList g_warnings;
// How many collectors are alive; the handler is installed while this is above 0.
static int g_collectors = 0;
static QtMessageHandler g_previous = nullptr;

// Can be called from any thread. The lock ends before the message is passed on, so the previous
// handler never runs under it.
static void collect(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        QMutexLocker lock(&g_mutex);
        g_warnings << msg;
    }
    if (g_previous)
        g_previous(type, ctx, msg);
}

// Remembers whether TZ was set at all, because an empty TZ and an unset one read the same but are
// restored differently.
InZone::InZone(const QByteArray &zone)
    : m_previous(qgetenv("TZ"))
    , m_had(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    // Makes the C library read TZ again.
    tzset();
}

InZone::~InZone()
{
    if (m_had)
        qputenv("TZ", m_previous);
    else
        qunsetenv("TZ");
    tzset();
}

WarningCollector::WarningCollector()
{
    QMutexLocker lock(&g_mutex);
    // Only the first collector clears the list and installs the handler. A nested one takes the
    // count from 1 to 2 and therefore also sees what the outer one has gathered.
    if (g_collectors++ == 0) {
        g_warnings.clear();
        g_previous = qInstallMessageHandler(collect);
    }
}

WarningCollector::~WarningCollector()
{
    QMutexLocker lock(&g_mutex);
    if (--g_collectors == 0)
        qInstallMessageHandler(g_previous);
}

QStringList WarningCollector::warnings() const
{
    QMutexLocker lock(&g_mutex);
    return g_warnings;
}

// Empties the shared list, for every collector alive.
void WarningCollector::clear()
{
    QMutexLocker lock(&g_mutex);
    g_warnings.clear();
}

// The triggers are stored in the database file, so they also stop writes made over other
// connections, while reads go on working. They fire per row: an UPDATE or DELETE that matches no
// row still succeeds.
BrokenBoxWrites::BrokenBoxWrites(const QString &boxPath)
    : m_path(boxPath)
{
    SqliteDb db;
    db.open(m_path);
    for (const char *event : {"INSERT", "UPDATE", "DELETE"})
        db.exec(std::string("CREATE TRIGGER IF NOT EXISTS test_broken_") + event + " BEFORE " + event
                + " ON box BEGIN SELECT RAISE(ABORT, 'disk full'); END");
}

BrokenBoxWrites::~BrokenBoxWrites()
{
    SqliteDb db;
    db.open(m_path);
    for (const char *event : {"INSERT", "UPDATE", "DELETE"})
        db.exec(std::string("DROP TRIGGER IF EXISTS test_broken_") + event);
}

QStringList loadQmlOffscreen(const QString &typeName, const QVariantMap &properties, int settleMs)
{
    // Declared outside the block so that it outlives the engine and catches warnings from the
    // teardown too.
    WarningCollector collector;
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.loadUrl(QUrl(QStringLiteral("qrc:/Velk/") + typeName + QStringLiteral(".qml")));
        if (component.isError()) {
            QStringList errs;
            for (const auto &e : component.errors())
                errs << e.toString();
            return errs;
        }
        // Created in two steps so that the properties, required ones included, are in place before
        // creation completes.
        std::unique_ptr<QObject> obj(component.beginCreate(engine.rootContext()));
        if (obj) {
            // a state of its own is an object; an item's "state" of its own is the name of its
            // states' current one
            const int own = obj->metaObject()->indexOfProperty("state");
            const bool takesState = own >= 0 && (obj->metaObject()->property(own).metaType().flags() & QMetaType::PointerToQObject);
            QVariantMap given = properties;
            // Drops only a null object given as "state" to a root that has no object property of
            // that name. For a plain Item, whose state is a string, it is removed; a real object
            // is kept.
            if (const auto state = given.constFind(QStringLiteral("state"));
                state != given.cend() && state->canConvert<QObject *>() && !state->value<QObject *>() && !takesState)
                given.remove(QStringLiteral("state"));
            component.setInitialProperties(obj.get(), given);
            component.completeCreate();
        }
        if (!obj) {
            QStringList errs;
            for (const auto &e : component.errors())
                errs << e.toString();
            errs << QStringLiteral("could not create ") + typeName;
            return errs;
        }
        std::unique_ptr<QQuickWindow> window;
        if (auto *item = qobject_cast<QQuickItem *>(obj.get())) {
            window = std::make_unique<QQuickWindow>();
            window->resize(1280, 800);
            item->setParentItem(window->contentItem());
            item->setSize(QSizeF(1280, 800));
            window->show();
        } else if (auto *w = qobject_cast<QQuickWindow *>(obj.get())) {
            w->show();
        }
        QQuickWindow *shown = window ? window.get() : qobject_cast<QQuickWindow *>(obj.get());
        // Laid out and drawn, and what its creation queued has run; then the component's own
        // timers get `settleMs`, the time the caller gives them: a knob, not a wait for the load.
        windowSettled(shown);
        QTest::qWait(settleMs);
        if (auto *item = qobject_cast<QQuickItem *>(obj.get())) {
            // Narrow and then wide again, so that bindings for both layouts run and the picture
            // below is taken at full width.
            for (const qreal width : {480.0, 1280.0}) {
                item->setWidth(width);
                windowSettled(shown);
            }
        }
        // VELK_SNAPSHOT_DIR=<folder>: every loaded component is also saved as a picture to look at.
        const QString snapshots = qEnvironmentVariable("VELK_SNAPSHOT_DIR");
        if (!snapshots.isEmpty() && shown) {
            // Counts over all calls: loading A and then B saves A-1.png and B-2.png.
            static int counter = 0;
            QDir().mkpath(snapshots);
            shown->grabWindow().save(snapshots + u'/' + typeName + u'-' + QString::number(++counter) + QStringLiteral(".png"));
        }
        // The item goes before the window that shows it, and both before the engine.
        obj.reset();
        window.reset();
    }
    return collector.warnings();
}

} // namespace velk::test
