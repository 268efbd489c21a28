#pragma once
// The client's on-disk cache of customers: pages of 100 fetched from the server, the
// records they list, local searches over the stored records, and one notification per
// operation that changed something stored.
#include "api/server_page.h"
#include "cache/change_notifier.h"
#include "cache/customer_mirror.h"
#include "cache/customer_record.h"
#include "cache/download_step.h"
#include "cache/store_worker.h"
#include "platform/box_store.h"
#include "platform/http.h"
#include "platform/in_flight.h"
#include "platform/json.h"
#include "platform/json_view.h"

#include <QObject>
#include <QPromise>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// One page of customers with the number of customers that match on the server.
struct BPartnerPage {
    std::vector<CustomerRecord> items;
    qint64 rowCount = 0;
    int pageIndex = 0;
    // Records that could not be read: set aside from the server's page (not in items), kept
    // without an id (in the server's page, not in the stored one), or stored but unreadable.
    // A stored page keeps how many its download set aside.
    qint64 unreadable = 0;
};

// The customer map stored: the server row (deep copy) with its normalised members
// (CustomerRecord::fromServerRow(row).toJson(), customer_record.h).
Json toBPartnerRecord(const Json &row);
Json toBPartnerRecord(Json &&row);

// The customers a local search found, in name order: a snapshot that later writes do not
// change. A record is read from its stored text when it is first taken, once, so a search that
// finds thousands costs only what the caller reads.
class BPartnerRecordList {
public:
    // A record as the list holds it: the stored text it is read from when first taken, then the
    // record read from it.
    class Held {
    public:
        explicit Held(std::shared_ptr<const std::string> text) : m_text(std::move(text)) {}
        explicit Held(std::shared_ptr<const CustomerRecord> record) : m_record(std::move(record)) {}
        const CustomerRecord &record() const;
        // A record of the caller's own: a copy of the one taken before, else one read from the
        // text for the caller alone (the list keeps none it would only copy).
        CustomerRecord copy() const;
        // Its JSON form (as a customer field lists it), read from the text without a record.
        Json json() const;

    private:
        std::shared_ptr<const std::string> m_text;
        mutable std::shared_ptr<const CustomerRecord> m_record;
    };
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CustomerRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const CustomerRecord *;
        using reference = const CustomerRecord &;
        explicit const_iterator(std::vector<Held>::const_iterator it) : m_it(it) {}
        const CustomerRecord &operator*() const { return m_it->record(); }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_it == other.m_it; }

    private:
        std::vector<Held>::const_iterator m_it;
    };

    BPartnerRecordList() = default;
    // The stored texts of the records (as the customer mirror holds them).
    static BPartnerRecordList ofTexts(std::vector<std::shared_ptr<const std::string>> texts);

    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    const CustomerRecord &operator[](std::size_t i) const { return m_records.at(i).record(); }
    const_iterator begin() const { return const_iterator(m_records.cbegin()); }
    const_iterator end() const { return const_iterator(m_records.cend()); }
    // Every record (or the first `limit`), each a record of its own.
    std::vector<CustomerRecord> copies(std::size_t limit = std::size_t(-1)) const;
    // The JSON forms of the first `limit` records that `keep` accepts: a customer field's entries.
    std::vector<Json> entriesWhere(const std::function<bool(const Json &)> &keep, std::size_t limit) const;
    // A list of records that nothing else holds.
    static BPartnerRecordList of(std::vector<CustomerRecord> records);

private:
    std::vector<Held> m_records;
};

