#pragma once
#include <QString>

#include <optional>

namespace velk {
// The per-user data folder of the program (created when missing).
QString appDataDir();
// The length in bytes of the file at `path`: none for no path, 0 when no file is there.
std::optional<qint64> fileSizeAt(const std::optional<QString> &path);
}
