#include "platform/StallWatch.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "platform/Workers.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the signal handler writes: the main thread's return addresses. One sample at a time; the
// watcher reads them only after the handler said it is done.
constexpr int kMaxFrames = 64;
void *g_frames[kMaxFrames];
std::atomic<int> g_depth{0};
std::atomic<bool> g_written{false};

void takeStack(int)
{
    const int saved = errno;
    g_depth.store(backtrace(g_frames, kMaxFrames), std::memory_order_relaxed);
    g_written.store(true, std::memory_order_release);
    errno = saved;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The main thread's deliveries of events: how deep it is in them, and when the outermost began and
// ended. Written by the main thread only, read by the watcher.
std::atomic<bool> g_deliveriesOnly{false};
int g_deliveryDepth = 0; // the main thread's own
std::atomic<quint64> g_delivery{0}; // the outermost delivery under way, 0 for none; each gets a new number
std::atomic<qint64> g_deliveryBeganNs{0};
std::atomic<qint64> g_deliveryEndedNs{0};
quint64 g_deliveries = 0; // the main thread's own count

// Nanoseconds the thread spent ready to run while others had the processors (the second field of
// its schedstat); 0 where the system doesn't keep it.
qint64 waitedForProcessorNs(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    const QList<QByteArray> fields = QByteArray(text, int(n)).split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
}

QString demangled(const char *name)
{
    if (!name)
        return {};
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromUtf8(status == 0 && plain ? plain : name);
    std::free(plain);
    return out;
}

// Names and places of return addresses: the dynamic symbol table where a library exports one, the
// binary's own symbols and line table (through addr2line) for everything else.
QString symbolize(const QList<quintptr> &frames)
{
    struct Frame
    {
        QString module;
        quintptr offset = 0;
        QString name;
        QString place;
    };
    QList<Frame> out;
    QHash<QString, QList<int>> byModule;
    for (const quintptr address : frames) {
        Frame f;
        Dl_info info{};
        // The return address is just past the call: look up the call itself.
        if (dladdr(reinterpret_cast<void *>(address - 1), &info) && info.dli_fname) {
            f.module = QString::fromLocal8Bit(info.dli_fname);
            f.offset = address - 1 - reinterpret_cast<quintptr>(info.dli_fbase);
            f.name = demangled(info.dli_sname);
            byModule[f.module].append(int(out.size()));
        } else {
            f.place = QStringLiteral("0x") + QString::number(address, 16);
        }
        out.append(f);
    }
    const QString addr2line = QStandardPaths::findExecutable(QStringLiteral("addr2line"));
    for (auto it = byModule.cbegin(); !addr2line.isEmpty() && it != byModule.cend(); ++it) {
        QStringList arguments{QStringLiteral("-C"), QStringLiteral("-f"), QStringLiteral("-e"), it.key()};
        for (const int i : it.value())
            arguments << QStringLiteral("0x") + QString::number(out.at(i).offset, 16);
        QProcess lookup;
        lookup.start(addr2line, arguments);
        if (!lookup.waitForFinished(5000)) {
            lookup.kill();
            lookup.waitForFinished(1000);
            continue;
        }
        const QStringList lines = QString::fromLocal8Bit(lookup.readAllStandardOutput()).split(u'\n');
        for (qsizetype k = 0; k < it.value().size() && 2 * k + 1 < lines.size(); ++k) {
            Frame &f = out[it.value().at(k)];
            const QString function = lines.at(2 * k).trimmed();
            const QString place = lines.at(2 * k + 1).trimmed();
            if (!function.isEmpty() && function != QLatin1String("??"))
                f.name = function;
            if (!place.startsWith(QLatin1String("??")))
                f.place = place;
        }
    }
    QStringList text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const Frame &f = out.at(i);
        QString line = QStringLiteral("  #%1 ").arg(i);
        line += f.name.isEmpty() ? QStringLiteral("?") : f.name;
        if (!f.module.isEmpty())
            line += QStringLiteral(" (") + f.module.section(u'/', -1) + QStringLiteral("+0x")
                + QString::number(f.offset, 16) + u')';
        if (!f.place.isEmpty())
            line += QStringLiteral(" at ") + f.place;
        text << line;
    }
    return text.join(u'\n');
}

