#pragma once
// The texts of the diagnostic console: session values, byte counts and log lines.
#include "platform/json.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace velk {

// A session value as the console reads it.
using DebugValue = std::variant<std::monostate, qint64, double, QString, QDateTime>;

template<typename T>
DebugValue debugValueOf(const std::optional<T> &v)
{
    if (!v)
        return std::monostate{};
    return DebugValue(*v);
}

// Texts already in the current language; `notApplicable` stands for a missing value.
struct DebugTexts {
    QString notApplicable;
    QString enabled;
    QString disabled;
};

// "notApplicable" for a missing value, a blank text or the text "null"; else the value's own
// text, untrimmed (an id as an integer, a rate of seven as 7.0, a date-time as
// "yyyy-MM-dd hh:mm:ss.zzz").
QString valueText(const DebugValue &value, const DebugTexts &texts);
// The name trimmed; "name (#id)" with both, the one held, or "notApplicable" with neither.
QString namedValueText(const DebugValue &id, const DebugValue &name, const DebugTexts &texts);
QString boolValueText(bool flag, const DebugTexts &texts);
// A `posOnly` row outside point-of-sale mode reads "notApplicable" whatever it holds.
QString posOnlyText(bool posOnly, bool isPOS, const QString &text, const DebugTexts &texts);

// "B" below 1024, then "KB" with one decimal, "MB" and "GB" with two; the unit is chosen
// before rounding, so 1024 × 1024 − 1 bytes read "1024.0 KB".
QString formatBytes(qint64 bytes);

// One log entry as the console draws it.
struct LogLine {
    QString ts;       // "[ts] "
    QString level;    // level padded to 5, then ": "
    QString message;
    QColor colour;    // of the level
};
LogLine logLine(const Json &entry);
QColor logLevelColor(const QString &level);

} // namespace velk
