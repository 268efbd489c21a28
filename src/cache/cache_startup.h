#pragma once
#include <qcoro/qcorotask.h>

namespace velk {

// Step 5 of start-up (app/startup.h declares it too): opens the cache boxes in order,
// products, order history, customers.
QCoro::Task<void> initializeCaches();
// The program's end: the caches' threads finish their work and every box is closed, which
// copies its log back into its file.
void closeCaches();

} // namespace velk
