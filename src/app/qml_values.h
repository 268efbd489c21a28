#pragma once
// Values that arrive from QML: a JavaScript value inside a QVariant is unwrapped to the plain
// variant it stands for; null, undefined and an invalid variant all mean "none".
#include "platform/json.h"

#include <QJSValue>
#include <QVariant>

#include <optional>

namespace velk {

inline QVariant plainVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

inline bool isNoneVariant(const QVariant &value)
{
    const QVariant v = plainVariant(value);
    return !v.isValid() || v.isNull();
}

// An id handed over by QML (a number, or its text): none for null, undefined and anything that
// is not a whole number.
inline std::optional<qint64> idFromQml(const QVariant &value)
{
    if (isNoneVariant(value))
        return std::nullopt;
    bool ok = false;
    const qint64 id = plainVariant(value).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A record handed back by QML, as JSON. JavaScript has only one kind of number, so every
// integer of a record that went through QML comes back as a double: whole numbers within the
// exact range of a double become JSON integers again, so an id or a whole quantity is sent as
// 1000000 and never as 1000000.0. The one way back from QML for records.
Json recordFromQml(const QVariant &value);

} // namespace velk
