#include "cache/change_notifier.h"

#include <vector>

namespace velk {

int ChangeNotifier::addListener(Listener listener)
{
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void ChangeNotifier::removeListener(int id)
{
    m_listeners.erase(id);
}

void ChangeNotifier::notifyListeners()
{
    std::vector<int> ids;
    ids.reserve(m_listeners.size());
    for (const auto &entry : m_listeners)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            continue; // removed by an earlier listener
        Listener call = it->second;
        call();
    }
}

} // namespace velk
