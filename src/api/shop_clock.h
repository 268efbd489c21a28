#pragma once
// The shop's clock: the one clock every time is shown in and every date is sent on, whoever
// wrote the time (the server, this terminal, a cache). It is the offset the server writes its own
// date-times with, learned at sign-in; until one is known, the terminal's zone stands in.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace velk {

struct ShopClock {
    // Seconds east of UTC; none while no sign-in has told it.
    static inline std::optional<int> offsetSeconds;
};

// The shop's offset at an instant: the learned one, else the terminal zone's then.
int shopOffsetAt(const QDateTime &instant);
// The instant on the shop's clock (an invalid date-time stays invalid).
QDateTime onShopClock(const QDateTime &instant);
// A reading of the shop's wall clock as the instant it names.
QDateTime shopWallClock(const QDate &date, const QTime &time);
// Now (Clock::now()) on the shop's clock, and the shop's day.
QDateTime shopNow();
QDate shopToday();
// The instant an ISO 8601 text names: with "Z" or an offset, that moment; without a zone, a
// reading of the shop's clock (what the server writes without a zone is on its own clock).
std::optional<QDateTime> readShopInstant(const QString &text);
// The numeric offset a server's date-time text ends with ("…-05:00" gives -18000); none for a
// text ending in "Z", for one without a zone and for one that is no ISO date-time.
std::optional<int> numericOffsetOf(const QString &text);

} // namespace velk
