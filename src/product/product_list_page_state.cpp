/*
 * Drives a paged product list: it reads one page at a time, puts the rows into a list model and
 * tells the view about page, loading and filter changes. User actions start runLoad and cache
 * changes start runReloads; both hand a good answer to showPage. They share m_generation, raised
 * at each start, so that an answer overtaken by a newer read is not shown. The reads are
 * coroutines, so the object is checked after a wait before its members are used again. Reading
 * starts from the event loop after construction, with the change listener added before the first
 * product read.
 */
#include "product/product_list_page_state.h"

#include "api/session.h"
#include "app/category_filter_sheet.h"
#include "app/formatters.h"
#include "app/navigator.h"
#include "app/request_failure.h"
#include "app/toast_message.h"
#include "cache/product_sync_controller.h"
#include "order/order_requests.h"
#include "product/create_category_dialog.h"
#include "product/product_requests.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

// ---------------------------------------------------------------- rows

void ProductRowsModel::setRows(std::vector<ProductRecord> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Rows are compared by position, not by product, so one product inserted at the top makes the rows
// below it count as changed. With 5 old rows and 3 new ones that differ at rows 0 and 2, rows 3
// and 4 are removed and dataChanged covers 0 to 2, the unchanged row 1 included.
void ProductRowsModel::updateRows(std::vector<ProductRecord> rows)
{
    // Rows are changed in place: a reset would have the list build every delegate again, even
    // for a page read again unchanged.
    const int oldCount = int(m_rows.size());
    const int newCount = int(rows.size());
    const int common = std::min(oldCount, newCount);
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < common; ++i) {
        if (m_rows[size_t(i)] == rows[size_t(i)])
            continue;
        m_rows[size_t(i)] = std::move(rows[size_t(i)]);
        if (firstChanged < 0)
            firstChanged = i;
        lastChanged = i;
    }
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        m_rows.resize(size_t(newCount));
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i)
            m_rows.push_back(std::move(rows[size_t(i)]));
        endInsertRows();
    }
    // Both indexes lie below the common count, so they still name existing rows after the insert
    // or removal above.
    if (firstChanged >= 0)
        Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
}

int ProductRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProductRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const ProductRecord &r = m_rows[size_t(index.row())];
    switch (role) {
    case NameRole:
        return r.name;
    case SkuRole:
        return r.sku.value_or(QString());
    case PriceTextRole:
        // Money as every screen shows it: "$1.20", never "1.2".
        return r.price ? formatMoney(*r.price) : QString();
    case StockLoadingRole:
        return r.stockLoading;
    case QtyTextRole:
        return r.qtyAvailable ? formatPlainNumber(*r.qtyAvailable) : QString();
    // Lets the view tell a quantity of zero from one that is not known, for which the quantity
    // text is empty.
    case HasQtyRole:
        return r.qtyAvailable.has_value();
    }
    return {};
}

QHash<int, QByteArray> ProductRowsModel::roleNames() const
{
    return {{NameRole, "name"},           {SkuRole, "sku"},       {PriceTextRole, "priceText"},
            {StockLoadingRole, "stockLoading"}, {QtyTextRole, "qtyText"}, {HasQtyRole, "hasQty"}};
}

bool isHollowProductPage(const ProductPage &page, int pageIndex)
{
    // With 100 products to a page, an empty page 2 is hollow at 250 rows (250 > 200) but a true
    // empty page at 200 rows, where the list ends before it.
    return page.items.empty() && page.rowCount > qint64(pageIndex) * ProductPage::kPageSize;
}

int productPageTotal(qint64 rowCount)
{
    if (rowCount <= 0)
        return 1;
    // Rounds up: with 100 to a page, 200 rows give 2 pages and 201 give 3.
    return int((rowCount + ProductPage::kPageSize - 1) / ProductPage::kPageSize);
}

// ---------------------------------------------------------------- state

