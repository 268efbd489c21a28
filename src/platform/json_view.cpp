/*
 * Parses JSON text into a compact document and reads it in place, with a Json tree as the fallback
 * when the fast parser does not serve. JsonPage owns what was parsed; a JsonView only points into
 * it, or into a Json held elsewhere, so the owner has to outlive the view. The reading methods
 * branch on the view's source, and an absent view answers as nothing. Values leave as a Json of
 * their own or as compact text, written alike from both sources. The parser and the list of keys
 * are kept per thread and reused from page to page.
 */
#include "platform/json_view.h"

#include "platform/json_limits.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace velk {

namespace {

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// A page's value is kept in the view as the parser's handle itself: a document and a place in it.
static_assert(std::is_trivially_copyable_v<Element> && sizeof(Element) <= 16 && alignof(Element) <= 8);

// Copied out with memcpy because the view holds plain bytes, not an Element object. The copy still
// points into the page's document, so it is good only while that document lives.
Element elementOf(const unsigned char *bytes)
{
    Element e;
    std::memcpy(static_cast<void *>(&e), bytes, sizeof(Element));
    return e;
}

// Whether a value (of a page, when `ofPage`) is of one of the types.
bool pageValueIs(bool ofPage, const unsigned char *bytes, std::initializer_list<Type> types)
{
    // Without a page the bytes hold no handle, and asking for a type would follow a document
    // pointer that is not there.
    if (!ofPage)
        return false;
    const Type type = elementOf(bytes).type();
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Whether any object of the value names a key twice. `keys` holds the keys of the objects the
// value is in; each object's own are added after them and taken off again.
bool repeatsAKey(Element e, std::vector<std::string_view> &keys)
{
    if (e.type() == Type::OBJECT) {
        // Marks where this object's own keys begin, so only siblings are compared. In
        // {"a":{"a":1}} the inner object starts at 1 and does not see the outer "a"; in
        // {"a":1,"a":2} the second "a" is found at 0.
        const std::size_t first = keys.size();
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(e)) {
            if (std::find(keys.begin() + std::ptrdiff_t(first), keys.end(), field.key) != keys.end())
                return true;
            // Added before going into the value, so that the nested object's keys land above it
            // and its resize leaves this one in place.
            keys.push_back(field.key);
            if (repeatsAKey(field.value, keys))
                return true;
        }
        keys.resize(first);
    } else if (e.type() == Type::ARRAY) {
        for (const Element value : simdjson::dom::array(e))
            if (repeatsAKey(value, keys))
                return true;
    }
    return false;
}

bool repeatsAKey(Element e)
{
    thread_local std::vector<std::string_view> keys;
    // A search that found a repeat returned early and left its keys behind. They are views into an
    // earlier page's document, so they must go before the next search.
    keys.clear();
    return repeatsAKey(e, keys);
}

// Copies the value and what is below it into a Json, recursively; the parser's depth limit bounds
// the recursion. emplace would keep the first of two equal keys, but a page with a repeated key
// never gets here, so no member is dropped.
Json treeOf(Element e)
{
    switch (e.type()) {
    case Type::OBJECT: {
        Json out = Json::object();
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(e))
            out.emplace(std::string(field.key), treeOf(field.value));
        return out;
    }
    case Type::ARRAY: {
        Json out = Json::array();
        for (const Element value : simdjson::dom::array(e))
            out.push_back(treeOf(value));
        return out;
    }
    case Type::INT64: {
        // as the one parser reads it: a number without a sign is unsigned
        const int64_t v = int64_t(e);
        // So 5 becomes an unsigned number and -5 a signed one.
        return v >= 0 ? Json(uint64_t(v)) : Json(v);
    }
    // The parser uses this type for whole numbers above the signed range, such as
    // 9223372036854775808.
    case Type::UINT64: return Json(uint64_t(e));
    case Type::DOUBLE: return Json(double(e));
    case Type::STRING: return Json(std::string(std::string_view(e)));
    case Type::BOOL: return Json(bool(e));
    case Type::NULL_VALUE: break;
    }
    return Json();
}

