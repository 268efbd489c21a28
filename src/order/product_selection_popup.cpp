/*
 * Holds the state behind the product picker: the pages of products read so far, the chosen
 * quantities, the favourites and the category filter. Loads are coroutines, and _requestGeneration
 * ties each to the query it was started for, so a late answer to an older query is dropped. The
 * quantities start from the order's lines and live apart from the listed products, so a choice
 * survives a new search. QML reads cards and tiles built on demand after changed(). On
 * confirmation addToOrder puts the result in a slot shared with ProductSelectionPopup::show, then
 * answers the dialog that show awaits.
 */
#include "order/product_selection_popup.h"

#include "api/server_page.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/qml_values.h"
#include "app/toast_message.h"
#include "cache/product_repository.h"
#include "order/order_records.h"
#include "order/order_requests.h"
#include "order/quantities.h"
#include "platform/preferences.h"
#include "platform/log_categories.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// One page of the product list, or the sentence of why it could not be read.
struct PageRead {
    // readPage sets one of the two: the page on success, the failure when a std::exception was
    // caught.
    std::optional<ProductPage> page;
    std::optional<QString> failure;
};

// Turns an exception into a value so that callers handle success and failure after a single await.
// The query is taken by value because the coroutine may outlive the caller's variable.
QCoro::Task<PageRead> readPage(ProductPageQuery query)
{
    PageRead read;
    try {
        read.page = co_await fetchProductPage(std::move(query));
    } catch (const std::exception &e) {
        read.failure = QString::fromUtf8(e.what());
    }
    co_return read;
}

constexpr int kSearchDebounceMs = 300;

// A quantity of an order line with its decimals (1.25 lb stays 1.25); 0 when missing or
// unreadable.
double lineQuantity(const Json &line)
{
    // The quantity may come as a number or as text. Text goes through jsonNumber, and infinities
    // and NaN count as 0 so that they cannot spread into the sums.
    const Json *q = member(line, "quantity");
    if (!q)
        return 0;
    std::optional<double> n;
    if (q->is_number())
        n = q->get<double>();
    else
        n = jsonNumber(Json(jsonAsText(*q).value_or(QString()).toStdString()));
    if (!n || !std::isfinite(*n))
        return 0;
    return *n;
}

// A sum or a difference of quantities without the binary noise of its decimals.
double keptQuantity(double quantity)
{
    return quantityCutTo(quantity, kMaxUnitPrecision);
}

// A product that was never touched and one set back to 0 read the same here, although only the
// latter has an entry in the map.
double quantityOf(const std::map<qint64, double> &quantities, qint64 id)
{
    const auto it = quantities.find(id);
    return it == quantities.end() ? 0.0 : it->second;
}

} // namespace

