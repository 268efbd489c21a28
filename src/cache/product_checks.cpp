/*
 * Keeps the newest check time of stored products apart from their records and puts it back as a
 * record is read. Some functions work on texts alone: they name and write a check row, or tell
 * whether two record texts differ in their check times only. The rest share an index in memory,
 * from key prefix and product id to a time, filled from the box's check rows at the first look-up
 * that needs it and extended by later checks. The private functions touch that index without
 * locking, so their callers hold the mutex.
 */
#include "cache/product_checks.h"

#include "cache/cache_support.h"
#include "platform/json_view.h"

#include <charconv>

namespace velk {

namespace {

constexpr std::string_view kPagePrefix = "page:";
constexpr std::string_view kRowPrefix = "checked:";
// Together these spell two neighbouring members, from the comma before the price time to the quote
// that opens the stock time, so a match depends on ProductRecord writing the two keys side by side
// with another member after them.
constexpr std::string_view kPriceCheck = ",\"priceValidatedAt\":\"";
constexpr std::string_view kStockCheck = "\",\"stockValidatedAt\":\"";

// The members of both check times as the store writes them, checked at `at`.
std::string checkMembers(std::string_view at)
{
    std::string members;
    members.reserve(kPriceCheck.size() + kStockCheck.size() + 2 * at.size() + 2);
    members += kPriceCheck;
    members += at;
    members += kStockCheck;
    members += at;
    members += "\",";
    return members;
}

const std::string *textMember(const Json &value, std::string_view key)
{
    const Json *m = member(value, key);
    return m && m->is_string() ? &m->get_ref<const std::string &>() : nullptr;
}

} // namespace

std::string ProductChecks::rowKey(std::string_view pageKey)
{
    if (pageKey.starts_with(kPagePrefix))
        pageKey.remove_prefix(kPagePrefix.size());
    return std::string(kRowPrefix) + std::string(pageKey);
}

std::string ProductChecks::rowText(std::string_view keyPrefix, std::string_view at, const std::vector<qint64> &ids)
{
    Json row = Json::object();
    row["schema"] = 1;
    row["records"] = std::string(keyPrefix);
    row["ids"] = ids;
    row["cachedAt"] = std::string(at);
    return dumpJson(row);
}

bool ProductChecks::onlyCheckedAgain(std::string_view stored, std::string_view written, std::string_view at)
{
    // A quote that follows a comma is never inside a text member, so the members found are the
    // record's own.
    const std::string members = checkMembers(at);
    const std::size_t pos = written.rfind(members);
    // Equal lengths let the offsets found in the written text be used in the stored one.
    // Everything up to the quote that opens the price time must agree.
    if (pos == std::string_view::npos || stored.size() != written.size()
        || stored.compare(0, pos + kPriceCheck.size(), written.substr(0, pos + kPriceCheck.size())) != 0)
        return false;
    // the stored times: one earlier time, the same length, for both
    const std::string_view earlier = stored.substr(pos + kPriceCheck.size(), at.size());
    // Times are compared as text, so their form must sort as time does; an equal or later stored
    // time gives false.
    if (earlier >= at || !isPlainJsonText(earlier))
        return false;
    const std::size_t stockAt = pos + kPriceCheck.size() + at.size();
    if (stored.substr(stockAt, kStockCheck.size()) != kStockCheck
        || stored.substr(stockAt + kStockCheck.size(), at.size()) != earlier)
        return false;
    // Two characters back from the end of the members stands the quote that closes the stock time,
    // so that quote is compared along with all that follows it.
    const std::size_t rest = pos + members.size();
    return stored.substr(rest - 2) == written.substr(rest - 2);
}

void ProductChecks::checked(const std::string &keyPrefix, const std::string &at, const std::vector<qint64> &ids)
{
    if (ids.empty())
        return;
    const std::lock_guard lock(m_mutex);
    if (m_loaded) // otherwise the row is read with the others when first asked
        add(keyPrefix, at, ids);
}

std::vector<std::optional<Json>> ProductChecks::readRecords(const Box &box, const std::vector<std::string> &keys)
{
    const auto texts = box.getTexts(keys); // one read for them all
    std::vector<std::optional<Json>> records(keys.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i])
            continue;
        Json record = readStoredText(*texts[i]);
        if (record.is_object())
            records[i] = std::move(record);
    }
    // parsed first: the other thread waits only for the look-ups
    const std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i])
            bringUpToDate(box, keys[i], *records[i]);
    return records;
}

void ProductChecks::bringUpToDate(const Box &box, std::string_view key, Json &record)
{
    // The last colon splits the key: "a:7:42" gives the prefix "a:7:", colon included, and the id
    // 42. A key without a number there leaves the record as it was read.
    const std::size_t colon = key.rfind(':');
    qint64 id = 0;
    if (colon == std::string_view::npos
        || std::from_chars(key.data() + colon + 1, key.data() + key.size(), id).ec != std::errc())
        return;
    const std::string *price = textMember(record, "priceValidatedAt");
    const std::string *stock = textMember(record, "stockValidatedAt");
    if (!price || !stock || *price != *stock)
        return; // a record whose check was never kept apart
    if (!m_loaded)
        loadFrom(box);
    const auto prefix = m_latest.find(std::string(key.substr(0, colon + 1)));
    if (prefix == m_latest.end())
        return;
    const auto found = prefix->second.find(id);
    if (found == prefix->second.end() || m_times[found->second] <= *price)
        return;
    const std::string &latest = m_times[found->second];
    record["priceValidatedAt"] = latest;
    record["stockValidatedAt"] = latest;
}

void ProductChecks::forget()
{
    const std::lock_guard lock(m_mutex);
    // The index holds positions in m_times, so both are emptied together, and the flag makes the
    // next look-up that needs them load the rows again.
    m_loaded = false;
    m_times.clear();
    m_latest.clear();
}

void ProductChecks::loadFrom(const Box &box)
{
    m_loaded = true;
    box.forEach(
        [this](std::string_view, std::string_view text, std::optional<qint64>) {
            const Json row = readStoredText(text);
            const std::string *prefix = textMember(row, "records");
            const std::string *at = textMember(row, "cachedAt");
            const Json *ids = member(row, "ids");
            if (!prefix || !at || !ids || !ids->is_array())
                return;
            std::vector<qint64> read;
            read.reserve(ids->size());
            for (const Json &id : *ids)
                if (id.is_number_integer())
                    read.push_back(id.get<qint64>());
            add(*prefix, *at, read);
        },
        kRowPrefix);
}

void ProductChecks::add(const std::string &keyPrefix, const std::string &at, const std::vector<qint64> &ids)
{
    if (m_times.empty() || m_times.back() != at)
        m_times.push_back(at);
    const std::size_t time = m_times.size() - 1;
    auto &latest = m_latest[keyPrefix];
    for (qint64 id : ids) {
        auto [it, added] = latest.try_emplace(id, time);
        // The order in which rows arrive does not matter: if id 5 already has "09:30", a row with
        // "09:10" read later leaves it alone, while "09:45" replaces it.
        if (!added && m_times[it->second] < at)
            it->second = time;
    }
}

} // namespace velk
