#include "closing/close_cash_dates.h"

#include "platform/clock.h"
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

QString closeCashNowForApi()
{
    return closeCashDateForApi(Clock::now().toLocalTime());
}

} // namespace velk
