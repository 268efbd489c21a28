#include "cache/product_sync_controller.h"

#include "cache/product_repository.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

ProductSyncController &ProductSyncController::instance()
{
    static auto *controller = new ProductSyncController(ProductRepository::instance());
    return *controller;
}

ProductSyncController::ProductSyncController(ProductRepository &repository, QObject *parent)
    : CatalogSyncController(u"ProductSyncController"_s, parent)
    , m_repository(repository)
{
}

QCoro::Task<bool> ProductSyncController::adoptContext()
{
    QPointer<ProductSyncController> self(this);
    const QString context = co_await m_repository.syncContextKey();
    if (!self)
        co_return false;
    const bool changed = m_syncContext != context;
    m_syncContext = context;
    co_return changed;
}

QCoro::Task<CatalogSyncController::SyncPage> ProductSyncController::fetchPage(int pageIndex)
{
    // waitForStock: in point-of-sale mode without the search view the page's stock query is
    // awaited too, so only one page's queries are in flight at a time.
    const std::vector<qint64> allCategories;
    const DownloadStep step = downloadStep(pageIndex); // named: see refreshPage
    const ProductPage page = co_await m_repository.refreshPage(pageIndex, std::nullopt, allCategories, QString(), true,
                                                               step);
    co_return SyncPage{page.rowCount, page.pageIndex};
}

void ProductSyncController::clearRepositoryMemory()
{
    m_repository.discardStoresInFlight(); // a page of the old session is not committed
    m_repository.clearMemory();
}

void ProductSyncController::runEnded()
{
    m_repository.forgetPageAhead();
    // every page of the list stored: the catalogue is whole
    const bool complete = !lastError() && nextPageIndex() > 0 && processedRows() >= totalRows();
    m_repository.downloadEnded(complete ? std::optional<qint64>(totalRows()) : std::nullopt);
}

bool ProductSyncController::takePage(int pageIndex, bool stopAsked)
{
    return m_repository.takeDownloadPage(pageIndex, stopAsked);
}

std::shared_ptr<Box> ProductSyncController::progressBox()
{
    return m_repository.box();
}

QString ProductSyncController::progressContext() const
{
    return m_syncContext.value_or(QString());
}

} // namespace velk
