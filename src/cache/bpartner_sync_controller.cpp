/*
 * Feeds the base class's page loop from the customer repository: each page is fetched through
 * refreshPage with a blank search term, and the client id noted when a run starts labels the
 * progress stored with its pages.
 */
#include "cache/bpartner_sync_controller.h"

#include "api/session.h"
#include "cache/bpartner_repository.h"

using namespace Qt::StringLiterals;

namespace velk {

BPartnerSyncController &BPartnerSyncController::instance()
{
    static auto *controller = new BPartnerSyncController(BPartnerRepository::instance());
    return *controller;
}

BPartnerSyncController::BPartnerSyncController(BPartnerRepository &repository, QObject *parent)
    : CatalogSyncController(u"BPartnerSyncController"_s, parent)
    , m_repository(repository)
{
}

QCoro::Task<bool> BPartnerSyncController::adoptContext()
{
    const std::optional<qint64> context = Token::clientId;
    // The outer optional is empty only before the first run, so that run counts as changed even
    // without a client. Later, none to 7 is a change and 7 to 7 is not.
    const bool changed = !m_syncContext || *m_syncContext != context;
    m_syncContext = context;
    co_return changed;
}

QCoro::Task<CatalogSyncController::SyncPage> BPartnerSyncController::fetchPage(int pageIndex)
{
    const DownloadStep step = downloadStep(pageIndex); // named: see refreshPage
    const BPartnerPage page = co_await m_repository.refreshPage(pageIndex, QString(), step);
    co_return SyncPage{page.rowCount, page.pageIndex, page.unreadable};
}

void BPartnerSyncController::clearRepositoryMemory()
{
    m_repository.clearMemory();
}

void BPartnerSyncController::runEnded()
{
    m_repository.forgetPageAhead();
    m_repository.downloadEnded();
}

std::shared_ptr<Box> BPartnerSyncController::progressBox()
{
    return m_repository.box();
}

QString BPartnerSyncController::progressContext() const
{
    // No run yet and a run without a client both give the empty string.
    const std::optional<qint64> client = m_syncContext.value_or(std::nullopt);
    return client ? QString::number(*client) : QString();
}

} // namespace velk
