/*
 * Keeps the customer of the order on screen: it loads the suggestions, fills in the walk-in or
 * prefilled customer, and handles choosing, creating and removing one. The customer id, its price
 * list and its address flag are held here, and the screen is told of changes through partChanged()
 * and _validateForm(). Outside POS mode a customer can bring a price list of its own, so a change
 * may empty the order's lines, reset its payments and reload the products. Dialogs, pages and
 * reads all suspend these methods; those that use their members after such a wait first take
 * watch(m_screen) and test it before going on.
 */
#include "order/customer_choice.h"

#include "api/session.h"
#include "app/custom_search_field.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "cache/bpartner_repository.h"
#include "cache/customer_queries.h"
#include "order/order_lines.h"
#include "order/payment_card_state.h"
#include "order/order_requests.h"
#include "order/product_selection_popup.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// The order's lines are emptied: nothing brings them back.
const Question kChangeCustomerQuestion = declareQuestion(u"changeCustomer"_s, YesAnswer::cannotBeUndone);
// The order's lines are emptied: nothing brings them back.
const Question kRemoveCustomerQuestion = declareQuestion(u"removeCustomer"_s, YesAnswer::cannotBeUndone);

// A two-button question with a warning mark: true only for "yes".
QCoro::Task<bool> askWithWarning(Question question, QString title, QString message)
{
    QVariantMap args;
    args.insert(u"title"_s, title);
    args.insert(u"message"_s, message);
    const QString kind = u"WarningConfirmDialog"_s;
    const QVariant answer = co_await Dialogs::instance().custom(kind, question.asked(args));
    // An answer that is not valid counts as "no".
    co_return answer.isValid() && answer.toBool();
}

} // namespace

bool answerCreated(const QVariant &answer)
{
    // An answer that is no map, or a map without "created", ends as false through the empty values
    // QVariant converts to.
    const QVariantMap map = plainVariant(answer).toMap();
    return plainVariant(map.value(u"created"_s)).toBool();
}

CustomerChoice::CustomerChoice(CustomerChoiceScreen &screen, OrderLines &lines) : m_screen(screen), m_lines(lines) {}

QCoro::Task<std::vector<Json>> CustomerChoice::customerFieldEntries(QString lowerQuery, int limit)
{
    if (lowerQuery.isEmpty()) {
        // An empty query is served from the list already loaded, without a search. The limit is
        // raised to 0 before the cast, because a negative number would become a huge unsigned one:
        // with 5 customers, limit 8 gives 5 entries and limit -1 gives none.
        const std::size_t n = std::min(_customers.size(), std::size_t(std::max(limit, 0)));
        std::vector<Json> entries;
        entries.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            entries.push_back(_customers[i].toJson());
        co_return entries;
    }
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<void(bool)> busy = [this, self = watch(m_screen)](bool waiting) {
        // A search can end after the screen has gone; the callback then has to leave the members
        // alone.
        if (!self)
            return;
        // A count and not a flag, because searches can overlap: with two running it is 2, and when
        // the first ends it is 1, so the other still shows as waiting.
        _customerSearchesWaiting += waiting ? 1 : -1;
        m_screen.partChanged(OrderConcerns::Loading);
    };
    co_return co_await customerChoices(_customerSearchTerm, std::move(lowerQuery), limit, std::move(busy));
}

QCoro::Task<void> CustomerChoice::_initializeBPartners()
{
    const auto self = watch(m_screen);
    // An empty text is not the same as no text: with nullopt, _loadBPartner would search for what
    // stands in the customer field.
    const std::optional<QString> everyone = QString();
    co_await _loadBPartner(everyone);
    // The walk-in customer is not filled in on a screen that was given a held ticket.
    if (!stillShown(self) || m_screen.widget().heldTicket)
        co_return;
    co_await _initialPartner();
}

