/*
 * Asks the navigator about the state's route each time, and keeps only two flags of its own:
 * whether a routes change has found the route on the stack, and whether the state is disposed. The
 * routesChanged signal drives the cleanup, which an explicit dispose() can bring forward.
 */
#include "app/page_lifetime.h"

#include "app/navigator.h"

#include <utility>

namespace velk {

PageLifetime::PageLifetime(const QObject *state)
    : m_state(state)
{
}

PageLifetime::~PageLifetime()
{
    // The connected lambda holds `this`, so the connection must end with this object.
    QObject::disconnect(m_routes);
}

bool PageLifetime::isShown() const
{
    return !m_disposed && Navigator::instance().isShown(m_state);
}

bool PageLifetime::isOnTop() const
{
    return Navigator::instance().currentState() == m_state;
}

void PageLifetime::popIfOnTop(const QVariant &result) const
{
    if (isOnTop())
        Navigator::instance().pop(result);
}

void PageLifetime::showAboveFirstIfOnTop(const QString &page) const
{
    if (!isOnTop())
        return;
    // The state's route alone on the stack: `page` takes its place.
    if (Navigator::instance().depth() == 1)
        Navigator::instance().replace(page);
    else
        Navigator::instance().showAboveFirst(page, {}, true);
}

void PageLifetime::disposeWhenRouteGoes(std::function<void()> onGone)
{
    m_onGone = std::move(onGone);
    QObject::disconnect(m_routes);
    m_routes = QObject::connect(&Navigator::instance(), &Navigator::routesChanged, m_state, [this] { onRoutesChanged(); });
}

void PageLifetime::onRoutesChanged()
{
    if (m_disposed)
        return;
    // A change that comes before the route is first seen must not dispose the state; only a route
    // seen once and now missing does.
    if (Navigator::instance().isShown(m_state))
        m_wasShown = true;
    else if (m_wasShown)
        dispose();
}

void PageLifetime::dispose()
{
    if (m_disposed)
        return;
    // The callback is emptied before it runs, so a dispose() reached from inside it cannot run it
    // again.
    if (const auto onGone = std::exchange(m_onGone, nullptr))
        onGone();
    m_disposed = true;
    QObject::disconnect(m_routes);
}

} // namespace velk
