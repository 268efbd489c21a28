/*
 * Drives a paged list that mixes orders and invoice-payment receipts. A load takes the drawer's
 * pending criteria, shows the page from memory or the repository when there is one, then fetches
 * it from the server and writes it back to both. Whatever the source, rows end up in _orders and
 * _receipts, and showVisibleEntries filters and merges them into the model the cards read. Loads
 * overlap freely: each takes a new generation number, and after a wait it goes on only if the
 * screen still stands and no newer load has begun. Row calls from QML check the row against the
 * current model and hand copies to the coroutines.
 */
#include "history/order_list_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "app/formatters.h"
#include "app/navigator.h"
#include "app/request_failure.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "cache/order_history_repository.h"
#include "history/order_history_query.h"
#include "order/active_return_checks.h"
#include "order/order_action_guard.h"
#include "platform/http.h"
#include "printing/print_format.h"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <set>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// Builds the map a menu entry is drawn from. The label stays a text key rather than translated
// text, and an action without a colour of its own gets an empty colour string, which the card
// reads as the main colour.
QVariantMap actionEntry(const QString &code)
{
    struct Look {
        const char16_t *label;
        const char16_t *icon;
        QColor color;
    };
    // The code and the label key are separate names: "convert" is labelled by "copyToNewDocument"
    // and "docComplete" by "complete". The table is built once, on the first call.
    static const std::map<QString, Look> looks{
        {u"printTicket"_s, {u"printTicket", u"print", QColor(0xFF4CAF50)}},
        {u"printGiftInvoice"_s, {u"giftInvoice", u"receipt", QColor(0xFFFF5722)}},
        {u"duplicate"_s, {u"duplicate", u"description", QColor()}},
        {u"convert"_s, {u"copyToNewDocument", u"swap", QColor(0xFF9C27B0)}},
        {u"docComplete"_s, {u"complete", u"check", QColor(0xFF4CAF50)}},
        {u"refund"_s, {u"refund", u"undo", QColor(0xFFF44336)}},
        {u"arc"_s, {u"arc", u"receipt", QColor(0xFFF44336)}},
    };
    // at() throws for a code missing from the table, so a new code returned by orderMenuActions
    // needs a row here too.
    const Look &look = looks.at(code);
    // name() drops the alpha byte: 0xFF4CAF50 becomes "#4caf50".
    return {{u"code"_s, code},
            {u"label"_s, QString::fromUtf16(look.label)},
            {u"icon"_s, QString::fromUtf16(look.icon)},
            {u"color"_s, look.color.isValid() ? look.color.name() : QString()}};
}

} // namespace

// --- the list model ---

HistoryEntriesModel::HistoryEntriesModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // An action starting or ending on an order enables or disables its entries. Only the busy
    // flag changes: the entries themselves stay, so an open or closing menu keeps its items.
    connect(&OrderActionGuard::instance(), &OrderActionGuard::busyChanged, this, [this] {
        // With no rows the last index would be row -1, so nothing is sent.
        if (!m_entries.empty())
            emit dataChanged(index(0), index(int(m_entries.size()) - 1), {ActionBusyRole});
    });
}

void HistoryEntriesModel::setEntries(std::vector<HistoryEntry> entries, bool isPOS)
{
    // The rows and the POS flag change inside one reset, because the actions of each order depend
    // on both; views then read every role again.
    beginResetModel();
    m_entries = std::move(entries);
    m_isPOS = isPOS;
    endResetModel();
}

int HistoryEntriesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QHash<int, QByteArray> HistoryEntriesModel::roleNames() const
{
    return {{KindRole, "kind"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {DateRole, "dateText"},
            {SubtotalRole, "subtotalText"},
            {TaxesRole, "taxesText"},
            {TotalRole, "totalText"},
            {DocTypeNameRole, "docTypeName"},
            {IsReturnRole, "isReturn"},
            {StatusTextRole, "statusText"},
            {StatusColorRole, "statusColor"},
            {StatusIconRole, "statusIcon"},
            {ActiveReturnRole, "activeReturn"},
            {ActiveReturnTextRole, "activeReturnText"},
            {ActionsRole, "actions"},
            {ActionBusyRole, "actionBusy"}};
}

QVariant HistoryEntriesModel::data(const QModelIndex &index, int role) const
{
    // A view may ask with an index from before a reset, so the row is checked against the current
    // size.
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_entries.size()))
        return {};
    const HistoryEntry &entry = m_entries[size_t(index.row())];
    // Every path of this switch returns, so the code below it deals with orders only. Roles that a
    // receipt has no value for still answer with an empty value of the fitting type.
    if (const auto *receipt = std::get_if<InvoicePaymentReceipt>(&entry)) {
        switch (role) {
        case KindRole: return u"receipt"_s;
        case TitleRole: return receipt->customerName;
        case SubtitleRole: return receipt->displayDocumentNo();
        case DateRole: return formatDateTimeUI(receipt->date);
        case TotalRole: return print::posMoney(receipt->totalApplied());
        case DocTypeNameRole: return QVariant();
        case IsReturnRole:
        case ActiveReturnRole:
        case ActionBusyRole: return false;
        case ActionsRole: return QVariantList();
        case SubtotalRole:
        case TaxesRole:
        case StatusTextRole:
        case StatusColorRole:
        case StatusIconRole:
        case ActiveReturnTextRole: return QString();
        default: return {};
        }
    }
    const BookedOrder &order = std::get<BookedOrder>(entry);
    const std::optional<QString> &docTypeName = order.docType().name;
    switch (role) {
    case KindRole: return u"order"_s;
    case TitleRole: return order.partner().name.value_or(QString());
    case SubtitleRole: return docTypeName.value_or(QString()) + u" #"_s + order.documentNo();
    case DateRole: return formatIdempiereDateUI(order.created());
    case SubtotalRole: return formatMoney(orderCardFigures(order).subtotal);
    case TaxesRole: return formatMoney(orderCardFigures(order).taxes);
    case TotalRole: return formatMoney(orderCardFigures(order).total);
    case DocTypeNameRole: return docTypeName ? QVariant(*docTypeName) : QVariant();
    case IsReturnRole: return order.isReturn();
    case StatusTextRole:
    case StatusColorRole:
    case StatusIconRole: {
        // An order without a status gives an empty string for all three status roles, which hides
        // the pill.
        if (order.docStatus().isEmpty())
            return QString();
        const DocStatusInfo info = docStatusInfo(order.docStatus());
        if (role == StatusColorRole)
            return info.color.isValid() ? info.color.name() : QString();
        if (role == StatusIconRole)
            return info.icon;
        // A status without a text key shows its raw code instead of an empty pill.
        return info.labelKey.isEmpty() ? info.code : uiText(info.labelKey);
    }
    case ActiveReturnRole: return orderCardActiveReturn(order);
    case ActiveReturnTextRole: return activeReturnLabel(order.hasCreditMemoInvoice());
    case ActionsRole: {
        QVariantList out;
        for (const QString &code : orderMenuActions(order, m_isPOS)) {
            QVariantMap entry = actionEntry(code);
            // The card uses this flag together with ActionBusyRole: while an action runs on the
            // order, only the entries that would change it are switched off, and the others stay
            // usable.
            entry.insert(u"changesOrder"_s, isStateChangingAction(code));
            out << entry;
        }
        return out;
    }
    case ActionBusyRole: {
        // An order without an id can't be looked up in the guard, so it counts as not busy.
        const auto orderId = order.id();
        return orderId && OrderActionGuard::instance().isBusy(*orderId);
    }
    default: return {};
    }
}

// --- the screen ---

