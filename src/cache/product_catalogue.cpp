/*
 * Holds products in memory and answers searches by name or code, a page at a time. The texts of
 * the entries lie in one string, m_text, where each entry has an offset and its field lengths;
 * m_order lists entry indices by name and m_byId pairs ids with indices. append only collects, so
 * finish has to follow before a search or a lookup by id sees the product, while add keeps both
 * lists in order itself. CatalogueRenewal gathers a download's changed products and page ids under
 * a mutex, then applies the changes and returns the catalogue only if its ids equal those listed.
 */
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

// The fields of an entry lie one after another: with lengths 5, 5 and 4, field 2 starts 10 bytes
// after the offset. The view points into m_text, so it must not be held across append, add or
// finish, which change that string.
std::string_view ProductCatalogue::text(const Entry &e, Field f) const
{
    std::uint64_t at = e.offset;
    for (std::size_t i = 0; i < f; ++i)
        at += e.lengths[i];
    return std::string_view(m_text).substr(at, e.lengths[f]);
}

// Gives nothing when the record has no id. A missing name becomes empty, but missing codes stay
// unset, which keeps them apart from empty ones.
std::optional<ProductCatalogue::Product> ProductCatalogue::Product::of(const Json &record)
{
    const auto id = jsonRefId(record, "id");
    if (!id)
        return std::nullopt;
    return Product{*id,
                   jsonRefId(record, "category"),
                   jsonAsText(record, "name").value_or(QString()),
                   jsonAsText(record, "value"),
                   jsonAsText(record, "sku"),
                   jsonAsText(record, "upc")};
}

// Appends the texts to m_text before the entry is in any list, so a caller that drops the entry
// has to cut the string back to its offset.
ProductCatalogue::Entry ProductCatalogue::entryOf(const Product &product)
{
    Entry e;
    e.id = product.id;
    e.category = product.category;
    e.offset = m_text.size();
    // What the server compares: a column in lower case (its tolower()); the folded name is what
    // every accented spelling of a typed text comes down to.
    const QString lowered = product.name.toLower();
    const std::optional<QString> *codes[3] = {&product.value, &product.sku, &product.upc};
    std::string texts[kFields];
    texts[SortName] = utf8(lowered);
    texts[Name] = utf8(product.name);
    texts[Folded] = utf8(searchFolded(lowered));
    e.present = (1u << SortName) | (1u << Name) | (1u << Folded);
    for (std::size_t i = 0; i < 3; ++i) {
        // An unset code gets length 0 just like an empty one; only its clear bit in present tells
        // them apart.
        if (!*codes[i])
            continue;
        // Value + i needs Value, Sku and Upc to be numbered in a row, in the order of codes.
        texts[Value + i] = utf8((*codes[i])->toLower());
        e.present |= std::uint8_t(1u << (Value + i));
    }
    for (std::size_t f = 0; f < kFields; ++f) {
        e.lengths[f] = std::uint32_t(texts[f].size());
        m_text += texts[f];
    }
    return e;
}

const ProductCatalogue::Entry *ProductCatalogue::find(qint64 id) const
{
    // Index 0 makes this the smallest pair possible for the id, so the search lands on the id's
    // own pair if there is one.
    const auto byId = std::lower_bound(m_byId.begin(), m_byId.end(), std::make_pair(id, std::uint32_t(0)));
    return byId != m_byId.end() && byId->first == id ? &m_entries[byId->second] : nullptr;
}

// The lower-case and folded names follow from the name, so comparing the name covers all three.
// Codes are held in lower case only, so "AB1" turned into "ab1" counts as unchanged.
bool ProductCatalogue::keeps(const Product &product) const
{
    const Entry *e = find(product.id);
    if (!e || e->category != product.category || text(*e, Name) != utf8(product.name))
        return false;
    const std::optional<QString> *codes[3] = {&product.value, &product.sku, &product.upc};
    for (std::size_t i = 0; i < 3; ++i) {
        if (has(*e, Field(Value + i)) != codes[i]->has_value())
            return false;
        if (*codes[i] && text(*e, Field(Value + i)) != utf8((*codes[i])->toLower()))
            return false;
    }
    return true;
}

// Repeated ids count once: 7, 3, 7 becomes 3, 7 and equals a catalogue of products 3 and 7.
// Sorting matches the order of m_byId, and the size test keeps std::equal within both ranges.
bool ProductCatalogue::keepsOnly(std::vector<qint64> ids) const
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids.size() == m_byId.size()
        && std::equal(ids.begin(), ids.end(), m_byId.begin(), [](qint64 id, const auto &held) { return id == held.first; });
}

// The id settles equal names, so two different products never tie and pages keep a fixed order.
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
    if (const auto product = Product::of(record))
        append(*product);
}

