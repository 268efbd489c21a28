/*
 * Walks a JSON tree recursively, moving each child out and back in, and rewrites float "id"
 * members through jsonRefId.
 */
#include "platform/batch_reply.h"

namespace velk {

Json jsonWithWholeIds(Json value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // An id that jsonRefId can't convert stays the float it was.
            if (it.key() == "id" && it->is_number_float())
                if (const auto id = jsonRefId(*it))
                    *it = *id;
            *it = jsonWithWholeIds(std::move(*it));
        }
    } else if (value.is_array()) {
        for (Json &element : value)
            element = jsonWithWholeIds(std::move(element));
    }
    return value;
}

} // namespace velk
