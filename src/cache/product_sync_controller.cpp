#include "cache/product_sync_controller.h"

namespace velk {

ProductSyncController &ProductSyncController::instance()
{
    static auto *c = new ProductSyncController();
    return *c;
}

void ProductSyncController::cancelForSessionChange()
{
}

} // namespace velk
