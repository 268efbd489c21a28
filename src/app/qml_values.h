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

// An id handed over by QML: a whole number of 0 or more, given as an integer, as a whole
// double within range (JavaScript's only kind of number), or as a text of digits with spaces
// around them. None for null, undefined, a fractional or negative number, any other text, and
// any other kind of value (a bool, a list, a map). Zero is an id (the "*" organisation, the
// system client).
std::optional<qint64> idFromQml(const QVariant &value);

// An id written as text (typed, or handed over as text): digits only, spaces around them
// allowed; none for anything else.
std::optional<qint64> idFromText(const QString &text);

// The way back: an id as QML receives it, undefined when there is none.
inline QVariant idToQml(const std::optional<qint64> &id)
{
    return id ? QVariant(*id) : QVariant();
}

// A record handed back by QML, as JSON. JavaScript has only one kind of number, so every
// integer of a record that went through QML comes back as a double: whole numbers within the
// exact range of a double become JSON integers again, so an id or a whole quantity is sent as
// 1000000 and never as 1000000.0. The one way back from QML for records.
Json recordFromQml(const QVariant &value);

} // namespace velk
