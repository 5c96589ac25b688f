/*
 * Callers append work to m_jobs under m_mutex and signal m_wake; run() takes the front job, runs
 * it with the mutex released, then raises m_finished and signals m_done, on which sync() and
 * waitUntilIdle() wait. Stopping turns away async() only: run() still drains what is queued before
 * it ends.
 */
#include "platform/SerialQueue.h"

#include "platform/Workers.h"

SerialQueue::SerialQueue(const QString &label) : SerialQueue(label, Workers::shared()) { }

SerialQueue::SerialQueue(const QString &label, Workers &owner) : m_label(label)
{
    m_thread = std::make_unique<WorkerThread>(
        label, [this] { run(); }, [this] { stop(); }, QThread::LowPriority, owner);
    // With no thread to drain the deque, async() drops its work and sync() runs it on the caller
    // instead of waiting forever.
    if (!m_thread->started())
        m_stopping = m_ended = true;
}

SerialQueue::~SerialQueue()
{
    stop();
    m_thread.reset();
}

void SerialQueue::stop()
{
    std::lock_guard locker(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
}

bool SerialQueue::isCurrent() const
{
    return m_thread->isCurrent();
}

void SerialQueue::async(std::function<void()> work)
{
    std::lock_guard locker(m_mutex);
    if (m_stopping)
        return;
    m_jobs.push_back(std::move(work));
    ++m_submitted;
    m_wake.notify_one();
}

void SerialQueue::sync(std::function<void()> work)
{
    // From its own thread the work would wait for itself forever.
    Q_ASSERT(!isCurrent());
    std::unique_lock locker(m_mutex);
    if (m_ended) {
        // Everything before it ran already: the order holds.
        locker.unlock();
        work();
        return;
    }
    m_jobs.push_back(std::move(work));
    // With two jobs submitted before, this one gets ticket 3 and returns once m_finished reaches
    // 3.
    const quint64 ticket = ++m_submitted;
    m_wake.notify_one();
    m_done.wait(locker, [&] { return m_finished >= ticket; });
}

void SerialQueue::waitUntilIdle()
{
    // The running job isn't counted as finished yet, so waiting from inside it would never end.
    if (isCurrent())
        return;
    std::unique_lock locker(m_mutex);
    m_done.wait(locker, [&] { return m_finished >= m_submitted; });
}

void SerialQueue::skipQueued()
{
    std::lock_guard locker(m_mutex);
    // Left in place, empty: jobs finish in order, so each waiter's ticket still comes up.
    for (auto &job : m_jobs)
        job = [] {
        };
}

void SerialQueue::run()
{
    std::unique_lock locker(m_mutex);
    for (;;) {
        m_wake.wait(locker, [&] { return !m_jobs.empty() || m_stopping; });
        if (m_jobs.empty())
            break;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Released so that the job itself can call async() on this queue.
        locker.unlock();
        job();
        job = nullptr; // what the work captured goes before its waiter returns
        locker.lock();
        ++m_finished;
        m_done.notify_all();
    }
    // Still under the mutex that saw the deque empty, so no sync() can slip in a job nobody would
    // run.
    m_ended = true;
}

SerialQueue &SerialQueue::searchIndex()
{
    static SerialQueue queue(QStringLiteral("fm.dral.orlamere.search-index"));
    return queue;
}

SerialQueue &SerialQueue::snapshot()
{
    static SerialQueue queue(QStringLiteral("fm.dral.orlamere.snapshot"));
    return queue;
}
