/*
 * Turns session values, byte counts and log entries into the texts and colours the console draws.
 * A typed value first becomes plain text or nothing, and the callers then choose between that text
 * and the "notApplicable" wording passed in. Log entries take their own path: JSON members are
 * read with fallbacks, then padded and given a colour. No state is kept between calls.
 */
#include "settings/debug_values.h"

#include "app/formatters.h"

namespace velk {

namespace {

std::optional<QString> plainText(const DebugValue &value)
{
    if (std::holds_alternative<qint64>(value))
        return QString::number(std::get<qint64>(value));
    if (std::holds_alternative<double>(value))
        return plainNumberText(std::get<double>(value));
    if (std::holds_alternative<QString>(value))
        return std::get<QString>(value);
    if (std::holds_alternative<QDateTime>(value))
        return std::get<QDateTime>(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return std::nullopt;
}

// An absent or null member gives `otherwise`; one that is not a string is shown as its JSON text,
// so a numeric ts of 5 reads "5".
QString textMember(const Json &entry, const char *key, const QString &otherwise)
{
    if (!entry.is_object())
        return otherwise;
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return otherwise;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

QString valueText(const DebugValue &value, const DebugTexts &texts)
{
    const auto text = plainText(value);
    if (!text || text->trimmed().isEmpty() || *text == u"null")
        return texts.notApplicable;
    return *text;
}

QString namedValueText(const DebugValue &id, const DebugValue &name, const DebugTexts &texts)
{
    // Trimming first makes a name of only spaces count as missing: id 7 with " Main " reads "Main
    // (#7)", with "  " just "7".
    const QString nameText = plainText(name).value_or(QString()).trimmed();
    const auto idText = plainText(id);
    if (!idText && nameText.isEmpty())
        return texts.notApplicable;
    if (!idText)
        return nameText;
    if (nameText.isEmpty())
        return *idText;
    return nameText + QStringLiteral(" (#") + *idText + QLatin1Char(')');
}

QString boolValueText(bool flag, const DebugTexts &texts)
{
    return flag ? texts.enabled : texts.disabled;
}

QString posOnlyText(bool posOnly, bool isPOS, const QString &text, const DebugTexts &texts)
{
    return posOnly && !isPOS ? texts.notApplicable : text;
}

QString formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    // 1536 bytes give 1.5 here and read "1.5 KB".
    const double k = bytes / 1024.0;
    if (k < 1024)
        return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    const double m = k / 1024.0;
    if (m < 1024)
        return QString::number(m, 'f', 2) + QStringLiteral(" MB");
    return QString::number(m / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

QColor logLevelColor(const QString &level)
{
    const QString upper = level.toUpper();
    if (upper.contains(u"ERROR"))
        return QColor(0xFFFF5252);
    if (upper.contains(u"WARN"))
        return QColor(0xFFFFAB40);
    if (upper.contains(u"INFO"))
        return QColor(0xFF69F0AE);
    // fromRgba keeps the alpha byte, which the constructor used above ignores, so only this colour
    // is translucent.
    return QColor::fromRgba(0xB3FFFFFF);
}

LogLine logLine(const Json &entry)
{
    const QString level = textMember(entry, "level", QStringLiteral("INFO"));
    // The padding never cuts: "INFO" becomes "INFO : ", while "WARNING" stays whole.
    return LogLine{QLatin1Char('[') + textMember(entry, "ts", QString()) + QStringLiteral("] "),
                   level.leftJustified(5, QLatin1Char(' ')) + QStringLiteral(": "),
                   textMember(entry, "message", QString()), logLevelColor(level)};
}

} // namespace velk
