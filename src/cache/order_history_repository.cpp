/*
 * Stores pages of the order history in a box. Orders and receipts have entries of their own, and a
 * page entry holds its criteria, its counts and the ids that lead to them, so a renewed record
 * shows on the pages listing it. Whole pages are written on a worker's thread through another
 * connection; single orders and receipts are put in directly, once the pages handed over are done.
 * Pages of the earlier layout, with records embedded, can still be read and are converted when a
 * new record goes on them. Public operations open the box first and check after waits that the
 * object still lives.
 */
#include "cache/order_history_repository.h"

#include "api/session.h"
#include "cache/cache_support.h"
#include "cache/product_repository.h"

#include <QPointer>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// An id or count as stored: an integer, a number's integer part, a reference's "id" or a
// decimal text; none otherwise.
std::optional<qint64> toInt(const Json *v)
{
    return v ? jsonRefId(*v) : std::nullopt;
}

// The list member, which may be absent or null (none); another type fails the read.
const Json *listMember(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    if (!m || m->is_null())
        return nullptr;
    // readStoredPage catches this and answers as if the page were not stored.
    if (!m->is_array())
        throw std::runtime_error(std::string(key) + " is not a list");
    return m;
}

// The converted entries of an id list; those that do not convert are dropped.
std::vector<qint64> idsIn(const Json *list)
{
    std::vector<qint64> ids;
    if (!list || !list->is_array())
        return ids;
    for (const auto &v : *list) {
        if (const auto id = jsonRefId(v))
            ids.push_back(*id);
    }
    return ids;
}

// The ids of the objects of an embedded list, each read by `idOf`.
template<typename IdOf>
std::vector<qint64> embeddedIds(const Json &page, std::string_view key, IdOf idOf)
{
    // Unlike listMember, a member of another type counts as an empty list here instead of failing,
    // so one odd page does not stop an order or receipt from being put on the others.
    std::vector<qint64> ids;
    const Json *list = member(page, key);
    if (!list || !list->is_array())
        return ids;
    for (const auto &entry : *list) {
        if (!entry.is_object())
            continue;
        if (const auto id = idOf(entry))
            ids.push_back(*id);
    }
    return ids;
}

std::optional<qint64> allocationIdOf(const Json &receipt)
{
    return toInt(member(receipt, "allocationId"));
}

Json idList(const std::vector<qint64> &ids)
{
    Json out = Json::array();
    for (qint64 id : ids)
        out.push_back(id);
    return out;
}

QString folded(const QString &text)
{
    return text.trimmed().toLower();
}

// True when the criteria text is blank or the haystack holds it, both trimmed and lower-cased.
bool textMatches(const QString &haystack, const QString &criteriaText)
{
    const QString needle = folded(criteriaText);
    // Any part of the text will do: "102" finds "FV-1020".
    return needle.isEmpty() || folded(haystack).contains(needle);
}

// The page's criteria; the empty criteria when it holds none.
HistorySearchCriteria criteriaOf(const Json &page)
{
    const Json *criteria = member(page, "criteria");
    return criteria && criteria->is_object() ? HistorySearchCriteria::fromJson(*criteria) : HistorySearchCriteria();
}

bool isFirstPage(const Json &page)
{
    // A page without a readable index gives none, which does not equal 0, so it is not taken for a
    // first page.
    return toInt(member(page, "pageIndex")) == 0;
}

// The id at the front, the list cut to the limit.
void putFirst(std::vector<qint64> &ids, qint64 id)
{
    // The id must not be in the list yet: the callers leave early or erase it first. On a full
    // list the last id falls off, but its record stays under its own key.
    ids.insert(ids.begin(), id);
    if (ids.size() > size_t(OrderHistoryRepository::kFirstPageLimit))
        ids.resize(OrderHistoryRepository::kFirstPageLimit);
}

// One more order ("orderCount") or receipt ("receiptCount") on the page: the total and, when the
// page keeps it, that kind's count.
void countOneMore(Json &page, const char *kindCount)
{
    // A missing total counts from 0 and becomes 1. A missing kind count stays missing, because
    // starting it at 1 would hide the entries already on the page.
    page["totalCount"] = toInt(member(page, "totalCount")).value_or(0) + 1;
    if (const auto count = toInt(member(page, kindCount)))
        page[kindCount] = *count + 1;
}

