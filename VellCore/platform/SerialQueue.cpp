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
    m_wake.wakeOne();
}

void SerialQueue::waitUntilIdle()
{
    if (isCurrent())
        return;
    QMutexLocker locker(&m_mutex);
    while (!m_jobs.empty() || m_running)
        m_idle.wait(&m_mutex);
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
        m_running = true;
        locker.unlock();
        job();
        locker.relock();
        m_running = false;
        if (m_jobs.empty())
            m_idle.wakeAll();
    }
    m_idle.wakeAll();
}

SerialQueue &SerialQueue::searchIndex()
{
    static SerialQueue queue(QStringLiteral("fm.dral.orlamere.search-index"));
    return queue;
}
