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

struct CustomSearchFieldStateTestAccess {
    explicit CustomSearchFieldStateTestAccess(CustomSearchFieldState &state) : s(state) {}
    CustomSearchFieldState &s;
    decltype(CustomSearchFieldState::_searchGeneration) &_searchGeneration = s._searchGeneration;
};
inline CustomSearchFieldStateTestAccess inside(const CustomSearchFieldState &s) { return CustomSearchFieldStateTestAccess(const_cast<CustomSearchFieldState &>(s)); }
inline CustomSearchFieldStateTestAccess inside(const CustomSearchFieldState *s) { return inside(*s); }

struct BPartnerFormStateTestAccess {
    explicit BPartnerFormStateTestAccess(BPartnerFormState &state) : s(state) {}
    BPartnerFormState &s;
    decltype(BPartnerFormState::_customerTypeId) &_customerTypeId = s._customerTypeId;
    decltype(BPartnerFormState::_taxTypeId) &_taxTypeId = s._taxTypeId;
    decltype(BPartnerFormState::_groupId) &_groupId = s._groupId;
    decltype(BPartnerFormState::_taxTypes) &_taxTypes = s._taxTypes;
    decltype(BPartnerFormState::_groups) &_groups = s._groups;
};
inline BPartnerFormStateTestAccess inside(const BPartnerFormState &s) { return BPartnerFormStateTestAccess(const_cast<BPartnerFormState &>(s)); }
inline BPartnerFormStateTestAccess inside(const BPartnerFormState *s) { return inside(*s); }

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
inline DashboardPageStateTestAccess inside(const DashboardPageState &s) { return DashboardPageStateTestAccess(const_cast<DashboardPageState &>(s)); }
inline DashboardPageStateTestAccess inside(const DashboardPageState *s) { return inside(*s); }

struct MetricCardStateTestAccess {
    explicit MetricCardStateTestAccess(MetricCardState &state) : s(state) {}
    MetricCardState &s;
    decltype(MetricCardState::_totals) &_totals = s._totals;
    decltype(MetricCardState::_isLoading) &_isLoading = s._isLoading;
    decltype(MetricCardState::_touchedIndex) &_touchedIndex = s._touchedIndex;
    decltype(MetricCardState::_offset) &_offset = s._offset;
    decltype(MetricCardState::_animationKey) &_animationKey = s._animationKey;
    decltype(MetricCardState::_debounceTimer) &_debounceTimer = s._debounceTimer;
};
inline MetricCardStateTestAccess inside(const MetricCardState &s) { return MetricCardStateTestAccess(const_cast<MetricCardState &>(s)); }
inline MetricCardStateTestAccess inside(const MetricCardState *s) { return inside(*s); }

struct HistorySyncCardStateTestAccess {
    explicit HistorySyncCardStateTestAccess(HistorySyncCardState &state) : s(state) {}
    HistorySyncCardState &s;
    decltype(HistorySyncCardState::_controller) &_controller = s._controller;
    decltype(HistorySyncCardState::_reduceMotion) &_reduceMotion = s._reduceMotion;
};
inline HistorySyncCardStateTestAccess inside(const HistorySyncCardState &s) { return HistorySyncCardStateTestAccess(const_cast<HistorySyncCardState &>(s)); }
inline HistorySyncCardStateTestAccess inside(const HistorySyncCardState *s) { return inside(*s); }

struct OrderListPageStateTestAccess {
    explicit OrderListPageStateTestAccess(OrderListPageState &state) : s(state) {}
    OrderListPageState &s;
    decltype(OrderListPageState::_orders) &_orders = s._orders;
    decltype(OrderListPageState::_receipts) &_receipts = s._receipts;
    decltype(OrderListPageState::_organizations) &_organizations = s._organizations;
    decltype(OrderListPageState::_isLoadingHistory) &_isLoadingHistory = s._isLoadingHistory;
    decltype(OrderListPageState::_isPageLoading) &_isPageLoading = s._isPageLoading;
    decltype(OrderListPageState::_isSyncing) &_isSyncing = s._isSyncing;
    decltype(OrderListPageState::_isRefreshing) &_isRefreshing = s._isRefreshing;
    decltype(OrderListPageState::_hasPinnedFilters) &_hasPinnedFilters = s._hasPinnedFilters;
    decltype(OrderListPageState::_docTypeFilter) &_docTypeFilter = s._docTypeFilter;
    decltype(OrderListPageState::_appliedCriteria) &_appliedCriteria = s._appliedCriteria;
    decltype(OrderListPageState::_pendingCriteria) &_pendingCriteria = s._pendingCriteria;
    decltype(OrderListPageState::_customerTextController) &_customerTextController = s._customerTextController;
    decltype(OrderListPageState::_documentTextController) &_documentTextController = s._documentTextController;
    decltype(OrderListPageState::_localFilterController) &_localFilterController = s._localFilterController;
    decltype(OrderListPageState::_pageCache) &_pageCache = s._pageCache;
    decltype(OrderListPageState::_page) &_page = s._page;
    decltype(OrderListPageState::_totalCount) &_totalCount = s._totalCount;
    decltype(OrderListPageState::_localFilterText) &_localFilterText = s._localFilterText;
};
inline OrderListPageStateTestAccess inside(const OrderListPageState &s) { return OrderListPageStateTestAccess(const_cast<OrderListPageState &>(s)); }
inline OrderListPageStateTestAccess inside(const OrderListPageState *s) { return inside(*s); }

