#pragma once
// The in-app log: the last 1000 entries of the running program, read by the console.
#include "platform/json.h"

#include <QString>

#include <deque>

namespace velk {

struct CurrentLogMessage {
    static constexpr int kMaxEntries = 1000;
    // entries {"ts", "level", "tag", "message"}, oldest first
    static inline std::deque<Json> log;

    static void add(const QString &message, const QString &tag, const QString &level = QStringLiteral("INFO"));
    static void clear() { log.clear(); }
};

// Local time in ISO 8601 without zone: date "T" time with milliseconds.
QString isoLocalNow();

} // namespace velk
