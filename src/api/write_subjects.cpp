#include "api/write_subjects.h"

#include "api/log.h"
#include "platform/json.h"
#include "platform/preference_lists.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kSubjectsKey = u"writes_outcome_unknown_records"_s;

} // namespace

KeptWrite WriteSubjects::keep(const KeyedWrite &kind, const QString &key, qint64 recordId, const Json &detail)
{
    // The record first, so that a key in the journal always names its record.
    std::vector<Json> list = readPreferenceList(kSubjectsKey);
    const std::vector<Json> before = list;
    // Kept again (the same write sent again under its key): until the journal takes the new
    // departure, the first one may still be on its way and stays kept as it was.
    const bool keptBefore = WriteJournal::find(key).has_value();
    std::erase_if(list, [&](const Json &e) { return jsonString(e, "key") == key; });
    Json entry = Json::object();
    entry["key"] = ustr(key);
    entry["recordId"] = recordId;
    if (!detail.is_null())
        entry["detail"] = detail;
    list.push_back(std::move(entry));
    writePreferenceList(kSubjectsKey, list);
    try {
        return WriteJournal::keep(kind, key);
    } catch (...) {
        if (!keptBefore) {
            settle(key); // not sent: nothing to ask about
            throw;
        }
        try {
            writePreferenceList(kSubjectsKey, before);
        } catch (const std::exception &e) {
            CurrentLogMessage::add(u"No se pudo devolver a su estado el registro de un envío aún sin resolver: "_s
                                       + QString::fromUtf8(e.what()),
                                   u"writeOutcome"_s, u"WARNING"_s);
        }
        throw;
    }
}

std::optional<qint64> WriteSubjects::recordOf(const QString &key)
{
    for (const Json &e : readPreferenceList(kSubjectsKey))
        if (jsonString(e, "key") == key)
            return jsonInt(e, "recordId");
    return std::nullopt;
}

Json WriteSubjects::detailOf(const QString &key)
{
    for (const Json &e : readPreferenceList(kSubjectsKey))
        if (jsonString(e, "key") == key)
            if (const Json *detail = member(e, "detail"))
                return *detail;
    return Json();
}

std::optional<KeptWrite> WriteSubjects::keptFor(const KeyedWrite &kind, qint64 recordId)
{
    for (const KeptWrite &kept : WriteJournal::kept(kind.name))
        if (recordOf(kept.key) == recordId)
            return kept;
    return std::nullopt;
}

void WriteSubjects::settle(const QString &key)
{
    WriteJournal::settle(key);
    try {
        removeFromPreferenceList(kSubjectsKey, "key", key);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo quitar del equipo el registro de un envío ya resuelto: "_s + QString::fromUtf8(e.what()),
                               u"writeOutcome"_s, u"WARNING"_s);
    }
}

} // namespace velk
