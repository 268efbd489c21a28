#pragma once
// The closing date as the closing requests send it: the terminal's wall-clock reading followed
// by a literal "Z" (never converted to UTC).
#include "app/request_failure.h"

#include <QString>

#include <stdexcept>

namespace velk {

// Thrown for a date text the closing cannot send.
class CloseCashDateError : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
};

// "" stays ""; "…T…Z" as it is; "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm" read
// strictly and written "yyyy-MM-ddTHH:mm:ssZ". Anything else throws CloseCashDateError
// "Formato de fecha no soportado: <text>".
QString formatCloseCashDateForApi(const QString &text);

} // namespace velk
