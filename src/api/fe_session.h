#pragma once
// The electronic-invoice provider session: which provider configuration the signed-in
// organisation has, and the provider's legal data for the printed legend.
#include "platform/json.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// Time-out of each provider request (tests shorten it).
inline int feRequestTimeoutMs = 15000;

// Never fails; every failure goes to the log under tag "FE". A reset meanwhile voids the result.
QCoro::Task<void> loadFESession();
std::optional<Json> selectFEConfig(const Json &rows, qint64 organizationId);

} // namespace velk
