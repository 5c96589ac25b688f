/*
 * Keeps a listening session on the sync database and turns its "ring:" and "hold:" notifications
 * into calls of the tobu_relay functions. run() connects, hands the connection to relay() and
 * connects again after a pause when that session breaks. relay() takes the role, begins, listens,
 * holds the bells, then alternates between emptying libpq's queue and acting on what it gathered.
 * Other threads see its state through atomics, and stop() also writes an eventfd that every wait
 * here polls.
 */
#include "syncserver/SyncServerRelay.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <cerrno>
#include <ctime>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Bells as a PostgreSQL array.
QByteArray idArray(const QSet<qint64> &ids)
{
    // The ids 3 and 7 give "{3,7}", in whatever order the set yields them. An empty set gives
    // "{}", an empty array, which differs from the NULL that asks for every bell.
    QByteArrayList parts;
    for (qint64 id : ids)
        parts << QByteArray::number(id);
    return '{' + parts.join(',') + '}';
}

void say(const QString &line)
{
    QTextStream(stderr) << "tobu sync relay: " << line << '\n';
}

} // namespace

SyncServerRelay::SyncServerRelay(Connect connect) : m_connect(std::move(connect))
{
    // Nothing reads the eventfd back, so after stop() it stays readable and later waits return at
    // once; a stop before run() isn't lost either.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SyncServerRelay::~SyncServerRelay()
{
    if (m_wake >= 0)
        ::close(m_wake);
}

void SyncServerRelay::stop()
{
    // The flag is set before the write, so that the thread the write wakes finds it set.
    m_stopping = true;
    if (m_wake >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
}

void SyncServerRelay::noteCpu()
{
    // This clock is the calling thread's, so the call belongs on the thread that executes run().
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        m_cpuNs = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool SyncServerRelay::waitReadable(int socket, std::chrono::milliseconds timeout)
{
    // poll() skips a negative descriptor. With socket -1 this is a plain pause that stop() can cut
    // short.
    pollfd fds[2] = {{m_wake, POLLIN, 0}, {socket, POLLIN, 0}};
    const int n = ::poll(fds, socket >= 0 ? 2 : 1, int(timeout.count()));
    // A hang-up or error counts as readable, so that PQconsumeInput() gets to report it. A wake by
    // stop() alone answers false, and the caller's loop then looks at m_stopping.
    return n > 0 && socket >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
}

SyncServerRelay::Ended SyncServerRelay::run(std::optional<std::chrono::milliseconds> giveUpAfter)
{
    QElapsedTimer outOfReach;
    // Started before the first attempt, so a server that was never reached counts as out of reach
    // too. The bound is looked at after a failed attempt, so run() can end somewhat later than it.
    outOfReach.start();
    std::chrono::milliseconds pause{250};
    while (!m_stopping) {
        PgError error;
        std::unique_ptr<PgConnection> conn = m_connect(&error);
        if (conn) {
            pause = std::chrono::milliseconds(250);
            const Session ended = relay(*conn);
            // Cleared here because relay() has several ways out after setting it.
            m_relaying = false;
            noteCpu();
            if (ended == Session::anotherRelay)
                return Ended::anotherRelay;
            if (ended == Session::stopped)
                break;
            outOfReach.restart();
        } else if (giveUpAfter && outOfReach.elapsed() > giveUpAfter->count()) {
            say(QStringLiteral("the sync server is out of reach: ") + error.message);
            return Ended::unreachable;
        }
        // Failed attempts wait 250, 500, 1000, 2000, 4000 and then 5000 ms; a connection made sets
        // this back to 250.
        waitReadable(-1, pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
    return Ended::stopped;
}

SyncServerRelay::Session SyncServerRelay::relay(PgConnection &conn)
{
    // The relay's functions and nothing else; the connection is the superuser's only to get here.
    if (const PgResult role = conn.exec("SET ROLE tobu_relay"); !role.ok()) {
        say(QStringLiteral("can't take the relay's role: ") + role.error().message);
        return Session::broken;
    }
    const PgResult begun = conn.exec("SELECT tobu_relay.begin()");
    if (!begun.ok()) {
        say(QStringLiteral("can't begin: ") + begun.error().message);
        return Session::broken;
    }
    // A null answer means another session is the relay; otherwise it is the channel to listen on.
    if (begun.isNull(0, 0))
        return Session::anotherRelay;
    // LISTEN takes no parameters, so the channel is quoted into the statement. It must come before
    // the bells are held, or a notification sent in between would be missed.
    if (const PgResult listened
        = conn.exec(("LISTEN " + conn.quoteIdentifier(begun.raw(0, 0).toByteArray())).constData());
        !listened.ok())
        return Session::broken;

    QSet<qint64> held;
    // What the server answers goes into held, not what was asked for, so a bell it leaves out
    // stays unheld and can be asked for again.
    const auto hold = [&](const std::optional<QSet<qint64>> &ids) {
        const PgResult r = ids ? conn.exec("SELECT id FROM tobu_relay.hold($1::bigint[])", {idArray(*ids)})
                               : conn.exec("SELECT id FROM tobu_relay.hold(NULL)");
        for (int row = 0; r.ok() && row < r.rows(); ++row)
            held.insert(r.text(row, 0).toLongLong());
        return r.ok();
    };
    // Every bell, before any notification is read: one that rings meanwhile is rung after.
    if (!hold(std::nullopt))
        return Session::broken;
    m_relaying = true;
    noteCpu();

    pg_conn *pg = conn.handle();
    while (!m_stopping) {
        QSet<qint64> ring;
        QSet<qint64> toHold;
        // The queue is emptied before anything is done, so several rings of one bell become a
        // single advance.
        while (PGnotify *note = PQnotifies(pg)) {
            const QByteArray text(note->extra);
            PQfreemem(note);
            const bool rings = text.startsWith("ring:");
            if (!rings && !text.startsWith("hold:"))
                continue;
            // Both prefixes are five characters long. With 4 held and 9 not, "ring:4,9,x" puts 4
            // in ring and 9 in toHold, and skips x.
            for (const QByteArray &part : text.mid(5).split(',')) {
                bool ok = false;
                const qint64 id = part.toLongLong(&ok);
                if (!ok)
                    continue;
                // A bell not held yet has no one waiting on it: its devices are on their channels.
                if (rings && held.contains(id))
                    ring.insert(id);
                else if (!held.contains(id))
                    toHold.insert(id);
            }
        }
        if (ring.isEmpty() && toHold.isEmpty()) {
            // Waiting is right only with the queue empty: notifications libpq has already read
            // don't make the socket readable. The 30 seconds bound how long a quiet connection
            // goes without another look at its status.
            if (PQstatus(pg) != CONNECTION_OK)
                return Session::broken;
            if (waitReadable(PQsocket(pg), std::chrono::seconds(30)) && !PQconsumeInput(pg))
                return Session::broken;
            continue;
        }
        if (!ring.isEmpty()) {
            // The next generations are held and committed before the old ones are let go.
            const PgResult moved
                = conn.exec("SELECT id, old_gen FROM tobu_relay.advance($1::bigint[])", {idArray(ring)});
            if (!moved.ok())
                return Session::broken;
            QByteArrayList ids;
            QByteArrayList gens;
            // Both lists are filled row by row, so the nth generation belongs to the nth id, as
            // let_go() gets them.
            for (int row = 0; row < moved.rows(); ++row) {
                ids << moved.raw(row, 0).toByteArray();
                gens << moved.raw(row, 1).toByteArray();
            }
            if (!ids.isEmpty()
                && !conn.exec("SELECT tobu_relay.let_go($1::bigint[], $2::bigint[])",
                              {'{' + ids.join(',') + '}', '{' + gens.join(',') + '}'})
                        .ok())
                return Session::broken;
            m_rings += quint64(ids.size());
        }
        // Notifications that came with these answers are in the connection already: the next
        // round reads them.
        if (!toHold.isEmpty() && !hold(toHold))
            return Session::broken;
        noteCpu();
    }
    return Session::stopped;
}
