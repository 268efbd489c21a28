// Totalling the cached rows of a dashboard chart for one period, as every step between periods
// does: 20,000 rows of a year of daily sales over 40 labels.
#include "dashboard/metric_totals.h"

#include <QCoreApplication>
#include <QDate>

#include <benchmark/benchmark.h>

#include <random>

using namespace velk;

namespace {

// Rows in the server's form, from a fixed seed: "row", "column" as "yyyy-MM-dd HH:mm:ss.0", a
// number or a decimal text as "value".
Json chartRows(int count)
{
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> day(0, 364), label(0, 39), cents(100, 250000);
    const QDate first(2024, 1, 1);
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        Json row = Json::object();
        row["row"] = "Categoría " + std::to_string(label(rng));
        row["column"] = first.addDays(day(rng)).toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " 00:00:00.0";
        const double amount = cents(rng) / 100.0;
        if (i % 5 == 0)
            row["value"] = std::to_string(amount);
        else
            row["value"] = amount;
        rows.push_back(std::move(row));
    }
    return rows;
}

void BM_TotalDay20k(benchmark::State &state)
{
    const Json rows = chartRows(20000);
    int offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(totalMetricRows(rows, dayPeriod(QDate(2024, 12, 31), -(offset++ % 365))));
    }
}
BENCHMARK(BM_TotalDay20k)->Unit(benchmark::kMillisecond);

void BM_TotalMonth20k(benchmark::State &state)
{
    const Json rows = chartRows(20000);
    int offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(totalMetricRows(rows, monthPeriod(QDate(2024, 12, 31), -(offset++ % 12))));
    }
}
BENCHMARK(BM_TotalMonth20k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