OrderListPageState::OrderListPageState(QObject *parent)
    : QObject(parent)
{
    // The id is kept for two uses: to remove the listener when the route goes, and to name this
    // screen as the writer when a load stores its page.
    m_listener = OrderHistoryRepository::instance().addListener([this] { runDetached(_onHistoryCacheChanged()); });
    m_page.disposeWhenRouteGoes([this] { OrderHistoryRepository::instance().removeListener(m_listener); });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        _assignHistoryItems(m_model.entries());
    });
    connect(&_localFilterController, &TextController::textChanged, this, &OrderListPageState::onLocalFilterEdited);
    OrderListSearchScreen drawer;
    drawer.shown = [this] { return isShown(); };
    drawer.pageLoading = [this] { return _isPageLoading; };
    drawer.applied = [this] { return _appliedCriteria; };
    // A search from the drawer starts at the first page with the memory cache emptied, since a
    // page number of the old result means nothing in the new one.
    drawer.loadFirstPage = [this] { return _loadHistory(false, 0, true); };
    m_search = new OrderListSearch(std::move(drawer), this);
    OrderListActionsScreen screen;
    screen.shown = [this] { return isShown(); };
    // _page is read when the action asks for the reload, not here, so the page shown at that
    // moment is the one read again.
    screen.reloadPage = [this] { return _loadHistory(false, _page, true); };
    m_actions = new OrderListActions(std::move(screen), this);
    // Start-up runs once the route holding this state is on the stack.
    QTimer::singleShot(0, this, [this] { runDetached(_initializeHistory()); });
}

OrderListPageState::~OrderListPageState()
{
    m_page.dispose();
}

void OrderListPageState::handleBackRequest()
{
    if (m_search->drawerOpen()) {
        m_search->drawerDismissed();
        return;
    }
    // The dashboard as the menu opens it: a dashboard beneath is opened anew, never piled up.
    Navigator::instance().showAboveFirst(u"DashboardPage"_s, {}, true);
}

QCoro::Task<void> OrderListPageState::_initializeHistory()
{
    const Json organizations = UserData::organizations;
    const PinnedFiltersRead start = m_search->readStoredPinnedFilters(organizations);
    const HistorySearchCriteria &criteria = start.criteria;
    const bool pinned = start.pinned;
    if (!isShown())
        co_return;
    // The drawer receives its criteria before the load starts, because _loadHistory takes them
    // from the drawer through pending().
    m_search->start(criteria, pinned, organizations);
    emit criteriaChanged();
    co_await _loadHistory(true);
}

void OrderListPageState::setFlags(bool loadingHistory, bool pageLoading, bool syncing)
{
    _isLoadingHistory = loadingHistory;
    _isPageLoading = pageLoading;
    _isSyncing = syncing;
    emit flagsChanged();
    // The pager is told as well, since paging() takes _isPageLoading into account.
    emit pagingChanged();
}

void OrderListPageState::showPage(int page, const UnifiedHistoryPage &shown)
{
    // The page number and totals are set before the items: _assignHistoryItems ends in
    // pagingChanged, and its receivers read all of them through paging().
    _page = page;
    _totalCount = shown.totalCount;
    m_orderCount = shown.orderCount;
    m_receiptCount = shown.receiptCount;
    _assignHistoryItems(shown.items);
}

void OrderListPageState::_assignHistoryItems(const std::vector<HistoryEntry> &items)
{
    // The mixed page is split by kind because the filters, the chips and the pager treat orders
    // and receipts apart; _getUnifiedHistory merges them again for display.
    std::vector<BookedOrder> orders;
    std::vector<InvoicePaymentReceipt> receipts;
    for (const HistoryEntry &e : items) {
        if (const auto *r = std::get_if<InvoicePaymentReceipt>(&e))
            receipts.push_back(*r);
        else
            orders.push_back(std::get<BookedOrder>(e));
    }
    _orders = std::move(orders);
    _receipts = std::move(receipts);
    showVisibleEntries();
}

std::vector<HistoryEntry> OrderListPageState::_getUnifiedHistory() const
{
    if (_localFilterText.isEmpty() && !_docTypeFilter)
        return mergeHistoryEntries(_orders, _receipts); // nothing filtered: no copy to filter
    return mergeHistoryEntries(_getFilteredOrders(), _getFilteredReceipts());
}

