/*
 * Turns what QML hands over into ids and JSON records. Ids go by the variant's stored type, with
 * text sent on to the digit parser, and a number outside 0 to the qint64 maximum gives none.
 * Records are converted whole and then walked to turn whole doubles back into integers.
 */
#include "app/qml_values.h"

#include <cmath>
#include <limits>

namespace velk {

namespace {

void restoreIntegers(Json &v)
{
    if (v.is_number_float()) {
        const double d = v.get<double>();
        constexpr double kExact = 9007199254740992.0; // 2^53
        // Beyond 2^53 neighbouring integers share a double, so larger values stay floats. 12.0
        // becomes 12, while 2.5 stays as it is.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kExact)
            v = static_cast<qint64>(d);
        return;
    }
    if (v.is_array() || v.is_object())
        for (auto &e : v)
            restoreIntegers(e);
}

} // namespace

std::optional<qint64> idFromText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // toLongLong alone would accept a sign, so "-5" and "+5" are stopped here.
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    // Fails on overflow: 9223372036854775808 is one too many and gives none.
    const qint64 id = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<qint64> idFromQml(const QVariant &value)
{
    if (isNoneVariant(value))
        return std::nullopt;
    const QVariant v = plainVariant(value);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        const qint64 id = v.toLongLong();
        return id >= 0 ? std::optional<qint64>(id) : std::nullopt;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 id = v.toULongLong();
        return id <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(id)) : std::nullopt;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // 2^63: the first double beyond qint64's range.
        constexpr double kBeyond = 9223372036854775808.0;
        // Checked before the cast, which is undefined for a double out of range. The maximum of
        // qint64 has no exact double, hence the >= against 2^63.
        if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d >= kBeyond)
            return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString:
        return idFromText(v.toString());
    default:
        return std::nullopt;
    }
}

Json recordFromQml(const QVariant &value)
{
    Json out = fromVariant(plainVariant(value));
    restoreIntegers(out);
    return out;
}

} // namespace velk
