#pragma once
// Booked orders read from the OrderRecord maps the history tests are written in.
#include "cache/booked_order.h"
#include "platform/json.h"

#include <vector>

namespace velk::test {

inline std::vector<BookedOrder> bookedOrdersOf(const std::vector<Json> &records)
{
    return {records.begin(), records.end()};
}

} // namespace velk::test
