#pragma once
// One thread that runs a cache's storage work in the order it was handed over, so that the
// window keeps drawing while pages are parsed and stored. The caller awaits each result on its
// own thread; a failure thrown by the work reaches the caller.
#include "platform/in_flight.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velk {

class StoreWorker {
public:
    StoreWorker();
    // Runs the work already handed over, then ends the thread and joins it.
    ~StoreWorker();
    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    // Runs `work` on the thread after everything handed over before it. Its result is moved
    // to the caller, never copied.
    template<typename T>
    QCoro::Task<T> run(std::function<T()> work)
    {
        auto outcome = std::make_shared<WorkOutcome<T>>();
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> done = promise->future();
        post([promise, outcome, work = std::move(work)] {
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->failure = std::current_exception();
            }
            promise->finish();
        });
        co_await done;
        if (outcome->failure)
            std::rethrow_exception(outcome->failure);
        co_return std::move(*outcome->value);
    }

    // Waits until the thread has run everything handed over so far (no event loop needed).
    void waitIdle();
    // Ends the thread after the work handed over so far; later work runs on the caller's thread.
    void stop();

private:
    void post(std::function<void()> job);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace velk
