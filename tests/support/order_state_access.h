/*
 * Builds a short-lived bundle of references into a live order screen, so that a write through the
 * bundle lands in the screen itself. The fields belong to several objects, among them the customer
 * choice, the lookups, the products, the payment card and the sale sender, yet most appear under
 * one flat list of names. Each call of inside() binds the whole list anew, whichever field the
 * test wants. Writing a field runs none of the screen's code, so a test that needs QML to follow
 * calls setState() afterwards.
 */
#pragma once
// The order-entry screen's own fields and those of its parts, for tests that set a screen up.
// The screen keeps them private; a test writes `inside(state)._invoiceLines`, and a field of the
// sale sender or of the Yappy payment by where it lives: `inside(state).sender.processing`,
// `inside(state).yappy.transactionId`. A test that only reads a value reads it through the
// screen's public readers (`state.lines().all()`, `state.saleSender()->key()`).
#include "order/order_new_page_state.h"

#include <QPointer>

namespace velk {

// An aggregate made from the screen alone: the default initializers below fill in every other
// member. Naming a private field here takes friendship from the class that owns it, so a field
// that moves to another class needs that grant there as well as a new path here.
struct OrderNewPageStateTestAccess {
    // Has to stay the first member, because members are initialized in declaration order and all
    // the initializers below read it.
    OrderNewPageState &s;

    // Tells QML about fields a test set by hand, as the screen does after its own changes.
    void setState()
    {
        s.setState();
        // The sender is an object with a signal of its own, emitted here so that values set
        // through `sender` are announced too.
        emit s.m_saleSender->changed();
    }

    // decltype of an unparenthesized member gives its declared type, so these references follow a
    // change of a field's type without an edit here.
    decltype(OrderNewPageState::_activeOrderSaver) &_activeOrderSaver = s._activeOrderSaver;
    decltype(CustomerChoice::_bpartnerPriceListId) &_bpartnerPriceListId = s.customer()._bpartnerPriceListId;
    decltype(OrderNewPageState::_canProcess) &_canProcess = s._canProcess;
    decltype(OrderLookups::_categories) &_categories = s.lookups()._categories;
    // Reached through the payment card pointer, so the card must exist before inside() is called,
    // even by a test that has nothing to do with payments.
    decltype(PaymentCardState::_changeAmount) &_changeAmount = s.m_paymentCard->_changeAmount;
    decltype(OrderNewPageState::_customerController) &_customerController = s._customerController;
    decltype(CustomerChoice::_customerId) &_customerId = s.customer()._customerId;
    decltype(CustomerChoice::_customers) &_customers = s.customer()._customers;
    decltype(OrderLookups::_docActionCode) &_docActionCode = s.lookups()._docActionCode;
    decltype(OrderLookups::_docNoSequenceId) &_docNoSequenceId = s.lookups()._docNoSequenceId;
    decltype(CustomerChoice::_hasLocationBPartner) &_hasLocationBPartner = s.customer()._hasLocationBPartner;
    decltype(OrderInProgress::_heldTicketCreatedAt) &_heldTicketCreatedAt = s.orderInProgress()._heldTicketCreatedAt;
    decltype(OrderInProgress::_heldTicketId) &_heldTicketId = s.orderInProgress()._heldTicketId;
    // Bound to the container itself: clearing it empties the screen's lines directly. setLines()
    // does that and then adds each line with _insertLine, so the screen's own insertion code still
    // runs.
    std::vector<OrderEntryLine> &_invoiceLines = s.lines().all();
    decltype(ProductSuggestions::_isInitialProductLoad) &_isInitialProductLoad = s.products()._isInitialProductLoad;
    decltype(OrderLookups::_isLoadingCategories) &_isLoadingCategories = s.lookups()._isLoadingCategories;
    // orderScreenLoaded() reads this flag through inside(), while it takes the other loading flags
    // from public readers.
    decltype(CustomerChoice::_isLoadingCustomers) &_isLoadingCustomers = s.customer()._isLoadingCustomers;
    decltype(OrderLookups::_isLoadingDocumentActions) &_isLoadingDocumentActions = s.lookups()._isLoadingDocumentActions;
    decltype(PaymentCardState::_isLoadingPayments) &_isLoadingPayments = s.m_paymentCard->_isLoadingPayments;
    decltype(ProductSuggestions::_isLoadingProducts) &_isLoadingProducts = s.products()._isLoadingProducts;
    decltype(OrderLookups::_isLoadingSalesReps) &_isLoadingSalesReps = s.lookups()._isLoadingSalesReps;
    decltype(OrderLookups::_isLoadingTaxes) &_isLoadingTaxes = s.lookups()._isLoadingTaxes;
    decltype(ProductSuggestions::_isReloadingProducts) &_isReloadingProducts = s.products()._isReloadingProducts;
    decltype(OrderNewPageState::_iva) &_iva = s._iva;
    decltype(PaymentCardState::_lockedPayments) &_lockedPayments = s.m_paymentCard->_lockedPayments;
    decltype(OrderLookups::_nextDocumentNo) &_nextDocumentNo = s.lookups()._nextDocumentNo;
    decltype(PaymentCardState::_paymentControllers) &_paymentControllers = s.m_paymentCard->_paymentControllers;
    decltype(PaymentCardState::_paymentMethods) &_paymentMethods = s.m_paymentCard->_paymentMethods;
    // Const, unlike its neighbours: a test can look up or count the pending checks but not add or
    // remove one.
    const std::map<qint64, QFuture<void>> &_pendingPriceChecks = s.lines().pendingPriceChecks();
    decltype(CustomerChoice::_prefillCustomerSet) &_prefillCustomerSet = s.customer()._prefillCustomerSet;
    decltype(OrderNewPageState::_productController) &_productController = s._productController;
    decltype(ProductSuggestions::_products) &_products = s.products()._products;
    decltype(OrderLookups::_salesRepId) &_salesRepId = s.lookups()._salesRepId;
    decltype(OrderLookups::_salesReps) &_salesReps = s.lookups()._salesReps;
    decltype(ProductSuggestions::_selectedCategories) &_selectedCategories = s.products()._selectedCategories;
    decltype(OrderLookups::_selectedTax) &_selectedTax = s.lookups()._selectedTax;
    decltype(OrderNewPageState::_subtotal) &_subtotal = s._subtotal;
    decltype(OrderNewPageState::_taxController) &_taxController = s._taxController;
    decltype(OrderLookups::_taxes) &_taxes = s.lookups()._taxes;
    decltype(OrderNewPageState::_total) &_total = s._total;
    decltype(OrderInProgress::m_autosaveGapMs) &m_autosaveGapMs = s.orderInProgress().m_autosaveGapMs;
    decltype(OrderInProgress::m_autosaveTimer) &m_autosaveTimer = s.orderInProgress().m_autosaveTimer;

