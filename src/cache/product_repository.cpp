#include "cache/product_repository.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "api/text_search.h"
#include "auth/session_config.h"
#include "cache/cache_support.h"
#include "cache/history_search_criteria.h"
#include "cache/product_checks.h"
#include "cache/product_record.h"
#include "cache/product_server_queries.h"
#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/http.h"
#include "platform/json_limits.h"
#include "platform/json_view.h"
#include "platform/iso_date.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

constexpr qint64 kExpiryMs = 7LL * 24 * 60 * 60 * 1000; // 604,800,000,000 microseconds
// The stamp of a stored value that the expiry sweep never deletes (the marker, records
// without a readable timestamp): every value this repository writes carries a stamp, so the
// sweep finds the expired ones by the stamp index.
constexpr qint64 kNeverExpires = std::numeric_limits<qint64>::max();

const char *const kTimestampKeys[] = {"cachedAt", "lastAccessedAt", "updatedAt"};

// How many pages a download keeps asked for ahead of the page its run waits for, once it knows
// the total: the store's thread takes each as its answer comes, so that while the window's
// thread waits for a core the answers already in are stored meanwhile, and the server has the
// next pages at hand instead of waiting for that thread to ask for them. Qt's network access
// sends at most six requests to one server at a time (one per connection): pages asked for
// beyond those would only wait in its queue.
constexpr int kPagesAskedAhead = 6;

std::string nowText()
{
    return ustr(isoLocalText(Clock::now()));
}

// The time of the first present timestamp key, as the sweep judges it.
qint64 sweepStamp(const Json &value)
{
    if (!value.is_object())
        return kNeverExpires;
    for (const char *key : kTimestampKeys) {
        if (!has(value, key))
            continue;
        const auto text = jsonAsText(value[key]);
        const auto when = text ? parseIsoDateTime(*text) : std::nullopt;
        return when ? when->toMSecsSinceEpoch() : kNeverExpires;
    }
    return kNeverExpires;
}

// The time of a stored timestamp as the sweep judges it, remembering the last text read: the
// records of one page carry the same time.
struct StampReader {
    std::string lastText;
    qint64 lastStamp = kNeverExpires;

    qint64 operator()(const Json &time)
    {
        if (!time.is_string())
            return sweepStamp(Json{{"cachedAt", time}});
        return (*this)(std::string_view(time.get_ref<const std::string &>()));
    }
    qint64 operator()(std::string_view text)
    {
        if (text != lastText || lastText.empty()) {
            lastText = text;
            lastStamp = sweepStamp(Json{{"cachedAt", lastText}});
        }
        return lastStamp;
    }
};

// The timestamp members of a stored value, read without building the rest of it: an object
// holding only those of "cachedAt", "lastAccessedAt" and "updatedAt" that it has, or a
// non-object when the value is not a map.
Json storedTimestamps(const std::optional<std::string> &text)
{
    if (!text)
        return Json();
    return recordMembers(*text, {kTimestampKeys[0], kTimestampKeys[1], kTimestampKeys[2]});
}

// The timestamp member of a rewritten value: `preferred` when the stored map holds it, else
// "cachedAt"; its stored value when there is one, else now.
std::pair<std::string, Json> keptTimestamp(const Json &stored, const char *preferred, const std::string &now)
{
    const std::string key = stored.is_object() && stored.contains(preferred) ? preferred : "cachedAt";
    if (has(stored, key))
        return {key, stored[key]};
    return {key, now};
}

// The end of a stored record's text from `from` on, when it is only a timestamp
// ("lastAccessedAt" or "cachedAt", a plain text) and "schema": 1: the end itself and the time.
struct KeptTimestamp {
    std::string_view tail;
    std::string_view time;
};
std::optional<KeptTimestamp> keptTimestampAt(std::string_view stored, std::size_t from)
{
    static constexpr std::string_view kTail = ",\"schema\":1}";
    if (stored.size() < from + kTail.size() || !stored.ends_with(kTail))
        return std::nullopt;
    const std::string_view middle = stored.substr(from, stored.size() - from - kTail.size());
    for (const std::string_view member : {std::string_view(",\"lastAccessedAt\":"), std::string_view(",\"cachedAt\":")}) {
        if (!middle.starts_with(member))
            continue;
        const std::string_view value = middle.substr(member.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"'
            || !isPlainJsonText(value.substr(1, value.size() - 2)))
            return std::nullopt;
        return KeptTimestamp{stored.substr(from), value.substr(1, value.size() - 2)};
    }
    return std::nullopt;
}

} // namespace

// The product maps of a search view row and of a product model row (none: the row is left
// out), with the session values they read given.
static std::optional<Json> normalizeRow(const Json &row, bool fromView, bool withStock, const ProductRecord::RowContext &context)
{
    const std::optional<ProductRecord> record =
        fromView ? ProductRecord::fromViewRow(row, context) : ProductRecord::fromModelRow(row, withStock, context);
    return record ? std::optional<Json>(record->toJson()) : std::nullopt;
}

namespace {

// An answer with status 200 read once, its text parsed without a tree of its own: the records
// the normaliser keeps (typed), the row count and the page's index.
struct ProductAnswer {
    std::vector<ProductRecord> records;
    qint64 rowCount = 0;
    int pageIndex = 0;
};

ProductAnswer readProductAnswer(const http::Response &r, const ProductAnswerJob &job, bool oneProduct)
{
    const ProductRecord::RowContext context{job.priceListVersionID, job.warehouseID, job.taxes, job.pointOfSale, job.now};
    const JsonPage parsed(std::string_view(r.body.constData(), std::size_t(r.body.size())));
    const JsonView body = parsed.root();
    ProductAnswer read;
    body.member("records").forEachElement([&](const JsonView &row) {
        if (!row.isObject())
            return;
        std::optional<ProductRecord> record = job.servedByView
            ? ProductRecord::fromViewRow(row, context)
            : ProductRecord::fromModelRow(row.toJson(), job.withStock, context);
        if (record)
            read.records.push_back(std::move(*record));
    });
    const qint64 kept = qint64(read.records.size());
    read.rowCount = oneProduct ? kept : intFromText(body.member("row-count").toJson()).value_or(kept);
    read.pageIndex = oneProduct ? 0 : job.pageIndex;
    return read;
}

// The page of a read answer, with its records when `withItems`.
ProductPage pageOf(const ProductAnswer &read, bool withItems)
{
    ProductPage page;
    if (withItems)
        page.items = read.records;
    page.rowCount = read.rowCount;
    page.pageIndex = read.pageIndex;
    page.fromCache = false;
    return page;
}

} // namespace

// --- ProductPage ---

ProductPage ProductPage::copyWith(std::vector<ProductRecord> newItems, std::optional<bool> newFromCache) const
{
    ProductPage p;
    p.items = std::move(newItems);
    p.rowCount = rowCount;
    p.pageIndex = pageIndex;
    p.pageSize = kPageSize;
    p.fromCache = newFromCache.value_or(fromCache);
    return p;
}

std::optional<qint64> productCacheFileSize(const std::optional<QString> &path)
{
    return fileSizeAt(path);
}

// --- instance and keys ---

ProductRepository &ProductRepository::instance()
{
    static auto *repository = [] {
        auto *r = new ProductRepository();
        // The store's thread ends with the application object, its last page stored.
        qAddPostRoutine([] { instance().stopStoreThread(); });
        return r;
    }();
    return *repository;
}

ProductRepository::ProductRepository(QObject *parent)
    : QObject(parent)
    , m_checks(std::make_shared<ProductChecks>())
{
}

