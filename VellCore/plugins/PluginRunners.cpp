/*
 * Runs one background thread that owns the helper processes and sleeps in poll() on a wake-up
 * descriptor plus one socket per helper. Calls from the main thread only append requests to the
 * list in Shared; serve() swaps that list out, applies it in order, writes what the sockets take,
 * then reads, parses and posts messages back in batches. The list of children belongs to the
 * thread alone and needs no lock. A count per helper, raised before a batch is posted and lowered
 * once it is handled, decides whether its socket is polled for reading.
 */
#include "plugins/PluginRunners.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Workers.h"
#include "pluginrunner/PluginWire.h"

extern char **environ;

namespace {

// What one read of a helper takes at most before the others get their turn, and how many of its
// messages go to the main thread in one hand-over.
constexpr size_t readChunk = 64 * 1024;
// Four reads of 64 KiB: at most 256 KiB of one helper in a turn.
constexpr int chunksPerTurn = 4;
constexpr qsizetype batchSize = 256;
// How long a helper whose socket closed may take to end by itself before it is ended.
constexpr int exitWaitSteps = 50;
// 50 steps of 1 ms: about 50 ms, during which the thread serves no other helper.
constexpr std::chrono::milliseconds exitWaitStep{1};

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Shared by the object, the thread's stop function and each posted batch, so the wake descriptor
// stays open until the last of them is gone.
struct PluginRunners::Shared
{
    struct Request
    {
        enum Kind {
            start,
            send,
            stop,
        } kind;
        Id id;
        QByteArray bytes;
    };

    // Non-blocking, so that serve() can read it until it is empty without hanging there.
    Shared() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }
    ~Shared()
    {
        if (wake >= 0)
            ::close(wake);
    }
    void poke() const
    {
        const quint64 one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
    void ask(Request request)
    {
        bool first = false;
        {
            std::lock_guard locker(lock);
            first = requests.empty();
            requests.push_back(std::move(request));
        }
        // The thread takes all that waits when it wakes, and it wakes for the first: an event sent
        // to every plug-in wakes it once, not once a plug-in.
        if (first)
            poke();
    }

    QByteArray program;
    const int wake;
    std::mutex lock;
    std::vector<Request> requests; // under the lock
    bool quit = false; // under the lock
    Id next = 0; // main thread only
};

struct PluginRunners::Child
{
    Id id = 0;
    pid_t pid = -1;
    int fd = -1;
    QByteArray out;
    // Bytes of `out` already written: when the socket takes 6 of 10, this is 6 and the next write
    // goes on from there.
    qsizetype sent = 0;
    PluginWire::Reader in{PluginWire::maxLineFromHelper};
    // Messages handed to the main thread and not yet handled there.
    std::shared_ptr<std::atomic<int>> unhandled = std::make_shared<std::atomic<int>>(0);

