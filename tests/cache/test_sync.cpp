// The product and customer downloads page by page: stop, failure and resume, session changes, their
// cards.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "shell/menu_drawer_state.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "shell/sync_overlay_state.h"
#include "app/text_controller.h"
#include "auth/auth_requests.h"
#include "auth/config_page_state.h"
#include "bpartner/bpartner_list_page_state.h"
#include "cache/bpartner_repository.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/cache_startup.h"
#include "cache/customer_record.h"
#include "cache/product_repository.h"
#include "cache/product_sync_controller.h"
#include "platform/box_store.h"
#include "platform/clock.h"
#include "platform/iso_date.h"
#include "platform/http.h"
#include "simulator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>
#include <tuple>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

const QString kViewPath = u"/api/v1/models/RV_POS_Product_Search"_s;
const QString kPartnerPath = u"/api/v1/models/C_BPartner"_s;

// What the demo shop holds: 115 products sold on the session's price list, 121 customers.
constexpr qint64 kDemoProducts = 115;
constexpr qint64 kDemoCustomers = 121;

enum class Kind { Products, Customers };

// How many pages a product download keeps asked for ahead once it knows the total.
constexpr int kProductPagesAhead = 6;

// The controller's fields as one listener call saw them.
struct Snapshot {
    bool running;
    qint64 processed;
    qint64 total;
    int nextPage;
    double progress;
};

// A download with its own repository, so every test starts from a fresh controller.
struct Download {
    explicit Download(Kind kind)
        : kind(kind)
    {
        if (kind == Kind::Products) {
            products = std::make_unique<ProductRepository>();
            test::run(products->initialize());
            controller = std::make_unique<ProductSyncController>(*products);
        } else {
            partners = std::make_unique<BPartnerRepository>();
            test::run(partners->initialize());
            controller = std::make_unique<BPartnerSyncController>(*partners);
        }
        controller->addListener([this] {
            seen.push_back({controller->isRunning(), controller->processedRows(), controller->totalRows(),
                            controller->nextPageIndex(), controller->progress()});
        });
    }

    QString path() const { return kind == Kind::Products ? kViewPath : kPartnerPath; }
    // How many pages a run keeps asked for ahead once it knows the total.
    int pagesAhead() const { return kind == Kind::Products ? kProductPagesAhead : 1; }
    // How many pages its repository holds asked for ahead and not yet taken up.
    int pagesAskedAhead() const { return products ? int(products->pagesAhead()) : int(partners->hasPageAhead()); }
    // Whether a page asked for ahead is stored as soon as its answer is in, before the run takes
    // it up (a stop then counts it too, once its store has begun).
    bool storesAhead() const { return kind == Kind::Products; }
    // Whether the box holds the page record of the download's page `page`.
    bool pageStored(int page) const
    {
        if (partners)
            return partners->box()->contains(BPartnerRepository::pageKey(QString(), page));
        return products->box()->contains(
            ProductRepository::pageKey(products->_queryKey({}, page, test::demo::kPriceListVersion, QString())));
    }
    // The pages stored from the first on, and whether any of the pages that could be asked for
    // ahead after them is stored.
    std::pair<int, bool> storedPages() const
    {
        int pages = 0;
        while (pageStored(pages))
            ++pages;
        bool later = false;
        for (int page = pages + 1; page <= pages + pagesAhead() + 1; ++page)
            later = later || pageStored(page);
        return {pages, later};
    }
    // After a run stopped once it had counted `asked` pages: "" when it counted that page and
    // only those whose store had begun by the stop (products: at most the pages asked for ahead;
    // customers: none), and the box holds exactly the pages it counted; otherwise what differs.
    QString stopNotExact(int asked) const
    {
        const int counted = controller->nextPageIndex();
        const auto [pages, later] = storedPages();
        const int most = asked + (storesAhead() ? pagesAhead() : 0);
        if (counted >= asked && counted <= most && pages == counted && !later
            && controller->processedRows() == qint64(counted) * 100)
            return {};
        return u"stop at %1: counted %2 (%3 rows), stored %4%5"_s.arg(asked).arg(counted).arg(controller->processedRows())
            .arg(pages).arg(later ? u" and a later page"_s : QString());
    }
    // The calls of the pages that were counted: not the start, not a stop, not the end of the run.
    std::vector<Snapshot> pageSnapshots() const
    {
        std::vector<Snapshot> out;
        for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
            if (seen[i].nextPage != seen[i - 1].nextPage)
                out.push_back(seen[i]);
        }
        return out;
    }

    Kind kind;
    std::unique_ptr<ProductRepository> products;
    std::unique_ptr<BPartnerRepository> partners;
    std::unique_ptr<CatalogSyncController> controller;
    std::vector<Snapshot> seen;
};

// The $skip of every request to `path`, the smallest first (pages asked for together reach the
// server in either order).
QList<int> skips(velksim::Simulator &sim, const QString &path)
{
    QList<int> out;
    for (const auto &r : sim.requestsTo(path, "GET"))
        out << r.queryValue(u"$skip"_s).toInt();
    std::sort(out.begin(), out.end());
    return out;
}

// The $skip of the pages `first` to `last`, in order.
QList<int> skipsOfPages(int first, int last)
{
    QList<int> out;
    for (int page = first; page <= last; ++page)
        out << page * 100;
    return out;
}

// The next `pages` requests to `path` are answered as usual, the one after them gets `failure`.
void failAfter(velksim::Simulator &sim, const QString &path, int pages, velksim::Failure failure)
{
    if (pages > 0) {
        velksim::Failure pass = velksim::Failure::delay(0);
        pass.count = pages;
        sim.failNext("GET", path, pass);
    }
    sim.failNext("GET", path, failure);
}

// The large catalogue (50,000 products, 20,000 customers), loaded once for the program.
velksim::Simulator &largeSim()
{
    static velksim::Simulator *sim = [] {
        auto *s = new velksim::Simulator(velksim::Seed::Large);
        if (s->listen(0) == 0)
            qFatal("simulator did not start");
        return s;
    }();
    return *sim;
}

// A generous limit for a wait that a busy machine makes long; it costs nothing when it passes.
constexpr int kBusyMs = 60000;

// A product search by text and categories, and the page of it asked for.
struct ProductSearch {
    QString term;
    std::vector<qint64> categories;
    int page = 0;
};

// Each search's row count and the ids of its page, as `products` answers it (not preferring a
// page in memory).
std::vector<std::pair<qint64, std::vector<qint64>>> searchResults(ProductRepository &products,
                                                                  const std::vector<ProductSearch> &searches)
{
    std::vector<std::pair<qint64, std::vector<qint64>>> out;
    for (const ProductSearch &s : searches) {
        const ProductPage page = test::run(products.getPage(s.categories, s.page, std::nullopt, false, s.term, true));
        std::vector<qint64> ids;
        for (const ProductRecord &item : page.items)
            ids.push_back(item.id.value_or(-1));
        out.emplace_back(page.rowCount, std::move(ids));
    }
    return out;
}

// The product searches the server was asked (the search view's and the product model's).
int productSearchRequests(velksim::Simulator &sim)
{
    return sim.countRequests(kViewPath, "GET") + sim.countRequests(u"/api/v1/models/M_Product"_s, "GET");
}

void largeSession()
{
    Base::url = largeSim().baseUrl();
    test::demo::quickSession(largeSim(), true);
    largeSim().clearRequests();
    largeSim().clearFailures();
}

// An answer of the list with no rows, as the server gives for an empty list.
const char *const kEmptyList = R"({"page-count":0,"records-size":0,"skip-records":0,"row-count":0,"array-count":0,"records":[]})";

// Ends whatever run a process-wide controller has and leaves it idle after a complete run (of
// an empty list), so that its next start begins afresh at the first page. A run resumed with
// the total of an earlier one asks for its next page before the empty answer is read: that
// request is answered and read before this returns, so that it cannot take a failure the
// caller sets up next. (Nothing else of the program may be under way meanwhile.)
void settleIdle(CatalogSyncController &c, const QString &path)
{
    test::run(c.stopAndWait());
    largeSim().clearFailures();
    largeSim().failNext("GET", path, velksim::Failure::withStatus(200, kEmptyList));
    test::run(c.start());
    if (!test::requestsSettled(kBusyMs))
        qFatal("the requests of the settling run did not end");
    largeSim().clearFailures();
    if (c.state() != CatalogSyncController::SyncState::Idle || c.totalRows() != 0)
        qFatal("the download did not settle: %d %lld %s", int(c.state()), c.totalRows(), qPrintable(c.lastError().value_or(QString())));
}

// Runs `act` once, at the moment the server sends its answer to the GET of `path` with this
// $skip: the program has not read that answer yet, whatever the machine's speed.
void whenAnswered(QObject &context, const QString &path, int skip, std::function<void()> act)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(&largeSim(), &velksim::Simulator::answered, &context,
                     [=](const velksim::RecordedRequest &r) {
                         if (*done || r.method != "GET" || !r.path.startsWith(path)
                             || r.queryValue(u"$skip"_s).toInt() != skip)
                             return;
                         *done = true;
                         act();
                     });
}

// Waits until a timer of `ms` started now has fired: the span over which a card's figures,
// changing at most every kFiguresIntervalMs, would have changed that many times.
bool timerFired(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(ms);
    return fired.wait(std::max(kBusyMs, 4 * ms));
}

// The first page of customers as the large simulator answers it.
Json firstCustomerPage()
{
    const http::Response first = test::run(http::get(
        Base::url.value_or(QString()) + kPartnerPath, http::withAuth(Token::auth),
        {{u"$filter"_s, u"IsCustomer eq true"_s}, {u"$orderby"_s, u"Name"_s}, {u"$top"_s, u"100"_s}, {u"$skip"_s, u"0"_s}}));
    if (first.status != 200)
        qFatal("the first page of customers answered %d", first.status);
    return first.json();
}

// Stores page `page` of the large catalogue through the program's own cache of that kind.
void storeLargePage(Kind kind, int page)
{
    if (kind == Kind::Products)
        test::run(ProductRepository::instance().refreshPage(page, std::nullopt, {}, QString(), true));
    else
        test::run(BPartnerRepository::instance().refreshPage(page, QString()));
}

} // namespace

