// The product download of the whole large catalogue (50,115 products, 502 pages) from the
// simulator on loopback, and the client's own share of its time.
//
// The simulator runs on a thread of its own, as a server runs on a machine of its own, so the
// download's wall time is the client's work plus the wait for the server and the network. The
// client's share is measured twice:
// - steps: the same 502 answers replayed through the client's parse, normalisation and storage
//   (what the product cache does with a page once its bytes arrived), timed on the wall clock,
//   disk writes included, over the download's wall time;
// - cpu: the CPU time of the client's thread during the download over its wall time (this also
//   holds the request layer's and the event loop's work on that thread, but no disk waits).
#include "support/demo.h"
#include "support/test_support.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "cache/product_repository.h"
#include "cache/product_sync_controller.h"
#include "platform/http.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <chrono>
#include <ctime>
#include <map>

using namespace velk;

namespace {

const char *const kViewSelect = "M_ProductPrice_ID,M_Product_ID,M_PriceList_Version_ID,Value,Name,SKU,UPC,ProductType,"
                                "M_Product_Category_ID,C_TaxCategory_ID,PriceStd,PriceList,qtyavailablebywarehouse";

double seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The large simulator on its own thread; the session values of a terminal of the demo shop.
struct Server {
    QThread thread;
    QObject context;
    velksim::Simulator *sim = nullptr;
    clockid_t cpuClock{};

    Server()
    {
        thread.start();
        context.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &context,
            [this] {
                sim = new velksim::Simulator(velksim::Seed::Large);
                if (sim->listen(0) == 0)
                    qFatal("simulator did not start");
                pthread_getcpuclockid(pthread_self(), &cpuClock);
                Base::url = sim->baseUrl();
                test::demo::quickSession(*sim, true); // writes the session values, the client thread waits
            },
            Qt::BlockingQueuedConnection);
    }
};

Server &server()
{
    static Server *s = new Server;
    return *s;
}

// Every page of the catalogue as the server answers the product cache's query.
const std::vector<http::Response> &answers()
{
    static const std::vector<http::Response> all = [] {
        std::vector<http::Response> out;
        for (int page = 0;; ++page) {
            const http::Query query{{QStringLiteral("$top"), QStringLiteral("100")},
                                    {QStringLiteral("$skip"), QString::number(page * 100)},
                                    {QStringLiteral("$filter"), QStringLiteral("M_PriceList_Version_ID eq 1000000")},
                                    {QStringLiteral("$orderby"), QStringLiteral("Name,M_Product_ID")},
                                    {QStringLiteral("$select"), QString::fromLatin1(kViewSelect)}};
            out.push_back(test::run(http::get(EndPoints::rvPosProductSearch(), http::withAuth(Token::auth), query)));
            if (out.back().status != 200)
                qFatal("page %d failed", page);
            const qint64 rows = out.back().json()["row-count"].get<qint64>();
            if ((page + 1) * 100 >= rows)
                break;
        }
        return out;
    }();
    return all;
}

std::unique_ptr<ProductRepository> emptyRepository()
{
    auto repo = std::make_unique<ProductRepository>();
    test::run(repo->initialize());
    test::run(repo->clearCache());
    return repo;
}

// What the product cache does with each page's answer: parse, normalise every row, keep the
// page in memory, store the changed records and the page record. Gives the wall seconds.
double replayClientSteps(ProductRepository &repo)
{
    const qint64 version = test::demo::kPriceListVersion;
    const qint64 warehouse = ProductRepository::sessionWarehouse();
    const QString scope = ProductRepository::_catalogScope();
    std::map<std::string, ProductPage> memory;
    const double start = wallSeconds();
    int pageIndex = 0;
    for (const http::Response &r : answers()) {
        const Json body = r.json();
        ProductPage page;
        page.pageIndex = pageIndex;
        for (const Json &row : body["records"]) {
            if (auto record = ProductRepository::_normalizeViewProduct(row, version, warehouse))
                page.items.push_back(std::move(*record));
        }
        page.rowCount = body["row-count"].get<qint64>();
        const std::string queryKey = repo._queryKey({}, pageIndex, version, QString());
        memory[queryKey] = page;
        repo._storePage(page, queryKey, version, scope, warehouse, QString());
        ++pageIndex;
    }
    benchmark::DoNotOptimize(memory);
    return wallSeconds() - start;
}

void BM_SyncProducts50k(benchmark::State &state)
{
    Server &srv = server();
    answers();
    double wall = 0, clientCpu = 0, serverCpu = 0, steps = 0;
    qint64 rows = 0;
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto repo = emptyRepository();
        ProductSyncController controller(*repo);
        state.ResumeTiming();

        const double w0 = wallSeconds();
        const double c0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        const double s0 = seconds(srv.cpuClock);
        test::run(controller.start());
        wall += wallSeconds() - w0;
        clientCpu += seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        serverCpu += seconds(srv.cpuClock) - s0;

        state.PauseTiming();
        if (controller.state() != CatalogSyncController::SyncState::Idle
            || controller.processedRows() != controller.totalRows())
            state.SkipWithError("the download did not complete");
        rows = controller.processedRows();
        pages = controller.nextPageIndex();
        repo = emptyRepository();
        steps += replayClientSteps(*repo);
        state.ResumeTiming();
    }
    state.counters["products"] = double(rows);
    state.counters["pages"] = pages;
    state.counters["client_steps_ms"] = benchmark::Counter(steps * 1000, benchmark::Counter::kAvgIterations);
    state.counters["client_steps_%"] = 100.0 * steps / wall;
    state.counters["client_cpu_%"] = 100.0 * clientCpu / wall;
    state.counters["server_cpu_%"] = 100.0 * serverCpu / wall;
}
BENCHMARK(BM_SyncProducts50k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The client's steps alone over the 502 answers of the whole catalogue, into an empty cache.
void BM_SyncClientSteps50k(benchmark::State &state)
{
    server();
    answers();
    double parseOnly = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto repo = emptyRepository();
        state.ResumeTiming();
        replayClientSteps(*repo);
    }
    // the share of the steps that is parsing and normalising, without storage
    const double start = wallSeconds();
    for (const http::Response &r : answers()) {
        const Json body = r.json();
        for (const Json &row : body["records"])
            benchmark::DoNotOptimize(ProductRepository::_normalizeViewProduct(row, test::demo::kPriceListVersion,
                                                                              ProductRepository::sessionWarehouse()));
    }
    parseOnly = wallSeconds() - start;
    state.counters["parse_normalise_ms"] = parseOnly * 1000;
}
BENCHMARK(BM_SyncClientSteps50k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VelkantoBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_sync"));
    test::resetProfile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