ProductRepository::~ProductRepository()
{
    stopStoreThread();
}

QString ProductRepository::_catalogScope()
{
    return Base::url.value_or(QString()) + u'|' + QString::number(Token::clientId.value_or(0));
}

qint64 ProductRepository::sessionWarehouse()
{
    if (POS::warehouseId)
        return *POS::warehouseId;
    return Token::warehouseId.value_or(0);
}

std::string ProductRepository::_queryKey(const std::vector<qint64> &categoryIDs, int pageIndex,
                                         qint64 priceListVersionID, const QString &searchTerm) const
{
    std::vector<qint64> sorted = categoryIDs;
    std::sort(sorted.begin(), sorted.end());
    QStringList categories;
    for (qint64 id : sorted)
        categories << QString::number(id);
    return ustr(_catalogScope() + u"|plv:"_s + QString::number(priceListVersionID) + u"|wh:"_s
                + QString::number(sessionWarehouse()) + u"|q:"_s + searchTerm.trimmed().toLower() + u"|c:"_s
                + categories.join(u',') + u"|p:"_s + QString::number(pageIndex));
}

std::string ProductRepository::productKey(const QString &scope, qint64 priceListVersionID, qint64 warehouseID,
                                          qint64 productID)
{
    return ustr(u"product:"_s + base64UrlEncode(scope.toUtf8()) + u':' + QString::number(priceListVersionID) + u':'
                + QString::number(warehouseID) + u':' + QString::number(productID));
}

std::string ProductRepository::pageKey(const std::string &queryKey)
{
    return "page:" + ustr(base64UrlEncode(QByteArray::fromStdString(queryKey)));
}

namespace {

// The key of a product record of that scope, version and warehouse less its id.
std::string recordKeyPrefix(const QString &scope, qint64 priceListVersionID, qint64 warehouseID)
{
    std::string key = ProductRepository::productKey(scope, priceListVersionID, warehouseID, 0);
    key.pop_back();
    return key;
}

} // namespace

QString ProductRepository::catalogCacheNamespace() const
{
    return base64UrlEncode(_catalogScope().toUtf8());
}

QCoro::Task<QString> ProductRepository::syncContextKey()
{
    QPointer<ProductRepository> self(this);
    const auto version = co_await effectivePriceListVersion(std::nullopt);
    ensureAlive(self);
    co_return _catalogScope() + u"|plv:"_s + QString::number(version.value_or(0)) + u"|wh:"_s
        + QString::number(sessionWarehouse());
}

// --- box ---

QCoro::Task<void> ProductRepository::initialize()
{
    if (_box)
        co_return;
    _box = BoxStore::open(kBoxName);
    _migrateCachedStock();
    _cleanupExpired();
}

void ProductRepository::_migrateCachedStock()
{
    if (!_box)
        return;
    const auto marker = _box->get(kStockMigrationKey);
    if (marker && marker->is_boolean() && marker->get<bool>())
        return;
    std::vector<Box::Entry> copies;
    _box->forEach(
        [&](std::string_view key, std::string_view value, std::optional<qint64>) {
            Json record = parseJsonOrDiscarded(value);
            if (!record.is_object())
                return;
            record.erase("QtyAvailable");
            record.erase("stockByWarehouse");
            record.erase("stockValidatedAt");
            record["stockLoading"] = true;
            copies.push_back({std::string(key), dumpJson(record), sweepStamp(record)});
        },
        "product:");
    _box->putMany(copies);
    _box->put(kStockMigrationKey, Json(true), kNeverExpires);
}

void ProductRepository::_cleanupExpired()
{
    if (!_box)
        return;
    const qint64 cutoff = Clock::now().toMSecsSinceEpoch() - kExpiryMs;
    std::vector<std::string> expired = _box->keysStampedBefore(cutoff);
    // Values put without a stamp (by another writer) are judged by their text.
    _box->forEach([&](std::string_view key, std::string_view value, std::optional<qint64> stamp) {
        if (stamp)
            return;
        const Json v = parseJsonOrDiscarded(value);
        if (sweepStamp(v) < cutoff)
            expired.emplace_back(key);
    });
    _box->deleteMany(expired);
}

namespace {

// The write of a record's text over its stored text.
ProductRecordWrite recordWrite(std::string key, std::string text, qint64 stamp,
                               const std::optional<std::string> &storedText, const std::string &now)
{
    const bool onlyChecked = storedText && ProductChecks::onlyCheckedAgain(*storedText, text, now);
    return {Box::Entry{std::move(key), std::move(text), stamp}, onlyChecked};
}

// The write of a record whose text less its closing brace is `open`, with the stored value's
// timestamp (or now) and "schema": 1 appended; none when the stored text is that already.
std::optional<ProductRecordWrite> appendedRecordEntry(std::string text, std::string key,
                                                      const std::optional<std::string> &storedText,
                                                      const std::string &now)
{
    static thread_local StampReader stampOf;
    if (storedText) {
        if (const auto kept = keptTimestampAt(*storedText, text.size())) {
            // Stored as this record with its kept timestamp appended: the new text is the stored one.
            if (storedText->compare(0, text.size(), text) == 0)
                return std::nullopt;
            // Stored as this record checked earlier: the members before that timestamp are the
            // record's own, so it is the one kept, and the stored text needs no reading.
            const std::size_t open = text.size();
            text += kept->tail;
            if (ProductChecks::onlyCheckedAgain(*storedText, text, now))
                return ProductRecordWrite{{std::move(key), std::move(text), stampOf(kept->time)}, true};
            text.resize(open);
        }
    }
    auto [timestampKey, timestamp] = keptTimestamp(storedTimestamps(storedText), "lastAccessedAt", now);
    text += ",\"" + timestampKey + "\":" + dumpJson(timestamp) + ",\"schema\":1}";
    const qint64 stamp = stampOf(timestamp);
    if (sameStoredText(storedText, text))
        return std::nullopt;
    return recordWrite(std::move(key), std::move(text), stamp, storedText, now);
}

} // namespace

std::optional<ProductRecordWrite> ProductRepository::productRecordEntry(
    const Json &record, std::string key, const std::optional<std::string> &storedText, const std::string &now)
{
    // A record as the normalisers make it is the stored value less its last two members: its
    // text is written with them appended, without a copy of the record.
    const Json *fromCache = member(record, "fromCache");
    const Json *stockLoading = member(record, "stockLoading");
    const bool appendOnly = fromCache && *fromCache == Json(false) && stockLoading && *stockLoading == Json(false)
        && !record.contains("schema")
        && std::none_of(std::begin(kTimestampKeys), std::end(kTimestampKeys),
                        [&](const char *k) { return record.contains(k); });
    if (appendOnly) {
        std::string text = dumpJson(record);
        text.pop_back(); // the closing brace
        return appendedRecordEntry(std::move(text), std::move(key), storedText, now);
    }
    const Json stored = storedTimestamps(storedText);
    auto [timestampKey, timestamp] = keptTimestamp(stored, "lastAccessedAt", now);
    Json value = record; // a deep copy, "tax" included
    value["fromCache"] = false;
    value["stockLoading"] = false;
    value[timestampKey] = std::move(timestamp);
    value["schema"] = 1;
    std::string text = dumpJson(value);
    if (sameStoredText(storedText, text))
        return std::nullopt;
    return recordWrite(std::move(key), std::move(text), sweepStamp(value), storedText, now);
}

