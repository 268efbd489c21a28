#pragma once
// Starting a coroutine that nobody awaits (a button's action, a loader started by a screen):
// the object it works on may be gone by the time it starts, and whatever it throws must land
// in a log instead of vanishing with the dropped task.
#include "platform/log_categories.h"

#include <QDebug>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace velk {

// What an exception says, for a log line.
inline QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

// Where a failed detached task is reported: the tag and the failure's text.
using DetachedFailureLog = std::function<void(const QString &tag, const QString &what)>;

inline void logDetachedFailure(const QString &tag, const QString &what)
{
    qCWarning(lcPlatform).noquote() << tag + QStringLiteral(": ") + what;
}

namespace detail {

template <typename T, typename Start>
QCoro::Task<void> runDetached(QPointer<T> object, QString tag, Start start, DetachedFailureLog log)
{
    if (!object)
        co_return;
    try {
        co_await start(*object);
    } catch (...) {
        log(tag, failureText(std::current_exception()));
    }
}

} // namespace detail

// Runs `start(*object)` (a coroutine) without awaiting it: nothing happens when the object is
// already gone, and a failure is logged under `tag`. `start` is copied into the task: it must
// not capture anything that could go before the task ends.
template <typename T, typename Start>
void startDetached(T *object, QString tag, Start start, DetachedFailureLog log = &logDetachedFailure)
{
    auto task = detail::runDetached<T, Start>(QPointer<T>(object), std::move(tag), std::move(start), std::move(log));
    Q_UNUSED(task);
}

} // namespace velk
