#pragma once
// Waiting for the event a test checks, never for a time: queued work run, the program's requests
// answered and handled, the simulator's late answers given, closed screens gone, the animation
// clock and the window's frames. Each wait gives false when its event did not come within the
// limit; the limits are generous, as a busy machine may take long.
#include "support/event_wait.h"

#include "app/dialogs.h"
#include "app/navigator.h"
#include "platform/http.h"
#include "simulator.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>
#include <memory>

namespace velk::test {

// Lets queued work (detached coroutines, their requests) run until `done` holds.
inline bool settle(const std::function<bool()> &done, int ms = kEventWaitMs)
{
    return QTest::qWaitFor(done, ms);
}

// Waits until everything queued on the event loop before this call has run: a marker queued
// behind it has been delivered. A dialog's answer or a closed screen's result reaches the flow
// that awaits it this way.
inline bool queuedWorkRan(int ms = kEventWaitMs)
{
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return settle([ran] { return *ran; }, ms);
}

// Waits until no request of the program is under way any more, the answers handled and no
// new request started by them: what a "nothing else happened" check waits for.
inline bool requestsSettled(int ms = kEventWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (!QTest::qWaitFor([] { return http::requestsInFlight() == 0; }, int(ms - clock.elapsed())))
            return false;
        QCoreApplication::processEvents();
        if (http::requestsInFlight() == 0)
            return true;
    }
    return false;
}

// Waits until what was queued has run and no request is under way, again until both hold at
// once: after an answer, a tap or a closed screen, whatever they set off has run to its end.
// What a check that such a step changed nothing (asked nothing, sent nothing) waits for.
inline bool workSettled(int ms = kEventWaitMs)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        if (!queuedWorkRan(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
        if (http::requestsInFlight() == 0)
            return true;
        if (!settle([] { return http::requestsInFlight() == 0; }, int(std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
    }
}

// Waits until the simulator has given its outcome (a reply, late ones included, or a dropped
// connection) to at least `count` requests of that method and path since its log was last
// cleared, and the program has handled what came back. A check that a late answer changed
// nothing waits for this first.
inline bool answeredAndHandled(velksim::Simulator &sim, const QString &pathPrefix, const QByteArray &method, int count,
                               int ms = kEventWaitMs)
{
    return settle([&] { return sim.countAnswered(pathPrefix, method) >= count; }, ms) && workSettled(ms);
}

// Calls `look` once, at the moment the simulator gives its outcome to the next request of that
// method and path: it sees the program as it is while that answer is still on its way to it,
// however long the answer took. Watches while alive.
class OnAnswer {
public:
    OnAnswer(velksim::Simulator &sim, const QString &pathPrefix, const QByteArray &method, std::function<void()> look)
        : m_seen(std::make_shared<bool>(false))
    {
        m_connection = QObject::connect(
            &sim, &velksim::Simulator::answered, &sim,
            [seen = m_seen, pathPrefix, method, look = std::move(look)](const velksim::RecordedRequest &r) {
                if (*seen || !r.path.startsWith(pathPrefix) || (!method.isEmpty() && r.method != method))
                    return;
                *seen = true;
                look();
            });
    }
    ~OnAnswer() { QObject::disconnect(m_connection); }
    OnAnswer(const OnAnswer &) = delete;
    OnAnswer &operator=(const OnAnswer &) = delete;

    // Whether that answer has been given (and `look` called).
    bool seen() const { return *m_seen; }

private:
    std::shared_ptr<bool> m_seen;
    QMetaObject::Connection m_connection;
};

// Closes every dialog and screen and waits until the states of the closed ones are deleted:
// nothing they queued is left to run into what comes next. False when one outlived the limit.
inline bool closeScreens(int ms = kEventWaitMs)
{
    QList<QPointer<QObject>> states;
    for (const PendingDialog &d : Dialogs::instance().pending())
        if (d.state)
            states << d.state;
    for (const Route &r : Navigator::instance().routes())
        if (r.state)
            states << r.state;
    Dialogs::instance().dismissAll();
    Navigator::instance().clear();
    return settle([&] { return std::all_of(states.cbegin(), states.cend(), [](const QPointer<QObject> &s) { return s.isNull(); }); },
                  ms);
}

// Waits until the animation clock behind every animation of the process (Qt Quick's included)
// has ticked `ticks` times from now: whatever was animating has moved on by then.
inline bool animationClockTicked(int ticks = 2, int ms = kEventWaitMs)
{
    QVariantAnimation probe;
    probe.setStartValue(0.0);
    probe.setEndValue(1.0);
    probe.setDuration(60 * 60 * 1000);
    QSignalSpy moved(&probe, &QVariantAnimation::valueChanged);
    probe.start();
    const int first = int(moved.size()); // start() may report the start value at once
    return settle([&] { return moved.size() >= first + ticks; }, ms);
}

// Asks the window for a frame and waits until it has been put on screen: the window's items are
// polished (laid out) and drawn as they stand now.
inline bool frameRendered(QQuickWindow *window, int ms = kEventWaitMs)
{
    if (!window || !window->isVisible())
        return false;
    // heard on this thread: a threaded renderer signals from its own
    auto swapped = std::make_shared<bool>(false);
    const auto heard = QObject::connect(window, &QQuickWindow::frameSwapped, window, [swapped] { *swapped = true; });
    window->update();
    const bool rendered = settle([swapped] { return *swapped; }, ms);
    QObject::disconnect(heard);
    return rendered;
}

// Waits until the window is shown, laid out and drawn as it stands, and what was queued so far
// has run: a page just shown or resized has settled.
inline bool windowSettled(QQuickWindow *window, int ms = kEventWaitMs)
{
    return window && QTest::qWaitForWindowExposed(window, ms) && frameRendered(window, ms) && queuedWorkRan(ms);
}

// Waits until `where` (what the test watches: an item's box, the boxes of the window's items)
// gives the same answer before and after the animation clock has ticked and the window has drawn
// a frame: the screen stands still there. `where` is asked again after every step, as the wait
// may rebuild what it looks at.
template<typename Where>
bool standsStill(QQuickWindow *window, Where where, int ms = kEventWaitMs)
{
    const QDeadlineTimer deadline(ms);
    auto before = where();
    while (!deadline.hasExpired()) {
        const int left = int(std::max<qint64>(deadline.remainingTime(), 1));
        if (!animationClockTicked(2, left) || !frameRendered(window, left))
            return false;
        auto now = where();
        if (now == before)
            return true;
        before = std::move(now);
    }
    return false;
}

// The box and the opacity of every shown item of the window, one after the other: what a
// transition changes. What moves inside a clipping item (a list scrolled, a progress bar's
// endless sweep) is left out; the clipping item itself counts.
inline QList<qreal> shownBoxes(QQuickWindow *window)
{
    QList<qreal> out;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        out << box.x() << box.y() << box.width() << box.height() << item->opacity();
        if (item->clip())
            return;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    if (window)
        walk(window->contentItem());
    return out;
}

} // namespace velk::test
