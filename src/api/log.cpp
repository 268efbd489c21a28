/*
 * Stamps each message with the local time, appends it to the shared in-memory log and echoes the
 * bare text to standard output.
 */
#include "api/log.h"

#include "platform/clock.h"
#include "platform/iso_date.h"

#include <cstdio>

namespace velk {

QString isoLocalNow()
{
    return isoLocalText(Clock::now());
}

void CurrentLogMessage::add(const QString &message, const QString &tag, const QString &level)
{
    Json entry = Json::object();
    entry["ts"] = ustr(isoLocalNow());
    entry["level"] = ustr(level);
    entry["tag"] = ustr(tag);
    entry["message"] = ustr(message);
    log.push_back(std::move(entry));
    const QByteArray line = message.toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // Each call adds one entry, so dropping the oldest one is enough to hold the limit.
    if (log.size() > size_t(kMaxEntries))
        log.pop_front();
}

} // namespace velk
