/*
 * Opens the three caches one after another, each awaited before the next, so a failure leaves the
 * later ones unopened.
 */
#include "cache/cache_startup.h"

#include "cache/bpartner_repository.h"
#include "cache/order_history_repository.h"
#include "cache/product_repository.h"
#include "platform/box_store.h"

namespace velk {

QCoro::Task<void> initializeCaches()
{
    co_await ProductRepository::instance().initialize();
    co_await OrderHistoryRepository::instance().initialize();
    co_await BPartnerRepository::instance().initialize();
}

void closeCaches()
{
    ProductRepository::instance().close();
    OrderHistoryRepository::instance().close();
    BPartnerRepository::instance().close();
    // Last, because a cache's thread may use its box until close() returns.
    BoxStore::closeAll();
}

} // namespace velk
