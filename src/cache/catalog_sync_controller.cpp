#include "cache/catalog_sync_controller.h"

#include "api/log.h"
#include "api/server_page.h"
#include "platform/box_store.h"
#include "platform/detached_task.h"
#include "platform/freed_memory.h"
#include "platform/json.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velk {

namespace {

// The run under way in a cache's box: the page to go on at and the total, in the context they
// belong to. Gone once a run completes.
constexpr std::string_view kProgressKey = "download:progress";

} // namespace

CatalogSyncController::CatalogSyncController(QString logTag, QObject *parent)
    : QObject(parent)
    , m_logTag(std::move(logTag))
{
    m_figures.setSingleShot(true);
    m_figures.setInterval(kFiguresIntervalMs);
    connect(&m_figures, &QTimer::timeout, this, &CatalogSyncController::changed);
}

double CatalogSyncController::progress() const
{
    if (m_totalRows < 1)
        return 0.0;
    return std::clamp(double(m_processedRows) / double(m_totalRows), 0.0, 1.0);
}

CatalogSyncController::SyncState CatalogSyncController::state() const
{
    if (m_isRunning)
        return m_isStopping ? SyncState::Stopping : SyncState::Running;
    return m_lastError ? SyncState::Failed : SyncState::Idle;
}

QVariant CatalogSyncController::lastErrorValue() const
{
    return m_lastError ? QVariant(*m_lastError) : QVariant::fromValue(nullptr);
}

void CatalogSyncController::notify()
{
    notifyListeners();
    // What the window shows of the run changes at once when the run's state does; its figures
    // (the counts, the page, the bar) at most every kFiguresIntervalMs.
    const ShownState state{m_isRunning, m_isStopping, m_lastError.has_value(), m_totalRows < 1, m_cancelRequested,
                           m_unreadableRows > 0, m_sessionEnded};
    if (state != m_shownState) {
        m_shownState = state;
        m_figures.stop();
        Q_EMIT changed();
    } else if (!m_figures.isActive()) {
        m_figures.start();
    }
}

std::optional<CatalogSyncController::Progress> CatalogSyncController::keptProgress()
{
    const std::shared_ptr<Box> box = progressBox();
    const std::optional<Json> kept = box ? box->get(kProgressKey) : std::nullopt;
    if (!kept || !kept->is_object())
        return std::nullopt;
    const std::optional<QString> context = jsonAsText(*kept, "context");
    const std::optional<qint64> nextPage = jsonRefId(*kept, "nextPage");
    const std::optional<qint64> rowCount = jsonRefId(*kept, "rowCount");
    if (!context || !nextPage || !rowCount || *nextPage < 0 || *nextPage > std::numeric_limits<int>::max())
        return std::nullopt;
    return Progress{*context, int(*nextPage), *rowCount};
}

void CatalogSyncController::finishRun()
{
    runEnded();
    // what the run's pages took while they were read and stored is free again
    releaseFreedMemory();
    m_isRunning = false;
    m_isStopping = false;
    notify();
}

