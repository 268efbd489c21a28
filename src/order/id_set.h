/*
 * Keeps distinct ids in a vector in the order they were first added. Each lookup walks the vector,
 * so inserting gets slower as the set grows.
 */
#pragma once
// A set of ids that keeps the order in which they were added.
#include <QtGlobal>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace velk {

class IdSet {
public:
    IdSet() = default;
    IdSet(std::initializer_list<qint64> ids)
    {
        for (qint64 id : ids)
            insert(id);
    }
    bool contains(qint64 id) const { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); }
    void insert(qint64 id)
    {
        // An id already present keeps its first place: adding 5, 3, 5 leaves 5, 3.
        if (!contains(id))
            m_ids.push_back(id);
    }
    // Removing an absent id changes nothing; the others keep their order.
    void remove(qint64 id) { m_ids.erase(std::remove(m_ids.begin(), m_ids.end(), id), m_ids.end()); }
    void clear() { m_ids.clear(); }
    bool empty() const { return m_ids.empty(); }
    std::size_t size() const { return m_ids.size(); }
    const std::vector<qint64> &ids() const { return m_ids; }
    auto begin() const { return m_ids.begin(); }
    auto end() const { return m_ids.end(); }

private:
    std::vector<qint64> m_ids;
};

} // namespace velk