QCoro::Task<void> CustomerChoice::_initialPartner()
{
    const auto self = watch(m_screen);
    const std::optional<qint64> walkIn = POS::defaultCustomerId;
    if (!walkIn || _prefillCustomerSet)
        co_return;
    std::optional<CustomerRecord> record;
    for (const auto &c : _customers)
        if (c.id == walkIn) {
            record = c;
            break;
        }
    // The screen lists only the first customers: a stored walk-in customer is read by its id.
    if (!record) {
        try {
            record = co_await BPartnerRepository::instance().readRecordById(*walkIn);
        } catch (const std::exception &e) {
            qCInfo(lcOrder).noquote() << u"Error al leer el cliente de contado: "_s + QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
    }
    bool hasLocation = false;
    if (record) {
        // Either sign of an address in the record is enough. Only when no record could be read is
        // the question put through fetchBPartnerHasLocation.
        hasLocation = record->hasLocation || record->locationId.has_value();
    } else {
        hasLocation = co_await fetchBPartnerHasLocation(walkIn);
    }
    // The customer of an existing order wins, whichever request finished first.
    if (!stillShown(self) || _prefillCustomerSet)
        co_return;
    _customerId = walkIn;
    QString name;
    // The record's name comes first, then the name set for the terminal; with neither, the field
    // is emptied.
    if (auto n = record ? jsonAsText(record->name) : std::nullopt)
        name = *n;
    else if (POS::defaultCustomerName)
        name = *POS::defaultCustomerName;
    m_screen.customerController()->setText(name);
    // Without a record there is no price list of the customer's own, and effectivePriceList falls
    // back to the terminal's.
    _bpartnerPriceListId = record ? record->priceListId : std::nullopt;
    _hasLocationBPartner = hasLocation;
    m_screen.partChanged();
    m_screen._validateForm();
}

QCoro::Task<void> CustomerChoice::_applyPrefillCustomer(std::optional<qint64> customerId, QString name, bool hasLocation,
                                                         std::optional<qint64> priceListId)
{
    // Read before the members change, so that the comparison below sees both lists.
    const std::optional<qint64> before = effectivePriceList();
    m_screen.customerController()->setText(name);
    if (customerId) {
        _customerId = customerId;
        _hasLocationBPartner = hasLocation;
        _bpartnerPriceListId = priceListId;
        // Keeps _initialPartner from putting the walk-in customer over this one. It is set only
        // with an id: a name alone fills the field but leaves the walk-in customer free to replace
        // it.
        _prefillCustomerSet = true;
    }
    m_screen.partChanged();
    // Only a real change of list reloads: going from a customer with list 10 to one without a
    // list, on a terminal whose list is also 10, changes nothing. The cache is cleared first, so
    // the products loaded for the former list are gone before the new ones come.
    if (!POS::isPOS && effectivePriceList() != before) {
        ProductSelectionPopup::clearGlobalCache();
        co_await m_screen.loadProductsForPriceList();
    }
}

QCoro::Task<void> CustomerChoice::_loadBPartner(std::optional<QString> searchTerm)
{
    const auto self = watch(m_screen);
    const QString term = searchTerm ? *searchTerm : m_screen.customerController()->text().trimmed();
    // Remembered beyond this call: customerFieldEntries passes it on with a search, and
    // _onBPartnerRepositoryChanged reads the list again with it.
    _customerSearchTerm = term;
    _isLoadingCustomers = true;
    _customerNotFound = false;
    _customerNotFoundTerm.reset();
    m_screen.partChanged();
    std::vector<CustomerRecord> found = co_await fetchCustomers(term, std::size_t(CustomSearchFieldState::kMaxSuggestions));
    if (!stillShown(self))
        co_return;
    _customers = std::move(found);
    _isLoadingCustomers = false;
    if (!_customers.empty()) {
        _customerNotFound = false;
        _customerNotFoundTerm.reset();
    } else {
        // "Not found" needs a term that was searched for; an empty list without one is no failed
        // search.
        _customerNotFound = !term.isEmpty();
        _customerNotFoundTerm = term.isEmpty() ? std::nullopt : std::optional<QString>(term);
    }
    m_screen.partChanged();
    m_screen.suggestionsLoaded(m_screen.customerSearchController());
}

QCoro::Task<void> CustomerChoice::_onBPartnerRepositoryChanged()
{
    const auto self = watch(m_screen);
    // The customer chosen when the change was told: one chosen while the search waits (a ticket
    // restored, a new choice) was read when it was chosen.
    const std::optional<qint64> chosen = _customerId;
    try {
        auto &repository = BPartnerRepository::instance();
        const BPartnerRecordList records = co_await repository.readCached(_customerSearchTerm);
        if (!stillShown(self))
            co_return;
        std::vector<CustomerRecord> customers = records.copies(std::size_t(CustomSearchFieldState::kMaxSuggestions));
        // Compared before the move below replaces the old list.
        bool changed = customers != _customers;
        _customers = std::move(customers);
        // The chosen customer's address flag follows its stored record.
        if (chosen && _customerId == chosen) {
            const std::optional<CustomerRecord> stored = co_await repository.readRecordById(*chosen);
            if (!stillShown(self))
                co_return;
            // The read has waited, so the choice is compared once more: the flag of this record
            // must not land on a customer chosen meanwhile.
            if (stored && _customerId == chosen) {
                const bool hasLocation = stored->hasLocation;
                changed = changed || hasLocation != _hasLocationBPartner;
                _hasLocationBPartner = hasLocation;
            }
        }
        // A download tells of every page it stores: what reads as it was draws nothing.
        if (changed)
            m_screen.partChanged(OrderConcerns::Customer);
    } catch (const std::exception &e) {
        // A failed re-read is only logged; the chosen customer stays.
        qCInfo(lcOrder).noquote() << u"Error al releer clientes: "_s + QString::fromUtf8(e.what());
    }
}

std::optional<qint64> CustomerChoice::effectivePriceList() const
{
    // In POS mode the customer's own list is ignored. With list 20 for the customer and 10 for the
    // terminal, POS mode gives 10 and otherwise 20 applies.
    if (POS::isPOS)
        return POS::priceListId;
    return _bpartnerPriceListId ? _bpartnerPriceListId : POS::priceListId;
}

QCoro::Task<void> CustomerChoice::_onCustomerSelected(CustomerRecord record)
{
    const auto self = watch(m_screen);
    const std::optional<qint64> chosenId = record.id;
    // Choosing the same customer again, or choosing one for an order without lines, passes without
    // a question and leaves the lines alone.
    if (!POS::isPOS && _customerId && chosenId != _customerId && !m_lines.all().empty()) {
        const QString title = uiText(u"changeClient"_s);
        const QString message = uiText(u"changeClientWarning"_s);
        const bool yes = co_await askWithWarning(kChangeCustomerQuestion, title, message);
        if (!stillShown(self))
            co_return;
        if (!yes) {
            // After a "no" the customer stays as it was, so the field gets that customer's name
            // back in place of what was typed or picked.
            const QString current = co_await chosenCustomerName();
            if (!stillShown(self))
                co_return;
            m_screen.customerController()->setText(current);
            m_screen.partChanged();
            co_return;
        }
        const bool emptied = co_await emptyLinesForCustomerChange();
        if (!self || !emptied)
            co_return;
    }
    // Asked after the dialog and the payment reset, because both wait and processing may have
    // begun in the meantime. Nothing of the new customer is stored before this point.
    if (m_screen._refuseWhileProcessing())
        co_return;
    const std::optional<qint64> before = effectivePriceList();
    _bpartnerPriceListId = record.priceListId;
    _customerId = chosenId;
    _hasLocationBPartner = record.locationId.has_value();
    if (auto name = jsonAsText(record.name))
        m_screen.customerController()->setText(*name);
    m_screen.partChanged();
    m_screen._validateForm();
    if (!POS::isPOS && effectivePriceList() != before) {
        ProductSelectionPopup::clearGlobalCache();
        co_await m_screen.loadProductsForPriceList();
    }
}

QCoro::Task<QString> CustomerChoice::chosenCustomerName()
{
    // The loaded suggestions answer without a read. They hold only a limited number of customers,
    // so one missing there is looked up by its id.
    for (const auto &c : _customers)
        if (c.id == _customerId)
            co_return c.nameText();
    if (!_customerId)
        co_return QString();
    std::optional<CustomerRecord> stored;
    try {
        stored = co_await BPartnerRepository::instance().readRecordById(*_customerId);
    } catch (const std::exception &) {
        // no stored record: no name
    }
    co_return stored ? stored->nameText() : QString();
}

QCoro::Task<bool> CustomerChoice::emptyLinesForCustomerChange()
{
    const auto self = watch(m_screen);
    // The payments go first: when their reset is refused, the lines are still whole and the caller
    // gives up the change. False also means that the screen has gone.
    const bool reset = co_await m_screen.paymentCard()->_resetPaymentsForProductChange(PaymentGuard::Door::Customer);
    if (!self || !reset)
        co_return false;
    m_lines.all().clear();
    m_screen._recalculateSummary();
    co_return true;
}

QCoro::Task<void> CustomerChoice::_removeCustomer()
{
    const auto self = watch(m_screen);
    // In POS mode the price list does not depend on the customer, so lines and payments stay and
    // nothing is asked.
    if (!POS::isPOS) {
        if (!m_lines.all().empty()) {
            const QString title = uiText(u"removeCustomerTitle"_s);
            const QString message = uiText(u"removeCustomerWarning"_s);
            const bool yes = co_await askWithWarning(kRemoveCustomerQuestion, title, message);
            if (!stillShown(self) || !yes)
                co_return;
        }
        // Reached without a question when the order has no lines; the payments are reset in that
        // case too.
        const bool reset = co_await m_screen.paymentCard()->_resetPaymentsForProductChange(PaymentGuard::Door::Customer);
        if (!self || !reset)
            co_return;
    }
    if (m_screen._refuseWhileProcessing())
        co_return;
    // Id and price list are cleared together; a list left behind would go on deciding
    // effectivePriceList without a customer.
    _customerId.reset();
    _bpartnerPriceListId.reset();
    m_screen.customerController()->clear();
    if (!POS::isPOS) {
        m_lines.all().clear();
        m_screen._recalculateSummary();
    }
    m_screen.partChanged();
    m_screen._validateForm();
    if (!POS::isPOS) {
        // Unlike the other changes of customer, removing one reloads the products without
        // comparing the lists first.
        ProductSelectionPopup::clearGlobalCache();
        co_await m_screen.loadProductsForPriceList();
    }
}

QCoro::Task<void> CustomerChoice::_createCustomer(QString typed)
{
    const auto self = watch(m_screen);
    // Taken before the dialog and the page open, so it is the list the order had when the creation
    // began.
    const std::optional<qint64> before = effectivePriceList();
    // No ids are compared as in _onCustomerSelected: the new customer has none yet, so an order
    // with a customer and lines always gets the question.
    if (!POS::isPOS && _customerId && !m_lines.all().empty()) {
        const QString title = uiText(u"changeClient"_s);
        const QString message = uiText(u"changeClientWarning"_s);
        const bool yes = co_await askWithWarning(kChangeCustomerQuestion, title, message);
        if (!stillShown(self) || !yes)
            co_return;
        const bool emptied = co_await emptyLinesForCustomerChange();
        if (!self || !emptied)
            co_return;
    }
    const QString page = u"BPartnerNewPage"_s;
    const QVariantMap args{{u"initialName"_s, typed}};
    const QVariant answer = co_await Navigator::instance().push(page, args);
    const std::optional<CustomerRecord> created = createdCustomerOf(answer);
    // Nothing is assigned unless the page came back with a customer.
    if (!stillShown(self) || !created)
        co_return;
    m_screen.customerController()->setText(created->nameText());
    _customerId = created->id;
    _bpartnerPriceListId = created->priceListId;
    _hasLocationBPartner = true;
    m_screen.partChanged();
    m_screen._validateForm();
    // Not awaited: the suggestions refresh on their own while this method goes on to the price
    // list.
    _loadBPartner();
    if (!POS::isPOS && effectivePriceList() != before) {
        ProductSelectionPopup::clearGlobalCache();
        co_await m_screen.loadProductsForPriceList();
    }
}

} // namespace velk
