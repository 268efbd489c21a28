/*
 * Turns ISO 8601 text into Qt dates and back, leaving the matching and validation to split. Its
 * result keeps the clock as written plus the zone; readIsoDateTime shifts a zoned reading to UTC,
 * and parseIsoDateTime and parseIsoDateTimeKeepingOffset build on those fields.
 * parseIsoDateTimeAsWritten uses split directly, so no shift happens there. These three trim the
 * text first, because the pattern has no room for leading blanks.
 */
#include "platform/iso_date.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace velk {

namespace {

// The clock as written, not shifted by the zone. offsetSeconds is positive east of UTC and 0 both
// for "Z" and for no zone; hasZone tells those two apart.
struct Parts {
    QDate date;
    QTime time;
    bool hasZone = false;
    bool numericOffset = false;
    int offsetSeconds = 0;
};

// Days from 1970-01-01 that a readable moment may lie away, either side.
constexpr qint64 kMaxDaysFromEpoch = 100'000'000;

std::optional<Parts> split(const QString &input)
{
    // [0-9], not \d: only ASCII digits count.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2}))"
        R"((?:[T ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?)?)"
        R"((?: ?(?:([Zz])|([+-])([0-9]{2})(?::?([0-9]{2}))?))?$)"));
    // Separators are optional, so on "20260729" the year group first takes six digits, then
    // backtracks to four, giving 2026, 07 and 29.
    const auto m = re.match(input);
    if (!m.hasMatch())
        return std::nullopt;
    Parts p;
    int y = m.captured(1).toInt();
    if (y <= 0)
        y -= 1; // QDate has no year 0
    const int mo = m.captured(2).toInt(), d = m.captured(3).toInt();
    p.date = QDate(y, mo, d);
    if (!p.date.isValid())
        return std::nullopt;
    int h = 0, mi = 0, s = 0, ms = 0;
    if (m.hasCaptured(4)) {
        h = m.captured(4).toInt();
        mi = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
        s = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
        if (m.hasCaptured(7)) {
            // Cuts or pads to three digits without rounding: "5" becomes 500 ms, "1239" becomes
            // 123.
            QString frac = m.captured(7).left(3);
            while (frac.size() < 3)
                frac += u'0';
            ms = frac.toInt();
        }
    }
    bool nextDay = false;
    // QTime rejects hour 24, so it becomes 0 here and the day is added below. 24:01 keeps its hour
    // and fails the validity test.
    if (h == 24 && mi == 0 && s == 0 && ms == 0) {
        h = 0;
        nextDay = true;
    }
    p.time = QTime(h, mi, s, ms);
    if (!p.time.isValid())
        return std::nullopt;
    if (nextDay)
        p.date = p.date.addDays(1);
    if (m.hasCaptured(8)) {
        p.hasZone = true;
    } else if (m.hasCaptured(9)) {
        p.hasZone = true;
        p.numericOffset = true;
        const int oh = m.captured(10).toInt();
        const int om = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        p.offsetSeconds = (oh * 3600 + om * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    if (std::abs(p.date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) > kMaxDaysFromEpoch)
        return std::nullopt;
    return p;
}

} // namespace

std::optional<IsoDateTimeFields> readIsoDateTime(const QString &text)
{
    const auto p = split(text);
    if (!p)
        return std::nullopt;
    if (!p->hasZone)
        return IsoDateTimeFields{p->date, p->time, false};
    // UTC is the written clock minus the offset: 09:07 with -05:00 has offset -18000, so 18000
    // seconds are added, giving 14:07. The date may change too.
    const QDateTime utc = QDateTime(p->date, p->time, Qt::UTC).addSecs(-p->offsetSeconds);
    return IsoDateTimeFields{utc.date(), utc.time(), true, p->offsetSeconds, p->numericOffset};
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    const auto f = readIsoDateTime(text.trimmed());
    if (!f)
        return std::nullopt;
    return QDateTime(f->date, f->time, f->isUtc ? Qt::UTC : Qt::LocalTime);
}

std::optional<QDateTime> parseIsoDateTimeAsWritten(const QString &text)
{
    const auto p = split(text.trimmed());
    if (!p)
        return std::nullopt;
    return QDateTime(p->date, p->time, Qt::LocalTime);
}

std::optional<QDateTime> parseIsoDateTimeKeepingOffset(const QString &text)
{
    const auto f = readIsoDateTime(text.trimmed());
    if (!f)
        return std::nullopt;
    if (!f->isUtc)
        return QDateTime(f->date, f->time, Qt::LocalTime);
    const QDateTime utc(f->date, f->time, Qt::UTC);
    // "+00:00" ends as plain UTC, just like "Z".
    return f->offsetSeconds == 0 ? utc : utc.toOffsetFromUtc(f->offsetSeconds);
}

QString isoTextWithOffset(const QDateTime &dt, bool milliseconds)
{
    const int offset = dt.offsetFromUtc();
    QString text = dt.toString(milliseconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (offset == 0)
        return text + u'Z';
    // The absolute value lets the sign be written once: -12600 seconds give 210 minutes, then
    // "-03:30".
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? u'-' : u'+') + QString::number(minutes / 60).rightJustified(2, u'0') + u':'
           + QString::number(minutes % 60).rightJustified(2, u'0');
}

QString isoLocalText(const QDateTime &dt)
{
    // Converts first, so a UTC date-time is printed with the machine's clock, not its own.
    return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace velk
