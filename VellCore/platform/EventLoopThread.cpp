#include "platform/EventLoopThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <chrono>

#include "platform/Workers.h"

EventLoopThread::EventLoopThread(const QString &name) : EventLoopThread(name, Workers::shared()) { }

EventLoopThread::EventLoopThread(const QString &name, Workers &owner)
{
    m_thread = std::make_unique<WorkerThread>(
        name, [this] { body(); }, [this] { quit(); }, QThread::InheritPriority, owner);
    std::unique_lock locker(m_lock);
    if (!m_thread->started()) {
        m_started = true;
        return;
    }
    // Ready once the loop's context exists, so that work posted from here on reaches it.
    m_ready.wait(locker, [this] { return m_started; });
}

EventLoopThread::~EventLoopThread()
{
    quit();
    m_thread.reset();
}

void EventLoopThread::body()
{
    QEventLoop loop;
    auto context = std::make_unique<QObject>();
    {
        std::lock_guard locker(m_lock);
        m_started = true;
        if (!m_quit) {
            m_context = context.get();
            m_loop = &loop;
        }
    }
    m_ready.notify_all();
    if (m_loop)
        loop.exec();
    {
        std::lock_guard locker(m_lock);
        m_context = nullptr;
        m_loop = nullptr;
    }
    // What was handed to deleteLater() on this thread goes with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void EventLoopThread::quit()
{
    std::lock_guard locker(m_lock);
    m_quit = true;
    if (m_context)
        QMetaObject::invokeMethod(
            m_context, [loop = m_loop] { loop->quit(); }, Qt::QueuedConnection);
}

QObject *EventLoopThread::context() const
{
    std::lock_guard locker(m_lock);
    return m_context;
}

bool EventLoopThread::isCurrent() const
{
    return m_thread && m_thread->isCurrent();
}

bool EventLoopThread::runAndWait(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return true;
    }
    struct Call
    {
        std::mutex lock;
        std::condition_variable done;
        bool ran = false;
        bool abandoned = false;
    };
    auto call = std::make_shared<Call>();
    {
        std::lock_guard locker(m_lock);
        if (!m_context)
            return false;
        // The work is only ever run while the caller waits: it may use what the caller holds.
        Workers::post(m_context, [call, &work] {
            std::lock_guard guard(call->lock);
            if (call->abandoned)
                return;
            work();
            call->ran = true;
            call->done.notify_all();
        });
    }
    std::unique_lock guard(call->lock);
    // In short waits: a stop of the owner doesn't wake a condition.
    while (!call->ran) {
        if (call->done.wait_for(guard, std::chrono::milliseconds(10)) == std::cv_status::timeout
            && (Workers::stopping() || !context())) {
            if (call->ran)
                break;
            call->abandoned = true;
            return false;
        }
    }
    return true;
}