std::optional<ProductRecordWrite> ProductRepository::productRecordEntry(
    const ProductRecord &record, std::string key, const std::optional<std::string> &storedText, const std::string &now)
{
    // A record as the normalisers make it (not from the cache, its stock known) is written as
    // its text with the timestamp and schema appended, as its JSON form would be.
    if (record.fromCache || record.stockLoading)
        return productRecordEntry(record.toJson(), std::move(key), storedText, now);
    std::string text = record.toJsonText();
    text.pop_back(); // the closing brace
    return appendedRecordEntry(std::move(text), std::move(key), storedText, now);
}

std::optional<qint64> ProductRepository::storedProductId(const Json &record)
{
    return jsonRefId(record, "id"); // a record without an id can never be read back
}

std::optional<qint64> ProductRepository::storedProductId(const ProductRecord &record)
{
    return record.id;
}

ProductCatalogue::Product ProductRepository::catalogueProduct(const Json &record, qint64 id)
{
    ProductCatalogue::Product product = ProductCatalogue::Product::of(record).value_or(ProductCatalogue::Product());
    product.id = id;
    return product;
}

ProductCatalogue::Product ProductRepository::catalogueProduct(const ProductRecord &record, qint64 id)
{
    return {id, record.category, record.name, record.value, record.sku, record.upc};
}

bool ProductRepository::storeProductRecord(const Json &record, qint64 priceListVersionID, const QString &scope,
                                            qint64 warehouseID)
{
    const auto id = storedProductId(record);
    if (!_box || !id)
        return false;
    std::string key = productKey(scope, priceListVersionID, warehouseID, *id);
    const auto storedText = _box->getText(key);
    const auto write = productRecordEntry(record, std::move(key), storedText, nowText());
    if (!write)
        return false;
    _box->putText(write->entry.key, write->entry.value, write->entry.stamp);
    return true;
}

void ProductRepository::storePage(const ProductPage &page, const std::string &queryKey, qint64 priceListVersionID,
                                   const QString &scope, qint64 warehouseID, const QString &searchTerm)
{
    if (!_box)
        return;
    // One transaction for the reads and the writes: each read outside one locks the file anew.
    const std::string now = nowText();
    std::vector<qint64> checked;
    _box->transaction([&] {
        checked = storePageIn(*_box, page, queryKey, priceListVersionID, scope, warehouseID, searchTerm, now, nullptr);
    });
    m_checks->checked(recordKeyPrefix(scope, priceListVersionID, warehouseID), now, checked);
}

std::vector<qint64> ProductRepository::storePageIn(Box &box, const ProductPage &page, const std::string &queryKey,
                                                   qint64 priceListVersionID, const QString &scope, qint64 warehouseID,
                                                   const QString &searchTerm, const std::string &now,
                                                   CatalogueRenewal *renewal)
{
    return storeRecordsIn(box, page.items, page.rowCount, page.pageIndex, queryKey, priceListVersionID, scope, warehouseID,
                   searchTerm, now, renewal);
}

template<typename Record>
std::vector<qint64> ProductRepository::storeRecordsIn(Box &box, const std::vector<Record> &records, qint64 rowCount,
                                                      int pageIndex, const std::string &queryKey,
                                                      qint64 priceListVersionID, const QString &scope,
                                                      qint64 warehouseID, const QString &searchTerm,
                                                      const std::string &now, CatalogueRenewal *renewal)
{
    // The stored texts of the page's records and of its page record, read in one pass.
    std::vector<std::string> keys;
    std::vector<const Record *> kept;
    keys.reserve(records.size() + 1);
    kept.reserve(records.size());
    const std::string keyPrefix = recordKeyPrefix(scope, priceListVersionID, warehouseID);
    Json ids = Json::array();
    for (const auto &record : records) {
        if (const auto id = storedProductId(record)) {
            keys.push_back(keyPrefix + std::to_string(*id));
            kept.push_back(&record);
            ids.push_back(*id);
            if (renewal)
                renewal->stored(catalogueProduct(record, *id));
        }
    }
    // Search results keep their products but no page record.
    const bool withPageRecord = searchTerm.trimmed().isEmpty();
    if (withPageRecord)
        keys.push_back(pageKey(queryKey));
    const std::vector<std::optional<std::string>> stored = box.getTexts(keys);

    std::vector<Box::Entry> writes;
    std::vector<qint64> checked; // the same but for the time of their check
    for (std::size_t i = 0; i < kept.size(); ++i) {
        auto write = productRecordEntry(*kept[i], std::move(keys[i]), stored[i], now);
        if (!write)
            continue;
        if (write->onlyCheckedAgain)
            checked.push_back(ids[i].get<qint64>());
        else
            writes.push_back(std::move(write->entry));
    }
    if (!checked.empty()) {
        static thread_local StampReader stampOf;
        writes.push_back({ProductChecks::rowKey(pageKey(queryKey)), ProductChecks::rowText(keyPrefix, now, checked),
                          stampOf(Json(now))});
    }
    if (withPageRecord) {
        std::string key = std::move(keys.back());
        const auto &storedText = stored.back();
        Json value = Json::object();
        value["schema"] = 1;
        value["ids"] = std::move(ids);
        value["rowCount"] = rowCount;
        value["pageIndex"] = pageIndex;
        value["catalogScope"] = ustr(scope);
        auto [timestampKey, timestamp] = keptTimestamp(storedTimestamps(storedText), "updatedAt", now);
        value[timestampKey] = std::move(timestamp);
        std::string text = dumpJson(value);
        if (!sameStoredText(storedText, text))
            writes.push_back({std::move(key), std::move(text), sweepStamp(value)});
    }
    box.putMany(writes);
    return checked;
}

ProductAnswerJob ProductAnswerJob::forSession()
{
    ProductAnswerJob job;
    job.taxes = POS::principalTaxs;
    job.pointOfSale = POS::isPOS;
    job.now = nowText();
    return job;
}

ProductAnswerJob ProductAnswerJob::forPage(int pageIndex, qint64 priceListVersionID, qint64 warehouseID, bool servedByView)
{
    ProductAnswerJob job = forSession();
    job.pageIndex = pageIndex;
    job.priceListVersionID = priceListVersionID;
    job.warehouseID = warehouseID;
    job.servedByView = servedByView;
    return job;
}

// Builds the page of an answer with status 200 with the job's session values.
static ProductPage pageOfAnswer(const http::Response &answer, const ProductAnswerJob &job, bool oneProduct)
{
    return pageOf(readProductAnswer(answer, job, oneProduct), true);
}

ProductPage ProductRepository::storeAnswer(Box *box, const http::Response &answer, const ProductAnswerJob &job)
{
    const ProductAnswer read = readProductAnswer(answer, job, false);
    // the last known stock is merged into the page's records, which are then what is stored
    ProductPage page = pageOf(read, job.wantItems || job.mergeStock || !box);
    if (!box)
        return page;
    std::vector<qint64> checked;
    box->transaction([&] {
        if (job.mergeStock) {
            page = mergeLastKnownStock(*box, page, job);
            checked = storePageIn(*box, page, job.queryKey, job.priceListVersionID, job.scope, job.warehouseID,
                                  job.searchTerm, job.now, job.renewal.get());
        } else {
            checked = storeRecordsIn(*box, read.records, page.rowCount, page.pageIndex, job.queryKey, job.priceListVersionID,
                           job.scope, job.warehouseID, job.searchTerm, job.now, job.renewal.get());
        }
        job.download.keepProgress(*box, page.rowCount);
        if (job.renewal && job.download.partOfDownload()) {
            std::vector<qint64> ids;
            ids.reserve(read.records.size());
            for (const ProductRecord &record : read.records)
                if (record.id)
                    ids.push_back(*record.id);
            job.renewal->pageStored(page.pageIndex, page.rowCount, std::move(ids));
        }
        if (job.beforeCommit)
            job.beforeCommit();
        if (job.discarded && job.discarded())
            throw StateError(kContextChanged.toStdString()); // rolls the page back
    });
    if (job.checks)
        job.checks->checked(recordKeyPrefix(job.scope, job.priceListVersionID, job.warehouseID), job.now, checked);
    return page;
}

