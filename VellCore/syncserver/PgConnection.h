#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

// What went wrong on the way to a PostgreSQL server or in it.
struct PgError
{
    enum class Kind {
        server, // the server answered with an error: `sqlState` says which
        unreachable, // no server answered, or the connection broke
        refused, // the server turned the login away: account, password or access rule
        untrusted, // the server's certificate didn't check out
    };
    Kind kind = Kind::server;
    QString sqlState;
    QString message;

    bool isServer(const char *state) const { return kind == Kind::server && sqlState == QLatin1String(state); }
};

// The rows of one statement, every value as text; or the error the statement ended with.
class PgResult
{
public:
    explicit PgResult(PgError error);
    explicit PgResult(pg_result *result); // takes it over
    PgResult(PgResult &&) noexcept;
    PgResult &operator=(PgResult &&) noexcept;
    ~PgResult();

    bool ok() const { return !m_error; }
    const PgError &error() const { return *m_error; }

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // The value as the server wrote it: UTF-8 text.
    QByteArrayView raw(int row, int column) const;
    QString text(int row, int column) const;

private:
    pg_result *m_result = nullptr;
    std::optional<PgError> m_error;
};

// libpq's connection parameters, keyword and value, in memory only: a password among them is
// never written anywhere.
using PgParams = QList<std::pair<QByteArray, QByteArray>>;

// One connection to a PostgreSQL server, used by one thread at a time. Statements carry outside
// values only as parameters.
class PgConnection
{
public:
    // Connects with the keywords given; libpq's environment variables fill in only keywords left
    // out, so callers give every one that decides where and how (the TLS mode among them).
    static std::unique_ptr<PgConnection> open(const PgParams &params, PgError *error);
    // Takes over a connection made without blocking (PQconnectStartParams) once it is made.
    static std::unique_ptr<PgConnection> adopt(pg_conn *conn);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // One statement with text parameters (none stands for NULL).
    PgResult exec(const char *sql, const QList<std::optional<QByteArray>> &params = {});
    // Several statements in one string without parameters, such as a migration file.
    PgResult script(const QByteArray &sql);

    // False once the connection broke; it is then of no more use.
    bool isOpen() const;
    // Whether the server is still at the other end of an idle connection, as far as can be told
    // without waiting: one that went away meanwhile (stopped, killed) has closed its end. A
    // connection found gone is of no more use.
    bool isStillThere();
    // The server's name for the account logged in.
    QString account() const;

    // An identifier quoted for SQL text, for the statements that take no parameters (roles,
    // LISTEN).
    QByteArray quoteIdentifier(const QByteArray &name) const;
    QByteArray quoteLiteral(const QByteArray &text) const;
    // The SCRAM-SHA-256 verifier of a password for an account: what the server stores in place
    // of the password, so the password itself never reaches the server or its logs.
    std::optional<QByteArray> passwordVerifier(const QByteArray &password, const QByteArray &account) const;

    pg_conn *handle() const { return m_conn; }

    // The error of a connection that failed or broke, sorted by what a caller can do about it.
    static PgError connectionError(pg_conn *conn);
    // The error of a failed statement.
    static PgError resultError(pg_conn *conn, pg_result *result);
    // The parameters as libpq's two arrays, ending in nulls; valid while `params` lives.
    static std::pair<std::vector<const char *>, std::vector<const char *>> keywordArrays(const PgParams &params);

private:
    explicit PgConnection(pg_conn *conn) : m_conn(conn) { }
    pg_conn *m_conn;
};
