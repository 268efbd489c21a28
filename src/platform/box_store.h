#pragma once
// Named key-value boxes, one SQLite file each (key TEXT PRIMARY KEY, value TEXT).
// A box is a cache: it writes ahead to a log beside the file and syncs that log only when it is
// copied back, so a write costs no disk flush; the copy runs on a thread of its own. Closing the
// last connection to a box copies the rest of the log back and removes it.
#include "platform/json.h"
#include "platform/sqlite_db.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velk {

class Box {
public:
    explicit Box(QString name, const QString &path);

    const QString &name() const { return m_name; }
    QString filePath() const { return m_db.path(); }

    std::optional<std::string> getText(std::string_view key) const;
    // The stored texts of many keys in one read, in the order of `keys` (none where absent).
    std::vector<std::optional<std::string>> getTexts(const std::vector<std::string> &keys) const;
    std::optional<Json> get(std::string_view key) const; // none when absent or not JSON
    bool contains(std::string_view key) const;

    // `stamp` is an optional time (ms since epoch) kept beside the value for fast sweeps.
    void putText(std::string_view key, std::string_view value, std::optional<qint64> stamp = std::nullopt);
    void put(std::string_view key, const Json &value, std::optional<qint64> stamp = std::nullopt);

    struct Entry {
        std::string key;
        std::string value;
        std::optional<qint64> stamp;
    };
    // Many writes in one transaction.
    void putMany(const std::vector<Entry> &entries);
    void deleteKey(std::string_view key);
    void deleteMany(const std::vector<std::string> &keys);

    std::vector<std::string> keys() const;
    // Keys that begin with `prefix`, matched by a key range.
    std::vector<std::string> keysWithPrefix(std::string_view prefix) const;
    // Visits (key, value, stamp) of every row, or only those under a prefix, in key order. Outside
    // a transaction the rows are read in pieces, each a read of its own: a row the other
    // connection writes during the visit is seen or not by where it falls in key order.
    void forEach(const std::function<void(std::string_view, std::string_view, std::optional<qint64>)> &fn,
                 std::string_view prefix = {}) const;
    // Keys whose stamp is set and below `before`.
    std::vector<std::string> keysStampedBefore(qint64 before) const;
    qint64 count() const;

    void clear();
    void compact();
    // Copies the log back into the file and empties it: the file alone then holds every row.
    void flush();
    // Rows inserted, changed or deleted through this box since it was opened (the other
    // connection's committed ones included).
    qint64 changeCount() const;

    // The size of the log (in pages) at which it is copied back; 0 restores the program's own.
    // For tests, which make it small.
    static void setCheckpointPages(int pages);
    // For tests: run on the copier's thread before each copy beside the writes (none: nothing).
    static void setBeforeCopyHook(std::function<void()> hook);
    // For tests: run on a writer's thread when it finds the log grown to where it copies it back
    // itself: before it waits for the copy and the reads (Waiting), then as it goes on, the log
    // copied back whole and started again (Folded) or a read still holding it (NotFolded).
    enum class CatchUp { Waiting, Folded, NotFolded };
    static void setCatchUpHook(std::function<void(CatchUp)> hook);

    // Runs `fn` in one transaction (nested calls join the outer one).
    void transaction(const std::function<void()> &fn);

    // A second connection to the same file, for one other thread, opened on the first call
    // (from any thread: the thread that uses it opens it, so its opening costs the window
    // nothing). The write-ahead log lets its writes go on beside this connection's reads; a
    // write on either waits for the other's to end.
    Box &otherConnection();

    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

private:
    struct SecondConnection {};
    // A second connection to a file this box's first one has checked and prepared: it is
    // neither checked again nor ever set aside, since the first one holds it open.
    Box(QString name, const QString &path, SecondConnection);

    enum Statement { Get, Contains, Put, Delete, GetMany, StatementCount };
    // The statement prepared once for this box, reset for its next use.
    SqliteStmt &statement(Statement which) const;
    // After a commit: copies the log back on a thread of its own once it has grown enough.
    static int onCommit(void *box, sqlite3 *db, const char *dbName, int pages);
    void waitForCheckpoint();

    QString m_name;
    SqliteDb m_db;
    int m_txDepth = 0;
    mutable std::array<SqliteStmt, StatementCount> m_statements;
    std::future<void> m_checkpoint;
    std::once_flag m_otherOpened;
    std::unique_ptr<Box> m_other;
    std::atomic<Box *> m_otherOpen{nullptr}; // m_other once opened, for reads from other threads
    // Rows changed by this connection as of its last commit, for the other thread to read.
    std::atomic<qint64> m_committedChanges{0};
};

class BoxStore {
public:
    // Opens (or returns the already open) box `name` in the data folder.
    static std::shared_ptr<Box> open(const QString &name);
    // The file a box of that name lives in.
    static QString pathFor(const QString &name);
    // Forgets every open box: a box nothing else holds is closed (the next open reopens the
    // file). The program's end closes its caches through closeCaches().
    static void closeAll();
};

// The first key after every key that begins with `prefix` ("" when there is none).
std::string prefixUpperBound(std::string_view prefix);

} // namespace velk
