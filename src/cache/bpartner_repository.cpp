#include "cache/bpartner_repository.h"

#include "api/endpoints.h"
#include "api/model_pages.h"
#include "api/session.h"
#include "api/text_search.h"
#include "auth/auth_requests.h"
#include "cache/cache_support.h"
#include "cache/customer_record.h"
#include "cache/history_search_criteria.h"
#include "cache/product_repository.h"
#include "platform/encoding.h"
#include "platform/http.h"
#include "platform/json_limits.h"
#include "platform/json_members.h"
#include "platform/json_view.h"
#include "platform/log_categories.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kSelect = u"C_BPartner_ID,Name,TaxID,dv,M_PriceList_ID,TipoClienteFE,LCO_TaxIdType_ID,C_BP_Group_ID"_s;
const QString kExpand = u"AD_User($select=AD_User_ID,Name,EMail),C_BPartner_Location($select=C_BPartner_Location_ID,"
                        u"Name,C_Location_ID;$expand=C_Location_ID($select=C_Location_ID,Address1))"_s;

// The record's id: its "id", else its "C_BPartner_ID", as an integer.
std::optional<qint64> recordId(const Json &record)
{
    return has(record, "id") ? jsonRefId(record["id"]) : jsonRefId(record, "C_BPartner_ID");
}

// A GET of the customer model with the session token; fails before sending without one.
QCoro::Task<http::Response> getPartners(http::Query query)
{
    const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
    co_return co_await http::get(EndPoints::cBPartner(), headers, std::move(query));
}

QString normalisedTerm(const QString &term)
{
    return term.trimmed().toLower();
}

// Runs `work(from, to)` over [0, count) in shares, a few threads side by side when there are
// many (the calling thread takes the first share and any share no thread could be started for).
void inShares(std::size_t count, const std::function<void(std::size_t, std::size_t)> &work)
{
    constexpr std::size_t kPerThread = 300;
    const std::size_t threads
        = std::clamp<std::size_t>(count / kPerThread, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
    const std::size_t share = (count + threads - 1) / threads;
    auto shareOf = [&](std::size_t h) {
        return std::pair(std::min(count, h * share), std::min(count, (h + 1) * share));
    };
    std::vector<std::thread> helpers;
    std::size_t h = 1;
    try {
        for (; h < threads; ++h)
            helpers.emplace_back(work, shareOf(h).first, shareOf(h).second);
    } catch (const std::system_error &) {
        // no thread to spare: the shares not handed out are run here
    }
    work(0, shareOf(0).second);
    for (std::size_t rest = h; rest < threads; ++rest)
        work(shareOf(rest).first, shareOf(rest).second);
    for (auto &helper : helpers)
        helper.join();
}

} // namespace

Json toBPartnerRecord(const Json &row)
{
    return toBPartnerRecord(Json(row));
}

Json toBPartnerRecord(Json &&row)
{
    return CustomerRecord::fromServerRow(std::move(row)).toJson();
}

// --- local search ---

const CustomerRecord &BPartnerRecordList::Held::record() const
{
    if (!m_record)
        m_record = std::make_shared<const CustomerRecord>(CustomerRecord::fromJson(readStoredText(*m_text)));
    return *m_record;
}

CustomerRecord BPartnerRecordList::Held::copy() const
{
    return m_record ? *m_record : CustomerRecord::fromJson(readStoredText(*m_text));
}

Json BPartnerRecordList::Held::json() const
{
    return m_record ? m_record->toJson() : readStoredText(*m_text);
}

std::vector<CustomerRecord> BPartnerRecordList::copies(std::size_t limit) const
{
    std::vector<CustomerRecord> out;
    out.reserve(std::min(limit, m_records.size()));
    for (const Held &held : m_records) {
        if (out.size() >= limit)
            break;
        out.push_back(held.copy());
    }
    return out;
}

std::vector<Json> BPartnerRecordList::entriesWhere(const std::function<bool(const Json &)> &keep, std::size_t limit) const
{
    std::vector<Json> out;
    for (const Held &held : m_records) {
        if (out.size() >= limit)
            break;
        Json entry = held.json();
        if (keep(entry))
            out.push_back(std::move(entry));
    }
    return out;
}

