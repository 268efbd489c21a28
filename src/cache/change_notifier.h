#pragma once
// Listeners of a cache or store: C++ state objects register a callback while their screen is
// open and re-read at every call.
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
    // Calls every listener once; a listener may add or remove listeners while it runs.
    void notifyListeners();

private:
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

} // namespace velk
