#include "api/shop_clock.h"

#include "api/session.h"
#include "platform/clock.h"
#include "platform/iso_date.h"

namespace velk {

namespace {

QString server()
{
    return Base::url.value_or(QString());
}

} // namespace

QDateTime serverNow()
{
    return ServerClock::now(server()).value_or(Clock::now());
}

int shopOffsetAt(const QDateTime &instant)
{
    if (ShopClock::offsetSeconds) {
        // The server's zone, as the moments it wrote tell it, at that instant (now: on the
        // server's own clock); where they cannot tell, the offset of the moment nearest to it.
        const QDateTime at = instant.isValid() ? instant : serverNow();
        if (const auto zone = ServerClock::zoneOffsetAt(server(), at))
            return *zone;
        const auto written = ServerClock::offsetNear(server(), at);
        return written.value_or(*ShopClock::offsetSeconds);
    }
    return instant.isValid() ? instant.toLocalTime().offsetFromUtc() : QDateTime::currentDateTime().offsetFromUtc();
}

QDateTime onShopClock(const QDateTime &instant)
{
    if (!instant.isValid())
        return instant;
    return instant.toOffsetFromUtc(shopOffsetAt(instant));
}

QDateTime shopWallClock(const QDate &date, const QTime &time)
{
    if (!ShopClock::offsetSeconds)
        return QDateTime(date, time, Qt::LocalTime);
    // The offset near that reading: first as if it were UTC, then once more from the instant
    // found, which settles it on either side of a change of offset.
    const QDateTime asUtc(date, time, Qt::UTC);
    int offset = shopOffsetAt(asUtc);
    offset = shopOffsetAt(asUtc.addSecs(-offset));
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QDateTime shopNow()
{
    return onShopClock(serverNow());
}

QDate shopToday()
{
    return shopNow().date();
}

std::optional<QDateTime> readShopInstant(const QString &text)
{
    const auto fields = readIsoDateTime(text.trimmed());
    if (!fields)
        return std::nullopt;
    if (fields->isUtc)
        return QDateTime(fields->date, fields->time, Qt::UTC);
    return shopWallClock(fields->date, fields->time);
}

std::optional<int> numericOffsetOf(const QString &text)
{
    const auto fields = readIsoDateTime(text.trimmed());
    if (!fields || !fields->numericOffset)
        return std::nullopt;
    return fields->offsetSeconds;
}

} // namespace velk