struct ProductRepository::PageFlags {
    // Who had the page first. The store's thread begins a page that nobody has (only while no
    // stop is asked and no page of the run before it was cut, failed or was the last); the run
    // takes a page up as its page in flight, before or after its store began; a stop cuts a
    // page whose store has not begun. A page begun or taken is stored and counted; a page cut
    // is neither.
    enum State : int { Waiting, Begun, Taken, Cut };
    std::atomic<int> state = Waiting;
    std::shared_ptr<const std::atomic<bool>> stopAsked;
    // set on the store's thread when a page of the run was cut or not stored, or was its last
    std::shared_ptr<std::atomic<bool>> ended;

    bool stopIsAsked() const { return stopAsked && stopAsked->load(); }
    // On the store's thread, as the page's store starts: whether it is stored.
    bool begin()
    {
        int now = state.load();
        while (now == Waiting) {
            const bool wanted = !ended->load() && !stopIsAsked();
            if (state.compare_exchange_weak(now, wanted ? Begun : Cut))
                return wanted;
        }
        return now == Taken;
    }
    // The run takes the page up as its page in flight: false when it was cut.
    bool take()
    {
        int now = state.load();
        while (now == Waiting || now == Begun) {
            if (state.compare_exchange_weak(now, Taken))
                return true;
        }
        return now == Taken;
    }
    // Once a stop is asked: the run takes the page up only if its store had begun; otherwise
    // the page is cut.
    bool takeIfBegun()
    {
        int now = Waiting;
        if (state.compare_exchange_strong(now, Cut))
            return false;
        if (now == Begun)
            state.store(Taken); // only the run moves a page on from begun
        return now != Cut;
    }
    // The page is dropped by the run: cut unless its store began or the run took it up.
    void cut()
    {
        int now = Waiting;
        state.compare_exchange_strong(now, Cut);
    }
    // Whether the page is not handed to the store's thread: it would not be stored.
    bool notStored() const
    {
        const int now = state.load();
        return now == Cut || (now == Waiting && (ended->load() || stopIsAsked()));
    }
};

struct ProductRepository::PageAhead {
    std::string key; // as the in-flight key
    std::string queryKey;
    std::vector<qint64> categoryIDs;
    int pageIndex = 0;
    QString searchTerm;
    qint64 version = 0;
    QString scope;
    qint64 warehouse = 0;
    qint64 generation = 0;
    DownloadStep step;
    std::shared_ptr<PageFlags> flags = std::make_shared<PageFlags>();
    // the answer: in once `answered` is finished
    QPromise<void> answered;
    bool answerIn = false;
    RemoteProductAnswer remote;
    std::exception_ptr failure;
    // the store: handed once the answer is in and the pages before it were handed
    bool handed = false;
    bool keep = false; // the stored page comes back with its records and is kept in memory
    std::optional<QCoro::Task<ProductPage>> stored;
};

StoreWorker &ProductRepository::worker()
{
    if (!m_worker)
        m_worker = std::make_unique<StoreWorker>();
    return *m_worker;
}

QCoro::Task<ProductPage> ProductRepository::storeOnWorker(http::Response answer, ProductAnswerJob job,
                                                          std::shared_ptr<PageFlags> flags)
{
    // The store's thread writes through a connection of its own, opened there; the box stays
    // alive until it is done.
    std::shared_ptr<Box> box = _box;
    const qint64 epoch = m_storeEpoch->load();
    job.discarded = [current = m_storeEpoch, epoch] { return current->load() != epoch; };
    job.beforeCommit = m_beforeCommit;
    job.checks = m_checks;
    if (m_renewal && job.priceListVersionID == m_catalogueVersion && job.scope == m_catalogueScope
        && job.warehouseID == m_catalogueWarehouse)
        job.renewal = m_renewal;
    std::function<ProductPage()> work = [box, answer = std::move(answer), job = std::move(job), flags] {
        try {
            // a page the run no longer wants is not read at all
            if (flags && !flags->begin())
                throw StateError(kContextChanged.toStdString());
            ProductPage page = storeAnswer(box ? &box->otherConnection() : nullptr, answer, job);
            // the last page of the run (its total may have shrunk): those asked after it are not stored
            if (flags && job.download.partOfDownload() && !morePagesAfter(page.pageIndex, page.rowCount))
                flags->ended->store(true);
            return page;
        } catch (...) {
            // the pages of the run after one cut or not stored are not stored either
            if (flags)
                flags->ended->store(true);
            throw;
        }
    };
    ProductPage page = co_await worker().run(std::move(work));
    co_return page;
}

void ProductRepository::discardStoresInFlight()
{
    ++*m_storeEpoch;
    dropCatalogue();
}

void ProductRepository::stopStoreThread()
{
    m_worker.reset();
}

void ProductRepository::close()
{
    stopStoreThread();
    _box.reset();
}

std::optional<ProductPage> ProductRepository::_readCachedPage(const std::string &queryKey,
                                                              qint64 priceListVersionID) const
{
    if (!_box)
        return std::nullopt;
    const auto entry = _box->get(pageKey(queryKey));
    if (!entry || !entry->is_object() || jsonInt(*entry, "schema") != 1)
        return std::nullopt;
    const QString scope = _catalogScope();
    const qint64 warehouse = sessionWarehouse();
    ProductPage page;
    const Json *ids = member(*entry, "ids");
    if (ids && ids->is_array()) {
        std::vector<std::string> keys;
        for (const auto &element : *ids) {
            if (const auto id = jsonRefId(element))
                keys.push_back(productKey(scope, priceListVersionID, warehouse, *id));
        }
        for (const std::optional<Json> &stored : m_checks->readRecords(*_box, keys)) {
            if (!stored)
                continue; // expired or invalidated
            ProductRecord record = ProductRecord::fromJson(*stored);
            record.fromCache = true;
            record.stockLoading = POS::isPOS;
            page.items.push_back(std::move(record));
        }
    }
    if (page.items.empty())
        return std::nullopt;
    const Json *rowCount = member(*entry, "rowCount");
    const Json *pageIndex = member(*entry, "pageIndex");
    page.rowCount = (rowCount ? intFromText(*rowCount) : std::nullopt).value_or(qint64(page.items.size()));
    page.pageIndex = int((pageIndex ? intFromText(*pageIndex) : std::nullopt).value_or(0));
    page.pageSize = ProductPage::kPageSize;
    page.fromCache = true;
    return page;
}

QCoro::Task<void> ProductRepository::invalidateProduct(qint64 productID)
{
    QPointer<ProductRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    if (_box) {
        const QString scope = _catalogScope();
        const std::string suffix = ":" + std::to_string(productID);
        std::vector<std::string> doomed;
        for (auto &key : _box->keysWithPrefix("product:" + ustr(catalogCacheNamespace()) + ":")) {
            if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
                doomed.push_back(std::move(key));
        }
        const std::string scopeText = ustr(scope);
        _box->forEach(
            [&](std::string_view key, std::string_view value, std::optional<qint64>) {
                const Json page = parseJsonOrDiscarded(value);
                const Json *pageScope = member(page, "catalogScope");
                if (pageScope && pageScope->is_string() && pageScope->get_ref<const std::string &>() == scopeText)
                    doomed.emplace_back(key);
            },
            "page:");
        _box->deleteMany(doomed);
    }
    dropCatalogue();
    _pages.clear();
    notifyListeners();
}