ProductSelectionPopupState::ProductSelectionPopupState(Params params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
{
    m_searchText = m_params.searchTerm;
    _selectedCategoryIDs = m_params.selectedCategories;
    for (const Json &line : m_params.invoiceLines) {
        const auto id = _productID(line);
        if (!id)
            continue;
        const double q = lineQuantity(line);
        if (q <= 0)
            continue;
        // Several lines of one product add up: 1.5 and 2 make 3.5 in both maps. _initialQuantities
        // stays at what the order holds, while _quantities follows the user's choices.
        _quantities[*id] = keptQuantity(_quantities[*id] + q);
        _initialQuantities[*id] = keptQuantity(_initialQuantities[*id] + q);
        // A product taken from a line starts without a catalogue record; an increment or a
        // repository change fills it in later. With several lines the last one decides the
        // precision.
        if (Chosen *chosen = chosenProduct(*id))
            chosen->unitPrecision = unitPrecisionOf(line);
        else
            _selectedProducts.push_back({*id, std::nullopt, unitPrecisionOf(line)});
    }
    _searchDebounce = new QTimer(this);
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(kSearchDebounceMs);
    connect(_searchDebounce, &QTimer::timeout, this, [this] { _loadFirstPage(); });
    // The callback captures `this` and is not tied to the object's lifetime by Qt, so close() has
    // to remove it before the object goes.
    m_listener = ProductRepository::instance().addListener([this] { _onRepositoryChanged(); });
    // Waits for the event loop, so the constructor has returned and show() has set m_slot before
    // any loading starts.
    QTimer::singleShot(0, this, [this] { _initialize(); });
}

ProductSelectionPopupState::~ProductSelectionPopupState()
{
    close();
}

// Can be called more than once: the first call stops the timer and removes the listener, later
// ones, such as the destructor's, do nothing.
void ProductSelectionPopupState::close()
{
    if (m_closed)
        return;
    m_closed = true;
    _searchDebounce->stop();
    ProductRepository::instance().removeListener(m_listener);
}

std::optional<qint64> ProductSelectionPopupState::_productID(const Json &record)
{
    // "M_Product_ID" is consulted only when "id" is missing or null; an "id" that is present but
    // unreadable does not fall back to it.
    const Json *value = member(record, "id");
    if (!value || value->is_null())
        value = member(record, "M_Product_ID");
    return value ? jsonRefId(*value) : std::nullopt;
}

// The pointer leads into _selectedProducts and holds only until an element is added or removed.
ProductSelectionPopupState::Chosen *ProductSelectionPopupState::chosenProduct(qint64 id)
{
    for (Chosen &chosen : _selectedProducts)
        if (chosen.id == id)
            return &chosen;
    return nullptr;
}

const ProductRecord *ProductSelectionPopupState::productById(qint64 id) const
{
    // The listed products come first, then the records kept with the choices, since a chosen
    // product may no longer be in the list after another search. The pointer is lost when either
    // vector changes.
    for (const ProductRecord &p : _products)
        if (p.id == id)
            return &p;
    for (const Chosen &chosen : _selectedProducts)
        if (chosen.id == id && chosen.product)
            return &*chosen.product;
    return nullptr;
}

bool ProductSelectionPopupState::categorySelected(qint64 id) const
{
    return std::find(_selectedCategoryIDs.begin(), _selectedCategoryIDs.end(), id) != _selectedCategoryIDs.end();
}

QString ProductSelectionPopupState::favoritesKey(std::optional<qint64> priceListId)
{
    // Favourites are kept apart by catalogue and by price list; without a price list the key ends
    // in 0.
    return u"favorite_products_"_s + ProductRepository::instance().catalogCacheNamespace() + u"_"_s
        + QString::number(priceListId.value_or(0));
}

// --- loads ---

ProductPageQuery ProductSelectionPopupState::pageQuery(const QString &term, int pageIndex) const
{
    // The unfiltered catalogue comes from the cache; a filtered query waits for its stock.
    const bool filtered = !term.isEmpty() || !_selectedCategoryIDs.empty();
    ProductPageQuery query;
    query.categoryID = _selectedCategoryIDs;
    query.searchTerm = term;
    query.pageIndex = pageIndex;
    query.priceListID = m_params.bpartnerPriceListID;
    query.preferCache = !filtered;
    query.waitForStock = filtered;
    return query;
}

QCoro::Task<void> ProductSelectionPopupState::_initialize()
{
    // The object can be destroyed while the coroutine is suspended. After each await `self` must
    // be tested before any member is touched, here and in the loads below.
    QPointer<ProductSelectionPopupState> self(this);
    auto &prefs = Preferences::instance();
    // The list saved for this price list wins; the general key is read only when there is none.
    // _saveFavorites writes to the first key alone.
    std::optional<QStringList> stored = prefs.getStringList(favoritesKey(m_params.bpartnerPriceListID));
    if (!stored)
        stored = prefs.getStringList(u"favorite_products"_s);
    for (const QString &entry : stored.value_or(QStringList())) {
        bool ok = false;
        const qint64 id = entry.trimmed().toLongLong(&ok);
        if (ok)
            _favoriteIds.insert(id);
    }
    const std::vector<CategoryRecord> categories = co_await fetchProductCategory();
    if (!self || !isOpen())
        co_return;
    _categories.clear();
    for (const auto &c : categories)
        _categories.push_back(c.toJson());
    co_await _loadFirstPage();
}

QCoro::Task<void> ProductSelectionPopupState::_loadFirstPage()
{
    QPointer<ProductSelectionPopupState> self(this);
    // Raised before the await, so every read already under way becomes outdated. If load 4 answers
    // after load 5 has started, it finds 5 here and drops its page.
    const int generation = ++_requestGeneration;
    const QString term = m_searchText.trimmed();
    if (isOpen()) {
        _loading = true;
        _loadingMore = false;
        _loadError.reset();
        emit changed();
    }
    ProductPageQuery query = pageQuery(term, 0);
    PageRead read = co_await readPage(std::move(query));
    // An outdated read leaves _loading alone too, because that flag now belongs to the newer
    // request.
    if (!self || !isOpen() || _requestGeneration != generation)
        co_return;
    if (read.page) {
        _products = std::move(read.page->items);
        _pageIndex = 0;
        _rowCount = read.page->rowCount;
        _hasMore = morePagesAfter(0, _rowCount, ProductPage::kPageSize);
    } else {
        // After a failure the earlier products stay in place next to the error.
        _loadError = read.failure;
    }
    _loading = false;
    emit changed();
}

QCoro::Task<void> ProductSelectionPopupState::_loadMore()
{
    QPointer<ProductSelectionPopupState> self(this);
    // One further page at a time: a second call while one is being read would ask for the same
    // page again.
    if (_loadingMore || !_hasMore)
        co_return;
    // Only remembered, not raised: reading on belongs to the current query, and a new first page
    // or a change of text makes it outdated.
    const int generation = _requestGeneration;
    const QString term = m_searchText.trimmed();
    const int next = _pageIndex + 1;
    _loadingMore = true;
    emit changed();
    ProductPageQuery query = pageQuery(term, next);
    PageRead read = co_await readPage(std::move(query));
    if (!self || !isOpen() || _requestGeneration != generation)
        co_return;
    if (std::optional<ProductPage> &page = read.page) {
        // A page can repeat products already listed, for instance when the catalogue shifts
        // between two reads. insert() reports whether the id is new, so repeats are left out, as
        // are items without an id.
        std::set<qint64> listed;
        for (const ProductRecord &p : _products)
            if (p.id)
                listed.insert(*p.id);
        for (ProductRecord &item : page->items)
            if (item.id && listed.insert(*item.id).second)
                _products.push_back(std::move(item));
        // Advances only after a successful read; after a failure the next call asks for the same
        // page.
        _pageIndex = next;
        _rowCount = page->rowCount;
        _hasMore = morePagesAfter(next, _rowCount, ProductPage::kPageSize);
    } else {
        _loadError = read.failure;
    }
    _loadingMore = false;
    emit changed();
}

// Rereads from the cache every page shown so far and swaps the list in one step, so the user keeps
// the length already scrolled through. A failed read leaves the list as it was and shows no error.
QCoro::Task<void> ProductSelectionPopupState::_onRepositoryChanged()
{
    QPointer<ProductSelectionPopupState> self(this);
    if (!isOpen())
        co_return;
    // Changes that arrive during a reload are merged into one further run after it, however many
    // they are.
    if (_reloading) {
        _reloadPending = true;
        co_return;
    }
    _reloading = true;
    // The generation, text, categories and last page are copied once, so that all pages are read
    // for the same query even if the user changes it meanwhile.
    const int generation = _requestGeneration;
    const QString term = m_searchText.trimmed();
    const std::vector<qint64> categories = _selectedCategoryIDs;
    const int lastPage = _pageIndex;
    std::vector<ProductRecord> fresh;
    qint64 rowCount = 0;
    bool hasMore = false;
    bool failed = false;
    for (int i = 0; i <= lastPage && !failed; ++i) {
        try {
            // Built in its own statement: GCC 12 mishandles braced temporaries inside a co_await.
            ProductPageQuery query{categories, i, true, m_params.bpartnerPriceListID, term, false};
            ProductPage page = co_await fetchProductPage(std::move(query));
            if (!self)
                co_return;
            // The cache can hand back a page that counts rows but holds none of them: it is
            // treated as a failed read, so the shown list is never emptied by it.
            if (page.items.empty() && page.rowCount > qint64(i) * ProductPage::kPageSize) {
                failed = true;
                break;
            }
            for (ProductRecord &item : page.items)
                fresh.push_back(std::move(item));
            rowCount = page.rowCount;
            hasMore = morePagesAfter(i, rowCount, ProductPage::kPageSize);
        } catch (...) {
            failed = true;
        }
    }
    // A fetch that throws bypasses the check inside the loop, so the object's existence is tested
    // again before members are used.
    if (!self)
        co_return;
    // If a new search began meanwhile, the reread pages belong to the old query and are dropped.
    if (!failed && isOpen() && _requestGeneration == generation) {
        _products = std::move(fresh);
        _rowCount = rowCount;
        _hasMore = hasMore;
        // The choices get the new records as well, which also gives one to products that came from
        // order lines without it.
        for (const ProductRecord &p : _products)
            if (p.id)
                if (Chosen *chosen = chosenProduct(*p.id)) {
                    chosen->product = p;
                    chosen->unitPrecision = unitPrecisionOfProduct(p);
                }
        emit changed();
    }
    // Must be cleared before the call below, which would otherwise only set _reloadPending again
    // and return.
    _reloading = false;
    if (_reloadPending && isOpen()) {
        _reloadPending = false;
        _onRepositoryChanged();
    }
}

void ProductSelectionPopupState::_onSearchChanged(const QString &text)
{
    m_searchText = text;
    _searchDebounce->stop();
    // Raised on the keystroke itself, not when the timer fires, so an answer to the previous text
    // cannot appear during the pause.
    ++_requestGeneration;
    const QString q = text.trimmed();
    _loading = true;
    _loadingMore = false;
    _loadError.reset();
    // A single character is not searched: the list is emptied and the timer stays stopped. Empty
    // text does start it and brings back the unfiltered catalogue.
    if (q.size() == 1) {
        _products.clear();
        _loading = false;
    }
    emit changed();
    if (q.size() != 1)
        _searchDebounce->start();
}

void ProductSelectionPopupState::submitSearch(const QString &text)
{
    m_searchText = text;
    // Without this the pending timer would run the same load a second time. The one-character rule
    // of typing does not apply here.
    _searchDebounce->stop();
    _loadFirstPage();
}

void ProductSelectionPopupState::clearSearch()
{
    submitSearch(QString());
}

void ProductSelectionPopupState::nearEnd()
{
    _loadMore();
}

void ProductSelectionPopupState::retry()
{
    // Starts again from page 0, even when it was a later page that failed.
    _loadFirstPage();
}

void ProductSelectionPopupState::setCurrentTab(int tab)
{
    if (tab == m_currentTab || tab < 0 || tab > 2)
        return;
    m_currentTab = tab;
    emit changed();
    // Category changes are applied when tab 1 is opened, so several toggles cost a single load.
    if (m_currentTab == 1 && _categoriesChanged) {
        _categoriesChanged = false;
        _loadFirstPage();
    }
}

// --- choices ---

void ProductSelectionPopupState::_toggleCategory(const QVariant &id)
{
    const auto category = idFromQml(id);
    if (!category)
        return;
    auto it = std::find(_selectedCategoryIDs.begin(), _selectedCategoryIDs.end(), *category);
    if (it != _selectedCategoryIDs.end())
        _selectedCategoryIDs.erase(it);
    else
        _selectedCategoryIDs.push_back(*category);
    _categoriesChanged = true;
    emit changed();
}

void ProductSelectionPopupState::_incrementProduct(const ProductRecord &product)
{
    const std::optional<qint64> id = product.id;
    if (!id)
        return;
    // A product already in the order keeps the price of its line; any other needs a price from
    // the price list.
    if (!_initialQuantities.count(*id) && !product.price) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::warning);
        return;
    }
    // The limit is tested before anything is stored, so a refused step leaves both the quantity
    // and the selection unchanged.
    const double next = keptQuantity(quantityOf(_quantities, *id) + 1);
    if (next > double(kMaxLineQuantity)) {
        QuantityReading tooMany;
        tooMany.refusal = u"quantityRefusedTooLarge"_s;
        ToastMessage::show(quantityRefusalText(tooMany), ToastType::warning);
        return;
    }
    // A product already chosen takes the newer record and keeps its place; a new one goes to the
    // end, which is the order of result().
    if (Chosen *chosen = chosenProduct(*id)) {
        chosen->product = product;
        chosen->unitPrecision = unitPrecisionOfProduct(product);
    } else {
        _selectedProducts.push_back({*id, product, unitPrecisionOfProduct(product)});
    }
    _quantities[*id] = next;
    emit changed();
}

