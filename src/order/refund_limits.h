#pragma once
// What a return of a sale may give back: on each line at most the units that line of the sale
// sold, and no line the sale did not have. The prefill of a return writes the units sold into
// each line under "soldQuantity", so the limit travels with the line into held tickets.
#include "order/order_records.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace velk {

inline constexpr const char *kSoldQuantityKey = "soldQuantity";

// The units the sale sold on the line a return line came from; none for a line the sale did
// not have.
std::optional<qint64> soldQuantityOf(const Json &lineValues);

// Whether a return line may carry `asked` units of a sale line that sold `sold`.
bool refundQuantityAllowed(qint64 sold, qint64 asked);

// The first line of a return that the sale does not allow: its position, the units the sale
// sold on it (none for a line the sale did not have) and the units the return asks for.
struct RefundLineFault {
    std::size_t position = 0;
    std::optional<qint64> sold;
    double asked = 0;
};
std::optional<RefundLineFault> refundBeyondSale(const std::vector<OrderEntryLine> &lines);

} // namespace velk
