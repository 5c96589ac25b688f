#include "platform/Workers.h"

#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

#if defined(__SANITIZE_THREAD__)
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#endif

namespace {

// Set once the process's owner begins to stop; read by every long loop, so kept apart from it.
std::atomic<bool> g_processStopping{false};

int remainingMs(const QDeadlineTimer &deadline)
{
    if (deadline.isForever())
        return -1;
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max()));
}

} // namespace

struct Workers::Member
{
    explicit Member(const QString &name) : name(name) { }
    virtual ~Member() = default;
    // True once everything it ran has ended.
    virtual bool wait(QDeadlineTimer deadline) = 0;
    virtual bool ended() const = 0;

    void interrupt()
    {
        QMutexLocker locker(&lock);
        if (interruptWith)
            interruptWith();
    }
    // Whoever set the interrupt is going: from here on the owner doesn't call it.
    void clearInterrupt()
    {
        QMutexLocker locker(&lock);
        interruptWith = nullptr;
    }

    const QString name;
    QMutex lock; // guards interruptWith
    std::function<void()> interruptWith;
};

namespace {

struct PoolMember final : Workers::Member
{
    using Member::Member;
    bool wait(QDeadlineTimer deadline) override
    {
        const bool done = pool.waitForDone(remainingMs(deadline));
        WorkerSync::takeOver(static_cast<Workers::Member *>(this));
        return done;
    }
    bool ended() const override { return const_cast<QThreadPool &>(pool).waitForDone(0); }

    QThreadPool pool;
};

struct ThreadMember final : Workers::Member
{
    using Member::Member;
    ~ThreadMember() override
    {
        if (thread)
            thread->wait();
    }
    bool wait(QDeadlineTimer deadline) override
    {
        const bool done = !thread || thread->wait(deadline);
        WorkerSync::takeOver(static_cast<Workers::Member *>(this));
        return done;
    }
    bool ended() const override { return !thread || thread->isFinished(); }

    void begin(std::function<void()> body, QThread::Priority priority)
    {
        const void *sync = static_cast<Workers::Member *>(this);
        WorkerSync::handOver(sync);
        thread.reset(QThread::create([sync, body = std::move(body)] {
            WorkerSync::takeOver(sync);
            body();
            WorkerSync::handOver(sync);
        }));
        thread->setObjectName(name);
        thread->start(priority);
    }

    std::unique_ptr<QThread> thread;
};

} // namespace

struct Workers::State
{
    mutable QMutex lock;
    // Pools and threads whose objects live elsewhere; each leaves the list as its object goes.
    QList<std::shared_ptr<Member>> members;
    // Threads the owner keeps until they end.
    QList<std::shared_ptr<Member>> spawned;
    bool process = false; // the process's own owner
};

Workers &Workers::shared()
{
    static Workers owner;
    static const bool marked = [] {
        owner.d->process = true;
        return true;
    }();
    (void)marked;
    return owner;
}

Workers::Workers() : d(std::make_unique<State>()) { }

Workers::~Workers()
{
    shutdown(std::chrono::milliseconds::max());
}

bool Workers::stopping()
{
    return g_processStopping.load(std::memory_order_relaxed);
}

bool Workers::isStopping() const
{
    return m_stopping.load(std::memory_order_relaxed);
}

bool Workers::shutdown(std::chrono::milliseconds bound)
{
    QList<std::shared_ptr<Member>> all;
    {
        QMutexLocker locker(&d->lock);
        m_stopping = true;
        if (d->process)
            g_processStopping = true;
        // Taken under the lock that adding takes: nothing registered later can have started.
        all = d->members + d->spawned;
    }
    for (const std::shared_ptr<Member> &member : std::as_const(all))
        member->interrupt();
    const QDeadlineTimer deadline
        = bound == std::chrono::milliseconds::max() ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(bound);
    bool ended = true;
    for (const std::shared_ptr<Member> &member : std::as_const(all))
        ended = member->wait(deadline) && ended;
    reap();
    return ended;
}

QStringList Workers::running() const
{
    QStringList names;
    QMutexLocker locker(&d->lock);
    for (const auto *list : {&d->members, &d->spawned}) {
        for (const std::shared_ptr<Member> &member : *list) {
            if (!member->ended())
                names.append(member->name);
        }
    }
    return names;
}

bool Workers::spawn(const QString &name, std::function<void()> body, std::function<void()> interrupt)
{
    auto member = std::make_shared<ThreadMember>(name);
    member->interruptWith = std::move(interrupt);
    reap();
    QMutexLocker locker(&d->lock);
    if (m_stopping)
        return false;
    member->begin(std::move(body), QThread::InheritPriority);
    d->spawned.append(std::move(member));
    return true;
}

void Workers::reap()
{
    QList<std::shared_ptr<Member>> ended;
    {
        QMutexLocker locker(&d->lock);
        d->spawned.removeIf([&](const std::shared_ptr<Member> &member) {
            if (!member->ended())
                return false;
            ended.append(member);
            return true;
        });
    }
    // Their threads are joined here, outside the lock: a thread still on its way out may want it.
    ended.clear();
}

void Workers::add(const std::shared_ptr<Member> &member)
{
    QMutexLocker locker(&d->lock);
    d->members.append(member);
}

void Workers::remove(const Member *member)
{
    std::shared_ptr<Member> last;
    QMutexLocker locker(&d->lock);
    const auto it = std::find_if(d->members.begin(), d->members.end(),
                                 [member](const std::shared_ptr<Member> &m) { return m.get() == member; });
    if (it == d->members.end())
        return;
    last = std::move(*it);
    d->members.erase(it);
    locker.unlock();
}