void ProductSelectionPopupState::_decrementProduct(const ProductRecord &product)
{
    const std::optional<qint64> id = product.id;
    if (!id)
        return;
    const double chosen = quantityOf(_quantities, *id);
    // The last step goes to 0, never below: 2.5 goes to 1.5, 0.5 and then 0.
    const double next = chosen > 1 ? keptQuantity(chosen - 1) : 0.0;
    // The entry stays in the map with 0 instead of being erased, so the result can tell that a
    // product of the order was taken down to nothing.
    _quantities[*id] = next;
    if (next == 0)
        std::erase_if(_selectedProducts, [&](const Chosen &chosen) { return chosen.id == *id; });
    emit changed();
}

void ProductSelectionPopupState::increment(const QVariant &productId)
{
    // The record is passed as a copy because productById may point into _selectedProducts, which
    // _incrementProduct changes.
    if (const auto id = idFromQml(productId))
        if (const ProductRecord *product = productById(*id))
            _incrementProduct(ProductRecord(*product));
}

void ProductSelectionPopupState::decrement(const QVariant &productId)
{
    if (const auto id = idFromQml(productId))
        if (const ProductRecord *product = productById(*id))
            _decrementProduct(ProductRecord(*product));
}

void ProductSelectionPopupState::toggleFavorite(const QVariant &productId)
{
    const auto id = idFromQml(productId);
    if (!id)
        return;
    // erase() returns 0 when the id was not there, and then it is added: one call both tests and
    // removes.
    if (!_favoriteIds.erase(*id))
        _favoriteIds.insert(*id);
    emit changed();
    _saveFavorites();
}

