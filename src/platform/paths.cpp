/*
 * Resolves the per-user data folder, creating it and narrowing its permissions as needed, and
 * measures files for callers that may have no path.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velk {

QString appDataDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.velkanto");
    // Customers, the user's details and parked sales live here: the owner's alone.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QFileInfo::exists(dir)) {
        // mkpath makes only the parents, so the folder itself is created with the restricted
        // permissions.
        QDir().mkpath(QFileInfo(dir).absolutePath());
        QDir().mkdir(dir, ownerOnly);
    }
    // Runs for an existing folder too, so wider permissions on it are narrowed again.
    QFile::setPermissions(dir, ownerOnly);
    return dir;
}

std::optional<qint64> fileSizeAt(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    QFileInfo fi(*path);
    if (!fi.exists())
        return 0;
    return fi.size();
}

} // namespace velk
