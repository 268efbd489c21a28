/*
 * Stores a list of JSON records as one text value, so a removal reads the whole array, edits it in
 * memory and writes it back.
 */
#include "platform/preference_lists.h"

#include "platform/preferences.h"

namespace velk {

std::vector<Json> readPreferenceList(const QString &key)
{
    std::vector<Json> out;
    const std::optional<QString> text = Preferences::instance().getString(key);
    if (!text)
        return out;
    const Json list = parseJsonOrDiscarded(text->toStdString());
    if (list.is_array())
        for (const Json &e : list)
            out.push_back(e);
    return out;
}

void writePreferenceList(const QString &key, const std::vector<Json> &list)
{
    if (list.empty()) {
        Preferences::instance().remove(key);
        return;
    }
    Json array = Json::array();
    for (const Json &e : list)
        array.push_back(e);
    Preferences::instance().setString(key, qstr(dumpJson(array)));
}

void removeFromPreferenceList(const QString &key, const char *field, const QString &value)
{
    std::vector<Json> list = readPreferenceList(key);
    const auto before = list.size();
    std::erase_if(list, [&](const Json &e) { return jsonString(e, field) == value; });
    // An unchanged size means nothing matched, so the store is left alone; removing the last
    // record passes an empty list on, which deletes the key.
    if (list.size() != before)
        writePreferenceList(key, list);
}

} // namespace velk