void ProductSelectionPopupState::_saveFavorites()
{
    QStringList ids;
    for (qint64 id : _favoriteIds)
        ids << QString::number(id);
    // A failed save is only logged; the favourite stays changed in this popup.
    try {
        Preferences::instance().setStringList(favoritesKey(m_params.bpartnerPriceListID), ids);
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Favoritos no guardados: "_s + QString::fromUtf8(e.what());
    }
}

void ProductSelectionPopupState::clearSelection()
{
    // The ids are read from the selection, so this has to come before it is cleared. The zeros
    // remain for result(), as after a decrement.
    for (const Chosen &chosen : _selectedProducts)
        _quantities[chosen.id] = 0;
    _selectedProducts.clear();
    emit changed();
}

// Adds up pieces only for products sold in whole units; weighed ones are counted as products by
// _selectedWeighedCount. Three of one product, two of another and 1.25 lb of a third give 5 units
// and 1 weighed.
int ProductSelectionPopupState::_selectedUnitCount() const
{
    double sum = 0;
    for (const Chosen &chosen : _selectedProducts) {
        const double q = quantityOf(_quantities, chosen.id);
        if (q > 0 && chosen.unitPrecision == 0)
            sum += q;
    }
    return int(std::llround(sum));
}

int ProductSelectionPopupState::_selectedWeighedCount() const
{
    int count = 0;
    for (const Chosen &chosen : _selectedProducts)
        if (quantityOf(_quantities, chosen.id) > 0 && chosen.unitPrecision > 0)
            ++count;
    return count;
}