void ProductCatalogue::append(const Product &product)
{
    m_entries.push_back(entryOf(product));
}

void ProductCatalogue::finish()
{
    // a product appended twice keeps its last form
    const std::size_t appended = m_entries.size();
    std::unordered_set<qint64> seen;
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    // Walking backwards meets the last form first: 1, 2, 1 again gives the later 1, then 2, and
    // the reversed copy below restores the order 2, 1.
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
            // The offset changes only after all fields are copied, because text() still reads the
            // old string through it.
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
    if (const auto product = Product::of(record))
        add(*product);
}

void ProductCatalogue::add(const Product &product)
{
    const Entry e = entryOf(product);
    auto byId = std::lower_bound(m_byId.begin(), m_byId.end(), std::make_pair(e.id, std::uint32_t(0)));
    std::uint32_t index = 0;
    if (byId != m_byId.end() && byId->first == e.id) {
        index = byId->second;
        const Entry &old = m_entries[index];
        bool same = old.category == e.category && old.present == e.present;
        for (std::size_t f = 0; same && f < kFields; ++f)
            same = text(old, Field(f)) == text(e, Field(f));
        if (same) { // stored again as it was: its texts just appended go
            m_text.resize(e.offset);
            return;
        }
        // The index leaves m_order before its entry is replaced: its place came from the old
        // texts, and the binary search below needs a list sorted by the current ones.
        m_order.erase(std::find(m_order.begin(), m_order.end(), index));
        m_entries[index] = e;
    } else {
        index = std::uint32_t(m_entries.size());
        m_entries.push_back(e);
        m_byId.insert(byId, {e.id, index});
    }
    // The comparison reads m_entries by index, so the new entry has to be stored there already.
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
        // With categories given, a product without one is left out; an empty list means no limit.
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
    // Page 2 of size 50 takes matches 100 to 149; the loop still runs to the end, since rowCount
    // counts every match. The product is computed in 64 bits so that it cannot overflow int.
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

// --- a catalogue renewed by a download ---

CatalogueRenewal::CatalogueRenewal(std::shared_ptr<ProductCatalogue> catalogue)
    : m_catalogue(std::move(catalogue))
{
}

// Keeps only products that differ from the catalogue, in the order they came. After renewed has
// taken the catalogue, calls do nothing.
void CatalogueRenewal::stored(ProductCatalogue::Product product)
{
    std::lock_guard lock(m_mutex);
    if (!m_catalogue)
        return;
    // one already changed keeps its latest form, even back to the catalogue's
    if (!m_changedIds.count(product.id) && m_catalogue->keeps(product))
        return;
    m_changedIds.insert(product.id);
    m_changes.push_back(std::move(product));
}

// A page stored again replaces its earlier ids and count.
void CatalogueRenewal::pageStored(int pageIndex, qint64 rowCount, std::vector<qint64> ids)
{
    std::lock_guard lock(m_mutex);
    m_pages[pageIndex] = Page{rowCount, std::move(ids)};
}

// Works once: the catalogue is moved out first, so a second call returns null, whatever the first
// gave.
std::shared_ptr<ProductCatalogue> CatalogueRenewal::renewed(qint64 rowCount, int pageCount)
{
    std::lock_guard lock(m_mutex);
    std::shared_ptr<ProductCatalogue> catalogue = std::move(m_catalogue);
    if (!catalogue)
        return nullptr;
    std::vector<qint64> listed;
    for (int p = 0; p < pageCount; ++p) {
        const auto page = m_pages.find(p);
        // Each page from 0 to pageCount - 1 must be there with the same row count; otherwise the
        // ids may come from different states of the list. This returns before the catalogue is
        // touched.
        if (page == m_pages.end() || page->second.rowCount != rowCount)
            return nullptr;
        listed.insert(listed.end(), page->second.ids.begin(), page->second.ids.end());
    }
    // A few changes each take their place; many are put in at once and the order sorted again.
    constexpr std::size_t kFewChanges = 256;
    // Both ways let the last form of a product win: add replaces the earlier one, finish drops it.
    if (m_changes.size() <= kFewChanges) {
        for (const ProductCatalogue::Product &product : m_changes)
            catalogue->add(product);
    } else {
        for (const ProductCatalogue::Product &product : m_changes)
            catalogue->append(product);
        catalogue->finish();
    }
    m_changes.clear();
    m_changedIds.clear();
    // The changes are in by now, so a new product passes if it was stored and listed: 1, 2 plus a
    // stored 3 fits the list 1, 2, 3, but not 1, 3.
    if (!catalogue->keepsOnly(std::move(listed)))
        return nullptr; // products came or went: the catalogue is read from the box
    return catalogue;
}

} // namespace velk
