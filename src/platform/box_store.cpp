#include "platform/box_store.h"

#include "platform/paths.h"
#include "platform/store_recovery.h"

#include <QHash>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velk {

namespace {

// The log is copied back into the file once it holds this many pages (about 8 MB), beside
// the writes; when those copies fall behind and the log reaches three times as many, the
// writer copies it back itself before it goes on, waiting for the copy beside it and for the
// reads that still see pages of the log. A log copied back in full starts again from its
// beginning at the next write, and its file is cut back to kLogSizeLimit: the log stays under
// about 24 MB. A read that lasted as long as it liked would hold the log back from starting
// again, however fast it is copied: a long visit of the rows reads them in pieces.
constexpr int kCheckpointPages = 2000;
constexpr int kCatchUpFactor = 3;
constexpr qint64 kLogSizeLimit = 8 * 1024 * 1024;
std::atomic<int> g_checkpointPages{kCheckpointPages};
// Rows read by one piece of a visit (forEach), each piece a read of its own.
constexpr int kRowsPerPiece = 256;
// Keys looked up by one statement of a many-keys read; unused places are bound to null.
constexpr int kKeysPerRead = 100;

const char *const kStatements[] = {
    "SELECT value FROM box WHERE key = ?1",
    "SELECT 1 FROM box WHERE key = ?1",
    "INSERT INTO box(key, value, stamp) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, stamp = excluded.stamp",
    "DELETE FROM box WHERE key = ?1",
    nullptr, // built by manyKeysSql()
};

std::string manyKeysSql()
{
    std::string sql = "SELECT key, value FROM box WHERE key IN (";
    for (int i = 1; i <= kKeysPerRead; ++i)
        sql += (i > 1 ? ",?" : "?") + std::to_string(i);
    return sql + ")";
}

// What a test runs on the copier's thread before each copy (setBeforeCopyHook).
std::mutex g_copyHookMutex;
std::function<void()> g_beforeCopy;

void runBeforeCopyHook()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(g_copyHookMutex);
        hook = g_beforeCopy;
    }
    if (hook)
        hook();
}

// What a test runs when a writer copies the log back itself (setCatchUpHook).
std::function<void(Box::CatchUp)> g_catchUp;

void runCatchUpHook(Box::CatchUp step)
{
    std::function<void(Box::CatchUp)> hook;
    {
        std::lock_guard lock(g_copyHookMutex);
        hook = g_catchUp;
    }
    if (hook)
        hook(step);
}

// Leaves a reused statement reset when its use ends, so that no read stays open behind it.
struct ResetOnExit {
    SqliteStmt &st;
    ~ResetOnExit() { st.reset(); }
};

// A copy of the log back into the file through a connection of its own, beside the box's
// writes: it never waits for them, and they wait for it only once the log has grown to where
// the writer catches up (onCommit). A connection that has not read the file yet has not opened
// its log either and would copy nothing: it reads first.
void copyLogBack(const QByteArray &path)
{
    runBeforeCopyHook();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    sqlite3_close_v2(db);
}

} // namespace

std::string prefixUpperBound(std::string_view prefix)
{
    std::string s(prefix);
    while (!s.empty()) {
        auto &c = reinterpret_cast<unsigned char &>(s.back());
        if (c < 0xFF) {
            ++c;
            return s;
        }
        s.pop_back();
    }
    return {};
}

// Where the files of open boxes were set aside, by box name.
static QHash<QString, QString> &setAsideBoxes()
{
    static QHash<QString, QString> paths;
    return paths;
}

QString boxSetAsidePath(const QString &name)
{
    return setAsideBoxes().value(name);
}

namespace {

// Write-ahead log, synced when copied back: a cache is fetched again, so a write that a power
// cut takes back costs a download, never a damaged file. The copy runs apart from the writes
// (onCommit); closing the box copies the rest and removes the log. The page cache holds the
// key index of a large catalogue; the file is read through a memory map, so the first reads of
// a new connection cost no system call per page.
void prepareBox(SqliteDb &db)
{
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0; "
            "PRAGMA cache_size=-32768; PRAGMA mmap_size=268435456; PRAGMA journal_size_limit="
            + std::to_string(kLogSizeLimit) + ";");
    db.exec("CREATE TABLE IF NOT EXISTS box (key TEXT PRIMARY KEY, value TEXT NOT NULL, stamp INTEGER)");
    db.exec("CREATE INDEX IF NOT EXISTS box_stamp ON box(stamp) WHERE stamp IS NOT NULL");
}

} // namespace

Box::Box(QString name, const QString &path)
    : m_name(std::move(name))
{
    // Caches are fetched again: an unreadable box is set aside and starts empty.
    const QString aside = openOrSetAside(m_db, path, prepareBox);
    if (!aside.isEmpty())
        setAsideBoxes().insert(m_name, aside);
    sqlite3_wal_hook(m_db.handle(), &Box::onCommit, this);
}

