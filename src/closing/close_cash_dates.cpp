#include "closing/close_cash_dates.h"

#include "platform/clock.h"
#include "platform/iso_date.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <optional>

using namespace Qt::StringLiterals;

namespace velk {

QString formatCloseCashDateForApi(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return t;
    const auto unsupported = [&t] { return CloseCashDateError(u"Formato de fecha no soportado: "_s + t); };
    if (t.contains(u'T')) {
        // Only a moment that names its zone can be sent as it is.
        const auto fields = readIsoDateTime(t);
        if (!fields || !fields->isUtc)
            throw unsupported();
        return t;
    }
    static const QRegularExpression dateOnly(u"^(\\d{4})-(\\d{2})-(\\d{2})$"_s);
    static const QRegularExpression withSeconds(u"^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"_s);
    static const QRegularExpression withMinutes(u"^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2})$"_s);
    QRegularExpressionMatch m = dateOnly.match(t);
    if (!m.hasMatch())
        m = withSeconds.match(t);
    if (!m.hasMatch())
        m = withMinutes.match(t);
    const QDate date = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
    const QTime time(m.lastCapturedIndex() >= 5 ? m.captured(4).toInt() : 0,
                     m.lastCapturedIndex() >= 5 ? m.captured(5).toInt() : 0,
                     m.lastCapturedIndex() >= 6 ? m.captured(6).toInt() : 0);
    if (!date.isValid() || !time.isValid())
        throw unsupported();
    // The wall clock of this terminal: the moment it names here, with this zone's offset then.
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid())
        throw unsupported();
    return closeCashDateForApi(local);
}

QString closeCashDateForApi(const QDateTime &moment)
{
    return isoTextWithOffset(moment, false);
}

namespace {
// How far the terminal's clock ran ahead of the server's at the last closing reply, in ms; none
// when that reply did not say the server's time. The server's "Date" is cut to the second, so
// this is never less than the truth and a closing ends at most a second early.
std::optional<qint64> g_terminalAheadMs;
} // namespace

void noteServerClock(const QDateTime &serverDate)
{
    if (serverDate.isValid())
        g_terminalAheadMs = serverDate.msecsTo(Clock::now());
    else
        g_terminalAheadMs.reset();
}

QDateTime closeCashNow()
{
    const QDateTime terminal = Clock::now();
    if (g_terminalAheadMs && *g_terminalAheadMs > 0)
        return terminal.addMSecs(-*g_terminalAheadMs);
    return terminal;
}

QString closeCashNowForApi()
{
    return closeCashDateForApi(closeCashNow().toLocalTime());
}

} // namespace velk