// Before a page of the earlier layout drops its embedded list, the entries it alone held are
// stored under their own keys, so that its id list still finds them.
template<typename IdOf, typename KeyOf>
void keepEmbedded(Box &box, const Json &page, std::string_view key, IdOf idOf, KeyOf keyOf)
{
    const Json *list = member(page, key);
    if (!list || !list->is_array())
        return;
    for (const auto &entry : *list) {
        if (!entry.is_object())
            continue;
        const auto id = idOf(entry);
        if (!id)
            continue;
        const std::string entryKey = keyOf(*id);
        // A record already stored wins over the embedded copy. upsertReceipt, for one, has just
        // stored the new receipt, and the page's older copy must not replace it.
        if (!box.contains(entryKey))
            box.put(entryKey, entry);
    }
}

// Every page entry of the client, read before any of them is written back.
std::vector<std::pair<std::string, Json>> clientPages(const Box &box)
{
    std::vector<std::pair<std::string, Json>> pages;
    box.forEach(
        [&](std::string_view key, std::string_view value, std::optional<qint64>) {
            // An entry that does not parse to an object is passed over and stays in the box as it
            // is.
            Json page = parseJsonOrDiscarded(value);
            if (page.is_object())
                pages.emplace_back(std::string(key), std::move(page));
        },
        OrderHistoryRepository::pageKeyPrefix());
    return pages;
}

} // namespace

OrderHistoryRepository &OrderHistoryRepository::instance()
{
    static auto *repository = new OrderHistoryRepository();
    return *repository;
}

OrderHistoryRepository::OrderHistoryRepository(QObject *parent)
    : QObject(parent)
{
}

namespace {

// The beginning of the client's order and receipt keys: the key is it and the id.
std::string orderKeyPrefix()
{
    return ustr(u"order:"_s + clientNamespace() + u':');
}

std::string receiptKeyPrefix()
{
    return ustr(u"receipt:"_s + clientNamespace() + u':');
}

} // namespace

std::string OrderHistoryRepository::orderKey(qint64 orderId)
{
    return orderKeyPrefix() + std::to_string(orderId);
}

std::string OrderHistoryRepository::receiptKey(qint64 allocationId)
{
    return receiptKeyPrefix() + std::to_string(allocationId);
}

std::string OrderHistoryRepository::pageKeyPrefix()
{
    // The closing ':' belongs to the prefix: without it the pages of a namespace "1" would take in
    // those of "12".
    return ustr(u"page:"_s + clientNamespace() + u':');
}

std::string OrderHistoryRepository::pageKey(const HistorySearchCriteria &criteria, int pageIndex)
{
    // The criteria's key has no ':' in its alphabet, so the index after the last one stands apart.
    // Criteria that compare equal lead to the same page.
    return pageKeyPrefix() + ustr(criteria.criteriaKey()) + ':' + std::to_string(pageIndex);
}

QCoro::Task<void> OrderHistoryRepository::initialize()
{
    // Opens the box once; after close() the next operation opens it again.
    if (!_box)
        _box = BoxStore::open(kBoxName);
    co_return;
}

// --- reading ---

