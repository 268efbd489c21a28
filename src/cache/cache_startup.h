#pragma once
#include <qcoro/qcorotask.h>

namespace velk {

// Opens the cache boxes at start-up, in order: products, order history, customers.
QCoro::Task<void> initializeCaches();

} // namespace velk
