#pragma once
// The product field of the order-entry screen: the first page of products for the typed text
// and the chosen categories, what the field suggests, the category filter and a new product.
#include "cache/product_record.h"
#include "order/id_set.h"
#include "order/order_part_screen.h"

#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

class CustomerChoice;
class CustomSearchFieldController;
class OrderLookups;
class TextController;

// What the product suggestions read of the order's screen and what they ask of it.
class ProductSuggestionsScreen : public OrderPartScreen {
public:
    // The product field's text and its keyboard focus.
    virtual TextController *productController() const = 0;
    virtual CustomSearchFieldController *productSearchController() const = 0;
    // A load of suggestions ended: `field` (when given) takes the keyboard once both fields have
    // had suggestions.
    virtual void suggestionsLoaded(CustomSearchFieldController *field) = 0;

protected:
    ~ProductSuggestionsScreen() = default;
};

// The product field (a search field of JSON entries, as QML reads them) holds the products'
// JSON form: what it offers, and the one reading of the entry it hands back.
std::vector<Json> productFieldEntries(const std::vector<ProductRecord> &products);
ProductRecord productOfFieldEntry(const Json &entry);

class ProductSuggestions {
public:
    // Part of the screen whose product field it fills; the products are those of the customer's
    // price list, and the categories to filter by are the lookups' loaded ones.
    ProductSuggestions(ProductSuggestionsScreen &screen, const OrderLookups &lookups, const CustomerChoice &customer);

    // The first page of products for the product text and the chosen categories.
    QCoro::Task<void> _loadProduct(bool requestFieldFocus = true, bool showLoadingIndicator = false);
    QCoro::Task<void> _onProductRepositoryChanged();
    QCoro::Task<std::vector<ProductRecord>> _searchProductSuggestions(QString text);
    QCoro::Task<void> _createProduct(QString typed);
    QCoro::Task<void> _showCategoryFilter();
    void _removeCategory(qint64 id);

    // The products of the last load.
    const std::vector<ProductRecord> &items() const { return _products; }
    const IdSet &selectedCategories() const { return _selectedCategories; }
    void setSelectedCategories(IdSet ids) { _selectedCategories = std::move(ids); }
    // {"id", "name"} per selected category ("Categoría" when it is not among the loaded ones).
    QVariantList categoryChips() const;
    bool isLoading() const { return _isLoadingProducts; }
    bool isInitialLoad() const { return _isInitialProductLoad; }
    bool notFound() const { return _productNotFound; }

private:
    friend struct OrderNewPageStateTestAccess;

    ProductSuggestionsScreen &m_screen;
    const OrderLookups &m_lookups;
    const CustomerChoice &m_customer;
    std::optional<QString> _productNotFoundTerm;
    bool _isLoadingProducts = false;
    bool _isInitialProductLoad = true;
    bool _productNotFound = false;
    bool _isReloadingProducts = false;
    bool _productReloadQueued = false;
    std::vector<ProductRecord> _products;
    IdSet _selectedCategories;
};

} // namespace velk
