#include "platform/clock.h"

#include "platform/iso_date.h"

#include <QHash>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace velk {

static std::function<QDateTime()> &clockFn()
{
    static std::function<QDateTime()> fn;
    return fn;
}

QDateTime Clock::now()
{
    const auto &fn = clockFn();
    return fn ? fn() : QDateTime::currentDateTime();
}

void Clock::set(std::function<QDateTime()> fn)
{
    clockFn() = std::move(fn);
}

void Clock::reset()
{
    clockFn() = nullptr;
}

namespace {

struct Server {
    std::optional<qint64> terminalAheadMs;
    // By instant (ms since 1970), the offset it was written with. Only the first and last moment
    // of each run of one offset are kept, so the map stays as small as the offset changes.
    std::map<qint64, int> offsets;
    // The zones that fit every moment noted so far (none: not looked for yet).
    std::optional<std::vector<QTimeZone>> zones;
};

// The zones of the time-zone database that may write `offset` at some moment: those whose
// standard offset is it, or up to two hours behind it (in summer) or one ahead (a zone whose
// standard time is its summer one). Only these are read, not the whole database.
std::vector<QTimeZone> zonesThatMayWrite(int offset)
{
    std::vector<QByteArray> ids;
    for (int standard : {offset, offset - 3600, offset - 1800, offset - 7200, offset + 3600})
        for (const QByteArray &id : QTimeZone::availableTimeZoneIds(standard))
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
    std::vector<QTimeZone> out;
    for (const QByteArray &id : ids) {
        QTimeZone zone(id);
        if (zone.isValid())
            out.push_back(std::move(zone));
    }
    return out;
}

bool fits(const QTimeZone &zone, const std::map<qint64, int> &offsets)
{
    for (const auto &[ms, offset] : offsets)
        if (zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())) != offset)
            return false;
    return true;
}

QHash<QString, Server> &servers()
{
    static QHash<QString, Server> s;
    return s;
}

QString serverOf(const QString &url)
{
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty())
        return {};
    const QString scheme = u.scheme().toLower();
    return scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':')
        + QString::number(u.port(scheme == QLatin1String("https") ? 443 : 80));
}

// Drops a moment that lies inside a run of its own offset: its neighbours tell the same.
void dropInner(std::map<qint64, int> &offsets, std::map<qint64, int>::iterator it)
{
    if (it == offsets.end() || it == offsets.begin() || std::next(it) == offsets.end())
        return;
    if (std::prev(it)->second == it->second && std::next(it)->second == it->second)
        offsets.erase(it);
}

// The date-times a record carries as "Created" and "Updated" written with a numeric offset,
// found in a reply's bytes without parsing it: `"Created":"2026-07-15T00:20:00-04:00"`.
template<typename Each>
void eachStamp(const QByteArray &body, Each each)
{
    for (const QByteArray &key : {QByteArrayLiteral("\"Created\""), QByteArrayLiteral("\"Updated\"")}) {
        for (qsizetype at = body.indexOf(key); at >= 0; at = body.indexOf(key, at + 1)) {
            qsizetype i = at + key.size();
            while (i < body.size() && (body[i] == ' ' || body[i] == '\n' || body[i] == '\r' || body[i] == '\t'))
                ++i;
            if (i >= body.size() || body[i] != ':')
                continue;
            ++i;
            while (i < body.size() && (body[i] == ' ' || body[i] == '\n' || body[i] == '\r' || body[i] == '\t'))
                ++i;
            if (i >= body.size() || body[i] != '"')
                continue;
            const qsizetype end = body.indexOf('"', i + 1);
            if (end < 0 || end - i > 40)
                continue;
            const auto fields = readIsoDateTime(QString::fromLatin1(body.mid(i + 1, end - i - 1)));
            if (fields && fields->numericOffset)
                each(QDateTime(fields->date, fields->time, Qt::UTC), fields->offsetSeconds);
        }
    }
}

} // namespace

void ServerClock::noteReply(const QString &url, const QDateTime &serverDate, const QByteArray &body)
{
    const QString key = serverOf(url);
    if (key.isEmpty())
        return;
    if (serverDate.isValid())
        servers()[key].terminalAheadMs = serverDate.msecsTo(Clock::now());
    eachStamp(body, [&](const QDateTime &instant, int offset) { noteOffset(url, instant, offset); });
}

void ServerClock::noteOffset(const QString &url, const QDateTime &instant, int offsetSeconds)
{
    const QString key = serverOf(url);
    if (key.isEmpty() || !instant.isValid())
        return;
    Server &server = servers()[key];
    auto &offsets = server.offsets;
    const qint64 ms = instant.toMSecsSinceEpoch();
    // The zones found so far that do not fit this moment fit no longer.
    if (server.zones) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        std::erase_if(*server.zones, [&](const QTimeZone &zone) { return zone.offsetFromUtc(at) != offsetSeconds; });
    }
    offsets[ms] = offsetSeconds;
    const auto it = offsets.find(ms);
    const auto before = it == offsets.begin() ? offsets.end() : std::prev(it);
    const auto after = std::next(it);
    dropInner(offsets, it);
    if (before != offsets.end())
        dropInner(offsets, before);
    if (after != offsets.end())
        dropInner(offsets, after);
}

std::optional<QDateTime> ServerClock::now(const QString &url)
{
    const auto it = servers().constFind(serverOf(url));
    if (it == servers().constEnd() || !it->terminalAheadMs)
        return std::nullopt;
    return Clock::now().addMSecs(-*it->terminalAheadMs);
}

std::optional<int> ServerClock::offsetNear(const QString &url, const QDateTime &instant)
{
    const auto it = servers().constFind(serverOf(url));
    if (it == servers().constEnd() || it->offsets.empty() || !instant.isValid())
        return std::nullopt;
    const auto &offsets = it->offsets;
    const qint64 ms = instant.toMSecsSinceEpoch();
    const auto after = offsets.lower_bound(ms);
    if (after == offsets.end())
        return std::prev(after)->second;
    if (after == offsets.begin() || after->first == ms)
        return after->second;
    const auto before = std::prev(after);
    return ms - before->first <= after->first - ms ? before->second : after->second;
}

std::optional<int> ServerClock::zoneOffsetAt(const QString &url, const QDateTime &instant)
{
    const auto it = servers().find(serverOf(url));
    if (it == servers().end() || it->offsets.empty() || !instant.isValid())
        return std::nullopt;
    if (!it->zones) {
        std::vector<QTimeZone> fitting;
        for (const QTimeZone &zone : zonesThatMayWrite(it->offsets.begin()->second))
            if (fits(zone, it->offsets))
                fitting.push_back(zone);
        it->zones = std::move(fitting);
    }
    std::optional<int> agreed;
    for (const QTimeZone &zone : *it->zones) {
        const int offset = zone.offsetFromUtc(instant);
        if (agreed && *agreed != offset)
            return std::nullopt;
        agreed = offset;
    }
    return agreed;
}

void ServerClock::forget()
{
    servers().clear();
}

} // namespace velk
