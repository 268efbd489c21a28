/*
 * Keeps typed settings in one SQLite table, each row holding a key, a type number and the value as
 * text. The setters turn their value into text and go through write(); the typed getters go
 * through raw() and then parse what it returns. One connection, opened on first use, serves them
 * all, so a transaction opened by together() also covers setters called from within it. The path
 * of a file set aside at opening is kept beside the store until reset().
 */
#include "platform/preferences.h"

#include "platform/json.h"
#include "platform/paths.h"
#include "platform/store_recovery.h"

#include <sqlite3.h>

#include <charconv>
#include <memory>

namespace velk {

// Constructing the store fills g_setAside, and reset() clears all three together, so the path and
// the flag describe the store that is open now.
static std::unique_ptr<Preferences> g_prefs;
// Where the open store's file was set aside, and whether the login screen has said so.
static QString g_setAside;
static bool g_noticeGiven = false;

Preferences &Preferences::instance()
{
    if (!g_prefs)
        g_prefs.reset(new Preferences(appDataDir() + QStringLiteral("/preferences.sqlite")));
    return *g_prefs;
}

// Destroys the store, so a reference obtained earlier from instance() must not be used afterwards.
void Preferences::reset()
{
    g_prefs.reset();
    g_setAside.clear();
    g_noticeGiven = false;
}

Preferences::Preferences(const QString &path)
{
    // An unreadable file is kept aside (its parked sales can still be recovered) and the
    // program starts as a fresh install.
    g_setAside = openOrSetAside(m_db, path, [](SqliteDb &db) {
        // Rollback journal with full sync: a value is on disk when the setter returns.
        db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
        db.exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, type INTEGER NOT NULL, value TEXT NOT NULL)");
    });
}

QString preferencesSetAsidePath()
{
    // Opening the store is what fills g_setAside, so this is forced before the path is read.
    Preferences::instance();
    return g_setAside;
}

// Hands the path out at most once per opened store; later calls find the flag set and get none.
std::optional<QString> takePreferencesSetAsideNotice()
{
    if (preferencesSetAsidePath().isEmpty() || g_noticeGiven)
        return std::nullopt;
    g_noticeGiven = true;
    return g_setAside;
}

// A key stored under another type reads as unset: after setInt, getString gives none while getInt
// gives the number.
std::optional<std::string> Preferences::raw(const QString &key, Type type) const
{
    auto st = m_db.prepare("SELECT type, value FROM prefs WHERE key = ?1");
    st.bind(1, key.toStdString());
    if (!st.step() || st.int64(0) != qint64(type))
        return std::nullopt;
    return st.text(1);
}

std::optional<Preferences::Type> Preferences::typeOf(const QString &key) const
{
    auto st = m_db.prepare("SELECT type FROM prefs WHERE key = ?1");
    st.bind(1, key.toStdString());
    if (!st.step())
        return std::nullopt;
    return Type(st.int64(0));
}

bool Preferences::contains(const QString &key) const
{
    return typeOf(key).has_value();
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    auto r = raw(key, Type::Text);
    if (!r)
        return std::nullopt;
    return qstr(*r);
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    auto r = raw(key, Type::Int);
    if (!r)
        return std::nullopt;
    // A stored text that is not a whole number reads as unset.
    qint64 n = 0;
    // from_chars stops at the first character it cannot use, so the end check is what rejects a
    // text such as "12x"; an overflow arrives through ec.
    const auto [end, ec] = std::from_chars(r->data(), r->data() + r->size(), n);
    if (ec != std::errc() || end != r->data() + r->size())
        return std::nullopt;
    return n;
}

std::optional<double> Preferences::getDouble(const QString &key) const
{
    auto r = raw(key, Type::Double);
    if (!r)
        return std::nullopt;
    bool ok = false;
    const double d = QString::fromStdString(*r).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    auto r = raw(key, Type::Bool);
    if (!r)
        return std::nullopt;
    return *r == "1";
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    auto r = raw(key, Type::TextList);
    if (!r)
        return std::nullopt;
    // Elements that are not strings are dropped, and a text that is not an array gives an empty
    // list, not none.
    QStringList out;
    const Json j = parseJsonOrDiscarded(*r);
    if (j.is_array())
        for (const auto &e : j)
            if (e.is_string())
                out << qstr(e.get<std::string>());
    return out;
}

void Preferences::write(const QString &key, Type type, std::string_view value)
{
    // A value equal to the stored one changes no row: nothing is written, nothing waits on the disk.
    auto st = m_db.prepare("INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value "
                           "WHERE prefs.type IS NOT excluded.type OR prefs.value IS NOT excluded.value");
    st.bind(1, key.toStdString()).bind(2, qint64(type)).bind(3, value);
    st.exec();
}

