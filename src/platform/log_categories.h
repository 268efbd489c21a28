#pragma once
// The program's own diagnostics by area, so that a till can switch them on with
// QT_LOGGING_RULES (for example "velk.http.debug=true"). Debug output is off unless asked for
// (velk.cache: on), warnings and information are on. The in-app log the user sees is a separate thing.
#include <QLoggingCategory>

namespace velk {

Q_DECLARE_LOGGING_CATEGORY(lcHttp)  // "velk.http": every request and its outcome
Q_DECLARE_LOGGING_CATEGORY(lcOrder) // "velk.order": order entry and completion
Q_DECLARE_LOGGING_CATEGORY(lcCache) // "velk.cache": cache boxes, parked sales
Q_DECLARE_LOGGING_CATEGORY(lcAuth)  // "velk.auth": sign-in and session set-up
Q_DECLARE_LOGGING_CATEGORY(lcPrint) // "velk.print": tickets, printing and sharing

} // namespace velk
