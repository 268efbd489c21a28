#pragma once
// The on-disk product catalogue of the current server, client, price list version and
// warehouse, with the pages in memory, the server queries (the search view first, the
// product model where the server has no view) and the loads shared while in flight.
#include "api/server_page.h"
#include "cache/change_notifier.h"
#include "cache/download_step.h"
#include "cache/product_catalogue.h"
#include "cache/product_record.h"
#include "cache/product_server_queries.h"
#include "cache/store_worker.h"
#include "platform/box_store.h"
#include "platform/http.h"
#include "platform/in_flight.h"
#include "platform/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk {

class ProductChecks;

// One page of products, each read once where it came in (a server row, a stored record), with
// the server's row count of the whole query.
struct ProductPage {
    static constexpr int kPageSize = kServerPageRows;

    std::vector<ProductRecord> items;
    qint64 rowCount = 0;
    int pageIndex = 0;
    int pageSize = kPageSize;
    bool fromCache = false;

    ProductPage copyWith(std::vector<ProductRecord> newItems, std::optional<bool> newFromCache = std::nullopt) const;
};

// A page from the server and whether the product search view served it.
struct RemoteProductPage {
    ProductPage page;
    bool servedByView = false;
};

// The server's answer to a page's query, not yet read, and whether the search view gave it.
struct RemoteProductAnswer {
    http::Response answer;
    bool servedByView = false;
};

// What reading and storing one page's answer needs besides its bytes: the page's query and
// the session values that normalising reads, taken on the window's thread before the work
// moves to the store's thread.
struct ProductAnswerJob {
    std::string queryKey;
    int pageIndex = 0;
    QString searchTerm;
    qint64 priceListVersionID = 0;
    QString scope;
    qint64 warehouseID = 0;
    bool servedByView = true;
    bool withStock = false;     // the product model's answer holds the stock
    bool mergeStock = false;    // the last known stock of the stored records is kept
    Json taxes;                 // POS.principalTaxs
    bool pointOfSale = false;   // POS.isPOS
    std::string now;            // the validation time of the page's records
    // Whether the page was discarded while it was being stored (asked just before it commits).
    std::function<bool()> discarded;
    // Called inside the page's transaction just before it commits (tests hold a store there).
    std::function<void()> beforeCommit;
    // A download's page: its progress is kept in the page's transaction.
    DownloadStep download;
    // Whether the stored page is handed back with its records (a download's page that no screen
    // holds comes back without them: only its counts are read).
    bool wantItems = true;
    // The catalogue a download renews, told what the page stores (none: no catalogue held for
    // the page's price list version, scope and warehouse).
    std::shared_ptr<CatalogueRenewal> renewal;
    // Told the products checked again whose record stayed as it was, once the page commits.
    std::shared_ptr<ProductChecks> checks;

    // The session values as they are now.
    static ProductAnswerJob forSession();
    // The session values with the page asked for: its index, price list version and warehouse,
    // and whether the product search view answered it.
    static ProductAnswerJob forPage(int pageIndex, qint64 priceListVersionID, qint64 warehouseID, bool servedByView);
};

// Whether two lists hold the same products in the same order, the times their price and stock
// were last checked aside: a list read again as it was changes nothing on a screen.
bool sameProductsButCheckTimes(const std::vector<ProductRecord> &a, const std::vector<ProductRecord> &b);

// The length in bytes of the file at `path`: none for no path, 0 when no file is there.
std::optional<qint64> productCacheFileSize(const std::optional<QString> &path);

// The write that stores a product record under its key over its stored text, and whether the
// stored record is that record but for the time of its check (ProductChecks::onlyCheckedAgain).
struct ProductRecordWrite {
    Box::Entry entry;
    bool onlyCheckedAgain = false;
};

