#pragma once
// Listeners of a cache or store: C++ state objects register a callback while their screen is
// open and re-read at every call.
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>

namespace velk {

class ChangeNotifier {
public:
    using Listener = std::function<void()>;

    // Gives the id with which the listener is removed again.
    int addListener(Listener listener);
    void removeListener(int id);
    int listenerCount() const { return int(m_listeners.size()); }

protected:
    ChangeNotifier();

    // Calls every listener once, but the one whose id is `except` (0: none; a writer that shows
    // what it wrote); a listener may add or remove listeners while it runs.
    void notifyListeners(int except = 0);
    // notifyListeners() at once when the listeners were last called `interval` or longer ago,
    // else once when that much has passed since: a run of changes (a download's pages) reaches
    // them at most that often, and its last change always reaches them.
    void notifyListenersAtMostEvery(std::chrono::milliseconds interval);
    // The notice notifyListenersAtMostEvery() holds back, if any, given now.
    void notifyHeldNotice();

private:
    QElapsedTimer m_lastNotice; // since the listeners were last called
    QTimer m_heldNotice;
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

} // namespace velk