void Preferences::setString(const QString &key, const QString &value) { write(key, Type::Text, value.toStdString()); }
void Preferences::setInt(const QString &key, qint64 value) { write(key, Type::Int, std::to_string(value)); }
void Preferences::setDouble(const QString &key, double value)
{
    // Seventeen significant digits are enough for a finite double to read back as exactly the same
    // value.
    write(key, Type::Double, QString::number(value, 'g', 17).toStdString());
}
void Preferences::setBool(const QString &key, bool value) { write(key, Type::Bool, value ? "1" : "0"); }
void Preferences::setStringList(const QString &key, const QStringList &value)
{
    Json a = Json::array();
    for (const auto &s : value)
        a.push_back(s.toStdString());
    write(key, Type::TextList, dumpJson(a));
}

void Preferences::setWriteFault(WriteFault fault, const QString &onlyKey)
{
    // Earlier faults are undone first, so calls replace each other instead of adding up.
    // query_only has to go before the rest, since it would refuse the DROP statements below.
    m_db.exec("PRAGMA query_only = OFF");
    m_db.exec("PRAGMA max_page_count = 1073741823");
    for (const char *trigger : {"prefs_fault_insert", "prefs_fault_update", "prefs_fault_delete"})
        m_db.exec((std::string("DROP TRIGGER IF EXISTS temp.") + trigger).c_str());
    if (fault != WriteFault::None && !onlyKey.isEmpty()) {
        const char *error = fault == WriteFault::Full ? "database or disk is full" : "attempt to write a readonly database";
        // The key becomes part of the trigger's text, where no parameter can be bound, so %Q
        // quotes it and doubles inner quotes. SQLite allocated the string, hence the copy and
        // sqlite3_free.
        char *key = sqlite3_mprintf("%Q", onlyKey.toUtf8().constData());
        const std::string quoted(key);
        sqlite3_free(key);
        // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so
        // earlier writes of a together() call remain for its rollback to take back.
        const auto trigger = [&](const char *name, const char *when, const char *row) {
            m_db.exec((std::string("CREATE TEMP TRIGGER ") + name + " BEFORE " + when + " ON main.prefs WHEN " + row
                       + ".key = " + quoted + " BEGIN SELECT RAISE(ABORT, '" + error + "'); END")
                          .c_str());
        };
        trigger("prefs_fault_insert", "INSERT", "NEW");
        trigger("prefs_fault_update", "UPDATE", "NEW");
        trigger("prefs_fault_delete", "DELETE", "OLD");
        return;
    }
    if (fault == WriteFault::ReadOnly) {
        m_db.exec("PRAGMA query_only = ON");
    } else if (fault == WriteFault::Full) {
        // packed first, so that no free page is left to write into
        m_db.exec("VACUUM");
        auto count = m_db.prepare("PRAGMA page_count");
        const qint64 pages = count.step() ? count.int64(0) : 1;
        // The file is capped at its present length: with 5 pages in use the cap is 5, and a write
        // that needs a sixth fails.
        m_db.exec(("PRAGMA max_page_count = " + std::to_string(pages)).c_str());
    }
}

// SQLite turns autocommit off while a transaction is open; a ROLLBACK with none open would itself
// be an error.
void Preferences::rollBack()
{
    // a failed write may have ended the transaction already
    if (!sqlite3_get_autocommit(m_db.handle()))
        m_db.exec("ROLLBACK");
}

void Preferences::together(const std::function<void()> &writes)
{
    // A transaction is already open, so these writes join it. An exception must travel on to the
    // outer call, which does the rollback.
    if (!sqlite3_get_autocommit(m_db.handle())) {
        writes();
        return;
    }
    // IMMEDIATE takes the write lock at the start, so a conflict with another writer shows before
    // writes() has run.
    m_db.exec("BEGIN IMMEDIATE");
    try {
        writes();
        // Kept inside the try, so a commit that throws is rolled back like a failed write.
        m_db.exec("COMMIT");
    } catch (...) {
        rollBack();
        throw;
    }
}

// Not for use inside together(): SQLite refuses a BEGIN within an open transaction.
void Preferences::checkWritable()
{
    // A row written needs what every write needs (its journal made beside the file, write
    // access); it is rolled back at once.
    m_db.exec("BEGIN IMMEDIATE");
    try {
        write(QStringLiteral("storeWriteCheck"), Type::Text, "x");
    } catch (...) {
        rollBack();
        throw;
    }
    rollBack();
}

// Removing a key that is not there changes no row and is no error.
void Preferences::remove(const QString &key)
{
    auto st = m_db.prepare("DELETE FROM prefs WHERE key = ?1");
    st.bind(1, key.toStdString());
    st.exec();
}

QStringList Preferences::keys() const
{
    QStringList out;
    auto st = m_db.prepare("SELECT key FROM prefs ORDER BY key");
    while (st.step())
        out << qstr(st.text(0));
    return out;
}

void Preferences::clear()
{
    m_db.exec("DELETE FROM prefs");
}

} // namespace velk
