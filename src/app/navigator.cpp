/*
 * Keeps the route stack and reports its changes by signals, while a push waits on its route's
 * PendingAnswer. Removal follows one order: routes leave the stack, their states are retired, the
 * signals go out, and only then are the answers resolved, so code resumed by an answer finds the
 * stack and its views already changed. While a view is attached, removed states wait in m_retained
 * until releaseState or the last detachView.
 */
#include "app/navigator.h"

#include "app/back_request.h"
#include "app/dialogs.h"
#include "app/pending_answer.h"

#include <QQmlEngine>

namespace velk {

Navigator &Navigator::instance()
{
    static auto *n = new Navigator();
    return *n;
}

QHash<QString, Navigator::StateFactory> &Navigator::factories()
{
    // A function-local static exists from its first use, so pages can be registered before the
    // navigator itself is created.
    static QHash<QString, StateFactory> f;
    return f;
}

void Navigator::registerPage(const QString &page, StateFactory makeState)
{
    factories().insert(page, std::move(makeState));
}

Navigator::Entry Navigator::makeEntry(const QString &page, const QVariantMap &args, QObject *state)
{
    // A state passed in takes precedence over the factory. The `*it` test skips an empty function,
    // which would throw when called.
    if (!state) {
        auto it = factories().constFind(page);
        if (it != factories().constEnd() && *it)
            state = (*it)(args);
    }
    if (state) {
        // The navigator owns it: a parent keeps the QML engine from ever taking it over.
        if (!state->parent())
            state->setParent(this);
        QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    }
    // Copies of an Entry share one PendingAnswer, so resolving the copy on the stack also
    // completes the future that push took from its own copy.
    return Entry{Route{page, args, state}, std::make_shared<PendingAnswer>()};
}

void Navigator::retire(Entry &entry)
{
    // Before the view hears of the removal: it may release the state at once.
    if (QObject *state = entry.route.state) {
        if (m_views > 0)
            m_retained.insert(state);
        else
            state->deleteLater(); // never at once: the state may be the caller of pop()
    }
}

QCoro::Task<QVariant> Navigator::push(QString page, QVariantMap args, QObject *state)
{
    Entry entry = makeEntry(page, args, state);
    // Taken before the signals, so a slot that pops the route at once still delivers its result to
    // the caller.
    QFuture<QVariant> done = entry.answer->future();
    m_routes.append(entry);
    emit pushed(entry.route.page, entry.route.args, entry.route.state);
    emit routesChanged();
    co_return co_await done;
}

void Navigator::open(const QString &page, const QVariantMap &args)
{
    // A QCoro task starts running at once and is not cancelled when dropped, so the route is on
    // the stack when this returns.
    push(page, args);
}

bool Navigator::requestBack()
{
    if (Dialogs::instance().count() > 0)
        return false;
    // Asked before canPop(), so a handler on the only route gets the request too. A null state
    // makes the cast give null.
    if (auto *handler = dynamic_cast<BackRequestHandler *>(currentState())) {
        handler->handleBackRequest();
        return true;
    }
    if (!canPop())
        return false;
    pop();
    return true;
}

void Navigator::pop(const QVariant &result)
{
    if (m_routes.size() <= 1)
        return;
    Entry top = m_routes.takeLast();
    retire(top);
    emit popped();
    emit routesChanged();
    top.answer->resolve(result);
}

void Navigator::replace(const QString &page, const QVariantMap &args, QObject *state)
{
    Entry entry = makeEntry(page, args, state);
    std::optional<Entry> old;
    // On an empty stack there is nothing to replace, and the call acts as a push whose result no
    // one awaits.
    if (!m_routes.isEmpty())
        old = m_routes.takeLast();
    m_routes.append(entry);
    if (!old) {
        emit pushed(entry.route.page, entry.route.args, entry.route.state);
        emit routesChanged();
        return;
    }
    retire(*old);
    emit replaced(entry.route.page, entry.route.args, entry.route.state);
    emit routesChanged();
    old->answer->resolve(QVariant());
}

void Navigator::replaceAll(const QString &page, const QVariantMap &args, QObject *state)
{
    // Open dialogs sit above the routes and go with them.
    Dialogs::instance().dismissAll();
    Entry entry = makeEntry(page, args, state);
    QList<Entry> old;
    // The new entry is built first and no signal is sent between the swap and the append, so
    // listeners never see an empty stack here.
    old.swap(m_routes);
    m_routes.append(entry);
    for (auto &e : old)
        retire(e);
    emit replacedAll(entry.route.page, entry.route.args, entry.route.state);
    emit routesChanged();
    // Top first, as the routes would go one by one.
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        it->answer->resolve(QVariant());
}

namespace {

// Whether a menu entry names the screen a route already shows: the same page and, for order
// entry, the same kind of document.
bool sameScreen(const Route &route, const QString &page, const QVariantMap &args)
{
    if (route.page != page)
        return false;
    for (const auto *key : {"doctypeID", "isRefund", "sourceOrderId", "heldTicket"}) {
        const QString k = QString::fromLatin1(key);
        const QVariant a = route.args.value(k);
        const QVariant b = args.value(k);
        // A missing argument and a null one count as equal, and values are compared as text: 1
        // matches "1", but 1 does not match a missing argument.
        const bool aNone = !a.isValid() || a.isNull();
        const bool bNone = !b.isValid() || b.isNull();
        if (aNone != bNone || (!aNone && a.toString() != b.toString()))
            return false;
    }
    return true;
}

} // namespace

// From Home, A, B, choosing C gives Home, C and emits replacedFrom(1); from Home alone it emits
// pushed. Choosing Home with renewFirst false leaves Home and emits poppedTo(1).
void Navigator::showAboveFirst(const QString &page, const QVariantMap &args, bool renewFirst)
{
    if (m_routes.isEmpty()) {
        push(page, args);
        return;
    }
    const bool first = sameScreen(m_routes.first().route, page, args);
    if (first && renewFirst) {
        replaceAll(page, args);
        return;
    }
    QList<Entry> old = m_routes.mid(1);
    // The first route is already uncovered, so nothing changes and no signal is sent.
    if (first && old.isEmpty())
        return;
    m_routes.resize(1);
    for (auto &e : old)
        retire(e);
    if (first) {
        emit poppedTo(1);
    } else {
        Entry entry = makeEntry(page, args, nullptr);
        m_routes.append(entry);
        if (old.isEmpty())
            emit pushed(entry.route.page, entry.route.args, entry.route.state);
        else
            emit replacedFrom(1, entry.route.page, entry.route.args, entry.route.state);
    }
    emit routesChanged();
    // The awaiting pushes resume from the top down, each with an invalid QVariant.
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        it->answer->resolve(QVariant());
}

void Navigator::clear()
{
    QList<Entry> old;
    old.swap(m_routes);
    for (auto &e : old)
        retire(e);
    // Views get no removal signal of their own here, only routesChanged; open dialogs are left
    // alone.
    emit routesChanged();
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        it->answer->resolve(QVariant());
}

QList<Route> Navigator::routes() const
{
    QList<Route> out;
    out.reserve(m_routes.size());
    for (const auto &e : m_routes)
        out.append(e.route);
    return out;
}

QString Navigator::currentPage() const
{
    return m_routes.isEmpty() ? QString() : m_routes.last().route.page;
}

QStringList Navigator::pages() const
{
    QStringList out;
    for (const auto &e : m_routes)
        out << e.route.page;
    return out;
}

QObject *Navigator::currentState() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last().route.state;
}

bool Navigator::isShown(const QObject *state) const
{
    if (!state)
        return false;
    // Only the address is compared; the state itself is not read.
    for (const auto &e : m_routes)
        if (e.route.state == state)
            return true;
    return false;
}

QVariantList Navigator::routeList() const
{
    QVariantList out;
    for (const auto &e : m_routes)
        out.append(QVariantMap{{QStringLiteral("page"), e.route.page},
                               {QStringLiteral("args"), e.route.args},
                               {QStringLiteral("state"), QVariant::fromValue(e.route.state)}});
    return out;
}

void Navigator::attachView()
{
    ++m_views;
}

void Navigator::detachView()
{
    if (m_views == 0)
        return;
    // With the last view gone no one is left to call releaseState, so the waiting states are
    // deleted here.
    if (--m_views == 0) {
        for (QObject *s : std::as_const(m_retained))
            s->deleteLater();
        m_retained.clear();
    }
}

void Navigator::releaseState(QObject *state)
{
    // remove() is true only for a waiting state, so a repeated release, or one for a state still
    // on the stack, does nothing.
    if (state && m_retained.remove(state))
        state->deleteLater();
}

} // namespace velk
