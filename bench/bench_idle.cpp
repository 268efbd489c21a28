// The window at rest: the processor time the whole process spends over 10 s on the sign-in
// screen, on order entry and on "Mis órdenes" once each has finished loading and nothing moves.
// The figures are counters: cpu_pct (percent of one core) and frames (frames put on screen).
// Runs on the platform QT_QPA_PLATFORM names (offscreen when unset); under xvfb-run with
// QT_QPA_PLATFORM=xcb it measures what a shop's window costs.
#include "support/demo.h"
#include "support/idle_window.h"
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/session.h"
#include "shell/main_app.h"
#include "app/navigator.h"
#include "shell/startup.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRestMs = 10000;
// Time for transitions, first layouts and delayed loads to end before the rest is measured.
constexpr int kSettleMs = 1500;

std::unique_ptr<velk::test::SimFixture> g_sim;

QQuickWindow *freshWindow()
{
    velk::SessionReset::everything();
    velk::MainApp::instance().dispose();
    velk::Navigator::instance().clear();
    velk::registerPageStates();
    velk::MainApp::instance().start();
    QQuickWindow *window = velk::test::mainWindow();
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    velk::Base::url = g_sim->url(); // the simulator stands in for the server (the sign-in screen read its own)
    return window;
}

void measure(benchmark::State &state, QQuickWindow *window)
{
    velk::test::requestsSettled();
    QTest::qWait(kSettleMs);
    for (auto _ : state) {
        const velk::test::IdleFigures figures = velk::test::measureIdle(window, kRestMs);
        state.SetIterationTime(figures.wallSeconds);
        state.counters["cpu_pct"] = figures.cpuPercent();
        state.counters["frames"] = figures.frames;
    }
}

void BM_IdleSignIn(benchmark::State &state)
{
    QQuickWindow *window = freshWindow();
    if (!window || velk::Navigator::instance().currentPage() != u"LoginPage") {
        state.SkipWithError("the sign-in screen did not show");
        return;
    }
    measure(state, window);
}
BENCHMARK(BM_IdleSignIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleOrderEntry(benchmark::State &state)
{
    QQuickWindow *window = freshWindow();
    if (!window || !velk::test::demo::signIn(true)) {
        state.SkipWithError("no terminal session");
        return;
    }
    velk::OrderNewPageArgs args;
    args.doctypeID = velk::POS::salesDocTypeId;
    args.orderName = velk::POS::salesDocTypeName;
    velk::Navigator::instance().replaceAll(QStringLiteral("LoginPage"));
    if (!velk::test::openOrderScreen(args)) {
        state.SkipWithError("order entry did not load");
        return;
    }
    measure(state, window);
}
BENCHMARK(BM_IdleOrderEntry)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleMyOrders(benchmark::State &state)
{
    QQuickWindow *window = freshWindow();
    if (!window || !velk::test::demo::signIn(false)) {
        state.SkipWithError("no back-office session");
        return;
    }
    velk::Navigator::instance().replaceAll(QStringLiteral("OrderListPage"));
    measure(state, window);
}
BENCHMARK(BM_IdleMyOrders)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VelkantoBench"));
    QApplication::setApplicationName(QStringLiteral("bench_idle-%1").arg(QCoreApplication::applicationPid()));
    velk::test::resetProfile();
    g_sim = std::make_unique<velk::test::SimFixture>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velk::MainApp::instance().dispose();
    velk::Navigator::instance().clear();
    g_sim.reset();
    velk::test::removeProfile();
    return 0;
}