BPartnerRecordList BPartnerRecordList::of(std::vector<CustomerRecord> records)
{
    BPartnerRecordList list;
    list.m_records.reserve(records.size());
    for (CustomerRecord &record : records)
        list.m_records.emplace_back(std::make_shared<const CustomerRecord>(std::move(record)));
    return list;
}

BPartnerRecordList BPartnerRecordList::ofTexts(std::vector<std::shared_ptr<const std::string>> texts)
{
    BPartnerRecordList list;
    list.m_records.reserve(texts.size());
    for (auto &text : texts)
        list.m_records.emplace_back(std::move(text));
    return list;
}

QFuture<void> BPartnerRepository::startMirrorBuild(const QString &ns)
{
    if (auto it = m_building.find(ns); it != m_building.end())
        return it->second.done.future();
    MirrorBuild &started = m_building[ns];
    started.build = ++m_builds;
    // Started from the event loop, so that the mirror is always handed over from there, never
    // inside the call that asked for it.
    QMetaObject::invokeMethod(
        this, [this, ns, build = started.build, dropped = started.dropped] { runDetached(buildMirror(ns, build, dropped)); },
        Qt::QueuedConnection);
    return started.done.future();
}

QCoro::Task<void> BPartnerRepository::buildMirror(QString ns, qint64 build, std::shared_ptr<const std::atomic<bool>> dropped)
{
    QPointer<BPartnerRepository> self(this);
    if (*dropped)
        co_return;
    if (!_box) { // closed before the build began: the searches waiting are told
        if (auto it = m_building.find(ns); it != m_building.end() && it->second.build == build)
            m_building.erase(it);
        co_return;
    }
    // Read through the box's second connection, opened on the mirror's thread; the box stays
    // alive until it is done. The stored texts are read in one pass and kept end to end in one
    // buffer, then parsed by a few threads side by side (parsing is most of the build's time).
    std::shared_ptr<Box> box = _box;
    std::function<std::shared_ptr<Mirror>()> work = [box, dropped, prefix = recordKeysPrefix(ns)] {
        struct Text {
            std::size_t key, keyLength, value, valueLength;
        };
        std::string bytes;
        std::vector<Text> texts;
        box->otherConnection().forEach(
            [&](std::string_view key, std::string_view value, std::optional<qint64>) {
                if (*dropped)
                    return;
                texts.push_back({bytes.size(), key.size(), bytes.size() + key.size(), value.size()});
                bytes.append(key).append(value);
            },
            prefix);
        if (*dropped)
            return std::shared_ptr<Mirror>();
        std::vector<Mirror::Loaded> loaded(texts.size());
        inShares(texts.size(), [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to && !*dropped; ++i) {
                try {
                    const Text &t = texts[i];
                    loaded[i] = Mirror::load(bytes.substr(t.key, t.keyLength), bytes.substr(t.value, t.valueLength));
                } catch (const std::exception &) {
                    // a text that cannot be read is left out, as an unreadable record is
                }
            }
        });
        if (*dropped)
            return std::shared_ptr<Mirror>();
        const auto unreadable = std::count_if(loaded.begin(), loaded.end(), [](const Mirror::Loaded &r) { return !r.text; });
        if (unreadable > 0)
            qCWarning(lcCatalog).noquote() << QStringLiteral("%1 clientes guardados no se pudieron leer: la búsqueda no los encuentra.")
                                                  .arg(unreadable);
        return Mirror::of(std::move(loaded));
    };
    std::shared_ptr<Mirror> mirror;
    std::exception_ptr failure;
    QElapsedTimer clock;
    clock.start();
    try {
        mirror = co_await worker().run(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    auto it = m_building.find(ns);
    if (it == m_building.end() || it->second.build != build)
        co_return; // dropped while it was built
    if (mirror) {
        std::vector<Mirror::Loaded> written;
        written.reserve(it->second.writes.size());
        for (auto &[key, text] : it->second.writes)
            written.push_back(Mirror::load(std::move(key), std::move(text)));
        mirror->put(std::move(written));
        qCInfo(lcCache) << "customer mirror of" << mirror->ordered().size() << "records built in" << clock.elapsed() << "ms";
        m_mirrors[ns] = std::move(mirror);
    } else if (failure) {
        it->second.done.setException(failure); // the searches waiting are told; the next one builds again
    }
    it->second.done.finish();
    m_building.erase(it);
}

QCoro::Task<std::shared_ptr<const BPartnerRepository::Mirror>> BPartnerRepository::builtMirror()
{
    QPointer<BPartnerRepository> self(this);
    const QString ns = clientNamespace();
    for (;;) {
        // A copy of the promised type: the task would move a value of another type out of the map.
        if (auto it = m_mirrors.find(ns); it != m_mirrors.end())
            co_return std::shared_ptr<const Mirror>(it->second);
        if (!_box)
            throw StoreGone(); // closed while the search waited
        QFuture<void> built = startMirrorBuild(ns);
        co_await built; // rethrows a failed build's failure
        ensureAlive(self);
        if (clientNamespace() != ns)
            throw StateError(kContextChanged.toStdString());
        // a build dropped (the cache emptied, a write taken back) is started again
    }
}

void BPartnerRepository::prepareMirror()
{
    forgetOtherMirrors();
    if (!_box)
        return;
    const QString ns = clientNamespace();
    if (!m_mirrors.count(ns))
        startMirrorBuild(ns);
}

void BPartnerRepository::forgetMirror()
{
    const QString ns = clientNamespace();
    m_mirrors.erase(ns);
    m_building.erase(ns);
}

void BPartnerRepository::forgetOtherMirrors()
{
    const QString ns = clientNamespace();
    std::erase_if(m_mirrors, [&](const auto &m) { return m.first != ns; });
    std::erase_if(m_building, [&](const auto &b) { return b.first != ns; });
}

bool BPartnerRepository::mirrorReady() const
{
    return m_mirrors.count(clientNamespace()) > 0;
}

bool BPartnerRepository::mirrorBuilding() const
{
    return m_building.count(clientNamespace()) > 0;
}

void BPartnerRepository::stopMirrorThread()
{
    m_worker.reset();
}

void BPartnerRepository::close()
{
    m_building.clear(); // a build under way stops reading
    m_mirrors.clear();
    stopMirrorThread();
    _box.reset();
}

// --- instance and keys ---

BPartnerRepository &BPartnerRepository::instance()
{
    static auto *repository = [] {
        auto *r = new BPartnerRepository();
        // The mirror's thread ends with the application object.
        qAddPostRoutine([] { instance().stopMirrorThread(); });
        return r;
    }();
    return *repository;
}

BPartnerRepository::BPartnerRepository(QObject *parent)
    : QObject(parent)
{
}

BPartnerRepository::~BPartnerRepository()
{
    m_building.clear(); // a build under way stops reading
    stopMirrorThread();
}

std::string BPartnerRepository::recordKey(qint64 id)
{
    return recordKeyIn(clientNamespace(), id);
}

std::string BPartnerRepository::recordKeyIn(const QString &ns, qint64 id)
{
    return recordKeysPrefix(ns) + std::to_string(id);
}

std::string BPartnerRepository::recordKeysPrefix(const QString &ns)
{
    return ustr(u"bpartner:"_s + ns + u':');
}

std::string BPartnerRepository::pageKey(const QString &searchTerm, int pageIndex)
{
    return pageKeyIn(clientNamespace(), searchTerm, pageIndex);
}

std::string BPartnerRepository::pageKeyIn(const QString &ns, const QString &searchTerm, int pageIndex)
{
    const QString term = normalisedTerm(searchTerm);
    const QString termKey = term.isEmpty() ? QString() : base64UrlEncode(term.toUtf8());
    return ustr(u"page:"_s + ns + u':' + termKey + u':' + QString::number(pageIndex));
}

QCoro::Task<void> BPartnerRepository::initialize()
{
    if (!_box) {
        _box = BoxStore::open(kBoxName);
        if (Token::clientId)
            prepareMirror();
    }
    co_return;
}

bool BPartnerRepository::store(Json record)
{
    const auto id = recordId(record);
    if (!id)
        return false;
    const std::string key = recordKey(*id);
    const std::string text = dumpJson(record);
    if (sameStoredText(_box->getText(key), text))
        return false;
    _box->putText(key, text);
    const QString ns = clientNamespace();
    if (auto it = m_mirrors.find(ns); it != m_mirrors.end())
        it->second->put({Mirror::load(key, text)});
    else if (auto building = m_building.find(ns); building != m_building.end())
        building->second.writes.emplace_back(key, text);
    return true;
}

QCoro::Task<bool> BPartnerRepository::upsert(Json record, bool notify)
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    const bool changed = store(std::move(record));
    if (changed && notify)
        notifyListeners();
    co_return changed;
}

