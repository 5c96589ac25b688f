#include "store/DescriptorCloser.h"

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

#include "platform/Workers.h"

DescriptorCloser &DescriptorCloser::shared()
{
    // Never destroyed: statics that go after it (a store's files) still close through it. Its
    // thread is the owner's, stopped and joined at quit with everything given closed; later
    // callers close their own.
    static DescriptorCloser *closer = new DescriptorCloser(Workers::shared());
    return *closer;
}

DescriptorCloser::DescriptorCloser(Workers &owner) : m_owner(owner) { }

DescriptorCloser::~DescriptorCloser()
{
    stop();
    m_thread.reset();
}

void DescriptorCloser::close(int fd)
{
    if (fd < 0)
        return;
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Started outside the lock: the owner takes its own lock to start a thread, and holds it
        // while it asks the thread to stop.
        std::call_once(m_start, [this] {
            auto thread = std::make_unique<WorkerThread>(
                QStringLiteral("closing files"), [this] { run(); }, [this] { stop(); }, QThread::InheritPriority,
                m_owner);
            std::lock_guard lock(m_lock);
            if (!thread->started())
                m_ended = true;
            m_thread = std::move(thread);
        });
        std::lock_guard lock(m_lock);
        if (!m_ended) {
            m_fds.push_back(fd);
            m_wake.notify_one();
            return;
        }
    }
    ::close(fd);
}

size_t DescriptorCloser::pending() const
{
    std::lock_guard lock(m_lock);
    return m_fds.size() + m_closing;
}

void DescriptorCloser::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_fds.empty() || m_stopping; });
        std::vector<int> taken;
        taken.swap(m_fds);
        // Asked to stop, with everything closed: what comes later its callers close.
        if (taken.empty()) {
            m_ended = true;
            return;
        }
        m_closing = taken.size();
        lock.unlock();
        for (const int fd : taken)
            ::close(fd);
        lock.lock();
        m_closing = 0;
    }
}

void DescriptorCloser::stop()
{
    std::lock_guard lock(m_lock);
    m_stopping = true;
    m_wake.notify_all();
}
