#include "sync/PostgresChangeListener.h"

#include <QSocketNotifier>
#include <libpq-fe.h>

#include "sync/SyncLog.h"

PostgresChangeListener::PostgresChangeListener(std::function<PgParams()> params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
{
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &PostgresChangeListener::poll);
}

PostgresChangeListener::~PostgresChangeListener()
{
    stop();
}

void PostgresChangeListener::setPollInterval(std::chrono::milliseconds interval)
{
    m_poll.setInterval(interval);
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
    close(false);
}

void PostgresChangeListener::poll()
{
    if (m_stage == Stage::listening)
        return;
    emit changed();
    if (m_stage == Stage::idle)
        connectNow();
}

void PostgresChangeListener::connectNow()
{
    close(false);
    const PgParams params = m_params();
    const auto [keys, values] = PgConnection::keywordArrays(params);
    m_conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        close(false);
        return;
    }
    m_stage = Stage::connecting;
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
    case PGRES_POLLING_FAILED: close(false); return;
    case PGRES_POLLING_OK: break;
    default: return;
    }
    PQsetnonblocking(m_conn, 1);
    m_stage = Stage::askingChannel;
    if (!PQsendQueryParams(m_conn, "SELECT tobu.listen_channel()", 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        close(true);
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
            return;
        }
        if (m_stage == Stage::subscribing) {
            while (PGresult *rest = PQgetResult(m_conn))
                PQclear(rest);
            m_stage = Stage::listening;
            emit listeningChanged(true);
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
