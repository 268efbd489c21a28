// The simulator's own speed: loading the large catalogue and answering pages of it.
#include "platform/http.h"
#include "sim_query.h"
#include "simulator.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// Times the simulator by sending queries to one large seeded instance, which is built on the first
// call here and shared by the paging benchmarks. In-process runs go through pageInProcess, which
// parses the options, runs the query and writes the JSON text, while one benchmark fetches the
// same view page over loopback HTTP. Loading the seed is timed apart, on instances of its own. The
// shared instance opens a listening socket, so it must first be asked for after main has created
// the Qt application. It is deliberately left undeleted and so stays valid until the process ends.
velksim::Simulator &largeSim()
{
    static velksim::Simulator *sim = [] {
        auto *s = new velksim::Simulator(velksim::Seed::Large);
        s->listen(0);
        return s;
    }();
    return *sim;
}

// The view benchmarks share this column list, in process and over HTTP, so their times compare
// like with like. Adjacent literals join with nothing between them, so the comma ending the first
// piece is needed.
const char *const kViewSelect = "M_ProductPrice_ID,M_Product_ID,M_PriceList_Version_ID,Value,Name,SKU,UPC,ProductType,"
                                "M_Product_Category_ID,C_TaxCategory_ID,PriceStd,PriceList,qtyavailablebywarehouse";

