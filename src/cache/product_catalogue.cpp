#include "cache/product_catalogue.h"

#include "api/text_search.h"

#include <algorithm>
#include <unordered_set>

namespace velk {

namespace {

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

bool holds(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::string_view ProductCatalogue::text(const Entry &e, Field f) const
{
    std::uint64_t at = e.offset;
    for (std::size_t i = 0; i < f; ++i)
        at += e.lengths[i];
    return std::string_view(m_text).substr(at, e.lengths[f]);
}

std::optional<ProductCatalogue::Entry> ProductCatalogue::entryOf(const Json &record)
{
    const auto id = jsonRefId(record, "id");
    if (!id)
        return std::nullopt;
    Entry e;
    e.id = *id;
    e.category = jsonRefId(record, "category");
    e.offset = m_text.size();
    // What the server compares: a column in lower case (its tolower()); the folded name is what
    // every accented spelling of a typed text comes down to.
    const QString name = jsonAsText(record, "name").value_or(QString());
    const QString lowered = name.toLower();
    std::optional<QString> codes[3] = {jsonAsText(record, "value"), jsonAsText(record, "sku"), jsonAsText(record, "upc")};
    std::string texts[kFields];
    texts[SortName] = utf8(lowered);
    texts[Name] = utf8(name);
    texts[Folded] = utf8(searchFolded(lowered));
    e.present = (1u << SortName) | (1u << Name) | (1u << Folded);
    for (std::size_t i = 0; i < 3; ++i) {
        if (!codes[i])
            continue;
        texts[Value + i] = utf8(codes[i]->toLower());
        e.present |= std::uint8_t(1u << (Value + i));
    }
    for (std::size_t f = 0; f < kFields; ++f) {
        e.lengths[f] = std::uint32_t(texts[f].size());
        m_text += texts[f];
    }
    return e;
}

bool ProductCatalogue::before(const Entry &a, const Entry &b) const
{
    if (const int c = text(a, SortName).compare(text(b, SortName)); c != 0)
        return c < 0;
    if (const int c = text(a, Name).compare(text(b, Name)); c != 0)
        return c < 0;
    return a.id < b.id;
}

void ProductCatalogue::append(const Json &record)
{
    if (auto e = entryOf(record))
        m_entries.push_back(*e);
}

void ProductCatalogue::finish()
{
    // a product appended twice keeps its last form
    const std::size_t appended = m_entries.size();
    std::unordered_set<qint64> seen;
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (seen.insert(it->id).second)
            kept.push_back(*it);
    m_entries.assign(kept.rbegin(), kept.rend());
    m_entries.shrink_to_fit();
    if (kept.size() != appended || m_text.capacity() > m_text.size() * 2) {
        // the texts of the entries left out are dropped
        std::string texts;
        for (Entry &e : m_entries) {
            const std::uint64_t at = texts.size();
            for (std::size_t f = 0; f < kFields; ++f)
                texts += text(e, Field(f));
            e.offset = at;
        }
        m_text = std::move(texts);
    }
    m_text.shrink_to_fit();
    m_order.resize(m_entries.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = std::uint32_t(i);
    std::sort(m_order.begin(), m_order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return before(m_entries[a], m_entries[b]); });
    m_byId.clear();
    m_byId.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byId.emplace_back(m_entries[i].id, std::uint32_t(i));
    std::sort(m_byId.begin(), m_byId.end());
}

void ProductCatalogue::add(const Json &record)
{
    std::optional<Entry> e = entryOf(record);
    if (!e)
        return;
    auto byId = std::lower_bound(m_byId.begin(), m_byId.end(), std::make_pair(e->id, std::uint32_t(0)));
    std::uint32_t index = 0;
    if (byId != m_byId.end() && byId->first == e->id) {
        index = byId->second;
        const Entry &old = m_entries[index];
        bool same = old.category == e->category && old.present == e->present;
        for (std::size_t f = 0; same && f < kFields; ++f)
            same = text(old, Field(f)) == text(*e, Field(f));
        if (same) { // stored again as it was: its texts just appended go
            m_text.resize(e->offset);
            return;
        }
        m_order.erase(std::find(m_order.begin(), m_order.end(), index));
        m_entries[index] = *e;
    } else {
        index = std::uint32_t(m_entries.size());
        m_entries.push_back(*e);
        m_byId.insert(byId, {e->id, index});
    }
    const auto at = std::lower_bound(m_order.begin(), m_order.end(), index, [this](std::uint32_t a, std::uint32_t b) {
        return before(m_entries[a], m_entries[b]);
    });
    m_order.insert(at, index);
}

ProductCatalogue::Match ProductCatalogue::search(const QString &searchTerm, const std::vector<qint64> &categoryIDs,
                                                 int pageIndex, int pageSize) const
{
    const bool byText = !searchTerm.trimmed().isEmpty();
    const ServerTextSearch search = serverTextSearch(searchTerm);
    const std::string typed = utf8(search.serverText);
    const std::string folded = utf8(searchFolded(search.serverText));
    std::vector<std::string> spellings;
    for (const QString &s : search.serverSpellings)
        spellings.push_back(utf8(s));
    const auto matches = [&](const Entry &e) {
        if (!categoryIDs.empty()
            && (!e.category || std::find(categoryIDs.begin(), categoryIDs.end(), *e.category) == categoryIDs.end()))
            return false;
        if (!byText)
            return true;
        if (has(e, Upc) && text(e, Upc) == typed)
            return true;
        if ((has(e, Sku) && holds(text(e, Sku), typed)) || (has(e, Value) && holds(text(e, Value), typed)))
            return true;
        // every spelling asked folds to the folded text: a name without it holds none of them
        if (!holds(text(e, Folded), folded))
            return false;
        const std::string_view name = text(e, SortName);
        return std::any_of(spellings.begin(), spellings.end(), [&](const std::string &s) { return holds(name, s); });
    };
    Match out;
    const qint64 from = qint64(pageIndex) * pageSize;
    for (const std::uint32_t index : m_order) {
        const Entry &e = m_entries[index];
        if (!matches(e))
            continue;
        if (out.rowCount >= from && out.rowCount < from + pageSize)
            out.ids.push_back(e.id);
        ++out.rowCount;
    }
    return out;
}

} // namespace velk
