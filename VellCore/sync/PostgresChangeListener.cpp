#include "sync/PostgresChangeListener.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <libpq-fe.h>

#include "platform/Workers.h"
#include "sync/SyncLog.h"

namespace {

// The server has no bells (made before them): its devices listen on their channels.
const char kUndefinedFunction[] = "42883";
const char kCancelled[] = "57014";
// A cancel the server doesn't answer (gone from the network) ends the connection after this.
constexpr std::chrono::seconds kCancelBound{3};
// An attempt that hasn't reached the server by then counts as one that found none: a connection
// to a computer that doesn't answer at all would otherwise wait for TCP to give up, minutes later.
constexpr std::chrono::seconds kAttemptBound{4};

} // namespace

// Whoever answers from the background checks here, under the lock, that the listener lives.
struct PostgresChangeListener::Mailbox
{
    QMutex lock;
    PostgresChangeListener *to = nullptr;
};

PostgresChangeListener::PostgresChangeListener(std::function<std::optional<PgParams>()> params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->to = this;
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &PostgresChangeListener::poll);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PostgresChangeListener::connectNow);
    m_bound.setSingleShot(true);
    m_bound.setInterval(kAttemptBound);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        if (m_stage == Stage::idle || m_stage == Stage::lent || m_stage == Stage::resting || isListening())
            return;
        const bool parking = m_parkWanted;
        close(false);
        attemptFailed(true);
        if (parking)
            handOver();
    });
    m_rest.setSingleShot(true);
    m_rest.setInterval(restBeforeWatching);
    connect(&m_rest, &QTimer::timeout, this, &PostgresChangeListener::resume);
    m_reprobe.setSingleShot(true);
    connect(&m_reprobe, &QTimer::timeout, this, [this] {
        if (m_stage == Stage::listening)
            probe();
    });
    m_cancelRetry.setInterval(std::chrono::milliseconds(50));
    connect(&m_cancelRetry, &QTimer::timeout, this, [this] {
        if (m_stage == Stage::cancelling && m_cancelsMade->load() == m_cancelsSent && !sendCancel()) {
            close(false);
            handOver();
        }
    });
    m_cancelCheck.setInterval(std::chrono::milliseconds(2));
    connect(&m_cancelCheck, &QTimer::timeout, this, &PostgresChangeListener::settle);
    m_cancelBound.setSingleShot(true);
    m_cancelBound.setInterval(kCancelBound);
    connect(&m_cancelBound, &QTimer::timeout, this, [this] {
        if (m_stage != Stage::cancelling && m_stage != Stage::settling && m_stage != Stage::absorbing)
            return;
        syncLog(QStringLiteral("the sync server didn't answer a cancel; connecting again"));
        close(true);
        handOver();
    });
}

PostgresChangeListener::~PostgresChangeListener()
{
    {
        QMutexLocker locker(&m_mailbox->lock);
        m_mailbox->to = nullptr;
    }
    stop();
}

std::optional<std::chrono::milliseconds> PostgresChangeListener::nextAttempt() const
{
    if (!m_retry.isActive())
        return std::nullopt;
    return m_retry.intervalAsDuration();
}

bool PostgresChangeListener::isListening() const
{
    std::lock_guard locker(m_lock);
    return m_watching;
}

bool PostgresChangeListener::isOnBell() const
{
    std::lock_guard locker(m_lock);
    return m_watching && m_onBell;
}

void PostgresChangeListener::setPollInterval(std::chrono::milliseconds interval)
{
    m_poll.setInterval(interval);
}

void PostgresChangeListener::start(std::unique_ptr<PgConnection> conn)
{
    if (m_running)
        return;
    m_running = true;
    {
        std::lock_guard locker(m_lock);
        m_gone = false;
    }
    // Nothing was heard before the first wait began: the bell's generation it starts from, or the
    // channel it starts listening on, may already be past a change the calls before didn't fetch.
    m_missed = true;
    m_poll.start();
    if (conn) {
        giveBack(std::move(conn));
        return;
    }
    connectNow();
}

