#pragma once
// The product list: one page of 100 products from the product cache at a time, searched on
// submit, filtered by categories, re-read whenever the cache changes, with the actions that
// create a product or a category and open a product for editing.
#include "app/back_request.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "cache/product_repository.h"
#include "order/order_records.h"
#include "cache/product_queries.h"
#include "cache/product_record.h"

#include <QAbstractListModel>
#include <QObject>
#include <QVariantList>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <vector>

namespace velk {

// The rows of the page shown, as the cards read them.
class ProductRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ProductListPageState")
public:
    enum Role { NameRole = Qt::UserRole + 1, SkuRole, PriceTextRole, StockLoadingRole, QtyTextRole, HasQtyRole };
    using QAbstractListModel::QAbstractListModel;

    // A new list of rows: the view builds its rows anew.
    void setRows(std::vector<ProductRecord> rows);
    // The same list read again: only the rows that differ change, in place.
    void updateRows(std::vector<ProductRecord> rows);
    const std::vector<ProductRecord> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // The products as the cache handed them.
    std::vector<ProductRecord> m_rows;
};

// The cache can hand back a page that counts rows but holds none of them: such a page is a
// failed read and never replaces the rows shown.
bool isHollowProductPage(const ProductPage &page, int pageIndex);
// Pages for a row count: at least one.
int productPageTotal(qint64 rowCount);

class ProductListPageState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(velk::ProductRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(velk::TextController *searchController READ searchController CONSTANT)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY pageChanged)
    Q_PROPERTY(int totalPages READ totalPages NOTIFY pageChanged)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY pageChanged)
    Q_PROPERTY(bool initialLoading READ initialLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool pageLoading READ pageLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY loadingChanged)
    Q_PROPERTY(bool canNext READ canNext NOTIFY loadingChanged)
    Q_PROPERTY(bool actionMenuOpen READ actionMenuOpen NOTIFY actionMenuChanged)
    // {"id", "name"} of each selected category, in the order chosen
    Q_PROPERTY(QVariantList selectedChips READ selectedChips NOTIFY categoriesChanged)
    Q_PROPERTY(bool pointOfSale READ pointOfSale CONSTANT)
    // Why the list is empty after a search that failed; "" otherwise.
    Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY pageChanged)
public:
    explicit ProductListPageState(const QVariantMap &args = {}, QObject *parent = nullptr);
    ~ProductListPageState() override;

    ProductRowsModel *rows() const { return m_rows; }
    TextController *searchController() const { return _searchController; }
    int pageIndex() const { return _pageIndex; }
    int totalPages() const { return productPageTotal(_rowCount); }
    bool hasRows() const { return m_rows->rowCount() > 0; }
    bool initialLoading() const { return m_initialLoading; }
    bool pageLoading() const { return m_pageLoading; }
    bool canPrevious() const { return _pageIndex >= 1 && !m_pageLoading; }
    bool canNext() const { return _pageIndex + 1 < totalPages() && !m_pageLoading; }
    bool actionMenuOpen() const { return m_actionMenuOpen; }
    QVariantList selectedChips() const;
    bool pointOfSale() const { return m_pointOfSale; }
    const QString &loadFailure() const { return m_loadFailure; }

    Q_INVOKABLE void search() { _loadProduct(0); }
    Q_INVOKABLE void previousPage() { if (canPrevious()) _loadProduct(_pageIndex - 1); }
    Q_INVOKABLE void nextPage() { if (canNext()) _loadProduct(_pageIndex + 1); }
    Q_INVOKABLE void openCategoryFilter() { _openCategoryFilter(); }
    Q_INVOKABLE void removeCategory(const QVariant &id);
    Q_INVOKABLE void toggleActionMenu();
    Q_INVOKABLE void createProduct() { _createProduct(); }
    Q_INVOKABLE void createCategory();
    Q_INVOKABLE void openProduct(int row) { _openProduct(row); }
    Q_INVOKABLE void startSync();
    // The back request: the dashboard replaces this screen.
    Q_INVOKABLE void handleBackRequest() override;

    QCoro::Task<void> _fetchProducts();
    QCoro::Task<void> _loadProduct(int page = 0);
    void _onRepositoryChanged();
    QCoro::Task<void> _loadProductCategory();
    QCoro::Task<void> _openCategoryFilter();
    QCoro::Task<void> _createProduct();
    QCoro::Task<void> _showCreateCategoryDialog();
    bool isShown() const { return m_page.isShown(); }

private:
    friend struct ProductListPageStateTestAccess;
    QCoro::Task<void> _openProduct(int row);

    TextController *_searchController;
    int _pageIndex = 0;
    qint64 _rowCount = 0;
    bool m_initialLoading = true;
    bool m_pageLoading = false;
    bool m_actionMenuOpen = false;
    std::vector<qint64> _selectedCategories; // in the order chosen
    std::vector<CategoryRecord> _categories;
    bool m_reloadRunning = false;
    bool _reloadPending = false;
    int m_reloads = 0; // listener reloads run so far

signals:
    void pageChanged();
    void loadingChanged();
    void actionMenuChanged();
    void categoriesChanged();

private:
    QCoro::Task<void> runLoad(int page, bool initial);
    QCoro::Task<void> runReloads();
    void showPage(const ProductPage &page, int pageIndex, const ProductPageQuery &query);
    // A failed load of another text or other categories than the rows shown (or with none
    // shown): those rows go, the failure shows in their place.
    void showFailure(const QString &failure, int pageIndex, const ProductPageQuery &query);
    void setLoading(bool initial, bool page);

    ProductRowsModel *m_rows;
    int m_generation = 0;     // every load, user-started or listener
    int m_userGeneration = 0; // the newest user-started load
    int m_targetPage = 0;     // the page the newest user-started load asks for
    int m_listener = 0;
    bool m_pointOfSale = false;
    // The search text and categories of the rows shown.
    QString m_shownTerm;
    std::vector<qint64> m_shownCategories;
    QString m_loadFailure;
    PageLifetime m_page{this};
};

} // namespace velk