// Parse, run, write the records and the envelope: everything but the socket. Paging through
// one query meets the simulator's cache of matching rows; `fresh` makes every filter new.
void pageInProcess(benchmark::State &state, const char *table, velksim::OptionList options, bool fresh = false)
{
    velksim::Simulator &sim = largeSim();
    velksim::Database &db = sim.database();
    // The table name must be one the database knows, because the result is dereferenced at once.
    velksim::Table &t = *db.table(table);
    const velksim::Scope scope{1000000};
    {
        // The view is built and the order cached by the first read, as on a running server.
        const auto q = velksim::parseQueryOptions(db, t.def(), options);
        velksim::runQuery(db, t, q, scope);
    }
    int page = 0;
    for (auto _ : state) {
        // Each round edits its own copy. Changing the caller's options instead would add another
        // condition to the filter and another $skip on every pass.
        velksim::OptionList o = options;
        if (fresh) {
            // A fresh run needs a $filter among its options, otherwise nothing here changes and
            // the query repeats. The parentheses keep an "or" in the original filter from escaping
            // the added condition: "A or B" becomes "(A or B) and id neq 0", then "neq 1" on the
            // next round.
            for (auto &[k, v] : o)
                if (k == "$filter")
                    v = "(" + v + ") and id neq " + std::to_string(page);
            o.emplace_back("$skip", "0");
            ++page;
        } else {
            // Skips run 0, 100, 200 up to 39900 and then start again at 0. The step of 100 matches
            // the $top the callers pass, so successive pages neither overlap nor leave gaps.
            o.emplace_back("$skip", std::to_string((page++ % 400) * 100));
        }
        const auto q = velksim::parseQueryOptions(db, t.def(), o);
        const auto result = velksim::runQuery(db, t, q, scope);
        velksim::Json records = velksim::Json::array();
        for (const velksim::Row *r : result.rows)
            records.push_back(velksim::recordJson(db, t, *r, &q, scope));
        const std::string text = velksim::envelopeJson(q, result, std::move(records)).dump();
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_LoadLargeSeed(benchmark::State &state)
{
    // The simulator is local to the loop body, so its destruction is timed along with the load.
    for (auto _ : state) {
        velksim::Simulator sim(velksim::Seed::Large);
        benchmark::DoNotOptimize(&sim);
    }
}
// A fixed count of three stops the library from repeating this slow load until it reaches its
// usual minimum time.
BENCHMARK(BM_LoadLargeSeed)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ViewPage(benchmark::State &state)
{
    pageInProcess(state, "RV_POS_Product_Search",
                  {{"$top", "100"}, {"$filter", "M_PriceList_Version_ID eq 1000000"}, {"$orderby", "Name,M_Product_ID"},
                   {"$select", kViewSelect}});
}
BENCHMARK(BM_ViewPage)->Unit(benchmark::kMillisecond);

// Same page as BM_ViewPage but with a changing filter, so the gap between the two shows what the
// cached rows save.
void BM_ViewPageNewFilter(benchmark::State &state)
{
    pageInProcess(state, "RV_POS_Product_Search",
                  {{"$top", "100"}, {"$filter", "M_PriceList_Version_ID eq 1000000"}, {"$orderby", "Name,M_Product_ID"},
                   {"$select", kViewSelect}},
                  true);
}
BENCHMARK(BM_ViewPageNewFilter)->Unit(benchmark::kMillisecond);

void BM_ViewSearchNewFilter(benchmark::State &state)
{
    // The columns are lowercased before comparison, so the search text must be lowercase too. The
    // inner parentheses keep the price list version condition applied to all six alternatives.
    pageInProcess(state, "RV_POS_Product_Search",
                  {{"$top", "100"},
                   {"$filter", "M_PriceList_Version_ID eq 1000000 and (tolower(UPC) eq 'caf' or tolower(SKU) eq 'caf' or "
                               "tolower(Value) eq 'caf' or contains(tolower(Name), 'caf') or contains(tolower(SKU), 'caf') or "
                               "contains(tolower(Value), 'caf'))"},
                   {"$orderby", "Name,M_Product_ID"}, {"$select", kViewSelect}},
                  true);
}
BENCHMARK(BM_ViewSearchNewFilter)->Unit(benchmark::kMillisecond);

void BM_ProductPageWithPrices(benchmark::State &state)
{
    // The filter inside $expand narrows the prices attached to a product, not the products
    // returned. Storage is expanded a second level, through its locator, to reach the warehouse.
    pageInProcess(state, "M_Product",
                  {{"$top", "100"}, {"$filter", "IsSold eq true"}, {"$orderby", "Name,M_Product_ID"},
                   {"$select", "Value,Name,C_TaxCategory_ID,SKU,UPC,ProductType,M_Product_Category_ID"},
                   {"$expand", "M_ProductPrice($select=PriceStd,PriceList,M_PriceList_Version_ID;$filter=M_PriceList_Version_ID eq "
                               "1000000),M_Storage($select=QtyOnHand,QtyReserved,M_Locator_ID;$expand=M_Locator_ID($select="
                               "M_Warehouse_ID))"}});
}
BENCHMARK(BM_ProductPageWithPrices)->Unit(benchmark::kMillisecond);

void BM_CustomerPage(benchmark::State &state)
{
    pageInProcess(state, "C_BPartner",
                  {{"$top", "100"}, {"$filter", "IsCustomer eq true"}, {"$orderby", "Name"},
                   {"$select", "C_BPartner_ID,Name,TaxID,dv,M_PriceList_ID,TipoClienteFE,LCO_TaxIdType_ID,C_BP_Group_ID"},
                   {"$expand", "AD_User($select=AD_User_ID,Name,EMail),C_BPartner_Location($select=C_BPartner_Location_ID,Name,"
                               "C_Location_ID;$expand=C_Location_ID($select=C_Location_ID,Address1))"}});
}
BENCHMARK(BM_CustomerPage)->Unit(benchmark::kMillisecond);

void BM_CustomerSearchNewFilter(benchmark::State &state)
{
    pageInProcess(state, "C_BPartner",
                  {{"$top", "100"},
                   {"$filter", "IsCustomer eq true and (contains(tolower(Name), 'ana') or contains(tolower(TaxID), 'ana'))"},
                   {"$orderby", "Name"},
                   {"$select", "C_BPartner_ID,Name,TaxID,dv,M_PriceList_ID,TipoClienteFE,LCO_TaxIdType_ID,C_BP_Group_ID"},
                   {"$expand", "AD_User($select=AD_User_ID,Name,EMail),C_BPartner_Location($select=C_BPartner_Location_ID,Name,"
                               "C_Location_ID;$expand=C_Location_ID($select=C_Location_ID,Address1))"}},
                  true);
}
BENCHMARK(BM_CustomerSearchNewFilter)->Unit(benchmark::kMillisecond);

// The same page over HTTP on loopback, through the client's request layer.
void BM_ViewPageHttp(benchmark::State &state)
{
    velksim::Simulator &sim = largeSim();
    // The request carries a session token in its Authorization header, which the in-process runs
    // replace with a scope built directly from the same id.
    const QString auth = sim.issueSessionToken(1000000, 1000000, 1000000, 1000000, 1000000);
    int page = 0;
    for (auto _ : state) {
        // Options and skip sequence match BM_ViewPage, so the difference in time is mostly the
        // cost of HTTP and the client layer.
        const velk::http::Query query{{QStringLiteral("$top"), QStringLiteral("100")},
                                      {QStringLiteral("$skip"), QString::number((page++ % 400) * 100)},
                                      {QStringLiteral("$filter"), QStringLiteral("M_PriceList_Version_ID eq 1000000")},
                                      {QStringLiteral("$orderby"), QStringLiteral("Name,M_Product_ID")},
                                      {QStringLiteral("$select"), QString::fromLatin1(kViewSelect)}};
        const velk::http::Response r = velk::test::run(velk::http::get(
            sim.baseUrl() + QStringLiteral("/api/v1/models/RV_POS_Product_Search"), {{"Authorization", auth.toUtf8()}}, query));
        // Marks the run as failed, so that the time of an error reply is not reported as that of a
        // page.
        if (r.status != 200)
            state.SkipWithError("page failed");
        benchmark::DoNotOptimize(r.body.constData());
    }
}
BENCHMARK(BM_ViewPageHttp)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt's networking needs the application object, so it is created before any benchmark can
    // start the server or send a request.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