void PostgresChangeListener::stop()
{
    m_running = false;
    m_poll.stop();
    m_retry.stop();
    ++m_lookup; // a lookup under way is answered to no one
    close(false);
    {
        std::lock_guard locker(m_lock);
        m_gone = true;
        m_handedConn.reset();
        m_givenConn.reset();
    }
    m_handed.notify_all();
}

void PostgresChangeListener::poll()
{
    if (isListening())
        return;
    emit changed();
    // A server that turned the login away is asked again here; one that can't be reached is
    // tried on the back-off already.
    if (m_stage == Stage::idle && !m_retry.isActive())
        connectNow();
}

void PostgresChangeListener::paramsReady()
{
    if (m_running && m_stage == Stage::idle && !m_retry.isActive())
        connectNow();
}

void PostgresChangeListener::setWatching(bool watching, bool onBell)
{
    bool flipped = false;
    {
        std::lock_guard locker(m_lock);
        flipped = m_watching != watching;
        m_watching = watching;
        m_onBell = watching && onBell;
    }
    if (flipped)
        emit listeningChanged(watching);
}

void PostgresChangeListener::connectNow()
{
    if (!m_running || m_stage == Stage::lent)
        return;
    close(false);
    m_retry.stop();
    const std::optional<PgParams> given = m_params ? m_params() : std::nullopt;
    // Nothing to log in with yet: the first connection a call makes is given back to watch on.
    if (!given)
        return;
    PgParams params = *given;
    QString host;
    bool hasAddress = false;
    for (const auto &[key, value] : params) {
        if (key == "host")
            host = QString::fromUtf8(value);
        hasAddress = hasAddress || key == "hostaddr";
    }
    if (hasAddress || host.isEmpty() || host.startsWith(u'/') || !QHostAddress(host).isNull()) {
        connectTo(params);
        return;
    }
    // libpq would look the name up on this thread, which waits as long as the name server does.
    // The name stays the host, which the certificate is checked against; libpq tries each of its
    // addresses in turn.
    m_stage = Stage::resolving;
    m_bound.start();
    const quint64 lookup = ++m_lookup;
    const std::shared_ptr<Mailbox> box = m_mailbox;
    const bool started = Workers::general().start([box, lookup, host, params = std::move(params)]() mutable {
        QByteArrayList addresses;
        for (const QHostAddress &a : QHostInfo::fromName(host).addresses())
            if (const QByteArray text = a.toString().toLatin1(); !addresses.contains(text))
                addresses << text;
        QMutexLocker locker(&box->lock);
        if (!box->to)
            return;
        Workers::post(box->to, [box, lookup, host, params = std::move(params), addresses]() mutable {
            PostgresChangeListener *listener = box->to;
            if (!listener || listener->m_lookup != lookup || listener->m_stage != Stage::resolving)
                return;
            listener->m_stage = Stage::idle;
            if (addresses.isEmpty()) {
                listener->attemptFailed(true);
                return;
            }
            QByteArrayList hosts;
            for (qsizetype i = 0; i < addresses.size(); ++i)
                hosts << host.toUtf8();
            for (auto &[key, value] : params)
                if (key == "host")
                    value = hosts.join(',');
            params.emplaceBack("hostaddr", addresses.join(','));
            listener->connectTo(params);
        });
    });
    if (!started)
        m_stage = Stage::idle;
}

void PostgresChangeListener::connectTo(const PgParams &params)
{
    const auto [keys, values] = PgConnection::keywordArrays(params);
    m_connecting = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!m_connecting || PQstatus(m_connecting) == CONNECTION_BAD) {
        close(false);
        attemptFailed(true);
        return;
    }
    m_stage = Stage::connecting;
    m_bound.start();
    advanceConnect();
}

void PostgresChangeListener::attemptFailed(bool unreachable)
{
    m_missed = true;
    if (!m_running || !unreachable)
        return;
    m_retry.start(m_backoff);
    m_backoff = std::min(m_backoff * 2, longestReconnect);
}

