/*
 * Holds the search criteria while they are edited and has the list reload when they are submitted.
 * Text edits and the setters change only the draft; opening or cancelling the drawer resets the
 * draft to the criteria of the shown page. Submitting, clearing, pinning and unpinning are refused
 * while a page loads; otherwise each runs as a detached coroutine that closes the drawer and
 * awaits loadFirstPage(). Pinning also writes the draft to the preferences, and unpinning removes
 * that entry.
 */
#include "history/order_list_search.h"

#include "api/session.h"
#include "app/localization.h"
#include "app/page_lifetime.h"
#include "app/qml_values.h"
#include "history/history_rules.h"
#include "cache/cache_support.h"
#include "platform/preferences.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

OrderListSearch::OrderListSearch(OrderListSearchScreen screen, QObject *parent)
    : QObject(parent)
    , m_screen(std::move(screen))
{
    connect(&_customerTextController, &TextController::textChanged, this, &OrderListSearch::_updatePendingTextCriteria);
    connect(&_documentTextController, &TextController::textChanged, this, &OrderListSearch::_updatePendingTextCriteria);
    // The choice lists hold translated names and notify through draftChanged, so a language change
    // must emit it or the drawer keeps the old texts.
    connect(&Localization::instance(), &Localization::languageChanged, this, &OrderListSearch::draftChanged);
}

void OrderListSearch::start(const HistorySearchCriteria &criteria, bool pinned, const Json &organizations)
{
    // The fields are set before the draft because textChanged runs _updatePendingTextCriteria(),
    // which writes trimmed texts into the draft; assigning the criteria last makes them stand
    // exactly as given.
    _customerTextController.setText(criteria.customerText);
    _documentTextController.setText(criteria.documentText);
    _organizations = organizations;
    _pendingCriteria = criteria;
    _hasPinnedFilters = pinned;
    emit draftChanged();
}

QString OrderListSearch::_pinnedFiltersKey() const
{
    return pinnedFiltersKey(Base::url, Token::clientId, Token::roleId, UserData::id);
}

PinnedFiltersRead OrderListSearch::readStoredPinnedFilters(const Json &organizations) const
{
    const QString key = _pinnedFiltersKey();
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> stored = prefs.getString(key);
    // an entry of another type cannot be read as text
    const bool readable = stored || !prefs.contains(key);
    PinnedFiltersRead read = readPinnedFilters(stored, readable, organizations);
    // The stored entry is touched only when the reading asks for it; with any other outcome it
    // stays as it was.
    if (read.entry == PinnedFiltersRead::Entry::Remove)
        prefs.remove(key);
    else if (read.entry == PinnedFiltersRead::Entry::Rewrite)
        prefs.setString(key, read.rewritten);
    return read;
}

void OrderListSearch::_resetSearchDraft()
{
    const HistorySearchCriteria applied = m_screen.applied();
    _customerTextController.setText(applied.customerText);
    _documentTextController.setText(applied.documentText);
    _pendingCriteria = applied;
    emit draftChanged();
}

void OrderListSearch::_updatePendingTextCriteria()
{
    _pendingCriteria = _pendingCriteria.copyWith({.customerText = _customerTextController.text().trimmed(),
                                                  .documentText = _documentTextController.text().trimmed()});
    emit draftChanged();
}

void OrderListSearch::_stageCriteria(const HistorySearchCriteria &criteria)
{
    // The draft holds trimmed texts while a field may still end in a space. With "Perez " typed,
    // choosing a status stages "Perez", and the comparison below then rewrites the field to match.
    _pendingCriteria = criteria;
    // Setting a field edits the pending texts again; they end as the criteria's.
    if (_customerTextController.text() != criteria.customerText)
        _customerTextController.setText(criteria.customerText);
    if (_documentTextController.text() != criteria.documentText)
        _documentTextController.setText(criteria.documentText);
    emit draftChanged();
}

void OrderListSearch::_clearPendingCriteria()
{
    emit focusReleaseRequested();
    _customerTextController.clear();
    _documentTextController.clear();
    _stageCriteria(HistorySearchCriteria());
}

QCoro::Task<void> OrderListSearch::_applyDrawerSearch()
{
    setDrawerOpen(false);
    co_await m_screen.loadFirstPage();
}

