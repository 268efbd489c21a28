#pragma once
// The product picker of order entry: a modal dialog in which many products get a quantity at
// once, browsed from favourites, catalogue pages and categories; and the value it hands back.
#include "cache/product_record.h"
#include "order/order_requests.h"
#include "platform/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velk {

class IdSet;

// What the picker gives back when the user adds to the order.
struct ProductSelectionResult {
    // The products tapped, in the order they were first chosen (a product of the order that was
    // not tapped since is not among them: its lines are in the order already).
    std::vector<ProductRecord> products;
    // Product id -> chosen quantity, in the product's unit with its decimals (1.25 lb); 0 takes
    // the product out of the order.
    std::map<qint64, double> quantities;
    // Product id -> the quantity the order held when the picker opened. A product whose chosen
    // quantity equals it was not changed by the user and its lines stay as they are.
    std::map<qint64, double> initialQuantities;
    std::vector<qint64> selectedCategories;
};

// The picker's state, from its opening to its closing; the dialog owns it.
class ProductSelectionPopupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by ProductSelectionPopup::show")
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(QVariantList productCards READ productCards NOTIFY changed)
    Q_PROPERTY(QVariantList favoriteCards READ favoriteCards NOTIFY changed)
    Q_PROPERTY(QVariantList categoryTiles READ categoryTiles NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY changed)
    // The units chosen of the products sold in units.
    Q_PROPERTY(int selectedUnitCount READ _selectedUnitCount NOTIFY changed)
    // The footer's sentence: the units chosen, and the products chosen by weight apart (1.25 lb
    // is no unit).
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
public:
    struct Params {
        std::optional<qint64> bpartnerPriceListID;
        QString searchTerm;
        std::vector<qint64> selectedCategories;
        std::vector<Json> invoiceLines; // OrderEntryLine maps
    };

    // The start-up runs at once; the first page loads on the next turn of the event loop.
    explicit ProductSelectionPopupState(Params params, QObject *parent = nullptr);
    ~ProductSelectionPopupState() override;

    // --- loads ---
    QCoro::Task<void> _loadFirstPage();
    QCoro::Task<void> _loadMore();
    QCoro::Task<void> _initialize();
    QCoro::Task<void> _onRepositoryChanged();
    Q_INVOKABLE void _onSearchChanged(const QString &text);
    // Enter in the search field and the clear button: the first page at once.
    Q_INVOKABLE void submitSearch(const QString &text);
    Q_INVOKABLE void clearSearch();
    // The grid's scroll listener: less than 500 pixels remain below the visible part.
    Q_INVOKABLE void nearEnd();
    Q_INVOKABLE void retry();

    // --- choices ---
    Q_INVOKABLE void _toggleCategory(const QVariant &id);
    // One unit more (a product sold by weight, one pound more: 1.25 -> 2.25); a product new to
    // the order starts at one unit.
    void _incrementProduct(const ProductRecord &product);
    // One unit less while more than one is chosen (2.25 -> 1.25 -> 0.25), then none. The card
    // says what the order holds while less than that is chosen.
    void _decrementProduct(const ProductRecord &product);
    Q_INVOKABLE void increment(const QVariant &productId);
    Q_INVOKABLE void decrement(const QVariant &productId);
    Q_INVOKABLE void toggleFavorite(const QVariant &productId);
    Q_INVOKABLE void clearSelection();
    // "addToOrder": keeps the result and closes the dialog with it.
    Q_INVOKABLE void addToOrder(int handle);
    ProductSelectionResult result() const;
    // The key under which the favourites of a price list are stored.
    static QString favoritesKey(std::optional<qint64> priceListId);
    void _saveFavorites();

    static std::optional<qint64> _productID(const Json &record);
    int _selectedUnitCount() const;
    // The products sold by weight chosen, each once whatever it weighs.
    int _selectedWeighedCount() const;
    QString selectedText() const;

    // --- what QML reads ---
    QString searchText() const { return m_searchText; }
    QVariantList productCards() const;
    QVariantList favoriteCards() const;
    QVariantList categoryTiles() const;
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasLoadError() const { return _loadError.has_value(); }
    bool canClear() const { return !_selectedProducts.empty(); }
    bool canAdd() const { return !_selectedProducts.empty() || !_initialQuantities.empty(); }
    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int tab);
    // The card map of one product (empty for a product without an id).
    QVariantMap cardOf(const ProductRecord &product) const;
    static QString priceText(const ProductRecord &product);

    // Closed by the dialog (it is deleted then); every answer after that is dropped.
    bool isOpen() const { return !m_closed; }
    void close();

private:
    friend struct ProductSelectionPopupStateTestAccess;
    // --- state ---
    Params m_params;
    int m_currentTab = 0; // 0 favourites, 1 products, 2 categories
    QString m_searchText;
    // A product chosen: its record once it was tapped (none for a product of the order not
    // tapped since) and its unit's decimals.
    struct Chosen {
        qint64 id = 0;
        std::optional<ProductRecord> product;
        int unitPrecision = 0;
    };
    std::vector<Chosen> _selectedProducts; // in order of insertion
    std::map<qint64, double> _quantities;
    std::map<qint64, double> _initialQuantities;
    std::set<qint64> _favoriteIds;
    std::vector<ProductRecord> _products;
    std::vector<Json> _categories; // CategoryRecord maps
    std::vector<qint64> _selectedCategoryIDs;
    QTimer *_searchDebounce = nullptr;
    int _pageIndex = 0;
    qint64 _rowCount = 0;
    bool _hasMore = false;
    bool _loading = true;
    bool _loadingMore = false;
    bool _reloading = false;
    bool _reloadPending = false;
    bool _categoriesChanged = false;
    int _requestGeneration = 0;
    std::optional<QString> _loadError;

signals:
    void changed();

private:
    QVariantList cardsOf(bool favoritesOnly) const;
    ProductPageQuery pageQuery(const QString &term, int pageIndex) const;
    Chosen *chosenProduct(qint64 id);
    const ProductRecord *productById(qint64 id) const;
    bool categorySelected(qint64 id) const;
    std::shared_ptr<std::optional<ProductSelectionResult>> m_slot;
    bool m_closed = false;
    int m_listener = 0;
    friend struct ProductSelectionPopup;
};

struct ProductSelectionPopup {
    // Opens the picker over the order-entry screen. Gives the result, or none when the picker
    // was closed without adding; before giving a result it hands its categories to
    // `onCategories`.
    static QCoro::Task<std::optional<ProductSelectionResult>>
    show(std::vector<qint64> selectedCategories, std::vector<Json> invoiceLines, QString searchTerm,
         std::function<void(std::vector<qint64>)> onCategories, std::optional<qint64> bpartnerPriceListID);

    // Drops the product cache's memory for a change of session (the picker keeps none of its own).
    static void clearGlobalCache();
};

} // namespace velk
