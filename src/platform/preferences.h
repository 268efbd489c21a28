#pragma once
// The persistent preferences: one SQLite file of typed values by key.
#include "platform/sqlite_db.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velk {

class Preferences {
public:
    enum class Type { Text = 1, Int = 2, Double = 3, Bool = 4, TextList = 5 };

    // The process-wide store, opened on first use in the data folder.
    static Preferences &instance();
    // Closes the store so the next `instance()` reopens it (tests, a changed data folder).
    static void reset();

    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<Type> typeOf(const QString &key) const;
    bool contains(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setBool(const QString &key, bool value);
    void setStringList(const QString &key, const QStringList &value);

    void remove(const QString &key);
    // The writes `writes` makes are one: committed together when it returns (one wait on the
    // disk instead of one a value), none of them kept when it throws (the error goes on to the
    // caller). What it wrote reads back at once, inside it and after. Inside another such call,
    // it is part of the outer one.
    void together(const std::function<void()> &writes);
    // Throws the store's error when it cannot be written now (a read-only folder, a read-only
    // file): a write that is taken back, leaving the store as it was.
    void checkWritable();
    QStringList keys() const;
    void clear();
    QString filePath() const { return m_db.path(); }

    // For the tests of a terminal whose store cannot be written: the file full (not one page
    // more) or read-only. The writes then fail in SQLite itself, as they do on such a disk, and
    // the setters throw its error; None writes again. With `onlyKey`, only the writes of that
    // key fail (SQLite refuses them by a trigger of this connection), as when a second write of
    // one action finds the disk full after the first.
    enum class WriteFault { None, Full, ReadOnly };
    void setWriteFault(WriteFault fault, const QString &onlyKey = QString());

private:
    explicit Preferences(const QString &path);
    std::optional<std::string> raw(const QString &key, Type type) const;
    void write(const QString &key, Type type, std::string_view value);
    void rollBack();

    SqliteDb m_db;
};

} // namespace velk
