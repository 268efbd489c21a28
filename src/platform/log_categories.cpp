/*
 * Gives each logging category its one definition; the name string is what logging rules match, and
 * QtWarningMsg leaves debug and info output disabled until a rule enables it.
 */
#include "platform/log_categories.h"

namespace velk {

Q_LOGGING_CATEGORY(lcHttp, "velk.http", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOrder, "velk.order", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCache, "velk.cache", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAuth, "velk.auth", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPrint, "velk.print", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCatalog, "velk.catalog", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHistory, "velk.history", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInvoice, "velk.invoice", QtWarningMsg)
Q_LOGGING_CATEGORY(lcClosing, "velk.closing", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatform, "velk.platform", QtWarningMsg)

} // namespace velk
