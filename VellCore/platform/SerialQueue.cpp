#include "platform/SerialQueue.h"

#include <QMutexLocker>

#include "platform/Workers.h"

SerialQueue::SerialQueue(const QString &label) : SerialQueue(label, Workers::shared()) { }

SerialQueue::SerialQueue(const QString &label, Workers &owner) : m_label(label)
{
    m_thread = std::make_unique<WorkerThread>(
        label, [this] { run(); }, [this] { stop(); }, QThread::LowPriority, owner);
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
    QMutexLocker locker(&m_mutex);
    m_stopping = true;
    m_wake.wakeAll();
}

bool SerialQueue::isCurrent() const
{
    return m_thread->isCurrent();
}

void SerialQueue::async(std::function<void()> work)
{
    QMutexLocker locker(&m_mutex);
    if (m_stopping)
        return;
    m_jobs.push_back(std::move(work));
    ++m_submitted;
    m_wake.wakeOne();
}

void SerialQueue::sync(std::function<void()> work)
{
    // From its own thread the work would wait for itself forever.
    Q_ASSERT(!isCurrent());
    QMutexLocker locker(&m_mutex);
    if (m_ended) {
        // Everything before it ran already: the order holds.
        locker.unlock();
        work();
        return;
    }
    m_jobs.push_back(std::move(work));
    const quint64 ticket = ++m_submitted;
    m_wake.wakeOne();
    while (m_finished < ticket)
        m_done.wait(&m_mutex);
}

void SerialQueue::waitUntilIdle()
{
    if (isCurrent())
        return;
    QMutexLocker locker(&m_mutex);
    while (m_finished < m_submitted)
        m_done.wait(&m_mutex);
}

void SerialQueue::skipQueued()
{
    QMutexLocker locker(&m_mutex);
    // Left in place, empty: jobs finish in order, so each waiter's ticket still comes up.
    for (auto &job : m_jobs)
        job = [] {
        };
}

void SerialQueue::run()
{
    QMutexLocker locker(&m_mutex);
    for (;;) {
        while (m_jobs.empty() && !m_stopping)
            m_wake.wait(&m_mutex);
        if (m_jobs.empty())
            break;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        locker.unlock();
        job();
        job = nullptr; // what the work captured goes before its waiter returns
        locker.relock();
        ++m_finished;
        m_done.wakeAll();
    }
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
