/*
 * Blocks a test until a coroutine ends: each overload wraps the task in a second coroutine, which
 * leaves the outcome in locals of run() and quits a local event loop.
 */
#pragma once
#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace velk::test {

// Runs the task to its end in a local event loop; its exception is rethrown here.
template<typename T>
T run(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    // The task is a parameter, so the coroutine's own frame keeps it alive across suspensions.
    auto body = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto waiter = body(std::move(task));
    // A task that never suspends has already called quit() here, which would not stop a loop
    // started afterwards.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    // Without an error, the result is set.
    return std::move(*result);
}

inline void run(QCoro::Task<void> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto body = [&](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto waiter = body(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

} // namespace velk::test