void ProductRepository::clearMemory()
{
    dropCatalogue();
    forgetPageAhead();
    _pages.clear();
    _inFlight.forgetAll();
    _priceListVersions.clear();
    _viewScope.reset();
    _viewAvailable.reset();
    notifyListeners();
}

QCoro::Task<void> ProductRepository::clearCache()
{
    QPointer<ProductRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    ++_generation;
    discardStoresInFlight();
    dropCatalogue();
    _pages.clear();
    _inFlight.forgetAll();
    if (m_worker) {
        // the pages handed to the store's thread are rolled back before the box is emptied
        std::function<bool()> settled = [] { return true; };
        co_await m_worker->run(std::move(settled));
        ensureAlive(self);
    }
    if (_box) {
        _box->clear();
        _box->compact();
        _box->flush();
    }
    m_checks->forget();
}

QCoro::Task<std::optional<qint64>> ProductRepository::cacheSizeBytes()
{
    QPointer<ProductRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    if (!_box)
        co_return std::nullopt;
    _box->flush();
    co_return productCacheFileSize(_box->filePath());
}

// --- pages from the server ---

ProductPage ProductRepository::emptyPage(int pageIndex)
{
    ProductPage page;
    page.pageIndex = pageIndex;
    return page;
}

QCoro::Task<std::optional<qint64>> ProductRepository::effectivePriceListVersion(std::optional<qint64> priceListID)
{
    if (POS::isPOS || !priceListID || priceListID == POS::priceListId)
        co_return POS::priceListVersionId;
    const std::string key = ustr(_catalogScope() + u"|pl:"_s + QString::number(*priceListID));
    if (auto it = _priceListVersions.find(key); it != _priceListVersions.end())
        co_return it->second;
    QPointer<ProductRepository> self(this);
    const auto version = co_await getMPriceListVersion(priceListID);
    ensureAlive(self);
    if (version)
        _priceListVersions[key] = *version; // a missing version is asked again next time
    co_return version;
}

QCoro::Task<std::optional<qint64>> ProductRepository::openedVersion(std::optional<qint64> priceListID)
{
    QPointer<ProductRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    co_return co_await effectivePriceListVersion(priceListID);
}

QCoro::Task<ProductPage> ProductRepository::getPage(std::vector<qint64> categoryIDs, int pageIndex,
                                                    std::optional<qint64> priceListID, bool preferCache,
                                                    QString searchTerm, bool waitForStock)
{
    QPointer<ProductRepository> self(this);
    const auto version = co_await openedVersion(priceListID);
    ensureAlive(self);
    if (!version)
        co_return emptyPage(pageIndex);
    if (!searchTerm.trimmed().isEmpty() || !categoryIDs.empty()) {
        if (std::optional<ProductPage> found = searchCatalogue(categoryIDs, pageIndex, *version, searchTerm))
            co_return std::move(*found);
    }
    const std::string queryKey = _queryKey(categoryIDs, pageIndex, *version, searchTerm);
    if (preferCache) {
        // A copy: the task's promise moves from an lvalue handed to co_return, which would
        // empty the page kept in memory.
        if (auto it = _pages.find(queryKey); it != _pages.end())
            co_return ProductPage(it->second);
        if (auto stored = _readCachedPage(queryKey, *version)) {
            _pages[queryKey] = *stored;
            runDetached(refreshPage(pageIndex, priceListID, categoryIDs, searchTerm, false));
            co_return *stored;
        }
    }
    co_return co_await refreshPage(pageIndex, priceListID, std::move(categoryIDs), std::move(searchTerm),
                                   waitForStock);
}

QCoro::Task<ProductPage> ProductRepository::refreshPage(int pageIndex, std::optional<qint64> priceListID,
                                                        std::vector<qint64> categoryIDs, QString searchTerm,
                                                        bool waitForStock, const DownloadStep &downloadStep)
{
    // a copy of its own before the first wait (by reference: GCC 12 destroys a coroutine's
    // parameter of this type twice)
    const DownloadStep download = downloadStep;
    QPointer<ProductRepository> self(this);
    const auto version = co_await openedVersion(priceListID);
    ensureAlive(self);
    if (!version)
        co_return emptyPage(pageIndex);
    const std::string queryKey = _queryKey(categoryIDs, pageIndex, *version, searchTerm);
    const QString scope = _catalogScope();
    const qint64 warehouse = sessionWarehouse();
    const qint64 generation = _generation;
    const std::string inFlightKey = queryKey + "|generation:" + std::to_string(generation);
    const qint64 v = *version;
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<QCoro::Task<ProductPage>()> start = [=, this] {
        return load(queryKey, categoryIDs, pageIndex, searchTerm, v, scope, warehouse, generation, waitForStock,
                    download);
    };
    ProductPage page = co_await _inFlight.run(inFlightKey, std::move(start));
    co_return page;
}

std::size_t ProductRepository::pagesAhead() const
{
    return std::size_t(std::count_if(m_pagesAhead.begin(), m_pagesAhead.end(), [](const auto &page) {
        return page->flags->state.load() != PageFlags::Taken;
    }));
}

void ProductRepository::forgetPageAhead()
{
    for (const std::shared_ptr<PageAhead> &page : m_pagesAhead)
        page->flags->cut();
    m_pagesAhead.clear();
}

bool ProductRepository::takeDownloadPage(int pageIndex, bool stopAsked)
{
    // the pages before it were counted (a screen's read of one may have taken its store up)
    while (!m_pagesAhead.empty() && m_pagesAhead.front()->pageIndex < pageIndex)
        m_pagesAhead.pop_front();
    if (m_pagesAhead.empty() || m_pagesAhead.front()->pageIndex != pageIndex) {
        forgetPageAhead();
        return !stopAsked; // asked for by the run once it takes the page up
    }
    PageFlags &flags = *m_pagesAhead.front()->flags;
    const bool taken = stopAsked ? flags.takeIfBegun() : flags.take();
    if (!taken)
        forgetPageAhead(); // the pages after it go with it (a run that goes on asks for it again)
    return taken || !stopAsked;
}

std::shared_ptr<ProductRepository::PageAhead> ProductRepository::askPage(std::vector<qint64> categoryIDs, int pageIndex,
                                                                         QString searchTerm, qint64 version,
                                                                         QString scope, qint64 warehouse,
                                                                         qint64 generation, DownloadStep step,
                                                                         std::shared_ptr<std::atomic<bool>> ended)
{
    auto page = std::make_shared<PageAhead>();
    page->queryKey = _queryKey(categoryIDs, pageIndex, version, searchTerm);
    page->key = page->queryKey + "|generation:" + std::to_string(generation);
    page->categoryIDs = std::move(categoryIDs);
    page->pageIndex = pageIndex;
    page->searchTerm = std::move(searchTerm);
    page->version = version;
    page->scope = std::move(scope);
    page->warehouse = warehouse;
    page->generation = generation;
    page->flags->stopAsked = step.stopAsked;
    page->flags->ended = ended ? std::move(ended) : std::make_shared<std::atomic<bool>>(false);
    page->step = std::move(step);
    page->answered.start();
    runDetached(awaitAnswer(page));
    return page;
}