class TestSync : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    velksim::Simulator &demoSim()
    {
        fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(fx->sim(), true);
        return fx->sim();
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerPageStates();
        test::resetProfile();
        Localization::instance().initialize();
        largeSim();
    }
    void init()
    {
        // The process-wide caches behind the cards keep their boxes open for the whole program
        // (the tests' own repositories share those boxes): they are emptied, not deleted.
        SessionReset::everything();
        CurrentLogMessage::clear();
        ProductRepository::instance().clearMemory();
        test::run(ProductRepository::instance().clearCache());
        test::run(BPartnerRepository::instance().clearCache());
        Localization::instance().setLanguage(u"es"_s);
    }
    void cleanup()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        test::run(ProductSyncController::instance().stopAndWait());
        test::run(BPartnerSyncController::instance().stopAndWait());
        largeSim().clearFailures();
        largeSim().releaseHeld();
        fx.reset();
    }

    // --- the download ---

    void fullDownloadPageByPage_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("rows");
        QTest::newRow("products") << Kind::Products << kDemoProducts;
        QTest::newRow("customers") << Kind::Customers << kDemoCustomers;
    }
    void fullDownloadPageByPage()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, rows);
        velksim::Simulator &sim = demoSim();
        Download d(kind);

        test::run(d.controller->start());

        QCOMPARE(skips(sim, d.path()), QList<int>({0, 100}));
        const auto pages = d.pageSnapshots();
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[0].processed, qint64(100));
        QCOMPARE(pages[0].total, rows);
        QCOMPARE(pages[0].nextPage, 1);
        QCOMPARE(pages[0].progress, 100.0 / double(rows));
        QVERIFY(pages[0].running);
        QCOMPARE(pages[1].processed, rows);
        QCOMPARE(pages[1].nextPage, 2);
        QCOMPARE(pages[1].progress, 1.0);
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
        QVERIFY(!d.controller->isRunning());
        QVERIFY(!d.controller->lastError());

        // every row of the list is in the cache
        if (kind == Kind::Products) {
            QCOMPARE(qint64(d.products->box()->keysWithPrefix("product:").size()), rows);
        } else {
            QCOMPARE(qint64(test::run(d.partners->readCached(QString())).size()), rows);
        }

        // a completed run is not resumed: the next start begins at the first page
        sim.clearRequests();
        d.seen.clear();
        test::run(d.controller->start());
        QCOMPARE(skips(sim, d.path()), QList<int>({0, 100}));
        QCOMPARE(d.pageSnapshots().front().processed, qint64(100));
    }

    void largeCatalogueCountsEveryPage_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("products") << Kind::Products;
        QTest::newRow("customers") << Kind::Customers;
    }
    // Stopped after five pages of the large seed: the counts follow the pages, the total is the
    // server's; the pages stored are the pages counted.
    void largeCatalogueCountsEveryPage()
    {
        QFETCH(Kind, kind);
        largeSession();
        Download d(kind);
        d.controller->addListener([&] {
            if (d.controller->nextPageIndex() == 5)
                d.controller->stop();
        });
        test::run(d.controller->start());
        QVERIFY2(d.stopNotExact(5).isEmpty(), qPrintable(d.stopNotExact(5)));
        const int counted = d.controller->nextPageIndex();
        const auto pages = d.pageSnapshots();
        QCOMPARE(pages.size(), std::size_t(counted));
        const qint64 total = pages.front().total;
        QVERIFY2(total > 20000, qPrintable(QString::number(total)));
        for (int i = 0; i < counted; ++i) {
            QCOMPARE(pages[i].processed, qint64(i + 1) * 100);
            QCOMPARE(pages[i].total, total);
            QCOMPARE(pages[i].progress, double((i + 1) * 100) / double(total));
        }
        // the pages after the fifth asked for ahead while it was stored, before the stop; none after it
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(skips(largeSim(), d.path()), skipsOfPages(0, 4 + d.pagesAhead()));
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
    }

    void nextPageAskedWhileAPageIsStored_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("products") << Kind::Products;
        QTest::newRow("customers") << Kind::Customers;
    }
    // Once the total is known the next pages are asked for while a page is stored, so that the
    // server works on them meanwhile; the pages are still stored, and their listeners told, one
    // after the other in their order.
    void nextPageAskedWhileAPageIsStored()
    {
        QFETCH(Kind, kind);
        largeSession();
        Download d(kind);
        auto stored = [&](int page) { return d.pageStored(page); };
        auto storedPages = [&] { return d.storedPages(); };
        struct Counted {
            bool thisPageStored, nextPageStored;
            int askedAhead, requestsOut;
            std::pair<int, bool> storedPages;
        };
        std::vector<Counted> counted; // as each page is counted
        std::vector<std::pair<int, bool>> told; // the stored pages as the repository's listeners hear
        ChangeNotifier &repository = kind == Kind::Customers ? static_cast<ChangeNotifier &>(*d.partners)
                                                             : static_cast<ChangeNotifier &>(*d.products);
        repository.addListener([&] { told.push_back(storedPages()); });
        d.controller->addListener([&] {
            const int page = d.controller->nextPageIndex() - 1;
            if (!d.controller->isRunning() || page != int(counted.size()))
                return; // not a page counted
            // The next pages' requests are out: under way, or (on a machine that stores slower than
            // the server answers) already answered and read, and then at the server; the page after
            // the next may still be on its way there.
            const int out = std::max(http::requestsInFlight(), largeSim().countRequests(d.path(), "GET") - (page + 1));
            counted.push_back({stored(page), stored(page + 1), d.pagesAskedAhead(), out, storedPages()});
            if (d.controller->nextPageIndex() == 6)
                d.controller->stop();
        });
        // every answer takes a while, mostly longer than a page's storing
        velksim::Failure slow = velksim::Failure::delay(400);
        slow.count = 10;
        largeSim().failNext("GET", d.path(), slow);
        test::run(d.controller->start());
        QVERIFY(test::requestsSettled(kBusyMs));
        // the stop stored nothing it did not count
        QVERIFY2(d.stopNotExact(6).isEmpty(), qPrintable(d.stopNotExact(6)));
        const int last = d.controller->nextPageIndex();
        QCOMPARE(counted.size(), std::size_t(last));
        for (std::size_t page = 0; page < counted.size(); ++page) {
            QVERIFY2(counted[page].thisPageStored, qPrintable(QString::number(page)));
            // stored in their order: a page stored ahead of the run follows the pages before it
            // (customers: the next page is stored only once the run takes it up)
            QVERIFY2(d.storesAhead() || !counted[page].nextPageStored, qPrintable(QString::number(page)));
            QVERIFY2(!counted[page].storedPages.second, qPrintable(QString::number(page)));
            QVERIFY(counted[page].storedPages.first >= int(page) + 1
                    && counted[page].storedPages.first <= int(page) + 1 + d.pagesAhead());
            // the first page's answer brings the total: from the second page on, the next are out
            // up to the last asked for before the stop
            const int ahead = page == 0 ? 0 : std::min(d.pagesAhead(), 5 + d.pagesAhead() - int(page));
            QCOMPARE(counted[page].askedAhead, ahead);
            QVERIFY2(counted[page].requestsOut >= std::min(ahead, 1) && counted[page].requestsOut <= ahead,
                     qPrintable(QString::number(counted[page].requestsOut)));
        }
        // told as the pages were stored, in their order
        QVERIFY(!told.empty());
        for (std::size_t i = 0; i < told.size(); ++i) {
            QVERIFY2(!told[i].second, qPrintable(QString::number(i)));
            QVERIFY(i == 0 || told[i].first >= told[i - 1].first);
        }
        QCOMPARE(told.back().first, last);
        // nothing asked for after the stop; of the pages asked for ahead of it, only those whose
        // store had begun are stored (and counted, above)
        QCOMPARE(skips(largeSim(), d.path()), skipsOfPages(0, 5 + d.pagesAhead()));
        // and none later, once the store's thread has ended with its repository
        d.controller.reset();
        d.products.reset();
        d.partners.reset();
        QCOMPARE(Download(kind).storedPages(), std::pair(last, false));
    }

    void lastPageToldWhenTheRunEnds_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("products") << Kind::Products;
        QTest::newRow("customers") << Kind::Customers;
    }
    // The screens that follow a download are told of its pages at most as often as its card's
    // figures change; what the last pages changed reaches them by the time the run has ended.
    void lastPageToldWhenTheRunEnds()
    {
        QFETCH(Kind, kind);
        largeSession();
        Download d(kind);
        auto storedPages = [&] {
            int pages = 0;
            for (int page = 0;; ++page) {
                const bool stored = kind == Kind::Customers
                    ? d.partners->box()->contains(BPartnerRepository::pageKey(QString(), page))
                    : d.products->box()->contains(ProductRepository::pageKey(
                          d.products->_queryKey({}, page, test::demo::kPriceListVersion, QString())));
                if (!stored)
                    return pages;
                ++pages;
            }
        };
        std::vector<int> told; // the pages stored at each call
        ChangeNotifier &repository = kind == Kind::Customers ? static_cast<ChangeNotifier &>(*d.partners)
                                                             : static_cast<ChangeNotifier &>(*d.products);
        repository.addListener([&] { told.push_back(storedPages()); });
        constexpr int kPages = 12;
        d.controller->addListener([&] {
            if (d.controller->nextPageIndex() == kPages)
                d.controller->stop();
        });
        test::run(d.controller->start());
        // the pages counted are stored, none more
        QVERIFY2(d.stopNotExact(kPages).isEmpty(), qPrintable(d.stopNotExact(kPages)));
        const int counted = d.controller->nextPageIndex();
        QCOMPARE(storedPages(), counted);
        QVERIFY(!told.empty());
        QVERIFY2(told.size() <= std::size_t(counted), qPrintable(QString::number(told.size())));
        QCOMPARE(told.back(), counted);
    }

    void boxLogsCopiedBackAcrossARestart_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("products") << Kind::Products;
        QTest::newRow("customers") << Kind::Customers;
    }
    // The log a box writes ahead is copied back into its file while pages are downloaded, stays
    // small, and is gone once the program has ended; the next start finds every page, and the
    // log stays as small while more pages come. (The copy-back point is lowered so that a few
    // pages go through it many times.)
    void boxLogsCopiedBackAcrossARestart()
    {
        QFETCH(Kind, kind);
        largeSession();
        constexpr int kPages = 30;
        constexpr int kLogPages = 64;
        constexpr qint64 kMiB = 1024 * 1024;
        Box::setCheckpointPages(kLogPages);
        const auto restore = qScopeGuard([] {
            Box::setCheckpointPages(0);
            test::run(initializeCaches());
        });
        closeCaches(); // what the program's caches held open goes
        test::run(initializeCaches());
        auto &products = ProductRepository::instance();
        auto &partners = BPartnerRepository::instance();
        const QString path = BoxStore::pathFor(kind == Kind::Products ? ProductRepository::kBoxName : BPartnerRepository::kBoxName);
        const QString log = path + u"-wal"_s;
        qint64 largestLog = 0;
        auto download = [&](int from, int to) {
            for (int page = from; page < to; ++page) {
                storeLargePage(kind, page);
                largestLog = std::max(largestLog, QFileInfo(log).size());
            }
        };
        download(0, kPages);
        const qint64 fileBeforeTheEnd = QFileInfo(path).size();
        QVERIFY2(fileBeforeTheEnd > kMiB, qPrintable(QString::number(fileBeforeTheEnd)));
        QVERIFY2(largestLog < 2 * kMiB, qPrintable(QString::number(largestLog)));

        closeCaches(); // as the program ends
        QVERIFY(!QFileInfo::exists(log));
        QVERIFY(QFileInfo(path).size() >= fileBeforeTheEnd);

        test::run(initializeCaches()); // the next start
        for (int page = 0; page < kPages; ++page) {
            std::size_t count = 0;
            if (kind == Kind::Products) {
                const std::string key = products._queryKey({}, page, test::demo::kPriceListVersion, QString());
                count = products._readCachedPage(key, test::demo::kPriceListVersion).value_or(ProductPage{}).items.size();
            } else {
                count = test::run(partners.readCachedPage(page, QString())).value_or(BPartnerPage{}).items.size();
            }
            QCOMPARE(count, std::size_t(100));
        }
        largestLog = 0;
        download(kPages, kPages + 15);
        QVERIFY2(largestLog < 2 * kMiB, qPrintable(QString::number(largestLog)));
    }

    void boxLogStaysSmallWhileTheOtherSideIsSlow_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("slow"); // "copier" or "reader"
        for (const char *slow : {"copier", "reader"}) {
            QTest::addRow("products, %s", slow) << Kind::Products << QString::fromLatin1(slow);
            QTest::addRow("customers, %s", slow) << Kind::Customers << QString::fromLatin1(slow);
        }
    }
    // The log stays as small while the other side falls behind the pages being stored: the copy
    // beside the writes, or another connection visiting every stored row meanwhile (as the
    // customer search's mirror is built at start-up). Each step of the two sides is brought about
    // by the one before it, whatever the machine's speed: the other side holds its copy or its
    // read until the writer has found the log grown to where it copies it back itself and waits;
    // it then lets go, and the writer copies the log back whole and starts it again once the copy
    // and the read under way have ended, the rest of the visit going on beside it.
    void boxLogStaysSmallWhileTheOtherSideIsSlow()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, slow);
        largeSession();
        constexpr int kLogPages = 64;
        constexpr qint64 kMiB = 1024 * 1024;
        const QString name = kind == Kind::Products ? ProductRepository::kBoxName : BPartnerRepository::kBoxName;
        const QString path = BoxStore::pathFor(name);
        const QString log = path + u"-wal"_s;

        // Where the two sides stand, each change told to the other. The flags change under the
        // lock only, so that no change is missed by the side waiting for it.
        std::mutex stepMutex;
        std::condition_variable stepMoved;
        std::atomic<bool> over = false;         // nothing is held any longer: the test has ended
        std::atomic<bool> writerWaits = false;  // the writer found the log grown that far
        std::atomic<bool> readHeld = false;     // the visit is inside its first read, holding it
        std::atomic<bool> waitedOnTheHeldRead = false;
        std::atomic<bool> firstCopyHeldUntilTheWriterWaited = false;
        std::atomic<int> copies = 0;
        std::vector<Box::CatchUp> steps; // the writer's, in their order (under the lock)
        const auto change = [&](const std::function<void()> &what) {
            {
                std::lock_guard lock(stepMutex);
                what();
            }
            stepMoved.notify_all();
        };
        // Waits (as long as an event may take) until `until` holds.
        const auto await = [&](const std::function<bool()> &until) {
            std::unique_lock lock(stepMutex);
            return stepMoved.wait_for(lock, std::chrono::milliseconds(kBusyMs), until);
        };

        Box::setCheckpointPages(kLogPages);
        const auto restore = qScopeGuard([&] {
            change([&] { over = true; });
            closeCaches(); // waits for the copies under way, a held one included
            Box::setBeforeCopyHook({});
            Box::setCatchUpHook({});
            Box::setCheckpointPages(0);
            test::run(initializeCaches());
        });
        closeCaches();
        test::run(initializeCaches());
        qint64 largestLog = 0;
        int page = 0;
        auto store = [&] {
            storeLargePage(kind, page++);
            largestLog = std::max(largestLog, QFileInfo(log).size());
        };

        std::unique_ptr<Box> reader;
        std::atomic<int> visited = 0;
        std::atomic<bool> visitEnded = false;
        std::thread visit;
        const auto joinVisit = qScopeGuard([&] {
            change([&] { over = true; });
            if (visit.joinable())
                visit.join();
        });
        if (slow == u"copier") {
            // The first copy waits until the writer has had to copy the log back itself; those
            // after it are not held.
            Box::setBeforeCopyHook([&] {
                if (copies++ > 0)
                    return;
                if (await([&] { return writerWaits || over; }))
                    firstCopyHeldUntilTheWriterWaited = bool(writerWaits);
            });
        } else {
            while (page < 30) // the rows to visit: many pages' worth
                store();
        }
        Box::setCatchUpHook([&](Box::CatchUp step) {
            change([&] {
                steps.push_back(step);
                if (step == Box::CatchUp::Waiting) {
                    waitedOnTheHeldRead = waitedOnTheHeldRead || readHeld;
                    writerWaits = true; // lets the held copy or read go
                }
            });
        });
        if (slow == u"reader") {
            reader = std::make_unique<Box>(name, path); // a connection of its own to the same file
            visit = std::thread([&] {
                reader->forEach([&](std::string_view, std::string_view, std::optional<qint64>) {
                    if (++visited > 1)
                        return;
                    change([&] { readHeld = true; });
                    await([&] { return writerWaits || over; });
                    change([&] { readHeld = false; });
                });
                change([&] { visitEnded = true; });
            });
            QVERIFY(await([&] { return readHeld || visitEnded; }));
        }
        const int visitFrom = page;
        // The log grows until the writer copies it back itself: a held copy cannot copy it, and
        // a held read keeps it from starting again however much is copied.
        while (!writerWaits && page < 190)
            store();
        QVERIFY(writerWaits);
        // and it is copied back, and stays small, while more pages come
        while (page < visitFrom + 15)
            store();
        if (slow == u"reader")
            QVERIFY(await([&] { return bool(visitEnded); }));

        QVERIFY2(largestLog < 2 * kMiB, qPrintable(QString::number(largestLog)));
        {
            std::lock_guard lock(stepMutex);
            QVERIFY(steps.size() >= 2);
            // Each time the writer waited, it went on with the log copied back whole: once the
            // copy and the read under way had ended, however long they took.
            for (std::size_t i = 0; i < steps.size(); ++i)
                QCOMPARE(steps[i], i % 2 == 0 ? Box::CatchUp::Waiting : Box::CatchUp::Folded);
        }
        if (slow == u"copier") {
            QVERIFY(firstCopyHeldUntilTheWriterWaited);
            // the log grew again from its start after the copy-back: the copies after the first
            // one went on, not held
            QTRY_VERIFY_WITH_TIMEOUT(copies > 1, kBusyMs);
        } else {
            QVERIFY(waitedOnTheHeldRead);
            QVERIFY(visitEnded);
            QVERIFY(visited >= 3000); // every row there when the visit began, and those it met
        }
    }

    // A visit of the rows reads them in pieces, each a read of its own: a row the other
    // connection writes once the visit has begun is seen where it falls in a piece still to come.
    // (One read for the whole visit would keep the log from starting again while it lasts.)
    void aVisitReadsInPieces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"pieces.db"_s);
        Box writer(u"pieces"_s, path);
        std::vector<Box::Entry> rows;
        for (int i = 0; i < 2000; ++i)
            rows.push_back({u"k%1"_s.arg(i, 5, 10, QLatin1Char('0')).toStdString(), "{}", std::nullopt});
        writer.putMany(rows);
        Box reader(u"pieces"_s, path);
        int visited = 0;
        bool lateRowSeen = false;
        reader.forEach([&](std::string_view key, std::string_view, std::optional<qint64>) {
            if (visited++ == 0)
                writer.putText("k99999", "{}"); // after every other key
            lateRowSeen = lateRowSeen || key == "k99999";
        });
        QVERIFY(lateRowSeen);
        QCOMPARE(visited, 2001);
    }

    // The whole large catalogue in one run: over 500 pages, one after the other in one loop,
    // every product stored.
    void wholeLargeCatalogueInOneRun()
    {
        largeSession();
        Download d(Kind::Products);
        test::run(d.controller->start());
        const qint64 total = d.controller->totalRows();
        QVERIFY2(total > 50000, qPrintable(QString::number(total)));
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
        QCOMPARE(d.controller->processedRows(), total);
        QCOMPARE(qint64(d.controller->nextPageIndex()), (total + 99) / 100);
        QCOMPARE(qint64(largeSim().countRequests(kViewPath, "GET")), (total + 99) / 100);
        QCOMPARE(qint64(d.products->box()->keysWithPrefix("product:").size()), total);
        QCOMPARE(d.pageSnapshots().size(), std::size_t((total + 99) / 100));
    }

    void failureThenRetryResumesAtTheFailedPage_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("failure"); // "500", "html", "malformed", "drop"
        for (const char *f : {"500", "html", "malformed", "drop"}) {
            QTest::addRow("products %s", f) << Kind::Products << QString::fromLatin1(f);
            QTest::addRow("customers %s", f) << Kind::Customers << QString::fromLatin1(f);
        }
    }
    void failureThenRetryResumesAtTheFailedPage()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, failure);
        largeSession();
        Download d(kind);
        const velksim::Failure bad = failure == u"500" ? velksim::Failure::withStatus(500)
            : failure == u"html"                     ? velksim::Failure::htmlPage(502)
            : failure == u"malformed"                ? velksim::Failure::malformedJson()
                                                     : velksim::Failure::drop();
        // the pages asked for together with page index 2 fail too: which reaches the server first
        // is not known
        velksim::Failure failing = bad;
        failing.count = d.pagesAhead();
        // A dropped connection: Qt's channel sends a read again by itself when its connection
        // closes before any byte of the answer, so every later read is dropped (until cleared),
        // whichever sending reaches the server.
        if (failure == u"drop")
            failing.count = 1000;
        failAfter(largeSim(), d.path(), 2, failing);

        test::run(d.controller->start());

        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Failed);
        QVERIFY(d.controller->lastError().has_value());
        QCOMPARE(d.controller->nextPageIndex(), 2);
        QCOMPARE(d.controller->processedRows(), qint64(200));
        const qint64 total = d.controller->totalRows();
        // the pages after the second were asked for ahead while it was stored; a page answered 200
        // with a body that cannot be read had the next asked for too, none of them stored
        QVERIFY(test::requestsSettled(kBusyMs));
        {
            // the pages asked for, each once however often Qt's channel sent it
            QList<int> asked = skips(largeSim(), d.path());
            asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
            QStringList seen;
            for (const int skip : asked)
                seen << QString::number(skip);
            QVERIFY2(asked == skipsOfPages(0, 1 + d.pagesAhead() + (failure == u"malformed" ? 1 : 0)),
                     qPrintable(seen.join(u' ')));
        }

        // retry: page index 2 again, counts kept, then on; stopped after two more pages
        largeSim().clearRequests();
        largeSim().clearFailures();
        d.seen.clear();
        d.controller->addListener([&] {
            if (d.controller->nextPageIndex() == 4)
                d.controller->stop();
        });
        test::run(d.controller->start());
        QVERIFY(!d.seen.empty());
        QCOMPARE(d.seen.front().processed, qint64(200)); // the start kept the counts
        QVERIFY(!d.controller->lastError());
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(skips(largeSim(), d.path()), skipsOfPages(2, 3 + d.pagesAhead())); // the last asked for ahead
        QVERIFY2(d.stopNotExact(4).isEmpty(), qPrintable(d.stopNotExact(4)));
        QCOMPARE(d.controller->totalRows(), total);
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
    }

    void killedRunResumesAtTheStoredPageCount_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("products") << Kind::Products;
        QTest::newRow("customers") << Kind::Customers;
    }
    // The program ended (killed) after a stop at the third page: after a restart (a new repository
    // and controller over the same box) the download goes on at the stored page count, which is
    // the count of the run before.
    void killedRunResumesAtTheStoredPageCount()
    {
        QFETCH(Kind, kind);
        largeSession();
        qint64 total = 0;
        int counted = 0;
        {
            Download d(kind);
            d.controller->addListener([&] {
                if (d.controller->nextPageIndex() == 3)
                    d.controller->stop();
            });
            test::run(d.controller->start());
            QVERIFY2(d.stopNotExact(3).isEmpty(), qPrintable(d.stopNotExact(3)));
            counted = d.controller->nextPageIndex();
            total = d.controller->totalRows();
            QVERIFY(test::requestsSettled(kBusyMs));
        } // nothing of the run is left in memory, its store's thread has ended
        QCOMPARE(Download(kind).storedPages(), std::pair(counted, false));

        largeSim().clearRequests();
        {
            Download restarted(kind);
            std::optional<int> resumedAt;
            restarted.controller->addListener([&] {
                if (restarted.controller->isRunning() && !resumedAt)
                    resumedAt = restarted.controller->resumedAt();
                if (restarted.controller->nextPageIndex() == counted + 2)
                    restarted.controller->stop();
            });
            test::run(restarted.controller->start());
            QVERIFY(!restarted.seen.empty());
            QCOMPARE(restarted.seen.front().processed, qint64(counted) * 100);
            QCOMPARE(restarted.seen.front().total, total);
            QCOMPARE(resumedAt, std::optional<int>(counted));
            QVERIFY(test::requestsSettled(kBusyMs));
            QCOMPARE(skips(largeSim(), restarted.path()),
                     skipsOfPages(counted, counted + 1 + restarted.pagesAhead())); // the last asked for ahead
            QVERIFY2(restarted.stopNotExact(counted + 2).isEmpty(), qPrintable(restarted.stopNotExact(counted + 2)));
            QVERIFY(!restarted.controller->lastError());
            counted = restarted.controller->nextPageIndex();
        }
        QCOMPARE(Download(kind).storedPages(), std::pair(counted, false));

        // a run that completes leaves nothing to resume: after another restart it begins at the first page
        largeSim().clearRequests();
        Download again(kind);
        largeSim().failNext("GET", again.path(), velksim::Failure::withStatus(200, kEmptyList));
        test::run(again.controller->start());
        // resumed with the total known, it asked for the page after this one before the empty
        // answer was read: that request ends before the log is cleared, or it reads as the next run's
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(skips(largeSim(), again.path()).value(0, -1), counted * 100);
        QCOMPARE(again.controller->state(), CatalogSyncController::SyncState::Idle);
        largeSim().clearRequests();
        Download fresh(kind);
        fresh.controller->addListener([&] {
            if (fresh.controller->nextPageIndex() == 1)
                fresh.controller->stop();
        });
        test::run(fresh.controller->start());
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(skips(largeSim(), fresh.path()).value(0, -1), 0);
        QVERIFY(!fresh.controller->resumedAt());
    }

    // One customer whose name is not UTF-8 is set aside and counted; the rest of the download
    // is stored, and the card says how many could not be read.
    void unreadableCustomerIsSetAside()
    {
        largeSession();
        auto &partners = BPartnerSyncController::instance();
        settleIdle(partners, kPartnerPath);
        BPartnerSyncOverlayState card;
        // the first page as the server gives it, the first record's name made of bytes that are not UTF-8
        Json body = firstCustomerPage();
        QCOMPARE(body["records"].size(), std::size_t(100));
        const qint64 badId = body["records"][0]["id"].get<qint64>();
        body["records"][0]["Name"] = "@@name@@";
        QByteArray bytes = QByteArray::fromStdString(body.dump());
        bytes.replace("@@name@@", "Mar\xC3\x28" "a \xFF");
        QVERIFY(!QUtf8StringView(bytes).isValidUtf8());

        largeSim().clearRequests();
        largeSim().failNext("GET", kPartnerPath, velksim::Failure::withStatus(200, bytes));
        const int stopper = partners.addListener([&] {
            if (partners.nextPageIndex() == 2)
                partners.stop();
        });
        test::run(partners.start());
        partners.removeListener(stopper);
        QVERIFY(!partners.lastError().has_value());
        QCOMPARE(partners.nextPageIndex(), 2);
        QCOMPARE(partners.unreadableRows(), qint64(1));
        QVERIFY(card.shown());
        QCOMPARE(card.unreadableText(), u"1 cliente no se pudo leer"_s);
        const auto stored = test::run(BPartnerRepository::instance().readCachedPage(0, QString()));
        QVERIFY(stored.has_value());
        QCOMPARE(stored->items.size(), std::size_t(99));
        for (const CustomerRecord &record : stored->items)
            QVERIFY(record.id != badId);
        QVERIFY(test::run(BPartnerRepository::instance().readCachedPage(1, QString())).has_value());
        Localization::instance().setLanguage(u"en"_s);
        QCOMPARE(card.unreadableText(), u"1 customer could not be read"_s);
        Localization::instance().setLanguage(u"es"_s);
        MenuDrawerState::cleanSessionData();
        QVERIFY(!card.shown());
    }

    // A customer record that cannot be read is counted wherever the list would have shown it:
    // by the download's card, in the stored page and on the customer list read from it; none
    // is left out in silence. The first page's first record is what cannot be read.
    void unreadableCustomersCountedInTheList_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("setAsideByTheDownload");
        QTest::newRow("name not UTF-8") << u"bytes"_s << true;
        QTest::newRow("not a record") << u"notARecord"_s << true;
        QTest::newRow("no id") << u"noId"_s << true;
        QTest::newRow("stored text damaged") << u"damaged"_s << false;
    }
    void unreadableCustomersCountedInTheList()
    {
        QFETCH(QString, fault);
        QFETCH(bool, setAsideByTheDownload);
        largeSession();
        auto &partners = BPartnerSyncController::instance();
        settleIdle(partners, kPartnerPath);
        Json body = firstCustomerPage();
        const qint64 badId = body["records"][0]["id"].get<qint64>();
        QByteArray answer;
        if (fault == u"bytes") {
            body["records"][0]["Name"] = "@@name@@";
            answer = QByteArray::fromStdString(body.dump()).replace("@@name@@", "Mar\xC3\x28" "a \xFF");
        } else {
            if (fault == u"notARecord") {
                body["records"][0] = 42;
            } else if (fault == u"noId") {
                body["records"][0].erase("id");
                body["records"][0].erase("C_BPartner_ID");
            }
            answer = QByteArray::fromStdString(body.dump());
        }
        largeSim().failNext("GET", kPartnerPath, velksim::Failure::withStatus(200, answer));
        const int stopper = partners.addListener([&] {
            if (partners.nextPageIndex() == 2)
                partners.stop();
        });
        test::run(partners.start());
        partners.removeListener(stopper);
        QVERIFY(!partners.lastError().has_value());
        QCOMPARE(partners.unreadableRows(), qint64(setAsideByTheDownload ? 1 : 0));
        if (fault == u"damaged")
            BPartnerRepository::instance().box()->putText(BPartnerRepository::recordKey(badId), "{\"name\": \"Mar");

        const auto stored = test::run(BPartnerRepository::instance().readCachedPage(0, QString()));
        QVERIFY(stored.has_value());
        QCOMPARE(stored->items.size(), std::size_t(99));
        QCOMPARE(stored->unreadable, qint64(1));
        QCOMPARE(stored->rowCount, partners.totalRows());

        // The list shows the stored page and refreshes it from the server behind it, which
        // answers as before (a damaged record's refresh fails: the stored page stays).
        largeSim().failNext("GET", kPartnerPath, fault == u"damaged" ? velksim::Failure::withStatus(500)
                                                                     : velksim::Failure::withStatus(200, answer));
        Navigator::instance().replaceAll(u"BPartnerListPage"_s);
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(!list->loading(), kBusyMs);
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(list->rows()->rowCount(), 99);
        QCOMPARE(list->unreadableText(), u"1 cliente no se pudo leer"_s);
    }

    void stopFinishesThePageInFlight_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("products") << Kind::Products;
        QTest::newRow("customers") << Kind::Customers;
    }
    void stopFinishesThePageInFlight()
    {
        QFETCH(Kind, kind);
        largeSession();
        Download d(kind);
        // The stop comes while the server holds the answer of the page the run waits for, once
        // the page before it was stored and counted and the run has taken up the answer asked for
        // ahead: the run waits for that page and has not read its answer yet. (Between two pages,
        // a stop ends the run at the page counted and the pages whose store had begun.) The
        // server holds the pages asked for together with it too, whichever reaches it first: page
        // index 3 of a run that asks one page ahead; of one that asks several, the first of
        // those asked together once the total is known (index 2) and the pages after it.
        const int held = d.pagesAhead() > 1 ? 2 : 3;
        velksim::Failure hold = velksim::Failure::heldUntilReleased(velksim::Failure::delay(0));
        hold.count = d.pagesAhead();
        failAfter(largeSim(), d.path(), held, hold);
        const auto letGo = qScopeGuard([] { largeSim().releaseHeld(); });
        auto run = d.controller->start();
        QTRY_VERIFY_WITH_TIMEOUT(largeSim().heldCount() == d.pagesAhead() && d.controller->nextPageIndex() == held
                                     && d.pagesAskedAhead() == d.pagesAhead() - 1,
                                 kBusyMs);
        const int asked = held + d.pagesAhead(); // up to the last asked with the page held
        QCOMPARE(largeSim().countRequests(d.path(), "GET"), asked); // page index `held` asked, answer pending
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Running);
        d.controller->stop();
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Stopping);
        QVERIFY(d.controller->cancelRequested());
        // a second stop changes nothing and notifies nobody (a listener that stops would recurse)
        const std::size_t calls = d.seen.size();
        d.controller->stop();
        QCOMPARE(d.seen.size(), calls);
        // a second start while the run is on changes nothing
        test::run(d.controller->start());
        QVERIFY(d.controller->isStopping());

        largeSim().releaseHeld();
        test::run(std::move(run));

        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
        QVERIFY2(!d.controller->lastError(), qPrintable(d.controller->lastError().value_or(QString())));
        QCOMPARE(d.controller->processedRows(), qint64(held + 1) * 100); // the page in flight was counted
        QCOMPARE(d.controller->nextPageIndex(), held + 1);
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(largeSim().countRequests(d.path(), "GET"), asked); // stopped: no page asked for ahead
        // the pages answered after the stop are not stored, though their answers were in
        QCOMPARE(d.storedPages(), std::pair(held + 1, false));

        // the next start in the same context goes on at the page after it
        largeSim().clearRequests();
        d.controller->addListener([&] {
            if (d.controller->nextPageIndex() == held + 2)
                d.controller->stop();
        });
        test::run(d.controller->start());
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(skips(largeSim(), d.path()), skipsOfPages(held + 1, held + 1 + d.pagesAhead())); // the last asked for ahead
        QVERIFY2(d.stopNotExact(held + 2).isEmpty(), qPrintable(d.stopNotExact(held + 2)));
    }

    // The second page held on the store's thread inside its transaction: the window's thread
    // reads the box meanwhile and sees only the first page; a stop lets the page commit whole
    // and counts it, a change of session rolls it back and nobody hears of it.
    void interruptedPageStore_data()
    {
        QTest::addColumn<bool>("sessionChange");
        QTest::newRow("stop") << false;
        QTest::newRow("session change") << true;
    }
    void interruptedPageStore()
    {
        QFETCH(bool, sessionChange);
        largeSession();
        Download d(Kind::Products);
        ProductRepository &repo = *d.products;
        const std::string page0 = repo._queryKey({}, 0, test::demo::kPriceListVersion, QString());
        const std::string page1 = repo._queryKey({}, 1, test::demo::kPriceListVersion, QString());
        QSemaphore reached;
        QSemaphore release;
        std::atomic<int> stores = 0;
        repo.setBeforeCommitHook([&] {
            if (stores++ == 1) {
                reached.release();
                release.tryAcquire(1, kBusyMs);
            }
        });
        // a screen shows the second page (a download keeps in memory only the pages screens hold)
        repo.keepPage(page1, ProductPage{});
        int notes = 0;
        repo.addListener([&] { ++notes; });

        auto run = d.controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(reached.available(), 1, kBusyMs);
        QCOMPARE(repo.box()->keysWithPrefix("product:").size(), std::size_t(100));
        const auto first = repo._readCachedPage(page0, test::demo::kPriceListVersion);
        QVERIFY(first);
        QCOMPARE(first->items.size(), std::size_t(100));
        QVERIFY(!repo.box()->contains(ProductRepository::pageKey(page1)));

        if (sessionChange) {
            d.controller->cancelForSessionChange();
            SessionReset::everything();
        } else {
            d.controller->stop();
        }
        const int notesBeforeCommit = notes;
        release.release();
        test::run(std::move(run));
        repo.setBeforeCommitHook({});

        QCOMPARE(repo.box()->keysWithPrefix("product:").size(), std::size_t(sessionChange ? 100 : 200));
        QCOMPARE(repo.box()->contains(ProductRepository::pageKey(page1)), !sessionChange);
        QVERIFY(repo.box()->contains(ProductRepository::pageKey(page0)));
        // the pages after the second were asked for once its answer was in, and are not stored
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(largeSim().countRequests(kViewPath, "GET"), 2 + kProductPagesAhead);
        for (int page = 2; page < 2 + kProductPagesAhead; ++page)
            QVERIFY(!repo.box()->contains(
                ProductRepository::pageKey(repo._queryKey({}, page, test::demo::kPriceListVersion, QString()))));
        if (sessionChange) {
            QCOMPARE(notes, notesBeforeCommit); // nothing heard of the rolled-back page
            QVERIFY(repo.memoryPages().empty());
            QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Failed);
            QCOMPARE(*d.controller->lastError(), ProductRepository::kContextChanged);
            QCOMPARE(d.controller->nextPageIndex(), 1);
        } else {
            QCOMPARE(notes, notesBeforeCommit + 1); // the page, once committed
            QCOMPARE(repo.memoryPages().at(page1).items.size(), std::size_t(100)); // what the screen shows now
            QVERIFY(!repo.memoryPages().count(page0)); // no screen holds it
            QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
            QCOMPARE(d.controller->processedRows(), qint64(200));
            QCOMPARE(d.controller->nextPageIndex(), 2);
        }
    }

    // The answers of the pages asked for ahead are handed to the store's thread as they come:
    // it stores them one after the other without the window's thread taking part between them.
    // A stop then counts every page whose store had begun and stores no other: all the pages
    // stored ahead ("stored ahead"), or the page held in its transaction at the stop while the
    // answers after it are in ("begun at the stop").
    void pagesAheadStoredWithoutTheWindowThread_data()
    {
        QTest::addColumn<bool>("heldAtStop");
        QTest::newRow("stored ahead") << false;
        QTest::newRow("begun at the stop") << true;
    }
    void pagesAheadStoredWithoutTheWindowThread()
    {
        QFETCH(bool, heldAtStop);
        largeSession();
        Download d(Kind::Products);
        ProductRepository &repo = *d.products;
        // the second page's store held until the answers after it are in; the third's (where
        // asked for) until the stop
        QSemaphore reached, release, thirdReached, thirdRelease;
        std::atomic<int> stores = 0;
        repo.setBeforeCommitHook([&] {
            const int store = stores++;
            if (store == 1) {
                reached.release();
                release.tryAcquire(1, kBusyMs);
            } else if (store == 2 && heldAtStop) {
                thirdReached.release();
                thirdRelease.tryAcquire(1, kBusyMs);
            }
        });
        const auto letGo = qScopeGuard([&] {
            release.release();
            thirdRelease.release();
        });
        auto run = d.controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(reached.available(), 1, kBusyMs);
        // the pages after the second were asked for once its answer was in
        QTRY_COMPARE_WITH_TIMEOUT(largeSim().countRequests(kViewPath, "GET"), 2 + kProductPagesAhead, kBusyMs);
        QVERIFY(test::workSettled(kBusyMs)); // their answers in and handed on
        QCOMPARE(d.controller->nextPageIndex(), 1);

        // From here the window's thread takes no event until the last page asked ahead is stored,
        // or the third page is held in its transaction.
        release.release();
        const int lastAhead = 1 + kProductPagesAhead;
        int counted = lastAhead + 1; // what the stop counts: every page whose store had begun
        if (heldAtStop) {
            QVERIFY(thirdReached.tryAcquire(1, kBusyMs));
            QCOMPARE(d.storedPages(), std::pair(2, false));
            QCOMPARE(d.controller->nextPageIndex(), 1); // the run has not counted the second page
            d.controller->stop();
            thirdRelease.release();
            counted = 3;
        } else {
            QDeadlineTimer deadline(kBusyMs);
            while (!d.pageStored(lastAhead) && !deadline.hasExpired())
                QThread::msleep(2);
            QVERIFY(d.pageStored(lastAhead));
            QCOMPARE(d.storedPages(), std::pair(lastAhead + 1, false));
            QCOMPARE(d.controller->nextPageIndex(), 1); // the run has not even counted the second page
            // counted in their order once the window's thread goes on; stopped once the second is
            d.controller->addListener([&] {
                if (d.controller->nextPageIndex() == 2)
                    d.controller->stop();
            });
        }
        test::run(std::move(run));
        repo.setBeforeCommitHook({});
        QCOMPARE(d.controller->processedRows(), qint64(counted) * 100);
        QCOMPARE(d.controller->nextPageIndex(), counted);
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(skips(largeSim(), kViewPath), skipsOfPages(0, lastAhead)); // nothing asked after the stop
        QCOMPARE(d.storedPages(), std::pair(counted, false));
        // nor later, once the store's thread has run what it was handed
        d.controller.reset();
        d.products.reset();
        QCOMPARE(Download(Kind::Products).storedPages(), std::pair(counted, false));
    }

    void stopAndWaitCompletesWhenTheRunEnded()
    {
        largeSession();
        Download d(Kind::Products);
        test::run(d.controller->stopAndWait()); // none runs: at once
        failAfter(largeSim(), kViewPath, 0, velksim::Failure::delay(200));
        auto run = d.controller->start();
        test::run(d.controller->stopAndWait());
        QVERIFY(!d.controller->isRunning());
        QCOMPARE(d.controller->processedRows(), qint64(100));
        test::run(std::move(run));
    }

    void changedContextStartsOver_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("startsOver");
        QTest::newRow("products, same context") << Kind::Products << u"none"_s << false;
        QTest::newRow("products, warehouse") << Kind::Products << u"warehouse"_s << true;
        QTest::newRow("products, price list version") << Kind::Products << u"version"_s << true;
        QTest::newRow("products, client") << Kind::Products << u"client"_s << true;
        QTest::newRow("customers, same context") << Kind::Customers << u"none"_s << false;
        QTest::newRow("customers, warehouse") << Kind::Customers << u"warehouse"_s << false;
        QTest::newRow("customers, client") << Kind::Customers << u"client"_s << true;
    }
    void changedContextStartsOver()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, change);
        QFETCH(bool, startsOver);
        largeSession();
        Download d(kind);
        int stopAt = 3;
        d.controller->addListener([&] {
            if (d.controller->nextPageIndex() == stopAt)
                d.controller->stop();
        });
        test::run(d.controller->start());
        QVERIFY2(d.stopNotExact(3).isEmpty(), qPrintable(d.stopNotExact(3)));
        const int counted = d.controller->nextPageIndex();

        if (change == u"warehouse")
            POS::warehouseId = 1000001; // Bodega David
        else if (change == u"version")
            POS::priceListVersionId = 1000003;
        else if (change == u"client")
            Token::clientId = 1000001;
        // the page asked for ahead of the stop reaches the server before the count starts again
        QVERIFY(test::requestsSettled(kBusyMs));
        largeSim().clearRequests();
        d.seen.clear();
        stopAt = startsOver ? 1 : counted + 1;
        test::run(d.controller->start());

        QCOMPARE(d.seen.front().processed, startsOver ? qint64(0) : qint64(counted) * 100);
        QCOMPARE(d.seen.front().nextPage, startsOver ? 0 : counted);
        // going on, the pages after the first one are asked for while it is stored
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(skips(largeSim(), d.path()),
                 startsOver ? QList<int>({0}) : skipsOfPages(counted, counted + d.pagesAhead()));
    }

    // A change of client while a page loads: the page fails its context check, the memory is gone,
    // the stored records stay, and the next start (another context) begins afresh.
    void sessionChangeDuringARunFailsThePage_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("products") << Kind::Products;
        QTest::newRow("customers") << Kind::Customers;
    }
    void sessionChangeDuringARunFailsThePage()
    {
        QFETCH(Kind, kind);
        largeSession();
        Download d(kind);
        // the session changes as the server sends the second page, before the program reads it
        failAfter(largeSim(), d.path(), 1, velksim::Failure::delay(300));
        std::size_t storedBefore = 0;
        QObject context;
        bool changed = false;
        whenAnswered(context, d.path(), 100, [&] {
            changed = true;
            QCOMPARE(largeSim().countRequests(d.path(), "GET"), 2);
            storedBefore = kind == Kind::Products ? d.products->box()->keysWithPrefix("product:").size()
                                                  : d.partners->box()->keysWithPrefix("bpartner:").size();
            QCOMPARE(storedBefore, std::size_t(100));

            d.controller->cancelForSessionChange();
            SessionReset::everything(); // logout
            QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Stopping);
            if (kind == Kind::Products)
                QVERIFY(d.products->memoryPages().empty());
        });
        auto run = d.controller->start();
        test::run(std::move(run));
        QVERIFY(changed);

        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Failed);
        const QString expected = kind == Kind::Products ? ProductRepository::kContextChanged
                                                        : BPartnerRepository::kContextChanged;
        QCOMPARE(*d.controller->lastError(), expected);
        QCOMPARE(d.controller->nextPageIndex(), 1);
        const std::size_t storedAfter = kind == Kind::Products
            ? d.products->box()->keysWithPrefix("product:").size()
            : d.partners->box()->keysWithPrefix("bpartner:").size();
        QCOMPARE(storedAfter, storedBefore);

        largeSession(); // signed in again, as the same client
        Token::clientId = 1000001;
        largeSim().clearRequests();
        d.controller->addListener([&] {
            if (d.controller->nextPageIndex() == 1)
                d.controller->stop();
        });
        test::run(d.controller->start());
        QCOMPARE(skips(largeSim(), d.path()), QList<int>({0}));
    }

    void cancelForSessionChangeClearsTheRepositoryMemory()
    {
        velksim::Simulator &sim = demoSim();
        ProductRepository products;
        BPartnerRepository partners;
        test::run(products.initialize());
        test::run(partners.initialize());
        ProductSyncController productSync(products);
        BPartnerSyncController partnerSync(partners);
        test::run(products.refreshPage(0, std::nullopt)); // a screen shows the first page
        test::run(productSync.start());
        QVERIFY(!products.memoryPages().empty());
        int productNotes = 0;
        int partnerNotes = 0;
        products.addListener([&] { ++productNotes; });
        partners.addListener([&] { ++partnerNotes; });

        // outside a run the state stays as it is
        productSync.cancelForSessionChange();
        partnerSync.cancelForSessionChange();
        QVERIFY(products.memoryPages().empty());
        QCOMPARE(productNotes, 1);
        QCOMPARE(partnerNotes, 1);
        QCOMPARE(productSync.state(), CatalogSyncController::SyncState::Idle);
        QVERIFY(productSync.cancelRequested());
        QVERIFY(!productSync.isStopping());
        QVERIFY(products.box()->keysWithPrefix("product:").size() > 100); // stored records stay

        // the customer cache forgets its fetches in flight: the same page is asked anew
        sim.failNext("GET", kPartnerPath, velksim::Failure::delay(200));
        auto first = partners.refreshPage(0, QString());
        partnerSync.cancelForSessionChange();
        auto second = partners.refreshPage(0, QString());
        test::run(std::move(first));
        test::run(std::move(second));
        QCOMPARE(sim.countRequests(kPartnerPath, "GET"), 2);
    }

    // A search by text or category while the whole catalogue is in the cache, stored by a
    // complete download and not changed since, is answered from the cache without the server,
    // with what the server's search gives: the same products in the same order, the same count.
    // Before such a download, after one that ended short, and once the cache changed, the
    // server is asked.
    void searchesTheWholeCatalogueInTheCache()
    {
        velksim::Simulator &sim = demoSim();
        Download d(Kind::Products);
        const std::vector<ProductSearch> searches = {
            {u"cafe"_s, {}},            // the name's accented spelling
            {u"  CAFÉ "_s, {}},         // case, accent, spaces
            {u"pina"_s, {}},            // ñ
            {u"ñame"_s, {}},
            {u"aba-00"_s, {}},          // part of the search key
            {u"beb01"_s, {}},           // part of the SKU
            {u"7451000003073"_s, {}},   // a whole UPC
            {u"745100000307"_s, {}},    // part of one: no UPC matches
            {u"o'"_s, {}},              // a quote: the text's run without it
            {u"a"_s, {}, 0},            // more than a page
            {u"a"_s, {}, 1},
            {QString(), {1000000}},     // a category
            {u"de"_s, {1000001, 1000007}},
            {u"zzzz"_s, {}},            // nothing
        };
        const auto searchAll = [&] { return searchResults(*d.products, searches); };
        const auto serverSearches = [&] { return productSearchRequests(sim); };

        sim.clearRequests();
        const auto fromServer = searchAll();
        QCOMPARE(serverSearches(), int(searches.size()));
        QCOMPARE(fromServer[9].first, fromServer[10].first);
        QVERIFY(fromServer[9].first > 100 && !fromServer[10].second.empty());
        QVERIFY(!fromServer[0].second.empty() && !fromServer[3].second.empty() && !fromServer[11].second.empty());
        QCOMPARE(fromServer[7].first, qint64(0));

        // a download that fails at its second page: the catalogue is not all there
        failAfter(sim, kViewPath, 1, velksim::Failure::withStatus(500, "{}"));
        test::run(d.controller->start());
        QVERIFY(d.controller->lastError());
        QVERIFY(!d.products->searchesCatalogue());
        sim.clearFailures();

        // a complete download
        test::run(d.controller->start());
        QVERIFY(!d.controller->lastError());
        QTRY_VERIFY_WITH_TIMEOUT(d.products->searchesCatalogue(), kBusyMs);
        sim.clearRequests();
        QCOMPARE(searchAll(), fromServer);
        QCOMPARE(serverSearches(), 0);

        // the cache changed: the server is asked again, until the next complete download
        const std::vector<std::pair<const char *, std::function<void()>>> changes = {
            {"session's memory dropped", [&] { d.products->clearMemory(); }},
            {"a product changed", [&] { test::run(d.products->invalidateProduct(fromServer[0].second.front())); }},
            {"cache cleared", [&] { test::run(d.products->clearCache()); }},
        };
        for (const auto &[what, change] : changes) {
            test::run(d.controller->start());
            QTRY_VERIFY_WITH_TIMEOUT(d.products->searchesCatalogue(), kBusyMs);
            change();
            sim.clearRequests();
            const ProductPage page = test::run(d.products->getPage({}, 0, std::nullopt, false, u"cafe"_s, true));
            QVERIFY2(serverSearches() == 1, what);
            QCOMPARE(page.rowCount, fromServer[0].first);
        }
    }

    // A download again over the catalogue held keeps it in step with what the server lists now:
    // a product renamed, one given other codes, one moved to another category, one new on the
    // price list, one no longer sold. After each download the searches answered from the cache
    // give what the server's search gives.
    void downloadAgainRenewsTheCatalogueHeld()
    {
        velksim::Simulator &sim = demoSim();
        Download d(Kind::Products);
        const std::vector<ProductSearch> searches = {
            {u"zafiro"_s, {}},         // the new name
            {u"arroz"_s, {}},          // the old one
            {u"nue-00"_s, {}},         // a new search key
            {u"aba00"_s, {}},          // SKUs, one of them taken away
            {u"7451000999992"_s, {}},  // a new UPC
            {u"lentejas"_s, {}},       // the product no longer sold
            {u"ñandú"_s, {}},          // the new product
            {QString(), {1000001}},    // a category
            {u"a"_s, {}, 0},           // more than a page
            {u"a"_s, {}, 1},
        };
        const auto searchAll = [&](ProductRepository &products) { return searchResults(products, searches); };
        const auto serverSearches = [&] { return productSearchRequests(sim); };
        velksim::Table &products = sim.table(u"M_Product"_s);
        const auto addProduct = [&] {
            const qint64 id = products.insert(Json{{"Value", "NUE-001"}, {"Name", "Ñandú Nuevo 1 kg"}, {"SKU", "NUE001"},
                                                   {"UPC", "7451000999992"}, {"ProductType", "I"},
                                                   {"M_Product_Category_ID", 1000001}, {"C_TaxCategory_ID", 1000001},
                                                   {"C_UOM_ID", 100}});
            sim.table(u"M_ProductPrice"_s).insert(Json{{"M_PriceList_Version_ID", POS::priceListVersionId.value_or(0)},
                                                       {"M_Product_ID", id}, {"PriceList", 2.5}, {"PriceStd", 2.5},
                                                       {"PriceLimit", 2.0}});
        };
        const std::vector<std::pair<const char *, std::function<void()>>> changes = {
            {"nothing changed", [] {}},
            {"a product renamed", [&] { products.update(1000000, Json{{"Name", "Zafiro Arroz Selecto 5 lb"}}); }},
            {"other codes", [&] { products.update(1000001, Json{{"Value", "NUE-002"}, {"SKU", nullptr}}); }},
            {"another category", [&] { products.update(1000002, Json{{"M_Product_Category_ID", 1000001}}); }},
            {"a product new on the price list", addProduct},
            {"a product no longer sold", [&] { products.update(1000003, Json{{"IsSold", false}}); }},
        };
        test::run(d.controller->start());
        QTRY_VERIFY_WITH_TIMEOUT(d.products->searchesCatalogue(), kBusyMs);
        for (const auto &[what, change] : changes) {
            change();
            test::run(d.controller->start());
            QVERIFY2(!d.controller->lastError(), what);
            QTRY_VERIFY_WITH_TIMEOUT(d.products->searchesCatalogue(), kBusyMs);
            sim.clearRequests();
            const auto fromCache = searchAll(*d.products);
            QVERIFY2(serverSearches() == 0, what);
            ProductRepository asking; // holds no catalogue: every search goes to the server
            test::run(asking.initialize());
            const auto fromServer = searchAll(asking);
            QVERIFY2(serverSearches() == int(searches.size()), what);
            QVERIFY2(fromCache == fromServer, what);
        }
        // what the changes did on the server
        ProductRepository asking;
        test::run(asking.initialize());
        const auto last = searchAll(asking);
        QVERIFY(!last[0].second.empty() && !last[2].second.empty() && !last[4].second.empty() && !last[6].second.empty());
        QCOMPARE(last[5].first, qint64(0));
    }

    // A download again writes only the products that changed on the server: of the others only
    // the time of their check is new, and whoever reads a product gets that time as before — a
    // stored page read by a repository opened afresh on the same file, a search of the
    // catalogue held, the last known stock merged into a page the product model answers — with
    // what the server lists now.
    void downloadAgainWritesOnlyWhatChanged()
    {
        velksim::Simulator &sim = demoSim();
        auto clock = std::make_shared<QDateTime>(QDateTime::currentDateTime());
        Clock::set([clock] { return *clock; });
        const auto resetClock = qScopeGuard([] { Clock::reset(); });
        Download d(Kind::Products);
        const auto storedRecords = [&] {
            std::map<std::string, std::string> texts;
            d.products->box()->forEach([&](std::string_view key, std::string_view text,
                                           std::optional<qint64>) { texts.emplace(key, text); },
                                       "product:");
            return texts;
        };
        const qint64 version = POS::priceListVersionId.value_or(0);
        const qint64 renamed = 1000000;
        test::run(d.controller->start());
        QTRY_VERIFY_WITH_TIMEOUT(d.products->searchesCatalogue(), kBusyMs);
        const std::vector<std::tuple<const char *, std::function<void()>, std::vector<qint64>>> rounds = {
            {"nothing changed", [] {}, {}},
            {"a product renamed",
             [&] { sim.table(u"M_Product"_s).update(renamed, Json{{"Name", "Zafiro Arroz Selecto 5 lb"}}); },
             {renamed}},
            {"nothing changed again", [] {}, {}},
        };
        for (const auto &[what, change, written] : rounds) {
            const auto before = storedRecords();
            QCOMPARE(qint64(before.size()), kDemoProducts);
            *clock = clock->addSecs(60);
            const Json checkedAt = ustr(isoLocalText(*clock));
            change();
            test::run(d.controller->start());
            QVERIFY2(!d.controller->lastError(), what);
            QTRY_VERIFY_WITH_TIMEOUT(d.products->searchesCatalogue(), kBusyMs);

            // the records written: only those of the products changed
            std::vector<qint64> rewritten;
            for (const auto &[key, text] : storedRecords())
                if (before.at(key) != text)
                    rewritten.push_back(jsonRefId(parseJson(text), "id").value_or(-1));
            QVERIFY2(rewritten == written, what);

            // what the readers get: the time of this check, the product as the server lists it
            const auto checkRead = [&](const std::vector<ProductRecord> &items, const char *reader) {
                const QByteArray where = QByteArray(what) + ", " + reader;
                QVERIFY2(!items.empty(), where.constData());
                for (const ProductRecord &item : items) {
                    QVERIFY2(Json(ustr(item.priceValidatedAt)) == checkedAt, where.constData());
                    QVERIFY2(Json(ustr(item.stockValidatedAt.value_or(QString()))) == checkedAt, where.constData());
                    if (item.id == renamed && !written.empty())
                        QVERIFY2(item.name == QStringLiteral("Zafiro Arroz Selecto 5 lb"), where.constData());
                }
            };
            // every door to a stored product record
            const bool lastRound = std::string_view(what) == std::get<0>(rounds.back());
            const std::vector<std::pair<const char *, std::function<std::vector<ProductRecord>()>>> doors = {
                {"stored pages", // read by a repository opened afresh: the checks read from their rows
                 [&] {
                     ProductRepository afresh;
                     test::run(afresh.initialize());
                     std::vector<ProductRecord> pages;
                     for (int p = 0; p * ProductPage::kPageSize < kDemoProducts; ++p) {
                         const auto page = afresh._readCachedPage(afresh._queryKey({}, p, version, QString()), version);
                         if (page)
                             pages.insert(pages.end(), page->items.begin(), page->items.end());
                     }
                     return qint64(pages.size()) == kDemoProducts ? pages : std::vector<ProductRecord>();
                 }},
                {"catalogue search", // of the repository that downloaded: the checks told as pages commit
                 [&] {
                     sim.clearRequests();
                     const ProductPage found = test::run(d.products->getPage({}, 0, std::nullopt, false, u"a"_s, true));
                     return productSearchRequests(sim) == 0 ? found.items : std::vector<ProductRecord>();
                 }},
                {"stock merge", // the last known stock put into a page the product model answers without it
                 [&] {
                     const bool pointOfSale = POS::isPOS;
                     POS::isPOS = true;
                     const auto restore = qScopeGuard([pointOfSale] { POS::isPOS = pointOfSale; });
                     sim.failNext("GET", kViewPath, velksim::Failure::withStatus(404));
                     const ProductPage merged = test::run(d.products->refreshPage(0, std::nullopt));
                     const bool someMerged = std::any_of(merged.items.begin(), merged.items.end(),
                                                         [](const ProductRecord &item) { return item.stockLoading; });
                     return someMerged ? merged.items : std::vector<ProductRecord>();
                 }},
            };
            // the stock merge stores the page in the model's form: read through it once, at the end
            for (const auto &[door, read] : doors)
                if (lastRound || std::string_view(door) != "stock merge")
                    checkRead(read(), door);
        }
        // the page's stock asked for behind the stock merge is stored before the test ends
        const std::string first = d.products->_queryKey({}, 0, version, QString());
        const auto stockIn = [&] {
            const auto page = d.products->memoryPages().find(first);
            return page != d.products->memoryPages().end() && !page->second.items.empty()
                && std::none_of(page->second.items.begin(), page->second.items.end(),
                                [](const ProductRecord &item) { return item.stockLoading; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(stockIn(), kBusyMs);
        QVERIFY(test::requestsSettled(kBusyMs));
    }

    // The page of every search asked of the server is kept for the screens that show it, but
    // only the latest ones: a day of typed searches is not held whole.
    void keepsOnlyTheLatestSearchPages()
    {
        velksim::Simulator &sim = demoSim();
        ProductRepository products;
        test::run(products.initialize());
        const auto term = [](int i) { return u"de "_s + QString::number(i); };
        for (int i = 0; i < 40; ++i)
            test::run(products.getPage({}, 0, std::nullopt, false, term(i), false));
        QVERIFY(products.memoryPages().size() <= 16);
        sim.clearRequests();
        test::run(products.getPage({}, 0, std::nullopt, true, term(39), false)); // the latest: from memory
        QCOMPARE(sim.countRequests(kViewPath, "GET"), 0);
        test::run(products.getPage({}, 0, std::nullopt, true, term(0), false)); // the first: asked again
        QCOMPARE(sim.countRequests(kViewPath, "GET"), 1);
    }

    void emptyListEndsIdleAfterOneRequest()
    {
        velksim::Simulator &sim = demoSim();
        Download d(Kind::Customers);
        sim.failNext("GET", kPartnerPath, velksim::Failure::withStatus(200, kEmptyList));
        test::run(d.controller->start());
        QCOMPARE(sim.countRequests(kPartnerPath, "GET"), 1);
        QCOMPARE(d.controller->state(), CatalogSyncController::SyncState::Idle);
        QCOMPARE(d.controller->progress(), 0.0);
        QCOMPARE(d.controller->totalRows(), qint64(0));
        // the next start starts afresh
        test::run(d.controller->start());
        QCOMPARE(skips(sim, kPartnerPath), QList<int>({0, 0, 100}));
    }

    // Logout, a change of role the server refuses and the configuration's continue cancel both
    // downloads: the pages in flight are the last ones asked, and the product cache's memory is
    // dropped at once. A change of role the server accepts leaves the downloads running.
    void sessionChangesCancelBothDownloads_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("logout") << u"logout"_s << true;
        QTest::newRow("change of role refused") << u"change of role refused"_s << true;
        QTest::newRow("change of role accepted") << u"change of role accepted"_s << false;
        QTest::newRow("configuration continue") << u"configuration continue"_s << true;
    }
    void sessionChangesCancelBothDownloads()
    {
        QFETCH(QString, how);
        QFETCH(bool, cancels);
        auto &products = ProductSyncController::instance();
        auto &partners = BPartnerSyncController::instance();
        largeSession();
        settleIdle(products, kViewPath);
        settleIdle(partners, kPartnerPath);
        usuarioController().setText(test::demo::kUserName);
        claveController().setText(test::demo::kPassword);
        Navigator::instance().replaceAll(u"DashboardPage"_s);

        ConfigPageState *config = nullptr;
        if (how == u"configuration continue") {
            QVERIFY(test::run(preAuth(test::demo::kUserName, test::demo::kPassword)));
            const QVariantList clients{QVariantMap{{u"id"_s, test::demo::kClient}, {u"name"_s, u"Velk Demo"_s}}};
            Navigator::instance().push(u"ConfigPage"_s, QVariantMap{{u"clients"_s, clients}});
            config = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
            QVERIFY(config);
            QTRY_VERIFY(config->roles().size() == 2 && !config->busy());
            test::run(config->_onRoleSelected(test::demo::kCashierRole));
            config->_onOrganizationSelected(test::demo::kBellaVista);
        }
        if (how == u"change of role refused")
            claveController().setText(u"cambiada"_s);

        // a screen shows the first page
        test::run(ProductRepository::instance().refreshPage(0, std::nullopt));
        // both downloads with their second page in flight, its answer held by the server until
        // the session has changed
        largeSim().clearRequests();
        const auto held = velksim::Failure::heldUntilReleased(velksim::Failure::delay(0));
        failAfter(largeSim(), kViewPath, 1, held);
        failAfter(largeSim(), kPartnerPath, 1, held);
        const auto letGo = qScopeGuard([] { largeSim().releaseHeld(); });
        auto productRun = products.start();
        auto partnerRun = partners.start();
        QTRY_COMPARE_WITH_TIMEOUT(largeSim().heldCount(), 2, kBusyMs);
        QCOMPARE(largeSim().countRequests(kViewPath, "GET"), 2);
        QCOMPARE(largeSim().countRequests(kPartnerPath, "GET"), 2);
        QVERIFY(!ProductRepository::instance().memoryPages().empty());

        MenuDrawerState menu;
        if (how == u"logout") {
            menu.activate(u"logout"_s);
            QTRY_COMPARE(Dialogs::instance().pendingKinds(), QStringList{u"ConfirmDialog"_s});
            Dialogs::instance().answer(true);
            QTRY_COMPARE(Navigator::instance().currentPage(), u"LoginPage"_s);
        } else if (how.startsWith(u"change of role")) {
            test::run(menu._handleChangeRole());
            QCOMPARE(Navigator::instance().currentPage(), cancels ? u"LoginPage"_s : u"ConfigPage"_s);
        }
        std::optional<QCoro::Task<void>> continued;
        if (config)
            continued.emplace(config->_onContinue()); // cancels before it awaits the new session

        QCOMPARE(products.isStopping(), cancels);
        QCOMPARE(partners.isStopping(), cancels);
        QCOMPARE(products.cancelRequested(), cancels);
        QCOMPARE(partners.cancelRequested(), cancels);
        QCOMPARE(ProductRepository::instance().memoryPages().empty(), cancels);
        QVERIFY(products.isRunning() && partners.isRunning()); // the pages in flight are awaited
        largeSim().releaseHeld();
        if (continued)
            test::run(std::move(*continued));
        if (!cancels) {
            products.stop();
            partners.stop();
        }
        test::run(std::move(productRun));
        test::run(std::move(partnerRun));

        // no page was asked after the one in flight (the first screen of the new session reads
        // the first page of its own)
        QVERIFY(test::requestsSettled(kBusyMs));
        QVERIFY(!skips(largeSim(), kViewPath).contains(200));
        QVERIFY(!skips(largeSim(), kPartnerPath).contains(200));
        QVERIFY(!products.isRunning() && !partners.isRunning());
        if (how == u"logout" || how == u"change of role refused") {
            // the session is gone before the pages answer: both fail their context check
            QCOMPARE(products.state(), CatalogSyncController::SyncState::Failed);
            QCOMPARE(*partners.lastError(), BPartnerRepository::kContextChanged);
        }
        // whatever the pages in flight ended with, their cards went with their session
        QCOMPARE(ProductSyncOverlayState().shown(), !cancels && products.isRunning());
        QCOMPARE(BPartnerSyncOverlayState().shown(), !cancels && partners.isRunning());
    }

    // A failed download's card (its first page failed: "Preparando sincronización…") and a
    // card counting records set aside go with the session at sign-out.
    void cardsEndWithTheirSession()
    {
        largeSession();
        auto &partners = BPartnerSyncController::instance();
        settleIdle(partners, kPartnerPath);
        BPartnerSyncOverlayState card;
        largeSim().failNext("GET", kPartnerPath, velksim::Failure::withStatus(500));
        test::run(partners.start());
        QVERIFY(card.shown());
        QCOMPARE(card.statusText(), u"Preparando sincronización…"_s);
        MenuDrawerState::cleanSessionData();
        QVERIFY(!card.shown());
        // a new run of the next session shows its card again
        largeSim().failNext("GET", kPartnerPath, velksim::Failure::withStatus(500));
        test::run(partners.start());
        QVERIFY(card.shown());
    }

    // --- the cards ---

    void cardsFollowTheirDownloads()
    {
        largeSession();
        auto &products = ProductSyncController::instance();
        auto &partners = BPartnerSyncController::instance();
        settleIdle(products, kViewPath);
        settleIdle(partners, kPartnerPath);
        ProductSyncOverlayState productCard;
        BPartnerSyncOverlayState partnerCard;
        QVERIFY(!productCard.shown());
        QVERIFY(!partnerCard.shown());

        // The second page's store is held on the store's thread until the card has been looked at.
        struct Hold {
            std::atomic<int> stores = 0;
            QSemaphore reached, release;
        };
        auto hold = std::make_shared<Hold>();
        ProductRepository::instance().setBeforeCommitHook([hold] {
            if (hold->stores++ == 1) {
                hold->reached.release();
                hold->release.tryAcquire(1, kBusyMs);
            }
        });
        const auto unhook = qScopeGuard([hold] {
            ProductRepository::instance().setBeforeCommitHook({});
            hold->release.release();
        });

        // first page loading: spinner, moving bar, preparing text
        largeSim().clearRequests();
        largeSim().failNext("GET", kViewPath, velksim::Failure::delay(300));
        auto run = products.start();
        QVERIFY(productCard.shown());
        QVERIFY(productCard.running());
        QVERIFY(productCard.indeterminate());
        QCOMPARE(productCard.statusText(), u"Preparando sincronización…"_s);
        QCOMPARE(productCard.title(), u"Sincronizando productos"_s);
        QCOMPARE(productCard.cardWidth(), 210);
        QCOMPARE(productCard.bottomMargin(), 76);
        QCOMPARE(partnerCard.bottomMargin(), 220); // above the product card
        QVERIFY(!partnerCard.shown());

        // second page loading, expanded: counts, page 2, stop
        QTRY_COMPARE_WITH_TIMEOUT(hold->reached.available(), 1, kBusyMs);
        QCOMPARE(products.nextPageIndex(), 1);
        const qint64 total = products.totalRows();
        QVERIFY(!productCard.indeterminate());
        QCOMPARE(productCard.statusText(), u"100 / "_s + QString::number(total));
        QCOMPARE(productCard.progress(), 100.0 / double(total));
        productCard.toggleExpanded();
        QCOMPARE(productCard.cardWidth(), 310);
        QCOMPARE(productCard.pageText(), u"Página 2"_s);
        QCOMPARE(productCard.buttonText(), u"Detener"_s);
        QCOMPARE(productCard.buttonIcon(), u"stop"_s);
        QVERIFY(productCard.buttonEnabled());
        productCard.pressButton();
        QCOMPARE(productCard.buttonText(), u"Deteniendo…"_s);
        QVERIFY(!productCard.buttonEnabled());
        productCard.pressButton(); // disabled: nothing
        QVERIFY(products.isStopping());
        hold->release.release();
        test::run(std::move(run));
        QVERIFY(!productCard.shown());
        QCOMPARE(partnerCard.bottomMargin(), 76);
        QVERIFY(productCard.expanded()); // survives hiding

        // a failed customer download: problem icon, failure line, retry that resumes
        failAfter(largeSim(), kPartnerPath, 1, velksim::Failure::withStatus(500));
        test::run(partners.start());
        QVERIFY(partnerCard.shown());
        QVERIFY(!partnerCard.running());
        QVERIFY(partnerCard.failed());
        QCOMPARE(partnerCard.errorText(), u"No se pudieron sincronizar algunos clientes."_s);
        QCOMPARE(partnerCard.buttonText(), u"Reintentar"_s);
        QCOMPARE(partnerCard.buttonIcon(), u"refresh"_s);
        QCOMPARE(partnerCard.pageText(), u"Página 2"_s);
        largeSim().clearRequests();
        largeSim().failNext("GET", kPartnerPath, velksim::Failure::delay(200));
        partnerCard.pressButton();
        QVERIFY(partnerCard.running());
        QVERIFY(!partnerCard.failed());
        QCOMPARE(partnerCard.resumeText(), u"Reanudando desde la página 2"_s);
        // stopped while the page it resumed at is in flight: that page is the run's last
        test::run(partners.stopAndWait());
        QVERIFY(test::requestsSettled(kBusyMs));
        QCOMPARE(largeSim().countRequests(kPartnerPath, "GET"), 1);
        QCOMPARE(skips(largeSim(), kPartnerPath), QList<int>({100}));
        QVERIFY(!partnerCard.shown());

        // texts follow the language
        Localization::instance().setLanguage(u"en"_s);
        QCOMPARE(productCard.title(), u"Syncing products"_s);
        QCOMPARE(productCard.pageText().left(4), u"Page"_s);
        QCOMPARE(partnerCard.buttonText(), u"Retry"_s);
    }

    // In the window: the card is there only while running or failed; a tap on it toggles its
    // width, a tap on its enabled button does not.
    void cardInTheWindow()
    {
        largeSession();
        auto &products = ProductSyncController::instance();
        settleIdle(products, kViewPath);
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(u"qrc:/Velk/ProductSyncOverlay.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *overlay = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(1000, 700);
        overlay->setParentItem(window.contentItem());
        overlay->setSize(QSizeF(1000, 700));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, velk::test::kEventWaitMs));
        auto *card = overlay->findChild<QQuickItem *>(u"syncCard"_s);
        QVERIFY(card);
        QVERIFY(!card->isVisible());

        largeSim().failNext("GET", kViewPath, velksim::Failure::delay(2000));
        auto run = products.start();
        QTRY_VERIFY(card->isVisible());
        QTRY_COMPARE(card->width(), 210.0);
        QCOMPARE(card->x() + card->width(), 1000.0 - 16);
        QCOMPARE(card->y() + card->height(), 700.0 - 76);

        auto tap = [&](QQuickItem *item, QPointF at) {
            QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
        };
        tap(card, QPointF(20, 10));
        QTRY_COMPARE(card->width(), 310.0);
        auto *button = overlay->findChild<QQuickItem *>(u"syncCardButton"_s);
        QTRY_VERIFY(button && button->isVisible());
        tap(button, QPointF(button->width() / 2, button->height() / 2));
        QVERIFY(products.isStopping());
        // The tap has been handled when mouseClick returns: a toggle would already have set the
        // narrow width the card then moves to.
        auto *cardState = overlay->property("cardState").value<QObject *>();
        QVERIFY(cardState);
        QVERIFY(cardState->property("expanded").toBool());
        QCOMPARE(cardState->property("cardWidth").toInt(), 310);
        QCOMPARE(card->width(), 310.0); // the button's tap did not toggle
        test::run(std::move(run));
        QTRY_VERIFY(!card->isVisible());
    }

    // The card asks for a frame only when something it shows changes: hidden by its layer it
    // asks for none while its download runs; shown, at most one per change notice while the
    // pages come; and none while its figures stand still (a page's store held back), as nothing
    // of it moves then.
    void cardDrawsOnlyWhatChanges_data()
    {
        QTest::addColumn<QString>("card");
        QTest::newRow("hidden") << u"hidden"_s;
        QTest::newRow("shown, pages coming") << u"coming"_s;
        QTest::newRow("shown, standing still") << u"standing"_s;
    }
    void cardDrawsOnlyWhatChanges()
    {
        QFETCH(QString, card);
        largeSession();
        auto &products = ProductSyncController::instance();
        settleIdle(products, kViewPath);
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(u"qrc:/Velk/ProductSyncOverlay.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *overlay = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(1000, 700);
        overlay->setParentItem(window.contentItem());
        overlay->setSize(QSizeF(1000, 700));
        overlay->setVisible(card != u"hidden");
        window.show();
        QVERIFY(test::windowSettled(&window));

        // The fourth page's store is held on the store's thread until the frames are counted.
        struct Hold {
            std::atomic<int> stores = 0;
            QSemaphore reached, release;
        };
        auto hold = std::make_shared<Hold>();
        if (card == u"standing") {
            ProductRepository::instance().setBeforeCommitHook([hold] {
                if (hold->stores++ == 3) {
                    hold->reached.release();
                    hold->release.tryAcquire(1, kBusyMs);
                }
            });
        }
        const auto unhook = qScopeGuard([hold] {
            ProductRepository::instance().setBeforeCommitHook({});
            hold->release.release();
        });
        std::atomic<int> frames = 0; // a threaded renderer swaps on its own thread
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
        int notices = 0;
        QObject::connect(&products, &CatalogSyncController::changed, &window, [&notices] { ++notices; });
        // Counted from the notice of the second page on (drawn before the next notice comes)
        // until 150 pages are counted and the run is stopped.
        bool counting = false;
        std::optional<std::pair<int, int>> counted; // frames, notices
        QObject context;
        QObject::connect(&products, &CatalogSyncController::changed, &context, [&] {
            if (card == u"standing")
                return;
            if (!counting && !counted && products.processedRows() >= 200) {
                counting = true;
                frames = 0;
                notices = 0;
            } else if (counting && products.processedRows() >= 15000) {
                counting = false;
                counted = {frames.load(), notices};
                products.stop();
            }
        });
        auto run = products.start();
        if (card == u"standing") {
            QTRY_COMPARE_WITH_TIMEOUT(hold->reached.available(), 1, kBusyMs);
            // the third page's figures reach the card and are drawn; from then on nothing changes
            // (the store's thread may reach the fourth page before the run counts the third)
            QTRY_COMPARE_WITH_TIMEOUT(products.processedRows(), qint64(300), kBusyMs);
            QVERIFY(timerFired(2 * CatalogSyncController::kFiguresIntervalMs));
            QVERIFY(test::frameRendered(&window));
            auto *icon = overlay->findChild<QQuickItem *>(u"syncIcon"_s);
            QVERIFY(icon && icon->isVisible());
            frames = 0;
            // as long as the card's figures would have changed four times
            QVERIFY(timerFired(4 * CatalogSyncController::kFiguresIntervalMs));
            counted = {frames.load(), 0};
            products.stop();
            hold->release.release();
        }
        test::run(std::move(run));
        QVERIFY(counted);
        const auto [framesCounted, noticesCounted] = *counted;
        if (card == u"coming") {
            QVERIFY(noticesCounted > 0);
            QVERIFY2(framesCounted <= noticesCounted + 1,
                     qPrintable(u"%1 frames for %2 notices"_s.arg(framesCounted).arg(noticesCounted)));
        } else {
            QCOMPARE(framesCounted, 0);
        }
    }

    void qmlLoadsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dark");
        for (const char *type : {"ProductSyncOverlay", "BPartnerSyncOverlay", "SyncOverlayCard", "Main"}) {
            for (const char *state : {"idle", "preparing", "counting", "stopping", "failed"}) {
                if (QByteArray(type) == "Main" && QByteArray(state) != "counting")
                    continue;
                QTest::addRow("%s %s light", type, state) << QString::fromLatin1(type) << QString::fromLatin1(state) << false;
                QTest::addRow("%s %s dark", type, state) << QString::fromLatin1(type) << QString::fromLatin1(state) << true;
            }
        }
    }
    void qmlLoadsWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(QString, state);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        largeSession();
        const std::vector<CatalogSyncController *> controllers{&ProductSyncController::instance(),
                                                               &BPartnerSyncController::instance()};
        auto pathOf = [](CatalogSyncController *c) {
            return c == &ProductSyncController::instance() ? kViewPath : kPartnerPath;
        };
        // both idle first: a settling run's last request cannot take the other's failures
        for (CatalogSyncController *c : controllers)
            settleIdle(*c, pathOf(c));
        std::vector<QCoro::Task<void>> runs;
        // the pages in flight held by the server until the pages are loaded
        const auto held = velksim::Failure::heldUntilReleased(velksim::Failure::delay(0));
        const auto letGo = qScopeGuard([] { largeSim().releaseHeld(); });
        for (CatalogSyncController *c : controllers) {
            const QString path = pathOf(c);
            largeSim().clearRequests();
            if (state == u"preparing") {
                largeSim().failNext("GET", path, held);
                runs.push_back(c->start());
                QTRY_COMPARE_WITH_TIMEOUT(largeSim().heldCount(), int(runs.size()), kBusyMs);
            } else if (state == u"counting" || state == u"stopping") {
                // the first page counted, the second's answer held back
                failAfter(largeSim(), path, 1, held);
                std::optional<int> firstCounted; // the page index next once the first page was counted
                QObject context;
                QObject::connect(c, &CatalogSyncController::changed, &context, [&] {
                    if (!firstCounted && c->nextPageIndex() > 0)
                        firstCounted = c->nextPageIndex();
                });
                runs.push_back(c->start());
                QTRY_COMPARE_WITH_TIMEOUT(largeSim().heldCount(), int(runs.size()), kBusyMs);
                QCOMPARE(skips(largeSim(), path).mid(0, 2), QList<int>({0, 100}));
                QVERIFY(firstCounted);
                QCOMPARE(*firstCounted, 1);
                if (state == u"stopping")
                    c->stop();
            } else if (state == u"failed") {
                largeSim().failNext("GET", path, velksim::Failure::withStatus(500));
                test::run(c->start());
            }
        }
        QVariantMap properties;
        if (type == u"SyncOverlayCard") {
            auto *cardState = new ProductSyncOverlayState(this);
            cardState->toggleExpanded();
            properties.insert(u"cardState"_s, QVariant::fromValue<QObject *>(cardState));
        }
        const QStringList warnings = test::loadQmlOffscreen(type, properties, 150);
        ProductSyncController::instance().stop();
        BPartnerSyncController::instance().stop();
        largeSim().releaseHeld();
        for (auto &run : runs)
            test::run(std::move(run));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

VELK_TEST_MAIN(TestSync)
#include "test_sync.moc"
