// The product download of the whole large catalogue (50,115 products, 502 pages) from the
// simulator on loopback, and the client's own share of its time.
//
// The simulator runs on a thread of its own, as a server runs on a machine of its own, so the
// download's wall time is the client's work plus the wait for the server and the network. The
// client's share is measured twice:
// - steps: the same 502 answers replayed through the client's parse, normalisation and storage
//   (what the product cache's store thread does with a page once its bytes arrived), timed on
//   the wall clock, disk writes included, over the download's wall time;
// - cpu: the CPU time of the client's window thread during the download over its wall time (the
//   request layer's and the event loop's work; the pages are parsed and stored on another thread).
//
// Beside the steps, the same run measures their floor: what storing these rows costs at all (a
// bare insert of the very rows the cache stored, into an empty write-ahead-logged file, with
// one prepared statement in one transaction) plus the parse and normalisation alone. It also
// measures the longest time the client thread's event loop could not serve a 1 ms timer during
// the download (what the window would wait to draw) and how often it waited a frame or more,
// and a second download of the unchanged catalogue (the clock held still, so that no record's
// validation time changes): its wall time, and its client steps replayed alone.
#include "support/demo.h"
#include "support/test_support.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "cache/product_repository.h"
#include "cache/product_sync_controller.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "simulator.h"
#include "stall_probe.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <algorithm>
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

// The bytes of the product box and its log, to tell whether a run wrote anything.
QByteArray boxDigest()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString path = BoxStore::pathFor(ProductRepository::kBoxName);
    for (const QString &file : {path, path + QStringLiteral("-wal")}) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
    }
    return hash.result();
}

// A page's answer as the download hands it to the store's thread.
ProductAnswerJob jobOf(ProductRepository &repo, int pageIndex)
{
    ProductAnswerJob job = ProductAnswerJob::forPage(pageIndex, test::demo::kPriceListVersion,
                                                     ProductRepository::sessionWarehouse(), true);
    job.scope = ProductRepository::_catalogScope();
    job.queryKey = repo._queryKey({}, pageIndex, job.priceListVersionID, QString());
    return job;
}

// Parse and normalisation of every answer, nothing kept. Gives the wall seconds.
double parseAndNormalise(ProductRepository &repo)
{
    const double start = wallSeconds();
    int pageIndex = 0;
    for (const http::Response &r : answers())
        benchmark::DoNotOptimize(ProductRepository::storeAnswer(nullptr, r, jobOf(repo, pageIndex++)));
    return wallSeconds() - start;
}

