/*
 * Gives tests read and write access to fields that the screens' state classes keep private. Each
 * access struct takes a state and binds references straight to its fields, so nothing is copied
 * and a write lands in the screen itself. The overloads of inside choose the struct by the static
 * type of what is passed: the pointer forms dereference into the reference forms, and the smart
 * pointer templates unwrap into the pointer forms. The result must not be used once the state is
 * gone.
 */
#pragma once
// The fields the screens keep to themselves, for tests that set a screen up or read what it
// holds: a test writes `inside(state)._orders`. One friend of each state class; order entry has
// its own (support/order_state_access.h).
#include "app/custom_search_field.h"
#include "bpartner/bpartner_form_state.h"
#include "dashboard/dashboard_page_state.h"
#include "dashboard/metric_card_state.h"
#include "history/history_sync_visuals.h"
#include "history/order_list_page_state.h"
#include "order/held_ticket_page_state.h"
#include "order/product_selection_popup.h"
#include "product/product_detail_page_state.h"
#include "product/product_form_state.h"
#include "product/product_list_page_state.h"
#include "product/product_new_page_state.h"

#include <QPointer>

#include <memory>

namespace velk {

// The lines below name private members, which compiles only because the state class befriends a
// struct of exactly this name in this namespace. Renaming the struct means changing the friend
// declaration too.
struct CustomSearchFieldStateTestAccess {
    // The body is empty because the field references are bound by their own initialisers, which
    // run after s is set.
    explicit CustomSearchFieldStateTestAccess(CustomSearchFieldState &state) : s(state) {}
    // Must stay the first data member: members are initialised in the order they are declared, and
    // each reference below reads s.
    CustomSearchFieldState &s;
    // decltype takes the field's declared type, so a change of type in the state class needs no
    // change here, while a rename stops the build at this line.
    decltype(CustomSearchFieldState::_searchGeneration) &_searchGeneration = s._searchGeneration;
};
// Taking a const reference lets tests pass const and non-const states alike. The const_cast allows
// writing, which is defined only while the state object itself was not created const.
inline CustomSearchFieldStateTestAccess inside(const CustomSearchFieldState &s) { return CustomSearchFieldStateTestAccess(const_cast<CustomSearchFieldState &>(s)); }
// Dereferences without a check, so the pointer must be to a living state.
inline CustomSearchFieldStateTestAccess inside(const CustomSearchFieldState *s) { return inside(*s); }

// A write through these references sets the bare field. No setter of the form runs, so a test that
// also needs what a setter would do must call it itself.
struct BPartnerFormStateTestAccess {
    explicit BPartnerFormStateTestAccess(BPartnerFormState &state) : s(state) {}
    BPartnerFormState &s;
    decltype(BPartnerFormState::m_customerTypeId) &m_customerTypeId = s.m_customerTypeId;
    decltype(BPartnerFormState::m_taxTypeId) &m_taxTypeId = s.m_taxTypeId;
    decltype(BPartnerFormState::m_groupId) &m_groupId = s.m_groupId;
    decltype(BPartnerFormState::m_taxTypes) &m_taxTypes = s.m_taxTypes;
    decltype(BPartnerFormState::m_groups) &m_groups = s.m_groups;
};
inline BPartnerFormStateTestAccess inside(const BPartnerFormState &s) { return BPartnerFormStateTestAccess(const_cast<BPartnerFormState &>(s)); }
inline BPartnerFormStateTestAccess inside(const BPartnerFormState *s) { return inside(*s); }

// The references are live: one to _isLoading taken before a load shows the new value after it. To
// compare before and after, copy the value first.
struct DashboardPageStateTestAccess {
    explicit DashboardPageStateTestAccess(DashboardPageState &state) : s(state) {}
    DashboardPageState &s;
    decltype(DashboardPageState::_salesYTDBySalesRepLoader) &_salesYTDBySalesRepLoader = s._salesYTDBySalesRepLoader;
    decltype(DashboardPageState::_salesPerDayByProductCategoryLoader) &_salesPerDayByProductCategoryLoader = s._salesPerDayByProductCategoryLoader;
    decltype(DashboardPageState::_salesYTDBySalesRepData) &_salesYTDBySalesRepData = s._salesYTDBySalesRepData;
    decltype(DashboardPageState::_salesPerDayByProductCategoryData) &_salesPerDayByProductCategoryData = s._salesPerDayByProductCategoryData;
    decltype(DashboardPageState::_isLoading) &_isLoading = s._isLoading;
    decltype(DashboardPageState::_lastBackPressAt) &_lastBackPressAt = s._lastBackPressAt;
};
// The returned struct may be copied, and the copy refers to the same fields, but it cannot be
// assigned, since references cannot be bound again. For another screen, call inside again.
inline DashboardPageStateTestAccess inside(const DashboardPageState &s) { return DashboardPageStateTestAccess(const_cast<DashboardPageState &>(s)); }
inline DashboardPageStateTestAccess inside(const DashboardPageState *s) { return inside(*s); }

// With auto n = inside(card)._offset the test gets a copy of the value at that moment; with auto
// &n it keeps following the card, even after the temporary struct is gone.
struct MetricCardStateTestAccess {
    explicit MetricCardStateTestAccess(MetricCardState &state) : s(state) {}
    MetricCardState &s;
    decltype(MetricCardState::_totals) &_totals = s._totals;
    decltype(MetricCardState::_isLoading) &_isLoading = s._isLoading;
    decltype(MetricCardState::_touchedIndex) &_touchedIndex = s._touchedIndex;
    decltype(MetricCardState::_offset) &_offset = s._offset;
    decltype(MetricCardState::_animationKey) &_animationKey = s._animationKey;
    // Refers to the field itself, so if the card puts another value in it later, that is what a
    // test sees.
    decltype(MetricCardState::_debounceTimer) &_debounceTimer = s._debounceTimer;
};
inline MetricCardStateTestAccess inside(const MetricCardState &s) { return MetricCardStateTestAccess(const_cast<MetricCardState &>(s)); }
inline MetricCardStateTestAccess inside(const MetricCardState *s) { return inside(*s); }

// Gathers the fields of two objects, the page state and the search it holds in m_search, so that
// tests need not know which of them keeps a field. Both classes must befriend this struct.
struct OrderListPageStateTestAccess {
    explicit OrderListPageStateTestAccess(OrderListPageState &state) : s(state) {}
    OrderListPageState &s;
    decltype(OrderListPageState::_orders) &_orders = s._orders;
    decltype(OrderListPageState::_receipts) &_receipts = s._receipts;
    // m_search is dereferenced while the struct is being built, so it must be set even for a test
    // that reads only _orders. Should the page get another search object, a struct made earlier
    // still refers to the old one.
    decltype(OrderListSearch::_organizations) &_organizations = s.m_search->_organizations;
    decltype(OrderListPageState::_isLoadingHistory) &_isLoadingHistory = s._isLoadingHistory;
    decltype(OrderListPageState::_isPageLoading) &_isPageLoading = s._isPageLoading;
    decltype(OrderListPageState::_isSyncing) &_isSyncing = s._isSyncing;
    decltype(OrderListPageState::_isRefreshing) &_isRefreshing = s._isRefreshing;
    decltype(OrderListSearch::_hasPinnedFilters) &_hasPinnedFilters = s.m_search->_hasPinnedFilters;
    decltype(OrderListPageState::_docTypeFilter) &_docTypeFilter = s._docTypeFilter;
    decltype(OrderListPageState::_appliedCriteria) &_appliedCriteria = s._appliedCriteria;
    // Kept by the search, while _appliedCriteria is kept by the page: setting one here leaves the
    // other as it was.
    decltype(OrderListSearch::_pendingCriteria) &_pendingCriteria = s.m_search->_pendingCriteria;
    decltype(OrderListSearch::_customerTextController) &_customerTextController = s.m_search->_customerTextController;
    decltype(OrderListSearch::_documentTextController) &_documentTextController = s.m_search->_documentTextController;
    decltype(OrderListPageState::_localFilterController) &_localFilterController = s._localFilterController;
    decltype(OrderListPageState::_pageCache) &_pageCache = s._pageCache;
    decltype(OrderListPageState::_page) &_page = s._page;
    decltype(OrderListPageState::_totalCount) &_totalCount = s._totalCount;
    decltype(OrderListPageState::_localFilterText) &_localFilterText = s._localFilterText;
};
inline OrderListPageStateTestAccess inside(const OrderListPageState &s) { return OrderListPageStateTestAccess(const_cast<OrderListPageState &>(s)); }
inline OrderListPageStateTestAccess inside(const OrderListPageState *s) { return inside(*s); }


// The selection and its quantities are separate fields, and writing to one updates none of the
// others. A test that sets up a chosen product has to fill each field it wants to agree.
struct ProductSelectionPopupStateTestAccess {
    explicit ProductSelectionPopupStateTestAccess(ProductSelectionPopupState &state) : s(state) {}
    ProductSelectionPopupState &s;
    decltype(ProductSelectionPopupState::m_params) &m_params = s.m_params;
    decltype(ProductSelectionPopupState::m_currentTab) &m_currentTab = s.m_currentTab;
    decltype(ProductSelectionPopupState::m_searchText) &m_searchText = s.m_searchText;
    decltype(ProductSelectionPopupState::_selectedProducts) &_selectedProducts = s._selectedProducts;
    decltype(ProductSelectionPopupState::_quantities) &_quantities = s._quantities;
    decltype(ProductSelectionPopupState::_initialQuantities) &_initialQuantities = s._initialQuantities;
    decltype(ProductSelectionPopupState::_favoriteIds) &_favoriteIds = s._favoriteIds;
    decltype(ProductSelectionPopupState::_products) &_products = s._products;
    decltype(ProductSelectionPopupState::_categories) &_categories = s._categories;
    decltype(ProductSelectionPopupState::_selectedCategoryIDs) &_selectedCategoryIDs = s._selectedCategoryIDs;
    decltype(ProductSelectionPopupState::_searchDebounce) &_searchDebounce = s._searchDebounce;
    decltype(ProductSelectionPopupState::_pageIndex) &_pageIndex = s._pageIndex;
    decltype(ProductSelectionPopupState::_rowCount) &_rowCount = s._rowCount;
    decltype(ProductSelectionPopupState::_hasMore) &_hasMore = s._hasMore;
    // This flag and those after it are plain state to read or preset; setting one starts no load
    // and stops none.
    decltype(ProductSelectionPopupState::_loading) &_loading = s._loading;
    decltype(ProductSelectionPopupState::_loadingMore) &_loadingMore = s._loadingMore;
    decltype(ProductSelectionPopupState::_reloading) &_reloading = s._reloading;
    decltype(ProductSelectionPopupState::_reloadPending) &_reloadPending = s._reloadPending;
    decltype(ProductSelectionPopupState::_categoriesChanged) &_categoriesChanged = s._categoriesChanged;
    decltype(ProductSelectionPopupState::_requestGeneration) &_requestGeneration = s._requestGeneration;
    decltype(ProductSelectionPopupState::_loadError) &_loadError = s._loadError;
};
inline ProductSelectionPopupStateTestAccess inside(const ProductSelectionPopupState &s) { return ProductSelectionPopupStateTestAccess(const_cast<ProductSelectionPopupState &>(s)); }
inline ProductSelectionPopupStateTestAccess inside(const ProductSelectionPopupState *s) { return inside(*s); }

// Also the base of the access structs for the product detail and new product pages, so a field
// added here can be reached on those pages too.
struct ProductFormStateTestAccess {
    explicit ProductFormStateTestAccess(ProductFormState &state) : s(state) {}
    ProductFormState &s;
    // The mixed prefixes follow the state class: each reference bears the exact name of its field.
    decltype(ProductFormState::m_codeController) &m_codeController = s.m_codeController;
    decltype(ProductFormState::_nameController) &_nameController = s._nameController;
    decltype(ProductFormState::m_upcController) &m_upcController = s.m_upcController;
    decltype(ProductFormState::m_priceController) &m_priceController = s.m_priceController;
    decltype(ProductFormState::m_productType) &m_productType = s.m_productType;
    decltype(ProductFormState::m_categoryId) &m_categoryId = s.m_categoryId;
    decltype(ProductFormState::m_taxCategoryId) &m_taxCategoryId = s.m_taxCategoryId;
    decltype(ProductFormState::_categories) &_categories = s._categories;
    decltype(ProductFormState::m_taxCategories) &m_taxCategories = s.m_taxCategories;
    decltype(ProductFormState::m_loadingCategories) &m_loadingCategories = s.m_loadingCategories;
    decltype(ProductFormState::m_loadingTaxes) &m_loadingTaxes = s.m_loadingTaxes;
    decltype(ProductFormState::m_taxCategoriesEmpty) &m_taxCategoriesEmpty = s.m_taxCategoriesEmpty;
    // Reading this gives the stored result and checks nothing anew, so after writing to other
    // fields directly it may still tell of the earlier contents.
    decltype(ProductFormState::m_formValid) &m_formValid = s.m_formValid;
    decltype(ProductFormState::m_saving) &m_saving = s.m_saving;
};
inline ProductFormStateTestAccess inside(const ProductFormState &s) { return ProductFormStateTestAccess(const_cast<ProductFormState &>(s)); }
inline ProductFormStateTestAccess inside(const ProductFormState *s) { return inside(*s); }

// Passes the page on as the ProductFormState it derives from and names no private field of its
// own. A field declared by the page itself would need a member here and a friend declaration
// there.
struct ProductDetailPageStateTestAccess : ProductFormStateTestAccess {
    explicit ProductDetailPageStateTestAccess(ProductDetailPageState &state) : ProductFormStateTestAccess(state) {}
};
// A detail page would also fit the ProductFormState overload; this one is the closer match and
// wins, so the result has the page's own struct type.
inline ProductDetailPageStateTestAccess inside(const ProductDetailPageState &s) { return ProductDetailPageStateTestAccess(const_cast<ProductDetailPageState &>(s)); }
inline ProductDetailPageStateTestAccess inside(const ProductDetailPageState *s) { return inside(*s); }

// To open another field, add a line below s with the field's name in all three places.
struct ProductListPageStateTestAccess {
    explicit ProductListPageStateTestAccess(ProductListPageState &state) : s(state) {}
    ProductListPageState &s;
    decltype(ProductListPageState::_searchController) &_searchController = s._searchController;
    decltype(ProductListPageState::_pageIndex) &_pageIndex = s._pageIndex;
    decltype(ProductListPageState::_rowCount) &_rowCount = s._rowCount;
    decltype(ProductListPageState::m_initialLoading) &m_initialLoading = s.m_initialLoading;
    decltype(ProductListPageState::m_pageLoading) &m_pageLoading = s.m_pageLoading;
    decltype(ProductListPageState::m_actionMenuOpen) &m_actionMenuOpen = s.m_actionMenuOpen;
    decltype(ProductListPageState::_selectedCategories) &_selectedCategories = s._selectedCategories;
    decltype(ProductListPageState::_categories) &_categories = s._categories;
    decltype(ProductListPageState::m_reloadRunning) &m_reloadRunning = s.m_reloadRunning;
    decltype(ProductListPageState::_reloadPending) &_reloadPending = s._reloadPending;
    decltype(ProductListPageState::m_reloads) &m_reloads = s.m_reloads;
};
inline ProductListPageStateTestAccess inside(const ProductListPageState &s) { return ProductListPageStateTestAccess(const_cast<ProductListPageState &>(s)); }
inline ProductListPageStateTestAccess inside(const ProductListPageState *s) { return inside(*s); }

// Not related to the detail page's struct, but both can be passed to a helper that takes a
// ProductFormStateTestAccess.
struct ProductNewPageStateTestAccess : ProductFormStateTestAccess {
    explicit ProductNewPageStateTestAccess(ProductNewPageState &state) : ProductFormStateTestAccess(state) {}
};
inline ProductNewPageStateTestAccess inside(const ProductNewPageState &s) { return ProductNewPageStateTestAccess(const_cast<ProductNewPageState &>(s)); }
inline ProductNewPageStateTestAccess inside(const ProductNewPageState *s) { return inside(*s); }

// A screen held by a guarded or an owning pointer.
template <typename State>
auto inside(const QPointer<State> &s)
{
    // A QPointer turns null when its object is destroyed, and the pointer overload would then
    // dereference null, so a test has to know that the screen still lives.
    return inside(s.data());
}
// Ownership stays with the unique_ptr. Moving it elsewhere leaves the references good, since the
// state does not move; resetting it ends them.
template <typename State>
auto inside(const std::unique_ptr<State> &s)
{
    // The class named in the pointer decides the overload: a unique_ptr<ProductFormState> that
    // holds a detail page gives the form's struct.
    return inside(s.get());
}

} // namespace velk
