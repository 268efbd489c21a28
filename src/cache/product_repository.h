#pragma once
// The on-disk product catalogue of the current server, client, price list version and
// warehouse, with the pages in memory, the server queries (the search view first, the
// product model where the server has no view) and the loads shared while in flight.
#include "cache/change_notifier.h"
#include "platform/box_store.h"
#include "platform/in_flight.h"
#include "platform/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk {

// One page of ProductRecord maps with the server's row count of the whole query.
struct ProductPage {
    static constexpr int kPageSize = 100;

    std::vector<Json> items;
    qint64 rowCount = 0;
    int pageIndex = 0;
    int pageSize = kPageSize;
    bool fromCache = false;

    ProductPage copyWith(std::vector<Json> newItems, std::optional<bool> newFromCache = std::nullopt) const;
};

// A page from the server and whether the product search view served it.
struct RemoteProductPage {
    ProductPage page;
    bool servedByView = false;
};

// The server has no product search view; the repository falls back to the product model.
class ProductViewUnavailable : public std::runtime_error {
public:
    ProductViewUnavailable() : std::runtime_error("product search view unavailable") {}
};

// The length in bytes of the file at `path`: none for no path, 0 when no file is there.
std::optional<qint64> productCacheFileSize(const std::optional<QString> &path);

class ProductRepository : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("product_cache_v1");
    static inline const std::string kStockMigrationKey = "meta:rv_pos_product_search_stock_v1";
    static inline const QString kContextChanged = QStringLiteral("Product context changed while loading");

    static ProductRepository &instance();
    explicit ProductRepository(QObject *parent = nullptr);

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
                                         bool waitForStock = false);
    QCoro::Task<std::optional<Json>> refreshProduct(std::optional<qint64> priceListID, qint64 productID);
    QCoro::Task<std::optional<qint64>> effectivePriceListVersion(std::optional<qint64> priceListID);

    QCoro::Task<void> invalidateProduct(qint64 productID);
    void clearMemory();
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
    bool _storeProductRecord(const Json &record, qint64 priceListVersionID, const QString &scope, qint64 warehouseID);
    // Every changed record, then the page record for an empty search term, in one transaction.
    void _storePage(const ProductPage &page, const std::string &queryKey, qint64 priceListVersionID,
                    const QString &scope, qint64 warehouseID, const QString &searchTerm);
    std::optional<ProductPage> _readCachedPage(const std::string &queryKey, qint64 priceListVersionID) const;
    void _migrateCachedStock();
    void _cleanupExpired();
    const std::map<std::string, ProductPage> &memoryPages() const { return _pages; }
    qint64 generation() const { return _generation; }
    std::optional<bool> viewAvailable() const { return _viewAvailable; }

    // --- server rows ---
    static std::optional<qint64> _referenceID(const Json &v);
    static Json _referenceValue(const Json &v);
    static double _number(const Json *v);
    static Json _stockByWarehouse(const Json *v);
    static std::optional<Json> _normalizeViewProduct(const Json &row, qint64 priceListVersionID, qint64 warehouseID);
    static std::optional<Json> _normalizeProduct(const Json &row, qint64 priceListVersionID, bool withStock,
                                                 qint64 warehouseID);
    static bool _isMissingProductView(int status, const QByteArray &body);

private:
    // Opens the box when needed, then gives the price list version (none: no version).
    QCoro::Task<std::optional<qint64>> openedVersion(std::optional<qint64> priceListID);
    QCoro::Task<ProductPage> load(std::string queryKey, std::vector<qint64> categoryIDs, int pageIndex,
                                  QString searchTerm, qint64 version, QString scope, qint64 warehouse,
                                  qint64 generation, bool waitForStock);
    QCoro::Task<ProductPage> _refreshPageStock(std::string queryKey, std::vector<qint64> categoryIDs, int pageIndex,
                                               QString searchTerm, qint64 version, QString scope, qint64 warehouse,
                                               qint64 generation);
    QCoro::Task<RemoteProductPage> _fetchPreferredRemotePage(std::vector<qint64> categoryIDs, int pageIndex,
                                                             QString searchTerm, qint64 version, qint64 warehouse,
                                                             std::optional<qint64> productID);
    QCoro::Task<ProductPage> _fetchViewPage(std::vector<qint64> categoryIDs, int pageIndex, QString searchTerm,
                                            qint64 version, qint64 warehouse, std::optional<qint64> productID);
    QCoro::Task<ProductPage> _fetchLegacyRemotePage(std::vector<qint64> categoryIDs, int pageIndex,
                                                    QString searchTerm, qint64 version, qint64 warehouse,
                                                    bool withStock, std::optional<qint64> productID);
    ProductPage _mergeLastKnownStock(const ProductPage &page, qint64 version, const QString &scope,
                                     qint64 warehouse) const;
    void _ensureContext(const QString &scope, qint64 warehouse, qint64 generation) const;
    void storePageIn(const ProductPage &page, const std::string &queryKey, qint64 priceListVersionID,
                     const QString &scope, qint64 warehouseID, const QString &searchTerm);
    // The write that stores a record under `key` over its stored text, none when the text is the same.
    static std::optional<Box::Entry> productRecordEntry(const Json &record, std::string key,
                                                        const std::optional<std::string> &storedText);
    // The id a stored record is kept under, none for a record that could never be read back.
    static std::optional<qint64> storedProductId(const Json &record);
    void _replaceProductInMemory(const Json &record);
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
};

} // namespace velk
