#pragma once
// Identical work in flight shares one result: the first caller starts it, later callers
// await the same outcome; a failure reaches every sharer.
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace velk {

// What a piece of work ended with: its value or its failure. Written once, before the work's
// completion is signalled; read after it.
template<typename T>
struct WorkOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
};
template<>
struct WorkOutcome<void> {
    std::exception_ptr failure;
};

namespace detail {
template<typename T>
QCoro::Task<void> fulfil(std::shared_ptr<QPromise<void>> promise, std::shared_ptr<WorkOutcome<T>> outcome,
                         std::function<QCoro::Task<T>()> make, std::function<void()> done)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await make();
        else
            outcome->value.emplace(co_await make());
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    promise->finish();
    done();
}
} // namespace detail

template<typename Key, typename T>
class InFlight {
public:
    bool isRunning(const Key &key) const { return m_running.count(key) > 0; }

    // Awaits the running work of `key`, or starts `make()` as that work. Each sharer gets the
    // result as a value of its own: the last one to take it gets the shared one itself, the
    // others a copy (a lone caller copies nothing).
    QCoro::Task<T> run(const Key &key, std::function<QCoro::Task<T>()> make)
    {
        auto it = m_running.find(key);
        if (it != m_running.end() && it->second.done.isFinished()) {
            m_running.erase(it);
            it = m_running.end();
        }
        Flight flight;
        if (it == m_running.end()) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            Flight started{promise->future(), std::make_shared<WorkOutcome<T>>(), std::make_shared<int>(0)};
            it = m_running.emplace(key, started).first;
            const auto generation = ++m_generation;
            m_generations[key] = generation;
            auto *self = this;
            // counted before the work starts: work that ends at once has this caller waiting
            ++*started.waiting;
            detail::fulfil<T>(promise, started.outcome, std::move(make), [self, key, generation, alive = m_alive] {
                if (!*alive)
                    return;
                auto found = self->m_running.find(key);
                if (found != self->m_running.end() && self->m_generations[key] == generation)
                    self->m_running.erase(found);
            });
            flight = std::move(started);
        } else {
            flight = it->second;
            ++*flight.waiting;
        }
        // Made in its own statement: GCC 12 destroys a temporary of a co_await expression twice.
        QCoro::Task<T> taking = take(std::move(flight));
        if constexpr (std::is_void_v<T>) {
            co_await std::move(taking);
        } else {
            T value = co_await std::move(taking);
            co_return value;
        }
    }

    // Awaits the running work of `key` if there is one, ignoring its outcome.
    QCoro::Task<void> settle(const Key &key)
    {
        auto it = m_running.find(key);
        if (it == m_running.end())
            co_return;
        QFuture<void> done = it->second.done;
        co_await done;
    }

    // Forgets running work so the next call starts anew (the running work still completes
    // for those already waiting).
    void forget(const Key &key) { m_running.erase(key); }
    void forgetAll() { m_running.clear(); }

    ~InFlight() { *m_alive = false; }

private:
    struct Flight {
        QFuture<void> done; // finished once the outcome is written
        std::shared_ptr<WorkOutcome<T>> outcome;
        std::shared_ptr<int> waiting; // sharers that have not taken the outcome yet
    };

    // The outcome for one sharer, once the work has ended: its failure, else its value (moved
    // out for the last sharer to take it, copied for the others).
    static QCoro::Task<T> take(Flight flight)
    {
        co_await flight.done;
        const bool last = --*flight.waiting == 0;
        if (flight.outcome->failure)
            std::rethrow_exception(flight.outcome->failure);
        if constexpr (!std::is_void_v<T>) {
            if (last)
                co_return std::move(*flight.outcome->value);
            // A copy made here: handed to co_return as it stands, the shared value would be
            // moved from (the task's promise moves what it is given), leaving the later sharers
            // an emptied one.
            T copy = *flight.outcome->value;
            co_return copy;
        }
    }

    std::map<Key, Flight> m_running;
    std::map<Key, quint64> m_generations;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The single-key form.
template<typename T>
class SingleFlight {
public:
    bool isRunning() const { return m_inner.isRunning(0); }
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> make) { return m_inner.run(0, std::move(make)); }
    QCoro::Task<void> settle() { return m_inner.settle(0); }
    void forget() { m_inner.forget(0); }

private:
    InFlight<int, T> m_inner;
};

} // namespace velk