ProductListPageState::ProductListPageState(const QVariantMap &, QObject *parent)
    : QObject(parent)
    , _searchController(new TextController(this))
    , m_rows(new ProductRowsModel(this))
    , m_pointOfSale(POS::isPOS)
{
    // Once the route is on the stack: a page the cache holds in memory comes back at once,
    // and an answer for a screen not yet shown would be dropped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The task is not awaited: QCoro runs it at once up to its first wait and it carries
            // on by itself, so the product read below does not wait for the categories.
            _loadProductCategory();
            QPointer<ProductListPageState> self(this);
            m_listener = ProductRepository::instance().addListener([self] {
                if (self)
                    self->_onRepositoryChanged();
            });
            _fetchProducts();
        },
        Qt::QueuedConnection);
}

ProductListPageState::~ProductListPageState()
{
    // The id stays zero until the queued start has run, and then there is no listener to remove.
    if (m_listener)
        ProductRepository::instance().removeListener(m_listener);
}

QVariantList ProductListPageState::selectedChips() const
{
    QVariantList out;
    for (qint64 id : _selectedCategories) {
        // Stands in while the categories are not loaded, or when the id is not among them;
        // categoriesChanged has the chips read again.
        QString name = u"Categoría"_s;
        for (const CategoryRecord &c : _categories)
            if (jsonRefId(c.id) == id) {
                name = jsonAsText(c.name).value_or(name);
                break;
            }
        out.append(QVariantMap{{u"id"_s, id}, {u"name"_s, name}});
    }
    return out;
}

void ProductListPageState::setLoading(bool initial, bool page)
{
    if (m_initialLoading == initial && m_pageLoading == page)
        return;
    m_initialLoading = initial;
    m_pageLoading = page;
    emit loadingChanged();
}

void ProductListPageState::showPage(const ProductPage &page, int pageIndex, const ProductPageQuery &query)
{
    // Read before the model changes, because hasRows() counts the model's rows.
    const bool hadRows = hasRows();
    // Compares with the page shown so far, so _pageIndex must not be set before this. A new search
    // that lands on the same page index also changes the rows in place.
    if (pageIndex == _pageIndex)
        m_rows->updateRows(page.items);
    else
        m_rows->setRows(page.items); // another page: the list starts at its top
    if (_rowCount == page.rowCount && _pageIndex == pageIndex && hadRows == hasRows())
        return; // the same page again: the page bar stays as it is
    _rowCount = page.rowCount;
    _pageIndex = pageIndex;
    m_shownTerm = query.searchTerm;
    m_shownCategories = query.categoryID;
    m_loadFailure.clear();
    emit pageChanged();
    // canPrevious and canNext depend on the page index and row count too but notify through this
    // signal, so it is needed even when no loading flag changed.
    emit loadingChanged(); // the page bar's buttons
}

void ProductListPageState::showFailure(const QString &failure, int pageIndex, const ProductPageQuery &query)
{
    // The page index takes no part in this test: when going from page 2 to page 3 of the same
    // search fails, page 2 stays with its page bar.
    if (query.searchTerm == m_shownTerm && query.categoryID == m_shownCategories && m_rows->rowCount() > 0)
        return;
    m_rows->setRows({});
    _rowCount = 0;
    _pageIndex = pageIndex;
    m_shownTerm = query.searchTerm;
    m_shownCategories = query.categoryID;
    m_loadFailure = failure;
    emit pageChanged();
    emit loadingChanged();
}

QCoro::Task<void> ProductListPageState::_fetchProducts()
{
    return runLoad(_pageIndex, true);
}

QCoro::Task<void> ProductListPageState::_loadProduct(int page)
{
    return runLoad(page, false);
}

