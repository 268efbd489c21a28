#include "cache/store_worker.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace velk {

StoreWorker::StoreWorker()
    : m_thread([this] {
#if defined(__linux__)
        // named, so that a profile or the bench tells its time apart from the window's
        pthread_setname_np(pthread_self(), "velk-store");
#endif
        loop();
    })
{
}

StoreWorker::~StoreWorker()
{
    stop();
}

void StoreWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    job(); // the thread has ended (the program is closing): the work is still done
}

void StoreWorker::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            if (m_stopping)
                return;
            continue;
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        job = nullptr; // what the work held is let go on this thread, before it counts as done
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

void StoreWorker::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void StoreWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace velk