struct State
{
    std::chrono::milliseconds bound{250};
    StallWatch::Report report;
    pthread_t mainThread{};
    pid_t mainTid = 0;
    int signal = 0;

    std::atomic<quint64> answered{0}; // the last turn the main thread gave
    std::atomic<qint64> answeredAtNs{0};

    std::mutex lock;
    std::condition_variable wake; // the watcher waits on it
    std::condition_variable caughtUp; // disarm() waits on it
    bool stopping = false;
    bool armed = false;
    int excused = 0;
    // Moves at every arming, disarming and excuse: a turn asked for before belongs to no measure.
    quint64 era = 0;
    quint64 seenEra = 0; // the era the watcher acts on
    std::optional<StallWatch::Stall> current;
};

// Never destroyed at exit: the owner of background work, which the thread belongs to, may be gone
// by then. stop() ends and frees them.
std::mutex &g_lock = *new std::mutex; // guards g_state and g_thread
std::shared_ptr<State> &g_state = *new std::shared_ptr<State>;
std::unique_ptr<WorkerThread> &g_thread = *new std::unique_ptr<WorkerThread>;

std::shared_ptr<State> state()
{
    std::lock_guard locker(g_lock);
    return g_state;
}

QString sampleMainStack(State &s)
{
    g_written.store(false, std::memory_order_relaxed);
    if (pthread_kill(s.mainThread, s.signal) != 0)
        return QStringLiteral("  (the main thread's stack couldn't be taken)");
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (!g_written.load(std::memory_order_acquire)) {
        if (Clock::now() > until)
            return QStringLiteral("  (the main thread didn't take the signal)");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QList<quintptr> frames;
    const int depth = g_depth.load(std::memory_order_relaxed);
    // The handler's own frame and the signal's return trampoline come first.
    for (int i = 2; i < depth; ++i)
        frames.append(reinterpret_cast<quintptr>(g_frames[i]));
    return symbolize(frames);
}

void watch(const std::shared_ptr<State> &s)
{
    constexpr auto pace = std::chrono::milliseconds(20);
    quint64 asked = 0; // the turn waited for; 0 for none
    qint64 askedAtNs = 0;
    qint64 waitedAtAsk = 0;
    bool sampled = false;
    quint64 sampledDelivery = 0; // counting deliveries only: the one the stall is in
    qint64 stallFromNs = 0; // once sampled, where the stall began
    QString stack;
    const bool deliveriesOnly = g_deliveriesOnly.load();
    // Counting deliveries only, a stall starts no earlier than the delivery it is in.
    const auto startNs = [&] {
        return deliveriesOnly ? std::max(askedAtNs, g_deliveryBeganNs.load()) : askedAtNs;
    };
    const auto stalledMs = [&](qint64 untilNs) {
        const qint64 waited = waitedForProcessorNs(s->mainTid) - waitedAtAsk;
        return std::max<qint64>(0, (untilNs - (sampled ? stallFromNs : startNs()) - waited) / 1'000'000);
    };
    // The turn came (or the measure ends at `untilNs`): a stall past the bound is reported.
    const auto finish = [&](qint64 untilNs) {
        // The time waited for a processor is only known in full now: a stall it made look longer
        // when the stack was taken is none.
        if (const qint64 ms = stalledMs(untilNs); sampled && s->report && ms > s->bound.count())
            s->report(StallWatch::Stall{ms, true, stack});
        sampled = false;
        sampledDelivery = 0;
        stack.clear();
        asked = 0;
        std::lock_guard locker(s->lock);
        s->current.reset();
    };
    for (;;) {
        bool measuring = false;
        bool newEra = false;
        {
            std::unique_lock locker(s->lock);
            s->wake.wait_for(locker, pace, [&] { return s->stopping || s->era != s->seenEra; });
            if (s->stopping)
                return;
            newEra = s->era != s->seenEra;
            measuring = s->armed && s->excused == 0;
        }
        if (Workers::stopping())
            return;
        // Counting deliveries only, a stall ends with its delivery, whatever the program's own
        // body did after it before the loop turned.
        if (deliveriesOnly && sampled && g_delivery.load() != sampledDelivery)
            finish(std::min(g_deliveryEndedNs.load(), nowNs()));
        if (asked && s->answered.load() >= asked)
            finish(s->answeredAtNs.load());
        if (asked && newEra) {
            // The measure ends here: what comes next (the test's end, its own work) isn't the
            // window's. A stall already past its bound lasted until now.
            if (sampled)
                finish(nowNs());
            asked = 0;
        }
        if (newEra) {
            std::lock_guard locker(s->lock);
            s->seenEra = s->era;
            s->caughtUp.notify_all();
            measuring = s->armed && s->excused == 0;
        }
        if (!measuring)
            continue;
        if (!asked) {
            asked = s->answered.load() + 1;
            askedAtNs = nowNs();
            waitedAtAsk = waitedForProcessorNs(s->mainTid);
            const quint64 turn = asked;
            const std::weak_ptr<State> weak = s;
            Workers::post(QCoreApplication::instance(), [weak, turn] {
                if (const std::shared_ptr<State> held = weak.lock()) {
                    held->answeredAtNs.store(nowNs());
                    // Turns come in order; a later one answers the earlier ones too.
                    quint64 seen = held->answered.load();
                    while (seen < turn && !held->answered.compare_exchange_weak(seen, turn)) { }
                }
            });
            continue;
        }
        if (deliveriesOnly) {
            if (!sampled && g_delivery.load() == 0) {
                // Between deliveries the time is the program's own: ask for a turn afresh.
                asked = 0;
                continue;
            }
        }
        const qint64 ms = stalledMs(nowNs());
        if (!sampled && ms > s->bound.count()) {
            sampledDelivery = g_delivery.load();
            stallFromNs = startNs();
            sampled = true;
            stack = sampleMainStack(*s);
        }
        if (sampled) {
            std::lock_guard locker(s->lock);
            s->current = StallWatch::Stall{ms, false, stack};
        }
    }
}

// A new era, told to the watcher at once; with `wait`, returns once the watcher acted on it
// (every stall of the era before reported).
void newEra(const std::function<void(State &)> &change, bool wait)
{
    const std::shared_ptr<State> s = state();
    if (!s)
        return;
    std::unique_lock locker(s->lock);
    change(*s);
    ++s->era;
    s->wake.notify_all();
    if (wait)
        s->caughtUp.wait_for(locker, std::chrono::seconds(10), [&] { return s->stopping || s->seenEra == s->era; });
}

} // namespace