QString ProductSelectionPopupState::selectedText() const
{
    const int units = _selectedUnitCount();
    const int weighed = _selectedWeighedCount();
    // An empty selection ends here as well and is worded as 0 units.
    if (weighed == 0)
        return countedText(u"selectedUnitsCount"_s, units);
    if (units == 0)
        return countedText(u"selectedWeighedCount"_s, weighed);
    return fillPlaceholders(uiText(u"selectedUnitsAndWeighed"_s),
                            {{u"units"_s, countedText(u"unitsCount"_s, units)},
                             {u"weighed"_s, countedText(u"weighedProductsCount"_s, weighed)}});
}

ProductSelectionResult ProductSelectionPopupState::result() const
{
    ProductSelectionResult r;
    // Chosen products still without a record are left out of `products`, yet their quantities are
    // in the maps, so an id there may have no product beside it.
    for (const Chosen &chosen : _selectedProducts)
        if (chosen.product)
            r.products.push_back(*chosen.product);
    r.quantities = _quantities;
    r.initialQuantities = _initialQuantities;
    r.selectedCategories = _selectedCategoryIDs;
    return r;
}

void ProductSelectionPopupState::addToOrder(int handle)
{
    if (!canAdd())
        return;
    // The slot is filled before the dialog is answered, since show() reads it as soon as it
    // resumes.
    if (m_slot)
        *m_slot = result();
    Dialogs::instance().answer(handle, true);
}

// --- what QML reads ---

QString ProductSelectionPopupState::priceText(const ProductRecord &product)
{
    // A product without a price shows none, never $0.00.
    return product.price ? formatMoney(*product.price) : u"--"_s;
}

