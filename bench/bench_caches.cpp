// Start-up of the product cache, storing a product page and the customer cache's local search.
#include "support/test_support.h"

#include "api/session.h"
#include "cache/bpartner_repository.h"
#include "cache/product_repository.h"
#include "platform/box_store.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace velk;

namespace {

// Times two caches against boxes filled with generated rows: products are built as server rows,
// normalised and stored page by page, customers are converted and written to their box in one
// batch. Each benchmark sets the session globals first, then works on repositories of its own,
// while the open boxes are shared through BoxStore, so the order of closing, filling and
// initialising matters. The same version and warehouse go into the rows, the query keys and the
// store calls, which keeps them consistent with one another.
constexpr qint64 kVersion = 104;
constexpr qint64 kWarehouse = 50;

void session()
{
    Base::url = QStringLiteral("http://erp.bench:8080");
    Token::clientId = 11;
    POS::warehouseId = kWarehouse;
    // The map's key, 1000000, is the C_TaxCategory_ID that viewProduct gives its rows; change the
    // two together.
    POS::principalTaxs = Json::parse(R"({"1000000":{"id":1000001,"name":"ITBMS 7%","rate":7.0,"istaxexempt":false,"issalestax":true,"isdefault":true}})");
}

// A record as the search view gives it, with a few warehouses' stock.
Json viewProduct(qint64 id, double price)
{
    Json row = Json::object();
    row["id"] = id;
    row["M_Product_ID"] = {{"propertyLabel", "Product"}, {"id", id}, {"identifier", "Product " + std::to_string(id)}};
    row["M_ProductPrice_ID"] = 5000000 + id;
    row["M_PriceList_Version_ID"] = kVersion;
    row["Value"] = "P-" + std::to_string(id);
    row["Name"] = "Producto de prueba número " + std::to_string(id);
    row["SKU"] = "SKU" + std::to_string(id);
    row["UPC"] = std::to_string(7450000000000 + id);
    row["ProductType"] = {{"propertyLabel", "Product Type"}, {"id", "I"}, {"identifier", "Item"}};
    // Spreads the products over 40 categories, ids 1000000 to 1000039.
    row["M_Product_Category_ID"] = {{"id", 1000000 + id % 40}, {"identifier", "Categoría"}};
    row["C_TaxCategory_ID"] = {{"id", 1000000}, {"identifier", "Standard"}};
    row["PriceStd"] = price;
    row["PriceList"] = price;
    // Key "50" is kWarehouse written as text. Its stock runs from 0 to 16 by id, so products 17
    // and 34, for example, have none there.
    row["qtyavailablebywarehouse"] = {{"50", double(id % 17)}, {"51", 3.0}, {"52", 0.0}};
    return *ProductRepository::_normalizeViewProduct(row, kVersion, kWarehouse);
}

ProductPage productPage(int pageIndex, double price)
{
    ProductPage page;
    page.pageIndex = pageIndex;
    // A fixed total, whatever number of pages the caller really stores.
    page.rowCount = 50000;
    // Ids start at 1 and run on from page to page without gaps or repeats: with 100 rows a page,
    // page 3 would hold 301 to 400.
    for (int i = 0; i < ProductPage::kPageSize; ++i)
        page.items.push_back(ProductRecord::fromJson(viewProduct(qint64(pageIndex) * ProductPage::kPageSize + i + 1, price)));
    return page;
}

void fillProducts(int count)
{
    // Boxes are closed before the file is removed, so that the repository below opens a new file
    // and not a box still held open.
    BoxStore::closeAll();
    QFile::remove(BoxStore::pathFor(ProductRepository::kBoxName));
    ProductRepository repo;
    test::run(repo.initialize());
    // Whole pages only: the division drops a remainder, and a count below one page stores nothing.
    for (int p = 0; p < count / ProductPage::kPageSize; ++p) {
        const ProductPage page = productPage(p, 2.5);
        repo.storePage(page, repo._queryKey({}, p, kVersion, QString()), kVersion, ProductRepository::_catalogScope(),
                        kWarehouse, QString());
    }
}

void BM_ProductInitialize50k(benchmark::State &state)
{
    session();
    fillProducts(50000);
    for (auto _ : state) {
        // Closing inside the timed loop makes every turn open the box again; the close and the
        // repository's destruction are part of the measured time.
        BoxStore::closeAll();
        ProductRepository repo;
        test::run(repo.initialize());
        benchmark::DoNotOptimize(repo.isOpen());
    }
    BoxStore::closeAll();
    // The records are counted through a new repository after the timed loop, so the count costs
    // the result nothing.
    ProductRepository check;
    test::run(check.initialize());
    state.counters["records"] = double(check.box()->count());
}
BENCHMARK(BM_ProductInitialize50k)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first start after an upgrade: the one-time stock migration rewrites every record.
void BM_ProductMigration50k(benchmark::State &state)
{
    session();
    fillProducts(50000);
    for (auto _ : state) {
        state.PauseTiming();
        // Without its marker removed, the one-time migration would not run again on the next turn.
        // The box is closed only afterwards, since this call opens it.
        BoxStore::open(ProductRepository::kBoxName)->deleteKey(ProductRepository::kStockMigrationKey);
        BoxStore::closeAll();
        state.ResumeTiming();
        ProductRepository repo;
        test::run(repo.initialize());
    }
}
BENCHMARK(BM_ProductMigration50k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProductStorePage100(benchmark::State &state)
{
    session();
    fillProducts(1000);
    ProductRepository repo;
    test::run(repo.initialize());
    const std::string queryKey = repo._queryKey({}, 3, kVersion, QString());
    // Two pages that differ in every price, so every record is written each time.
    const ProductPage pages[2] = {productPage(3, 2.5), productPage(3, 2.75)};
    int turn = 0;
    for (auto _ : state) {
        // The turn flips before it is used, so the first store takes pages[1] at 2.75, which
        // differs from the 2.5 that fillProducts stored; the next takes 2.5 again, and so on.
        repo.storePage(pages[turn ^= 1], queryKey, kVersion, ProductRepository::_catalogScope(), kWarehouse,
                        QString());
    }
}
BENCHMARK(BM_ProductStorePage100)->Unit(benchmark::kMillisecond);

void BM_ProductStorePageUnchanged(benchmark::State &state)
{
    session();
    fillProducts(1000);
    ProductRepository repo;
    test::run(repo.initialize());
    const std::string queryKey = repo._queryKey({}, 3, kVersion, QString());
    // Same page number, price and query key as fillProducts used, so even the first timed store
    // meets records equal to its own.
    const ProductPage page = productPage(3, 2.5);
    for (auto _ : state)
        repo.storePage(page, queryKey, kVersion, ProductRepository::_catalogScope(), kWarehouse, QString());
}
BENCHMARK(BM_ProductStorePageUnchanged)->Unit(benchmark::kMillisecond);

Json customerRow(int i)
{
    static const char *const first[] = {"Ana", "Carlos", "María", "José", "Luis", "Carmen", "Pedro", "Rosa",
                                        "Jorge", "Elena", "Miguel", "Lucía", "Andrés", "Sofía", "Raúl", "Diana"};
    static const char *const last[] = {"González", "Rodríguez", "Pérez", "Sánchez", "Martínez", "Castillo",
                                       "Herrera", "Vargas", "Moreno", "Jiménez", "Díaz", "Torres", "Ríos"};
    Json row = Json::object();
    row["id"] = 1000000 + i;
    // Adding to a twelve-digit number keeps the last group of the uid at twelve digits for every
    // row.
    row["uid"] = "c0ffee00-0000-4000-8000-" + std::to_string(100000000000LL + i);
    // First and last names repeat after 16 x 13 = 208 rows; the number at the end keeps each name
    // unique. Row 17 gives "Carlos Rodríguez 17".
    row["Name"] = std::string(first[i % 16]) + " " + last[(i / 16) % 13] + " " + std::to_string(i);
    // Row 350 gives "8-450-1350". Of 20,000 rows, 220 have a TaxID beginning with "8-45": ten in
    // each of the 22 full cycles of 900.
    row["TaxID"] = "8-" + std::to_string(100 + i % 900) + "-" + std::to_string(1000 + i % 9000);
    row["dv"] = std::to_string(i % 100);
    row["M_PriceList_ID"] = {{"propertyLabel", "Price List"}, {"id", 101}, {"identifier", "Ventas"}};
    row["LCO_TaxIdType_ID"] = {{"id", 1000000}, {"identifier", "Cédula"}};
    row["C_BP_Group_ID"] = {{"id", 104}, {"identifier", "Clientes"}};
    // The outer braces list the array's elements, the next pair is its one object. With one level
    // fewer the fields would become separate two-element arrays.
    row["AD_User"] = Json::array({{{"id", 2000000 + i}, {"Name", "Contacto"}, {"EMail", "cliente@example.com"}}});
    row["C_BPartner_Location"] = Json::array(
        {{{"id", 3000000 + i}, {"Name", "Casa"}, {"C_Location_ID", {{"id", 4000000 + i}, {"Address1", "Calle 50"}}}}});
    row["model-name"] = "c_bpartner";
    return row;
}

// Leaves the given repository initialised over the new box, so the caller can search at once.
void fillCustomers(BPartnerRepository &repo)
{
    BoxStore::closeAll();
    QFile::remove(BoxStore::pathFor(BPartnerRepository::kBoxName));
    test::run(repo.initialize());
    std::vector<Box::Entry> entries;
    for (int i = 0; i < 20000; ++i) {
        const Json record = toBPartnerRecord(customerRow(i));
        entries.push_back({BPartnerRepository::recordKey(record["id"].get<qint64>()), dumpJson(record), std::nullopt});
    }
    // Written straight to the box, past the repository, so this has to come before the first
    // search, which starts the mirror's build.
    repo.box()->putMany(entries);
}

// `copyAll`: the caller also takes its deep copy of every record found.
void BM_BPartnerReadCached20k(benchmark::State &state, QString term, bool copyAll)
{
    session();
    BPartnerRepository repo;
    fillCustomers(repo);
    test::run(repo.readCached(term)); // the first search builds the in-memory mirror
    // The event loop is kept running while the other thread builds, and the timed loop starts only
    // once the mirror is ready, so no turn includes the build.
    while (!repo.mirrorReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::size_t found = 0;
    for (auto _ : state) {
        auto records = test::run(repo.readCached(term));
        found = records.size();
        if (copyAll) {
            // Made inside the timed loop: the difference between a "_copied" run and its plain
            // twin is the cost of these copies.
            auto copies = records.copies();
            benchmark::DoNotOptimize(copies);
        }
        benchmark::DoNotOptimize(records);
    }
    state.counters["found"] = double(found);
}
BENCHMARK_CAPTURE(BM_BPartnerReadCached20k, name, QStringLiteral("ana"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BPartnerReadCached20k, taxid, QStringLiteral("8-45"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BPartnerReadCached20k, nomatch, QStringLiteral("zzz"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BPartnerReadCached20k, everyone, QString(), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BPartnerReadCached20k, name_copied, QStringLiteral("ana"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BPartnerReadCached20k, taxid_copied, QStringLiteral("8-45"), true)->Unit(benchmark::kMillisecond);

// The first search after start-up: it waits for the in-memory mirror, built on its own thread.
// As at start-up, the box is opened anew (its page cache cold) before the search, and the
// answer is timed until it is handed over; letting it go is the caller's.
void BM_BPartnerFirstSearch20k(benchmark::State &state)
{
    session();
    {
        // The inner scope destroys this repository before the loop closes the boxes; the stored
        // customers stay on disk for every turn.
        BPartnerRepository filler;
        fillCustomers(filler);
    }
    for (auto _ : state) {
        state.PauseTiming();
        BoxStore::closeAll();
        // Held by pointer so that it can be destroyed while the clock is paused; a local object
        // would go at the end of the body, after timing has resumed.
        auto repo = std::make_unique<BPartnerRepository>();
        test::run(repo->initialize());
        state.ResumeTiming();
        BPartnerRecordList found = test::run(repo->readCached(QStringLiteral("ana")));
        state.PauseTiming();
        benchmark::DoNotOptimize(found);
        // Releases the records before their repository goes, and outside the measured time.
        found = {};
        repo.reset(); // waits for the mirror's build
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BPartnerFirstSearch20k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The mirror's build, from the first search until the mirror answers, on its own thread.
void BM_BPartnerMirrorBuild20k(benchmark::State &state)
{
    session();
    for (auto _ : state) {
        // A new repository each turn starts without a mirror. Its initialisation and destruction
        // are timed along with the build.
        BPartnerRepository repo;
        test::run(repo.initialize());
        test::run(repo.readCached(QStringLiteral("ana")));
        while (!repo.mirrorReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}
BENCHMARK(BM_BPartnerMirrorBuild20k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Set before any path is asked for, so the boxes land in Qt's test locations and not in the
    // user's own data folders.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    // Both names become part of the application's data path, so they are set before the profile is
    // reset and any box is opened.
    QCoreApplication::setOrganizationName(QStringLiteral("VelkantoBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_caches"));
    test::resetProfile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
