#include "platform/store_recovery.h"

#include "platform/sqlite_db.h"
#include "platform/log_categories.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace velk {

namespace {

// The file itself is damaged, not busy or out of reach.
bool damaged(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Checks the file and prepares it; gives SQLite's result code of the failure, or SQLITE_OK.
int openChecked(SqliteDb &db, const QString &path, const std::function<void(SqliteDb &)> &prepare)
{
    db.open(path);
    try {
        auto st = db.prepare("PRAGMA quick_check(1)");
        if (!st.step() || st.textView(0) != "ok")
            return SQLITE_CORRUPT;
        st = SqliteStmt();
        prepare(db);
        return SQLITE_OK;
    } catch (const SqliteError &) {
        const int code = sqlite3_errcode(db.handle());
        if (!damaged(code))
            throw;
        return code;
    }
}

} // namespace

QString openOrSetAside(SqliteDb &db, const QString &path, const std::function<void(SqliteDb &)> &prepare)
{
    const int code = openChecked(db, path, prepare);
    if (code == SQLITE_OK)
        return {};
    db.close();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path, aside))
        throw SqliteError("the damaged file " + path.toStdString() + " could not be set aside");
    // A journal left beside the damaged file belongs to it, never to the new one.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    qCInfo(lcPlatform).noquote() << QStringLiteral("El archivo %1 no se podía leer (%2): se ha apartado como %3 y se empieza uno vacío.")
                             .arg(path, QString::fromUtf8(sqlite3_errstr(code)), aside);
    db.open(path);
    prepare(db);
    return aside;
}

} // namespace velk
