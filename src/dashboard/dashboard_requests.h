#pragma once
// The dashboard's two charts on the server: their raw rows read once per run into the chart
// caches, then totalled for one period on every call. Neither call fails: every failure gives
// empty totals.
#include "dashboard/metric_totals.h"

#include <qcoro/qcorotask.h>

namespace velk {

// The invoiced amounts per sales representative of the month at `offset` from this one.
QCoro::Task<MetricTotals> fetchSalesYTDBySalesRepCurrentMonth(int offset);
// The invoiced amounts per product category of the day at `offset` from today.
QCoro::Task<MetricTotals> fetchSalesPerDayByProductCategory(int offset);

} // namespace velk