void PostgresChangeListener::watching()
{
    m_bound.stop();
    m_backoff = firstReconnect;
    if (m_missed) {
        m_missed = false;
        emit changed();
    }
}

void PostgresChangeListener::watch(bool forWrite)
{
    pg_conn *conn = m_connecting ? m_connecting : (m_conn ? m_conn->handle() : nullptr);
    const int socket = conn ? PQsocket(conn) : -1;
    if (socket != m_socket) {
        dropNotifiers();
        m_socket = socket;
        if (socket < 0)
            return;
        m_read.reset(new QSocketNotifier(socket, QSocketNotifier::Read));
        m_write.reset(new QSocketNotifier(socket, QSocketNotifier::Write));
        connect(m_read.get(), &QSocketNotifier::activated, this, &PostgresChangeListener::drive);
        connect(m_write.get(), &QSocketNotifier::activated, this, &PostgresChangeListener::drive);
    }
    m_read->setEnabled(!forWrite);
    m_write->setEnabled(forWrite);
}

void PostgresChangeListener::advanceConnect()
{
    switch (PQconnectPoll(m_connecting)) {
    case PGRES_POLLING_READING: watch(false); return;
    case PGRES_POLLING_WRITING: watch(true); return;
    case PGRES_POLLING_FAILED: {
        // Only a server that wasn't there is tried again soon; one that turned the login away
        // (a password, an access rule, its certificate) is asked again at the poll.
        const PgError error = PgConnection::connectionError(m_connecting);
        const bool unreachable = error.kind == PgError::Kind::unreachable;
        if (!unreachable)
            syncLog(QStringLiteral("listening for changes refused: ") + error.message);
        close(false);
        attemptFailed(unreachable);
        return;
    }
    case PGRES_POLLING_OK: break;
    default: return;
    }
    m_conn = PgConnection::adopt(std::exchange(m_connecting, nullptr));
    PQsetnonblocking(m_conn->handle(), 1);
    probe();
}

void PostgresChangeListener::send(Stage stage, const QByteArray &sql, const QList<QByteArray> &params)
{
    pg_conn *conn = m_conn ? m_conn->handle() : nullptr;
    std::vector<const char *> values;
    for (const QByteArray &p : params)
        values.push_back(p.constData());
    if (!conn
        || !PQsendQueryParams(conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0)) {
        fail();
        return;
    }
    m_stage = stage;
    const int flushed = PQflush(conn);
    if (flushed < 0) {
        fail();
        return;
    }
    watch(flushed == 1);
}

void PostgresChangeListener::probe()
{
    send(Stage::probing, "SELECT gen, watched FROM tobu.bell()");
}

void PostgresChangeListener::await()
{
    if (!m_gen) {
        probe();
        return;
    }
    setWatching(true, true);
    send(Stage::awaiting, "SELECT state, gen FROM tobu.await_bell($1::bigint)", {QByteArray::number(*m_gen)});
    if (m_stage == Stage::awaiting)
        watching();
}

void PostgresChangeListener::listenOnChannel()
{
    send(Stage::asking, "SELECT tobu.listen_channel()");
}

void PostgresChangeListener::reprobeLater()
{
    m_reprobe.start(m_reprobeDelay);
    m_reprobeDelay = std::min<std::chrono::milliseconds>(m_reprobeDelay * 2, pollInterval);
}

void PostgresChangeListener::drive()
{
    if (m_stage == Stage::connecting) {
        advanceConnect();
        return;
    }
    if (!m_conn)
        return;
    pg_conn *conn = m_conn->handle();
    const int flushed = PQflush(conn);
    if (flushed < 0 || !PQconsumeInput(conn)) {
        fail();
        return;
    }
    readResults();
    if (m_conn && m_stage != Stage::lent)
        watch(flushed == 1);
}

bool PostgresChangeListener::inStep() const
{
    switch (m_stage) {
    case Stage::probing:
    case Stage::awaiting:
    case Stage::cancelling:
    case Stage::absorbing:
    case Stage::asking:
    case Stage::subscribing:
    case Stage::unlistening: return true;
    default: return false;
    }
}

