#pragma once
// The program's own diagnostics by area, so that a till can switch them on with
// QT_LOGGING_RULES (for example "velk.http.debug=true" or "velk.*.debug=true"). Only warnings
// and worse are printed unless asked for: a till's terminal stays quiet while it is used. The
// in-app log the user sees is a separate thing.
#include <QLoggingCategory>

namespace velk {

Q_DECLARE_LOGGING_CATEGORY(lcHttp)      // "velk.http": every request and its outcome
Q_DECLARE_LOGGING_CATEGORY(lcOrder)     // "velk.order": order entry and completion
Q_DECLARE_LOGGING_CATEGORY(lcCache)     // "velk.cache": cache boxes, parked sales
Q_DECLARE_LOGGING_CATEGORY(lcAuth)      // "velk.auth": sign-in and session set-up
Q_DECLARE_LOGGING_CATEGORY(lcPrint)     // "velk.print": tickets, printing and sharing
Q_DECLARE_LOGGING_CATEGORY(lcCatalog)   // "velk.catalog": products and customers
Q_DECLARE_LOGGING_CATEGORY(lcHistory)   // "velk.history": order history and held tickets
Q_DECLARE_LOGGING_CATEGORY(lcInvoice)   // "velk.invoice": invoice payments and their receipts
Q_DECLARE_LOGGING_CATEGORY(lcClosing)   // "velk.closing": cash closing and the dashboard's charts
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)  // "velk.platform": stores, link scheme, machine services

} // namespace velk