struct HeldTicketPageStateTestAccess {
    explicit HeldTicketPageStateTestAccess(HeldTicketPageState &state) : s(state) {}
    HeldTicketPageState &s;
    decltype(HeldTicketPageState::_tickets) &_tickets = s._tickets;
    decltype(HeldTicketPageState::_paymentMethodNames) &_paymentMethodNames = s._paymentMethodNames;
};
inline HeldTicketPageStateTestAccess inside(const HeldTicketPageState &s) { return HeldTicketPageStateTestAccess(const_cast<HeldTicketPageState &>(s)); }
inline HeldTicketPageStateTestAccess inside(const HeldTicketPageState *s) { return inside(*s); }

struct ProductSelectionPopupStateTestAccess {
    explicit ProductSelectionPopupStateTestAccess(ProductSelectionPopupState &state) : s(state) {}
    ProductSelectionPopupState &s;
    decltype(ProductSelectionPopupState::widget) &widget = s.widget;
    decltype(ProductSelectionPopupState::_currentTab) &_currentTab = s._currentTab;
    decltype(ProductSelectionPopupState::_searchText) &_searchText = s._searchText;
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

struct ProductFormStateTestAccess {
    explicit ProductFormStateTestAccess(ProductFormState &state) : s(state) {}
    ProductFormState &s;
    decltype(ProductFormState::_codeController) &_codeController = s._codeController;
    decltype(ProductFormState::_nameController) &_nameController = s._nameController;
    decltype(ProductFormState::_upcController) &_upcController = s._upcController;
    decltype(ProductFormState::_priceController) &_priceController = s._priceController;
    decltype(ProductFormState::_productType) &_productType = s._productType;
    decltype(ProductFormState::_categoryId) &_categoryId = s._categoryId;
    decltype(ProductFormState::_taxCategoryId) &_taxCategoryId = s._taxCategoryId;
    decltype(ProductFormState::_categories) &_categories = s._categories;
    decltype(ProductFormState::_taxCategories) &_taxCategories = s._taxCategories;
    decltype(ProductFormState::_loadingCategories) &_loadingCategories = s._loadingCategories;
    decltype(ProductFormState::_loadingTaxes) &_loadingTaxes = s._loadingTaxes;
    decltype(ProductFormState::_taxCategoriesEmpty) &_taxCategoriesEmpty = s._taxCategoriesEmpty;
    decltype(ProductFormState::_formValid) &_formValid = s._formValid;
    decltype(ProductFormState::_saving) &_saving = s._saving;
};
inline ProductFormStateTestAccess inside(const ProductFormState &s) { return ProductFormStateTestAccess(const_cast<ProductFormState &>(s)); }
inline ProductFormStateTestAccess inside(const ProductFormState *s) { return inside(*s); }

struct ProductDetailPageStateTestAccess : ProductFormStateTestAccess {
    explicit ProductDetailPageStateTestAccess(ProductDetailPageState &state) : ProductFormStateTestAccess(state), self(state) {}
    ProductDetailPageState &self;
    decltype(ProductDetailPageState::_record) &_record = self._record;
};
inline ProductDetailPageStateTestAccess inside(const ProductDetailPageState &s) { return ProductDetailPageStateTestAccess(const_cast<ProductDetailPageState &>(s)); }
inline ProductDetailPageStateTestAccess inside(const ProductDetailPageState *s) { return inside(*s); }

struct ProductListPageStateTestAccess {
    explicit ProductListPageStateTestAccess(ProductListPageState &state) : s(state) {}
    ProductListPageState &s;
    decltype(ProductListPageState::_searchController) &_searchController = s._searchController;
    decltype(ProductListPageState::_pageIndex) &_pageIndex = s._pageIndex;
    decltype(ProductListPageState::_rowCount) &_rowCount = s._rowCount;
    decltype(ProductListPageState::_initialLoading) &_initialLoading = s._initialLoading;
    decltype(ProductListPageState::_pageLoading) &_pageLoading = s._pageLoading;
    decltype(ProductListPageState::_actionMenuOpen) &_actionMenuOpen = s._actionMenuOpen;
    decltype(ProductListPageState::_selectedCategories) &_selectedCategories = s._selectedCategories;
    decltype(ProductListPageState::_categories) &_categories = s._categories;
    decltype(ProductListPageState::_reloadRunning) &_reloadRunning = s._reloadRunning;
    decltype(ProductListPageState::_reloadPending) &_reloadPending = s._reloadPending;
    decltype(ProductListPageState::_reloads) &_reloads = s._reloads;
};
inline ProductListPageStateTestAccess inside(const ProductListPageState &s) { return ProductListPageStateTestAccess(const_cast<ProductListPageState &>(s)); }
inline ProductListPageStateTestAccess inside(const ProductListPageState *s) { return inside(*s); }

struct ProductNewPageStateTestAccess : ProductFormStateTestAccess {
    explicit ProductNewPageStateTestAccess(ProductNewPageState &state) : ProductFormStateTestAccess(state), self(state) {}
    ProductNewPageState &self;
    decltype(ProductNewPageState::_categoryController) &_categoryController = self._categoryController;
    decltype(ProductNewPageState::_lastCategoryText) &_lastCategoryText = self._lastCategoryText;
};
inline ProductNewPageStateTestAccess inside(const ProductNewPageState &s) { return ProductNewPageStateTestAccess(const_cast<ProductNewPageState &>(s)); }
inline ProductNewPageStateTestAccess inside(const ProductNewPageState *s) { return inside(*s); }

// A screen held by a guarded or an owning pointer.
template <typename State>
auto inside(const QPointer<State> &s)
{
    return inside(s.data());
}
template <typename State>
auto inside(const std::unique_ptr<State> &s)
{
    return inside(s.get());
}

} // namespace velk