// An object's or a list's text between `open` and `close`: its items, each written by `write`,
// with a comma between two.
template<typename Items, typename Write>
void appendItemsText(std::string &out, char open, char close, Items &&items, Write &&write)
{
    out += open;
    // The comma goes before an item unless it is the first, so no items give just the two
    // brackets, as in "[]".
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            out += ',';
        first = false;
        write(item);
    }
    out += close;
}

// A member's text: its key, a colon and its value's text.
template<typename Value, typename WriteValue>
void appendMemberText(std::string &out, std::string_view key, const Value &value, WriteValue &&writeValue)
{
    appendJsonString(out, key);
    out += ':';
    writeValue(out, value);
}

// Writes a page's value straight from the document, with no Json in between. For an object it
// hands itself to appendMemberText as the writer of each member's value, which is how nesting is
// followed.
void appendElementText(std::string &out, Element e)
{
    switch (e.type()) {
    case Type::OBJECT:
        appendItemsText(out, '{', '}', simdjson::dom::object(e), [&](const simdjson::dom::key_value_pair &field) {
            appendMemberText(out, field.key, field.value, appendElementText);
        });
        return;
    case Type::ARRAY:
        appendItemsText(out, '[', ']', simdjson::dom::array(e), [&](Element value) { appendElementText(out, value); });
        return;
    case Type::INT64: appendJsonInt(out, qint64(int64_t(e))); return;
    case Type::UINT64: out += std::to_string(uint64_t(e)); return;
    case Type::DOUBLE: appendJsonFloat(out, double(e)); return;
    case Type::STRING: appendJsonString(out, std::string_view(e)); return;
    case Type::BOOL: out += bool(e) ? "true" : "false"; return;
    case Type::NULL_VALUE: break;
    }
    out += "null";
}

} // namespace

// --- JsonView ---

bool JsonView::isNull() const
{
    // An absent view is not null: callers can tell a missing member from one that is present with
    // the value null.
    return m_source == Source::Tree ? m_json->is_null() : m_source == Source::Page && elementOf(m_element).is_null();
}

bool JsonView::isObject() const
{
    return m_source == Source::Tree ? m_json->is_object() : pageValueIs(m_source == Source::Page, m_element, {Type::OBJECT});
}

bool JsonView::isArray() const
{
    return m_source == Source::Tree ? m_json->is_array() : pageValueIs(m_source == Source::Page, m_element, {Type::ARRAY});
}

bool JsonView::isString() const
{
    return m_source == Source::Tree ? m_json->is_string() : pageValueIs(m_source == Source::Page, m_element, {Type::STRING});
}

bool JsonView::isNumber() const
{
    return m_source == Source::Tree ? m_json->is_number()
                                    : pageValueIs(m_source == Source::Page, m_element, {Type::INT64, Type::UINT64, Type::DOUBLE});
}

JsonView JsonView::member(std::string_view key) const
{
    if (m_source == Source::Tree) {
        // Qualified, since inside the class the plain name would find this method and not the
        // function for a Json.
        const Json *m = velk::member(*m_json, key);
        return m ? JsonView(*m) : JsonView();
    }
    if (!isObject())
        return {};
    // Scans the members in order and stops at the first match, which is the only one, since a page
    // with a repeated key is not kept in this form.
    for (const simdjson::dom::key_value_pair field : simdjson::dom::object(elementOf(m_element))) {
        if (field.key == key) {
            JsonView found;
            // The handle's bytes are copied out of the loop's own field, so the result depends on
            // the page and not on this view or the loop.
            std::memcpy(found.m_element, static_cast<const void *>(&field.value), sizeof(Element));
            found.m_source = Source::Page;
            return found;
        }
    }
    return {};
}

