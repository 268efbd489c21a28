#pragma once
// Values that arrive from QML: a JavaScript value inside a QVariant is unwrapped to the plain
// variant it stands for; null, undefined and an invalid variant all mean "none".
#include <QJSValue>
#include <QVariant>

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

} // namespace velk