    // The sale sender's (SaleSender) own fields.
    struct Sender {
        decltype(SaleSender::m_processing) &processing;
        decltype(SaleSender::m_key) &key;
        decltype(SaleSender::m_inFlight) &inFlight;
        decltype(SaleSender::m_slowReplyNoticeMs) &slowReplyNoticeMs;
    };
    // The references are bound by position, so this order must match the declarations in Sender;
    // two swapped fields of the same type would still compile.
    Sender sender{s.m_saleSender->m_processing, s.m_saleSender->m_key, s.m_saleSender->m_inFlight,
                  s.m_saleSender->m_slowReplyNoticeMs};
    // The Yappy payment's (YappyPayment) own fields.
    struct Yappy {
        decltype(YappyPayment::m_loading) &loading;
        decltype(YappyPayment::m_available) &available;
        decltype(YappyPayment::m_transactionId) &transactionId;
    };
    // Bound by position as well, and through two pointers: both the payment card and its m_yappy
    // must be there whenever inside() is called.
    Yappy yappy{s.m_paymentCard->m_yappy->m_loading, s.m_paymentCard->m_yappy->m_available,
                s.m_paymentCard->m_yappy->m_transactionId};
};


inline OrderNewPageStateTestAccess inside(OrderNewPageState &s)
{
    // The bundle usually dies at the end of the caller's statement, but a reference taken from it,
    // such as `auto &lines = inside(s)._invoiceLines`, stays good for as long as the screen keeps
    // that field.
    return OrderNewPageStateTestAccess{s};
}
inline OrderNewPageStateTestAccess inside(OrderNewPageState *s)
{
    return OrderNewPageStateTestAccess{*s};
}
inline OrderNewPageStateTestAccess inside(const QPointer<OrderNewPageState> &s)
{
    // A QPointer turns null once its screen is deleted, so the caller must know that the screen is
    // still alive.
    return OrderNewPageStateTestAccess{*s};
}
// For helpers that only read a screen they were handed as const.
inline OrderNewPageStateTestAccess inside(const OrderNewPageState &s)
{
    // The result still has writable references, so nothing but the caller's restraint keeps a
    // const screen unchanged.
    return OrderNewPageStateTestAccess{const_cast<OrderNewPageState &>(s)};
}
inline OrderNewPageStateTestAccess inside(const OrderNewPageState *s)
{
    // Goes through the const reference overload, which keeps the cast in one place; the pointer
    // must not be null.
    return inside(*s);
}

} // namespace velk
