#pragma once
// The my-orders screen's search drawer: the criteria being edited (customer, document, status,
// organisation, only my movements), the pinned filters stored per server, company, role and
// user, and the drawer's opening. The criteria run when the drawer asks the list for them.
#include "app/text_controller.h"
#include "cache/history_search_criteria.h"
#include "history/history_filters.h"
#include "platform/json.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace velk {

// What the drawer reads of the list and asks of it.
struct OrderListSearchScreen {
    // The screen still stands (checked after every wait).
    std::function<bool()> shown;
    // A page is being loaded: the drawer's buttons are refused meanwhile.
    std::function<bool()> pageLoading;
    // The criteria the shown page was loaded with.
    std::function<HistorySearchCriteria()> applied;
    // Loads the first page of the pending criteria anew.
    std::function<QCoro::Task<void>()> loadFirstPage;
};

class OrderListSearch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OrderListPageState")
    Q_PROPERTY(TextController *customerText READ customerText CONSTANT)
    Q_PROPERTY(TextController *documentText READ documentText CONSTANT)
    Q_PROPERTY(QVariant pendingDocStatus READ pendingDocStatus NOTIFY draftChanged)
    Q_PROPERTY(QVariant pendingOrganizationId READ pendingOrganizationId NOTIFY draftChanged)
    Q_PROPERTY(bool pendingOnlyMyMovements READ pendingOnlyMyMovements NOTIFY draftChanged)
    Q_PROPERTY(bool hasPinnedFilters READ hasPinnedFilters NOTIFY draftChanged)
    Q_PROPERTY(QVariantList statusChoices READ statusChoices NOTIFY draftChanged)
    Q_PROPERTY(QVariantList organizationChoices READ organizationChoices NOTIFY draftChanged)
    Q_PROPERTY(bool drawerOpen READ drawerOpen NOTIFY drawerChanged)
public:
    OrderListSearch(OrderListSearchScreen screen, QObject *parent);

    // The screen's start: the starting criteria, whether they are pinned, and the session's
    // organisations the drawer offers.
    void start(const HistorySearchCriteria &criteria, bool pinned, const Json &organizations);
    // The criteria the next load reads.
    const HistorySearchCriteria &pending() const { return _pendingCriteria; }
    bool isShown() const { return m_screen.shown(); }

    QString _pinnedFiltersKey() const;
    // The starting criteria and whether they are pinned, from the stored entry (which is
    // removed or rewritten as the reading asks).
    PinnedFiltersRead readStoredPinnedFilters(const Json &organizations) const;

    Q_INVOKABLE void setPendingDocStatus(const QVariant &code);
    Q_INVOKABLE void setPendingOrganization(const QVariant &id);
    Q_INVOKABLE void setPendingOnlyMyMovements(bool on);
    // Enter in a drawer field, and the drawer's buttons; refused while a page loads.
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void pinFilters();
    Q_INVOKABLE void resetPinnedFilters();
    Q_INVOKABLE void openSearch();
    // The close button and cancel: the edits are thrown away.
    Q_INVOKABLE void cancelSearch();
    // The drawer went away by a tap beside it or a swipe: the edits stay pending.
    Q_INVOKABLE void drawerDismissed();

    TextController *customerText() { return &_customerTextController; }
    TextController *documentText() { return &_documentTextController; }
    QVariant pendingDocStatus() const;
    QVariant pendingOrganizationId() const;
    bool pendingOnlyMyMovements() const { return _pendingCriteria.onlyMyMovements; }
    bool hasPinnedFilters() const { return _hasPinnedFilters; }
    QVariantList statusChoices() const;
    QVariantList organizationChoices() const;
    bool drawerOpen() const { return m_drawerOpen; }

signals:
    // the drawer's draft criteria and the pinned flag
    void draftChanged();
    void drawerChanged();
    // the drawer's fields give up the keyboard focus
    void focusReleaseRequested();

private:
    friend struct OrderListPageStateTestAccess;

    void _resetSearchDraft();
    void _updatePendingTextCriteria();
    void _stageCriteria(const HistorySearchCriteria &criteria);
    void _clearPendingCriteria();
    QCoro::Task<void> _applyDrawerSearch();
    QCoro::Task<void> _pinAndApplyFilters();
    QCoro::Task<void> _resetPinnedFilters();
    void setDrawerOpen(bool open);

    OrderListSearchScreen m_screen;
    Json _organizations = Json::array();
    bool _hasPinnedFilters = false;
    HistorySearchCriteria _pendingCriteria;
    TextController _customerTextController;
    TextController _documentTextController;
    bool m_drawerOpen = false;
};

} // namespace velk