bool JsonView::has(std::string_view key) const
{
    // For {"a":null}, member("a") is there but has("a") is false; both tests are needed because an
    // absent view does not count as null.
    const JsonView m = member(key);
    return !m.isAbsent() && !m.isNull();
}

// Calls visit before returning, once per member, and not at all when the value is no object. The
// view passed is a temporary; a copy of it may be kept as long as the Json or the page lives.
void JsonView::forEachMember(const std::function<void(std::string_view, const JsonView &)> &visit) const
{
    if (m_source == Source::Tree) {
        if (m_json->is_object())
            for (auto it = m_json->begin(); it != m_json->end(); ++it)
                visit(it.key(), JsonView(it.value()));
        return;
    }
    if (!isObject())
        return;
    for (const simdjson::dom::key_value_pair field : simdjson::dom::object(elementOf(m_element))) {
        JsonView value;
        std::memcpy(value.m_element, static_cast<const void *>(&field.value), sizeof(Element));
        value.m_source = Source::Page;
        visit(field.key, value);
    }
}

void JsonView::forEachElement(const std::function<void(const JsonView &)> &visit) const
{
    if (m_source == Source::Tree) {
        if (m_json->is_array())
            for (const Json &element : *m_json)
                visit(JsonView(element));
        return;
    }
    // A value that is no list is passed over silently, so a caller that must tell it from an empty
    // list has to ask isArray first.
    if (!isArray())
        return;
    for (const Element element : simdjson::dom::array(elementOf(m_element))) {
        JsonView value;
        std::memcpy(value.m_element, static_cast<const void *>(&element), sizeof(Element));
        value.m_source = Source::Page;
        visit(value);
    }
}

// An empty string gives a present but empty view, so test the optional itself to learn whether the
// value was a string.
std::optional<std::string_view> JsonView::text() const
{
    if (m_source == Source::Tree)
        return m_json->is_string() ? std::optional(std::string_view(m_json->get_ref<const std::string &>())) : std::nullopt;
    if (!isString())
        return std::nullopt;
    return std::string_view(elementOf(m_element));
}

Json JsonView::toJson() const
{
    switch (m_source) {
    case Source::Tree: return *m_json;
    case Source::Page: return treeOf(elementOf(m_element));
    case Source::None: break;
    }
    return Json();
}

void JsonView::appendText(std::string &out) const
{
    switch (m_source) {
    case Source::Tree: appendJsonText(out, *m_json); return;
    case Source::Page: appendElementText(out, elementOf(m_element)); return;
    case Source::None: break;
    }
    out += "null";
}

// --- JsonPage ---

struct JsonPage::Parsed {
    simdjson::dom::document document;
    // Points into document, which is why both live in the same Parsed. When it is empty, the
    // page's value is in tree.
    std::optional<Element> root;
    // The text the fast parser refused and the one parser read (a number beyond its range):
    // read as that parser reads it.
    Json tree;
};

// Fills either root or tree. Both parsers copy what they keep, so the caller's text may go once
// this returns. If parseJson throws, no page comes into being.
JsonPage::JsonPage(std::string_view text) : m_parsed(std::make_unique<Parsed>())
{
    // The parser's buffers serve every page its thread reads. It refuses what nests deeper than
    // kMaxJsonDepth itself, so that no page is scanned twice.
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // Called here to fix the depth; the small capacity is only a start, as the parser grows
        // its buffers to fit each text. If this throws, the thread's parser stays uninitialized
        // and its next page tries again.
        if (p.allocate(simdjson::SIMDJSON_PADDING, kMaxJsonDepth) != simdjson::SUCCESS)
            throw std::bad_alloc();
        return p;
    }();
    Element root;
    // The order matters: root holds a value only after a successful parse, so the search for
    // repeated keys must come second. A repeat also sends the text to parseJson below.
    const bool read
        = parser.parse_into_document(m_parsed->document, text.data(), text.size()).get(root) == simdjson::SUCCESS
        && !repeatsAKey(root);
    if (read) {
        m_parsed->root = root;
        return;
    }
    // Unreadable, or beyond what the fast parser reads: the one parser gives the failure (or reads it).
    m_parsed->tree = parseJson(text);
}