QCoro::Task<void> OrderListPageState::_loadHistory(bool initialLoad, int page, bool resetCache)
{
    // The coroutine can outlive the screen, so the pointer is tested before any member is read
    // after a wait.
    QPointer<OrderListPageState> self(this);
    // Makes every earlier load stale. If load 4 is waiting when the user turns the page, load 5
    // begins; load 4 then resumes, finds 4 is not 5 and ends without touching rows or flags, which
    // belong to load 5.
    const int generation = ++m_generation;
    // The order matters: stillShown is asked first, so m_generation is not read from a screen that
    // is gone.
    const auto current = [&] { return stillShown(self) && generation == m_generation; };
    // A copy, so that edits in the drawer during the waits can't mix two sets of criteria in one
    // load.
    const HistorySearchCriteria criteria = m_search->pending();
    bool shown = false;

    // Pages of other criteria never stay beside this load's.
    if (resetCache || criteria != _appliedCriteria)
        _pageCache.clear();
    // A hit here means the criteria equal _appliedCriteria, as the cache was emptied otherwise;
    // that is why this branch leaves _appliedCriteria alone.
    if (!resetCache && _pageCache.count(page)) {
        showPage(page, _pageCache[page]);
        _isLoadingHistory = false;
        shown = true;
    } else {
        // resetCache empties only the memory cache, so a stored page may still show here until the
        // server's page replaces it.
        std::optional<CachedOrderHistoryPage> stored;
        try {
            stored = co_await OrderHistoryRepository::instance().readPage(criteria, page);
        } catch (const std::exception &) {
            stored.reset(); // an unreadable stored page counts as none
        }
        if (!current())
            co_return;
        if (stored) {
            UnifiedHistoryPage p{mergeHistoryEntries(stored->orders, stored->receipts), stored->totalCount,
                                 stored->orderCount, stored->receiptCount};
            _pageCache[page] = std::move(p);
            _appliedCriteria = criteria;
            showPage(page, _pageCache[page]);
            _isLoadingHistory = false;
            shown = true;
            emit criteriaChanged();
        }
    }
    // With a page already on screen the flags become (false, false, true), a quiet sync. With
    // none, the first load gives (true, false, false) and a later one (true, true, false).
    setFlags(!shown, initialLoad ? false : !shown, shown);

    try {
        // Both tasks are created before either is awaited, so the second request need not wait for
        // the first one's answer. The row offset is the page times the page size, so page 0 starts
        // at row 0.
        auto ordersTask = fetchOrdersPage(criteria, page * kHistoryPageSize);
        auto receiptsTask = fetchInvoicePaymentReceiptsPage(criteria, page * kHistoryPageSize);
        // Both end before the load goes on or fails.
        std::exception_ptr failure;
        PagedResult<BookedOrder> orders;
        PagedResult<InvoicePaymentReceipt> receipts;
        try {
            orders = co_await std::move(ordersTask);
        } catch (...) {
            // The failure is kept rather than thrown, so the receipts are still awaited; when both
            // fail, the first failure is the one reported.
            failure = std::current_exception();
        }
        try {
            receipts = co_await std::move(receiptsTask);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        // Tested before the failure is rethrown: a stale load ends silently, whether it worked or
        // not.
        if (!current())
            co_return;
        if (failure)
            std::rethrow_exception(failure);

        // The active-return marks are an extra. If asking for them fails, a warning is logged, the
        // set is emptied and the page still loads, with no order marked.
        std::set<qint64> returned;
        try {
            returned = co_await fetchActiveReturnOrderIds(orders.items);
        } catch (const std::exception &e) {
            CurrentLogMessage::add(u"No se pudo enriquecer el historial con devoluciones: "_s + QString::fromUtf8(e.what()),
                                   u"fetchActiveReturnOrderIds"_s, u"WARNING"_s);
            returned.clear();
        }
        if (!current())
            co_return;
        // With 7 as the only returned id, order 7 is marked true and order 9 false. This runs
        // before the merge and the write, so the shown and the stored page carry the same marks.
        for (BookedOrder &order : orders.items) {
            const std::optional<qint64> id = order.id();
            order.markActiveReturn(id && returned.count(*id) > 0);
        }

        // Built before orders.items is moved into the store. The total is the sum of both kinds:
        // 12 orders and 5 receipts give 17.
        UnifiedHistoryPage fetched{mergeHistoryEntries(orders.items, receipts.items),
                                   orders.rowCount + receipts.rowCount, orders.rowCount, receipts.rowCount};
        // The screen shows the page it writes: the store's notice of this write is not for it.
        co_await OrderHistoryRepository::instance().writePage(criteria, std::move(orders.items), page, receipts.items,
                                                              fetched.totalCount, orders.rowCount, receipts.rowCount,
                                                              m_listener);
        if (!current())
            co_return;
        _pageCache[page] = std::move(fetched);
        _appliedCriteria = criteria;
        showPage(page, _pageCache[page]);
        setFlags(false, false, false);
        emit criteriaChanged();
    } catch (const std::exception &e) {
        if (!current())
            co_return;
        // showPage was not called for the failed answer, so the rows, page number and applied
        // criteria from before stay in place.
        setFlags(false, false, false);
        // A failure is told only when this load had nothing to show; with a cached page on screen
        // it passes silently.
        if (!shown)
            ToastMessage::show(fillPlaceholders(uiText(u"historyUpdateError"_s), {{u"error"_s, requestFailureText(e)}}),
                               ToastType::failure);
    }
}

QCoro::Task<void> OrderListPageState::_refreshHistory()
{
    // A refresh is ignored while any load runs, rather than queued.
    if (_isLoadingHistory || _isPageLoading || _isSyncing)
        co_return;
    QPointer<OrderListPageState> self(this);
    _isRefreshing = true;
    emit flagsChanged();
    // Without resetCache, a remembered first page shows at once and the server's page then
    // replaces it.
    co_await _loadHistory(false, 0);
    if (stillShown(self)) {
        _isRefreshing = false;
        emit flagsChanged();
    }
}

QCoro::Task<void> OrderListPageState::_onHistoryCacheChanged()
{
    // Shows the stored page again after another writer changed the store, without asking the
    // server. The criteria and page are noted first, to tell after the wait whether the screen
    // still shows the same thing.
    QPointer<OrderListPageState> self(this);
    const HistorySearchCriteria criteria = _appliedCriteria;
    const int page = _page;
    std::optional<CachedOrderHistoryPage> stored;
    try {
        stored = co_await OrderHistoryRepository::instance().readPage(criteria, page);
    } catch (const std::exception &) {
        co_return;
    }
    // The stored page is dropped if the user has moved to another page or other criteria
    // meanwhile, or if a page load is running, which will bring its own rows.
    if (!stillShown(self) || !stored || _isPageLoading || !(_appliedCriteria == criteria) || _page != page)
        co_return;
    UnifiedHistoryPage p{mergeHistoryEntries(stored->orders, stored->receipts), stored->totalCount,
                         stored->orderCount, stored->receiptCount};
    // The totals are taken before p is moved into the cache, and the items are then read from
    // their new place there.
    _totalCount = p.totalCount;
    m_orderCount = p.orderCount;
    m_receiptCount = p.receiptCount;
    _pageCache[page] = std::move(p);
    _assignHistoryItems(_pageCache[page].items);
}

QCoro::Task<void> OrderListPageState::_openOrderDetail(BookedOrder order)
{
    QPointer<OrderListPageState> self(this);
    QVariantMap args;
    // The screen's argument carries the record whole, as the detail reads it back.
    args.insert(u"order"_s, toVariant(order.record()));
    // Waits here until the detail page closes and hands back its result.
    const QVariant result = co_await Navigator::instance().push(u"OrderDetailPage"_s, args);
    if (!stillShown(self))
        co_return;
    // The type is tested first because toBool() also turns other values, such as the number 1,
    // into true.
    if (result.metaType().id() == QMetaType::Bool && result.toBool())
        runDetached(_loadHistory(false, _page, true));
}

std::vector<BookedOrder> OrderListPageState::_getFilteredOrders() const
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
    // The chips come from the whole page, not the filtered rows, so choosing one doesn't make the
    // others vanish.
    m_chips.setChips(localFilterChips(_orders, _receipts, _docTypeFilter), _docTypeFilter);
    emit entriesChanged();
    emit pagingChanged();
    emit chipsChanged();
}

