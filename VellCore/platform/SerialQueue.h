#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <deque>
#include <functional>

// One worker thread that runs submitted work one item at a time, in submission order.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue(); // finishes the queued work, then stops the thread

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);
    // Blocks until everything submitted before the call has run.
    void waitUntilIdle();

    QString label() const { return m_label; }
    bool isCurrent() const { return QThread::currentThread() == m_thread; }

    // The queue of the full-text index's writes ("fm.dral.orlamere.search-index").
    static SerialQueue &searchIndex();

private:
    void run();

    QString m_label;
    QThread *m_thread = nullptr;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
};
