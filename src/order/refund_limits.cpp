#include "order/refund_limits.h"

#include <cmath>

namespace velk {

namespace {

// A whole number of units that fits the line's integers; none otherwise.
std::optional<qint64> wholeUnits(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || std::abs(*value) >= 1e12 || *value != std::trunc(*value))
        return std::nullopt;
    return static_cast<qint64>(*value);
}

} // namespace

std::optional<qint64> soldQuantityOf(const Json &lineValues)
{
    return wholeUnits(jsonNumber(lineValues, kSoldQuantityKey));
}

bool refundQuantityAllowed(qint64 sold, qint64 asked)
{
    return asked <= sold;
}

std::optional<RefundLineFault> refundBeyondSale(const std::vector<OrderEntryLine> &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::optional<qint64> sold = soldQuantityOf(lines[i].values);
        const double asked = lines[i].quantity();
        // A quantity that is no whole number never passes: the lines hold whole units.
        const std::optional<qint64> units = wholeUnits(asked);
        if (!sold || !units || !refundQuantityAllowed(*sold, *units))
            return RefundLineFault{i, sold, asked};
    }
    return std::nullopt;
}

} // namespace velk
