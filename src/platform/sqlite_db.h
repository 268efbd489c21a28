#pragma once
// A small owner of one SQLite connection with prepared statements; parameters always bound.
#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velk {

class SqliteError : public std::runtime_error {
public:
    // Why a write could not be made, as far as the user is concerned.
    enum class Fault { Full, ReadOnly, Other };
    // `systemError`: the operating system's error number behind the failure (errno), 0 if none.
    explicit SqliteError(const std::string &what, int code = 0, int systemError = 0)
        : std::runtime_error(what), m_code(code), m_systemError(systemError) {}
    // SQLite's primary result code; 0 when none was given.
    int code() const { return m_code; }
    Fault fault() const;

private:
    int m_code = 0;
    int m_systemError = 0;
};

class SqliteStmt {
public:
    SqliteStmt() = default;
    SqliteStmt(sqlite3 *db, std::string_view sql);
    ~SqliteStmt();
    SqliteStmt(SqliteStmt &&o) noexcept;
    SqliteStmt &operator=(SqliteStmt &&o) noexcept;
    SqliteStmt(const SqliteStmt &) = delete;
    SqliteStmt &operator=(const SqliteStmt &) = delete;

    bool isPrepared() const { return m_stmt != nullptr; }
    SqliteStmt &reset();
    SqliteStmt &bind(int i, std::string_view text);
    SqliteStmt &bind(int i, qint64 v);
    SqliteStmt &bind(int i, double v);
    SqliteStmt &bindNull(int i);
    // True while a row is available.
    bool step();
    void exec(); // steps to the end

    std::string_view textView(int col) const;
    std::string text(int col) const { return std::string(textView(col)); }
    qint64 int64(int col) const;
    double real(int col) const;
    bool isNull(int col) const;
    int type(int col) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    void open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    void exec(std::string_view sql);
    SqliteStmt prepare(std::string_view sql) const { return SqliteStmt(m_db, sql); }
    sqlite3 *handle() const { return m_db; }
    QString path() const { return m_path; }

    // Runs `fn` inside one transaction; rolls back when it throws.
    template<typename Fn>
    void transaction(Fn &&fn)
    {
        exec("BEGIN IMMEDIATE");
        try {
            fn();
        } catch (...) {
            exec("ROLLBACK");
            throw;
        }
        exec("COMMIT");
    }

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

} // namespace velk
