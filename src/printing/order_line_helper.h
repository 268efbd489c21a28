#pragma once
// The name that documents and screens show for a booked order's line.
#include "cache/booked_order.h"

#include <QString>

namespace velk {

// The line's name (BookedLine::name) as the papers print names.
QString orderLineDisplayName(const BookedLine &line);

} // namespace velk