class BPartnerRepository : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("bpartner_cache_v1");
    static inline const QString kContextChanged = QStringLiteral("BPartner context changed while loading");
    static constexpr int kPageSize = kServerPageRows;

    static BPartnerRepository &instance();
    explicit BPartnerRepository(QObject *parent = nullptr);
    // Waits for a mirror being built and ends the thread that builds it.
    ~BPartnerRepository() override;

    QCoro::Task<void> initialize();
    bool isOpen() const { return _box != nullptr; }
    std::shared_ptr<Box> box() const { return _box; }

    // The stored page at once (refreshed behind it), else the server's page.
    QCoro::Task<BPartnerPage> getCustomers(int pageIndex = 0, QString searchTerm = {});
    // From the server, stored; identical fetches in flight share one result and its failure.
    QCoro::Task<BPartnerPage> refreshPage(int pageIndex = 0, QString searchTerm = {})
    {
        return refreshPage(pageIndex, std::move(searchTerm), DownloadStep::none());
    }
    // A download's page: the next page asked for ahead (only the refreshPage of that page uses
    // the answer) and the download's progress kept with the page (see DownloadStep). The step is
    // copied before the first wait; a caller that awaits gives a named one (GCC 12 destroys a
    // temporary of a co_await expression twice).
    QCoro::Task<BPartnerPage> refreshPage(int pageIndex, QString searchTerm, const DownloadStep &download);
    QCoro::Task<std::optional<BPartnerPage>> readCachedPage(int pageIndex, QString searchTerm);
    QCoro::Task<BPartnerPage> searchCustomers(QString term);
    // searchCustomers without copying the stored customers: the matching records (refreshed
    // behind them), else the server's first page for the term; with the number that matched.
    struct Found {
        BPartnerRecordList records;
        qint64 rowCount = 0;
    };
    QCoro::Task<Found> searchCustomerRecords(QString term);
    // The stored customers of the client that match the term, by lower-cased name, searched in
    // the client's in-memory mirror. A search that comes before the mirror is built waits for
    // its build (on a thread of its own, started if it was not) without holding the caller's
    // thread; a change of client meanwhile ends it with kContextChanged.
    QCoro::Task<BPartnerRecordList> readCached(QString term);
    // readCached for what the user is typing: a newer one that comes while it waits for the
    // mirror replaces it, and it gives nothing (only the newest search is answered).
    QCoro::Task<std::optional<BPartnerRecordList>> readCachedLatest(QString term);
    // The session's client is known (the sign-in, the box opened with a client): the mirror of
    // its customers is built now, ahead of its first search; the mirrors of other clients, built
    // or being built, are let go.
    void prepareMirror();
    // Whether the mirror of the session's client is built.
    bool mirrorReady() const;
    // Whether the mirror of the session's client is being built.
    bool mirrorBuilding() const;
    // Ends the thread that builds mirrors (the program's exit).
    void stopMirrorThread();
    // The program's end: the mirror's thread finishes what it was handed and the box is let
    // go (the next initialize opens it again).
    void close();
    QCoro::Task<std::optional<Json>> readById(qint64 id);
    // The stored customer of that id, read as a record.
    QCoro::Task<std::optional<CustomerRecord>> readRecordById(qint64 id);
    QCoro::Task<std::optional<Json>> refreshById(qint64 id);
    // Stores the record when its JSON text differs from the stored one; gives whether it did.
    QCoro::Task<bool> upsert(Json record, bool notify = true);
    void clearMemory();
    // Drops the page asked for ahead (a download that ends).
    void forgetPageAhead() { m_nextPage.reset(); }
    // Whether a page is asked for ahead and not yet taken up by the run.
    bool hasPageAhead() const { return m_nextPage.has_value(); }
    // A download has ended: the change it held back is told now.
    void downloadEnded() { notifyHeldNotice(); }
    QCoro::Task<void> clearCache();
    QCoro::Task<std::optional<qint64>> cacheSizeBytes();

    static std::string recordKey(qint64 id);
    static std::string pageKey(const QString &searchTerm, int pageIndex);
    static std::string recordKeyIn(const QString &ns, qint64 id);
    // What every record key of the client namespace `ns` begins with (its id follows).
    static std::string recordKeysPrefix(const QString &ns);
    static std::string pageKeyIn(const QString &ns, const QString &searchTerm, int pageIndex);
    // The server filter of a customer search: customers, and for a term its name or tax id.
    static QString customerFilter(const QString &searchTerm);
    // How many server pages a search with a quote reads at the most.
    static constexpr int kNarrowedSearchPages = 30;

