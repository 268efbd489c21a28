#pragma once
// The name that documents and screens show for an order line.
#include "platform/json.h"

#include <QString>

namespace velk {

// The product's name (what follows the first "_" of a "value_name" identifier), else the
// charge's name, else the line's description, else "Cargo".
QString orderLineDisplayName(const Json &line);

} // namespace velk