// Defined here because Parsed is complete only in this file, and unique_ptr needs the complete
// type to delete it.
JsonPage::~JsonPage() = default;

JsonView JsonPage::root() const
{
    if (!m_parsed->root)
        return JsonView(m_parsed->tree);
    JsonView view;
    std::memcpy(view.m_element, static_cast<const void *>(&*m_parsed->root), sizeof(Element));
    view.m_source = JsonView::Source::Page;
    return view;
}

// --- text ---

bool isPlainJsonText(std::string_view text)
{
    // Bytes from 0x80 up fail whether char is signed (they are negative, below 0x20) or unsigned
    // (they are above 0x7f). Empty text passes.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

void appendJsonString(std::string &out, std::string_view text)
{
    // Plain text, most of it, is copied as it is: nothing to escape, nothing to check.
    if (isPlainJsonText(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // Text that is not UTF-8 is written as the one writer replaces its bytes.
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        // dumpJson supplies the quotes as well, so none are added here.
        out += dumpJson(Json(std::string(text)));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0; // start of the run copied as it is
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The cast to unsigned above lets the bytes of multi-byte UTF-8 characters, 0x80 and up,
        // pass here and be copied unescaped.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Flushes the run before the character, then starts the next run after it. For a, newline,
        // b: at i = 1 "a" is copied and plain becomes 2, the escape is written, and "b" follows
        // after the loop.
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

void appendJsonFloat(std::string &out, double value)
{
    // Tested first because JSON has no form for these values and to_chars expects a finite number.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The one writer's own shortest form, ".0" on a whole number.
    std::array<char, 64> buffer{};
    const char *end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), std::size_t(end - buffer.data()));
}

void appendJsonInt(std::string &out, qint64 value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code is not looked at.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), std::size_t(result.ptr - buffer.data()));
}

void appendJsonText(std::string &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string: appendJsonString(out, value.get_ref<const std::string &>()); return;
    case Json::value_t::number_integer: appendJsonInt(out, value.get<qint64>()); return;
    case Json::value_t::number_float: appendJsonFloat(out, value.get<double>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_unsigned: {
        std::array<char, 24> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<std::uint64_t>());
        out.append(buffer.data(), std::size_t(result.ptr - buffer.data()));
        return;
    }
    case Json::value_t::object:
        appendItemsText(out, '{', '}', value.items(), [&](const auto &member) {
            appendMemberText(out, member.key(), member.value(), [](std::string &o, const Json &v) { appendJsonText(o, v); });
        });
        return;
    case Json::value_t::array:
        appendItemsText(out, '[', ']', value, [&](const Json &element) { appendJsonText(out, element); });
        return;
    // Kinds that have no JSON text of their own, such as binary or discarded values, are left to
    // dumpJson.
    default: out += dumpJson(value);
    }
}


// The whole text is parsed, but only the members asked for are built as Json. They are copies, so
// the result outlives the page made here.
Json recordMembers(std::string_view text, std::initializer_list<std::string_view> keys)
{
    try {
        const JsonPage page(text);
        const JsonView record = page.root();
        if (!record.isObject())
            return Json(Json::value_t::discarded);
        Json members = Json::object();
        for (const std::string_view key : keys) {
            // An absent key is left out, while a null is kept: keys a, b and c on {"a":1,"b":null}
            // give {"a":1,"b":null}. If none is found the result is an empty object, which is not
            // the same as discarded.
            if (const JsonView value = record.member(key); !value.isAbsent())
                members[std::string(key)] = value.toJson();
        }
        return members;
    } catch (const JsonUnreadable &) {
        return Json(Json::value_t::discarded);
    }
}

} // namespace velk
