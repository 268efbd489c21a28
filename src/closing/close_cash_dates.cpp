#include "closing/close_cash_dates.h"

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
    if (t.endsWith(u'Z') && t.contains(u'T'))
        return t;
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
        throw CloseCashDateError(u"Formato de fecha no soportado: "_s + t);
    return date.toString(u"yyyy-MM-dd"_s) + u'T' + time.toString(u"HH:mm:ss"_s) + u'Z';
}

} // namespace velk