Box::Box(QString name, const QString &path, SecondConnection)
    : m_name(std::move(name))
{
    m_db.open(path);
    prepareBox(m_db);
    // The store thread's connection writes a download's pages and reads back little but what it
    // has just written (the map serves the rest): a small page cache, so that a first download
    // does not fill 32 MiB of memory never touched before with pages it will not read again.
    m_db.exec("PRAGMA cache_size=-2048");
    sqlite3_wal_hook(m_db.handle(), &Box::onCommit, this);
}

Box::~Box()
{
    waitForCheckpoint();
    sqlite3_wal_hook(m_db.handle(), nullptr, nullptr);
    for (auto &st : m_statements)
        st = SqliteStmt();
}

SqliteStmt &Box::statement(Statement which) const
{
    SqliteStmt &st = m_statements[which];
    if (!st.isPrepared())
        st = which == GetMany ? m_db.prepare(manyKeysSql()) : m_db.prepare(kStatements[which]);
    return st;
}

void Box::setCheckpointPages(int pages)
{
    g_checkpointPages = pages > 0 ? pages : kCheckpointPages;
}

void Box::setBeforeCopyHook(std::function<void()> hook)
{
    std::lock_guard lock(g_copyHookMutex);
    g_beforeCopy = std::move(hook);
}

void Box::setCatchUpHook(std::function<void(CatchUp)> hook)
{
    std::lock_guard lock(g_copyHookMutex);
    g_catchUp = std::move(hook);
}

