#include "platform/HeapRelease.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "platform/Workers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under a sanitizer the heap is the sanitizer's own: glibc's, which trimming walks, holds nothing,
// and two threads trimming first would both set it up at once.
#if defined(__GLIBC__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define VELL_GLIBC_HEAP 1
#endif

namespace HeapRelease {

namespace {

std::atomic<std::uint64_t> g_releases{0};
std::atomic<std::int64_t> g_lastBegin{0}, g_lastEnd{0};

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The main thread's side: a timer for the quiet time, when the oldest unanswered ask came, when
// the user last pressed a key or moved the pointer, and whether the quiet time is over and the
// release waits for the event loop to be about to wait. Touched on the main thread only.
struct Pending
{
    QPointer<QTimer> timer;
    QPointer<QObject> inputWatch;
    QElapsedTimer firstAsk;
    QElapsedTimer lastInput;
    bool due = false;
};

Pending &pending()
{
    static Pending p;
    return p;
}

void startRelease()
{
    Pending &p = pending();
    p.due = false;
    p.firstAsk.invalidate();
    if (p.timer)
        p.timer->stop();
    // Refused once the owner stops: a quit gives the process's memory back whole.
    Workers::general().start([] { returnFreedNow(); });
}

// The quiet time runs from the later of the last ask and the user's last input, up to the
// longest wait after the first ask.
void waitForQuiet()
{
    Pending &p = pending();
    const qint64 left = longestWaitMs - p.firstAsk.elapsed();
    if (left <= 0) {
        startRelease();
        return;
    }
    p.due = false;
    const qint64 sinceInput = p.lastInput.isValid() ? p.lastInput.elapsed() : quietMs;
    p.timer->start(int(std::min<qint64>(std::max<qint64>(quietMs - sinceInput, 0) + 1, left)));
}

void quietTimeOver()
{
    Pending &p = pending();
    const qint64 left = longestWaitMs - p.firstAsk.elapsed();
    if (left <= 0) {
        startRelease();
        return;
    }
    if (p.lastInput.isValid() && p.lastInput.elapsed() < quietMs) {
        waitForQuiet();
        return;
    }
    // Started when the event loop has nothing left to do, so not in the middle of the work that
    // follows a read; the timer stays as the bound for a loop that never waits.
    p.due = true;
    p.timer->start(int(left));
}

void aboutToWait()
{
    if (pending().due)
        startRelease();
}

// The user's keys and pointer: a release waits for a pause in them, as the window's work follows
// them.
class InputWatch final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate: {
            Pending &p = pending();
            p.lastInput.start();
            if (p.due)
                waitForQuiet();
            break;
        }
        default: break;
        }
        return false;
    }
};

// On the main thread: (re)start the quiet time, unless the oldest ask has waited long enough.
void askedOnMainThread()
{
    Pending &p = pending();
    if (!p.timer) {
        QCoreApplication *app = QCoreApplication::instance();
        p.timer = new QTimer(app);
        p.timer->setSingleShot(true);
        QObject::connect(p.timer, &QTimer::timeout, p.timer, [] { quietTimeOver(); });
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, p.timer, [] { aboutToWait(); });
        p.inputWatch = new InputWatch(app);
        app->installEventFilter(p.inputWatch);
    }
    if (!p.firstAsk.isValid())
        p.firstAsk.start();
    p.timer->stop();
    p.due = false;
    const qint64 left = longestWaitMs - p.firstAsk.elapsed();
    if (left <= 0) {
        startRelease();
        return;
    }
    p.timer->start(int(std::min<qint64>(quietMs, left)));
}

} // namespace

void limitArenas()
{
#if defined(__GLIBC__)
    // A few arenas for all threads: one per thread left tens of megabytes of scattered free room
    // behind a first read, and two made the reading threads of a large folder wait on each other
    // (a first read of 10,000 notes took half as long again).
    mallopt(M_ARENA_MAX, 4);
#endif
}

void returnFreed()
{
    // The application ending gives the process's memory back whole: a release then would only
    // hold up the frees of its teardown.
    if (QCoreApplication::closingDown())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        returnFreedNow();
        return;
    }
    if (QThread::currentThread() == app->thread())
        askedOnMainThread();
    else
        Workers::post(app, [] { askedOnMainThread(); });
}

void returnFreedNow()
{
    const std::int64_t begin = nowNs();
#if defined(VELL_GLIBC_HEAP)
    malloc_trim(0);
#endif
    g_lastBegin.store(begin, std::memory_order_relaxed);
    g_lastEnd.store(nowNs(), std::memory_order_relaxed);
    g_releases.fetch_add(1, std::memory_order_release);
}

std::uint64_t releases()
{
    return g_releases.load(std::memory_order_acquire);
}

Span lastRelease()
{
    return {g_lastBegin.load(std::memory_order_relaxed), g_lastEnd.load(std::memory_order_relaxed)};
}

} // namespace HeapRelease
