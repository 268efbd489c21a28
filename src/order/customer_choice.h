#pragma once
// The customer of the order on the order-entry screen: the customer field's suggestions, the
// walk-in customer chosen at start-up, a choice, a removal or a new customer, and the price
// list the customer brings.
#include "cache/customer_record.h"
#include "order/order_new_page_args.h"
#include "order/order_part_screen.h"
#include "platform/json.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

class CustomSearchFieldController;
class OrderLines;
class PaymentCardState;
class TextController;

// What the customer choice reads of the order's screen and what it asks of it.
class CustomerChoiceScreen : public OrderPartScreen {
public:
    // What the screen was opened for: a resumed ticket brings its own customer.
    virtual const OrderNewPageArgs &widget() const = 0;
    // The customer field's text and its keyboard focus.
    virtual TextController *customerController() const = 0;
    virtual CustomSearchFieldController *customerSearchController() const = 0;
    // A load of suggestions ended: `field` (when given) takes the keyboard once both fields have
    // had suggestions.
    virtual void suggestionsLoaded(CustomSearchFieldController *field) = 0;
    // The payment card, whose payments a change of customer resets first.
    virtual PaymentCardState *paymentCard() const = 0;
    // True, with a notice, while the order may not change (a sale being processed).
    virtual bool _refuseWhileProcessing() = 0;
    // The totals are counted again; the sale is checked again.
    virtual void _recalculateSummary() = 0;
    virtual void _validateForm() = 0;
    // The customer's price list changed: the product field loads its products again.
    virtual QCoro::Task<void> loadProductsForPriceList() = 0;

protected:
    ~CustomerChoiceScreen() = default;
};

// A form page's answer (a new customer, a new product): whether it made the record.
bool answerCreated(const QVariant &answer);

class CustomerChoice {
public:
    // Part of the screen whose order the customer is; a change of customer in the back office
    // empties the order's lines.
    CustomerChoice(CustomerChoiceScreen &screen, OrderLines &lines);

    // The first customers, then the walk-in customer unless a ticket is resumed.
    QCoro::Task<void> _initializeBPartners();
    QCoro::Task<void> _initialPartner();
    // Customer suggestions for the term (none: the customer text trimmed).
    QCoro::Task<void> _loadBPartner(std::optional<QString> searchTerm = std::nullopt);
    QCoro::Task<void> _onBPartnerRepositoryChanged();
    // The customer field's entries for a query: the loaded customers for an empty one, else the
    // stored customers of the last load's term that match it.
    QCoro::Task<std::vector<Json>> customerFieldEntries(QString lowerQuery, int limit);
    // Sets the customer that an existing order brings, with its own price list (a copy sells at
    // the customer's prices, as an order chosen for it does); it wins over the walk-in customer,
    // whichever of the two requests finishes first. Without an id only the text is shown.
    // In the back office, a price list other than the one the products were loaded for loads
    // them again.
    QCoro::Task<void> _applyPrefillCustomer(std::optional<qint64> customerId, QString name, bool hasLocation,
                                            std::optional<qint64> priceListId);
    QCoro::Task<void> _onCustomerSelected(CustomerRecord record);
    // Back office, after a confirmed change of customer: the payment reset, then no lines.
    QCoro::Task<bool> emptyLinesForCustomerChange();
    QCoro::Task<void> _removeCustomer();
    QCoro::Task<void> _createCustomer(QString typed);
    // The price list the products are loaded for: the terminal's in point-of-sale mode, else
    // the customer's, else the terminal's.
    std::optional<qint64> effectivePriceList() const;

    const std::vector<CustomerRecord> &customers() const { return _customers; }
    const std::optional<qint64> &id() const { return _customerId; }
    void setId(std::optional<qint64> id) { _customerId = id; }
    bool hasLocation() const { return _hasLocationBPartner; }
    void setHasLocation(bool on) { _hasLocationBPartner = on; }
    // The chosen customer's own price list.
    const std::optional<qint64> &priceListId() const { return _bpartnerPriceListId; }
    void setPriceListId(std::optional<qint64> id) { _bpartnerPriceListId = id; }
    // A load of the customers, or a typed search waiting for the customer cache.
    bool isLoading() const { return _isLoadingCustomers || _customerSearchesWaiting > 0; }
    bool notFound() const { return _customerNotFound; }
    // The next order chooses the walk-in customer again.
    void forgetPrefillCustomer() { _prefillCustomerSet = false; }

private:
    friend struct OrderNewPageStateTestAccess;

    // The chosen customer's name: from the loaded customers, else from the cache.
    QCoro::Task<QString> chosenCustomerName();

    CustomerChoiceScreen &m_screen;
    OrderLines &m_lines;
    std::optional<QString> _customerNotFoundTerm;
    bool _isLoadingCustomers = false;
    int _customerSearchesWaiting = 0;
    bool _customerNotFound = false;
    QString _customerSearchTerm;
    // The first of the customers the last customer load found (as many as the customer field lists).
    std::vector<CustomerRecord> _customers;
    bool _hasLocationBPartner = false;
    std::optional<qint64> _customerId;
    std::optional<qint64> _bpartnerPriceListId;
    // Set once the source order's customer has been applied; from then on the walk-in customer
    // is not chosen by the start-up. A reset for a new order clears it.
    bool _prefillCustomerSet = false;
};

} // namespace velk
