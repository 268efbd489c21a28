/*
 * Fills the product field with one page of products at the current customer's price list. Each
 * query is built from the present text, categories and price list before the fetch, and a fetched
 * page replaces _products only if the screen is still shown. Creating a product, changing the
 * filter and removing a chip all end in _loadProduct, while a repository change reads the page
 * again quietly, one reload at a time. _searchProductSuggestions hands its page to the caller and
 * leaves _products alone.
 */
#include "order/product_suggestions.h"

#include "app/category_filter_sheet.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "cache/product_repository.h"
#include "order/customer_choice.h"
#include "order/order_lookups.h"
#include "order/order_requests.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"

using namespace Qt::StringLiterals;

namespace velk {

std::vector<Json> productFieldEntries(const std::vector<ProductRecord> &products)
{
    std::vector<Json> entries;
    entries.reserve(products.size());
    for (const ProductRecord &product : products)
        entries.push_back(product.toJson());
    return entries;
}

ProductRecord productOfFieldEntry(const Json &entry)
{
    return ProductRecord::fromJson(entry);
}

ProductSuggestions::ProductSuggestions(ProductSuggestionsScreen &screen, const OrderLookups &lookups,
                                       const CustomerChoice &customer)
    : m_screen(screen)
    , m_lookups(lookups)
    , m_customer(customer)
{
}

QCoro::Task<void> ProductSuggestions::_loadProduct(bool requestFieldFocus, bool showLoadingIndicator)
{
    // Taken before the first suspension: the screen may close during the fetch, and no member may
    // be touched afterwards until stillShown(self) has said yes.
    const auto self = watch(m_screen);
    if (showLoadingIndicator) {
        _isLoadingProducts = true;
        _productNotFound = false;
        _productNotFoundTerm.reset();
        m_screen.partChanged();
    }
    // Read once, before the fetch, so that the not-found term below is the text searched for and
    // not what was typed meanwhile.
    const QString term = m_screen.productController()->text().trimmed();
    const bool filtered = !term.isEmpty() || !_selectedCategories.empty();
    ProductPageQuery query;
    query.categoryID = _selectedCategories.ids();
    query.searchTerm = term;
    query.priceListID = m_customer.priceListId();
    query.preferCache = !filtered;
    query.waitForStock = filtered;
    std::optional<ProductPage> page;
    try {
        page = co_await fetchProductPage(std::move(query));
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Error al cargar productos: "_s + QString::fromUtf8(e.what());
    }
    if (!stillShown(self))
        co_return;
    // A failed load still ends the loading state; the suggestions stay as they were.
    if (page)
        _products = std::move(page->items);
    _isInitialProductLoad = false;
    _isLoadingProducts = false;
    if (page) {
        if (!_products.empty()) {
            _productNotFound = false;
            _productNotFoundTerm.reset();
        } else {
            // An empty page counts as not found only when text was typed: a category without
            // products and an empty field leaves the flag false.
            _productNotFound = !term.isEmpty();
            _productNotFoundTerm = term.isEmpty() ? std::nullopt : std::optional<QString>(term);
        }
    }
    m_screen.partChanged();
    m_screen.suggestionsLoaded(requestFieldFocus ? m_screen.productSearchController() : nullptr);
}

// Changes that arrive during a reload only set a flag, so three of them lead to one further round,
// not three. An empty list is not reloaded here; it waits for _loadProduct.
QCoro::Task<void> ProductSuggestions::_onProductRepositoryChanged()
{
    const auto self = watch(m_screen);
    if (!m_screen.isShown() || _products.empty())
        co_return;
    if (_isReloadingProducts) {
        _productReloadQueued = true;
        co_return;
    }
    _isReloadingProducts = true;
    ProductPageQuery query;
    query.categoryID = _selectedCategories.ids();
    query.searchTerm = m_screen.productController()->text().trimmed();
    query.priceListID = m_customer.priceListId();
    try {
        ProductPage page = co_await fetchProductPage(std::move(query));
        if (stillShown(self)) {
            // A download tells of every page it stores; the first page read again as it was
            // changes nothing on the screen, which then draws nothing.
            const bool same = sameProductsButCheckTimes(_products, page.items);
            // Stored even when nothing is redrawn, since the check times may differ; the
            // comparison has to come before this move empties the page.
            _products = std::move(page.items);
            if (!same)
                m_screen.partChanged(OrderConcerns::Catalogue);
        }
    } catch (...) {
        // A failed reload leaves the suggestions as they were and is not shown.
    }
    // The flag has to fall even if the screen is alive but no longer shown, so this asks only
    // whether it exists. It falls before the repeat below, which would otherwise just queue itself
    // again.
    if (!self)
        co_return;
    _isReloadingProducts = false;
    if (_productReloadQueued && m_screen.isShown()) {
        _productReloadQueued = false;
        _onProductRepositoryChanged();
    }
}

QCoro::Task<void> ProductSuggestions::_createProduct(QString typed)
{
    const auto self = watch(m_screen);
    const QString page = u"ProductNewPage"_s;
    const QVariantMap args{{u"initialName"_s, typed}};
    const QVariant answer = co_await Navigator::instance().push(page, args);
    if (!stillShown(self) || !answerCreated(answer))
        co_return;
    const Json product = recordFromQml(plainVariant(answer).toMap().value(u"product"_s));
    QString name = typed;
    if (auto n = jsonAsText(product, "name"))
        name = *n;
    else if (auto n2 = jsonAsText(product, "Name"))
        name = *n2;
    // The name goes into the field first because _loadProduct takes its search term from there.
    m_screen.productController()->setText(name);
    m_screen.partChanged();
    _loadProduct(true, true);
}

// Nothing of this object is read after the fetch, so no screen check is needed; a failed fetch
// reaches the caller as an exception.
QCoro::Task<std::vector<ProductRecord>> ProductSuggestions::_searchProductSuggestions(QString text)
{
    ProductPageQuery query;
    query.categoryID = _selectedCategories.ids();
    query.searchTerm = text.trimmed();
    query.priceListID = m_customer.priceListId();
    query.preferCache = false;
    query.waitForStock = true;
    ProductPage page = co_await fetchProductPage(std::move(query));
    co_return std::move(page.items);
}

QCoro::Task<void> ProductSuggestions::_showCategoryFilter()
{
    const auto self = watch(m_screen);
    QVariantList categories;
    for (const auto &c : m_lookups.categories())
        categories.append(toVariant(c.toJson()));
    QSet<qint64> selected;
    for (qint64 id : _selectedCategories)
        selected.insert(id);
    const std::optional<QSet<qint64>> chosen = co_await showCategoryFilterSheet(&m_screen.screenObject(), categories, selected);
    // No answer leaves the filter alone, whereas an empty set is an answer: it clears the filter
    // and reloads.
    if (!stillShown(self) || !chosen)
        co_return;
    // The sheet's set has no order: the loaded categories' order is kept for the chips.
    IdSet next;
    // Ids already selected go in first, in their present order, and new ones follow in the loaded
    // order. With 5, 2 selected, 1, 2, 5, 9 loaded and 2, 5, 9 chosen, they first go in as 5, 2,
    // 9.
    for (qint64 id : _selectedCategories)
        if (chosen->contains(id))
            next.insert(id);
    for (const auto &c : m_lookups.categories())
        if (auto id = jsonRefId(c.id); id && chosen->contains(*id))
            next.insert(*id);
    for (qint64 id : *chosen)
        next.insert(id);
    _selectedCategories = next;
    m_screen.partChanged();
    _loadProduct(false, true);
}

void ProductSuggestions::_removeCategory(qint64 id)
{
    _selectedCategories.remove(id);
    m_screen.partChanged();
    _loadProduct(false, true);
}

QVariantList ProductSuggestions::categoryChips() const
{
    QVariantList out;
    for (qint64 id : _selectedCategories) {
        QString name = u"Categoría"_s;
        // The fallback stays when no loaded category has this id, and also when the matching one
        // has no name.
        for (const auto &c : m_lookups.categories())
            if (jsonRefId(c.id) == id) {
                name = jsonAsText(c.name).value_or(name);
                break;
            }
        out.append(QVariantMap{{u"id"_s, QVariant::fromValue<qint64>(id)}, {u"name"_s, name}});
    }
    return out;
}

} // namespace velk