QCoro::Task<void> CatalogSyncController::start()
{
    if (m_isRunning || m_starting)
        co_return;
    QPointer<CatalogSyncController> self(this);
    m_starting = true;
    bool contextChanged = false;
    std::exception_ptr contextFailure;
    try {
        contextChanged = co_await adoptContext();
    } catch (...) {
        contextFailure = std::current_exception();
    }
    if (!self)
        co_return;
    m_starting = false;
    if (contextFailure)
        std::rethrow_exception(contextFailure);

    // A run that failed, or was stopped short of its total, in the same context resumes.
    const bool previousRunComplete = !m_lastError && (m_totalRows < 1 || m_processedRows >= m_totalRows);
    if (contextChanged || previousRunComplete) {
        m_processedRows = 0;
        m_totalRows = 0;
        m_nextPageIndex = 0;
        m_unreadableRows = 0;
    }
    // A run in this context that the program's end cut short (its pages stored, its progress
    // kept with them) goes on at its first page not stored, as a failed one does.
    if (contextChanged) {
        const std::optional<Progress> kept = keptProgress();
        if (kept && kept->context == progressContext() && kept->nextPage > 0
            && qint64(kept->nextPage) * kPageSize < kept->rowCount) {
            m_nextPageIndex = kept->nextPage;
            m_totalRows = kept->rowCount;
            m_processedRows = std::min(qint64(m_nextPageIndex) * kPageSize, m_totalRows);
        }
    }
    m_resumedAt = m_nextPageIndex > 0 ? std::optional<int>(m_nextPageIndex) : std::nullopt;
    m_stopAsked = std::make_shared<std::atomic<bool>>(false);
    m_isRunning = true;
    m_isStopping = false;
    m_lastError.reset();
    m_cancelRequested = false;
    m_sessionEnded = false;
    notify();

    try {
        bool morePages = true;
        while (morePages && goesOnAt(m_nextPageIndex)) {
            std::optional<SyncPage> page;
            std::exception_ptr pageFailure;
            try {
                page = co_await fetchPage(m_nextPageIndex);
            } catch (...) {
                pageFailure = std::current_exception();
            }
            if (!self)
                co_return;
            if (pageFailure) {
                m_lastError = failureText(pageFailure);
                morePages = false;
            } else {
                m_totalRows = page->rowCount;
                m_processedRows = std::clamp<qint64>((qint64(m_nextPageIndex) + 1) * kPageSize, 0,
                                                    std::max<qint64>(m_totalRows, 0));
                m_unreadableRows += page->unreadable;
                morePages = morePagesAfter(page->pageIndex, m_totalRows, kPageSize);
                ++m_nextPageIndex;
                m_lastError.reset();
            }
            notify();
            // Lets screens repaint and input through between pages.
            co_await QCoro::sleepFor(0ms);
            if (!self)
                co_return;
        }
    } catch (...) {
        if (self)
            finishRun();
        throw;
    }
    finishRun();
}

DownloadStep CatalogSyncController::downloadStep(int pageIndex)
{
    DownloadStep step;
    step.askNextPage = [self = QPointer<CatalogSyncController>(this), pageIndex] {
        return self && !self->m_cancelRequested && morePagesAfter(pageIndex, self->m_totalRows, kPageSize);
    };
    step.askPageAfterNext = [self = QPointer<CatalogSyncController>(this), pageIndex] {
        return self && !self->m_cancelRequested && morePagesAfter(pageIndex + 1, self->m_totalRows, kPageSize);
    };
    step.stopAsked = m_stopAsked;
    step.stepOfPage = [self = QPointer<CatalogSyncController>(this)](int page) {
        return self ? self->downloadStep(page) : DownloadStep();
    };
    step.progressKey = std::string(kProgressKey);
    // read on the store's thread: the values it needs, not the controller
    step.progressAfter = [context = ustr(progressContext()), pageIndex](qint64 rowCount) -> std::optional<Json> {
        if (!morePagesAfter(pageIndex, rowCount, kPageSize))
            return std::nullopt; // the last page: the run is complete
        Json value = Json::object();
        value["context"] = context;
        value["nextPage"] = pageIndex + 1;
        value["rowCount"] = rowCount;
        return value;
    };
    return step;
}

bool CatalogSyncController::goesOnAt(int pageIndex)
{
    // after a change of session nothing more of the run is stored or counted
    if (m_sessionEnded)
        return false;
    return takePage(pageIndex, m_cancelRequested);
}

bool CatalogSyncController::takePage(int /*pageIndex*/, bool stopAsked)
{
    return !stopAsked;
}

void CatalogSyncController::startInBackground()
{
    // A start that nobody awaits: what it would throw goes to the in-app log.
    startDetached(this, m_logTag, [](CatalogSyncController &c) { return c.start(); },
                  [](const QString &tag, const QString &what) { CurrentLogMessage::add(what, tag, u"ERROR"_s); });
}

void CatalogSyncController::stop()
{
    // A stop already asked for changes nothing and notifies nobody: a listener that stops the
    // run when it sees a change would otherwise be called again by its own stop, without end.
    if (!m_isRunning || (m_isStopping && m_cancelRequested))
        return;
    m_cancelRequested = true;
    m_stopAsked->store(true);
    m_isStopping = true;
    notify();
}

QCoro::Task<void> CatalogSyncController::stopAndWait()
{
    QPointer<CatalogSyncController> self(this);
    stop();
    while (self && m_isRunning)
        co_await QCoro::sleepFor(50ms);
}

void CatalogSyncController::cancelForSessionChange()
{
    m_cancelRequested = true;
    m_stopAsked->store(true);
    m_isStopping = m_isRunning;
    m_sessionEnded = true;
    m_unreadableRows = 0;
    m_resumedAt.reset();
    clearRepositoryMemory();
    notify();
}

} // namespace velk