void OrderListPageState::onLocalFilterEdited()
{
    // Edits that don't change the filter stop here: "Ana" and "ana " both become "ana", and the
    // list is not reset for them.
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
    // The "all" chip and an unchosen chip both clear the filter. The value is taken before
    // showVisibleEntries rebuilds the chips, after which the chip reference must not be used.
    _docTypeFilter = chip.kind == HistoryChip::Kind::All || !selected ? std::nullopt : chip.value();
    showVisibleEntries();
}

HistoryPaging OrderListPageState::paging() const
{
    // The row counts passed are those of the unfiltered page, so a local filter doesn't alter the
    // paging.
    return historyPaging(_page, HistoryTotals{_totalCount, m_orderCount, m_receiptCount}, int(_orders.size()),
                         int(_receipts.size()), _isPageLoading);
}

QString OrderListPageState::rangeText() const
{
    const bool filtered = !_localFilterText.isEmpty() || _docTypeFilter.has_value();
    // Both counts are passed: if a filter leaves 3 rows of a page of 20, the text is made from 3
    // visible and 20 loaded.
    return historyRangeText(paging(), _totalCount, m_model.rowCount(), int(_orders.size() + _receipts.size()),
                            filtered);
}

bool OrderListPageState::canAddOrder() const
{
    return POS::salesDocTypeId.has_value();
}