// --- pages from the server ---

QCoro::Task<BPartnerPage> BPartnerRepository::refreshPage(int pageIndex, QString searchTerm,
                                                         const DownloadStep &downloadStep)
{
    // a copy of its own before the first wait (by reference: GCC 12 destroys a coroutine's
    // parameter of this type twice)
    const DownloadStep download = downloadStep;
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    const qint64 clientId = Token::clientId.value_or(0);
    const std::string key = std::to_string(clientId) + "|" + ustr(normalisedTerm(searchTerm)) + "|"
        + std::to_string(pageIndex);
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<QCoro::Task<BPartnerPage>()> start = [=, this] {
        return fetchPage(clientId, pageIndex, searchTerm, download);
    };
    BPartnerPage page = co_await _inFlight.run(key, std::move(start));
    co_return page;
}

QString BPartnerRepository::customerFilter(const QString &searchTerm)
{
    QString filter = u"IsCustomer eq true"_s;
    const ServerTextSearch search = serverTextSearch(searchTerm);
    if (!search.isEmpty()) {
        filter += u" and ("_s + search.containsAny(u"Name"_s) + u" or contains(tolower(TaxID), '"_s + search.serverText
            + u"'))"_s;
    }
    return filter;
}

QCoro::Task<BPartnerPage> BPartnerRepository::fetchNarrowedPage(qint64 clientId, int pageIndex, QString searchTerm)
{
    QPointer<BPartnerRepository> self(this);
    co_await usuarioAuth();
    ensureAlive(self);
    const ServerTextSearch search = serverTextSearch(searchTerm);
    const http::Query options = {
        {u"$filter"_s, customerFilter(searchTerm)},
        {u"$orderby"_s, u"Name"_s},
        {u"$select"_s, kSelect},
        {u"$expand"_s, kExpand},
    };
    const PagedReply reply =
        co_await readAllPages(EndPoints::cBPartner(), options, kPageSize, qint64(kPageSize) * kNarrowedSearchPages);
    ensureAlive(self);
    if (reply.status != 200)
        throw std::runtime_error("Error al cargar los terceros: " + std::to_string(reply.status));
    if (!Token::clientId || *Token::clientId != clientId)
        throw StateError(kContextChanged.toStdString());
    std::vector<Json> kept;
    for (const Json &row : reply.records) {
        Json record = toBPartnerRecord(row);
        if (search.matches({jsonAsText(record, "name").value_or(QString()), jsonAsText(record, "TaxID").value_or(QString())}))
            kept.push_back(std::move(record));
    }
    const qint64 from = std::min(qint64(pageIndex) * kPageSize, qint64(kept.size()));
    const qint64 to = std::min(from + kPageSize, qint64(kept.size()));
    std::vector<Json> shown(std::make_move_iterator(kept.begin() + from), std::make_move_iterator(kept.begin() + to));
    co_return storeFetchedPage(searchTerm, pageIndex, std::move(shown), qint64(kept.size()));
}

