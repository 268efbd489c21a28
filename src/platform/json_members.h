#pragma once
// Reading members of server records: a member as sent, a flag, a list with this program's own
// error text when it is not one.
#include "platform/json.h"

#include <string_view>

namespace velk {

// The member as sent; null when absent or when there is no object to read it from.
Json valueOf(const Json *obj, std::string_view key);
inline Json valueOf(const Json &obj, std::string_view key)
{
    return valueOf(&obj, key);
}

// A member written as text (jsonAsText), "" when absent, null or not readable as text.
QString textOf(const Json &obj, std::string_view key);

// True only for a member that is the boolean true.
bool isTrue(const Json &obj, std::string_view key);

// A list member of an object: null when absent or null; any other value that is not a list
// throws "<unreadable>: "<key>" no es una lista." (unreadable names what was being read, for
// example "Orden ilegible").
const Json *listMember(const Json &obj, std::string_view key, std::string_view unreadable);

} // namespace velk
