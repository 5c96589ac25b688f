#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class WorkerThread;
class Workers;

// One worker thread that runs submitted work one item at a time, in submission order. The thread
// is the owner's (Workers): at quit it finishes the work queued before, takes no more, and ends.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    SerialQueue(const QString &label, Workers &owner);
    ~SerialQueue(); // finishes the queued work, then stops the thread

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Once the queue has stopped, the work is not taken.
    void async(std::function<void()> work);
    // Runs the work on the queue, after everything submitted before it, and returns once it ran.
    // Once the queue's thread has ended, it runs on the calling thread.
    void sync(std::function<void()> work);
    // Blocks until the queue has run everything, including work submitted while waiting.
    void waitUntilIdle();
    // The work queued and not yet started is passed over (its waiters still return): for work
    // that a later run redoes, when the application quits.
    void skipQueued();

    QString label() const { return m_label; }
    bool isCurrent() const;

    // The queue of the full-text index's writes ("fm.dral.orlamere.search-index").
    static SerialQueue &searchIndex();
    // The queue of launch snapshot writes ("fm.dral.orlamere.snapshot").
    static SerialQueue &snapshot();

private:
    void run();
    void stop();

    QString m_label;
    // The standard library's: a race detector sees through them, as it can't through Qt's.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_jobs;
    quint64 m_submitted = 0; // jobs ever queued; guarded by m_mutex
    quint64 m_finished = 0; // jobs ever run; jobs run in order, so job n is done once this reaches n
    bool m_stopping = false;
    bool m_ended = false; // the thread takes no more work; guarded by m_mutex
    std::unique_ptr<WorkerThread> m_thread; // last: goes first, ending the thread
};