BPartnerRepository::RecordToStore BPartnerRepository::RecordToStore::of(Json record)
{
    RecordToStore r;
    r.storedId = recordId(record);
    r.id = jsonRefId(record, "id");
    r.text = dumpJson(record);
    r.record = std::move(record);
    return r;
}

Json BPartnerRepository::RecordToStore::json() const
{
    return record ? *record : toBPartnerRecord(row.toJson());
}

BPartnerRepository::Mirror::Loaded BPartnerRepository::RecordToStore::mirrored(std::string key,
                                                                          std::shared_ptr<const std::string> text) const
{
    if (record)
        return Mirror::loadKnown(std::move(key), std::move(text), valueOf(*record, "name"), valueOf(*record, "Name"),
                                 valueOf(*record, "TaxID"));
    // the row's own "Name" is written as it came; "name" and "TaxID" as read from it
    return Mirror::loadKnown(std::move(key), std::move(text), name, row.member("Name").toJson(), taxId);
}

BPartnerRepository::StoredPage BPartnerRepository::storePageIn(Box &box, const QString &ns, const QString &searchTerm,
                                                             int pageIndex, const std::vector<RecordToStore> &records,
                                                             qint64 rowCount, qint64 unreadable, Handed handed,
                                                             const DownloadStep &download)
{
    StoredPage stored;
    stored.page.pageIndex = pageIndex;
    stored.page.rowCount = rowCount;
    stored.page.unreadable = unreadable;
    box.transaction([&] {
        // the stored texts of the page's records, read in one pass
        const std::string prefix = recordKeysPrefix(ns);
        std::vector<std::string> keys;
        keys.reserve(records.size());
        for (const RecordToStore &record : records)
            keys.push_back(record.storedId ? prefix + std::to_string(*record.storedId) : std::string());
        const std::vector<std::optional<std::string>> storedTexts = box.getTexts(keys);
        Json ids = Json::array();
        for (std::size_t i = 0; i < records.size(); ++i) {
            const RecordToStore &record = records[i];
            std::optional<Json> json;
            if (handed == Handed::Items)
                json = record.json();
            if (!record.storedId) {
                // given with the server's page, but kept nowhere: the list read back counts it
                ++stored.page.unreadable;
                qCWarning(lcCatalog).noquote() << QStringLiteral("Un cliente sin id no se puede guardar: se deja aparte.");
            } else if (!sameStoredText(storedTexts[i], record.text)) {
                box.putText(keys[i], record.text);
                auto text = std::make_shared<const std::string>(record.text);
                // what the mirror takes of it (a download's page: only for a mirror held)
                if (handed != Handed::None)
                    stored.mirrored.push_back(record.mirrored(keys[i], text));
                stored.changed.push_back({std::move(keys[i]), std::move(text)});
            }
            if (record.id)
                ids.push_back(*record.id);
            if (json)
                stored.page.items.push_back(CustomerRecord::fromJson(std::move(*json)));
        }
        Json entry = Json::object();
        entry["ids"] = std::move(ids);
        entry["rowCount"] = rowCount;
        entry["pageIndex"] = pageIndex;
        if (stored.page.unreadable > 0)
            entry["unreadable"] = stored.page.unreadable;
        stored.pageChanged = putIfChanged(box, pageKeyIn(ns, searchTerm, pageIndex), entry);
        download.keepProgress(box, rowCount);
    });
    return stored;
}

