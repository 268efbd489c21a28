#pragma once
// The my-orders screen: the server's sales orders and invoice-payment receipts of the session,
// mixed, newest first, a page at a time; cache-first (a page seen before or stored on disk shows
// at once, the server's page follows and replaces it).
#include "app/back_request.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "cache/history_search_criteria.h"
#include "history/history_filters.h"
#include "history/history_rules.h"
#include "cache/invoice_payment_receipt.h"
#include "printing/gift_invoice.h"
#include "platform/json.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace velk {

// The shown entries as cards: each row carries what its card draws.
class HistoryEntriesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OrderListPageState")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "order" or "receipt"
        TitleRole,                   // the customer's name
        SubtitleRole,                // "<document type> #<number>", or the receipt number
        DateRole,                    // the date as the card shows it
        SubtotalRole,
        TaxesRole,
        TotalRole,                   // for a receipt: "B/." and the amount applied
        DocTypeNameRole,             // none for a receipt or an order without a type name
        IsReturnRole,
        StatusTextRole,              // empty: no status pill
        StatusColorRole,             // "#rrggbb"; empty: the theme's main colour
        StatusIconRole,
        ActiveReturnRole,
        ActionsRole,                 // list of {"code", "label" (text key), "icon", "color" (empty: main colour),
                                     // "changesOrder" (off while ActionBusyRole holds)}
        ActionBusyRole,              // an action that changes the order runs for it
    };

    explicit HistoryEntriesModel(QObject *parent = nullptr);

    void setEntries(std::vector<HistoryEntry> entries, bool isPOS);
    const std::vector<HistoryEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<HistoryEntry> m_entries;
    bool m_isPOS = false;
};

class OrderListPageState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(HistoryEntriesModel *entries READ entries CONSTANT)
    Q_PROPERTY(bool isLoadingHistory READ isLoadingHistory NOTIFY flagsChanged)
    Q_PROPERTY(bool isPageLoading READ isPageLoading NOTIFY flagsChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY flagsChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY flagsChanged)
    Q_PROPERTY(int page READ page NOTIFY pagingChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagingChanged)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY pagingChanged)
    Q_PROPERTY(bool canNext READ canNext NOTIFY pagingChanged)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY pagingChanged)
    Q_PROPERTY(bool hasCriteria READ hasCriteria NOTIFY criteriaChanged)
    Q_PROPERTY(bool canAddOrder READ canAddOrder CONSTANT)
    // the search drawer's draft, the pinned filters and the local filter
    Q_PROPERTY(TextController *customerText READ customerText CONSTANT)
    Q_PROPERTY(TextController *documentText READ documentText CONSTANT)
    Q_PROPERTY(TextController *localFilter READ localFilter CONSTANT)
    Q_PROPERTY(QVariant pendingDocStatus READ pendingDocStatus NOTIFY draftChanged)
    Q_PROPERTY(QVariant pendingOrganizationId READ pendingOrganizationId NOTIFY draftChanged)
    Q_PROPERTY(bool pendingOnlyMyMovements READ pendingOnlyMyMovements NOTIFY draftChanged)
    Q_PROPERTY(bool hasPinnedFilters READ hasPinnedFilters NOTIFY draftChanged)
    Q_PROPERTY(QVariantList statusChoices READ statusChoices NOTIFY draftChanged)
    Q_PROPERTY(QVariantList organizationChoices READ organizationChoices NOTIFY draftChanged)
    Q_PROPERTY(bool drawerOpen READ drawerOpen NOTIFY drawerChanged)
    Q_PROPERTY(HistoryChipsModel *chips READ chips CONSTANT)
    Q_PROPERTY(bool hasChips READ hasChips NOTIFY chipsChanged)
public:
    explicit OrderListPageState(QObject *parent = nullptr);
    ~OrderListPageState() override;

private:
    friend struct OrderListPageStateTestAccess;
    // --- the screen's fields ---
    std::vector<Json> _orders;
    std::vector<InvoicePaymentReceipt> _receipts;
    Json _organizations = Json::array();
    bool _isLoadingHistory = true;
    bool _isPageLoading = false;
    bool _isSyncing = false;
    bool _isRefreshing = false;
    bool _hasPinnedFilters = false;
    std::optional<QString> _docTypeFilter;
    HistorySearchCriteria _appliedCriteria;
    HistorySearchCriteria _pendingCriteria;
    TextController _customerTextController;
    TextController _documentTextController;
    TextController _localFilterController;
    std::map<int, UnifiedHistoryPage> _pageCache;
    int _page = 0;
    qint64 _totalCount = 0;
    // The rows of each kind apart, when known: the pager follows them.
    std::optional<qint64> m_orderCount;
    std::optional<qint64> m_receiptCount;
    QString _localFilterText;