QCoro::Task<void> OrderListSearch::_pinAndApplyFilters()
{
    QPointer<OrderListSearch> self(this);
    // Takes the texts as they stand in the fields now, so that the stored entry and the load use
    // the same criteria.
    _updatePendingTextCriteria();
    Preferences::instance().setString(_pinnedFiltersKey(), pinnedFiltersText(_pendingCriteria));
    if (!stillShown(self))
        co_return;
    // Reached only while the screen still stands; otherwise the entry stays stored, but the flag,
    // the drawer and the list are left alone.
    _hasPinnedFilters = true;
    emit draftChanged();
    setDrawerOpen(false);
    co_await m_screen.loadFirstPage();
}

QCoro::Task<void> OrderListSearch::_resetPinnedFilters()
{
    QPointer<OrderListSearch> self(this);
    Preferences::instance().remove(_pinnedFiltersKey());
    if (!stillShown(self))
        co_return;
    // Unpinning also empties the draft, so the load below runs without filters.
    _clearPendingCriteria();
    _hasPinnedFilters = false;
    emit draftChanged();
    setDrawerOpen(false);
    co_await m_screen.loadFirstPage();
}

void OrderListSearch::setDrawerOpen(bool open)
{
    // Emitting only on a real change lets drawerDismissed() report a drawer that was already
    // closed without a second signal.
    if (open == m_drawerOpen)
        return;
    m_drawerOpen = open;
    emit drawerChanged();
}

void OrderListSearch::openSearch()
{
    _resetSearchDraft();
    setDrawerOpen(true);
}

void OrderListSearch::cancelSearch()
{
    _resetSearchDraft();
    setDrawerOpen(false);
}

void OrderListSearch::drawerDismissed()
{
    setDrawerOpen(false);
}

void OrderListSearch::submitSearch()
{
    if (!m_screen.pageLoading())
        runDetached(_applyDrawerSearch());
}

void OrderListSearch::clearSearch()
{
    if (m_screen.pageLoading())
        return;
    _clearPendingCriteria();
    runDetached(_applyDrawerSearch());
}

void OrderListSearch::pinFilters()
{
    if (!m_screen.pageLoading())
        runDetached(_pinAndApplyFilters());
}

void OrderListSearch::resetPinnedFilters()
{
    if (!m_screen.pageLoading() && _hasPinnedFilters)
        runDetached(_resetPinnedFilters());
}

void OrderListSearch::setPendingDocStatus(const QVariant &code)
{
    // The "allStatuses" choice has a null id and lands here. Clearing needs its own flag because
    // copyWith() keeps the fields it is not given.
    if (code.isNull() || !code.isValid() || code.toString().isEmpty())
        _stageCriteria(_pendingCriteria.copyWith({.clearDocStatus = true}));
    else
        _stageCriteria(_pendingCriteria.copyWith({.docStatus = code.toString()}));
}

void OrderListSearch::setPendingOrganization(const QVariant &id)
{
    if (const std::optional<qint64> value = idFromQml(id))
        _stageCriteria(_pendingCriteria.copyWith({.organizationId = *value}));
    else
        _stageCriteria(_pendingCriteria.copyWith({.clearOrganization = true}));
}

void OrderListSearch::setPendingOnlyMyMovements(bool on)
{
    _stageCriteria(_pendingCriteria.copyWith({.onlyMyMovements = on}));
}

QVariant OrderListSearch::pendingDocStatus() const
{
    return _pendingCriteria.docStatus ? QVariant(*_pendingCriteria.docStatus) : QVariant();
}

QVariant OrderListSearch::pendingOrganizationId() const
{
    return _pendingCriteria.organizationId ? QVariant(*_pendingCriteria.organizationId) : QVariant();
}

QVariantList OrderListSearch::statusChoices() const
{
    // The first entry has a null id: choosing it removes the status filter through
    // setPendingDocStatus().
    QVariantList out{QVariantMap{{u"id"_s, QVariant()}, {u"name"_s, uiText(u"allStatuses"_s)}}};
    for (const DocStatusInfo &row : _docStatusTable())
        out << QVariantMap{{u"id"_s, row.code}, {u"name"_s, uiText(row.labelKey)}};
    return out;
}

QVariantList OrderListSearch::organizationChoices() const
{
    QVariantList out{QVariantMap{{u"id"_s, QVariant()}, {u"name"_s, uiText(u"allOrganizations"_s)}}};
    if (_organizations.is_array())
        for (const Json &org : _organizations) {
            // An organisation without a readable id is left out, since choosing it could not set a
            // filter.
            const std::optional<qint64> id = jsonRefId(org, "id");
            if (!id)
                continue;
            out << QVariantMap{{u"id"_s, *id}, {u"name"_s, jsonAsText(org, "name").value_or(QString())}};
        }
    return out;
}

} // namespace velk