BPartnerPage BPartnerRepository::takeStoredPage(const QString &ns, StoredPage stored, bool ofDownload)
{
    // The mirror of the client follows the records written (a build under way takes them once built).
    if (auto it = m_mirrors.find(ns); it != m_mirrors.end()) {
        if (stored.mirrored.size() != stored.changed.size()) { // read here when the store did not
            stored.mirrored.clear();
            for (const auto &changed : stored.changed)
                stored.mirrored.push_back(Mirror::load(changed.key, *changed.text));
        }
        it->second->put(std::move(stored.mirrored));
    } else if (auto building = m_building.find(ns); building != m_building.end()) {
        for (auto &changed : stored.changed)
            building->second.writes.emplace_back(std::move(changed.key), *changed.text);
    }
    // A download's pages reach the screens at most as often as its card's figures change.
    if (stored.pageChanged || !stored.changed.empty()) {
        if (ofDownload)
            notifyListenersAtMostEvery(std::chrono::milliseconds(kDownloadNoticeIntervalMs));
        else
            notifyListeners();
    }
    return std::move(stored.page);
}

BPartnerPage BPartnerRepository::storeFetchedPage(const QString &searchTerm, int pageIndex, std::vector<Json> records,
                                                  qint64 rowCount)
{
    const QString ns = clientNamespace();
    std::vector<RecordToStore> toStore;
    toStore.reserve(records.size());
    for (Json &record : records)
        toStore.push_back(RecordToStore::of(std::move(record)));
    StoredPage stored;
    try {
        stored = storePageIn(*_box, ns, searchTerm, pageIndex, toStore, rowCount, 0, Handed::Items);
    } catch (...) {
        forgetMirror(); // it may hold records the rollback took back
        throw;
    }
    return takeStoredPage(ns, std::move(stored));
}