    // Writes what the socket takes now; false when the helper is gone.
    bool writeOut()
    {
        while (sent < out.size()) {
            // MSG_NOSIGNAL makes a write to a closed helper an error here instead of a SIGPIPE,
            // which by default ends the whole process.
            const ssize_t n
                = ::send(fd, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A full socket is no failure: the rest stays in `out`, and serve() polls for POLLOUT
            // while any is left.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            break;
        }
        if (sent == out.size()) {
            out.clear();
            sent = 0;
        }
        return true;
    }
};

PluginRunners::PluginRunners(QObject *parent) : QObject(parent), d(std::make_shared<Shared>())
{
    // Set before the thread exists and not changed afterwards, so spawn() reads it without the
    // lock.
    d->program = QFile::encodeName(program());
    m_thread = std::make_unique<WorkerThread>(
        QStringLiteral("plugin runners"), [this] { serve(); },
        [shared = d] {
            {
                std::lock_guard locker(shared->lock);
                // Set before the poke, so that the thread finds it when it wakes.
                shared->quit = true;
            }
            shared->poke();
        });
}

PluginRunners::~PluginRunners()
{
    {
        std::lock_guard locker(d->lock);
        d->quit = true;
    }
    d->poke();
    m_thread.reset();
}

QString PluginRunners::program()
{
    const QString name = QStringLiteral("tobu-plugin-runner");
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef TOBU_PLUGIN_RUNNER_BUILT
    return QStringLiteral(TOBU_PLUGIN_RUNNER_BUILT);
#else
    // Returned even when nothing executable is there: the spawn then fails, and ended() carries
    // the reason.
    return beside;
#endif
}

PluginRunners::Id PluginRunners::start()
{
    if (Workers::stopping() || !m_thread->started())
        return 0;
    // Counts from 1, since 0 means no helper. The id can be given to send() at once: requests are
    // applied in order, so the start has been tried before the first message is reached.
    const Id id = ++d->next;
    d->ask({Shared::Request::start, id, {}});
    return id;
}

void PluginRunners::send(Id runner, const QJsonObject &message)
{
    send(runner, PluginWire::line(message));
}

void PluginRunners::send(Id runner, const QByteArray &line)
{
    if (runner)
        d->ask({Shared::Request::send, runner, line});
}

void PluginRunners::stop(Id runner)
{
    if (runner)
        d->ask({Shared::Request::stop, runner, {}});
}

void PluginRunners::spawn(std::vector<Child> &children, Id id)
{
    // A failed start adds no child, so messages already queued for this id are dropped, and
    // ended() is what tells the main thread.
    const auto failed = [&](int error) {
        End end;
        end.started = false;
        end.problem = errorText(error);
        Workers::post(this, [this, id, end] { emit ended(id, end); });
    };
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        failed(errno);
        return;
    }
    // The helper's end becomes its standard input and output (dup2 leaves the copies open across
    // the exec); everything else of ours is closed on exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // Comes after the dup2 actions, which still need pair[1]; it closes everything from descriptor
    // 3 up, including what was opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The signal mask survives exec: without an empty one the helper would start with whatever
    // this thread blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char *argv[] = {d->program.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, d->program.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    // Our copy of pair[1] must go as well: while it is open, the helper's exit wouldn't show as
    // end of file on pair[0].
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (error != 0) {
        ::close(pair[0]);
        failed(error);
        return;
    }
    Child child;
    child.id = id;
    child.pid = pid;
    child.fd = pair[0];
    children.push_back(std::move(child));
}

// Takes the child off the list, closes its socket and reaps it. An end the host asked for, or a
// broken format, is killed without the grace period; only the former is left unannounced.
void PluginRunners::finish(std::vector<Child> &children, size_t at, bool byHost, bool broke)
{
    Child child = std::move(children[at]);
    children.erase(children.begin() + qsizetype(at));
    ::close(child.fd);
    int status = 0;
    rusage usage{};
    pid_t reaped = 0;
    if (!byHost && !broke) {
        // Its socket closed: it is on its way out, with a status of its own to tell.
        for (int i = 0; i < exitWaitSteps && reaped == 0; ++i) {
            reaped = ::wait4(child.pid, &status, WNOHANG, &usage);
            if (reaped == 0)
                std::this_thread::sleep_for(exitWaitStep);
        }
    }
    // Still 0 when it outlasted the wait or got none. The blocking wait after the kill collects
    // the process, so no zombie stays behind.
    if (reaped == 0) {
        ::kill(child.pid, SIGKILL);
        while ((reaped = ::wait4(child.pid, &status, 0, &usage)) < 0 && errno == EINTR) { }
    }
    if (byHost)
        return;
    End end;
    end.broke = broke;
    if (reaped > 0) {
        if (WIFEXITED(status))
            end.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            end.signal = WTERMSIG(status);
        // Linux gives ru_maxrss in KiB.
        end.peakResident = qint64(usage.ru_maxrss) * 1024;
    }
    const Id id = child.id;
    Workers::post(this, [this, id, end] { emit ended(id, end); });
}

void PluginRunners::serve()
{
    std::vector<Child> children;
    std::vector<pollfd> polled;
    QList<QJsonObject> batch;
    // Posts the collected messages as coming from `child`. The batch is one for all helpers, so it
    // has to be handed over before the next helper is read.
    const auto hand = [&](Child &child) {
        if (batch.isEmpty())
            return;
        // A copy of the pointer, because the child may be finished before the main thread gets to
        // the batch.
        const auto unhandled = child.unhandled;
        *unhandled += int(batch.size());
        Workers::post(this, [this, id = child.id, messages = std::move(batch), unhandled, shared = d] {
            emit received(id, messages);
            const int before = unhandled->fetch_sub(int(messages.size()));
            // Only the batch that brings the count below the limit wakes the thread: from 4200,
            // handling 256 leaves 3944 and pokes; from 3944 it doesn't. Without the poke, poll()
            // could sleep on with this socket left out of reading.
            if (before >= maxUnhandled && before - int(messages.size()) < maxUnhandled)
                shared->poke(); // read it again
        });
        batch = {};
    };
    for (;;) {
        std::vector<Shared::Request> requests;
        bool quit = false;
        {
            std::lock_guard locker(d->lock);
            requests.swap(d->requests);
            quit = d->quit;
        }
        for (Shared::Request &request : requests) {
            // Looked up anew for each request, as a start or stop before it changes the list. An
            // id not found is normal: the helper may have ended meanwhile.
            const auto it
                = std::find_if(children.begin(), children.end(), [&](const Child &c) { return c.id == request.id; });
            switch (request.kind) {
            case Shared::Request::start:
                if (!quit)
                    spawn(children, request.id);
                break;
            case Shared::Request::send:
                if (it != children.end())
                    it->out.append(request.bytes);
                break;
            case Shared::Request::stop:
                if (it != children.end())
                    finish(children, size_t(it - children.begin()), true, false);
                break;
            }
        }
        if (quit) {
            while (!children.empty())
                finish(children, children.size() - 1, true, false);
            return;
        }
        // What was just asked goes out at once where the socket takes it: a helper that waits
        // for an answer shouldn't wait for another turn of the poll too. One gone shows below.
        for (Child &c : children)
            (void)c.writeOut();

        polled.assign(1, pollfd{d->wake, POLLIN, 0});
        for (const Child &c : children) {
            short events = 0;
            // Holding back POLLIN fills the socket until the helper's own writes block. POLLHUP
            // and POLLERR are reported even when not asked for.
            if (c.unhandled->load() < maxUnhandled)
                events |= POLLIN;
            if (c.sent < c.out.size())
                events |= POLLOUT;
            polled.push_back({c.fd, events, 0});
        }
        if (::poll(polled.data(), nfds_t(polled.size()), -1) < 0 && errno != EINTR)
            return;
        if (polled[0].revents & POLLIN) {
            quint64 count;
            // The first read sets the counter to 0 and the next fails, which ends the loop.
            // Requests are taken after this, so one added in between isn't lost.
            while (::read(d->wake, &count, sizeof count) > 0) { }
        }
        // From the back, so that ending one leaves the places of those before it.
        for (size_t i = children.size(); i-- > 0;) {
            Child &c = children[i];
            // Entry 0 is the wake descriptor, so child i sits at i + 1.
            const short revents = polled[i + 1].revents;
            bool dead = false;
            if (revents & POLLOUT)
                dead = !c.writeOut();
            if (!dead && (revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[readChunk];
                for (int turn = 0; turn < chunksPerTurn; ++turn) {
                    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                    if (n > 0) {
                        c.in.feed(chunk, n);
                        while (std::optional<QJsonObject> message = c.in.next()) {
                            batch.append(std::move(*message));
                            if (batch.size() >= batchSize)
                                hand(c);
                        }
                        if (c.in.broken())
                            break;
                        continue;
                    }
                    // 0 means the helper closed its end. EAGAIN only means that nothing more waits
                    // now.
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                        dead = true;
                    break;
                }
                // Before finish(), so that its last messages are posted ahead of ended().
                hand(c);
            }
            if (dead || c.in.broken())
                finish(children, i, false, c.in.broken());
        }
    }
}
