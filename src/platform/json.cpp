/*
 * Parses JSON text into ordered records, reads typed values out of them and converts them to and
 * from QVariant. The parseJson overloads and parseJsonOrDiscarded all end in parseChecked, which
 * refuses deep nesting before parsing and repeated keys after it. Many readers come in two forms,
 * one on a value and one that finds a key through member and hands its value on. The json readers
 * answer an unsuitable value with none, while the expect readers throw; null or absent is none for
 * both.
 */
#include "platform/json.h"
#include "platform/json_members.h"

#include "platform/json_limits.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velk {

namespace {

// The offset of the first opening bracket past `kMaxJsonDepth` levels, or -1. Brackets inside
// strings do not count; an escape skips the character after it.
qsizetype tooDeepAt(const char *begin, const char *end)
{
    // The 64th open bracket still passes and the 65th returns its offset. Surplus closing brackets
    // only push the count below zero; rejecting them is left to the parser.
    int depth = 0;
    bool inString = false;
    for (const char *p = begin; p < end; ++p) {
        const char c = *p;
        if (inString) {
            // In "a\"[" the escaped quote would otherwise end the string early, and the bracket
            // after it would be counted.
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return p - begin;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return -1;
}

Json parseChecked(std::string_view text)
{
    // Runs before the parser builds anything, so an over-deep text costs one scan. It also bounds
    // the functions that recurse through a parsed value, such as toVariant, to kMaxJsonDepth
    // nested containers.
    if (const qsizetype at = tooDeepAt(text.data(), text.data() + text.size()); at >= 0)
        throw JsonUnreadable(at, JsonUnreadable::Kind::TooDeep);
    // The keys of each object open at the moment: an object naming a key twice is ambiguous (a
    // price sent twice is no price), never read as its last value.
    std::vector<std::vector<std::string>> open;
    // Counts open objects, not arrays. Slots of open are reused: the next object at the same depth
    // clears the list its predecessor left.
    size_t depth = 0;
    bool repeated = false;
    const Json::parser_callback_t noteKeys = [&](int, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            if (open.size() <= depth)
                open.emplace_back();
            open[depth++].clear();
            break;
        case Json::parse_event_t::object_end:
            --depth;
            break;
        case Json::parse_event_t::key: {
            std::vector<std::string> &keys = open[depth - 1];
            const std::string &key = parsed.get_ref<const std::string &>();
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                repeated = true;
            else
                keys.push_back(key);
            break;
        }
        default:
            break;
        }
        // Returning false would make the parser drop the element from the result.
        return true;
    };
    Json read;
    try {
        read = Json::parse(text.begin(), text.end(), noteKeys);
    } catch (const Json::parse_error &e) {
        // The parser's own text quotes what it was reading: a token or a key must never reach a log.
        throw JsonUnreadable(qsizetype(e.byte), JsonUnreadable::Kind::Malformed);
    }
    // Checked once the whole text has parsed, so a text that repeats a key and is also malformed
    // is reported as malformed.
    if (repeated)
        throw JsonUnreadable(-1, JsonUnreadable::Kind::RepeatedKey);
    return read;
}

} // namespace

namespace {

// Builds the message from numbers and fixed wording only. The offset is left out for a repeated
// key, where it is -1.
std::string unreadableText(qsizetype byte, JsonUnreadable::Kind kind)
{
    switch (kind) {
    case JsonUnreadable::Kind::TooDeep:
        return "El texto JSON está anidado a más de " + std::to_string(kMaxJsonDepth) + " niveles (byte "
            + std::to_string(byte) + ").";
    case JsonUnreadable::Kind::RepeatedKey:
        return "El texto JSON nombra dos veces una misma clave en un objeto.";
    case JsonUnreadable::Kind::Malformed:
        break;
    }
    return "El texto no es un JSON válido (byte " + std::to_string(byte) + ").";
}

} // namespace

// A TooDeep offset counts from 0, as tooDeepAt returns it; a Malformed one is the parser's count,
// where the first character is 1.
JsonUnreadable::JsonUnreadable(qsizetype byte, Kind kind)
    : std::runtime_error(unreadableText(byte, kind))
    , byte(byte)
    , tooDeep(kind == Kind::TooDeep)
    , repeatedKey(kind == Kind::RepeatedKey)
{
}

Json parseJson(QByteArrayView bytes)
{
    return parseChecked(std::string_view(bytes.data(), size_t(bytes.size())));
}

Json parseJson(std::string_view text)
{
    return parseChecked(text);
}

Json parseJson(const std::string &text)
{
    return parseJson(std::string_view(text));
}

// Converted to UTF-8 first, so offsets in an error count UTF-8 bytes, not QString characters: "ñ"
// takes two.
Json parseJson(const QString &text)
{
    return parseJson(text.toStdString());
}

// Scans without parsing, so false does not mean that the text is valid JSON.
bool jsonTooDeep(std::string_view text)
{
    return tooDeepAt(text.data(), text.data() + text.size()) >= 0;
}

Json parseJsonOrDiscarded(std::string_view text)
{
    try {
        return parseChecked(text);
    } catch (const JsonUnreadable &) {
        // Discarded is distinct from null: the valid text "null" gives a value whose is_null() is
        // true, an unreadable one gives is_discarded().
        return Json(Json::value_t::discarded);
    }
}

std::string dumpJson(const Json &v)
{
    // Indent -1 keeps everything on one line and non-ASCII characters stay as UTF-8. With the
    // replace handler, invalid UTF-8 in a string becomes U+FFFD instead of throwing.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpJsonBytes(const Json &v)
{
    const std::string s = dumpJson(v);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The pointer leads into obj: it is valid only while obj lives and is not changed, since adding a
// key to an ordered object can move its members.
const Json *member(const Json &obj, std::string_view key)
{
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end())
        return nullptr;
    return &*it;
}

// Differs from member for {"a":null}: member returns a pointer to the null, has returns false.
bool has(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m && !m->is_null();
}

std::optional<qint64> jsonInt(const Json &v)
{
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow. 10.0 gives
        // 10, 10.5 gives none.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return qint64(d);
    }
    return std::nullopt;
}

// A missing key and a value of the wrong type both give none; expectInt tells them apart by
// throwing for the second.
std::optional<qint64> jsonInt(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? jsonInt(*m) : std::nullopt;
}

std::optional<QString> jsonString(const Json &v)
{
    if (v.is_string())
        return qstr(v.get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<QString> jsonString(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? jsonString(*m) : std::nullopt;
}

// Accepts neither "Y" nor 1, unlike jsonBool.
std::optional<bool> jsonBoolStrict(const Json &v)
{
    if (v.is_boolean())
        return v.get<bool>();
    return std::nullopt;
}

const char *jsonTypeName(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null: return "nulo";
    case Json::value_t::boolean: return "booleano";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "número entero";
    case Json::value_t::number_float: return "número decimal";
    case Json::value_t::string: return "texto";
    case Json::value_t::array: return "lista";
    case Json::value_t::object: return "objeto";
    default: return "desconocido";
    }
}

// Returns the exception for the caller to throw. The text names the expected and the received
// type, never the value itself.
static std::runtime_error typeError(const Json &v, const char *expected)
{
    return std::runtime_error(std::string("Respuesta del servidor ilegible: se esperaba ") + expected + " y llegó un valor de tipo "
                              + jsonTypeName(v) + ".");
}

// Stricter than jsonInt about floats: 10.0 throws here, although it holds a whole number.
std::optional<qint64> expectInt(const Json &v)
{
    if (v.is_null())
        return std::nullopt;
    if (v.is_number_integer())
        return v.get<qint64>();
    throw typeError(v, "un número entero");
}

std::optional<qint64> expectInt(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? expectInt(*m) : std::nullopt;
}

// No conversion takes place: the number 5 throws, where jsonAsText would give "5".
std::optional<QString> expectText(const Json &v)
{
    if (v.is_null())
        return std::nullopt;
    if (v.is_string())
        return qstr(v.get_ref<const std::string &>());
    throw typeError(v, "un texto");
}

std::optional<QString> expectText(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? expectText(*m) : std::nullopt;
}

// The result points into obj and shares its lifetime. Null means absent or JSON null; a list or a
// plain value throws.
const Json *expectObject(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    if (!m || m->is_null())
        return nullptr;
    if (!m->is_object())
        throw typeError(*m, "un objeto");
    return m;
}

// Returns a copy, nested values included, so the result stays usable after obj is gone. The cost
// grows with the size of the member.
Json valueOf(const Json *obj, std::string_view key)
{
    const Json *m = obj ? member(*obj, key) : nullptr;
    return m ? *m : Json();
}

// Absent, null and "" all end as an empty string; use jsonAsText where the difference matters.
QString textOf(const Json &obj, std::string_view key)
{
    return jsonAsText(obj, key).value_or(QString());
}

// "Y", "true" and 1 are all false here; jsonBool is the reader that accepts them.
bool isTrue(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m && m->is_boolean() && m->get<bool>();
}

// An empty list returns a pointer to that list, not null, so callers can tell "no list" from "no
// elements". An obj that is not an object also gives null.
const Json *listMember(const Json &obj, std::string_view key, std::string_view unreadable)
{
    const Json *m = member(obj, key);
    if (!m || m->is_null())
        return nullptr;
    if (!m->is_array())
        throw std::runtime_error(std::string(unreadable) + ": \"" + std::string(key) + "\" no es una lista.");
    return m;
}

// Returns a reference into obj, so obj must outlive its use; do not pass a temporary and keep the
// result. Absent, wrongly typed and empty lists each get their own message.
const Json &firstRecord(const Json &obj, std::string_view key)
{
    if (!obj.is_object())
        throw typeError(obj, "un objeto");
    const Json *list = member(obj, key);
    if (!list || list->is_null())
        throw std::runtime_error("Respuesta del servidor ilegible: no hay ningún registro en \"" + std::string(key) + "\".");
    if (!list->is_array())
        throw typeError(*list, "una lista");
    // front() on an empty array is undefined, so this test has to come before it.
    if (list->empty())
        throw std::runtime_error("Respuesta del servidor sin registros en \"" + std::string(key) + "\".");
    return list->front();
}

// The whole text must be a decimal integer once trimmed: " 42 " gives 42, while "42a", "10.0" and
// "" give none.
static std::optional<qint64> parseIntText(const std::string &s)
{
    const QString t = qstr(s).trimmed();
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (ok)
        return n;
    return std::nullopt;
}

// An object is read through its "id", by recursion, so that id may itself be a number, a text or
// another reference: {"id":"7"} gives 7. An object without "id" gives none.
std::optional<qint64> jsonRefId(const Json &v)
{
    if (v.is_object()) {
        const Json *id = member(v, "id");
        return id ? jsonRefId(*id) : std::nullopt;
    }
    // Must precede is_number_integer, which is also true for unsigned values. 9223372036854775808
    // is one past the qint64 range and gives none here instead of a negative id.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max())
                   ? std::optional<qint64>(qint64(v.get<std::uint64_t>()))
                   : std::nullopt;
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return std::nullopt;
        // Drops the fraction toward zero, where jsonInt would refuse it: 7.9 gives 7 and -7.9
        // gives -7.
        return qint64(std::trunc(d));
    }
    if (v.is_string())
        return parseIntText(v.get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<qint64> jsonRefId(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? jsonRefId(*m) : std::nullopt;
}

std::optional<double> jsonNumber(const Json &v)
{
    double d = 0;
    if (v.is_number()) {
        d = v.get<double>();
    } else if (v.is_string()) {
        bool ok = false;
        // Reads with "." as the decimal sign whatever the locale: " 12.5 " gives 12.5, "12,5"
        // gives none. Texts such as "inf" or "nan" do convert, and the finite test below turns
        // them away.
        d = qstr(v.get_ref<const std::string &>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // No amount, quantity or rate comes near this; anything past it is not a reading.
    if (!std::isfinite(d) || std::fabs(d) > kMaxJsonNumber)
        return std::nullopt;
    return d;
}

std::optional<double> jsonNumber(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? jsonNumber(*m) : std::nullopt;
}

// Any value outside the accepted spellings gives none rather than false, so callers must choose
// their own default.
std::optional<bool> jsonBool(const Json &v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_string()) {
        const QString s = qstr(v.get_ref<const std::string &>()).trimmed().toLower();
        if (s == u"y" || s == u"true")
            return true;
        if (s == u"n" || s == u"false")
            return false;
        return std::nullopt;
    }
    // Only the integers 0 and 1 count: 2 gives none, and so does the float 1.0.
    if (v.is_number_integer()) {
        const auto n = v.get<qint64>();
        if (n == 0 || n == 1)
            return n == 1;
    }
    return std::nullopt;
}

std::optional<bool> jsonBool(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? jsonBool(*m) : std::nullopt;
}

QString doubleToText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero is handled before the range test, where it would fall under 1e-6 and be written with an
    // exponent. signbit is needed because -0.0 == 0 is true.
    if (d == 0)
        return std::signbit(d) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double a = std::fabs(d);
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // Both forms stay well within the 64 characters: fixed notation is used only from 1e-6 up to,
    // but not including, 1e21.
    if (a >= 1e21 || a < 1e-6) {
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // "1e+21" form: mantissa without trailing ".0", exponent with explicit sign.
        auto e = s.find('e');
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        if (!exp.empty() && exp[0] != '-' && exp[0] != '+')
            exp = "+" + exp;
        // strip leading zeros of exponent
        std::string sign = exp.substr(0, 1), digits = exp.substr(1);
        // to_chars writes at least two exponent digits: 1.5e-7 comes out as "1.5e-07" and leaves
        // as "1.5e-7". The size test keeps the last digit.
        while (digits.size() > 1 && digits[0] == '0')
            digits.erase(0, 1);
        return QString::fromStdString(mant + "e" + sign + digits);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // Keeps a double distinguishable from an integer in text: 10.0 is printed as "10" by to_chars
    // and becomes "10.0".
    if (s.find('.') == std::string::npos)
        s += ".0";
    return QString::fromStdString(s);
}

std::optional<QString> jsonAsText(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::string:
        return qstr(v.get_ref<const std::string &>());
    case Json::value_t::number_integer:
        return QString::number(v.get<qint64>());
    // The parser stores non-negative integers as unsigned, so this is the usual case for them.
    // Reading quint64 keeps values beyond the qint64 range exact.
    case Json::value_t::number_unsigned:
        return QString::number(v.get<quint64>());
    case Json::value_t::number_float:
        return doubleToText(v.get<double>());
    case Json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
    case Json::value_t::discarded:
        return std::nullopt;
    // Arrays and objects become their compact JSON text, so a caller expecting a plain value can
    // receive "[1,2]".
    default:
        return qstr(v.dump());
    }
}

std::optional<QString> jsonAsText(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? jsonAsText(*m) : std::nullopt;
}

// {"id":"I"} and "I" both give "I". An object without "id" gives none, not its JSON text as
// jsonAsText would.
std::optional<QString> jsonListCode(const Json &v)
{
    if (v.is_object()) {
        const Json *id = member(v, "id");
        return id ? jsonAsText(*id) : std::nullopt;
    }
    return jsonAsText(v);
}

std::optional<QString> jsonListCode(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? jsonListCode(*m) : std::nullopt;
}

// An empty "identifier" counts as missing and lets "Name" take over. An object with neither gives
// none, but a bare empty string is returned as it is.
std::optional<QString> jsonRefIdentifier(const Json &v)
{
    if (v.is_object()) {
        if (auto s = jsonAsText(v, "identifier"); s && !s->isEmpty())
            return s;
        if (auto s = jsonAsText(v, "Name"); s && !s->isEmpty())
            return s;
        return std::nullopt;
    }
    return jsonAsText(v);
}

// Recurses through lists and objects. A null becomes an invalid QVariant, yet its key stays in the
// map, so QML sees the member as undefined rather than missing.
QVariant toVariant(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QVariant();
    case Json::value_t::boolean:
        return v.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qint64>(v.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue<quint64>(v.get<quint64>());
    case Json::value_t::number_float:
        return v.get<double>();
    case Json::value_t::string:
        return qstr(v.get_ref<const std::string &>());
    case Json::value_t::array: {
        QVariantList l;
        l.reserve(qsizetype(v.size()));
        for (const auto &e : v)
            l.append(toVariant(e));
        return l;
    }
    case Json::value_t::object: {
        // QVariantMap sorts by key, so the member order of the record is lost: {"b":1,"a":2} comes
        // back from fromVariant with "a" first.
        QVariantMap m;
        for (auto it = v.begin(); it != v.end(); ++it)
            m.insert(qstr(it.key()), toVariant(it.value()));
        return m;
    }
    default:
        return QVariant();
    }
}

// The inverse of toVariant for plain values, chosen by the stored type and not by content: the
// string "5" stays a string, and the double 10.0 stays a float that dumps as "10.0".
Json fromVariant(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return nullptr;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::ULongLong:
        return v.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return ustr(v.toString());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // Starts from an explicit array, since a default Json is null and an empty list would then
        // come out as null instead of []. The object case below does the same.
        Json a = Json::array();
        for (const auto &e : v.toList())
            a.push_back(fromVariant(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        Json o = Json::object();
        const auto m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o[ustr(it.key())] = fromVariant(it.value());
        return o;
    }
    default:
        // Catches other containers that Qt can turn into a variant list. What remains is stored as
        // its toString() text, which is empty for a type with no text conversion.
        if (v.canConvert<QVariantList>() && v.typeId() != QMetaType::QString) {
            Json a = Json::array();
            for (const auto &e : v.toList())
                a.push_back(fromVariant(e));
            return a;
        }
        return ustr(v.toString());
    }
}

} // namespace velk
