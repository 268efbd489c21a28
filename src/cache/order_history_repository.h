#pragma once
// The client's on-disk cache of the order history: the pages the history list was given, per
// search criteria and page index, holding the ids of their orders and invoice-payment receipts,
// and those orders and receipts stored once each. Orders fetched and receipts made on this
// client go to the front of the matching first pages until the next server fetch.
#include "cache/booked_order.h"
#include "cache/change_notifier.h"
#include "cache/store_worker.h"
#include "cache/history_search_criteria.h"
#include "cache/invoice_payment_receipt.h"
#include "platform/box_store.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// One page of a server fetch of the history with the number of matching records on the server.
template<typename T>
struct PagedResult {
    std::vector<T> items;
    qint64 rowCount = 0;
};

// A stored page: its orders, each read from its stored record, its receipts and the count of the
// whole history, with the counts of orders and of receipts apart when they were stored.
struct CachedOrderHistoryPage {
    std::vector<BookedOrder> orders;
    std::vector<InvoicePaymentReceipt> receipts;
    qint64 totalCount = 0;
    std::optional<qint64> orderCount;
    std::optional<qint64> receiptCount;
};

class OrderHistoryRepository : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("order_history_cache_v1");
    // The most ids a first page keeps after an order or receipt was put at its front.
    static constexpr int kFirstPageLimit = 50;

    static OrderHistoryRepository &instance();
    explicit OrderHistoryRepository(QObject *parent = nullptr);

    QCoro::Task<void> initialize();
    // The program's end: the pages handed to the store's thread are stored, then the box is let
    // go (the next initialize opens it again).
    void close();
    bool isOpen() const { return _box != nullptr; }
    std::shared_ptr<Box> box() const { return _box; }

    // None when no page is stored or the stored one cannot be read. Read after the pages handed
    // to the store's thread: at once when none is outstanding, else on that thread.
    QCoro::Task<std::optional<CachedOrderHistoryPage>> readPage(HistorySearchCriteria criteria, int pageIndex);
    // Each order is stored as its record (an order without an id is left off the page). The
    // page is stored on the store's thread, through the box's second connection; every other
    // change of the box waits for the pages handed over before it. The listener `writer` (0:
    // none) is not called for this write: it shows the page it wrote.
    QCoro::Task<void> writePage(HistorySearchCriteria criteria, std::vector<BookedOrder> orders, int pageIndex,
                                std::vector<InvoicePaymentReceipt> receipts, qint64 totalCount,
                                std::optional<qint64> orderCount = std::nullopt,
                                std::optional<qint64> receiptCount = std::nullopt, int writer = 0);
    // Stores the order and lists it first on the matching first pages that do not list it yet.
    QCoro::Task<void> upsertOrder(BookedOrder order);
    // Stores the receipt and moves it to the front of the matching first pages; `organizationId`
    // is the organisation in which the payment was made.
    QCoro::Task<void> upsertReceipt(InvoicePaymentReceipt receipt, std::optional<qint64> organizationId);
    // Empties the box for every client.
    QCoro::Task<void> clearCache();
    QCoro::Task<std::optional<qint64>> cacheSizeBytes();

    static std::string orderKey(qint64 orderId);
    static std::string receiptKey(qint64 allocationId);
    static std::string pageKey(const HistorySearchCriteria &criteria, int pageIndex);
    // "page:" + the client namespace + ":": the beginning of every page key of the client.
    static std::string pageKeyPrefix();

    // Whether a new order or receipt belongs on a page of these criteria.
    static bool orderMatches(const BookedOrder &order, const HistorySearchCriteria &criteria);
    static bool receiptMatches(const InvoicePaymentReceipt &receipt, std::optional<qint64> organizationId,
                               const HistorySearchCriteria &criteria);

private:
    bool putOrderOnPages(const BookedOrder &order, qint64 orderId);
    bool putReceiptOnPages(const InvoicePaymentReceipt &receipt, std::optional<qint64> organizationId);
    // Waits until the pages handed to the store's thread are stored.
    QCoro::Task<void> storedPagesDone();
    // The store's thread: pages are read and written there, in the order they were asked for.
    StoreWorker &worker();

    std::unique_ptr<StoreWorker> m_worker; // made with the first page read or written
    int m_pagesHanded = 0;                 // pages handed to the store's thread, not yet written

    std::shared_ptr<Box> _box;
};

} // namespace velk
