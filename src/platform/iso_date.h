#pragma once
// Reading and writing ISO 8601 date-times as the server and the stored preferences use them.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace velk {

// The fields of an ISO 8601 text. With a zone ("Z" or an offset) the fields are the UTC clock
// reading of that moment; without, the local clock reading as written. Years keep the ISO
// numbering through QDate's (ISO year 0 is QDate year -1).
struct IsoDateTimeFields {
    QDate date;
    QTime time;
    bool isUtc = false;
    int offsetSeconds = 0; // the text's offset from UTC ("Z": 0)
    bool numericOffset = false; // the zone was written as an offset, not as "Z"
};

// Reads the whole text, nothing trimmed: a signed year of 4 to 6 digits, month and day with or
// without "-"; optionally "T" or a space and hours, optionally minutes, seconds and a "." or ","
// fraction of any length (":" optional between them); optionally, after an optional space, "Z"
// (either case) or an offset "+hh", "+hhmm" or "+hh:mm". "24:00" is the next day's midnight.
// Impossible dates and times, and moments beyond 100,000,000 days from 1970, give none.
std::optional<IsoDateTimeFields> readIsoDateTime(const QString &text);

// Reads "2026-07-29", "2026-07-29T13:23:22", with "." or "," fractions of any length, with a
// space instead of "T", and with "Z" or a "+hh:mm" / "+hhmm" / "+hh" offset. A text with a zone
// gives a UTC-based date-time; one without gives local time. Surrounding blanks are ignored.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
// Like parseIsoDateTime but keeps the clock reading as written, ignoring any zone
// (the date-time is returned as local time with the same fields).
std::optional<QDateTime> parseIsoDateTimeAsWritten(const QString &text);
// Like parseIsoDateTime, but a numeric offset is kept: the result carries the clock the text
// was written in ("09:07-05:00" stays 09:07 at UTC-5), "Z" gives UTC and no zone local time.
std::optional<QDateTime> parseIsoDateTimeKeepingOffset(const QString &text);
// Local time as "yyyy-MM-ddTHH:mm:ss.zzz" (no zone designator).
QString isoLocalText(const QDateTime &dt);
// The moment with the clock it carries and its zone: "yyyy-MM-ddTHH:mm:ss[.zzz]" followed by
// "Z" when its offset is zero, else "+hh:mm" / "-hh:mm". A local time is written with the
// machine's offset at that moment, so the text names one instant on any machine.
QString isoTextWithOffset(const QDateTime &dt, bool milliseconds = true);

} // namespace velk