QCoro::Task<void> ProductRepository::awaitAnswer(std::shared_ptr<PageAhead> page)
{
    QPointer<ProductRepository> self(this);
    try {
        page->remote = co_await _fetchPreferredRemoteAnswer(page->categoryIDs, page->pageIndex, page->searchTerm,
                                                            page->version, std::nullopt);
    } catch (...) {
        page->failure = std::current_exception();
    }
    page->answerIn = true;
    page->answered.finish();
    if (self)
        handPagesOver();
}

void ProductRepository::handPagesOver()
{
    for (const std::shared_ptr<PageAhead> &page : m_pagesAhead) {
        if (page->handed)
            continue;
        if (!page->answerIn || page->failure || page->flags->notStored() || page->scope != _catalogScope()
            || page->warehouse != sessionWarehouse() || page->generation != _generation)
            return;
        handOver(*page);
    }
}

void ProductRepository::handOver(PageAhead &page)
{
    ProductAnswerJob job = ProductAnswerJob::forPage(page.pageIndex, page.version, page.warehouse,
                                                     page.remote.servedByView);
    job.queryKey = page.queryKey;
    job.searchTerm = page.searchTerm;
    job.scope = page.scope;
    job.mergeStock = !page.remote.servedByView && job.pointOfSale;
    // the next pages are asked for on the window's thread: only the progress goes to the store's
    DownloadStep download = page.step;
    download.askNextPage = nullptr;
    download.askPageAfterNext = nullptr;
    download.stepOfPage = nullptr;
    const bool ofDownload = download.partOfDownload();
    if (ofDownload)
        renewCatalogue(); // searched again once the download is complete
    job.download = std::move(download);
    // A download's page is kept in memory only where a screen holds it already: the others are
    // read from the box when asked for.
    job.wantItems = !ofDownload || _pages.count(page.queryKey) > 0;
    page.keep = job.wantItems;
    page.handed = true;
    page.stored = storeOnWorker(std::move(page.remote.answer), std::move(job), page.flags);
}

QCoro::Task<ProductPage> ProductRepository::load(std::string queryKey, std::vector<qint64> categoryIDs, int pageIndex,
                                                 QString searchTerm, qint64 version, QString scope, qint64 warehouse,
                                                 qint64 generation, bool waitForStock,
                                                 const DownloadStep &downloadStep)
{
    const DownloadStep download = downloadStep; // a copy of its own before the first wait
    QPointer<ProductRepository> self(this);
    const bool ofDownload = download.partOfDownload();
    auto inFlightKey = [&](int index) {
        return _queryKey(categoryIDs, index, version, searchTerm) + "|generation:" + std::to_string(generation);
    };
    // A download's page asked for ahead is taken up (its answer may be stored already): the page
    // in flight, stored whatever comes; pages asked for ahead of another download are dropped.
    // A page no download asked for leaves the download's pages alone.
    std::shared_ptr<PageAhead> own;
    if (ofDownload && !m_pagesAhead.empty() && m_pagesAhead.front()->key == inFlightKey(pageIndex)
        && m_pagesAhead.front()->flags->take()) {
        own = m_pagesAhead.front();
    } else {
        if (ofDownload)
            forgetPageAhead();
        own = askPage(categoryIDs, pageIndex, searchTerm, version, scope, warehouse, generation, download, nullptr);
        own->flags->take();
        if (ofDownload)
            m_pagesAhead.push_back(own);
    }
    if (!own->handed)
        own->step = download;
    // Gone from the pages ahead once it is stored or failed.
    const auto done = qScopeGuard([&] {
        if (self && !m_pagesAhead.empty() && m_pagesAhead.front() == own)
            m_pagesAhead.pop_front();
    });
    if (!own->answerIn)
        co_await own->answered.future();
    ensureAlive(self);
    if (own->failure)
        std::rethrow_exception(own->failure);
    _ensureContext(scope, warehouse, generation);
    // handed over before the pages after it
    if (!own->handed)
        handPagesOver();
    if (!own->handed)
        handOver(*own);
    if (download.askNextPage && download.askNextPage()) {
        // the next pages (unless asked already)
        const std::size_t mine = !m_pagesAhead.empty() && m_pagesAhead.front() == own ? 1 : 0;
        if (m_pagesAhead.size() > mine && m_pagesAhead[mine]->key != inFlightKey(pageIndex + 1)) {
            for (auto page = m_pagesAhead.begin() + std::ptrdiff_t(mine); page != m_pagesAhead.end(); ++page)
                (*page)->flags->cut();
            m_pagesAhead.erase(m_pagesAhead.begin() + std::ptrdiff_t(mine), m_pagesAhead.end());
        }
        // as far as the run wants them, up to kPagesAskedAhead
        int last = pageIndex + 1;
        if (download.askPageAfterNext && download.askPageAfterNext()) {
            last = pageIndex + 2;
            while (last < pageIndex + kPagesAskedAhead && download.stepOfPage) {
                const DownloadStep step = download.stepOfPage(last);
                if (!step.askNextPage || !step.askNextPage())
                    break;
                ++last;
            }
        }
        for (int next = pageIndex + 1 + int(m_pagesAhead.size() - mine); next <= last; ++next)
            m_pagesAhead.push_back(askPage(categoryIDs, next, searchTerm, version, scope, warehouse, generation,
                                           download.stepOfPage ? download.stepOfPage(next) : DownloadStep(),
                                           own->flags->ended));
    }
    const bool keep = own->keep;
    const bool servedByView = own->remote.servedByView;
    ProductPage page = co_await std::move(*own->stored);
    ensureAlive(self);
    // Stored under the keys of the context it was asked in; a page of a context no longer current
    // is not shown.
    _ensureContext(scope, warehouse, generation);
    if (keep) {
        keepPage(queryKey, page, ofDownload);
        if (!searchTerm.trimmed().isEmpty() || !categoryIDs.empty())
            keptSearchPage(queryKey);
    } else {
        _pages.erase(queryKey); // a screen's read of it meanwhile: the box holds what it shows now
        notifyListenersAtMostEvery(std::chrono::milliseconds(kDownloadNoticeIntervalMs));
    }
    if (!servedByView && POS::isPOS) {
        auto stock = _refreshPageStock(queryKey, categoryIDs, pageIndex, searchTerm, version, scope, warehouse,
                                       generation);
        if (waitForStock) {
            page = co_await std::move(stock);
            ensureAlive(self);
        } else {
            runDetached(std::move(stock));
        }
    }
    co_return page;
}

bool sameProductsButCheckTimes(const std::vector<ProductRecord> &a, const std::vector<ProductRecord> &b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
                      [](const ProductRecord &x, const ProductRecord &y) { return x.sameButCheckTimes(y); });
}

void ProductRepository::keepPage(const std::string &queryKey, const ProductPage &page, bool ofDownload)
{
    // A page read again as it was (its price and stock only checked again) changes nothing on
    // any screen: its listeners are not called.
    auto it = _pages.find(queryKey);
    const bool same = it != _pages.end() && it->second.rowCount == page.rowCount
        && it->second.fromCache == page.fromCache && sameProductsButCheckTimes(it->second.items, page.items);
    _pages[queryKey] = page;
    if (!page.fromCache)
        for (const ProductRecord &record : page.items)
            followInCatalogue(record);
    if (same)
        return;
    if (ofDownload)
        notifyListenersAtMostEvery(std::chrono::milliseconds(kDownloadNoticeIntervalMs));
    else
        notifyListeners();
}

