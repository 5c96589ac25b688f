/*
 * Wraps libpq connections and query results in owning C++ objects and sorts failures into kinds
 * that a caller can act on. A connection comes from open(), or from adopt() when the libpq handle
 * already exists, and is closed by the destructor. Statements run through exec() or script(),
 * whose PgResult holds either libpq's result or an error, never both. Errors are read out of
 * libpq's objects before those are freed, as their texts live inside them.
 */
#include "syncserver/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

namespace {

// Replaces libpq's default notice processor, which prints to stderr.
void ignoreNotice(void *, const char *) { }

// libpq ends its messages with a newline, which trimmed() takes off.
QString errorText(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

} // namespace

PgResult::PgResult(PgError error) : m_error(std::move(error)) { }

PgResult::PgResult(pg_result *result) : m_result(result) { }

// The source is left with a null result, so only one of the two destructors frees it.
PgResult::PgResult(PgResult &&other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
    , m_error(std::move(other.m_error))
{ }

PgResult &PgResult::operator=(PgResult &&other) noexcept
{
    // Without this check a self-assignment would free the result and then go on holding the freed
    // pointer.
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
        m_error = std::move(other.m_error);
    }
    return *this;
}

PgResult::~PgResult()
{
    PQclear(m_result);
}

// An error counts as no rows, so a loop over the rows doesn't tell a failed query from an empty
// answer.
int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int PgResult::columns() const
{
    return m_result ? PQnfields(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return !m_result || PQgetisnull(m_result, row, column);
}

// The view points into the libpq result, so it must not outlive this PgResult or an assignment to
// it.
QByteArrayView PgResult::raw(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// SQL NULL and an empty string both come out empty here; isNull() tells them apart.
QString PgResult::text(int row, int column) const
{
    const QByteArrayView v = raw(row, column);
    return QString::fromUtf8(v.data(), v.size());
}

// The pointers borrow from `params`, which must stay alive and unchanged while the arrays are in
// use. Two parameters give two arrays of three entries each.
std::pair<std::vector<const char *>, std::vector<const char *>> PgConnection::keywordArrays(const PgParams &params)
{
    std::vector<const char *> keys;
    std::vector<const char *> values;
    for (const auto &[key, value] : params) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    // libpq finds the end of the keywords by this null, as it is given no count.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return {std::move(keys), std::move(values)};
}

std::unique_ptr<PgConnection> PgConnection::open(const PgParams &params, PgError *error)
{
    const auto [keys, values] = keywordArrays(params);
    // The handle is null only when libpq couldn't allocate it; a failed connection still returns
    // one, which holds the message and has to be freed with PQfinish.
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn) {
        if (error)
            *error = PgError{PgError::Kind::unreachable, {}, QStringLiteral("out of memory")};
        return nullptr;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        if (error)
            *error = connectionError(conn);
        PQfinish(conn);
        return nullptr;
    }
    return adopt(conn);
}

// Takes ownership of `conn`: the caller must not finish it afterwards.
std::unique_ptr<PgConnection> PgConnection::adopt(pg_conn *conn)
{
    // The server's notices (a table that already exists, and the like) are no one's business here.
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    return std::unique_ptr<PgConnection>(new PgConnection(conn));
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

PgError PgConnection::connectionError(pg_conn *conn)
{
    const QString message = errorText(PQerrorMessage(conn));
    if (PQconnectionNeedsPassword(conn))
        return {PgError::Kind::refused, {}, message};
    // libpq has no codes for a failed connection, only its text (and the server's, in the server's
    // language: a server that doesn't speak English is taken as unreachable, and tried again).
    static const char *const refusals[] = {
        "authentication failed", "no pg_hba.conf entry",           "pg_hba.conf rejects",
        "does not exist",        "permission denied for database", "not permitted to log in",
    };
    // Only what says the server couldn't be verified: a TLS connection that breaks on the way
    // (its messages name SSL too) is a network failure, to be tried again.
    static const char *const distrust[] = {"certificate", "does not match host name", "server does not support SSL"};
    // Distrust is looked for before refusal because a message can match both: a root certificate
    // file that "does not exist" is untrusted, not refused.
    for (const char *d : distrust)
        if (message.contains(QLatin1String(d)))
            return {PgError::Kind::untrusted, {}, message};
    for (const char *r : refusals)
        if (message.contains(QLatin1String(r)))
            return {PgError::Kind::refused, {}, message};
    return {PgError::Kind::unreachable, {}, message};
}

// Must run before `result` is cleared, since the state points into it. An error that libpq raised
// itself carries no SQLSTATE and counts as unreachable. For example, 57P01 (the server is shutting
// down) gives unreachable, while 23505 (a duplicate key) gives server.
PgError PgConnection::resultError(pg_conn *conn, pg_result *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString message = errorText(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    if (PQstatus(conn) != CONNECTION_OK || !state)
        return {PgError::Kind::unreachable, {}, message};
    const QString sqlState = QString::fromLatin1(state);
    // A lost connection or a server going down: the statement may be tried again later.
    if (sqlState.startsWith(QLatin1String("08")) || sqlState.startsWith(QLatin1String("57P")))
        return {PgError::Kind::unreachable, sqlState, message};
    return {PgError::Kind::server, sqlState, message};
}

// Runs a single statement, with `params` filling $1, $2 and so on; nullopt is sent as SQL NULL.
// Values go as text without lengths, so each ends at its first zero byte, and binary data has to
// be encoded beforehand. The server infers the parameter types.
PgResult PgConnection::exec(const char *sql, const QList<std::optional<QByteArray>> &params)
{
    std::vector<const char *> values;
    values.reserve(size_t(params.size()));
    for (const auto &p : params)
        values.push_back(p ? p->constData() : nullptr);
    PGresult *result = PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return PgResult(result);
    PgError error = resultError(m_conn, result);
    PQclear(result);
    return PgResult(std::move(error));
}

// Takes several statements separated by semicolons, which exec() can't. Without transaction
// commands of their own they run as one transaction, so a failure undoes those before it. Only the
// last statement's result comes back.
PgResult PgConnection::script(const QByteArray &sql)
{
    PGresult *result = PQexec(m_conn, sql.constData());
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // Text with no statement in it, such as only comments, counts as success.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return PgResult(result);
    PgError error = resultError(m_conn, result);
    PQclear(result);
    return PgResult(std::move(error));
}

// Tells only what libpq last noticed: an idle connection whose server has gone still looks open.
// isStillThere() asks the socket.
bool PgConnection::isOpen() const
{
    return PQstatus(m_conn) == CONNECTION_OK;
}

bool PgConnection::isStillThere()
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    // An idle connection has nothing to read: the end of the stream (and, before it, the server's
    // farewell) is what a server that went away leaves. Anything else that came is read.
    pollfd waiting{PQsocket(m_conn), POLLIN | POLLRDHUP, 0};
    // The zero timeout keeps this from blocking. With nothing waiting, the connection is taken as
    // alive.
    if (::poll(&waiting, 1, 0) <= 0)
        return true;
    // Checked before reading, because a server's farewell can be waiting along with the hangup.
    if (waiting.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return false;
    // Reading takes in what an idle connection may be sent, such as a notice, so that it isn't
    // found waiting at the next call.
    return PQconsumeInput(m_conn) == 1 && PQstatus(m_conn) == CONNECTION_OK;
}

QString PgConnection::account() const
{
    return QString::fromUtf8(PQuser(m_conn));
}

// The quotes are part of the answer, and quotes inside are doubled: a"b becomes "a""b". Empty when
// libpq can't quote the name, for instance on invalid encoding, so check before building SQL with
// it.
QByteArray PgConnection::quoteIdentifier(const QByteArray &name) const
{
    char *quoted = PQescapeIdentifier(m_conn, name.constData(), size_t(name.size()));
    if (!quoted)
        return {};
    const QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

// As quoteIdentifier(), but for a string value: it's becomes 'it''s', outer quotes included.
QByteArray PgConnection::quoteLiteral(const QByteArray &text) const
{
    char *quoted = PQescapeLiteral(m_conn, text.constData(), size_t(text.size()));
    if (!quoted)
        return {};
    const QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

// The hash is computed on this side, so a statement that sets the password can carry the verifier
// instead of the plain text. The salt is random, so the same password gives a different verifier
// each time. Answers nullopt when libpq fails.
std::optional<QByteArray> PgConnection::passwordVerifier(const QByteArray &password, const QByteArray &account) const
{
    char *verifier = PQencryptPasswordConn(m_conn, password.constData(), account.constData(), "scram-sha-256");
    if (!verifier)
        return std::nullopt;
    const QByteArray out(verifier);
    PQfreemem(verifier);
    return out;
}
