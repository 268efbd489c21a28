#pragma once
// A screen's state and its route on the navigator, in one place: whether the route still
// stands, closing the route when it is the top one, and, for a state that holds listeners or a
// pending write, one call when its route has left the stack. Each screen's state keeps one
// as a member.
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class QObject;

namespace velk {

class PageLifetime {
public:
    explicit PageLifetime(const QObject *state);
    ~PageLifetime();
    PageLifetime(const PageLifetime &) = delete;
    PageLifetime &operator=(const PageLifetime &) = delete;

    // A route holding the state is on the stack, covered or not, and the state has not been
    // disposed.
    bool isShown() const;
    // The state's route is the top one.
    bool isOnTop() const;
    // Pops the state's route, giving `result` to its push, when it is the top one.
    void popIfOnTop(const QVariant &result = QVariant()) const;
    // When the state's route is the top one: `page` in the place of the routes above the first
    // one, as the menu opens it (Navigator::showAboveFirst; the first route's own screen opened
    // anew), or in the place of the state's own route when it is the only one.
    void showAboveFirstIfOnTop(const QString &page) const;

    // `onGone` runs once: when a route that held the state has left the stack, or at
    // dispose(), whichever comes first.
    void disposeWhenRouteGoes(std::function<void()> onGone);
    // Runs `onGone` unless it ran; from its end on the state counts as not shown.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    void onRoutesChanged();

    const QObject *m_state;
    std::function<void()> m_onGone;
    QMetaObject::Connection m_routes;
    bool m_wasShown = false;
    bool m_disposed = false;
};

// The check after an await: the state still exists and its route still stands.
template<typename State>
bool stillShown(const QPointer<State> &state)
{
    return state && state->isShown();
}

} // namespace velk
