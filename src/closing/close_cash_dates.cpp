/*
 * Brings a date text or a moment to the single text form the closing requests carry. Every
 * successful path for a non-empty text ends in closeCashDateForApi(), which puts the moment on the
 * shop's clock, so the parser only has to find the moment or throw.
 */
#include "closing/close_cash_dates.h"

#include "api/shop_clock.h"
#include "platform/iso_date.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>


using namespace Qt::StringLiterals;

namespace velk {

QString formatCloseCashDateForApi(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return t;
    const auto unsupported = [&t] { return CloseCashDateError(u"Formato de fecha no soportado: "_s + t); };
    if (t.contains(u'T')) {
        // Only a moment that names its zone can be sent; it goes on the shop's clock.
        const auto fields = readIsoDateTime(t);
        // A text with a "T" but no zone throws here instead of being taken for the shop's wall
        // clock.
        if (!fields || !fields->isUtc)
            throw unsupported();
        return closeCashDateForApi(QDateTime(fields->date, fields->time, Qt::UTC));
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
    // The last captured index tells which pattern matched: 3 for a bare date, 5 with minutes, 6
    // with seconds. So "2026-12-15 04:07" becomes 04:07:00 and a bare date becomes midnight.
    const QTime time(m.lastCapturedIndex() >= 5 ? m.captured(4).toInt() : 0,
                     m.lastCapturedIndex() >= 5 ? m.captured(5).toInt() : 0,
                     m.lastCapturedIndex() >= 6 ? m.captured(6).toInt() : 0);
    // The patterns only check digits, so "2026-02-30" matches and is stopped here; a text that
    // matched no pattern arrives as a null date.
    if (!date.isValid() || !time.isValid())
        throw unsupported();
    // A reading of the shop's wall clock (the terminal's while the shop's is not known yet).
    const QDateTime wall = shopWallClock(date, time);
    if (!wall.isValid())
        throw unsupported();
    return closeCashDateForApi(wall);
}

QString closeCashDateForApi(const QDateTime &moment)
{
    return isoTextWithOffset(onShopClock(moment), false);
}

QDateTime closeCashNow()
{
    return serverNow();
}

QString closeCashNowForApi()
{
    return closeCashDateForApi(closeCashNow());
}

} // namespace velk
