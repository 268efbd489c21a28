#pragma once
// Ordered JSON records and the readers every normaliser shares.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// Records, stored values, keys and request bodies: member order and 10.0 vs 10 are kept.
using Json = nlohmann::ordered_json;

inline QString qstr(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string ustr(const QString &s) { return s.toStdString(); }

// Parses UTF-8 JSON; throws Json::parse_error (also on malformed UTF-8).
Json parseJson(QByteArrayView bytes);
Json parseJson(std::string_view text);
Json parseJson(const std::string &text);
Json parseJson(const QString &text);
// Parses, or gives a discarded value (is_discarded()) when the text is not JSON.
Json parseJsonOrDiscarded(std::string_view text);
// Compact JSON text, UTF-8.
std::string dumpJson(const Json &v);
QByteArray dumpJsonBytes(const Json &v);

// Member lookup that never throws: null when `obj` is not an object or lacks the key.
const Json *member(const Json &obj, std::string_view key);
// True when the object has the key with a non-null value.
bool has(const Json &obj, std::string_view key);

// --- strict readers ---
// An integer (a JSON integer; a float only when it holds a whole number).
std::optional<qint64> jsonInt(const Json &v);
std::optional<qint64> jsonInt(const Json &obj, std::string_view key);
// A JSON string.
std::optional<QString> jsonString(const Json &v);
std::optional<QString> jsonString(const Json &obj, std::string_view key);
// A JSON boolean.
std::optional<bool> jsonBoolStrict(const Json &v);

// Readers that fail loudly: absent or null gives none, a value of another type throws
// std::runtime_error naming the types.
std::optional<qint64> expectInt(const Json &v);
std::optional<qint64> expectInt(const Json &obj, std::string_view key);
std::optional<QString> expectText(const Json &v);
std::optional<QString> expectText(const Json &obj, std::string_view key);
// The member, which must be an object (or absent/null: none).
const Json *expectObject(const Json &obj, std::string_view key);
// The first element of obj[key], which must be a list; throws when it is absent or empty.
const Json &firstRecord(const Json &obj, std::string_view key = "records");
// The JSON type's name as an error text uses it.
const char *jsonTypeName(const Json &v);

// --- tolerant readers ---
// An id: a reference object's "id", a number truncated to an integer, or a numeric text.
std::optional<qint64> jsonRefId(const Json &v);
std::optional<qint64> jsonRefId(const Json &obj, std::string_view key);
// A number or a numeric text.
std::optional<double> jsonNumber(const Json &v);
std::optional<double> jsonNumber(const Json &obj, std::string_view key);
// A boolean: true/false, "Y"/"N", "true"/"false" (any case), 1/0.
std::optional<bool> jsonBool(const Json &v);
std::optional<bool> jsonBool(const Json &obj, std::string_view key);
// A value "written as text": a string as it is, a number as the server's runtime prints it
// (10 -> "10", 10.0 -> "10.0"), a boolean as "true"/"false", null or absent as none.
std::optional<QString> jsonAsText(const Json &v);
std::optional<QString> jsonAsText(const Json &obj, std::string_view key);
// A list column's code ("I", "CO"): the "id" of the reference form the server writes a list
// value in ({"id": "I", "identifier": "Item", ...}), else the value written as text.
std::optional<QString> jsonListCode(const Json &v);
std::optional<QString> jsonListCode(const Json &obj, std::string_view key);
// The display text of a reference: its "identifier", else its "Name", else the value as text.
std::optional<QString> jsonRefIdentifier(const Json &v);

// Number text as the server runtime writes a double: "10.0", "1.5", "1e+21".
QString doubleToText(double d);

// QVariant bridge for QML.
QVariant toVariant(const Json &v);
Json fromVariant(const QVariant &v);

} // namespace velk