class ProductRepository : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("product_cache_v1");
    static inline const std::string kStockMigrationKey = "meta:rv_pos_product_search_stock_v1";
    static inline const QString kContextChanged = QStringLiteral("Product context changed while loading");

    static ProductRepository &instance();
    explicit ProductRepository(QObject *parent = nullptr);
    // Waits for the page stores handed to the store's thread and ends that thread.
    ~ProductRepository() override;

    // Opens the box once, then drops stale stock once per box and sweeps expired records.
    QCoro::Task<void> initialize();
    bool isOpen() const { return _box != nullptr; }
    std::shared_ptr<Box> box() const { return _box; }

    // categoryIDs empty = all categories; priceListID none = the session's price list.
    QCoro::Task<ProductPage> getPage(std::vector<qint64> categoryIDs, int pageIndex,
                                     std::optional<qint64> priceListID, bool preferCache, QString searchTerm,
                                     bool waitForStock);
    // Always asks the server; identical requests in flight share one load and its failure.
    QCoro::Task<ProductPage> refreshPage(int pageIndex, std::optional<qint64> priceListID,
                                         std::vector<qint64> categoryIDs = {}, QString searchTerm = {},
                                         bool waitForStock = false)
    {
        return refreshPage(pageIndex, priceListID, std::move(categoryIDs), std::move(searchTerm), waitForStock,
                           DownloadStep::none());
    }
    // A download's page: the next page asked for ahead (only the refreshPage of that page uses
    // the answer) and the download's progress kept with the page (see DownloadStep). The step is
    // copied before the first wait; a caller that awaits gives a named one (GCC 12 destroys a
    // temporary of a co_await expression twice).
    QCoro::Task<ProductPage> refreshPage(int pageIndex, std::optional<qint64> priceListID,
                                         std::vector<qint64> categoryIDs, QString searchTerm, bool waitForStock,
                                         const DownloadStep &download);
    // Drops the pages asked for ahead (a download that ends, a change of session): those whose
    // store has not begun are not stored.
    void forgetPageAhead();
    // The download's run takes up its page `pageIndex` before it asks for it, and tells whether
    // the run goes on with it. While no stop is asked the page is the run's page in flight,
    // stored and counted whatever comes. Once a stop is asked only a page whose store has begun
    // is taken up (it is stored, and so is counted too): the others are cut, none stored.
    bool takeDownloadPage(int pageIndex, bool stopAsked);
    // How many pages are asked for ahead and not yet taken up by the run.
    std::size_t pagesAhead() const;
    // A download has ended: the change it held back is told now. A download that stored the
    // whole catalogue (`completeRows`: its row count) makes it searchable here: until the cache
    // changes otherwise, a search by text or category is answered from it without the server.
    void downloadEnded(std::optional<qint64> completeRows = std::nullopt);
    // Whether searches are answered from the catalogue a complete download stored.
    bool searchesCatalogue() const { return m_catalogue != nullptr; }
    // The product as the server has it now, stored and put in place of its record in the pages
    // held; none when the server lists it no more.
    QCoro::Task<std::optional<ProductRecord>> refreshProduct(std::optional<qint64> priceListID, qint64 productID);
    QCoro::Task<std::optional<qint64>> effectivePriceListVersion(std::optional<qint64> priceListID);

    QCoro::Task<void> invalidateProduct(qint64 productID);
    void clearMemory();
    // A page being stored on the store's thread is rolled back and its load fails as a change of
    // context (a change of session).
    void discardStoresInFlight();
    // Ends the store's thread after the stores already handed to it (the program's exit).
    void stopStoreThread();
    // The program's end: the store's thread finishes what it was handed and the box is let go
    // (the next initialize opens it again).
    void close();
    // Called on the store's thread inside every page's transaction before it commits (tests).
    void setBeforeCommitHook(std::function<void()> hook) { m_beforeCommit = std::move(hook); }
    QCoro::Task<void> clearCache();
    QCoro::Task<std::optional<qint64>> cacheSizeBytes();
    QString catalogCacheNamespace() const;
    QCoro::Task<QString> syncContextKey();

    // --- keys ---
    static QString _catalogScope();
    // POS.warehouseId, else Token.warehouseId, else 0.
    static qint64 sessionWarehouse();
    std::string _queryKey(const std::vector<qint64> &categoryIDs, int pageIndex, qint64 priceListVersionID,
                          const QString &searchTerm) const;
    static std::string productKey(const QString &scope, qint64 priceListVersionID, qint64 warehouseID,
                                  qint64 productID);
    static std::string pageKey(const std::string &queryKey);

    // --- storage (the loads use these; the storage rules can be driven through them) ---
    // Stores a fetched record with its first-cached timestamp kept; skipped when the stored
    // JSON text is the same. Gives whether it wrote.
    bool storeProductRecord(const Json &record, qint64 priceListVersionID, const QString &scope, qint64 warehouseID);
    // Every changed record, then the page record for an empty search term, in one transaction.
    void storePage(const ProductPage &page, const std::string &queryKey, qint64 priceListVersionID,
                    const QString &scope, qint64 warehouseID, const QString &searchTerm);
    // Parses and normalises a page's answer and stores the page through `box` (none: nothing
    // stored) in one transaction; a page discarded before it commits is rolled back and fails as
    // a change of context. What the store's thread does with every downloaded page.
    static ProductPage storeAnswer(Box *box, const http::Response &answer, const ProductAnswerJob &job);
    // Keeps the page in memory and tells the listeners, unless it is the page already kept.
    // ofDownload: listeners are told at most every kDownloadNoticeIntervalMs.
    void keepPage(const std::string &queryKey, const ProductPage &page, bool ofDownload = false);
    std::optional<ProductPage> _readCachedPage(const std::string &queryKey, qint64 priceListVersionID) const;
    void _migrateCachedStock();
    void _cleanupExpired();
    const std::map<std::string, ProductPage> &memoryPages() const { return _pages; }
    qint64 generation() const { return _generation; }
    std::optional<bool> viewAvailable() const { return _viewAvailable; }

    // --- server rows (read as ProductRecord, product_record.h) ---
    static std::optional<Json> _normalizeViewProduct(const Json &row, qint64 priceListVersionID, qint64 warehouseID);
    static std::optional<Json> _normalizeProduct(const Json &row, qint64 priceListVersionID, bool withStock,
                                                 qint64 warehouseID);

