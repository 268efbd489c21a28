#pragma once
// The shop's clock: the one clock every time is shown in and every date is sent on, whoever
// wrote the time (the server, this terminal, a cache): the server's own. Its time is the
// server's ("Date" of its replies), whatever this terminal's clock says; its offset at an
// instant is the one the server writes that instant with, as its replies' records show it
// (a server that keeps daylight saving writes "-04:00" in July and "-05:00" in January). Until
// a sign-in has told it, the terminal's zone stands in.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace velk {

struct ShopClock {
    // Seconds east of UTC, learned at sign-in: known once set. Where the server's replies have
    // shown the offsets it writes its times with, the one nearest the instant wins over it.
    static inline std::optional<int> offsetSeconds;
    // Forgets what the session learned (the server's own clock and offsets stay the server's).
    static void forget() { offsetSeconds.reset(); }
};

// The server's clock now (Clock::now() while none of its replies told it).
QDateTime serverNow();
// The shop's offset at an instant: the server zone's there, as the moments it wrote tell it;
// where they cannot, the offset it wrote the moment nearest the instant with; else the learned
// one, else the terminal zone's then.
int shopOffsetAt(const QDateTime &instant);
// The instant on the shop's clock (an invalid date-time stays invalid).
QDateTime onShopClock(const QDateTime &instant);
// A reading of the shop's wall clock as the instant it names.
QDateTime shopWallClock(const QDate &date, const QTime &time);
// Now on the server's clock, on the shop's clock; and the shop's day.
QDateTime shopNow();
QDate shopToday();
// The instant an ISO 8601 text names: with "Z" or an offset, that moment; without a zone, a
// reading of the shop's clock (what the server writes without a zone is on its own clock).
std::optional<QDateTime> readShopInstant(const QString &text);
// The numeric offset a server's date-time text ends with ("…-05:00" gives -18000); none for a
// text ending in "Z", for one without a zone and for one that is no ISO date-time.
std::optional<int> numericOffsetOf(const QString &text);

} // namespace velk