public:
    // --- operations ---
    QCoro::Task<void> _initializeHistory();
    // Shows page `page` of the pending criteria; reports its failures itself, never throws.
    QCoro::Task<void> _loadHistory(bool initialLoad = false, int page = 0, bool resetCache = false);
    QCoro::Task<void> _refreshHistory();
    QCoro::Task<void> _onHistoryCacheChanged();
    void _assignHistoryItems(const std::vector<HistoryEntry> &items);
    // The entries the list shows (the local filter of the search comes here).
    std::vector<HistoryEntry> _getUnifiedHistory() const;
    // A chosen entry of an order card's menu, and the receipt card's printer button.
    QCoro::Task<void> _onOrderAction(QString action, Json order);
    QCoro::Task<void> _printInvoicePaymentReceipt(InvoicePaymentReceipt receipt);
    QCoro::Task<void> _printTicket(Json order);
    QCoro::Task<void> _printGiftInvoice(Json order);
    // The three questions: true for "yes"; false for "no" or a dismissed dialog.
    QCoro::Task<bool> _printTicketConfirmation();
    QCoro::Task<bool> _completeConfirmation();
    QCoro::Task<bool> _refundConfirmation();
    GiftInvoiceLabels _giftInvoiceLabels() const;
    bool isShown() const { return m_page.isShown(); }

    // The shell's back request: an open search drawer closes (its edits stay pending);
    // otherwise the dashboard replaces the screen.
    void handleBackRequest() override;

    // --- the search drawer, the pinned filters and the local filter ---
    void _resetSearchDraft();
    void _updatePendingTextCriteria();
    void _stageCriteria(const HistorySearchCriteria &criteria);
    void _clearPendingCriteria();
    QCoro::Task<void> _applyDrawerSearch();
    QCoro::Task<void> _pinAndApplyFilters();
    QCoro::Task<void> _resetPinnedFilters();
    QString _pinnedFiltersKey() const;
    // The starting criteria and whether they are pinned, from the stored entry (which is
    // removed or rewritten as the reading asks).
    PinnedFiltersRead readStoredPinnedFilters(const Json &organizations) const;
    std::vector<Json> _getFilteredOrders() const;
    std::vector<InvoicePaymentReceipt> _getFilteredReceipts() const;

    Q_INVOKABLE void setPendingDocStatus(const QVariant &code);
    Q_INVOKABLE void setPendingOrganization(const QVariant &id);
    Q_INVOKABLE void setPendingOnlyMyMovements(bool on);
    // Enter in a drawer field, and the drawer's buttons; refused while a page loads.
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void pinFilters();
    Q_INVOKABLE void resetPinnedFilters();
    // The close button and cancel: the edits are thrown away.
    Q_INVOKABLE void cancelSearch();
    // The drawer went away by a tap beside it or a swipe: the edits stay pending.
    Q_INVOKABLE void drawerDismissed();
    // A chip of the local filter chosen (selected true) or unchosen.
    Q_INVOKABLE void chooseChip(int row, bool selected);

    // --- for QML ---
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openEntry(int row);
    Q_INVOKABLE void chooseAction(int row, const QString &action);
    Q_INVOKABLE void printReceipt(int row);
    Q_INVOKABLE void addOrder();
    Q_INVOKABLE void openSearch();

    HistoryEntriesModel *entries() { return &m_model; }
    bool isLoadingHistory() const { return _isLoadingHistory; }
    bool isPageLoading() const { return _isPageLoading; }
    bool isSyncing() const { return _isSyncing; }
    bool isRefreshing() const { return _isRefreshing; }
    HistoryPaging paging() const;
    int page() const { return _page; }
    int pageCount() const { return paging().pageCount; }
    bool canPrevious() const { return paging().canPrevious; }
    bool canNext() const { return paging().canNext; }
    QString rangeText() const;
    bool hasCriteria() const { return !_appliedCriteria.isEmpty(); }
    bool canAddOrder() const;
    TextController *customerText() { return &_customerTextController; }
    TextController *documentText() { return &_documentTextController; }
    TextController *localFilter() { return &_localFilterController; }
    QVariant pendingDocStatus() const;
    QVariant pendingOrganizationId() const;
    bool pendingOnlyMyMovements() const { return _pendingCriteria.onlyMyMovements; }
    bool hasPinnedFilters() const { return _hasPinnedFilters; }
    QVariantList statusChoices() const;
    QVariantList organizationChoices() const;
    bool drawerOpen() const { return m_drawerOpen; }
    HistoryChipsModel *chips() { return &m_chips; }
    bool hasChips() const { return m_chips.rowCount() > 0; }

signals:
    void entriesChanged();
    void pagingChanged();
    void flagsChanged();
    void criteriaChanged();
    // the drawer's draft criteria and the pinned flag
    void draftChanged();
    void drawerChanged();
    // the chips, the chosen chip and the local text
    void chipsChanged();
    // the drawer's fields give up the keyboard focus
    void focusReleaseRequested();

private:
    // Opens the order's detail; a result true reloads the shown page from the server.
    QCoro::Task<void> _openOrderDetail(Json order);
    void setDrawerOpen(bool open);
    void connectSearch();
    void onLocalFilterEdited();
    // The visible entries and the chips, anew from the page and the local filter.
    void showVisibleEntries();

    void setFlags(bool loadingHistory, bool pageLoading, bool syncing);
    void showPage(int page, const UnifiedHistoryPage &shown);
    QCoro::Task<void> _convert(Json order);
    QCoro::Task<void> _complete(Json order);
    QCoro::Task<void> _refund(Json order);
    QCoro::Task<void> _creditMemo(Json order);
    // The return check of the refund and the credit memo: true when the action may go on;
    // otherwise it has shown why (and reloaded when a return exists).
    QCoro::Task<bool> _noActiveReturn(qint64 orderId, Json order);
    // The return check, then the credit-note question: true when the action may go on.
    QCoro::Task<bool> _returnCheckedAndConfirmed(qint64 orderId, Json order);
    void reload();

    HistoryEntriesModel m_model;
    HistoryChipsModel m_chips;
    bool m_drawerOpen = false;
    int m_listener = 0;
    int m_generation = 0;
    PageLifetime m_page{this};
};

// A row of the convert sheet: a document type the order can be copied into.
struct ConvertOption {
    std::optional<qint64> id;
    QString name;
};
// The order's "id" as an integer.
std::optional<qint64> orderIdOf(const Json &order);
// The document types of the convert sheet for the order, in the session's order: neither
// returns ("RM", the refund type) nor the order's own type.
std::vector<ConvertOption> convertOptions(const Json &order, const QString &fallbackName = {});
// Whether an action code changes the order on the server (held one at a time per order).
bool isStateChangingAction(const QString &code);

} // namespace velk