private:
    // Opens the box when needed, then gives the price list version (none: no version).
    QCoro::Task<std::optional<qint64>> openedVersion(std::optional<qint64> priceListID);
    QCoro::Task<ProductPage> load(std::string queryKey, std::vector<qint64> categoryIDs, int pageIndex,
                                  QString searchTerm, qint64 version, QString scope, qint64 warehouse,
                                  qint64 generation, bool waitForStock, const DownloadStep &download);
    QCoro::Task<ProductPage> _refreshPageStock(std::string queryKey, std::vector<qint64> categoryIDs, int pageIndex,
                                               QString searchTerm, qint64 version, QString scope, qint64 warehouse,
                                               qint64 generation);
    QCoro::Task<RemoteProductPage> _fetchPreferredRemotePage(std::vector<qint64> categoryIDs, int pageIndex,
                                                             QString searchTerm, qint64 version, qint64 warehouse,
                                                             std::optional<qint64> productID);
    QCoro::Task<RemoteProductAnswer> _fetchPreferredRemoteAnswer(std::vector<qint64> categoryIDs, int pageIndex,
                                                                 QString searchTerm, qint64 version,
                                                                 std::optional<qint64> productID);
    QCoro::Task<ProductPage> _fetchLegacyRemotePage(std::vector<qint64> categoryIDs, int pageIndex,
                                                    QString searchTerm, qint64 version, qint64 warehouse,
                                                    bool withStock, std::optional<qint64> productID);
    // The page of a search by text or category from the catalogue held, when one is held for
    // that price list version and the session's context; none otherwise (the server is asked).
    std::optional<ProductPage> searchCatalogue(const std::vector<qint64> &categoryIDs, int pageIndex, qint64 version,
                                               const QString &searchTerm);
    // Reads the catalogue of the download that ended with `rowCount` rows from the box, on the
    // store's thread, and holds it unless the cache changed meanwhile.
    QCoro::Task<void> adoptCatalogue(qint64 rowCount);
    // A page of a search by text or category is kept in memory: only the last kSearchPagesKept
    // of them stay (a day of typed searches would otherwise all be held).
    void keptSearchPage(const std::string &queryKey);
    // The catalogue held is no longer the cache's (cleared, a product changed).
    void dropCatalogue();
    // A download's page is about to be stored: the catalogue held is no longer searched, but kept
    // aside and told what the download changes, to be held again once the download is complete.
    void renewCatalogue();
    // A product read again: its entry in the catalogue held follows it.
    void followInCatalogue(const ProductRecord &record);
    // The store's thread, started when first needed.
    StoreWorker &worker();
    // A page of a query: its answer asked for, and once it is in, stored on the store's thread.
    struct PageAhead;
    // What the store's thread reads of a page before storing it.
    struct PageFlags;
    // Asks the server for the page and gives it; `ended` (set once a page of the run was not
    // stored or was its last) is shared by the pages of one run (none: a run of its own).
    std::shared_ptr<PageAhead> askPage(std::vector<qint64> categoryIDs, int pageIndex, QString searchTerm,
                                       qint64 version, QString scope, qint64 warehouse, qint64 generation,
                                       DownloadStep step, std::shared_ptr<std::atomic<bool>> ended);
    QCoro::Task<void> awaitAnswer(std::shared_ptr<PageAhead> page);
    // Hands the pages asked for ahead whose answers are in to the store's thread, in their order,
    // up to the first not in yet, failed, not wanted any more or of a context no longer current.
    void handPagesOver();
    void handOver(PageAhead &page);
    // Hands the answer to the store's thread and awaits the stored page; `flags` (if any) tell
    // the store's thread, as it comes to the page, whether it is stored at all.
    QCoro::Task<ProductPage> storeOnWorker(http::Response answer, ProductAnswerJob job,
                                           std::shared_ptr<PageFlags> flags = nullptr);
    static ProductPage mergeLastKnownStock(Box &box, const ProductPage &page, const ProductAnswerJob &job);
    void _ensureContext(const QString &scope, qint64 warehouse, qint64 generation) const;
    static std::vector<qint64> storePageIn(Box &box, const ProductPage &page, const std::string &queryKey,
                                           qint64 priceListVersionID, const QString &scope, qint64 warehouseID,
                                           const QString &searchTerm, const std::string &now,
                                           CatalogueRenewal *renewal);
    // The records of a page (ProductRecord maps, or records as read) and then the page record
    // for an empty search term, each written when its text changed; the catalogue being renewed
    // (if any) is told each record. A record that differs only by the time it was checked (at
    // `now`) is not written: the page's check row is (ProductChecks). Gives the ids of those
    // records, for the checks once the transaction commits.
    template<typename Record>
    static std::vector<qint64> storeRecordsIn(Box &box, const std::vector<Record> &records, qint64 rowCount, int pageIndex,
                               const std::string &queryKey, qint64 priceListVersionID, const QString &scope,
                               qint64 warehouseID, const QString &searchTerm, const std::string &now,
                               CatalogueRenewal *renewal);
    // The write of a record over its stored text; none when the text is the same.
    static std::optional<ProductRecordWrite> productRecordEntry(const Json &record, std::string key,
                                                                const std::optional<std::string> &storedText,
                                                                const std::string &now);
    static std::optional<ProductRecordWrite> productRecordEntry(const ProductRecord &record, std::string key,
                                                                const std::optional<std::string> &storedText,
                                                                const std::string &now);
    // The id a stored record is kept under, none for a record that could never be read back.
    static std::optional<qint64> storedProductId(const Json &record);
    static std::optional<qint64> storedProductId(const ProductRecord &record);
    // What the catalogue holds of a record with an id.
    static ProductCatalogue::Product catalogueProduct(const Json &record, qint64 id);
    static ProductCatalogue::Product catalogueProduct(const ProductRecord &record, qint64 id);
    void _replaceProductInMemory(const ProductRecord &record);
    static ProductPage emptyPage(int pageIndex);

    std::shared_ptr<Box> _box;
    // query key -> page
    std::map<std::string, ProductPage> _pages;
    // query key + "|generation:" + generation -> the pending load
    InFlight<std::string, ProductPage> _inFlight;
    // catalogue scope + "|pl:" + price list id -> version; only found versions are kept
    std::map<std::string, qint64> _priceListVersions;
    // whether the server's product search view exists for this catalogue scope (none: unknown)
    std::optional<QString> _viewScope;
    std::optional<bool> _viewAvailable;
    // raised by clearCache; a load whose generation is no longer current is void
    qint64 _generation = 0;
    // raised by clearCache and discardStoresInFlight; read by the store's thread before a commit
    std::shared_ptr<std::atomic<qint64>> m_storeEpoch = std::make_shared<std::atomic<qint64>>(0);
    std::function<void()> m_beforeCommit;
    // the thread that parses and stores downloaded pages, started with the first one
    std::unique_ptr<StoreWorker> m_worker;
    // The pages of a download, in their order: the one the run waits for and those asked for
    // ahead while the pages before them were stored. Each is handed to the store's thread as
    // soon as its answer is in and the pages before it were handed, so that the store's thread
    // goes from one page to the next without waiting for the window's thread.
    std::deque<std::shared_ptr<PageAhead>> m_pagesAhead;
    static constexpr std::size_t kSearchPagesKept = 16;
    // the query keys of the search pages in memory, the oldest first
    std::deque<std::string> m_searchPages;
    // The catalogue of the last complete download, for searches (none: not held), and what it is
    // of; m_catalogueSerial rises whenever it is dropped, so that a read of it overtaken by a
    // change is not held.
    std::shared_ptr<ProductCatalogue> m_catalogue;
    // The catalogue a download renews (of the same version, scope, warehouse and generation),
    // while none is held.
    std::shared_ptr<CatalogueRenewal> m_renewal;
    // the checks of products whose record was not written again (shared with the store's thread)
    std::shared_ptr<ProductChecks> m_checks;
    qint64 m_catalogueSerial = 0;
    // The serial an adoption of a catalogue started with, while it lasts: a product stored
    // meanwhile may be missing from what it reads, so it is put in afterwards.
    qint64 m_adoptionSerial = -1;
    // the products stored while a catalogue is being read (price list version, product)
    std::vector<std::pair<qint64, ProductCatalogue::Product>> m_storedWhileAdopting;
    qint64 m_catalogueVersion = 0;
    QString m_catalogueScope;
    qint64 m_catalogueWarehouse = 0;
    qint64 m_catalogueGeneration = 0;
};

} // namespace velk