BPartnerRepository::ReadPage BPartnerRepository::readPartnerPage(const http::Response &r)
{
    ReadPage read;
    std::optional<QByteArray> repairedBytes;
    try {
        read.parsed = std::make_shared<JsonPage>(std::string_view(r.body.constData(), std::size_t(r.body.size())));
    } catch (const JsonUnreadable &e) {
        if (e.tooDeep || QUtf8StringView(r.body).isValidUtf8())
            throw;
        // Bytes that are not UTF-8: the page is read with each such byte replaced, and the
        // records that held one are set aside (their names would be stored wrong).
        repairedBytes = QString::fromUtf8(r.body).toUtf8();
        read.parsed = std::make_shared<JsonPage>(std::string_view(repairedBytes->constData(), std::size_t(repairedBytes->size())));
    }
    const JsonView body = read.parsed->root();
    body.member("records").forEachElement([&](const JsonView &row) {
        if (!row.isObject()) {
            ++read.unreadable;
            qCWarning(lcCatalog).noquote() << QStringLiteral("Un cliente de la página no es un registro: se deja aparte.");
            return;
        }
        if (repairedBytes) {
            std::string rowText;
            row.appendText(rowText);
            if (rowText.find("\xEF\xBF\xBD") != std::string::npos) {
                ++read.unreadable;
                const std::optional<qint64> id = recordId(row.toJson());
                qCWarning(lcCatalog).noquote()
                    << QStringLiteral("El cliente %1 no se pudo leer (texto que no es UTF-8): se deja aparte.")
                           .arg(id ? QString::number(*id) : QStringLiteral("sin id"));
                return;
            }
        }
        CustomerRecord::Text written = CustomerRecord::serverRowText(row);
        read.records.push_back({written.id, written.storedId, std::move(written.text), std::nullopt, row,
                                std::move(written.name), std::move(written.taxId)});
    });
    read.rowCount = jsonRefId(body.member("row-count").toJson()).value_or(qint64(read.records.size()) + read.unreadable);
    return read;
}