bool StallWatch::start(std::chrono::milliseconds bound, Report report)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    std::lock_guard locker(g_lock);
    if (g_state)
        return false;
    auto s = std::make_shared<State>();
    s->bound = bound;
    s->report = std::move(report);
    s->mainThread = pthread_self();
    s->mainTid = gettid();
    s->signal = SIGRTMIN + 5;
    // The unwinder is loaded at its first use, which a signal handler must not be.
    void *warm[2];
    (void)backtrace(warm, 2);
    struct sigaction action = {};
    action.sa_handler = takeStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(s->signal, &action, nullptr) != 0)
        return false;
    auto thread = std::make_unique<WorkerThread>(
        QStringLiteral("stall watch"), [s] { watch(s); },
        [s] {
            std::lock_guard stop(s->lock);
            s->stopping = true;
            s->wake.notify_all();
            s->caughtUp.notify_all();
        });
    if (!thread->started())
        return false;
    g_state = std::move(s);
    g_thread = std::move(thread);
    return true;
}

void StallWatch::stop()
{
    std::unique_ptr<WorkerThread> thread;
    std::shared_ptr<State> s;
    {
        std::lock_guard locker(g_lock);
        thread = std::move(g_thread);
        s = std::move(g_state);
    }
    if (!s)
        return;
    {
        std::lock_guard locker(s->lock);
        s->stopping = true;
        s->wake.notify_all();
        s->caughtUp.notify_all();
    }
    thread.reset();
}

bool StallWatch::running()
{
    return state() != nullptr;
}

void StallWatch::startFromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TOBU_STALL_WATCH", &ok);
    if (!ok || ms <= 0)
        return;
    const std::chrono::milliseconds bound(ms);
    start(bound, [bound](const Stall &stall) { qWarning().noquote() << describe(stall, bound); });
}

