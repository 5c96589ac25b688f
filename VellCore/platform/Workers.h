#pragma once

#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <type_traits>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

class QSemaphore;
class QThreadPool;
class WorkerPool;

// The hand-offs between threads that happen inside Qt (a pool's queue, a map's helper threads, a
// queued call, a wait for work to end) made known to ThreadSanitizer, which sees no further than
// our own code: Qt's libraries are not built with it. What one thread wrote before handOver(at)
// is seen by another after takeOver(at). Nothing in other builds.
namespace WorkerSync {
#if defined(__SANITIZE_THREAD__)
inline void handOver(const void *at)
{
    __tsan_release(const_cast<void *>(at));
}
inline void takeOver(const void *at)
{
    __tsan_acquire(const_cast<void *>(at));
}
// Between these, what the calling thread does goes unrecorded: for Qt's own objects that are made
// here and used and freed by another thread, all of it handed over inside Qt (a queued call).
inline void unseenBegin()
{
    __tsan_ignore_thread_begin();
}
inline void unseenEnd()
{
    __tsan_ignore_thread_end();
}
#else
inline void handOver(const void *) { }
inline void takeOver(const void *) { }
inline void unseenBegin() { }
inline void unseenEnd() { }
#endif
// The one place queued calls hand over at.
const void *queuedCalls();
// Unseen while it lives.
struct UnseenHere
{
    UnseenHere() { unseenBegin(); }
    ~UnseenHere() { unseenEnd(); }
    UnseenHere(const UnseenHere &) = delete;
    UnseenHere &operator=(const UnseenHere &) = delete;
};
} // namespace WorkerSync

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

    // Runs `work` on the thread of `context`, from its event loop after what is queued there, and
    // not at all when `context` is gone: how a worker thread hands its results back.
    template<class F>
    static void post(QObject *context, F work)
    {
        auto call = [work = std::move(work)]() mutable {
            WorkerSync::takeOver(WorkerSync::queuedCalls());
            work();
        };
        WorkerSync::handOver(WorkerSync::queuedCalls());
        WorkerSync::unseenBegin();
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
        WorkerSync::unseenEnd();
    }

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
        const void *sync = m_member.get();
        // QtConcurrent moves the stored call on the pool thread before its body begins, so only a
        // pointer moves there: the function itself is first touched after takeOver(), also when
        // moving it would copy what it holds (a copy-only value and the block it shares).
        auto held = std::make_unique<F>(std::move(function));
        WorkerSync::handOver(sync);
        // The call QtConcurrent stores is made here and run on a pool thread, handed over inside
        // Qt: what making it writes goes unseen.
        const WorkerSync::UnseenHere unseen;
        return QtConcurrent::run(threads(),
                                 [owner = &m_owner, sync, function = std::move(held)](QPromise<R> &promise) mutable {
                                     WorkerSync::takeOver(sync);
                                     if (owner->isStopping()) {
                                         promise.future().cancel();
                                         return;
                                     }
                                     if constexpr (std::is_void_v<R>)
                                         (*function)();
                                     else
                                         promise.addResult((*function)());
                                     WorkerSync::handOver(sync);
                                 });
    }

    // The function on every element, shared among the pool's free threads and the calling thread,
    // which takes part (so a busy pool never leaves it waiting); returns once every element is
    // done. Once the owner is stopping the calling thread does it alone. The elements must allow
    // indexing.
    template<class Sequence, class F>
    void blockingMap(Sequence &sequence, F function)
    {
        const qsizetype count = qsizetype(std::size(sequence));
        auto first = std::begin(sequence);
        std::atomic<qsizetype> next = 0;
        const auto work = [&] {
            for (qsizetype i = next++; i < count; i = next++)
                function(first[i]);
        };
        // Helpers come from the threads free now; none is waited for to come free.
        Helpers helpers;
        const qsizetype wanted = std::min<qsizetype>(count - 1, maxThreads());
        for (qsizetype h = 0; h < wanted && startHelper(helpers, work); ++h) { }
        work();
        helpers.waitForAll();
    }

    // The function's results for every element, in order, made as blockingMap makes them.
    template<class Sequence, class F>
    auto blockingMapped(const Sequence &sequence, F function)
    {
        using R = std::decay_t<std::invoke_result_t<F, decltype(*std::cbegin(sequence))>>;
        const qsizetype count = qsizetype(std::size(sequence));
        QList<R> results(count);
        QList<qsizetype> indexes(count);
        std::iota(indexes.begin(), indexes.end(), 0);
        auto first = std::cbegin(sequence);
        R *out = results.data();
        blockingMap(indexes, [&](qsizetype i) { out[i] = function(first[i]); });
        return results;
    }

private:
    // The helper threads of one blocking map, counted so that the caller waits for them all.
    class Helpers
    {
    public:
        void started();
        void ended();
        void waitForAll();

    private:
        std::mutex m_lock;
        std::condition_variable m_ended;
        int m_running = 0;
    };
    // Runs `work` on a free thread of the pool as a helper, if one is free and the owner isn't
    // stopping.
    bool startHelper(Helpers &helpers, const std::function<void()> &work);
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