void PostgresChangeListener::readResults()
{
    while (m_conn && inStep()) {
        pg_conn *conn = m_conn->handle();
        if (PQisBusy(conn))
            break;
        if (PGresult *result = PQgetResult(conn)) {
            // One result per statement; a second (there is none) would replace the first.
            if (m_result)
                PQclear(m_result);
            m_result = result;
            continue;
        }
        // The statement has ended.
        onResult(std::exchange(m_result, nullptr));
    }
    readNotifications();
}

void PostgresChangeListener::readNotifications()
{
    int heard = 0;
    while (m_conn) {
        PGnotify *note = PQnotifies(m_conn->handle());
        if (!note)
            break;
        ++heard;
        PQfreemem(note);
    }
    if (heard > 0)
        emit changed();
}

void PostgresChangeListener::onResult(pg_result *result)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    const bool good = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray sqlState = state ? QByteArray(state) : QByteArray();
    const auto value = [&](int column) {
        return good && PQntuples(result) == 1 ? QByteArray(PQgetvalue(result, 0, column)) : QByteArray();
    };
    const QByteArray first = value(0);
    const QByteArray second = PQnfields(result) > 1 ? value(1) : QByteArray();
    const bool cancelled
        = (m_stage == Stage::cancelling || m_stage == Stage::absorbing) && !good && sqlState == kCancelled;
    if (!good && m_conn && sqlState != kUndefinedFunction && !cancelled)
        syncLog(
            QStringLiteral("listening for changes failed: ")
            + QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn->handle())).trimmed());
    if (result)
        PQclear(result);
    // A statement that failed on a broken connection found no server; one the server refused did.
    const bool broken = !m_conn || PQstatus(m_conn->handle()) != CONNECTION_OK;

    switch (m_stage) {
    case Stage::probing: {
        if (!good && sqlState == kUndefinedFunction) {
            // A server made before bells: its notifications go to the channels only.
            listenOnChannel();
            return;
        }
        if (!good || first.isEmpty()) {
            fail(broken);
            return;
        }
        // A generation heard before stays: waiting on it returns at once when the bell moved since.
        if (!m_gen)
            m_gen = first.toLongLong();
        if (second == "t") {
            m_reprobeDelay = std::chrono::milliseconds(1000);
            if (m_parkWanted)
                handOver();
            else if (m_onChannel)
                send(Stage::unlistening, "UNLISTEN *");
            else
                await();
        } else if (m_onChannel) {
            m_stage = Stage::listening;
            if (m_parkWanted)
                handOver();
            else
                reprobeLater();
        } else if (m_parkWanted) {
            handOver();
        } else {
            listenOnChannel();
        }
        return;
    }
    case Stage::awaiting:
    case Stage::cancelling: {
        const bool cancelling = m_stage == Stage::cancelling;
        if (!good && !cancelled) {
            fail(broken);
            return;
        }
        bool rung = false;
        bool unwatched = false;
        if (good) {
            m_gen = second.toLongLong();
            if (first == "rung") {
                rung = true;
                emit changed();
            } else if (first == "unwatched") {
                // The relay is gone: what rang on the way may have gone unheard.
                unwatched = true;
                setWatching(false, false);
                emit changed();
            }
        }
        if (cancelling) {
            m_cancelRetry.stop();
            m_cancelLanded = cancelled;
            m_stage = Stage::settling;
            settle();
        } else if (m_parkWanted) {
            handOver();
        } else if (unwatched) {
            listenOnChannel();
        } else if (rung) {
            // Waiting again on the generation heard last catches whatever rings meanwhile.
            m_stage = Stage::resting;
            m_rest.start(restAfterRing);
        } else {
            await();
        }
        return;
    }
    case Stage::absorbing: {
        if (!good && !cancelled) {
            fail(broken);
            return;
        }
        handOver();
        return;
    }
    case Stage::asking: {
        if (!good || first.isEmpty()) {
            fail(broken);
            return;
        }
        // The channel's name is quoted, since it goes into the statement's text.
        send(Stage::subscribing, QByteArrayLiteral("LISTEN ") + m_conn->quoteIdentifier(first));
        return;
    }
    case Stage::subscribing: {
        if (!good) {
            fail(broken);
            return;
        }
        m_onChannel = true;
        m_channelSession = PQbackendPID(m_conn->handle());
        m_stage = Stage::listening;
        setWatching(true, false);
        watching();
        if (m_parkWanted)
            handOver();
        else
            reprobeLater();
        return;
    }
    case Stage::unlistening: {
        if (!good) {
            fail(broken);
            return;
        }
        m_onChannel = false;
        if (m_parkWanted)
            handOver();
        else
            await();
        return;
    }
    default: return;
    }
}

