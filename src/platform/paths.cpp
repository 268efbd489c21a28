#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velk {

QString appDataDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.velkanto");
    QDir().mkpath(dir);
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