QCoro::Task<void> ProductListPageState::runLoad(int page, bool initial)
{
    QPointer<ProductListPageState> self(this);
    // Say this load takes 4 and a cache change then starts read 5. The answer to 4 is no longer
    // shown, but it still ends the loading state, since m_userGeneration stays at 4.
    const int generation = ++m_generation;
    m_userGeneration = generation;
    // Set before the wait, so that a cache reload starting meanwhile reads the page the user asked
    // for and not the one being left.
    m_targetPage = page;
    // A user load started during the first load keeps the initial flag up; the newest user load
    // clears both.
    setLoading(initial ? true : m_initialLoading, !initial);
    ProductPageQuery query;
    query.pageIndex = page;
    if (!initial) {
        query.categoryID = _selectedCategories;
        query.searchTerm = _searchController->text().trimmed();
        query.preferCache = query.searchTerm.isEmpty();
    }
    std::optional<QString> failure;
    std::optional<ProductPage> loaded;
    try {
        loaded = co_await fetchProductPage(query);
    } catch (const std::exception &e) {
        // Kept as text so that success and failure both pass the check below before any member is
        // used.
        failure = requestFailureText(e);
    }
    // The page may have been destroyed or left during the wait.
    if (!stillShown(self))
        co_return;
    // Turned into a failure here, so a hollow page takes the same path as a read that threw.
    if (loaded && isHollowProductPage(*loaded, page)) {
        loaded.reset();
        failure = u"La página guardada no tiene sus productos."_s;
    }
    if (loaded && generation == m_generation)
        showPage(*loaded, page, query);
    if (generation == m_userGeneration)
        setLoading(false, false);
    if (failure) {
        const QString text = u"No se pudieron cargar los productos. "_s + *failure;
        // An overtaken load leaves the list alone when it fails, though its toast still appears.
        if (generation == m_generation)
            showFailure(text, page, query);
        ToastMessage::show(text, ToastType::failure);
    }
}

void ProductListPageState::_onRepositoryChanged()
{
    if (!isShown())
        return;
    // However many changes arrive during one read, they leave a single flag and so cause one
    // further read.
    if (m_reloadRunning) {
        _reloadPending = true;
        return;
    }
    runReloads();
}

QCoro::Task<void> ProductListPageState::runReloads()
{
    QPointer<ProductListPageState> self(this);
    // Set before the first wait, so a change reported during the read finds it and does not start
    // a second loop.
    m_reloadRunning = true;
    for (;;) {
        ++m_reloads;
        const int generation = ++m_generation;
        const int page = m_targetPage;
        ProductPageQuery query;
        query.pageIndex = page;
        query.categoryID = _selectedCategories;
        query.searchTerm = _searchController->text().trimmed();
        std::optional<ProductPage> loaded;
        try {
            loaded = co_await fetchProductPage(query);
        } catch (const std::exception &) {
            // a failed re-read keeps the rows shown
        }
        // Tested by itself first, because the flag reset below already needs the object.
        if (!self)
            co_return;
        if (!isShown()) {
            m_reloadRunning = false;
            co_return;
        }
        // No loading flag is touched here: a reload is silent, and a user load still running ends
        // its own loading state.
        if (loaded && !isHollowProductPage(*loaded, page) && generation == m_generation)
            showPage(*loaded, page, query);
        if (!_reloadPending) {
            m_reloadRunning = false;
            co_return;
        }
        // Cleared before the next read begins, so a change during that read is noted again.
        _reloadPending = false;
    }
}

QCoro::Task<void> ProductListPageState::_loadProductCategory()
{
    QPointer<ProductListPageState> self(this);
    std::vector<CategoryRecord> list = co_await fetchProductCategory();
    if (!stillShown(self))
        co_return;
    _categories = std::move(list);
    emit categoriesChanged();
}