void PostgresChangeListener::fail(bool unreachable)
{
    const bool parking
        = m_parkWanted || m_stage == Stage::cancelling || m_stage == Stage::settling || m_stage == Stage::absorbing;
    close(true);
    attemptFailed(unreachable);
    if (parking)
        handOver();
}

void PostgresChangeListener::dropNotifiers()
{
    // Disabled at once, deleted later: one may be dropped from inside its own signal.
    if (m_read)
        m_read->setEnabled(false);
    if (m_write)
        m_write->setEnabled(false);
    m_read.reset();
    m_write.reset();
    m_socket = -1;
}

void PostgresChangeListener::close(bool broken)
{
    // The descriptor closes with the connection below: the notifiers must not watch it after.
    dropNotifiers();
    if (m_connecting) {
        PQfinish(m_connecting);
        m_connecting = nullptr;
    }
    if (m_result) {
        PQclear(m_result);
        m_result = nullptr;
    }
    m_conn.reset();
    m_stage = Stage::idle;
    m_onChannel = false;
    m_parkWanted = false;
    m_rest.stop();
    m_reprobe.stop();
    m_cancelBound.stop();
    m_cancelRetry.stop();
    m_cancelCheck.stop();
    if (isListening()) {
        setWatching(false, false);
        // What changed while the connection was going down went unheard.
        if (broken) {
            m_missed = true;
            emit changed();
        }
    }
}

// ---- Lending ----

std::unique_ptr<PgConnection> PostgresChangeListener::lend()
{
    if (QThread::currentThread() == thread()) {
        // Nothing here can wait for the server's answer to a cancel: the caller connects anew.
        close(false);
        return nullptr;
    }
    std::unique_lock locker(m_lock);
    if (m_gone)
        return nullptr;
    const quint64 before = m_handovers;
    Workers::post(this, [this] { park(); });
    // In short waits: a stop of the owner doesn't wake a condition.
    while (m_handovers == before) {
        if (m_handed.wait_for(locker, std::chrono::milliseconds(10)) == std::cv_status::timeout && m_handovers == before
            && (m_gone || Workers::stopping()))
            return nullptr;
    }
    return std::move(m_handedConn);
}

void PostgresChangeListener::park()
{
    switch (m_stage) {
    case Stage::idle:
    case Stage::resolving:
    case Stage::connecting:
        // The caller makes a connection of its own; one on the way here would be a second.
        ++m_lookup;
        close(false);
        handOver();
        return;
    case Stage::probing:
    case Stage::asking:
    case Stage::subscribing:
    case Stage::unlistening:
        // Handed over when the statement under way has ended.
        m_parkWanted = true;
        return;
    case Stage::awaiting:
        m_cancelsSent = 0;
        m_cancelsMade = std::make_shared<std::atomic<int>>(0);
        m_cancelLanded = false;
        if (!sendCancel()) {
            close(false);
            handOver();
            return;
        }
        m_stage = Stage::cancelling;
        m_cancelBound.start();
        m_cancelRetry.start();
        return;
    case Stage::cancelling:
    case Stage::settling:
    case Stage::absorbing: return;
    case Stage::listening:
    case Stage::resting:
    case Stage::lent: handOver(); return;
    }
}

