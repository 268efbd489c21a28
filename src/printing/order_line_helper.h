#pragma once
// The name that documents and screens show for an order line.
#include "platform/json.h"

#include <QString>

namespace velk {

// The product's name (what follows the first "_" of a "value_name" identifier), else the
// charge's name, else the line's description, else "Cargo".
QString orderLineDisplayName(const Json &line);

// Whether a sold line takes money off the document rather than selling something: a charge
// without a product whose net amount is below zero (the sale's discount lines). A charge that
// adds (freight, a service) is sold like goods.
bool isDiscountLine(const Json &line);

} // namespace velk
