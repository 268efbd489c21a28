#pragma once
// A list of JSON records kept under one key of the preferences store.
#include "platform/json.h"

#include <QString>

#include <vector>

namespace velk {

// The records kept under `key`; none when there are none or the text is not a JSON array.
std::vector<Json> readPreferenceList(const QString &key);
// Keeps the records under `key` (an empty list removes the key). Throws the store's error when
// it cannot be written.
void writePreferenceList(const QString &key, const std::vector<Json> &list);
// Takes the records whose text member `field` is `value` off the list under `key` (nothing is
// written when there is none). Throws the store's error when it cannot be written.
void removeFromPreferenceList(const QString &key, const char *field, const QString &value);

} // namespace velk
