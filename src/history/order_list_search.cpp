// The history screen's search drawer, pinned filters and local filter.
#include "history/order_list_page_state.h"

#include "api/session.h"
#include "app/localization.h"
#include "cache/cache_support.h"
#include "platform/preferences.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

void OrderListPageState::connectSearch()
{
    connect(&_customerTextController, &TextController::textChanged, this, &OrderListPageState::_updatePendingTextCriteria);
    connect(&_documentTextController, &TextController::textChanged, this, &OrderListPageState::_updatePendingTextCriteria);
    connect(&_localFilterController, &TextController::textChanged, this, &OrderListPageState::onLocalFilterEdited);
    connect(&Localization::instance(), &Localization::languageChanged, this, &OrderListPageState::draftChanged);
}

QString OrderListPageState::_pinnedFiltersKey() const
{
    return pinnedFiltersKey(Base::url, Token::clientId, Token::roleId, UserData::id);
}

PinnedFiltersRead OrderListPageState::readStoredPinnedFilters(const Json &organizations) const
{
    const QString key = _pinnedFiltersKey();
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> stored = prefs.getString(key);
    // an entry of another type cannot be read as text
    const bool readable = stored || !prefs.contains(key);
    PinnedFiltersRead read = readPinnedFilters(stored, readable, organizations);
    if (read.entry == PinnedFiltersRead::Entry::Remove)
        prefs.remove(key);
    else if (read.entry == PinnedFiltersRead::Entry::Rewrite)
        prefs.setString(key, read.rewritten);
    return read;
}

void OrderListPageState::_resetSearchDraft()
{
    _customerTextController.setText(_appliedCriteria.customerText);
    _documentTextController.setText(_appliedCriteria.documentText);
    _pendingCriteria = _appliedCriteria;
    emit draftChanged();
}

void OrderListPageState::_updatePendingTextCriteria()
{
    _pendingCriteria = _pendingCriteria.copyWith({.customerText = _customerTextController.text().trimmed(),
                                                  .documentText = _documentTextController.text().trimmed()});
    emit draftChanged();
}

void OrderListPageState::_stageCriteria(const HistorySearchCriteria &criteria)
{
    _pendingCriteria = criteria;
    // Setting a field edits the pending texts again; they end as the criteria's.
    if (_customerTextController.text() != criteria.customerText)
        _customerTextController.setText(criteria.customerText);
    if (_documentTextController.text() != criteria.documentText)
        _documentTextController.setText(criteria.documentText);
    emit draftChanged();
}

void OrderListPageState::_clearPendingCriteria()
{
    emit focusReleaseRequested();
    _customerTextController.clear();
    _documentTextController.clear();
    _stageCriteria(HistorySearchCriteria());
}

QCoro::Task<void> OrderListPageState::_applyDrawerSearch()
{
    setDrawerOpen(false);
    co_await _loadHistory(false, 0, true);
}

QCoro::Task<void> OrderListPageState::_pinAndApplyFilters()
{
    QPointer<OrderListPageState> self(this);
    _updatePendingTextCriteria();
    Preferences::instance().setString(_pinnedFiltersKey(), pinnedFiltersText(_pendingCriteria));
    if (!stillShown(self))
        co_return;
    _hasPinnedFilters = true;
    emit draftChanged();
    setDrawerOpen(false);
    co_await _loadHistory(false, 0, true);
}

QCoro::Task<void> OrderListPageState::_resetPinnedFilters()
{
    QPointer<OrderListPageState> self(this);
    Preferences::instance().remove(_pinnedFiltersKey());
    if (!stillShown(self))
        co_return;
    _clearPendingCriteria();
    _hasPinnedFilters = false;
    emit draftChanged();
    setDrawerOpen(false);
    co_await _loadHistory(false, 0, true);
}

std::vector<Json> OrderListPageState::_getFilteredOrders() const
{
    return filteredOrders(_orders, _localFilterText, _docTypeFilter);
}

std::vector<InvoicePaymentReceipt> OrderListPageState::_getFilteredReceipts() const
{
    return filteredReceipts(_receipts, _localFilterText, _docTypeFilter);
}

