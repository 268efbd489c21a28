/*
 * Builds and keeps an in-memory index of customer texts, in name order, that a substring search
 * scans in one pass. A text first becomes a Loaded through load() or loadKnown(), which touch no
 * mirror; of() or put() then files it. Three members must agree: the map owns the entries, the
 * ordered slots point at them, and each slot marks its stretch of one shared text buffer. Bytes of
 * dropped slots stay in that buffer, counted as unused, until compactTexts() rewrites it.
 */
#include "cache/customer_mirror.h"

#include "api/text_search.h"
#include "platform/json_limits.h"
#include "platform/json_members.h"
#include "platform/json_view.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace velk {

namespace {

// What the mirror reads of a stored customer (what orderAndMatch reads), without the rest of it
// (discarded when the text is not a record).
Json mirrorMembers(std::string_view text)
{
    return recordMembers(text, {"name", "Name", "TaxID"});
}

// The lower-cased "name" a record is ordered by and its match text, from its "name", "Name" and
// "TaxID" as text.
std::pair<QString, std::string> orderAndMatch(const QString &name, const QString &upperName, const QString &taxId)
{
    // Searched folded: "abrego" finds "Ábrego".
    return {name.toLower(), searchFolded(name + u' ' + upperName + u' ' + taxId).toStdString()};
}

// A member's text when it is plain ASCII: its bytes ("" for null); none for anything else.
std::optional<std::string_view> asciiText(const Json &value)
{
    if (value.is_null())
        return std::string_view();
    // A TaxID sent as a number ends here too, which sends the whole record down the slower path of
    // loadKnown().
    if (!value.is_string())
        return std::nullopt;
    const std::string &text = value.get_ref<const std::string &>();
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
    // The view points into the value's own string, so it may be used only while that value lives.
    return std::string_view(text);
}

// Plain ASCII text as searchFolded makes it (its lower case, as QString::toLower makes it too).
void appendLowerAscii(std::string &out, std::string_view text)
{
    for (const char c : text)
        out += char(searchFoldedAscii(char16_t(c)));
}

} // namespace

bool CustomerMirror::before(const QString &orderA, const std::string &keyA, const QString &orderB,
                                        const std::string &keyB)
{
    // Names compare by UTF-16 code unit, not by a language's rules: "ábrego" comes after "zapata".
    // The key settles equal names, so the order is the same however the records arrived.
    const int c = orderA.compare(orderB);
    return c < 0 || (c == 0 && keyA < keyB);
}

CustomerMirror::Loaded CustomerMirror::load(std::string key, std::string text)
{
    const Json members = mirrorMembers(text);
    // The null text marks a key without a record: put() takes the key's old entry out and adds
    // nothing, of() skips it.
    if (!members.is_object())
        return Loaded{std::move(key), {}, {}, nullptr};
    return loadKnown(std::move(key), std::make_shared<const std::string>(std::move(text)), valueOf(members, "name"),
                     valueOf(members, "Name"), valueOf(members, "TaxID"));
}

CustomerMirror::Loaded CustomerMirror::loadKnown(std::string key, std::shared_ptr<const std::string> text,
                                                 const Json &name, const Json &upperName, const Json &taxId)
{
    const auto asciiName = asciiText(name), asciiUpperName = asciiText(upperName), asciiTaxId = asciiText(taxId);
    if (asciiName && asciiUpperName && asciiTaxId) {
        // Plain ASCII (most customers): lower case and folded are the same, made without UTF-16.
        std::string match;
        // The 2 is for the two separating spaces.
        match.reserve(asciiName->size() + asciiUpperName->size() + asciiTaxId->size() + 2);
        appendLowerAscii(match, *asciiName);
        // Taken before anything else is appended, while the match text is still just the
        // lower-cased name. For "Ana", no "Name" and TaxID "900" the order is "ana" and the match
        // text ends as "ana  900", with both spaces kept.
        QString order = QString::fromLatin1(match.data(), qsizetype(match.size()));
        match += ' ';
        appendLowerAscii(match, *asciiUpperName);
        match += ' ';
        appendLowerAscii(match, *asciiTaxId);
        return Loaded{std::move(key), std::move(order), std::move(match), std::move(text)};
    }
    // Here order and match text differ: "Ábrego" is ordered as "ábrego" but searched as "abrego".
    // A member that gives no text counts as empty.
    auto textOf = [](const Json &value) { return jsonAsText(value).value_or(QString()); };
    auto [order, match] = orderAndMatch(textOf(name), textOf(upperName), textOf(taxId));
    return Loaded{std::move(key), std::move(order), std::move(match), std::move(text)};
}

