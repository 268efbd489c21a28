#pragma once
// A value that may be absent, as JSON: the value itself, or null when there is none.
#include "platform/json.h"

#include <QString>

#include <optional>

namespace velk {

template <typename T>
Json jsonOrNull(const std::optional<T> &v)
{
    return v ? Json(*v) : Json();
}

inline Json jsonOrNull(const std::optional<QString> &v)
{
    return v ? Json(ustr(*v)) : Json();
}

} // namespace velk