QCoro::Task<ProductPage> ProductRepository::_refreshPageStock(std::string queryKey, std::vector<qint64> categoryIDs,
                                                              int pageIndex, QString searchTerm, qint64 version,
                                                              QString scope, qint64 warehouse, qint64 generation)
{
    QPointer<ProductRepository> self(this);
    const ProductServerQuery query{categoryIDs, pageIndex, searchTerm, version, std::nullopt};
    http::Response answer = co_await fetchProductModelAnswer(query, true);
    ensureAlive(self);
    _ensureContext(scope, warehouse, generation);
    ProductAnswerJob job = ProductAnswerJob::forPage(pageIndex, version, warehouse, false);
    job.queryKey = queryKey;
    job.searchTerm = searchTerm;
    job.scope = scope;
    job.withStock = true;
    ProductPage page = co_await storeOnWorker(std::move(answer), std::move(job));
    ensureAlive(self);
    _ensureContext(scope, warehouse, generation);
    keepPage(queryKey, page);
    if (!searchTerm.trimmed().isEmpty() || !categoryIDs.empty())
        keptSearchPage(queryKey);
    co_return page;
}

QCoro::Task<RemoteProductPage> ProductRepository::_fetchPreferredRemotePage(std::vector<qint64> categoryIDs,
                                                                            int pageIndex, QString searchTerm,
                                                                            qint64 version, qint64 warehouse,
                                                                            std::optional<qint64> productID)
{
    QPointer<ProductRepository> self(this);
    const RemoteProductAnswer remote =
        co_await _fetchPreferredRemoteAnswer(categoryIDs, pageIndex, searchTerm, version, productID);
    ensureAlive(self);
    const ProductAnswerJob job = ProductAnswerJob::forPage(pageIndex, version, warehouse, remote.servedByView);
    co_return RemoteProductPage{pageOfAnswer(remote.answer, job, productID.has_value()), remote.servedByView};
}

QCoro::Task<RemoteProductAnswer> ProductRepository::_fetchPreferredRemoteAnswer(std::vector<qint64> categoryIDs,
                                                                                int pageIndex, QString searchTerm,
                                                                                qint64 version,
                                                                                std::optional<qint64> productID)
{
    QPointer<ProductRepository> self(this);
    const QString scope = _catalogScope();
    if (_viewScope != scope) {
        _viewScope = scope;
        _viewAvailable.reset();
    }
    if (_viewAvailable != false) {
        std::optional<http::Response> viewAnswer;
        try {
            const ProductServerQuery query{categoryIDs, pageIndex, searchTerm, version, productID};
            viewAnswer = co_await fetchProductViewAnswer(query);
        } catch (const ProductViewUnavailable &) {
        }
        ensureAlive(self);
        // An answer about a scope that is no longer current says nothing about the new one.
        if (_viewScope == scope)
            _viewAvailable = viewAnswer.has_value();
        if (viewAnswer)
            co_return RemoteProductAnswer{std::move(*viewAnswer), true};
    }
    const ProductServerQuery query{categoryIDs, pageIndex, searchTerm, version, productID};
    http::Response answer = co_await fetchProductModelAnswer(query, false);
    ensureAlive(self);
    co_return RemoteProductAnswer{std::move(answer), false};
}

QCoro::Task<ProductPage> ProductRepository::_fetchLegacyRemotePage(std::vector<qint64> categoryIDs, int pageIndex,
                                                                   QString searchTerm, qint64 version,
                                                                   qint64 warehouse, bool withStock,
                                                                   std::optional<qint64> productID)
{
    QPointer<ProductRepository> self(this);
    const ProductServerQuery query{categoryIDs, pageIndex, searchTerm, version, productID};
    const http::Response answer = co_await fetchProductModelAnswer(query, withStock);
    ensureAlive(self);
    ProductAnswerJob job = ProductAnswerJob::forPage(pageIndex, version, warehouse, false);
    job.withStock = withStock;
    co_return pageOfAnswer(answer, job, productID.has_value());
}

ProductPage ProductRepository::mergeLastKnownStock(Box &box, const ProductPage &page, const ProductAnswerJob &job)
{
    // the stored records of the page's products (none for a record without an id)
    std::vector<std::string> keys;
    for (const ProductRecord &record : page.items)
        if (record.id)
            keys.push_back(productKey(job.scope, job.priceListVersionID, job.warehouseID, *record.id));
    ProductChecks ownChecks; // a job told no checks reads them from the box
    std::vector<std::optional<Json>> storedRecords = (job.checks ? *job.checks : ownChecks).readRecords(box, keys);
    auto nextStored = storedRecords.begin();
    std::vector<ProductRecord> items;
    items.reserve(page.items.size());
    for (const ProductRecord &record : page.items) {
        const std::optional<Json> stored = record.id ? std::move(*nextStored++) : std::nullopt;
        if (!stored || !has(*stored, "QtyAvailable")) {
            items.push_back(record);
            continue;
        }
        // the stored stock as a stored record reads it
        const ProductRecord last = ProductRecord::fromJson(*stored);
        ProductRecord merged = record;
        merged.qtyAvailable = last.qtyAvailable;
        merged.stockValidatedAt = last.stockValidatedAt;
        merged.stockLoading = true;
        items.push_back(std::move(merged));
    }
    return page.copyWith(std::move(items));
}

void ProductRepository::_ensureContext(const QString &scope, qint64 warehouse, qint64 generation) const
{
    if (_catalogScope() != scope || sessionWarehouse() != warehouse || _generation != generation)
        throw StateError(kContextChanged.toStdString());
}

void ProductRepository::_replaceProductInMemory(const ProductRecord &record)
{
    for (auto &[key, page] : _pages) {
        std::vector<ProductRecord> items;
        items.reserve(page.items.size());
        for (const ProductRecord &item : page.items)
            items.push_back(record.id && item.id == record.id ? record : item);
        page = page.copyWith(std::move(items), false);
    }
}

QCoro::Task<std::optional<ProductRecord>> ProductRepository::refreshProduct(std::optional<qint64> priceListID,
                                                                   qint64 productID)
{
    QPointer<ProductRepository> self(this);
    const auto version = co_await effectivePriceListVersion(priceListID);
    ensureAlive(self);
    if (!version)
        co_return std::nullopt;
    const QString scope = _catalogScope();
    const qint64 warehouse = sessionWarehouse();
    const qint64 generation = _generation;
    RemoteProductPage remote = co_await _fetchPreferredRemotePage({}, 0, QString(), *version, warehouse, productID);
    ensureAlive(self);
    ProductPage page = std::move(remote.page);
    if (!remote.servedByView && POS::isPOS) {
        page = co_await _fetchLegacyRemotePage({}, 0, QString(), *version, warehouse, true, productID);
        ensureAlive(self);
    }
    _ensureContext(scope, warehouse, generation);
    if (page.items.empty())
        co_return std::nullopt;
    ProductRecord record = page.items.front();
    storeProductRecord(record.toJson(), *version, scope, warehouse);
    _replaceProductInMemory(record);
    followInCatalogue(record);
    notifyListeners();
    co_return record;
}

// --- the catalogue held for searches ---

