// Time to paint one frame of the history's thinking orb (50 x 50, with its two blurs); it is
// repainted on every tick of the sync card's clock on the GUI thread (goal: under 1 ms).
#include "history/history_sync_visuals.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace velk;

static void BM_OrbFrame(benchmark::State &state)
{
    const bool dark = state.range(0) != 0;
    QImage frame(50, 50, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        ThinkingOrbPainter(t, dark).paint(p, QSizeF(50, 50));
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
        t += 1.0 / 99; // about one tick at 60 frames a second
        if (t >= 1)
            t -= 1;
    }
}
BENCHMARK(BM_OrbFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