private:
    using Mirror = CustomerMirror;

    // The thread that stores pages and builds mirrors, started when first needed.
    StoreWorker &worker();
    QCoro::Task<BPartnerPage> fetchPage(qint64 clientId, int pageIndex, QString searchTerm,
                                        const DownloadStep &download);
    // The server's answer for a page: the one asked for ahead when it is that page's, else a new request.
    QCoro::Task<http::Response> pageAnswer(const std::string &key, http::Query query);
    // The page for a term with a quote: every customer the server finds for the term's longest
    // run without a quote (at most kNarrowedSearchPages pages), kept when its name or tax id
    // holds the whole term, paged and counted here.
    QCoro::Task<BPartnerPage> fetchNarrowedPage(qint64 clientId, int pageIndex, QString searchTerm);
    // Stores the page's records and the page (its ids and the row count) in one transaction and
    // notifies when anything changed.
    BPartnerPage storeFetchedPage(const QString &searchTerm, int pageIndex, std::vector<Json> records, qint64 rowCount);
    // A record to store: its "id", the id it is stored under (none: it is kept nowhere), its
    // text, and where its JSON form comes from: the record itself, or the server's row it is
    // made from (read through the page's view, which outlives the store) with the values its
    // text writes as "name" and "TaxID".
    struct RecordToStore {
        std::optional<qint64> id;
        std::optional<qint64> storedId;
        std::string text;
        std::optional<Json> record;
        JsonView row;
        Json name;
        Json taxId;

        static RecordToStore of(Json record);
        Json json() const;
        // What the mirror holds of it once its text is stored under `key`, taken from what it was
        // written from (its text not read back).
        Mirror::Loaded mirrored(std::string key, std::shared_ptr<const std::string> text) const;
    };
    // What the store hands back of a page's records besides the texts that changed: every
    // record's JSON form as the page's items (a page a screen is shown) and the changed ones as
    // the client's mirror takes them, only the latter (a download's page while the mirror is
    // held), or nothing more.
    enum class Handed { Items, Changed, None };
    // A page as written into a box: the page, the records whose stored text changed (key, text;
    // as the mirror holds them when handed back), and whether the page record changed.
    struct StoredPage {
        struct Changed {
            std::string key;
            std::shared_ptr<const std::string> text;
        };
        BPartnerPage page;
        std::vector<Changed> changed;
        std::vector<Mirror::Loaded> mirrored;
        bool pageChanged = false;
    };
    // Writes the page's records and the page in one transaction of `box` (any thread), with a
    // download's progress; `unreadable`: the page's records set aside before, counted with
    // those without an id.
    static StoredPage storePageIn(Box &box, const QString &ns, const QString &searchTerm, int pageIndex,
                                  const std::vector<RecordToStore> &records, qint64 rowCount, qint64 unreadable,
                                  Handed handed, const DownloadStep &download = {});
    // A stored page taken back on the repository's thread: the mirror follows, listeners are told
    // (of a download's page at most every kDownloadNoticeIntervalMs).
    BPartnerPage takeStoredPage(const QString &ns, StoredPage stored, bool ofDownload = false);
    // A page's answer read: its records (those that cannot be read set aside and counted), its
    // row count; the parsed answer their rows are read through.
    struct ReadPage {
        std::shared_ptr<JsonPage> parsed;
        std::vector<RecordToStore> records;
        qint64 rowCount = 0;
        qint64 unreadable = 0;
    };
    static ReadPage readPartnerPage(const http::Response &r);
    std::optional<BPartnerPage> readStoredPage(int pageIndex, const QString &searchTerm) const;
    // The same through `box` (any thread), in the client namespace `ns`.
    static std::optional<BPartnerPage> readStoredPageIn(Box &box, const QString &ns, int pageIndex,
                                                        const QString &searchTerm);
    bool store(Json record);
    // The mirror of the session's client, once it is built (waiting for its build).
    QCoro::Task<std::shared_ptr<const Mirror>> builtMirror();
    // The build of the namespace's mirror under way, started when there is none; its future
    // ends when the build has ended (handed over, failed or dropped).
    QFuture<void> startMirrorBuild(const QString &ns);
    QCoro::Task<void> buildMirror(QString ns, qint64 build, std::shared_ptr<const std::atomic<bool>> dropped);
    // Drops the session client's mirror and any build of it (its records may be out of step).
    void forgetMirror();
    // Drops every mirror and build but the session client's.
    void forgetOtherMirrors();

    std::shared_ptr<Box> _box;
    // client id "|" trimmed lower-cased term "|" page index -> the pending fetch
    InFlight<std::string, BPartnerPage> _inFlight;
    // The next page of a download, asked for while the page before it was stored.
    struct NextPage {
        std::string key; // as the in-flight key
        QCoro::Task<http::Response> answer;
    };
    std::optional<NextPage> m_nextPage;
    std::map<QString, std::shared_ptr<Mirror>> m_mirrors; // by client namespace, built on first search
    // A mirror being built: its number and the records written since its build began, put into
    // it once it is handed over. The searches that wait for it hold its future; a build dropped
    // (its entry erased) ends that future and is told to stop reading.
    struct MirrorBuild {
        qint64 build = 0;
        std::vector<std::pair<std::string, std::string>> writes;
        std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
        QPromise<void> done;
        MirrorBuild() { done.start(); }
        MirrorBuild(const MirrorBuild &) = delete;
        MirrorBuild &operator=(const MirrorBuild &) = delete;
        ~MirrorBuild()
        {
            if (dropped)
                *dropped = true;
        }
    };
    std::map<QString, MirrorBuild> m_building; // by client namespace
    qint64 m_builds = 0;
    // The newest readCachedLatest.
    qint64 m_latestSearch = 0;
    std::unique_ptr<StoreWorker> m_worker;
};

} // namespace velk
