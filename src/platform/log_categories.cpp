#include "platform/log_categories.h"

namespace velk {

Q_LOGGING_CATEGORY(lcHttp, "velk.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOrder, "velk.order", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCache, "velk.cache", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAuth, "velk.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrint, "velk.print", QtInfoMsg)

} // namespace velk
