#include "cache/customer_mirror.h"

#include "api/text_search.h"

#include <algorithm>

namespace velk {

std::pair<QString, std::string> CustomerMirror::orderAndMatch(const Json &record)
{
    auto text = [&](std::string_view k) { return jsonAsText(record, k).value_or(QString()); };
    // Searched folded: "abrego" finds "Ábrego".
    return {text("name").toLower(), searchFolded(text("name") + u' ' + text("Name") + u' ' + text("TaxID")).toStdString()};
}

bool CustomerMirror::before(const QString &orderA, const std::string &keyA, const QString &orderB,
                                        const std::string &keyB)
{
    const int c = orderA.compare(orderB);
    return c < 0 || (c == 0 && keyA < keyB);
}

CustomerMirror::Loaded CustomerMirror::load(std::string key, Json record)
{
    auto [order, match] = orderAndMatch(record);
    return Loaded{std::move(key), std::move(order), std::move(match), std::make_shared<const Json>(std::move(record))};
}

void CustomerMirror::put(const std::string &key, Json record)
{
    Loaded loaded = load(key, std::move(record));
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    entry->order = std::move(loaded.order);
    entry->record = std::move(loaded.record);

    auto before = [](const Slot &a, const Entry *b) { return CustomerMirror::before(a.entry->order, a.entry->key, b->order, b->key); };
    if (auto old = m_byKey.find(key); old != m_byKey.end()) {
        const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), old->second.get(), before);
        m_unusedBytes += at->length;
        m_ordered.erase(at);
        m_byKey.erase(old);
    }
    const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), entry.get(), before);
    m_ordered.insert(at, Slot{m_texts.size(), loaded.match.size(), entry.get()});
    m_texts += loaded.match;
    m_byKey.emplace(key, std::move(entry));
    if (m_unusedBytes > m_texts.size() / 2)
        compactTexts();
}

std::shared_ptr<CustomerMirror> CustomerMirror::of(std::vector<Loaded> records)
{
    std::sort(records.begin(), records.end(),
              [](const Loaded &a, const Loaded &b) { return before(a.order, a.key, b.order, b.key); });
    auto mirror = std::make_shared<CustomerMirror>();
    std::size_t bytes = 0;
    for (const Loaded &r : records)
        bytes += r.match.size();
    mirror->m_texts.reserve(bytes);
    mirror->m_ordered.reserve(records.size());
    for (Loaded &r : records) {
        auto entry = std::make_unique<Entry>();
        entry->key = std::move(r.key);
        entry->order = std::move(r.order);
        entry->record = std::move(r.record);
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
    for (auto &slot : m_ordered) {
        const std::size_t offset = texts.size();
        texts += matchText(slot);
        slot.offset = offset;
    }
    m_texts = std::move(texts);
    m_unusedBytes = 0;
}

std::vector<std::shared_ptr<const Json>> CustomerMirror::matching(const QString &term) const
{
    // UTF-8 holds a text inside another exactly where UTF-16 does.
    const std::string t = searchFolded(term.trimmed()).toStdString();
    std::vector<std::shared_ptr<const Json>> found;
    for (const auto &slot : m_ordered) {
        if (t.empty() || matchText(slot).find(t) != std::string_view::npos)
            found.push_back(slot.entry->record);
    }
    return found;
}

} // namespace velk
