#pragma once
// Identical work in flight shares one result: the first caller starts it, later callers
// await the same future; a failure reaches every sharer.
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velk {

namespace detail {
template<typename T>
QCoro::Task<void> fulfil(std::shared_ptr<QPromise<T>> promise, std::function<QCoro::Task<T>()> make,
                         std::function<void()> done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await make();
        } else {
            promise->addResult(co_await make());
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
    done();
}
} // namespace detail

template<typename Key, typename T>
class InFlight {
public:
    bool isRunning(const Key &key) const { return m_running.count(key) > 0; }

    // Awaits the running work of `key`, or starts `make()` as that work.
    QCoro::Task<T> run(const Key &key, std::function<QCoro::Task<T>()> make)
    {
        auto it = m_running.find(key);
        if (it != m_running.end() && it->second.isFinished()) {
            m_running.erase(it);
            it = m_running.end();
        }
        if (it == m_running.end()) {
            auto promise = std::make_shared<QPromise<T>>();
            promise->start();
            it = m_running.emplace(key, promise->future()).first;
            const auto generation = ++m_generation;
            m_generations[key] = generation;
            auto *self = this;
            detail::fulfil<T>(promise, std::move(make), [self, key, generation, alive = m_alive] {
                if (!*alive)
                    return;
                auto found = self->m_running.find(key);
                if (found != self->m_running.end() && self->m_generations[key] == generation)
                    self->m_running.erase(found);
            });
            it = m_running.find(key);
            if (it == m_running.end()) {
                // finished at once: read the result from the promise's future
                QFuture<T> done = promise->future();
                if constexpr (std::is_void_v<T>) {
                    done.waitForFinished();
                    co_return;
                } else {
                    co_return done.result();
                }
            }
        }
        QFuture<T> future = it->second;
        if constexpr (std::is_void_v<T>) {
            co_await future;
            future.waitForFinished(); // rethrows a stored failure
        } else {
            co_await future;
            co_return future.result(); // rethrows a stored failure
        }
    }

    // Awaits the running work of `key` if there is one, ignoring its outcome.
    QCoro::Task<void> settle(const Key &key)
    {
        auto it = m_running.find(key);
        if (it == m_running.end())
            co_return;
        QFuture<T> future = it->second;
        co_await future;
    }

    // Forgets running work so the next call starts anew (the running work still completes
    // for those already waiting).
    void forget(const Key &key) { m_running.erase(key); }
    void forgetAll() { m_running.clear(); }

    ~InFlight() { *m_alive = false; }

private:
    std::map<Key, QFuture<T>> m_running;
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
