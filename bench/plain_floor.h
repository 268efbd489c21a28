#pragma once
// The floor of a download: what a plain script does with the same pages, done the cheapest
// honest way. The pages are asked for one after the other as the program asks for them, the
// next one while the one before is parsed and stored (the fetching on this thread, the parsing
// and storing on a thread of its own, as a script with a reader and a writer would); each page
// is parsed whole, each record normalised (every reference {"id": …, "identifier": …} read as its id, the
// only reading of the server's values the script does) and written as JSON text under its key
// ("record:<id>") into an SQLite file in write-ahead-log mode, one transaction per page. No
// comparison with what is stored, no window: what fetching, parsing, normalising, serialising
// and storing cost alone. The store thread's processor time is reported beside the program's.
#include "platform/http.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

struct FloorRun {
    double ms = 0;
    qint64 rows = 0;
    double storeCpuMs = 0; // the parsing and storing thread's processor time
};

namespace floor_detail {

// The processor time of the calling thread, in ms.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A value with every reference in it ({"id": …, "identifier": …}) read as its id.
inline nlohmann::json normalised(const nlohmann::json &value)
{
    if (value.is_object()) {
        if (const auto id = value.find("id"); id != value.end() && value.contains("identifier"))
            return *id;
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = normalised(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto &element : value)
            out.push_back(normalised(element));
        return out;
    }
    return value;
}

// The writer: takes the pages' bodies in order and stores each in one transaction.
class Writer {
public:
    Writer(const QString &path, bool fresh)
    {
        check(sqlite3_open(path.toUtf8().constData(), &m_db));
        check(sqlite3_exec(m_db,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                           "CREATE TABLE IF NOT EXISTS box (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                           nullptr, nullptr, nullptr));
        if (fresh)
            check(sqlite3_exec(m_db, "DELETE FROM box", nullptr, nullptr, nullptr));
        check(sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO box(key, value) VALUES(?1, ?2)", -1, &m_put, nullptr));
        m_thread = std::thread([this] { run(); });
    }
    ~Writer()
    {
        try {
            finish();
        } catch (const std::exception &) {
            // told by the finish() that ended the run
        }
        sqlite3_finalize(m_put);
        sqlite3_close(m_db);
    }
    void add(QByteArray body)
    {
        {
            std::lock_guard lock(m_mutex);
            m_bodies.push_back(std::move(body));
        }
        m_wake.notify_one();
    }
    // Waits for every page handed over to be stored.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        if (!m_error.empty())
            throw std::runtime_error(m_error);
    }
    qint64 rows() const { return m_rows; }
    double cpuMs() const { return m_cpuMs; }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(m_db));
    }
    void run()
    {
        pthread_setname_np(pthread_self(), "floor-store");
        try {
            for (;;) {
                QByteArray body;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_done || !m_bodies.empty(); });
                    if (m_bodies.empty())
                        break;
                    body = std::move(m_bodies.front());
                    m_bodies.pop_front();
                }
                store(body);
            }
        } catch (const std::exception &e) {
            m_error = e.what();
        }
        m_cpuMs = threadCpuMs();
    }
    void store(const QByteArray &body)
    {
        const nlohmann::json page = nlohmann::json::parse(body.begin(), body.end());
        check(sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr));
        if (const auto records = page.find("records"); records != page.end() && records->is_array()) {
            for (const nlohmann::json &record : *records) {
                const std::string key = "record:" + record.value("id", nlohmann::json()).dump();
                const std::string value = normalised(record).dump();
                sqlite3_reset(m_put);
                sqlite3_bind_text(m_put, 1, key.data(), int(key.size()), SQLITE_STATIC);
                sqlite3_bind_text(m_put, 2, value.data(), int(value.size()), SQLITE_STATIC);
                check(sqlite3_step(m_put));
                ++m_rows;
            }
        }
        check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr));
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_put = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_bodies;
    bool m_done = false;
    std::string m_error;
    qint64 m_rows = 0;
    double m_cpuMs = 0;
};

} // namespace floor_detail

// Replays `requests` into the file at `path`; `fresh`: the file is emptied first (a first
// download), else its rows are written over (a download again).
inline FloorRun plainFloor(const std::vector<QNetworkRequest> &requests, const QString &path, bool fresh)
{
    QElapsedTimer clock;
    clock.start();
    floor_detail::Writer writer(path, fresh);
    // the next page asked for as soon as the one before has come in, as the program does
    QNetworkReply *ahead = requests.empty() ? nullptr : velk::http::client().get(requests.front());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        QNetworkReply *reply = ahead;
        QEventLoop wait;
        QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        if (!reply->isFinished())
            wait.exec();
        ahead = i + 1 < requests.size() ? velk::http::client().get(requests[i + 1]) : nullptr;
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error("a request of the floor failed: " + reply->errorString().toStdString());
        writer.add(reply->readAll());
        reply->deleteLater();
    }
    writer.finish();
    FloorRun run;
    run.rows = writer.rows();
    run.storeCpuMs = writer.cpuMs();
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    return run;
}