namespace {

// The members of a stored product that the catalogue holds (what ProductCatalogue reads of a
// product's JSON form), read without the rest of it (discarded when the text is not a record).
Json catalogueMembers(std::string_view text)
{
    return recordMembers(text, {"id", "category", "name", "value", "sku", "upc"});
}

// The catalogue of a complete download as the box holds it: the records of its pages, read
// through their page records. None when a page or a record is missing, or the pages tell of
// another row count (the list changed on the server while it was downloaded).
std::shared_ptr<ProductCatalogue> readCatalogue(Box &box, const std::vector<std::string> &pageKeys,
                                                const std::string &recordKeyPrefix, qint64 rowCount)
{
    auto catalogue = std::make_shared<ProductCatalogue>();
    bool whole = true;
    box.transaction([&] { // one file lock for all the reads
        for (const std::string &key : pageKeys) {
            const auto page = box.get(key);
            if (!page || !page->is_object() || jsonInt(*page, "schema") != 1 || jsonInt(*page, "rowCount") != rowCount) {
                whole = false;
                return;
            }
            std::vector<std::string> keys;
            if (const Json *ids = member(*page, "ids"); ids && ids->is_array())
                for (const auto &element : *ids)
                    if (const auto id = jsonRefId(element))
                        keys.push_back(recordKeyPrefix + std::to_string(*id));
            for (const auto &text : box.getTexts(keys)) {
                const Json record = text ? catalogueMembers(*text) : Json();
                if (!record.is_object()) {
                    whole = false;
                    return;
                }
                catalogue->append(record);
            }
        }
    });
    if (!whole)
        return nullptr;
    catalogue->finish();
    return catalogue;
}

} // namespace

void ProductRepository::downloadEnded(std::optional<qint64> completeRows)
{
    notifyHeldNotice();
    if (completeRows)
        runDetached(adoptCatalogue(*completeRows));
}

void ProductRepository::keptSearchPage(const std::string &queryKey)
{
    if (std::find(m_searchPages.begin(), m_searchPages.end(), queryKey) != m_searchPages.end())
        return;
    m_searchPages.push_back(queryKey);
    while (m_searchPages.size() > kSearchPagesKept) {
        _pages.erase(m_searchPages.front());
        m_searchPages.pop_front();
    }
}

void ProductRepository::dropCatalogue()
{
    m_catalogue.reset();
    m_renewal.reset();
    ++m_catalogueSerial;
}

void ProductRepository::renewCatalogue()
{
    if (m_catalogue && !m_renewal)
        m_renewal = std::make_shared<CatalogueRenewal>(std::move(m_catalogue));
    m_catalogue.reset();
    ++m_catalogueSerial;
}

QCoro::Task<void> ProductRepository::adoptCatalogue(qint64 rowCount)
{
    QPointer<ProductRepository> self(this);
    // the catalogue the download renewed, when it is of the session's context still
    std::shared_ptr<CatalogueRenewal> renewal = std::move(m_renewal);
    const qint64 renewedVersion = m_catalogueVersion;
    if (m_catalogueScope != _catalogScope() || m_catalogueWarehouse != sessionWarehouse()
        || m_catalogueGeneration != _generation)
        renewal.reset();
    dropCatalogue();
    const qint64 serial = m_catalogueSerial;
    m_adoptionSerial = serial;
    m_storedWhileAdopting.clear();
    const auto version = co_await openedVersion(std::nullopt); // the session's, as the download's
    if (!self)
        co_return;
    if (!version || !_box || serial != m_catalogueSerial) {
        m_adoptionSerial = -1;
        co_return;
    }
    if (renewedVersion != *version)
        renewal.reset();
    const QString scope = _catalogScope();
    const qint64 warehouse = sessionWarehouse();
    const qint64 generation = _generation;
    std::vector<std::string> pageKeys;
    const qint64 pages = std::max<qint64>(1, (rowCount + ProductPage::kPageSize - 1) / ProductPage::kPageSize);
    for (qint64 p = 0; p < pages; ++p)
        pageKeys.push_back(pageKey(_queryKey({}, int(p), *version, QString())));
    const std::string first = productKey(scope, *version, warehouse, 0);
    // The catalogue renewed by what the download stored; read from the box only when the
    // download's pages do not make it up.
    std::function<std::shared_ptr<ProductCatalogue>()> read =
        [box = _box, pageKeys = std::move(pageKeys), prefix = first.substr(0, first.size() - 1), rowCount, renewal] {
            if (renewal)
                if (std::shared_ptr<ProductCatalogue> renewed = renewal->renewed(rowCount, int(pageKeys.size())))
                    return renewed;
            return readCatalogue(box->otherConnection(), pageKeys, prefix, rowCount);
        };
    std::shared_ptr<ProductCatalogue> catalogue = co_await worker().run(std::move(read));
    if (!self)
        co_return;
    m_adoptionSerial = -1;
    std::vector<std::pair<qint64, ProductCatalogue::Product>> storedMeanwhile = std::move(m_storedWhileAdopting);
    m_storedWhileAdopting.clear();
    if (!catalogue || serial != m_catalogueSerial || generation != _generation || scope != _catalogScope()
        || warehouse != sessionWarehouse())
        co_return;
    for (const auto &[productVersion, product] : storedMeanwhile)
        if (productVersion == *version)
            catalogue->add(product);
    m_catalogue = std::move(catalogue);
    m_catalogueVersion = *version;
    m_catalogueScope = scope;
    m_catalogueWarehouse = warehouse;
    m_catalogueGeneration = generation;
}

std::optional<ProductPage> ProductRepository::searchCatalogue(const std::vector<qint64> &categoryIDs, int pageIndex,
                                                              qint64 version, const QString &searchTerm)
{
    if (!m_catalogue || !_box || version != m_catalogueVersion || m_catalogueScope != _catalogScope()
        || m_catalogueWarehouse != sessionWarehouse() || m_catalogueGeneration != _generation)
        return std::nullopt;
    const ProductCatalogue::Match match =
        m_catalogue->search(searchTerm, categoryIDs, pageIndex, ProductPage::kPageSize);
    std::vector<std::string> keys;
    keys.reserve(match.ids.size());
    for (qint64 id : match.ids)
        keys.push_back(productKey(m_catalogueScope, version, m_catalogueWarehouse, id));
    ProductPage page;
    page.pageIndex = pageIndex;
    page.rowCount = match.rowCount;
    page.fromCache = true;
    for (const std::optional<Json> &stored : m_checks->readRecords(*_box, keys)) {
        if (!stored) { // gone from the box: the catalogue is no longer whole
            dropCatalogue();
            return std::nullopt;
        }
        ProductRecord record = ProductRecord::fromJson(*stored);
        record.fromCache = true;
        page.items.push_back(std::move(record));
    }
    return page;
}

void ProductRepository::followInCatalogue(const ProductRecord &record)
{
    if (!record.id)
        return; // never stored, so never in a catalogue
    const ProductCatalogue::Product product = catalogueProduct(record, *record.id);
    if (m_adoptionSerial == m_catalogueSerial) {
        // the catalogue being read may lack it: it is put in once the catalogue is held
        m_storedWhileAdopting.push_back({record.priceListVersionID, product});
        return;
    }
    if (record.priceListVersionID != m_catalogueVersion)
        return;
    if (m_catalogue)
        m_catalogue->add(product);
    else if (m_renewal)
        m_renewal->stored(product);
}

// --- normalisation ---

std::optional<Json> ProductRepository::_normalizeViewProduct(const Json &row, qint64 priceListVersionID,
                                                             qint64 warehouseID)
{
    return normalizeRow(row, true, false, {priceListVersionID, warehouseID, POS::principalTaxs, POS::isPOS, nowText()});
}

std::optional<Json> ProductRepository::_normalizeProduct(const Json &row, qint64 priceListVersionID, bool withStock,
                                                         qint64 warehouseID)
{
    return normalizeRow(row, false, withStock, {priceListVersionID, warehouseID, POS::principalTaxs, POS::isPOS, nowText()});
}

} // namespace velk