int Box::onCommit(void *box, sqlite3 *db, const char *, int pages)
{
    auto *self = static_cast<Box *>(box);
    const int threshold = g_checkpointPages;
    if (pages < threshold)
        return SQLITE_OK;
    if (pages >= kCatchUpFactor * threshold) {
        // The copies beside the writes fell behind: this writer copies the rest itself and
        // waits (up to the connection's busy time-out) until no read sees the log any more, so
        // that its next write starts the log again. Past that time, the next commit tries again.
        runCatchUpHook(CatchUp::Waiting);
        self->waitForCheckpoint();
        const int copied = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        runCatchUpHook(copied == SQLITE_OK ? CatchUp::Folded : CatchUp::NotFolded);
        return SQLITE_OK;
    }
    if (self->m_checkpoint.valid()
        && self->m_checkpoint.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return SQLITE_OK; // one copy at a time
    self->m_checkpoint = std::async(std::launch::async, copyLogBack, self->filePath().toUtf8());
    return SQLITE_OK;
}

void Box::waitForCheckpoint()
{
    if (m_checkpoint.valid())
        m_checkpoint.wait();
}

std::optional<std::string> Box::getText(std::string_view key) const
{
    SqliteStmt &st = statement(Get);
    ResetOnExit done{st};
    st.reset().bind(1, key);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

std::vector<std::optional<std::string>> Box::getTexts(const std::vector<std::string> &keys) const
{
    // Where each key asked for goes in the answer (a key asked twice gets its text twice).
    std::unordered_multimap<std::string_view, std::size_t> places;
    places.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        places.emplace(keys[i], i);
    std::vector<std::optional<std::string>> out(keys.size());
    SqliteStmt &st = statement(GetMany);
    ResetOnExit done{st};
    for (std::size_t first = 0; first < keys.size(); first += kKeysPerRead) {
        st.reset();
        for (std::size_t i = 0; i < std::size_t(kKeysPerRead); ++i) {
            if (first + i < keys.size())
                st.bind(int(i) + 1, keys[first + i]);
            else
                st.bindNull(int(i) + 1);
        }
        while (st.step()) {
            const auto [from, to] = places.equal_range(st.textView(0));
            for (auto it = from; it != to; ++it)
                out[it->second] = st.text(1);
        }
    }
    return out;
}

std::optional<Json> Box::get(std::string_view key) const
{
    auto t = getText(key);
    if (!t)
        return std::nullopt;
    Json j = parseJsonOrDiscarded(*t);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

bool Box::contains(std::string_view key) const
{
    SqliteStmt &st = statement(Contains);
    ResetOnExit done{st};
    st.reset().bind(1, key);
    return st.step();
}

void Box::putText(std::string_view key, std::string_view value, std::optional<qint64> stamp)
{
    SqliteStmt &st = statement(Put);
    ResetOnExit done{st};
    st.reset().bind(1, key).bind(2, value);
    if (stamp)
        st.bind(3, *stamp);
    else
        st.bindNull(3);
    st.exec();
}

void Box::put(std::string_view key, const Json &value, std::optional<qint64> stamp)
{
    putText(key, dumpJson(value), stamp);
}

void Box::transaction(const std::function<void()> &fn)
{
    if (m_txDepth > 0) {
        ++m_txDepth;
        try {
            fn();
        } catch (...) {
            --m_txDepth;
            throw;
        }
        --m_txDepth;
        return;
    }
    m_txDepth = 1;
    try {
        m_db.transaction(fn);
    } catch (...) {
        m_txDepth = 0;
        throw;
    }
    m_txDepth = 0;
    m_committedChanges.store(sqlite3_total_changes64(m_db.handle()), std::memory_order_relaxed);
}

Box &Box::otherConnection()
{
    std::call_once(m_otherOpened, [this] {
        m_other.reset(new Box(m_name, m_db.path(), SecondConnection{}));
        m_otherOpen.store(m_other.get(), std::memory_order_release);
    });
    return *m_other;
}

void Box::putMany(const std::vector<Entry> &entries)
{
    if (entries.empty())
        return;
    transaction([&] {
        SqliteStmt &st = statement(Put);
        ResetOnExit done{st};
        for (const auto &e : entries) {
            st.reset();
            st.bind(1, e.key).bind(2, e.value);
            if (e.stamp)
                st.bind(3, *e.stamp);
            else
                st.bindNull(3);
            st.exec();
        }
    });
}

void Box::deleteKey(std::string_view key)
{
    SqliteStmt &st = statement(Delete);
    ResetOnExit done{st};
    st.reset().bind(1, key);
    st.exec();
}

void Box::deleteMany(const std::vector<std::string> &keys)
{
    if (keys.empty())
        return;
    transaction([&] {
        SqliteStmt &st = statement(Delete);
        ResetOnExit done{st};
        for (const auto &k : keys) {
            st.reset();
            st.bind(1, k);
            st.exec();
        }
    });
}

std::vector<std::string> Box::keys() const
{
    std::vector<std::string> out;
    auto st = m_db.prepare("SELECT key FROM box ORDER BY key");
    while (st.step())
        out.push_back(st.text(0));
    return out;
}

std::vector<std::string> Box::keysWithPrefix(std::string_view prefix) const
{
    std::vector<std::string> out;
    const std::string upper = prefixUpperBound(prefix);
    SqliteStmt st = upper.empty() ? m_db.prepare("SELECT key FROM box WHERE key >= ?1 ORDER BY key")
                                  : m_db.prepare("SELECT key FROM box WHERE key >= ?1 AND key < ?2 ORDER BY key");
    st.bind(1, prefix);
    if (!upper.empty())
        st.bind(2, upper);
    while (st.step())
        out.push_back(st.text(0));
    return out;
}

void Box::forEach(const std::function<void(std::string_view, std::string_view, std::optional<qint64>)> &fn,
                  std::string_view prefix) const
{
    const std::string upper = prefixUpperBound(prefix);
    auto pieceSql = [&](bool first) {
        return std::string("SELECT key, value, stamp FROM box WHERE key ") + (first ? ">=" : ">") + " ?1"
            + (upper.empty() ? "" : " AND key < ?2") + " ORDER BY key LIMIT " + std::to_string(kRowsPerPiece);
    };
    SqliteStmt first = m_db.prepare(pieceSql(true));
    SqliteStmt next = m_db.prepare(pieceSql(false));
    std::string from(prefix);
    for (SqliteStmt *st = &first;; st = &next) {
        ResetOnExit done{*st};
        st->reset().bind(1, from);
        if (!upper.empty())
            st->bind(2, upper);
        int rows = 0;
        while (st->step()) {
            ++rows;
            std::optional<qint64> stamp;
            if (!st->isNull(2))
                stamp = st->int64(2);
            fn(st->textView(0), st->textView(1), stamp);
            if (rows == kRowsPerPiece)
                from = st->text(0);
        }
        if (rows < kRowsPerPiece)
            return;
    }
}

std::vector<std::string> Box::keysStampedBefore(qint64 before) const
{
    std::vector<std::string> out;
    auto st = m_db.prepare("SELECT key FROM box WHERE stamp IS NOT NULL AND stamp < ?1");
    st.bind(1, before);
    while (st.step())
        out.push_back(st.text(0));
    return out;
}

qint64 Box::count() const
{
    auto st = m_db.prepare("SELECT COUNT(*) FROM box");
    st.step();
    return st.int64(0);
}

void Box::clear()
{
    m_db.exec("DELETE FROM box");
}

void Box::compact()
{
    m_db.exec("VACUUM");
    flush();
}

void Box::flush()
{
    waitForCheckpoint();
    m_db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

qint64 Box::changeCount() const
{
    const Box *opened = m_otherOpen.load(std::memory_order_acquire);
    const qint64 other = opened ? opened->m_committedChanges.load(std::memory_order_relaxed) : 0;
    return sqlite3_total_changes64(m_db.handle()) + other;
}

static QHash<QString, std::shared_ptr<Box>> &openBoxes()
{
    static QHash<QString, std::shared_ptr<Box>> boxes;
    return boxes;
}

QString BoxStore::pathFor(const QString &name)
{
    return appDataDir() + u'/' + name + QStringLiteral(".box");
}

std::shared_ptr<Box> BoxStore::open(const QString &name)
{
    auto &boxes = openBoxes();
    auto it = boxes.find(name);
    if (it != boxes.end())
        return *it;
    auto box = std::make_shared<Box>(name, pathFor(name));
    boxes.insert(name, box);
    return box;
}

void BoxStore::closeAll()
{
    openBoxes().clear();
    setAsideBoxes().clear();
}

} // namespace velk