void OrderListPageState::previousPage()
{
    // Checked here as well as in the property, so a call made when there is no earlier page does
    // nothing.
    if (canPrevious())
        runDetached(_loadHistory(false, _page - 1));
}

void OrderListPageState::nextPage()
{
    if (canNext())
        runDetached(_loadHistory(false, _page + 1));
}

void OrderListPageState::refresh()
{
    runDetached(_refreshHistory());
}

void OrderListPageState::openEntry(int row)
{
    const auto &entries = m_model.entries();
    if (row < 0 || row >= int(entries.size()))
        return;
    if (const auto *receipt = std::get_if<InvoicePaymentReceipt>(&entries[size_t(row)])) {
        // A receipt's page is opened without waiting for a result, so closing it triggers no
        // reload.
        Navigator::instance().open(u"InvoicePaymentDetailsPage"_s, {{u"receipt"_s, toVariant(receipt->toJson())}});
        return;
    }
    // The order is passed by value: the model may be reset while the detail is open, which would
    // leave a reference to the row dangling.
    runDetached(_openOrderDetail(std::get<BookedOrder>(entries[size_t(row)])));
}

void OrderListPageState::chooseAction(int row, const QString &action)
{
    const auto &entries = m_model.entries();
    // Receipts have no menu actions, so their rows are turned away along with rows out of range.
    if (row < 0 || row >= int(entries.size()) || !std::holds_alternative<BookedOrder>(entries[size_t(row)]))
        return;
    runDetached(m_actions->run(action, std::get<BookedOrder>(entries[size_t(row)])));
}

void OrderListPageState::printReceipt(int row)
{
    const auto &entries = m_model.entries();
    if (row < 0 || row >= int(entries.size()))
        return;
    // The mirror of chooseAction: only receipt rows print here, and an order row is ignored.
    if (const auto *receipt = std::get_if<InvoicePaymentReceipt>(&entries[size_t(row)]))
        runDetached(m_actions->printReceipt(*receipt));
}

void OrderListPageState::addOrder()
{
    if (!POS::salesDocTypeId)
        return;
    // The new document opens as a refund only for the sub type "RM"; a missing sub type compares
    // as empty and gives false.
    QVariantMap args{{u"isRefund"_s, POS::salesDocSubTypeSO.value_or(QString()) == u"RM"_s},
                     {u"doctypeID"_s, *POS::salesDocTypeId}};
    // The name is left out of the arguments when the session has none, rather than sent empty.
    if (POS::salesDocTypeName)
        args.insert(u"orderName"_s, *POS::salesDocTypeName);
    Navigator::instance().open(u"OrderNewPage"_s, args);
}

} // namespace velk