void OrderListPageState::showVisibleEntries()
{
    m_model.setEntries(_getUnifiedHistory(), POS::isPOS);
    m_chips.setChips(localFilterChips(_orders, _receipts, _docTypeFilter), _docTypeFilter);
    emit entriesChanged();
    emit pagingChanged();
    emit chipsChanged();
}

void OrderListPageState::onLocalFilterEdited()
{
    const QString text = _localFilterController.text().trimmed().toLower();
    if (text == _localFilterText)
        return;
    _localFilterText = text;
    showVisibleEntries();
}

void OrderListPageState::chooseChip(int row, bool selected)
{
    const auto &chips = m_chips.chips();
    if (row < 0 || row >= int(chips.size()))
        return;
    const HistoryChip &chip = chips[size_t(row)];
    _docTypeFilter = chip.kind == HistoryChip::Kind::All || !selected ? std::nullopt : chip.value();
    showVisibleEntries();
}

void OrderListPageState::setDrawerOpen(bool open)
{
    if (open == m_drawerOpen)
        return;
    m_drawerOpen = open;
    emit drawerChanged();
}

void OrderListPageState::openSearch()
{
    _resetSearchDraft();
    setDrawerOpen(true);
}

void OrderListPageState::cancelSearch()
{
    _resetSearchDraft();
    setDrawerOpen(false);
}

void OrderListPageState::drawerDismissed()
{
    setDrawerOpen(false);
}

void OrderListPageState::submitSearch()
{
    if (!_isPageLoading)
        runDetached(_applyDrawerSearch());
}

void OrderListPageState::clearSearch()
{
    if (_isPageLoading)
        return;
    _clearPendingCriteria();
    runDetached(_applyDrawerSearch());
}

void OrderListPageState::pinFilters()
{
    if (!_isPageLoading)
        runDetached(_pinAndApplyFilters());
}

void OrderListPageState::resetPinnedFilters()
{
    if (!_isPageLoading && _hasPinnedFilters)
        runDetached(_resetPinnedFilters());
}

void OrderListPageState::setPendingDocStatus(const QVariant &code)
{
    if (code.isNull() || !code.isValid() || code.toString().isEmpty())
        _stageCriteria(_pendingCriteria.copyWith({.clearDocStatus = true}));
    else
        _stageCriteria(_pendingCriteria.copyWith({.docStatus = code.toString()}));
}

void OrderListPageState::setPendingOrganization(const QVariant &id)
{
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (id.isNull() || !id.isValid() || !ok)
        _stageCriteria(_pendingCriteria.copyWith({.clearOrganization = true}));
    else
        _stageCriteria(_pendingCriteria.copyWith({.organizationId = value}));
}

void OrderListPageState::setPendingOnlyMyMovements(bool on)
{
    _stageCriteria(_pendingCriteria.copyWith({.onlyMyMovements = on}));
}

QVariant OrderListPageState::pendingDocStatus() const
{
    return _pendingCriteria.docStatus ? QVariant(*_pendingCriteria.docStatus) : QVariant();
}

QVariant OrderListPageState::pendingOrganizationId() const
{
    return _pendingCriteria.organizationId ? QVariant(*_pendingCriteria.organizationId) : QVariant();
}

QVariantList OrderListPageState::statusChoices() const
{
    QVariantList out{QVariantMap{{u"id"_s, QVariant()}, {u"name"_s, uiText(u"allStatuses"_s)}}};
    for (const DocStatusInfo &row : _docStatusTable())
        out << QVariantMap{{u"id"_s, row.code}, {u"name"_s, uiText(row.labelKey)}};
    return out;
}

QVariantList OrderListPageState::organizationChoices() const
{
    QVariantList out{QVariantMap{{u"id"_s, QVariant()}, {u"name"_s, uiText(u"allOrganizations"_s)}}};
    if (_organizations.is_array())
        for (const Json &org : _organizations) {
            const std::optional<qint64> id = jsonRefId(org, "id");
            if (!id)
                continue;
            out << QVariantMap{{u"id"_s, *id}, {u"name"_s, jsonAsText(org, "name").value_or(QString())}};
        }
    return out;
}

} // namespace velk
