#pragma once
// The dashboard's chart data kept between visits; a change of session drops it.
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
