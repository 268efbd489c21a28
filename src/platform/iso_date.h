#pragma once
// Reading and writing ISO 8601 date-times as the server and the stored preferences use them.
#include <QDateTime>
#include <QString>

#include <optional>

namespace velk {

// Reads "2026-07-29", "2026-07-29T13:23:22", with "." or "," fractions of any length, with a
// space instead of "T", and with "Z" or a "+hh:mm" / "+hhmm" / "+hh" offset. A text with a zone
// gives a UTC-based date-time; one without gives local time.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
// Like parseIsoDateTime but keeps the clock reading as written, ignoring any zone
// (the date-time is returned as local time with the same fields).
std::optional<QDateTime> parseIsoDateTimeAsWritten(const QString &text);
// Local time as "yyyy-MM-ddTHH:mm:ss.zzz" (no zone designator).
QString isoLocalText(const QDateTime &dt);

} // namespace velk
