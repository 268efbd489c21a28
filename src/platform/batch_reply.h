#pragma once
// What a transactional batch's reply needs before its records can be read as any other reply.
#include "platform/json.h"

namespace velk {

// The batch writes every number of its records as a double: the same value with each "id" (of
// a record and of its references, at any depth) a whole number again.
Json jsonWithWholeIds(Json value);

} // namespace velk
