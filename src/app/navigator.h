#pragma once
// The one route stack of the program (Navigator::instance()): full-page routes, each a page
// name (the QML type that draws it), its arguments and its state object. The QML StackView
// follows it; code and tests push, pop and read the routes here.
//
// A new page "FooPage": src/qml/<feature>/FooPage.qml declares
//     required property QtObject state   // null for a page without state
//     required property var args
// and, when it has a state class, registerPageStates() (shell/startup.cpp) gets the line
//     Navigator::registerPage("FooPage", [](const QVariantMap &args) { return new FooPageState(args); });
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velk {

class PendingAnswer;

struct Route {
    QString page;
    QVariantMap args;
    QObject *state = nullptr; // owned by the navigator; null for pages without state
};

class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY routesChanged)
    Q_PROPERTY(QString currentPage READ currentPage NOTIFY routesChanged)
    Q_PROPERTY(QStringList pages READ pages NOTIFY routesChanged)
public:
    using StateFactory = std::function<QObject *(const QVariantMap &args)>;

    static Navigator &instance();

    // The state factory of a page: push/replace without a state object call it with the
    // route's arguments. A page without a factory gets no state.
    static void registerPage(const QString &page, StateFactory makeState);

    // Puts a route on top. The route is on the stack when this returns to the caller's first
    // suspension; the task gives the result passed to pop() when this route is popped, or an
    // invalid QVariant when the route goes any other way. Callers that do not need the result
    // drop the task.
    QCoro::Task<QVariant> push(QString page, QVariantMap args = {}, QObject *state = nullptr);
    // Removes the top route, giving `result` to its push. The last route is never popped.
    Q_INVOKABLE void pop(const QVariant &result = QVariant());
    // Replaces the top route.
    void replace(const QString &page, const QVariantMap &args = {}, QObject *state = nullptr);
    // Makes `page` the only route; open dialogs are dismissed with the routes.
    void replaceAll(const QString &page, const QVariantMap &args = {}, QObject *state = nullptr);
    // The menu's way to a screen: the routes above the first one (the session's first screen)
    // go and `page` comes in their place, so screens chosen one after another never pile up.
    // Choosing the first route's own screen (same page, same document type) opens it anew as
    // the only route, or with `renewFirst` false only uncovers it (a screen that holds work).
    void showAboveFirst(const QString &page, const QVariantMap &args = {}, bool renewFirst = true);

    QList<Route> routes() const;
    int depth() const { return int(m_routes.size()); }
    QString currentPage() const;
    QStringList pages() const;
    QObject *currentState() const;
    // Whether a route holding `state` is still on the stack (covered or not).
    bool isShown(const QObject *state) const;

    // For QML: push without awaiting, whether a pop is possible.
    Q_INVOKABLE void open(const QString &page, const QVariantMap &args = {});
    Q_INVOKABLE bool canPop() const { return m_routes.size() > 1; }

    // The shell's back request, from every way the user asks to go back. An open dialog
    // answers it itself (nothing happens here); a top route whose state is a
    // BackRequestHandler takes it; otherwise the top route is popped when it can be.
    // True when the request was taken.
    Q_INVOKABLE bool requestBack();

    // The view protocol. While a view is attached, the state of a removed route lives on
    // until the view has destroyed the route's page (`releaseState`), so the page's bindings
    // never see their state vanish under them. Without a view it is deleted at once (later).
    Q_INVOKABLE QVariantList routeList() const;
    Q_INVOKABLE void attachView();
    Q_INVOKABLE void detachView();
    Q_INVOKABLE void releaseState(QObject *state);

    // Empties the stack (tests; the program always keeps one route).
    void clear();

signals:
    void pushed(const QString &page, const QVariantMap &args, QObject *state);
    void popped();
    void replaced(const QString &page, const QVariantMap &args, QObject *state);
    void replacedAll(const QString &page, const QVariantMap &args, QObject *state);
    // The routes from index `depth` up went and this one came in their place.
    void replacedFrom(int depth, const QString &page, const QVariantMap &args, QObject *state);
    // The routes from index `depth` up went.
    void poppedTo(int depth);
    void routesChanged();

private:
    Navigator() = default;
    struct Entry {
        Route route;
        std::shared_ptr<PendingAnswer> answer;
    };
    Entry makeEntry(const QString &page, const QVariantMap &args, QObject *state);
    void retire(Entry &entry);

    QList<Entry> m_routes;
    QSet<QObject *> m_retained;
    int m_views = 0;
    static QHash<QString, StateFactory> &factories();
};

} // namespace velk
