#pragma once
// The closing's dates as the closing requests send them: one instant, written with the offset
// the terminal took it in ("2026-12-15T04:07:33-05:00", "…+09:00"), or with "Z" when that
// offset is zero. The server reads the same moment whatever its own zone, so one closing ends
// exactly where the next begins.
#include "app/request_failure.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace velk {

// Thrown for a date text the closing cannot send.
class CloseCashDateError : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
};

// "" stays ""; a "…T…" text with "Z" or an offset is already an instant and stays as it is;
// "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm" are read strictly as the terminal's
// wall clock and written "yyyy-MM-ddTHH:mm:ss" with the terminal's offset at that moment.
// Anything else throws CloseCashDateError "Formato de fecha no soportado: <text>".
QString formatCloseCashDateForApi(const QString &text);
// A moment in the form above, to the second.
QString closeCashDateForApi(const QDateTime &moment);
// The server's clock as its last closing reply told it ("Date"; invalid: it did not say). The
// terminal's clock may run ahead of the server's, and a closing must never end after the server's
// now: a sale the server stamps later would fall in no closing.
void noteServerClock(const QDateTime &serverDate);
// Now for a closing's end: the earlier of the terminal's clock and the server's as last told
// (the terminal's clock less how far it ran ahead when that reply arrived).
QDateTime closeCashNow();
// closeCashNow() in the form above.
QString closeCashNowForApi();

} // namespace velk
