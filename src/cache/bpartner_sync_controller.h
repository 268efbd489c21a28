#pragma once
// The background download of the client's whole customer list into the customer cache.
#include "cache/catalog_sync_controller.h"

#include <optional>

namespace velk {

class BPartnerRepository;

class BPartnerSyncController : public CatalogSyncController {
    Q_OBJECT
public:
    static BPartnerSyncController &instance();
    explicit BPartnerSyncController(BPartnerRepository &repository, QObject *parent = nullptr);

    // The client id of the last run (itself none when the run had no client); none before the first.
    const std::optional<std::optional<qint64>> &syncContext() const { return m_syncContext; }

protected:
    QCoro::Task<bool> adoptContext() override;
    QCoro::Task<SyncPage> fetchPage(int pageIndex) override;
    void clearRepositoryMemory() override;
    void runEnded() override;
    std::shared_ptr<Box> progressBox() override;
    QString progressContext() const override;

private:
    BPartnerRepository &m_repository;
    std::optional<std::optional<qint64>> m_syncContext;
};

} // namespace velk
