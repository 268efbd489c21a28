#pragma once
// The page-by-page download of a whole list into its cache, in the background of the running
// program, that a later start resumes where a stopped or failed run left off. The product and
// customer downloads are its two kinds; each says what its context is and how a page is fetched.
#include "api/server_page.h"
#include "cache/change_notifier.h"
#include "cache/download_step.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace velk {

class Box;

class CatalogSyncController : public QObject, public ChangeNotifier {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY changed)
    Q_PROPERTY(qint64 processedRows READ processedRows NOTIFY changed)
    Q_PROPERTY(qint64 totalRows READ totalRows NOTIFY changed)
    Q_PROPERTY(int nextPageIndex READ nextPageIndex NOTIFY changed)
    // The failure's text, null when the last run did not fail.
    Q_PROPERTY(QVariant lastError READ lastErrorValue NOTIFY changed)
    Q_PROPERTY(bool cancelRequested READ cancelRequested NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    static constexpr int kPageSize = kServerPageRows;
    // `changed` carries a new state of the run at once, new figures at most this often.
    static constexpr int kFiguresIntervalMs = kDownloadNoticeIntervalMs;

    enum class SyncState { Idle, Running, Stopping, Failed };
    Q_ENUM(SyncState)

    bool isRunning() const { return m_isRunning; }
    bool isStopping() const { return m_isStopping; }
    qint64 processedRows() const { return m_processedRows; }
    qint64 totalRows() const { return m_totalRows; }
    int nextPageIndex() const { return m_nextPageIndex; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    // The page index the run went on at after an earlier run of the same context ended short
    // (stopped, failed, or cut by the program's end); none for a run from the first page.
    std::optional<int> resumedAt() const { return m_resumedAt; }
    // The session of the last run has ended (signed out, another session begun) and no run has
    // started since: what that run showed is no longer shown.
    bool sessionEnded() const { return m_sessionEnded; }
    // Records of the run's pages that could not be read and were set aside.
    qint64 unreadableRows() const { return m_unreadableRows; }
    bool cancelRequested() const { return m_cancelRequested; }
    // processedRows / totalRows within 0..1; 0 while the total is not known.
    double progress() const;
    SyncState state() const;

    // Runs or resumes the download; completes when the run ends. A page that fails ends the
    // run as failed without throwing; only a failure outside the page requests reaches the caller.
    QCoro::Task<void> start();
    // start() for callers that do not wait: a failure that start() would throw goes to the log.
    void startInBackground();
    // The run ends after the page in progress, which is completed and counted, and after the
    // pages whose store had begun (they are stored, so they are counted too); nothing more is
    // asked of the server, and no other page of the run is stored.
    Q_INVOKABLE void stop();
    QCoro::Task<void> stopAndWait();
    // Stops the run and drops the repository's memory, for a change of session.
    Q_INVOKABLE void cancelForSessionChange();

Q_SIGNALS:
    void changed();

protected:
    struct SyncPage {
        qint64 rowCount = 0;
        int pageIndex = 0;
        qint64 unreadable = 0; // records set aside
    };

    explicit CatalogSyncController(QString logTag, QObject *parent = nullptr);

    // Takes the session context of the run about to start as the controller's context and
    // tells whether it differs from the one of the previous run (always at the first run).
    virtual QCoro::Task<bool> adoptContext() = 0;
    virtual QCoro::Task<SyncPage> fetchPage(int pageIndex) = 0;
    virtual void clearRepositoryMemory() = 0;
    // The run has ended: a page asked for ahead is not used by a later run, and what its last
    // pages changed is told at once.
    virtual void runEnded() = 0;
    // The cache's box, where the run keeps how far it got (each page stored writes it, see
    // downloadStep), so that a run cut short by the program's end is resumed by the next start;
    // none while the cache is closed.
    virtual std::shared_ptr<Box> progressBox() = 0;
    // The run's context as text, as adoptContext took it.
    virtual QString progressContext() const = 0;
    // What the run asks of its page `pageIndex` beside the page: whether the next page is
    // wanted, asked when this page's answer is in (the server is asked for it while the page is
    // stored; known from the total the pages before it brought, and only while no stop is asked
    // for); and the run's progress, kept with the page in its transaction.
    DownloadStep downloadStep(int pageIndex);
    // Takes up the run's page `pageIndex` before it is fetched, and tells whether the run goes
    // on with it: while no stop is asked, yes (the page is the run's page in flight, stored and
    // counted whatever comes); once one is, only where the page's store has begun already (it
    // is stored, so it is counted too), and no other page of the run is stored from then on.
    // By default no page is stored before the run takes it up.
    virtual bool takePage(int pageIndex, bool stopAsked);

private:
    struct Progress {
        QString context;
        int nextPage = 0;
        qint64 rowCount = 0;
    };
    // running, stopping, failed, total unknown, cancel asked, records set aside, session ended
    using ShownState = std::tuple<bool, bool, bool, bool, bool, bool, bool>;

    void notify();
    void finishRun();
    // Whether the run goes on with its page `pageIndex` (see takePage).
    bool goesOnAt(int pageIndex);
    std::optional<Progress> keptProgress();

    QString m_logTag;
    // set while start() awaits the context, so that a second start does not begin a second loop
    bool m_starting = false;

    bool m_isRunning = false;
    bool m_isStopping = false;
    qint64 m_processedRows = 0;
    qint64 m_totalRows = 0;
    int m_nextPageIndex = 0;
    std::optional<QString> m_lastError;
    bool m_cancelRequested = false;
    std::optional<int> m_resumedAt;
    qint64 m_unreadableRows = 0;
    bool m_sessionEnded = false;
    ShownState m_shownState{};
    // Set once a stop is asked for the run under way; the store's thread reads it (a new one
    // for each run).
    std::shared_ptr<std::atomic<bool>> m_stopAsked = std::make_shared<std::atomic<bool>>(false);
    QTimer m_figures;

    QVariant lastErrorValue() const;
};

} // namespace velk
