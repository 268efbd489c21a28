// The order-entry totals over a large order: the summary recalculation (line amounts and taxes
// in cents, the grouped taxes behind the grand total) and the grouped tax labels on their own.
#include "support/order_entry.h"
#include "support/test_support.h"

#include "order/order_new_page_state.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace velk;

namespace {

// An order of `count` lines as products picked from the catalogue give them.
void fillOrder(OrderNewPageState &state, int count)
{
    state._taxes = test::demoTaxes();
    for (int i = 0; i < count; ++i) {
        Json v = Json::object();
        v["id"] = 1000000 + i;
        v["name"] = "Producto " + std::to_string(i);
        v["value"] = "P-" + std::to_string(i);
        v["fromCache"] = false;
        v["quantity"] = 1 + i % 4;
        v["price"] = 0.35 + (i % 97) * 0.45;
        v["C_Tax_ID"] = 1000000 + i % 3;
        v["Description"] = "";
        v["PriceList"] = 0.5 + (i % 97) * 0.45;
        v["Discount"] = 0.0;
        v["catalogPriceAtAdd"] = v["price"];
        v["priceSyncState"] = "valid";
        state._insertLine(OrderEntryLine::fromJson(v));
    }
}

void BM_RecalculateSummary(benchmark::State &bench)
{
    OrderNewPageState state{OrderNewPageArgs{}};
    fillOrder(state, int(bench.range(0)));
    for (auto _ : bench) {
        state._recalculateSummary();
        benchmark::DoNotOptimize(state._total);
    }
    bench.counters["lines"] = double(bench.range(0));
}
BENCHMARK(BM_RecalculateSummary)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_GroupedTaxTotals(benchmark::State &bench)
{
    OrderNewPageState state{OrderNewPageArgs{}};
    fillOrder(state, int(bench.range(0)));
    for (auto _ : bench)
        benchmark::DoNotOptimize(state.getGroupedTaxTotals());
}
BENCHMARK(BM_GroupedTaxTotals)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VelkantoBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_order"));
    test::resetProfile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
