#pragma once
// The stored customers of one client in memory, ordered by lower-cased name: what a local
// customer search reads instead of the box.
#include "platform/json.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// The stored customers of one client, ordered by lower-cased name, kept in step with every
// write so that a local search is one pass over memory instead of over the box. Each customer is
// held as its stored text (read into a record only when a screen takes it) with what the search
// and the order read of it.
class CustomerMirror {
public:
    struct Entry {
        std::string key;
        QString order; // the lower-cased "name"
        std::shared_ptr<const std::string> text;
    };
    // One entry in name order with its match text ("name Name TaxID", lower-cased, UTF-8)
    // kept in one buffer, so that a search reads memory in sequence.
    struct Slot {
        std::size_t offset;
        std::size_t length;
        const Entry *entry;
    };
    // One stored text as the mirror holds it; no text when it is not a record.
    struct Loaded {
        std::string key;
        QString order;
        std::string match;
        std::shared_ptr<const std::string> text;
    };
    // Reads of the stored text only what the mirror orders and searches by.
    static Loaded load(std::string key, std::string text);
    // The same for a text whose "name", "Name" and "TaxID" (null: absent) are known where it was
    // written: the text is not read.
    static Loaded loadKnown(std::string key, std::shared_ptr<const std::string> text, const Json &name,
                            const Json &upperName, const Json &taxId);
    // Texts written (each replaces the one stored under its key; one that is not a record takes
    // its key's entry out).
    void put(std::vector<Loaded> written);
    // The mirror of many records at once (in any order), sorted once.
    static std::shared_ptr<CustomerMirror> of(std::vector<Loaded> records);
    // Whether `a` comes before `b` in the mirror's order.
    static bool before(const QString &orderA, const std::string &keyA, const QString &orderB,
                       const std::string &keyB);
    const std::vector<Slot> &ordered() const { return m_ordered; }
    // The stored texts of the records whose match text holds the term (searched folded; every
    // record for none).
    std::vector<std::shared_ptr<const std::string>> matching(const QString &term) const;
    std::string_view matchText(const Slot &slot) const { return {m_texts.data() + slot.offset, slot.length}; }

private:
    void compactTexts();

    std::map<std::string, std::unique_ptr<Entry>> m_byKey;
    std::vector<Slot> m_ordered;
    std::string m_texts;
    std::size_t m_unusedBytes = 0;
};

} // namespace velk
