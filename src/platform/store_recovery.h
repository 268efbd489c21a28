#pragma once
// Damaged store files. An unreadable preferences file or cache box is renamed aside with the
// time in its name and a new empty one takes its place: caches are fetched again, and the old
// preferences stay on disk so their parked sales can be recovered.
#include <QString>

#include <functional>
#include <optional>

namespace velk {

class SqliteDb;

// Opens the file, checks that it reads as a database and runs `prepare` (pragmas, tables).
// A damaged file (its journal with it) is set aside and a new one opened; a busy or
// unreachable file is left alone and the error thrown. Returns where it was set aside, or "".
QString openOrSetAside(SqliteDb &db, const QString &path, const std::function<void(SqliteDb &)> &prepare);

// Where the open preferences' file was set aside ("" when it read well).
QString preferencesSetAsidePath();
// The same, given once: the login screen's notice.
std::optional<QString> takePreferencesSetAsideNotice();
// Where the file of the open box `name` was set aside ("" when it read well).
QString boxSetAsidePath(const QString &name);

} // namespace velk