// The stored rows inserted into an empty write-ahead-logged file with one prepared statement
// in one transaction, as bare as storing them can be. Gives the wall seconds.
double bareInsert(const std::vector<Box::Entry> &rows)
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(
        QStringLiteral("velk_bench_floor.sqlite"));
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                     "CREATE TABLE box (key TEXT PRIMARY KEY, value TEXT NOT NULL, stamp INTEGER)",
                 nullptr, nullptr, nullptr);
    const double start = wallSeconds();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO box(key, value, stamp) VALUES(?1, ?2, ?3)", -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Box::Entry &e : rows) {
        sqlite3_bind_text(st, 1, e.key.data(), int(e.key.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, e.value.data(), int(e.value.size()), SQLITE_STATIC);
        if (e.stamp)
            sqlite3_bind_int64(st, 3, *e.stamp);
        else
            sqlite3_bind_null(st, 3);
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("the bare insert failed: %s", sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    const double seconds = wallSeconds() - start;
    sqlite3_close(db);
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    return seconds;
}

std::vector<Box::Entry> storedRows(Box &box)
{
    std::vector<Box::Entry> rows;
    box.forEach([&](std::string_view key, std::string_view value, std::optional<qint64> stamp) {
        rows.push_back({std::string(key), std::string(value), stamp});
    });
    return rows;
}

// Every stored page of the catalogue read back, as a cache that serves them does. Gives the wall seconds.
double readEveryPage(ProductRepository &repo, int pages)
{
    const double start = wallSeconds();
    for (int page = 0; page < pages; ++page) {
        const std::string queryKey = repo._queryKey({}, page, test::demo::kPriceListVersion, QString());
        if (!repo._readCachedPage(queryKey, test::demo::kPriceListVersion))
            qFatal("page %d was not stored", page);
    }
    return wallSeconds() - start;
}

// What the product cache does with each page's answer: parse, normalise every row and store
// the changed records and the page record (on the store's thread), then keep the page in
// memory (on the window's thread). Gives the wall seconds.
double replayClientSteps(ProductRepository &repo)
{
    std::map<std::string, ProductPage> memory;
    const double start = wallSeconds();
    int pageIndex = 0;
    for (const http::Response &r : answers()) {
        const ProductAnswerJob job = jobOf(repo, pageIndex++);
        ProductPage page = ProductRepository::storeAnswer(repo.box().get(), r, job);
        memory[job.queryKey] = std::move(page);
    }
    benchmark::DoNotOptimize(memory);
    return wallSeconds() - start;
}

// Ranges over three runs are read from the repetitions of the whole program.
void BM_SyncProducts50k(benchmark::State &state)
{
    Server &srv = server();
    answers();
    // The clock held still: a second download of the unchanged catalogue stores the same texts.
    const QDateTime frozen = QDateTime::currentDateTime();
    Clock::set([frozen] { return frozen; });
    double wall = 0, clientCpu = 0, serverCpu = 0, steps = 0, stall = 0, floor = 0, insert = 0, parse = 0,
           second = 0, secondSteps = 0, secondGoal = 0, idleStall = 0;
    qint64 rows = 0, storedRowCount = 0;
    int pages = 0, secondWrote = 0, stallsOverFrame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto repo = emptyRepository();
        ProductSyncController controller(*repo);
        {
            // the same probe over an idle event loop: what the machine's own scheduling costs
            StallProbe idle;
            QEventLoop wait;
            QTimer::singleShot(1500, &wait, &QEventLoop::quit);
            wait.exec();
            idleStall = std::max(idleStall, idle.longestMs());
        }
        state.ResumeTiming();

        const double w0 = wallSeconds();
        const double c0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        const double s0 = seconds(srv.cpuClock);
        {
            StallProbe probe;
            test::run(controller.start());
            stall = std::max(stall, probe.longestMs());
            stallsOverFrame += probe.overFrame();
        }
        wall += wallSeconds() - w0;
        clientCpu += seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        serverCpu += seconds(srv.cpuClock) - s0;

        state.PauseTiming();
        if (controller.state() != CatalogSyncController::SyncState::Idle
            || controller.processedRows() != controller.totalRows())
            state.SkipWithError("the download did not complete");
        rows = controller.processedRows();
        pages = controller.nextPageIndex();

        // the same catalogue again: nothing changed, nothing written
        const QByteArray before = boxDigest();
        const double again0 = wallSeconds();
        test::run(controller.start());
        second += wallSeconds() - again0;
        secondWrote += boxDigest() != before;
        const double pageReads = readEveryPage(*repo, pages);
        // the client's steps of that second download alone: read, compare, write nothing
        const QByteArray unchanged = boxDigest();
        secondSteps += replayClientSteps(*repo);
        secondWrote += boxDigest() != unchanged;

        repo = emptyRepository();
        steps += replayClientSteps(*repo);
        const std::vector<Box::Entry> stored = storedRows(*repo->box());
        storedRowCount = qint64(stored.size());
        const double bare = bareInsert(stored);
        const double parsed = parseAndNormalise(*repo);
        insert += bare;
        parse += parsed;
        floor += bare + parsed;
        secondGoal += parsed + pageReads;
        state.ResumeTiming();
    }
    Clock::reset();
    const double n = double(state.iterations());
    state.counters["products"] = double(rows);
    state.counters["pages"] = pages;
    state.counters["stored_rows"] = double(storedRowCount);
    state.counters["wall_ms"] = wall * 1000 / n;
    state.counters["client_steps_ms"] = steps * 1000 / n;
    state.counters["floor_ms"] = floor * 1000 / n;
    state.counters["ratio"] = steps / floor;
    state.counters["bare_insert_ms"] = insert * 1000 / n;
    state.counters["parse_normalise_ms"] = parse * 1000 / n;
    state.counters["gui_stall_max_ms"] = stall;
    state.counters["gui_stalls_over_16ms"] = stallsOverFrame;
    state.counters["idle_stall_max_ms"] = idleStall;
    state.counters["second_ms"] = second * 1000 / n;
    state.counters["second_steps_ms"] = secondSteps * 1000 / n;
    state.counters["second_goal_ms"] = secondGoal * 1000 / n;
    state.counters["second_wrote"] = secondWrote;
    state.counters["client_steps_%"] = 100.0 * steps / wall;
    state.counters["client_cpu_%"] = 100.0 * clientCpu / wall;
    state.counters["server_cpu_%"] = 100.0 * serverCpu / wall;
}
BENCHMARK(BM_SyncProducts50k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
