#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QEventLoop;
class WorkerThread;
class Workers;

// A thread of the owner's that runs an event loop, for objects that live on it (socket notifiers,
// timers) and must not wait for the thread that made them. Work reaches it through context()
// (Workers::post); the loop ends when this object goes, or at quit.
class EventLoopThread
{
public:
    explicit EventLoopThread(const QString &name);
    EventLoopThread(const QString &name, Workers &owner);
    ~EventLoopThread(); // ends the loop and joins the thread

    EventLoopThread(const EventLoopThread &) = delete;
    EventLoopThread &operator=(const EventLoopThread &) = delete;

    // An object that lives on the thread while its loop runs; none once it ended.
    QObject *context() const;
    bool isCurrent() const;
    // Runs the work on the thread and returns once it ran there (at once when called on it).
    // False, and the work not run, when the loop has ended or the owner is stopping.
    bool runAndWait(const std::function<void()> &work);

private:
    void body();
    void quit();

    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    QObject *m_context = nullptr; // guarded by m_lock
    QEventLoop *m_loop = nullptr; // guarded by m_lock
    bool m_started = false; // the body ran as far as its loop; guarded by m_lock
    bool m_quit = false; // asked to end; guarded by m_lock
    std::unique_ptr<WorkerThread> m_thread; // last: goes first, ending the thread
};