QVariantMap ProductSelectionPopupState::cardOf(const ProductRecord &product) const
{
    const std::optional<qint64> id = product.id;
    // Without an id the card could not be acted upon; the empty map tells cardsOf to skip it.
    if (!id)
        return {};
    const double quantity = quantityOf(_quantities, *id);
    const double held = quantityOf(_initialQuantities, *id);
    QVariantMap card;
    card.insert(u"id"_s, *id);
    card.insert(u"name"_s, product.name);
    // its search key, else its SKU
    card.insert(u"code"_s, (product.value ? *product.value : product.sku.value_or(QString())).trimmed());
    card.insert(u"priceText"_s, priceText(product));
    card.insert(u"stockLoading"_s, product.stockLoading);
    const std::optional<double> stock = product.qtyAvailable;
    // Keeps an unknown stock apart from a stock of 0, which does have a text but is not positive.
    card.insert(u"hasStock"_s, stock.has_value());
    card.insert(u"stockText"_s, stock ? doubleToText(*stock) : QString());
    card.insert(u"stockPositive"_s, stock && *stock > 0);
    card.insert(u"quantity"_s, quantity);
    card.insert(u"quantityText"_s, quantityText(quantity));
    // Less than the order holds is chosen: the card says what the order has, and that adding
    // leaves less (or none) of it.
    QString heldText;
    // The difference is rounded to ten-thousandths so that binary noise does not raise the notice:
    // 0.00004 rounds to 0 and is ignored, while 0.25 gives 2500.
    if (held > 0 && quantity < held && std::llround((held - quantity) * 10000) > 0)
        heldText = fillPlaceholders(uiText(quantity > 0 ? u"pickerBelowOrder"_s : u"pickerLeavesOrder"_s),
                                    {{u"held"_s, quantityText(held)}});
    card.insert(u"heldText"_s, heldText);
    card.insert(u"favorite"_s, _favoriteIds.count(*id) > 0);
    return card;
}

QVariantList ProductSelectionPopupState::cardsOf(bool favoritesOnly) const
{
    QVariantList out;
    for (const ProductRecord &p : _products) {
        const std::optional<qint64> id = p.id;
        if (favoritesOnly && !(id && _favoriteIds.count(*id)))
            continue;
        const QVariantMap card = cardOf(p);
        if (!card.isEmpty())
            out.append(card);
    }
    return out;
}

QVariantList ProductSelectionPopupState::productCards() const
{
    return cardsOf(false);
}

QVariantList ProductSelectionPopupState::favoriteCards() const
{
    // Favourites are looked for among the products of the current query only.
    return cardsOf(true);
}

QVariantList ProductSelectionPopupState::categoryTiles() const
{
    QVariantList out;
    for (const Json &c : _categories) {
        // A category without a readable id still gets a tile, with an empty id and never selected.
        const auto id = jsonRefId(c, "id");
        QVariantMap tile;
        tile.insert(u"id"_s, id ? QVariant::fromValue<qint64>(*id) : QVariant());
        tile.insert(u"name"_s, jsonAsText(c, "name").value_or(QString()));
        tile.insert(u"selected"_s, id && categorySelected(*id));
        out.append(tile);
    }
    return out;
}

// --- ProductSelectionPopup ---

QCoro::Task<std::optional<ProductSelectionResult>>
ProductSelectionPopup::show(std::vector<qint64> selectedCategories, std::vector<Json> invoiceLines, QString searchTerm,
                            std::function<void(std::vector<qint64>)> onCategories,
                            std::optional<qint64> bpartnerPriceListID)
{
    ProductSelectionPopupState::Params params;
    params.bpartnerPriceListID = bpartnerPriceListID;
    params.searchTerm = std::move(searchTerm);
    params.selectedCategories = std::move(selectedCategories);
    params.invoiceLines = std::move(invoiceLines);
    auto *state = new ProductSelectionPopupState(std::move(params));
    // Shared between this coroutine and the state, so the result can be read after the dialog has
    // ended without going through the state.
    auto slot = std::make_shared<std::optional<ProductSelectionResult>>();
    state->m_slot = slot;
    const QString kind = u"ProductSelectionPopup"_s;
    const QVariantMap args;
    const QVariant answer = co_await Dialogs::instance().custom(kind, args, state);
    // Both are needed: a positive answer and a filled slot. Otherwise the caller gets nothing, and
    // onCategories is not told of any filter change.
    if (!(answer.isValid() && answer.toBool()) || !*slot)
        co_return std::nullopt;
    if (onCategories)
        onCategories((*slot)->selectedCategories);
    co_return **slot;
}

void ProductSelectionPopup::clearGlobalCache()
{
    ProductRepository::instance().clearMemory();
}

} // namespace velk
