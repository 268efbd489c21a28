#pragma once
// The program's own window in tests that start it through MainApp, and pictures of it.
#include "shell/main_app.h"
#include "support/waits.h"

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

// Waits until the window's transitions have run (it stands still, see shownBoxes); then, with
// VELK_SNAPSHOT_DIR=<folder>, the window as the user sees it is saved as
// "<prefix>-<nn>-<name>.png"; `counter` numbers the pictures of one run.
inline void snapshotMainWindow(const QString &prefix, int &counter, const QString &name)
{
    QQuickWindow *window = mainWindow();
    if (window)
        standsStill(window, [window] { return shownBoxes(window); });
    const QString dir = qEnvironmentVariable("VELK_SNAPSHOT_DIR");
    if (dir.isEmpty() || !window)
        return;
    QDir().mkpath(dir);
    window->grabWindow().save(
        QStringLiteral("%1/%2-%3-%4.png").arg(dir, prefix).arg(++counter, 2, 10, QChar(u'0')).arg(name));
}

} // namespace velk::test
