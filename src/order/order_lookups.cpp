/*
 * Fills the order screen's choice lists from the server and keeps what is chosen from them. The
 * loaders are coroutines that take a watch on the screen before they wait and check it afterwards,
 * because the screen can go in the meantime; then they store the reply, drop their loading flag
 * and tell the screen with partChanged. The document actions are not stored here but read from the
 * shared POS::documentActions. The chooseDefault functions make the same choices again without a
 * fetch, from what is already loaded.
 */
#include "order/order_lookups.h"

#include "api/session.h"
#include "api/write_outcome.h"
#include "app/text_controller.h"
#include "order/order_requests.h"
#include "sale/sales_order_request.h"
#include "platform/json_members.h"

using namespace Qt::StringLiterals;

namespace velk {

OrderLookups::OrderLookups(OrderLookupsScreen &screen) : m_screen(screen) {}

QCoro::Task<void> OrderLookups::_loadTax()
{
    const auto self = watch(m_screen);
    const std::vector<TaxRecord> taxes = co_await fetchTax();
    if (!stillShown(self))
        co_return;
    std::optional<TaxRecord> byDefault;
    for (const auto &t : taxes)
        if (t.isDefault()) {
            byDefault = t;
            break;
        }
    // With no tax marked as default the first one serves; an empty reply leaves the tax, its field
    // and the totals as they were.
    if (!byDefault && !taxes.empty())
        byDefault = taxes.front();
    // Stored before the recount below, because the screen counts its totals from taxes().
    _taxes = taxes;
    if (byDefault) {
        _selectedTax = byDefault;
        m_screen.taxController()->setText(byDefault->nameText());
        m_screen._recalculateSummary();
        m_screen._validateForm();
    }
    _isLoadingTaxes = false;
    m_screen.partChanged();
}

QCoro::Task<void> OrderLookups::_loadDocumentActions()
{
    const auto self = watch(m_screen);
    _isLoadingDocumentActions = true;
    m_screen.partChanged();
    if (m_screen.docTypeId()) {
        co_await fetchDocumentActions(*m_screen.docTypeId());
        if (!stillShown(self))
            co_return;
    }
    _isLoadingDocumentActions = false;
    // Without a document type nothing was fetched, and the actions POS already holds are used.
    if (!POS::documentActions.empty()) {
        if (auto code = jsonAsText(POS::documentActions.front(), "code"))
            _docActionCode = code;
    }
    m_screen.partChanged();
}

QCoro::Task<void> OrderLookups::_loadSalesRep()
{
    const auto self = watch(m_screen);
    std::vector<SalesRepRecord> reps = co_await fetctSalesRep();
    if (!stillShown(self))
        co_return;
    // An empty reply keeps the earlier list and seller; only the loading flag drops.
    if (!reps.empty()) {
        _salesReps = std::move(reps);
        _salesRepId = UserData::id;
    }
    _isLoadingSalesReps = false;
    m_screen.partChanged();
}

QCoro::Task<void> OrderLookups::_loadProductCategory()
{
    const auto self = watch(m_screen);
    std::vector<CategoryRecord> categories = co_await fetchProductCategory();
    if (!stillShown(self))
        co_return;
    _categories = std::move(categories);
    _isLoadingCategories = false;
    m_screen.partChanged();
}

QCoro::Task<void> OrderLookups::_loadSequence()
{
    const auto self = watch(m_screen);
    if (!m_screen.docTypeId())
        co_return;
    const std::optional<qint64> sequence = co_await getDocNoSequenceID(*m_screen.docTypeId());
    // Only the screen's existence is checked here: isShown() below decides about storing the id,
    // and applyNextDocumentNo makes its own check after its wait.
    if (!self || !sequence)
        co_return;
    if (m_screen.isShown()) {
        _docNoSequenceId = sequence;
        m_screen.partChanged();
    }
    // Not awaited: a QCoro task starts when it is called and runs on after its Task object is
    // dropped.
    applyNextDocumentNo(*sequence);
}

QCoro::Task<void> OrderLookups::applyNextDocumentNo(qint64 sequenceId)
{
    const auto self = watch(m_screen);
    const std::optional<QString> next = co_await getDocNoSequence(sequenceId);
    if (!stillShown(self))
        co_return;
    // While a sale of this terminal may still be booked late, the number read is one that sale
    // may take: none is shown until it is settled (the pending checks read it again then).
    _nextDocumentNo = WriteJournal::kept(kSaleWrite.name).empty() ? next : std::nullopt;
    m_screen.partChanged();
}

QString OrderLookups::_documentActionWord() const
{
    const Json &actions = POS::documentActions;
    if (!actions.is_array() || actions.empty())
        return QString();
    const QString wanted = _docActionCode.value_or(QString());
    // The first action stands in when no code is chosen or the chosen code is not in the list.
    const Json *entry = &actions.front();
    for (const Json &a : actions)
        if (jsonAsText(a, "code").value_or(QString()) == wanted) {
            entry = &a;
            break;
        }
    return jsonAsText(*entry, "name").value_or(QString());
}

// Sets only the choice and its field; unlike _loadTax it does not have the totals counted again.
// With no taxes loaded the field is emptied.
void OrderLookups::chooseDefaultTax()
{
    _selectedTax.reset();
    for (const auto &t : _taxes)
        if (t.isDefault()) {
            _selectedTax = t;
            break;
        }
    if (!_selectedTax && !_taxes.empty())
        _selectedTax = _taxes.front();
    m_screen.taxController()->setText(_selectedTax ? _selectedTax->nameText() : QString());
}

void OrderLookups::chooseDefaultActionAndSeller()
{
    _docActionCode.reset();
    if (!POS::documentActions.empty())
        _docActionCode = jsonAsText(POS::documentActions.front(), "code");
    _salesRepId = UserData::id;
}

} // namespace velk
