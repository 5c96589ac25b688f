#include "platform/SerialQueue.h"

#include <QMutexLocker>

SerialQueue::SerialQueue(const QString &label) : m_label(label)
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(label);
    m_thread->start(QThread::LowPriority);
}

SerialQueue::~SerialQueue()
{
    {
        QMutexLocker locker(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::async(std::function<void()> work)
{
    QMutexLocker locker(&m_mutex);
    m_jobs.push_back(std::move(work));
    ++m_submitted;
    m_wake.wakeOne();
}

void SerialQueue::sync(std::function<void()> work)
{
    // From its own thread the work would wait for itself forever.
    Q_ASSERT(!isCurrent());
    QMutexLocker locker(&m_mutex);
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
}

SerialQueue &SerialQueue::searchIndex()
{
    static SerialQueue queue(QStringLiteral("fm.dral.orlamere.search-index"));
    return queue;
}

SerialQueue &SerialQueue::snapshot()
{
    // Never torn down: a write still queued at exit would run during static destruction, when the
    // global thread pool it encodes on is gone. An unwritten snapshot only costs a slower start;
    // quitting writes one and waits for it before this point.
    static SerialQueue *queue = new SerialQueue(QStringLiteral("fm.dral.orlamere.snapshot"));
    return *queue;
}