QCoro::Task<void> ProductListPageState::_openCategoryFilter()
{
    QPointer<ProductListPageState> self(this);
    QVariantList categories;
    for (const CategoryRecord &c : _categories)
        categories.append(toVariant(c.toJson()));
    QSet<qint64> selected(_selectedCategories.begin(), _selectedCategories.end());
    const std::optional<QSet<qint64>> chosen = co_await showCategoryFilterSheet(this, categories, selected);
    // No value means the sheet gave no choice and nothing changes; an empty set is a choice, and
    // it removes the filter.
    if (!stillShown(self) || !chosen)
        co_return;
    // the sheet's set has no order: the ones kept stay in place, new ones follow in the
    // loaded categories' order
    std::vector<qint64> next;
    // With 7 and 3 selected, 3, 9 and 5 chosen and the categories loaded as 5, 7, 9, 3, the result
    // is 3, 5, 9.
    for (qint64 id : _selectedCategories)
        if (chosen->contains(id))
            next.push_back(id);
    for (const CategoryRecord &c : _categories)
        if (auto id = jsonRefId(c.id); id && chosen->contains(*id) && std::find(next.begin(), next.end(), *id) == next.end())
            next.push_back(*id);
    // Catches chosen ids that are neither selected before nor in the loaded categories, which may
    // have been replaced while the sheet was open.
    for (qint64 id : *chosen)
        if (std::find(next.begin(), next.end(), id) == next.end())
            next.push_back(id);
    _selectedCategories = std::move(next);
    emit categoriesChanged();
    co_await _loadProduct(0);
}

void ProductListPageState::removeCategory(const QVariant &id)
{
    const qint64 v = id.toLongLong();
    std::erase(_selectedCategories, v);
    emit categoriesChanged();
    // Back to the first page, as the old page index may lie past the end of the new result.
    _loadProduct(0);
}

void ProductListPageState::toggleActionMenu()
{
    m_actionMenuOpen = !m_actionMenuOpen;
    emit actionMenuChanged();
}

QCoro::Task<void> ProductListPageState::_createProduct()
{
    QPointer<ProductListPageState> self(this);
    if (m_actionMenuOpen)
        toggleActionMenu();
    const QString page = u"ProductNewPage"_s;
    const QVariant answer = co_await Navigator::instance().push(page, QVariantMap());
    if (!stillShown(self))
        co_return;
    // An answer that is not a map, such as an empty one, reads as not created and causes no
    // reload.
    if (answer.toMap().value(u"created"_s).toBool())
        co_await _loadProduct(0);
}

void ProductListPageState::createCategory()
{
    if (m_actionMenuOpen)
        toggleActionMenu();
    _showCreateCategoryDialog();
}

QCoro::Task<void> ProductListPageState::_showCreateCategoryDialog()
{
    QPointer<ProductListPageState> self(this);
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    CreateCategoryDialogState::OnCreated created = [self](const CreatedCategory &, const QString &) {
        // The dialog can call back after this page is gone, hence the guarded pointer.
        if (self)
            self->_loadProductCategory();
    };
    co_await showCreateCategoryDialog(this, QString(), false, std::move(created));
}

QCoro::Task<void> ProductListPageState::_openProduct(int row)
{
    QPointer<ProductListPageState> self(this);
    // The rows can change between drawing and tapping, so the row number is checked against the
    // present list.
    if (row < 0 || row >= int(m_rows->rows().size()))
        co_return;
    // the product as the list holds it, typed
    const QVariantMap args{{u"product"_s, QVariant::fromValue(m_rows->rows()[size_t(row)])}};
    const QString page = u"ProductDetailPage"_s;
    const QVariant answer = co_await Navigator::instance().push(page, args);
    if (!stillShown(self))
        co_return;
    // The type is tested too, because toBool() would also accept a number or a text as true.
    if (answer.typeId() == QMetaType::Bool && answer.toBool())
        co_await _loadProduct(0);
}

void ProductListPageState::startSync()
{
    if (!ProductSyncController::instance().isRunning())
        ProductSyncController::instance().startInBackground();
}

void ProductListPageState::handleBackRequest()
{
    // The dashboard as the menu opens it: the one beneath opened anew, never a second one piled up.
    m_page.showAboveFirstIfOnTop(u"DashboardPage"_s);
}

} // namespace velk
