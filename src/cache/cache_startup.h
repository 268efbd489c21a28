#pragma once
#include <qcoro/qcorotask.h>

namespace velk {

// Step 5 of start-up (shell/startup.h declares it too): opens the cache boxes in order,
// products, order history, customers.
QCoro::Task<void> initializeCaches();

} // namespace velk
