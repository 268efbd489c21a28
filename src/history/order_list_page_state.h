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
#include "history/order_list_actions.h"
#include "history/order_list_search.h"
#include "cache/invoice_payment_receipt.h"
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
        ActiveReturnTextRole,        // what the active-return mark says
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
    // the search drawer: its draft, the pinned filters
    Q_PROPERTY(OrderListSearch *search READ search CONSTANT)
    // the local filter of the shown page
    Q_PROPERTY(TextController *localFilter READ localFilter CONSTANT)
    Q_PROPERTY(HistoryChipsModel *chips READ chips CONSTANT)
    Q_PROPERTY(bool hasChips READ hasChips NOTIFY chipsChanged)
public:
    explicit OrderListPageState(QObject *parent = nullptr);
    ~OrderListPageState() override;

private:
    friend struct OrderListPageStateTestAccess;
    // --- the screen's fields ---
    std::vector<BookedOrder> _orders;
    std::vector<InvoicePaymentReceipt> _receipts;
    bool _isLoadingHistory = true;
    bool _isPageLoading = false;
    bool _isSyncing = false;
    bool _isRefreshing = false;
    std::optional<QString> _docTypeFilter;
    HistorySearchCriteria _appliedCriteria;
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
    // The actions of the order cards' menus and the receipt cards' printer button.
    OrderListActions *actions() const { return m_actions; }
    bool isShown() const { return m_page.isShown(); }

    // The shell's back request: an open search drawer closes (its edits stay pending);
    // otherwise the dashboard replaces the screen.
    void handleBackRequest() override;

    // --- the search drawer (order_list_search.h) and the local filter ---
    OrderListSearch *search() const { return m_search; }
    std::vector<BookedOrder> _getFilteredOrders() const;
    std::vector<InvoicePaymentReceipt> _getFilteredReceipts() const;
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
    TextController *localFilter() { return &_localFilterController; }
    HistoryChipsModel *chips() { return &m_chips; }
    bool hasChips() const { return m_chips.rowCount() > 0; }

signals:
    void entriesChanged();
    void pagingChanged();
    void flagsChanged();
    void criteriaChanged();
    // the chips, the chosen chip and the local text
    void chipsChanged();

private:
    // Opens the order's detail; a result true reloads the shown page from the server.
    QCoro::Task<void> _openOrderDetail(BookedOrder order);
    void onLocalFilterEdited();
    // The visible entries and the chips, anew from the page and the local filter.
    void showVisibleEntries();

    void setFlags(bool loadingHistory, bool pageLoading, bool syncing);
    void showPage(int page, const UnifiedHistoryPage &shown);

    HistoryEntriesModel m_model;
    HistoryChipsModel m_chips;
    int m_listener = 0;
    int m_generation = 0;
    OrderListSearch *m_search = nullptr;
    OrderListActions *m_actions = nullptr;
    PageLifetime m_page{this};
};

} // namespace velk