void StallWatch::arm()
{
    newEra([](State &s) { s.armed = true; }, false);
}

void StallWatch::disarm()
{
    newEra([](State &s) { s.armed = false; }, true);
}

std::optional<StallWatch::Stall> StallWatch::current()
{
    const std::shared_ptr<State> s = state();
    if (!s)
        return std::nullopt;
    std::lock_guard locker(s->lock);
    return s->current;
}

StallWatch::Excused::Excused()
{
    newEra([](State &s) { ++s.excused; }, false);
}

StallWatch::Excused::~Excused()
{
    newEra([](State &s) { s.excused = std::max(0, s.excused - 1); }, false);
}

void StallWatch::countDeliveriesOnly(bool only)
{
    g_deliveriesOnly.store(only);
}

StallWatch::Delivery::Delivery()
{
    if (g_deliveryDepth++ == 0) {
        g_deliveryBeganNs.store(nowNs());
        g_delivery.store(++g_deliveries);
    }
}

StallWatch::Delivery::~Delivery()
{
    if (--g_deliveryDepth == 0) {
        g_deliveryEndedNs.store(nowNs());
        g_delivery.store(0);
    }
}

QString StallWatch::describe(const Stall &stall, std::chrono::milliseconds bound)
{
    QString text = QStringLiteral("[Vell] the main thread gave no turn for %1 ms%2 (more than %3 ms); its stack:\n")
                       .arg(stall.ms)
                       .arg(stall.ended ? QString() : QStringLiteral(" so far"))
                       .arg(bound.count());
    return text + stall.stack;
}

bool StallWatch::flushesToDisk(const QString &stack)
{
    // The system calls of a file's write and its commit (the links on its way looked up first), by their names without
    // the C library's prefixes and suffixes ("__GI_fsync", "fstatat64_time64_stat").
    static const QStringList calls{QStringLiteral("fsync"),   QStringLiteral("fdatasync"), QStringLiteral("rename"),
                                   QStringLiteral("fstatat"), QStringLiteral("statx"),     QStringLiteral("stat"),
                                   QStringLiteral("open"),    QStringLiteral("unlink"),    QStringLiteral("close"),
                                   QStringLiteral("write"),   QStringLiteral("pwrite"),    QStringLiteral("ftruncate"),
                                   QStringLiteral("readlink")};
    // Made by the writes of files and databases, not by a pipe or a socket. The built-in library's
    // texts close the copy of its file a save replaced, which frees that file's blocks on disk.
    static const QStringList writers{QStringLiteral("FileIO::"), QStringLiteral("sqlite3"), QStringLiteral("QSaveFile"),
                                     QStringLiteral("QFileDevice"), QStringLiteral("BuiltInTexts::")};
    const QStringList frames = stack.split(u'\n');
    if (frames.isEmpty())
        return false;
    const auto function = [&](qsizetype i) {
        return frames[i].trimmed().section(u' ', 1);
    };
    // The note store's explicit save waits for its writer's queue to have the launch snapshot on
    // disk: a wait for a write too, made on another thread.
    for (qsizetype i = 1; i < std::min<qsizetype>(frames.size(), 6); ++i) {
        if (function(i).startsWith(QLatin1String("SerialQueue::"))) {
            if (i + 1 < frames.size() && function(i + 1).startsWith(QLatin1String("NoteWriter::")))
                return true;
            break;
        }
    }
    // "  #0 name (module+offset) at place"
    QString call = frames.first().trimmed().section(u' ', 1, 1);
    for (const QString &prefix : {QStringLiteral("__GI_"), QStringLiteral("__libc_"), QStringLiteral("__")}) {
        if (call.startsWith(prefix))
            call = call.mid(prefix.size());
    }
    if (!std::any_of(calls.cbegin(), calls.cend(), [&](const QString &c) {
            return call == c || (call.startsWith(c) && !call.at(c.size()).isLetter());
        }))
        return false;
    for (qsizetype i = 1; i < std::min<qsizetype>(frames.size(), 8); ++i) {
        if (std::any_of(writers.cbegin(), writers.cend(), [&](const QString &w) { return function(i).startsWith(w); }))
            return true;
    }
    return false;
}