void CustomerMirror::put(std::vector<Loaded> written)
{
    // the last text written under a key is the one kept
    std::unordered_map<std::string_view, std::size_t> last;
    // The map's views look into the keys of `written`, so those keys must stay unmoved until the
    // last lookup below; that is why the new entry copies its key.
    for (std::size_t i = 0; i < written.size(); ++i)
        last[written[i].key] = i;
    std::unordered_set<const Entry *> replaced;
    std::vector<decltype(m_byKey)::iterator> gone;
    for (const auto &[key, index] : last) {
        if (auto old = m_byKey.find(std::string(key)); old != m_byKey.end()) {
            replaced.insert(old->second.get());
            gone.push_back(old);
        }
    }
    if (!replaced.empty()) {
        // Slots hold bare pointers to the entries, so they go before the map erases the entries
        // they point to. Erasing keeps the remaining slots in order, which the merge below relies
        // on.
        std::erase_if(m_ordered, [&](const Slot &slot) {
            if (!replaced.count(slot.entry))
                return false;
            m_unusedBytes += slot.length;
            return true;
        });
        for (const auto &old : gone)
            m_byKey.erase(old);
    }
    auto before = [](const Slot &a, const Slot &b) {
        return CustomerMirror::before(a.entry->order, a.entry->key, b.entry->order, b.entry->key);
    };
    // Slots before this index are the old, sorted ones; those after it are appended in the order
    // written.
    const std::size_t kept = m_ordered.size();
    for (std::size_t i = 0; i < written.size(); ++i) {
        Loaded &loaded = written[i];
        if (!loaded.text || last.at(loaded.key) != i)
            continue;
        auto entry = std::make_unique<Entry>();
        entry->key = loaded.key;
        entry->order = std::move(loaded.order);
        entry->text = std::move(loaded.text);
        // The offset is the buffer's size before the text is appended, so slot and append must
        // stay in this order.
        m_ordered.push_back(Slot{m_texts.size(), loaded.match.size(), entry.get()});
        m_texts += loaded.match;
        m_byKey.emplace(entry->key, std::move(entry));
    }
    // the new entries sorted among themselves, then merged into the order
    std::sort(m_ordered.begin() + std::ptrdiff_t(kept), m_ordered.end(), before);
    std::inplace_merge(m_ordered.begin(), m_ordered.begin() + std::ptrdiff_t(kept), m_ordered.end(), before);
    // Rewrites only when more than half the buffer is unused: with 1000 bytes, 501 unused ones
    // trigger it and 500 do not. The cost of copying is thus spread over many writes.
    if (m_unusedBytes > m_texts.size() / 2)
        compactTexts();
}

std::shared_ptr<CustomerMirror> CustomerMirror::of(std::vector<Loaded> records)
{
    std::erase_if(records, [](const Loaded &r) { return !r.text; });
    std::sort(records.begin(), records.end(),
              [](const Loaded &a, const Loaded &b) { return before(a.order, a.key, b.order, b.key); });
    auto mirror = std::make_shared<CustomerMirror>();
    std::size_t bytes = 0;
    for (const Loaded &r : records)
        bytes += r.match.size();
    mirror->m_texts.reserve(bytes);
    mirror->m_ordered.reserve(records.size());
    // The records are sorted already, so slots and match texts are laid down in name order and a
    // search reads the buffer from front to back.
    for (Loaded &r : records) {
        auto entry = std::make_unique<Entry>();
        entry->key = std::move(r.key);
        entry->order = std::move(r.order);
        entry->text = std::move(r.text);
        mirror->m_ordered.push_back(Slot{mirror->m_texts.size(), r.match.size(), entry.get()});
        mirror->m_texts += r.match;
        mirror->m_byKey.emplace(entry->key, std::move(entry));
    }
    return mirror;
}

void CustomerMirror::compactTexts()
{
    std::string texts;
    texts.reserve(m_texts.size() - m_unusedBytes);
    // Walks the slots in name order, which also moves texts appended by later writes to their
    // place in the sequence. matchText() still reads the old buffer, so it is replaced only after
    // the loop.
    for (auto &slot : m_ordered) {
        const std::size_t offset = texts.size();
        texts += matchText(slot);
        slot.offset = offset;
    }
    m_texts = std::move(texts);
    m_unusedBytes = 0;
}

std::vector<std::shared_ptr<const std::string>> CustomerMirror::matching(const QString &term) const
{
    // UTF-8 holds a text inside another exactly where UTF-16 does.
    const std::string t = searchFolded(term.trimmed()).toStdString();
    std::vector<std::shared_ptr<const std::string>> found;
    for (const auto &slot : m_ordered) {
        if (t.empty() || matchText(slot).find(t) != std::string_view::npos)
            found.push_back(slot.entry->text);
    }
    return found;
}

} // namespace velk