QCoro::Task<BPartnerPage> BPartnerRepository::fetchPage(qint64 clientId, int pageIndex, QString searchTerm,
                                                       const DownloadStep &downloadStep)
{
    DownloadStep download = downloadStep; // a copy of its own before the first wait
    // A term with a quote cannot be matched on the server as typed.
    if (serverTextSearch(searchTerm).narrowOnClient)
        co_return co_await fetchNarrowedPage(clientId, pageIndex, std::move(searchTerm));
    QPointer<BPartnerRepository> self(this);
    co_await usuarioAuth(); // only renews the token; its result is not examined
    ensureAlive(self);
    const QString filter = customerFilter(searchTerm);
    auto queryOf = [&](int index) {
        return http::Query{
            {u"$top"_s, QString::number(kPageSize)},
            {u"$skip"_s, QString::number(index * kPageSize)},
            {u"$filter"_s, filter},
            {u"$orderby"_s, u"Name"_s},
            {u"$select"_s, kSelect},
            {u"$expand"_s, kExpand},
        };
    };
    auto keyOf = [&](int index) {
        return std::to_string(clientId) + "|" + ustr(normalisedTerm(searchTerm)) + "|" + std::to_string(index);
    };
    http::Response r = co_await pageAnswer(keyOf(pageIndex), queryOf(pageIndex));
    ensureAlive(self);
    if (r.status == 200 && download.askNextPage && download.askNextPage())
        m_nextPage = NextPage{keyOf(pageIndex + 1), getPartners(queryOf(pageIndex + 1))};
    if (r.status != 200)
        throw std::runtime_error("Error al cargar los terceros: " + std::to_string(r.status));
    if (!Token::clientId || *Token::clientId != clientId)
        throw StateError(kContextChanged.toStdString());

    // Read and stored on the store's thread, through the box's second connection: the window's
    // thread only hands the answer over and takes the page back.
    const QString ns = clientNamespace();
    std::shared_ptr<Box> box = _box;
    // the next page is asked for ahead already: only the progress goes to the store's thread
    download.askNextPage = nullptr;
    download.stepOfPage = nullptr;
    const bool ofDownload = download.partOfDownload();
    // A download's page hands back the JSON forms of the records it changed only for a mirror
    // of the client that follows them; another page is shown whole.
    const Handed handed = !ofDownload ? Handed::Items : m_mirrors.count(ns) ? Handed::Changed : Handed::None;
    std::function<StoredPage()> work = [box, ns, searchTerm, pageIndex, handed, r = std::move(r),
                                        download = std::move(download)] {
        const ReadPage read = readPartnerPage(r);
        return storePageIn(box->otherConnection(), ns, searchTerm, pageIndex, read.records, read.rowCount,
                           read.unreadable, handed, download);
    };
    std::optional<StoredPage> stored;
    std::exception_ptr failure;
    try {
        stored = co_await worker().run(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    ensureAlive(self);
    if (failure) {
        forgetMirror(); // it may hold records the rollback took back
        std::rethrow_exception(failure);
    }
    co_return takeStoredPage(ns, std::move(*stored), ofDownload);
}

StoreWorker &BPartnerRepository::worker()
{
    if (!m_worker)
        m_worker = std::make_unique<StoreWorker>();
    return *m_worker;
}

QCoro::Task<http::Response> BPartnerRepository::pageAnswer(const std::string &key, http::Query query)
{
    std::optional<NextPage> ahead = std::move(m_nextPage);
    m_nextPage.reset();
    if (ahead && ahead->key == key)
        co_return co_await std::move(ahead->answer);
    co_return co_await getPartners(std::move(query));
}

std::optional<BPartnerPage> BPartnerRepository::readStoredPage(int pageIndex, const QString &searchTerm) const
{
    return readStoredPageIn(*_box, clientNamespace(), pageIndex, searchTerm);
}

std::optional<BPartnerPage> BPartnerRepository::readStoredPageIn(Box &box, const QString &ns, int pageIndex,
                                                                 const QString &searchTerm)
{
    const auto entry = box.get(pageKeyIn(ns, searchTerm, pageIndex));
    if (!entry || !entry->is_object())
        return std::nullopt;
    BPartnerPage page;
    page.pageIndex = pageIndex;
    const Json *ids = member(*entry, "ids");
    if (ids && ids->is_array()) {
        const std::string prefix = recordKeysPrefix(ns);
        std::vector<std::string> keys;
        for (const auto &element : *ids) {
            if (const auto id = jsonRefId(element))
                keys.push_back(prefix + std::to_string(*id));
        }
        // a record gone (removed, or never stored) is left out; one that is there but does not
        // read is counted with those the download set aside
        for (const auto &text : box.getTexts(keys)) { // one read for the whole page
            if (!text)
                continue;
            Json record = readStoredText(*text);
            if (record.is_object())
                page.items.push_back(CustomerRecord::fromJson(std::move(record)));
            else
                ++page.unreadable;
        }
    }
    if (const Json *unreadable = member(*entry, "unreadable"))
        page.unreadable += std::max<qint64>(0, jsonRefId(*unreadable).value_or(0));
    const Json *rowCount = member(*entry, "rowCount");
    page.rowCount = (rowCount ? jsonRefId(*rowCount) : std::nullopt).value_or(qint64(page.items.size()));
    return page;
}

QCoro::Task<std::optional<BPartnerPage>> BPartnerRepository::readCachedPage(int pageIndex, QString searchTerm)
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    // Read on the store's thread, after the pages handed to it, through its own connection: a
    // screen that follows a download reads without holding the window up.
    std::shared_ptr<Box> box = _box;
    std::function<std::optional<BPartnerPage>()> work = [box, ns = clientNamespace(), pageIndex, searchTerm] {
        return readStoredPageIn(box->otherConnection(), ns, pageIndex, searchTerm);
    };
    std::optional<BPartnerPage> page = co_await worker().run(std::move(work));
    ensureAlive(self);
    co_return page;
}

QCoro::Task<BPartnerPage> BPartnerRepository::getCustomers(int pageIndex, QString searchTerm)
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    if (auto stored = readStoredPage(pageIndex, searchTerm)) {
        runDetached(refreshPage(pageIndex, searchTerm));
        co_return std::move(*stored);
    }
    co_return co_await refreshPage(pageIndex, std::move(searchTerm));
}

