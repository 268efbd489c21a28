#include "api/shop_clock.h"

#include "platform/clock.h"
#include "platform/iso_date.h"

namespace velk {

int shopOffsetAt(const QDateTime &instant)
{
    if (ShopClock::offsetSeconds)
        return *ShopClock::offsetSeconds;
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
    if (ShopClock::offsetSeconds)
        return QDateTime(date, time, Qt::OffsetFromUTC, *ShopClock::offsetSeconds);
    return QDateTime(date, time, Qt::LocalTime);
}

QDateTime shopNow()
{
    return onShopClock(Clock::now());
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
