#include "cache/catalog_sync_controller.h"

#include "api/log.h"
#include "platform/detached_task.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <exception>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velk {

CatalogSyncController::CatalogSyncController(QString logTag, QObject *parent)
    : QObject(parent)
    , m_logTag(std::move(logTag))
{
}

double CatalogSyncController::progress() const
{
    if (_totalRows < 1)
        return 0.0;
    return std::clamp(double(_processedRows) / double(_totalRows), 0.0, 1.0);
}

CatalogSyncController::SyncState CatalogSyncController::state() const
{
    if (_isRunning)
        return _isStopping ? SyncState::Stopping : SyncState::Running;
    return _lastError ? SyncState::Failed : SyncState::Idle;
}

QVariant CatalogSyncController::lastErrorValue() const
{
    return _lastError ? QVariant(*_lastError) : QVariant::fromValue(nullptr);
}

void CatalogSyncController::notify()
{
    notifyListeners();
    Q_EMIT changed();
}

void CatalogSyncController::finishRun()
{
    forgetPageAhead();
    _isRunning = false;
    _isStopping = false;
    notify();
}

QCoro::Task<void> CatalogSyncController::start()
{
    if (_isRunning || m_starting)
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
    const bool previousRunComplete = !_lastError && (_totalRows < 1 || _processedRows >= _totalRows);
    if (contextChanged || previousRunComplete) {
        _processedRows = 0;
        _totalRows = 0;
        _nextPageIndex = 0;
    }
    _isRunning = true;
    _isStopping = false;
    _lastError.reset();
    _cancelRequested = false;
    notify();

    try {
        bool morePages = true;
        while (morePages && !_cancelRequested) {
            std::optional<SyncPage> page;
            std::exception_ptr pageFailure;
            try {
                page = co_await fetchPage(_nextPageIndex);
            } catch (...) {
                pageFailure = std::current_exception();
            }
            if (!self)
                co_return;
            if (pageFailure) {
                _lastError = failureText(pageFailure);
                morePages = false;
            } else {
                _totalRows = page->rowCount;
                _processedRows = std::clamp<qint64>((qint64(_nextPageIndex) + 1) * kPageSize, 0,
                                                    std::max<qint64>(_totalRows, 0));
                morePages = qint64(page->pageIndex) * kPageSize + kPageSize < _totalRows;
                ++_nextPageIndex;
                _lastError.reset();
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

std::function<bool()> CatalogSyncController::nextPageWanted(int pageIndex)
{
    return [self = QPointer<CatalogSyncController>(this), pageIndex] {
        return self && !self->_cancelRequested && qint64(pageIndex + 1) * kPageSize < self->_totalRows;
    };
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
    if (!_isRunning || (_isStopping && _cancelRequested))
        return;
    _cancelRequested = true;
    _isStopping = true;
    notify();
}

QCoro::Task<void> CatalogSyncController::stopAndWait()
{
    QPointer<CatalogSyncController> self(this);
    stop();
    while (self && _isRunning)
        co_await QCoro::sleepFor(50ms);
}

void CatalogSyncController::cancelForSessionChange()
{
    _cancelRequested = true;
    _isStopping = _isRunning;
    clearRepositoryMemory();
    notify();
}

} // namespace velk
