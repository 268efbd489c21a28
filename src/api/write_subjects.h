#pragma once
// The record a write acts on, kept with the write's key. A write that changes a record already on
// the server (completing it) leaves no key of its own there: its look-up reads that record, found
// here by the key.
#include "api/write_outcome.h"
#include "platform/json.h"

#include <QString>

#include <optional>

namespace velk {

class WriteSubjects {
public:
    // Keeps the record with the key (and `detail`, what the write's look-up needs besides it),
    // then the write itself (WriteJournal::keep; kept again, its departure is now). Throws the
    // store's error; nothing stays kept then.
    static KeptWrite keep(const KeyedWrite &kind, const QString &key, qint64 recordId, const Json &detail = {});
    // The record kept with the key; none when none.
    static std::optional<qint64> recordOf(const QString &key);
    // The detail kept with the key; null when none.
    static Json detailOf(const QString &key);
    // The write of that kind on the record kept with an unknown outcome; none when none.
    static std::optional<KeptWrite> keptFor(const KeyedWrite &kind, qint64 recordId);
    // The outcome is known: the write is settled and its record forgotten.
    static void settle(const QString &key);
};

} // namespace velk
