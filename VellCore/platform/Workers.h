#pragma once

#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>

class QSemaphore;
class QThreadPool;
class WorkerPool;

// The one owner of the process's background work. Every pool and thread of the core and the
// application is made through it (WorkerPool, WorkerThread, spawn) and stays registered with it
// while it lives. At quit, shutdown() stops taking work, asks what runs to stop and joins it
// within a bound, before `main` returns and before any static object the threads use is gone.
//
// Asking to stop is cooperative: long loops on worker threads (scans, decoding, index builds,
// to-do collection, excerpts) check stopping() and give up, and a thread that waits on something
// outside (a socket, a condition) has an interrupt that wakes it. What a stopped loop made is
// dropped, never taken for a whole result.
class Workers
{
public:
    // The process's owner. Statics that hold a pool or a thread make it first, so it goes last.
    static Workers &shared();

    Workers();
    // Stops and joins whatever is still registered, without a bound: an owner outlives what it
    // owns, and a process ends through shutdown() before its statics go.
    ~Workers();
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // True once the process's owner began to stop.
    static bool stopping();
    bool isStopping() const;

    // Stops taking work (pools drop what hasn't begun, nothing new starts), runs every interrupt,
    // then waits for every pool and thread until the bound runs out. True when all of it ended;
    // else running() names what is left. Once is enough: later calls answer the first outcome.
    bool shutdown(std::chrono::milliseconds bound);
    // The pools and threads that haven't ended, by name.
    QStringList running() const;

    // A thread the owner keeps until its body returns: for work that ends by itself, such as a
    // connection served until its peer hangs up. `interrupt`, when given, is run at shutdown and
    // must make the body return. False (and nothing runs) once the owner is stopping.
    bool spawn(const QString &name, std::function<void()> body, std::function<void()> interrupt = {});

    // The shared pool for short work of any part (never Qt's global pool, which no one stops).
    static WorkerPool &general();

    // Waits for the semaphore until the deadline, giving up when the process's owner stops: a
    // worker thread that waits for the main thread must not hold up the quit that ended it.
    static bool acquire(QSemaphore &semaphore, QDeadlineTimer deadline = QDeadlineTimer::Forever);

    // How long a quit waits for the background work, on top of the saves before it.
    static constexpr std::chrono::milliseconds quitBound{1000};

    struct Member; // one registered pool or thread

private:
    friend class WorkerPool;
    friend class WorkerThread;
    void add(const std::shared_ptr<Member> &member);
    void remove(const Member *member);
    void reap();

    struct State;
    std::unique_ptr<State> d;
    std::atomic<bool> m_stopping{false}; // set under the state's lock
};

// A pool of threads made through the owner. Work given once the owner stops is refused, and work
// queued but not begun is dropped. Destroying the pool waits for its work.
class WorkerPool
{
public:
    // At most `maxThreads` threads at once; 0 for one per processor.
    explicit WorkerPool(const QString &name, int maxThreads = 0, Workers &owner = Workers::shared());
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False when the work was refused.
    bool start(std::function<void()> work);
    void waitForDone();
    int maxThreads() const;

    // The function's result, later. Cancelled when the owner stopped before the work began.
    // Waiting for the future of work not begun yet runs it on the waiting thread.
    template<class F>
    auto run(F function) -> QFuture<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        if (refusing())
            return QFuture<R>(); // cancelled
        return QtConcurrent::run(threads(),
                                 [owner = &m_owner, function = std::move(function)](QPromise<R> &promise) mutable {
                                     if (owner->isStopping()) {
                                         promise.future().cancel();
                                         return;
                                     }
                                     if constexpr (std::is_void_v<R>)
                                         function();
                                     else
                                         promise.addResult(function());
                                 });
    }

    // The function on every element, shared among the pool's threads and the calling thread,
    // which takes part (so a busy pool never leaves it waiting). Once the owner is stopping the
    // calling thread does it alone.
    template<class Sequence, class F>
    void blockingMap(Sequence &sequence, F function)
    {
        if (refusing()) {
            for (auto &element : sequence)
                function(element);
            return;
        }
        QtConcurrent::blockingMap(threads(), sequence, std::move(function));
    }

    // The function's results for every element, in order, made as blockingMap makes them.
    template<class Sequence, class F>
    auto blockingMapped(const Sequence &sequence, F function)
    {
        using R = std::decay_t<std::invoke_result_t<F, decltype(*std::cbegin(sequence))>>;
        if (refusing()) {
            QList<R> results;
            results.reserve(qsizetype(std::size(sequence)));
            for (const auto &element : sequence)
                results.append(function(element));
            return results;
        }
        return QtConcurrent::blockingMapped<QList<R>>(threads(), sequence, std::move(function));
    }

    // The results for every element, later. Once the owner is stopping nothing is begun: the
    // future is cancelled and holds no results.
    template<class Sequence, class F>
    auto mapped(const Sequence &sequence, F function)
    {
        using R = std::decay_t<std::invoke_result_t<F, decltype(*std::cbegin(sequence))>>;
        if (refusing())
            return QFuture<R>();
        return QtConcurrent::mapped(threads(), sequence, std::move(function));
    }

private:
    bool refusing() const;
    QThreadPool *threads() const;

    std::shared_ptr<Workers::Member> m_member;
    Workers &m_owner;
};

// A thread of its own, made through the owner; its body starts at once. `interrupt`, when given,
// is how the owner asks the body to return at quit (wake what it waits on); it may run on any
// thread, never after this object is gone. Declare it after what its body and interrupt use, so
// that it goes first. Its destructor joins the thread: whoever owns it asks the body to return
// before.
class WorkerThread
{
public:
    WorkerThread(const QString &name, std::function<void()> body, std::function<void()> interrupt = {},
                 QThread::Priority priority = QThread::InheritPriority, Workers &owner = Workers::shared());
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // False when the owner was stopping already: the body never ran.
    bool started() const { return m_started; }
    bool isCurrent() const;
    void join();

private:
    std::shared_ptr<Workers::Member> m_member;
    Workers &m_owner;
    bool m_started = false;
};
