/*
 * Gives an order line's display name by passing it through `printedName`.
 */
#include "printing/order_line_helper.h"

#include "printing/print_format.h"

namespace velk {

QString orderLineDisplayName(const BookedLine &line)
{
    return print::printedName(line.name());
}

} // namespace velk
