#include "sync/PostgresChangeListener.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QSocketNotifier>
#include <libpq-fe.h>

#include "platform/Workers.h"
#include "sync/SyncLog.h"

namespace {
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

PostgresChangeListener::PostgresChangeListener(std::function<PgParams()> params, QObject *parent)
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
        if (m_stage == Stage::listening)
            return;
        close(false);
        attemptFailed(true);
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

void PostgresChangeListener::setPollInterval(std::chrono::milliseconds interval)
{
    m_poll.setInterval(interval);
}

std::optional<std::chrono::milliseconds> PostgresChangeListener::nextAttempt() const
{
    if (!m_retry.isActive())
        return std::nullopt;
    return m_retry.intervalAsDuration();
}

void PostgresChangeListener::start()
{
    if (m_running)
        return;
    m_running = true;
    m_poll.start();
    connectNow();
}

void PostgresChangeListener::stop()
{
    m_running = false;
    m_poll.stop();
    m_retry.stop();
    ++m_lookup; // a lookup under way is answered to no one
    close(false);
}

void PostgresChangeListener::poll()
{
    if (m_stage == Stage::listening)
        return;
    emit changed();
    // A server that turned the login away is asked again here; one that can't be reached is
    // tried on the back-off already.
    if (m_stage == Stage::idle && !m_retry.isActive())
        connectNow();
}

void PostgresChangeListener::connectNow()
{
    close(false);
    m_retry.stop();
    if (!m_running)
        return;
    PgParams params = m_params();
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
    m_conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        close(false);
        attemptFailed(true);
        return;
    }
    m_stage = Stage::connecting;
    m_bound.start();
    advanceConnect();
}

void PostgresChangeListener::watch(bool forWrite)
{
    const int socket = PQsocket(m_conn);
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
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING: watch(false); return;
    case PGRES_POLLING_WRITING: watch(true); return;
    case PGRES_POLLING_FAILED: {
        // Only a server that wasn't there is tried again soon; one that turned the login away
        // (a password, an access rule, its certificate) is asked again at the poll.
        const PgError error = PgConnection::connectionError(m_conn);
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
    PQsetnonblocking(m_conn, 1);
    m_stage = Stage::askingChannel;
    if (!PQsendQueryParams(m_conn, "SELECT tobu.listen_channel()", 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        close(true);
        attemptFailed(true);
        return;
    }
    PQflush(m_conn);
    watch(false);
}

void PostgresChangeListener::drive()
{
    if (!m_conn)
        return;
    if (m_stage == Stage::connecting) {
        advanceConnect();
        return;
    }
    if (PQflush(m_conn) < 0 || !PQconsumeInput(m_conn)) {
        close(true);
        attemptFailed(true);
        return;
    }
    readResults();
}

void PostgresChangeListener::readResults()
{
    while (m_conn && !PQisBusy(m_conn)) {
        PGresult *result = PQgetResult(m_conn);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result);
        const bool good = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        if (good && m_stage == Stage::askingChannel && PQntuples(result) == 1) {
            const QByteArray channel(PQgetvalue(result, 0, 0));
            PQclear(result);
            while (PGresult *rest = PQgetResult(m_conn))
                PQclear(rest);
            // The channel's name is quoted, since it goes into the statement's text.
            char *quoted = PQescapeIdentifier(m_conn, channel.constData(), size_t(channel.size()));
            const QByteArray listen = QByteArrayLiteral("LISTEN ") + (quoted ? quoted : "");
            PQfreemem(quoted);
            m_stage = Stage::subscribing;
            if (channel.isEmpty() || !PQsendQuery(m_conn, listen.constData())) {
                close(true);
                attemptFailed(false);
                return;
            }
            PQflush(m_conn);
            continue;
        }
        PQclear(result);
        if (!good) {
            syncLog(QStringLiteral("listening for changes failed: ")
                    + QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
            close(false);
            attemptFailed(false);
            return;
        }
        if (m_stage == Stage::subscribing) {
            while (PGresult *rest = PQgetResult(m_conn))
                PQclear(rest);
            m_stage = Stage::listening;
            m_bound.stop();
            m_backoff = firstReconnect;
            emit listeningChanged(true);
            if (m_missed) {
                m_missed = false;
                emit changed();
            }
        }
    }
    int heard = 0;
    while (m_conn) {
        PGnotify *note = PQnotifies(m_conn);
        if (!note)
            break;
        ++heard;
        PQfreemem(note);
    }
    if (heard > 0)
        emit changed();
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
}

void PostgresChangeListener::close(bool broken)
{
    const bool wasListening = m_stage == Stage::listening;
    m_bound.stop();
    // The descriptor closes with the connection below: the notifiers must not watch it after.
    dropNotifiers();
    m_socket = -1;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_stage = Stage::idle;
    if (wasListening) {
        emit listeningChanged(false);
        // What changed while the connection was going down went unheard.
        if (broken)
            emit changed();
    }
}

void PostgresChangeListener::attemptFailed(bool unreachable)
{
    m_missed = true;
    if (!m_running || !unreachable)
        return;
    m_retry.start(m_backoff);
    m_backoff = std::min(m_backoff * 2, longestReconnect);
}
