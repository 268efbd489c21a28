#pragma once
// A look at a JSON value that builds nothing: a value of a Json, or a value of a server's page
// parsed once by JsonPage into a compact form of its own. A page's rows are read through it,
// member by member, and what is stored is written as text (appendJsonText) from what was read:
// no tree of records is made for what is only compared and stored. A scalar is handed out as a
// Json of its own (toJson), so that every rule of json.h reads it as it reads any value.
#include "platform/json.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

class JsonView {
public:
    // Nothing: a member that is not there.
    JsonView() = default;
    explicit JsonView(const Json &value) : m_json(&value), m_source(Source::Tree) {}

    bool isAbsent() const { return m_source == Source::None; }
    bool isNull() const;
    bool isObject() const;
    bool isArray() const;
    bool isString() const;
    bool isNumber() const;

    // The member `key` of an object; nothing when this is no object or has no such member.
    JsonView member(std::string_view key) const;
    // Whether the object has the member with a value other than null.
    bool has(std::string_view key) const;
    // The members of an object in their order, the elements of a list in theirs.
    void forEachMember(const std::function<void(std::string_view key, const JsonView &value)> &visit) const;
    void forEachElement(const std::function<void(const JsonView &value)> &visit) const;

    // The value as a Json of its own (an object or a list copied whole); null for nothing.
    Json toJson() const;
    // The text of a string value, read in place; none for any other value. Valid while what is
    // looked at lives.
    std::optional<std::string_view> text() const;
    // Appends the value's compact text, as dumpJson writes it; "null" for nothing.
    void appendText(std::string &out) const;

private:
    friend class JsonPage;
    enum class Source : unsigned char { None, Tree, Page };

    const Json *m_json = nullptr;
    // A value of a parsed page: its parser's own handle, kept as it is (see json_view.cpp).
    alignas(8) unsigned char m_element[16]{};
    Source m_source = Source::None;
};

// A server's answer parsed once. Unreadable text fails as parseJson fails (JsonUnreadable):
// malformed text or bytes that are not UTF-8, nesting deeper than kMaxJsonDepth, an object that
// names a key twice.
class JsonPage {
public:
    explicit JsonPage(std::string_view text);
    ~JsonPage();
    JsonPage(const JsonPage &) = delete;
    JsonPage &operator=(const JsonPage &) = delete;

    // The whole answer; valid while the page lives.
    JsonView root() const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> m_parsed;
};

// --- text as dumpJson writes it ---
// A JSON string of the UTF-8 text, escaped as dumpJson escapes it.
void appendJsonString(std::string &out, std::string_view text);
// A number as dumpJson writes a float ("10.0", "1.5", "1e+21"; null for NaN and infinities).
void appendJsonFloat(std::string &out, double value);
void appendJsonInt(std::string &out, qint64 value);
// Any value: dumpJson's text.
void appendJsonText(std::string &out, const Json &value);
// Whether `text` is written between its quotes as it is and reads back as itself: printable
// ASCII without a quote or a backslash.
bool isPlainJsonText(std::string_view text);

// The members `keys` of the record a stored text holds, read without the rest of it; discarded
// when the text is not a record or cannot be read.
Json recordMembers(std::string_view text, std::initializer_list<std::string_view> keys);

} // namespace velk
