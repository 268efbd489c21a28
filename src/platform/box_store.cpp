#include "platform/box_store.h"

#include "platform/paths.h"
#include "platform/store_recovery.h"

#include <QHash>

namespace velk {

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

Box::Box(QString name, const QString &path)
    : m_name(std::move(name))
{
    // Caches are fetched again: an unreadable box is set aside and starts empty.
    const QString aside = openOrSetAside(m_db, path, [](SqliteDb &db) {
        // Rollback journal: the box stays one file.
        db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;");
        db.exec("CREATE TABLE IF NOT EXISTS box (key TEXT PRIMARY KEY, value TEXT NOT NULL, stamp INTEGER)");
        db.exec("CREATE INDEX IF NOT EXISTS box_stamp ON box(stamp) WHERE stamp IS NOT NULL");
    });
    if (!aside.isEmpty())
        setAsideBoxes().insert(m_name, aside);
}

std::optional<std::string> Box::getText(std::string_view key) const
{
    auto st = m_db.prepare("SELECT value FROM box WHERE key = ?1");
    st.bind(1, key);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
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
    auto st = m_db.prepare("SELECT 1 FROM box WHERE key = ?1");
    st.bind(1, key);
    return st.step();
}

void Box::putText(std::string_view key, std::string_view value, std::optional<qint64> stamp)
{
    auto st = m_db.prepare("INSERT INTO box(key, value, stamp) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value, stamp = excluded.stamp");
    st.bind(1, key).bind(2, value);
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
}

void Box::putMany(const std::vector<Entry> &entries)
{
    if (entries.empty())
        return;
    transaction([&] {
        auto st = m_db.prepare("INSERT INTO box(key, value, stamp) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value, stamp = excluded.stamp");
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
    auto st = m_db.prepare("DELETE FROM box WHERE key = ?1");
    st.bind(1, key);
    st.exec();
}

void Box::deleteMany(const std::vector<std::string> &keys)
{
    if (keys.empty())
        return;
    transaction([&] {
        auto st = m_db.prepare("DELETE FROM box WHERE key = ?1");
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
    SqliteStmt st;
    if (prefix.empty()) {
        st = m_db.prepare("SELECT key, value, stamp FROM box ORDER BY key");
    } else if (upper.empty()) {
        st = m_db.prepare("SELECT key, value, stamp FROM box WHERE key >= ?1 ORDER BY key");
        st.bind(1, prefix);
    } else {
        st = m_db.prepare("SELECT key, value, stamp FROM box WHERE key >= ?1 AND key < ?2 ORDER BY key");
        st.bind(1, prefix).bind(2, upper);
    }
    while (st.step()) {
        std::optional<qint64> stamp;
        if (!st.isNull(2))
            stamp = st.int64(2);
        fn(st.textView(0), st.textView(1), stamp);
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
}

void Box::flush()
{
    // Every write is committed when it returns; a checkpoint is not needed with a rollback journal.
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
