#pragma once
// The order-entry screen's own fields, for tests that set a screen up or read what it holds.
// The screen keeps them private; a test writes `inside(state)._invoiceLines`.
#include "order/order_new_page_state.h"

#include <QPointer>

namespace velk {

struct OrderNewPageStateTestAccess {
    OrderNewPageState &s;

    // Tells QML about fields a test set by hand, as the screen does after its own changes.
    void setState()
    {
        s.setState();
        emit s.m_saleSender->changed();
    }

    decltype(OrderNewPageState::_activeOrderSaver) &_activeOrderSaver = s._activeOrderSaver;
    decltype(OrderNewPageState::_bpartnerPriceListId) &_bpartnerPriceListId = s._bpartnerPriceListId;
    decltype(OrderNewPageState::_canProcess) &_canProcess = s._canProcess;
    decltype(OrderNewPageState::_categories) &_categories = s._categories;
    decltype(PaymentCardState::_changeAmount) &_changeAmount = s.m_paymentCard->_changeAmount;
    decltype(OrderNewPageState::_customerController) &_customerController = s._customerController;
    decltype(OrderNewPageState::_customerId) &_customerId = s._customerId;
    decltype(OrderNewPageState::_customers) &_customers = s._customers;
    decltype(OrderNewPageState::_docActionCode) &_docActionCode = s._docActionCode;
    decltype(OrderNewPageState::_docNoSequenceId) &_docNoSequenceId = s._docNoSequenceId;
    decltype(OrderNewPageState::_hasLocationBPartner) &_hasLocationBPartner = s._hasLocationBPartner;
    decltype(OrderNewPageState::_heldTicketCreatedAt) &_heldTicketCreatedAt = s._heldTicketCreatedAt;
    decltype(OrderNewPageState::_heldTicketId) &_heldTicketId = s._heldTicketId;
    decltype(OrderNewPageState::_invoiceLines) &_invoiceLines = s._invoiceLines;
    decltype(OrderNewPageState::_isInitialProductLoad) &_isInitialProductLoad = s._isInitialProductLoad;
    decltype(OrderNewPageState::_isLoadingCategories) &_isLoadingCategories = s._isLoadingCategories;
    decltype(OrderNewPageState::_isLoadingCustomers) &_isLoadingCustomers = s._isLoadingCustomers;
    decltype(OrderNewPageState::_isLoadingDocumentActions) &_isLoadingDocumentActions = s._isLoadingDocumentActions;
    decltype(PaymentCardState::_isLoadingPayments) &_isLoadingPayments = s.m_paymentCard->_isLoadingPayments;
    decltype(OrderNewPageState::_isLoadingProducts) &_isLoadingProducts = s._isLoadingProducts;
    decltype(OrderNewPageState::_isLoadingSalesReps) &_isLoadingSalesReps = s._isLoadingSalesReps;
    decltype(OrderNewPageState::_isLoadingTaxes) &_isLoadingTaxes = s._isLoadingTaxes;
    decltype(SaleSender::m_processing) &_isProcessing = s.m_saleSender->m_processing;
    decltype(OrderNewPageState::_isReloadingProducts) &_isReloadingProducts = s._isReloadingProducts;
    decltype(PaymentCardState::_isYappyLoading) &_isYappyLoading = s.m_paymentCard->_isYappyLoading;
    decltype(OrderNewPageState::_iva) &_iva = s._iva;
    decltype(PaymentCardState::_lockedPayments) &_lockedPayments = s.m_paymentCard->_lockedPayments;
    decltype(OrderNewPageState::_nextDocumentNo) &_nextDocumentNo = s._nextDocumentNo;
    decltype(SaleSender::m_key) &_orderKey = s.m_saleSender->m_key;
    decltype(PaymentCardState::_paymentControllers) &_paymentControllers = s.m_paymentCard->_paymentControllers;
    decltype(PaymentCardState::_paymentMethods) &_paymentMethods = s.m_paymentCard->_paymentMethods;
    decltype(OrderNewPageState::_pendingPriceChecks) &_pendingPriceChecks = s._pendingPriceChecks;
    decltype(OrderNewPageState::_prefillCustomerSet) &_prefillCustomerSet = s._prefillCustomerSet;
    decltype(OrderNewPageState::_productController) &_productController = s._productController;
    decltype(OrderNewPageState::_products) &_products = s._products;
    decltype(SaleSender::m_inFlight) &_saleInFlight = s.m_saleSender->m_inFlight;
    decltype(OrderNewPageState::_salesRepId) &_salesRepId = s._salesRepId;
    decltype(OrderNewPageState::_salesReps) &_salesReps = s._salesReps;
    decltype(OrderNewPageState::_selectedCategories) &_selectedCategories = s._selectedCategories;
    decltype(OrderNewPageState::_selectedTax) &_selectedTax = s._selectedTax;
    decltype(OrderNewPageState::_subtotal) &_subtotal = s._subtotal;
    decltype(OrderNewPageState::_taxController) &_taxController = s._taxController;
    decltype(OrderNewPageState::_taxes) &_taxes = s._taxes;
    decltype(OrderNewPageState::_total) &_total = s._total;
    decltype(PaymentCardState::_yappyAvailable) &_yappyAvailable = s.m_paymentCard->_yappyAvailable;
    decltype(PaymentCardState::_yappyTransactionId) &_yappyTransactionId = s.m_paymentCard->_yappyTransactionId;
    decltype(SaleSender::m_slowReplyNoticeMs) &m_slowReplyNoticeMs = s.m_saleSender->m_slowReplyNoticeMs;
    decltype(OrderNewPageState::m_autosaveGapMs) &m_autosaveGapMs = s.m_autosaveGapMs;
    decltype(OrderNewPageState::m_autosaveTimer) &m_autosaveTimer = s.m_autosaveTimer;
};


inline OrderNewPageStateTestAccess inside(OrderNewPageState &s)
{
    return OrderNewPageStateTestAccess{s};
}
inline OrderNewPageStateTestAccess inside(OrderNewPageState *s)
{
    return OrderNewPageStateTestAccess{*s};
}
inline OrderNewPageStateTestAccess inside(const QPointer<OrderNewPageState> &s)
{
    return OrderNewPageStateTestAccess{*s};
}
// For helpers that only read a screen they were handed as const.
inline OrderNewPageStateTestAccess inside(const OrderNewPageState &s)
{
    return OrderNewPageStateTestAccess{const_cast<OrderNewPageState &>(s)};
}
inline OrderNewPageStateTestAccess inside(const OrderNewPageState *s)
{
    return inside(*s);
}

} // namespace velk
