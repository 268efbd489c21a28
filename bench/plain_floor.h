#pragma once
// The floor of a download: what a plain script does with the same pages, one after the other:
// each page asked for and read whole, parsed, and its records written as rows (key, JSON text)
// into an SQLite file in write-ahead-log mode, one transaction per page. No comparison with
// what is stored, no normalising, no window: what fetching, parsing and storing cost alone.
#include "platform/http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

struct FloorRun {
    double ms = 0;
    qint64 rows = 0;
};

// Replays `requests` into the file at `path`; `fresh`: the file is emptied first (a first
// download), else its rows are written over (a download again).
inline FloorRun plainFloor(const std::vector<QNetworkRequest> &requests, const QString &path, bool fresh)
{
    auto check = [](int rc, sqlite3 *db) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    };
    QElapsedTimer clock;
    clock.start();
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                       "CREATE TABLE IF NOT EXISTS box (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                       nullptr, nullptr, nullptr),
          db);
    if (fresh)
        check(sqlite3_exec(db, "DELETE FROM box", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *put = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO box(key, value) VALUES(?1, ?2)", -1, &put, nullptr), db);
    FloorRun run;
    for (const QNetworkRequest &request : requests) {
        QNetworkReply *reply = velk::http::client().get(request);
        QEventLoop wait;
        QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        if (!reply->isFinished())
            wait.exec();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        const nlohmann::json page = nlohmann::json::parse(body.begin(), body.end());
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        for (const nlohmann::json &record : page.value("records", nlohmann::json::array())) {
            const std::string key = "record:" + record.value("id", nlohmann::json()).dump();
            const std::string value = record.dump();
            sqlite3_reset(put);
            sqlite3_bind_text(put, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(put, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(put), db);
            ++run.rows;
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    sqlite3_finalize(put);
    sqlite3_close(db);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    return run;
}
