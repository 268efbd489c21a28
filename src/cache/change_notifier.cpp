/*
 * Keeps a set of callbacks and calls them at once or, for bursts of changes, through a single-shot
 * timer that limits the rate. Both ways end in notifyListeners(), which restarts the clock that
 * the limit is measured from.
 */
#include "cache/change_notifier.h"

#include <vector>

namespace velk {

ChangeNotifier::ChangeNotifier()
{
    m_heldNotice.setSingleShot(true);
    m_heldNotice.callOnTimeout([this] { notifyListeners(); });
}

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

void ChangeNotifier::notifyListeners(int except)
{
    m_heldNotice.stop(); // this notice carries the one held back
    m_lastNotice.start();
    std::vector<int> ids;
    ids.reserve(m_listeners.size());
    for (const auto &entry : m_listeners)
        if (entry.first != except)
            ids.push_back(entry.first);
    // Works from copied ids and a copied callback, so a listener may remove itself while it runs.
    // One added meanwhile waits for the next notice.
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            continue; // removed by an earlier listener
        Listener call = it->second;
        call();
    }
}

void ChangeNotifier::notifyListenersAtMostEvery(std::chrono::milliseconds interval)
{
    if (m_heldNotice.isActive())
        return; // the held notice carries this change too
    const qint64 since = m_lastNotice.isValid() ? m_lastNotice.elapsed() : interval.count();
    if (since >= interval.count()) {
        notifyListeners();
        return;
    }
    // With an interval of 200 ms and the last notice 150 ms ago, this waits 50 ms.
    m_heldNotice.start(int(interval.count() - since));
}

void ChangeNotifier::notifyHeldNotice()
{
    if (m_heldNotice.isActive())
        notifyListeners();
}

} // namespace velk
