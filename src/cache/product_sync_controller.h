#pragma once
// The background download of the session's whole product catalogue into the product cache.
#include "cache/catalog_sync_controller.h"

#include <optional>

namespace velk {

class ProductRepository;

class ProductSyncController : public CatalogSyncController {
    Q_OBJECT
public:
    static ProductSyncController &instance();
    explicit ProductSyncController(ProductRepository &repository, QObject *parent = nullptr);

    // ProductRepository::syncContextKey of the last run; none before the first.
    const std::optional<QString> &syncContext() const { return m_syncContext; }

protected:
    QCoro::Task<bool> adoptContext() override;
    QCoro::Task<SyncPage> fetchPage(int pageIndex) override;
    void clearRepositoryMemory() override;
    void runEnded() override;
    bool takePage(int pageIndex, bool stopAsked) override;
    std::shared_ptr<Box> progressBox() override;
    QString progressContext() const override;

private:
    ProductRepository &m_repository;
    std::optional<QString> m_syncContext;
};

} // namespace velk
