#pragma once
// The program's clock; tests replace it so rules on elapsed time need no waiting. And the
// clocks of the servers it talks to, as their replies tell them.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace velk {

struct Clock {
    static QDateTime now();
    static void set(std::function<QDateTime()> fn); // tests
    static void reset();
};

// What each server's replies tell of its clock: its "Date" (the moment it answered, cut to the
// second) and the offsets it writes its own date-times with ("Created" and "Updated" of the
// records it sends: "…-05:00" in winter and "…-04:00" in summer on a server that keeps daylight
// saving). A server is its URL's scheme, host and port.
struct ServerClock {
    // A reply of the server at `url` arrived now (Clock::now()), saying its clock read
    // `serverDate` (invalid: it said nothing, and what was known stays), with `body`.
    static void noteReply(const QString &url, const QDateTime &serverDate, const QByteArray &body = {});
    // The server wrote `instant` with `offsetSeconds` east of UTC.
    static void noteOffset(const QString &url, const QDateTime &instant, int offsetSeconds);
    // The server's clock now: this terminal's clock less how far it ran ahead of the server's at
    // the last reply that told it (behind: plus). The "Date" is cut to the second and the reply
    // takes a while to arrive, so this is never later than the truth and at most about a second
    // early. None while no reply of that server told it.
    static std::optional<QDateTime> now(const QString &url);
    // The offset the server wrote the noted moment nearest to `instant` with; none while it
    // wrote none with an offset.
    static std::optional<int> offsetNear(const QString &url, const QDateTime &instant);
    // The offset of the server's zone at `instant`, from the zones of the time-zone database
    // whose offsets fit every moment it wrote: the one they all agree on there. None while it
    // wrote none, when no zone fits, or when the zones that fit disagree there (its moments so
    // far from one season of a zone that keeps daylight saving fit a zone that keeps none too).
    static std::optional<int> zoneOffsetAt(const QString &url, const QDateTime &instant);
    // Forgets every server (tests).
    static void forget();
};

} // namespace velk
