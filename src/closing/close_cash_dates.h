#pragma once
// The closing's dates as the closing requests send them: one instant, on the shop's clock
// ("2026-12-15T04:07:33-05:00"; "Z" when the shop's offset is zero), whatever the terminal's
// zone. The server reads the same moment whatever its own zone, so one closing ends exactly
// where the next begins.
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

// "" stays ""; a "…T…" text with "Z" or an offset is already an instant, written on the shop's
// clock; "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm" are read strictly as the
// shop's wall clock (the terminal's while the shop's is not known) and written
// "yyyy-MM-ddTHH:mm:ss" with that offset.
// Anything else throws CloseCashDateError "Formato de fecha no soportado: <text>".
QString formatCloseCashDateForApi(const QString &text);
// A moment in the form above, to the second.
QString closeCashDateForApi(const QDateTime &moment);
// Now for a closing's end: the server's clock (serverNow()), whatever the terminal's says. A
// closing that ended ahead of it would leave out a sale the server stamps in between, and one
// that ended behind it would count a sale twice or start before the previous closing's end.
QDateTime closeCashNow();
// closeCashNow() in the form above.
QString closeCashNowForApi();

} // namespace velk
