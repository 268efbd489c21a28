// The order-entry totals over a large order: the summary recalculation (line amounts and taxes
// in cents, the grouped taxes behind the grand total) through the screen and as the plain rules,
// the grouped tax labels on their own, and the discount lines of a global discount.
#include "support/order_entry.h"
#include "support/test_support.h"

#include "order/money.h"
#include "order/order_new_page_state.h"
#include "order/order_totals.h"
#include "order/payment_plan.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace velk;

namespace {

// An order of `count` lines as products picked from the catalogue give them.
void fillOrder(OrderNewPageState &state, int count)
{
    inside(state)._taxes = test::demoTaxes();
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
        state.lines()._insertLine(OrderEntryLine::fromJson(v));
    }
}

void BM_RecalculateSummary(benchmark::State &bench)
{
    OrderNewPageState state{OrderNewPageArgs{}};
    fillOrder(state, int(bench.range(0)));
    for (auto _ : bench) {
        state._recalculateSummary();
        benchmark::DoNotOptimize(inside(state)._total);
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

void BM_OrderSummaryRules(benchmark::State &bench)
{
    OrderNewPageState state{OrderNewPageArgs{}};
    fillOrder(state, int(bench.range(0)));
    const QString noTax = QStringLiteral("Sin impuesto");
    for (auto _ : bench)
        benchmark::DoNotOptimize(orderSummary(inside(state)._invoiceLines, inside(state)._taxes, noTax));
    bench.counters["lines"] = double(bench.range(0));
}
BENCHMARK(BM_OrderSummaryRules)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A global discount of a tenth of the total over the whole order: the base search runs the
// simulated total a score of times.
void BM_DiscountLines(benchmark::State &bench)
{
    OrderNewPageState state{OrderNewPageArgs{}};
    fillOrder(state, int(bench.range(0)));
    state._recalculateSummary();
    const PaymentPlan plan = PaymentPlan::of(inside(state)._invoiceLines, inside(state)._taxes,
                                             OrderSummary{inside(state)._subtotal, inside(state)._iva, inside(state)._total},
                                             DiscountSettings{1000000, 1000000, 7.0});
    const double requested = money::r2(inside(state)._total / 10);
    for (auto _ : bench)
        benchmark::DoNotOptimize(plan._buildDiscountLines({{1, requested}}));
}
BENCHMARK(BM_DiscountLines)->Arg(1000)->Unit(benchmark::kMicrosecond);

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
