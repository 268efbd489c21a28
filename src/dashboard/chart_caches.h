#pragma once
// The raw rows of the dashboard's two charts, kept for the whole run: set by the first
// successful read of each chart, made absent only by a card's refresh and by the configuration
// page's continue (so they outlive a logout).
#include "platform/json.h"

#include <optional>

namespace velk {

inline std::optional<Json> salesYTDBySalesRepCache;
inline std::optional<Json> salesPerDayByProductCategoryCache;

inline void clearChartCaches()
{
    salesYTDBySalesRepCache.reset();
    salesPerDayByProductCategoryCache.reset();
}

} // namespace velk
