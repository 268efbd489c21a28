#pragma once
// When a product whose stored record is still what the server lists is checked again (a
// download again, a page asked again), only the time of that check is new. Such a record is
// not written again: the page's check is kept in one row of its own ("checked:" + the page's
// query, encoded as the page key's), which names the records' key prefix, the time and the ids
// checked, and the time goes back into the record wherever the record is read. So a page of
// unchanged products costs one small write instead of a hundred records.
#include "platform/box_store.h"
#include "platform/json.h"

#include <QtGlobal>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk {

class ProductChecks {
public:
    // The key of the check row of the page stored under `pageKey` ("page:" + ...).
    static std::string rowKey(std::string_view pageKey);
    // The check row of `ids` (records under `keyPrefix` + id), checked at `at`.
    static std::string rowText(std::string_view keyPrefix, std::string_view at, const std::vector<qint64> &ids);

    // Whether `stored` is `written` but for the time of its price and stock check: `written` is
    // a product's text as the store writes it, checked at `at` (price and stock alike), and
    // `stored` holds one earlier time for both. Only such a record's check is kept apart.
    static bool onlyCheckedAgain(std::string_view stored, std::string_view written, std::string_view at);

    // Tells the checks of a page just committed: `ids` under `keyPrefix` checked at `at`.
    void checked(const std::string &keyPrefix, const std::string &at, const std::vector<qint64> &ids);
    // The product records stored in `box` under `keys`, in their order, read in one pass, each
    // with its latest check in it (none where nothing is stored, or what is stored is not a
    // record). Every read of stored product records goes through here, so none misses a check
    // kept apart.
    std::vector<std::optional<Json>> readRecords(const Box &box, const std::vector<std::string> &keys);
    // Forgets what was read (the store emptied): read again from the store when next asked.
    void forget();

private:
    // Puts the latest check of the record stored under `key` into `record` (its JSON form, as
    // read from the store): a later check than the record's own sets both its times. Called
    // with the mutex held.
    void bringUpToDate(const Box &box, std::string_view key, Json &record);
    void loadFrom(const Box &box);
    void add(const std::string &keyPrefix, const std::string &at, const std::vector<qint64> &ids);

    std::mutex m_mutex;
    bool m_loaded = false;
    std::vector<std::string> m_times;
    // key prefix -> product id -> the index of its latest check's time
    std::unordered_map<std::string, std::unordered_map<qint64, std::size_t>> m_latest;
};

} // namespace velk
