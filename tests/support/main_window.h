#pragma once
// The program's own window in tests that start it through MainApp, and pictures of it.
#include "shell/main_app.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>
#include <QtTest/QtTest>

namespace velk::test {

// The main window once MainApp has loaded it; null before.
inline QQuickWindow *mainWindow()
{
    auto *engine = MainApp::instance().engine();
    if (!engine || engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
}

// VELK_SNAPSHOT_DIR=<folder>: the window as the user sees it once its transitions have run,
// saved as "<prefix>-<nn>-<name>.png"; `counter` numbers the pictures of one run.
inline void snapshotMainWindow(const QString &prefix, int &counter, const QString &name)
{
    QTest::qWait(400);
    const QString dir = qEnvironmentVariable("VELK_SNAPSHOT_DIR");
    QQuickWindow *window = mainWindow();
    if (dir.isEmpty() || !window)
        return;
    QDir().mkpath(dir);
    window->grabWindow().save(
        QStringLiteral("%1/%2-%3-%4.png").arg(dir, prefix).arg(++counter, 2, 10, QChar(u'0')).arg(name));
}

} // namespace velk::test
