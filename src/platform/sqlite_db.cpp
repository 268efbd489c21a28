/*
 * Wraps a SQLite connection and its prepared statements, and turns failing result codes into
 * SqliteError. SqliteDb owns the connection and lends its raw handle to SqliteStmt, which owns the
 * compiled statement alone. A query is prepared, bound and stepped until step() gives false, with
 * its columns read between steps; reset() readies the statement for another round. The errors
 * carry a result code and a system error number, from which fault() picks the cause that matters
 * to the user.
 */
#include "platform/sqlite_db.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>

namespace velk {

// A row and the end of a result are successes too, so one check serves prepare, bind and step. The
// mask keeps the primary code from the low byte: SQLITE_IOERR_WRITE, 778, becomes 778 & 0xff = 10,
// which is SQLITE_IOERR and a case fault() can match.
static void check(sqlite3 *db, int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw SqliteError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc & 0xff,
                          db ? sqlite3_system_errno(db) : 0);
}

SqliteError::Fault SqliteError::fault() const
{
    switch (m_code) {
    case SQLITE_FULL: return Fault::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM: return Fault::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        // A file beside the store (its journal, its log) that could not be made or written: the
        // operating system says why.
        switch (m_systemError) {
        case EACCES:
        case EPERM:
        case EROFS: return Fault::ReadOnly;
        case ENOSPC:
        case EDQUOT: return Fault::Full;
        default: return Fault::Other;
        }
    default: return Fault::Other;
    }
}

SqliteStmt::SqliteStmt(sqlite3 *db, std::string_view sql)
    : m_db(db)
{
    if (!db)
        throw SqliteError("database not open");
    check(db, sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &m_stmt, nullptr), "prepare");
}

SqliteStmt::~SqliteStmt()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

SqliteStmt::SqliteStmt(SqliteStmt &&o) noexcept
    : m_db(o.m_db), m_stmt(o.m_stmt)
{
    o.m_stmt = nullptr;
}

SqliteStmt &SqliteStmt::operator=(SqliteStmt &&o) noexcept
{
    if (this != &o) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_db = o.m_db;
        m_stmt = o.m_stmt;
        o.m_stmt = nullptr;
    }
    return *this;
}

// sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
// again is then NULL. The result of sqlite3_reset only repeats the failure of the last step, which
// step() has already thrown.
SqliteStmt &SqliteStmt::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    return *this;
}

SqliteStmt &SqliteStmt::bind(int i, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go as soon as bind
    // returns.
    check(m_db, sqlite3_bind_text(m_stmt, i, text.data(), int(text.size()), SQLITE_TRANSIENT), "bind");
    return *this;
}

SqliteStmt &SqliteStmt::bind(int i, qint64 v)
{
    check(m_db, sqlite3_bind_int64(m_stmt, i, v), "bind");
    return *this;
}

SqliteStmt &SqliteStmt::bind(int i, double v)
{
    check(m_db, sqlite3_bind_double(m_stmt, i, v), "bind");
    return *this;
}

SqliteStmt &SqliteStmt::bindNull(int i)
{
    check(m_db, sqlite3_bind_null(m_stmt, i), "bind");
    return *this;
}

bool SqliteStmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    check(m_db, rc, "step");
    return false;
}

void SqliteStmt::exec()
{
    while (step()) {
    }
}

// The view points into SQLite's memory and ends with the next step, reset or finalization. The
// text is fetched before its length because fetching may convert the value and change the byte
// count.
std::string_view SqliteStmt::textView(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    const int n = sqlite3_column_bytes(m_stmt, col);
    return p ? std::string_view(p, size_t(n)) : std::string_view();
}

qint64 SqliteStmt::int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double SqliteStmt::real(int col) const { return sqlite3_column_double(m_stmt, col); }
bool SqliteStmt::isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
int SqliteStmt::type(int col) const { return sqlite3_column_type(m_stmt, col); }

SqliteDb::~SqliteDb()
{
    close();
}

static constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void SqliteDb::open(const QString &path)
{
    close();
    // Customers, the user's details and parked sales: no other local account reads them.
    if (!QFileInfo::exists(path)) {
        // The file is made empty first so that its permissions are narrowed before SQLite writes
        // to it; SQLite takes an empty file as a new database.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            f.close();
    }
    QFile::setPermissions(path, kOwnerOnly);
    const QByteArray p = path.toUtf8();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and must be closed. Both
        // error values are read before that, and m_db stays null.
        const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int systemError = db ? sqlite3_system_errno(db) : 0;
        if (db)
            sqlite3_close(db);
        throw SqliteError("open " + p.toStdString() + ": " + msg, rc & 0xff, systemError);
    }
    m_db = db;
    m_path = path;
    sqlite3_busy_timeout(m_db, 2000);
}

void SqliteDb::close()
{
    if (m_db) {
        // With close_v2 the connection lives on until the statements still prepared on it are
        // finalized, so a SqliteStmt may outlive its SqliteDb.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteDb::exec(std::string_view sql)
{
    char *err = nullptr;
    const std::string s(sql);
    const int rc = sqlite3_exec(m_db, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw SqliteError(msg, rc & 0xff, sqlite3_system_errno(m_db));
    }
}

} // namespace velk
