// Start to first frame: the start-up steps, the main window and its first frame on screen,
// offscreen with empty caches. The first run pays for the QML types and fonts ("cold"); the
// repeated runs show a warm start.
#include "support/test_support.h"

#include "shell/main_app.h"
#include "app/navigator.h"
#include "shell/startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// One start: the steps of main() and the wait for the window's first frame.
void startToFirstFrame(benchmark::State &state)
{
    velk::MainApp::instance().dispose();
    velk::Navigator::instance().clear();
    QEventLoop loop;
    QMetaObject::Connection frame;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(10000);

    auto hooks = velk::defaultStartupHooks();
    hooks.startMainApp = [&] {
        velk::MainApp::instance().start();
        auto *engine = velk::MainApp::instance().engine();
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        frame = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    };
    velk::test::run(velk::runStartup(hooks));
    loop.exec();
    QObject::disconnect(frame);
    if (!timeout.isActive())
        state.SkipWithError("no frame within 10 s");
}

void BM_StartToFirstFrameCold(benchmark::State &state)
{
    for (auto _ : state)
        startToFirstFrame(state);
}
BENCHMARK(BM_StartToFirstFrameCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToFirstFrameWarm(benchmark::State &state)
{
    for (auto _ : state)
        startToFirstFrame(state);
}
BENCHMARK(BM_StartToFirstFrameWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VelkantoBench"));
    QApplication::setApplicationName(QStringLiteral("bench_startup"));
    velk::test::resetProfile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velk::MainApp::instance().dispose();
    return 0;
}