namespace {

// Where a page is read: its key and the beginnings of its orders' and receipts' keys (the
// client's), taken on the window's thread.
struct PageRead {
    std::string key;
    std::string orderKeyPrefix;
    std::string receiptKeyPrefix;
};

std::optional<CachedOrderHistoryPage> readStoredPage(Box &box, const PageRead &read)
{
    const auto entry = box.get(read.key);
    // A page never stored and an entry that is no object both read as no page.
    if (!entry || !entry->is_object())
        return std::nullopt;
    try {
        CachedOrderHistoryPage page;
        box.transaction([&] { // one file lock for all the reads
            const std::vector<qint64> orderIds = idsIn(listMember(*entry, "orderIds"));
            const std::vector<qint64> receiptIds = idsIn(listMember(*entry, "receiptIds"));
            // The embedded list is used only when the id list yields nothing. A page of the
            // present layout without orders has no "orders" member either, and so comes out empty.
            if (!orderIds.empty()) {
                for (qint64 id : orderIds) {
                    // An id whose record is gone or unusable is left out, so the page may hold
                    // fewer orders than its counts say.
                    auto order = box.get(read.orderKeyPrefix + std::to_string(id));
                    if (order && order->is_object())
                        page.orders.emplace_back(std::move(*order));
                }
            } else if (const Json *orders = listMember(*entry, "orders")) {
                for (const auto &order : *orders) {
                    if (order.is_object())
                        page.orders.emplace_back(order);
                }
            }
            if (!receiptIds.empty()) {
                for (qint64 id : receiptIds) {
                    const auto receipt = box.get(read.receiptKeyPrefix + std::to_string(id));
                    if (receipt && receipt->is_object())
                        page.receipts.push_back(InvoicePaymentReceipt::fromJson(*receipt));
                }
            } else if (const Json *receipts = listMember(*entry, "receipts")) {
                for (const auto &receipt : *receipts) {
                    if (receipt.is_object())
                        page.receipts.push_back(InvoicePaymentReceipt::fromJson(receipt));
                }
            }
            // A missing total reads as 0, while the two kind counts stay none, so the reader can
            // tell "not kept" from zero.
            page.totalCount = toInt(member(*entry, "totalCount")).value_or(0);
            page.orderCount = toInt(member(*entry, "orderCount"));
            page.receiptCount = toInt(member(*entry, "receiptCount"));
        });
        return page;
    } catch (const std::exception &) {
        // The half-filled page is dropped: the caller gets a whole page or none.
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<std::optional<CachedOrderHistoryPage>> OrderHistoryRepository::readPage(HistorySearchCriteria criteria,
                                                                                   int pageIndex)
{
    // Taken before the first wait, while the object surely exists. After each wait it tells
    // whether the members may still be touched.
    QPointer<OrderHistoryRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    PageRead read{pageKey(criteria, pageIndex), orderKeyPrefix(), receiptKeyPrefix()};
    // With no page handed to the store's thread still being written, read here at once (a screen
    // opening shows its stored page in its first frame); else there, after them, through its own
    // connection.
    if (m_pagesHanded == 0)
        co_return readStoredPage(*_box, read);
    // The work holds the box itself, so close() in the meantime does not take it away from under
    // the read.
    std::shared_ptr<Box> box = _box;
    std::function<std::optional<CachedOrderHistoryPage>()> work = [box, read = std::move(read)] {
        return readStoredPage(box->otherConnection(), read);
    };
    std::optional<CachedOrderHistoryPage> page = co_await worker().run(std::move(work));
    ensureAlive(self);
    co_return page;
}

// --- writing ---

namespace {

// A page as the store's thread writes it: its key and entry, and each order's and receipt's key
// with its record; all made on the window's thread.
struct PageWrite {
    std::string key;
    Json entry;
    std::vector<std::pair<std::string, const Json *>> orders; // records held by `held`
    std::vector<std::pair<std::string, Json>> receipts;
    // Owns the records `orders` points to, so it must not be changed once those pointers are
    // taken.
    std::vector<BookedOrder> held;
};

struct PageWritten {
    bool changed = false;
    bool replacedEarlierLayout = false;
};

PageWritten storePage(Box &box, const PageWrite &page)
{
    PageWritten written;
    box.transaction([&] {
        // Read before anything is written, because the last put replaces the entry whose layout is
        // tested here.
        const auto previous = box.get(page.key);
        written.replacedEarlierLayout = previous && previous->is_object()
            && (previous->contains("orders") || previous->contains("receipts"));
        // putIfChanged stands left of the ||, as do the calls below: the other way round, the
        // first change would keep the remaining records from being written.
        for (const auto &[key, record] : page.orders)
            written.changed = putIfChanged(box, key, *record) || written.changed;
        for (const auto &[key, record] : page.receipts)
            written.changed = putIfChanged(box, key, record) || written.changed;
        written.changed = putIfChanged(box, page.key, page.entry) || written.changed;
    });
    // An entry of the earlier layout held whole records, so replacing it by ids leaves room to
    // give back. This comes after the transaction has ended.
    if (written.replacedEarlierLayout)
        box.compact();
    return written;
}

} // namespace

QCoro::Task<void> OrderHistoryRepository::writePage(HistorySearchCriteria criteria, std::vector<BookedOrder> orders,
                                                    int pageIndex, std::vector<InvoicePaymentReceipt> receipts,
                                                    qint64 totalCount, std::optional<qint64> orderCount,
                                                    std::optional<qint64> receiptCount, int writer)
{
    QPointer<OrderHistoryRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    // Shared because std::function copies what it captures: the copies then refer to one
    // PageWrite, and the record pointers in it stay good.
    auto page = std::make_shared<PageWrite>();
    page->key = pageKey(criteria, pageIndex);
    page->held = std::move(orders);
    std::vector<qint64> orderIds;
    for (const BookedOrder &order : page->held) {
        // An order without an id can have neither a key nor a place in the id list, so it is left
        // out of the page; the totals are stored as given.
        const auto id = order.id();
        if (!id)
            continue;
        orderIds.push_back(*id);
        page->orders.emplace_back(orderKey(*id), &order.record());
    }
    std::vector<qint64> receiptIds;
    for (const auto &receipt : receipts) {
        receiptIds.push_back(receipt.allocationId);
        page->receipts.emplace_back(receiptKey(receipt.allocationId), receipt.toJson());
    }
    Json &entry = page->entry;
    entry = Json::object();
    entry["criteria"] = criteria.toJson();
    entry["pageIndex"] = pageIndex;
    entry["totalCount"] = totalCount;
    // the pager pages orders and receipts apart; only given together, both are stored
    if (orderCount && receiptCount) {
        entry["orderCount"] = *orderCount;
        entry["receiptCount"] = *receiptCount;
    }
    entry["orderIds"] = idList(orderIds);
    entry["receiptIds"] = idList(receiptIds);
    // The store's thread writes through a connection of its own, opened there; the box stays
    // alive until it is done.
    std::shared_ptr<Box> box = _box;
    std::function<PageWritten()> work = [box, page] { return storePage(box->otherConnection(), *page); };
    // Counted before the work is handed over, so that a readPage from here on queues behind it
    // instead of reading the old page directly.
    ++m_pagesHanded;
    PageWritten written;
    try {
        written = co_await worker().run(std::move(work));
    } catch (...) {
        // The object may have gone during the wait; the count is taken back only if it is still
        // there, and the failure goes on to the caller either way.
        if (self)
            --m_pagesHanded;
        throw;
    }
    // Must stand before the count is touched, since that is a member of an object that may be
    // gone.
    ensureAlive(self);
    --m_pagesHanded;
    // Storing a page equal to the stored one changes no entry, and listeners are not told.
    if (written.changed)
        notifyListeners(writer);
}

// Waits by queueing an empty job behind the pages handed over, which relies on the worker running
// its jobs in order. Without it, a page still queued could later overwrite the one an order was
// just put on, and the order would vanish from it.
QCoro::Task<void> OrderHistoryRepository::storedPagesDone()
{
    // No worker means no page has been handed over since the start or the last close().
    if (!m_worker)
        co_return;
    QPointer<OrderHistoryRepository> self(this);
    std::function<bool()> done = [] { return true; };
    co_await m_worker->run(std::move(done));
    ensureAlive(self);
}

StoreWorker &OrderHistoryRepository::worker()
{
    if (!m_worker)
        m_worker = std::make_unique<StoreWorker>();
    return *m_worker;
}

void OrderHistoryRepository::close()
{
    // Both are made anew on demand, by worker() and initialize(). A job already handed over keeps
    // its own hold on the box.
    m_worker.reset();
    _box.reset();
}

// Brings the client's pages up to date with an order whose own record is already stored; runs
// inside the caller's transaction. Returns whether any page changed.
bool OrderHistoryRepository::putOrderOnPages(const BookedOrder &order, qint64 orderId)
{
    bool changed = false;
    for (auto &[key, page] : clientPages(*_box)) {
        const bool hasIdList = page.contains("orderIds");
        Json *embedded = page.contains("orders") ? &page["orders"] : nullptr;
        // A page of the earlier layout shows its embedded copy, not the stored record, so the copy
        // is replaced in place. This applies to later pages too, and keeps position, counts and
        // layout.
        if (!hasIdList && embedded && embedded->is_array()) {
            const auto listed = std::find_if(embedded->begin(), embedded->end(), [&](const Json &entry) {
                return entry.is_object() && BookedOrder::idOf(entry) == orderId;
            });
            if (listed != embedded->end()) {
                *listed = order.record();
                changed = putIfChanged(*_box, key, page) || changed;
                continue;
            }
        }
        // The ids come from the embedded list when the page has no id list to convert, so the
        // conversion below keeps the orders it already showed.
        std::vector<qint64> ids = idsIn(member(page, "orderIds"));
        if (ids.empty())
            ids = embeddedIds(page, "orders", &BookedOrder::idOf);
        if (std::find(ids.begin(), ids.end(), orderId) != ids.end())
            continue; // its record is already current
        // A new order goes in front, so only first pages take it; the stored later pages are not
        // shifted.
        if (!isFirstPage(page) || !orderMatches(order, criteriaOf(page)))
            continue;
        // With ids [7, 5] and a total of 2, order 9 gives [9, 7, 5] and a total of 3.
        putFirst(ids, orderId);
        countOneMore(page, "orderCount");
        // Must come before the erase below, which drops the embedded records.
        keepEmbedded(*_box, page, "orders", &BookedOrder::idOf, &OrderHistoryRepository::orderKey);
        page["orderIds"] = idList(ids);
        page.erase("orders");
        changed = putIfChanged(*_box, key, page) || changed;
    }
    return changed;
}

QCoro::Task<void> OrderHistoryRepository::upsertOrder(BookedOrder order)
{
    QPointer<OrderHistoryRepository> self(this);
    // From here on the page entries can be read and changed on this connection without a queued
    // page overwriting the result.
    co_await storedPagesDone();
    co_await initialize();
    ensureAlive(self);
    const auto orderId = order.id();
    if (!orderId)
        co_return;
    bool changed = false;
    // One transaction for the record and the pages, so that no page is left listing an order whose
    // record was not stored.
    _box->transaction([&] {
        changed = putIfChanged(*_box, orderKey(*orderId), order.record());
        changed = putOrderOnPages(order, *orderId) || changed;
    });
    if (changed)
        notifyListeners();
}

// Puts a receipt at the front of the matching first pages. One already listed moves up without
// being counted again: receipt 8 turns [4, 8, 3] into [8, 4, 3] with the counts as they were,
// while receipt 6 gives [6, 4, 8, 3] and one more in the total.
bool OrderHistoryRepository::putReceiptOnPages(const InvoicePaymentReceipt &receipt,
                                               std::optional<qint64> organizationId)
{
    bool changed = false;
    for (auto &[key, page] : clientPages(*_box)) {
        if (!isFirstPage(page) || !receiptMatches(receipt, organizationId, criteriaOf(page)))
            continue;
        std::vector<qint64> ids = idsIn(member(page, "receiptIds"));
        if (ids.empty())
            ids = embeddedIds(page, "receipts", allocationIdOf);
        const auto listed = std::find(ids.begin(), ids.end(), receipt.allocationId);
        // Kept in a variable because the erase below makes `listed` invalid, and the count is
        // settled only afterwards.
        const bool isNew = listed == ids.end();
        if (!isNew)
            ids.erase(listed);
        putFirst(ids, receipt.allocationId);
        if (isNew)
            countOneMore(page, "receiptCount");
        keepEmbedded(*_box, page, "receipts", allocationIdOf, &OrderHistoryRepository::receiptKey);
        page["receiptIds"] = idList(ids);
        page.erase("receipts");
        changed = putIfChanged(*_box, key, page) || changed;
    }
    return changed;
}

// organizationId serves only to match the pages' criteria; it is not stored with the receipt.
QCoro::Task<void> OrderHistoryRepository::upsertReceipt(InvoicePaymentReceipt receipt,
                                                        std::optional<qint64> organizationId)
{
    QPointer<OrderHistoryRepository> self(this);
    co_await storedPagesDone();
    co_await initialize();
    ensureAlive(self);
    // Zero or a negative id names no allocation, so nothing is stored and nobody is told.
    if (receipt.allocationId <= 0)
        co_return;
    bool changed = false;
    _box->transaction([&] {
        changed = putIfChanged(*_box, receiptKey(receipt.allocationId), receipt.toJson());
        changed = putReceiptOnPages(receipt, organizationId) || changed;
    });
    if (changed)
        notifyListeners();
}

// --- matching ---

bool OrderHistoryRepository::orderMatches(const BookedOrder &order, const HistorySearchCriteria &criteria)
{
    // Each criterion that is set must hold; blank texts and unset ones let the order pass.
    if (!textMatches(order.documentNo(), criteria.documentText))
        return false;
    const BookedPartner &partner = order.partner();
    // Name and tax id are searched as one text, so the typed text may be found in either.
    if (!textMatches(partner.name.value_or(QString()) + u' ' + partner.taxId, criteria.customerText))
        return false;
    // An order without a status does not pass once a status is asked for.
    if (criteria.docStatus && (order.docStatus().isEmpty() || folded(order.docStatus()) != folded(*criteria.docStatus)))
        return false;
    if (criteria.onlyMyMovements) {
        const auto rep = order.salesRepId();
        // While the user's id is unknown no order counts as the user's own, so the filter gives
        // nothing instead of everything.
        if (!rep || !UserData::id || *rep != *UserData::id)
            return false;
    }
    if (criteria.organizationId && order.organizationId() != criteria.organizationId)
        return false;
    return true;
}

bool OrderHistoryRepository::receiptMatches(const InvoicePaymentReceipt &receipt,
                                            std::optional<qint64> organizationId,
                                            const HistorySearchCriteria &criteria)
{
    if (!textMatches(receipt.customerName + u' ' + receipt.customerTaxId, criteria.customerText))
        return false;
    // The receipt's own number and those of its invoices make one text to search: R-10 paying F-1
    // and F-2 is looked up in "R-10 F-1 F-2".
    QStringList documents = {receipt.displayDocumentNo()};
    QStringList invoiceNumbers;
    for (const auto &invoice : receipt.invoices)
        invoiceNumbers << invoice.documentNo;
    documents << invoiceNumbers.join(u' ');
    if (!textMatches(documents.join(u' '), criteria.documentText))
        return false;
    // No status is read from the receipt: it passes for "CO", in either letter case, and for no
    // other status.
    if (criteria.docStatus && folded(*criteria.docStatus) != u"co")
        return false;
    if (criteria.onlyMyMovements && (!UserData::id || receipt.salesRepId != *UserData::id))
        return false;
    if (criteria.organizationId && organizationId != criteria.organizationId)
        return false;
    return true;
}

// --- maintenance ---

QCoro::Task<void> OrderHistoryRepository::clearCache()
{
    QPointer<OrderHistoryRepository> self(this);
    // A page still queued would otherwise be written after the clearing and bring old data back.
    co_await storedPagesDone();
    co_await initialize();
    ensureAlive(self);
    // Empties the whole box, the entries of other clients included, not just those under the
    // current namespace.
    _box->clear();
    _box->compact();
    _box->flush();
    notifyListeners();
}

QCoro::Task<std::optional<qint64>> OrderHistoryRepository::cacheSizeBytes()
{
    QPointer<OrderHistoryRepository> self(this);
    co_await storedPagesDone();
    co_await initialize();
    ensureAlive(self);
    // The size is taken from the file itself, so what was written has to reach it first.
    _box->flush();
    co_return productCacheFileSize(_box->filePath());
}

} // namespace velk