#if defined(__SANITIZE_THREAD__)
// QProcess starts a program through clone() with CLONE_VM | CLONE_VFORK: the child runs in this
// process's memory until it execs. ThreadSanitizer's clone() does a forked child's bookkeeping in
// the child, and with the memory shared it lands on the thread that started the program: from
// then on the sanitizer drops every hand-off that thread makes, and its reports, and refuses new
// threads. The child gets a copy of the memory instead, as the sanitizer does for vfork() itself;
// the program started and what the parent sees of it are the same.
extern "C" int clone(int (*body)(void *), void *stack, int flags, void *argument, ...) noexcept
{
    // The three optional arguments go on as they came, read whether given or not, as the C
    // library's own clone() reads them: the kernel looks at each only under its flag.
    va_list rest;
    va_start(rest, argument);
    void *parentTid = va_arg(rest, void *);
    void *tls = va_arg(rest, void *);
    void *childTid = va_arg(rest, void *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~CLONE_VM;
    return next(body, stack, flags, argument, parentTid, tls, childTid);
}
#endif

const void *WorkerSync::queuedCalls()
{
    static const char place = 0;
    return &place;
}

WorkerPool &Workers::general()
{
    static WorkerPool pool(QStringLiteral("general"));
    return pool;
}

bool Workers::acquire(QSemaphore &semaphore, QDeadlineTimer deadline)
{
    // In short waits: a semaphore can't be woken by the stop itself.
    constexpr int sliceMs = 10;
    while (!semaphore.tryAcquire(1, std::min(sliceMs, deadline.isForever() ? sliceMs : remainingMs(deadline)))) {
        if (stopping() || deadline.hasExpired())
            return false;
    }
    return true;
}

// ---- Pools ----

WorkerPool::WorkerPool(const QString &name, int maxThreads, Workers &owner) : m_owner(owner)
{
    auto member = std::make_shared<PoolMember>(name);
    member->pool.setObjectName(name);
    member->pool.setMaxThreadCount(maxThreads > 0 ? maxThreads : QThread::idealThreadCount());
    m_member = member;
    owner.add(m_member);
}

WorkerPool::~WorkerPool()
{
    waitForDone();
    m_owner.remove(m_member.get());
}

bool WorkerPool::refusing() const
{
    return m_owner.isStopping();
}

QThreadPool *WorkerPool::threads() const
{
    return &static_cast<PoolMember *>(m_member.get())->pool;
}

bool WorkerPool::start(std::function<void()> work)
{
    if (refusing())
        return false;
    const void *sync = m_member.get();
    WorkerSync::handOver(sync);
    // The job is made here and read by the pool thread, handed over inside Qt: unseen.
    const WorkerSync::UnseenHere unseen;
    // Work still queued when the owner stops is dropped as it comes up, unrun.
    threads()->start([owner = &m_owner, sync, work = std::move(work)] {
        WorkerSync::takeOver(sync);
        if (!owner->isStopping())
            work();
        WorkerSync::handOver(sync);
    });
    return true;
}

bool WorkerPool::startHelper(Helpers &helpers, const std::function<void()> &work)
{
    if (refusing())
        return false;
    helpers.started();
    const void *sync = m_member.get();
    WorkerSync::handOver(sync);
    bool started = false;
    {
        // The job is made here and read by the pool thread, handed over inside Qt: unseen.
        const WorkerSync::UnseenHere unseen;
        started = threads()->tryStart([owner = &m_owner, sync, work, &helpers] {
            WorkerSync::takeOver(sync);
            // At a stop the caller finishes what is left.
            if (!owner->isStopping())
                work();
            helpers.ended();
        });
    }
    if (!started)
        helpers.ended();
    return started;
}

void WorkerPool::Helpers::started()
{
    std::lock_guard locker(m_lock);
    ++m_running;
}

void WorkerPool::Helpers::ended()
{
    std::lock_guard locker(m_lock);
    if (--m_running == 0)
        m_ended.notify_all();
}

void WorkerPool::Helpers::waitForAll()
{
    std::unique_lock locker(m_lock);
    m_ended.wait(locker, [this] { return m_running == 0; });
}

void WorkerPool::waitForDone()
{
    threads()->waitForDone();
    WorkerSync::takeOver(m_member.get());
}

int WorkerPool::maxThreads() const
{
    return threads()->maxThreadCount();
}

// ---- Threads ----

WorkerThread::WorkerThread(const QString &name, std::function<void()> body, std::function<void()> interrupt,
                           QThread::Priority priority, Workers &owner)
    : m_owner(owner)
{
    auto member = std::make_shared<ThreadMember>(name);
    member->interruptWith = std::move(interrupt);
    m_member = member;
    // Started under the owner's lock: a shutdown either sees it running or came first, and then
    // the body never runs.
    QMutexLocker locker(&owner.d->lock);
    if (owner.m_stopping)
        return;
    member->begin(std::move(body), priority);
    owner.d->members.append(m_member);
    m_started = true;
}

WorkerThread::~WorkerThread()
{
    m_member->clearInterrupt();
    join();
    m_owner.remove(m_member.get());
}

bool WorkerThread::isCurrent() const
{
    const QThread *thread = static_cast<ThreadMember *>(m_member.get())->thread.get();
    return thread && QThread::currentThread() == thread;
}

void WorkerThread::join()
{
    m_member->wait(QDeadlineTimer::Forever);
}
