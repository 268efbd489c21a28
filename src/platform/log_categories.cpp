#include "platform/log_categories.h"

namespace velk {

Q_LOGGING_CATEGORY(lcHttp, "velk.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOrder, "velk.order", QtInfoMsg)
// The parked sales' decoding failures are printed on the debug output by default.
Q_LOGGING_CATEGORY(lcCache, "velk.cache")
Q_LOGGING_CATEGORY(lcAuth, "velk.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrint, "velk.print", QtInfoMsg)

} // namespace velk