bool PostgresChangeListener::sendCancel()
{
    PGcancel *cancel = PQgetCancel(m_conn->handle());
    const std::shared_ptr<std::atomic<int>> made = m_cancelsMade;
    // Sent from a thread of the pool: a cancel connects to the server, which takes a while.
    // PQcancel returns once the server has taken it.
    const bool started = cancel && Workers::general().start([cancel, made] {
        char error[256];
        if (!PQcancel(cancel, error, int(sizeof error)))
            syncLog(QStringLiteral("couldn't cancel the wait on the bell: ") + QString::fromUtf8(error).trimmed());
        PQfreeCancel(cancel);
        ++*made;
    });
    if (!started) {
        if (cancel)
            PQfreeCancel(cancel);
        return false;
    }
    ++m_cancelsSent;
    return true;
}

void PostgresChangeListener::settle()
{
    if (m_stage != Stage::settling)
        return;
    // A cancel taken once the wait had ended may still be pending in the server, for whatever
    // statement comes next: once every cancel sent was taken, one statement takes it, unless the
    // only one ended the wait itself.
    if (m_cancelsMade->load() < m_cancelsSent) {
        if (!m_cancelCheck.isActive())
            m_cancelCheck.start();
        return;
    }
    m_cancelCheck.stop();
    m_cancelBound.stop();
    if (m_cancelLanded && m_cancelsSent == 1) {
        handOver();
        return;
    }
    m_cancelBound.start();
    send(Stage::absorbing, "SELECT 1");
}

void PostgresChangeListener::handOver()
{
    m_parkWanted = false;
    m_rest.stop();
    m_reprobe.stop();
    dropNotifiers();
    if (m_conn) {
        // What the channel brought so far is said now; what comes during the calls waits in the
        // connection for the listener to read once it is back.
        readNotifications();
        PQsetnonblocking(m_conn->handle(), 0);
        m_stage = Stage::lent;
    }
    {
        std::lock_guard locker(m_lock);
        m_handedConn = std::move(m_conn);
        ++m_handovers;
    }
    m_handed.notify_all();
}

void PostgresChangeListener::giveBack(std::unique_ptr<PgConnection> conn)
{
    {
        std::lock_guard locker(m_lock);
        if (m_gone)
            return;
        m_givenConn = std::move(conn);
    }
    if (QThread::currentThread() == thread())
        takeGiven();
    else
        Workers::post(this, [this] { takeGiven(); });
}

void PostgresChangeListener::takeGiven()
{
    std::unique_ptr<PgConnection> conn;
    {
        std::lock_guard locker(m_lock);
        conn = std::move(m_givenConn);
    }
    if (!m_running)
        return;
    // One of its own, made meanwhile, gives way to the one the calls used.
    if (m_stage != Stage::lent && (m_conn || m_connecting))
        close(false);
    if (!conn || !conn->isOpen()) {
        // The calls dropped it, or it broke under them: one is made again soon.
        m_stage = Stage::idle;
        setWatching(false, false);
        attemptFailed(true);
        return;
    }
    // An attempt planned when the lent one broke would drop this one for one of its own.
    m_retry.stop();
    // The calls found the session gone and logged in again: the new session never listened on the
    // channel, and what came to the old one since it was lent went unheard. It asks the bell
    // afresh, then listens on the channel again where no relay holds it, and says "changed" once.
    if (m_onChannel && PQbackendPID(conn->handle()) != m_channelSession) {
        m_onChannel = false;
        m_gen.reset();
        m_missed = true;
    }
    m_conn = std::move(conn);
    PQsetnonblocking(m_conn->handle(), 1);
    m_stage = Stage::resting;
    watch(false);
    m_rest.start(restBeforeWatching);
}

void PostgresChangeListener::resume()
{
    if (m_stage != Stage::resting || !m_running)
        return;
    if (m_onChannel) {
        m_stage = Stage::listening;
        readNotifications();
        if (!m_reprobe.isActive())
            reprobeLater();
    } else {
        await();
    }
}
