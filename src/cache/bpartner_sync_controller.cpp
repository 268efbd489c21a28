#include "cache/bpartner_sync_controller.h"

namespace velk {

BPartnerSyncController &BPartnerSyncController::instance()
{
    static auto *c = new BPartnerSyncController();
    return *c;
}

void BPartnerSyncController::cancelForSessionChange()
{
}

} // namespace velk