QCoro::Task<BPartnerRecordList> BPartnerRepository::readCached(QString term)
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    const std::shared_ptr<const Mirror> mirror = co_await builtMirror();
    co_return BPartnerRecordList::ofTexts(mirror->matching(term));
}

QCoro::Task<std::optional<BPartnerRecordList>> BPartnerRepository::readCachedLatest(QString term)
{
    QPointer<BPartnerRepository> self(this);
    const qint64 search = ++m_latestSearch;
    co_await initialize();
    ensureAlive(self);
    const std::shared_ptr<const Mirror> mirror = co_await builtMirror();
    if (search != m_latestSearch)
        co_return std::nullopt;
    co_return BPartnerRecordList::ofTexts(mirror->matching(term));
}

QCoro::Task<BPartnerPage> BPartnerRepository::searchCustomers(QString term)
{
    Found found = co_await searchCustomerRecords(std::move(term));
    BPartnerPage page;
    page.items = found.records.copies();
    page.rowCount = found.rowCount;
    co_return page;
}

QCoro::Task<BPartnerRepository::Found> BPartnerRepository::searchCustomerRecords(QString term)
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    const std::shared_ptr<const Mirror> mirror = co_await builtMirror();
    BPartnerRecordList stored = BPartnerRecordList::ofTexts(mirror->matching(term));
    if (!stored.empty()) {
        runDetached(refreshPage(0, term));
        const auto count = qint64(stored.size());
        co_return Found{std::move(stored), count};
    }
    BPartnerPage page = co_await refreshPage(0, std::move(term));
    const qint64 rowCount = page.rowCount;
    co_return Found{BPartnerRecordList::of(std::move(page.items)), rowCount};
}

QCoro::Task<std::optional<Json>> BPartnerRepository::readById(qint64 id)
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    auto record = _box->get(recordKey(id));
    if (!record || !record->is_object())
        co_return std::nullopt;
    co_return std::move(*record);
}

QCoro::Task<std::optional<CustomerRecord>> BPartnerRepository::readRecordById(qint64 id)
{
    std::optional<Json> stored = co_await readById(id);
    if (!stored)
        co_return std::nullopt;
    co_return CustomerRecord::fromJson(std::move(*stored));
}

QCoro::Task<std::optional<Json>> BPartnerRepository::refreshById(qint64 id)
{
    QPointer<BPartnerRepository> self(this);
    co_await usuarioAuth();
    ensureAlive(self);
    const http::Query query = {
        {u"$filter"_s, u"IsCustomer eq true and C_BPartner_ID eq "_s + QString::number(id)},
        {u"$select"_s, kSelect},
        {u"$expand"_s, kExpand},
    };
    const http::Response r = co_await getPartners(query);
    ensureAlive(self);
    if (r.status != 200)
        co_return std::nullopt;
    const Json body = r.json();
    const Json *records = member(body, "records");
    if (!records || !records->is_array())
        co_return std::nullopt;
    for (const auto &row : *records) {
        if (!row.is_object())
            continue;
        Json record = toBPartnerRecord(row);
        co_await upsert(record, true);
        co_return record;
    }
    co_return std::nullopt;
}

void BPartnerRepository::clearMemory()
{
    m_nextPage.reset();
    _inFlight.forgetAll();
    notifyListeners();
}

QCoro::Task<void> BPartnerRepository::clearCache()
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    m_mirrors.clear();
    m_building.clear();
    if (m_worker) {
        // a mirror being built is read to its end before the box is emptied
        std::function<bool()> settled = [] { return true; };
        co_await m_worker->run(std::move(settled));
        ensureAlive(self);
    }
    _box->clear();
    // a build a waiting search started meanwhile may have read what was cleared
    m_mirrors.clear();
    m_building.clear();
    _box->compact();
    _box->flush();
    _inFlight.forgetAll();
    notifyListeners();
}

QCoro::Task<std::optional<qint64>> BPartnerRepository::cacheSizeBytes()
{
    QPointer<BPartnerRepository> self(this);
    co_await initialize();
    ensureAlive(self);
    _box->flush();
    co_return productCacheFileSize(_box->filePath());
}

} // namespace velk
