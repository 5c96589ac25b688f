/*
 * Manages the accounts of a sync server as PostgreSQL login roles, over a connection the caller
 * opened as administrator. Nothing is cached: each call asks the server anew. Being listed, that
 * is being a direct member of the group that may log in and is no superuser, is the gate for
 * changing a password and for reading or wiping data. Names and password verifiers go into role
 * statements quoted, since those take no parameters; other statements get the name as a parameter.
 */
#include "syncserver/SyncServerAccounts.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "syncserver/PgConnection.h"

// One first character and up to 62 more make 63, the length at which PostgreSQL by default cuts
// off identifiers.
bool SyncServerAccounts::isValidName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9_.-]{0,62}$"));
    return pattern.match(name).hasMatch();
}

QByteArray SyncServerAccounts::randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Less the terminating null, 57 characters are left; bounded() excludes its limit, so the
    // index runs from 0 to 56. 24 draws from 57 give about 140 bits.
    constexpr quint32 size = sizeof alphabet - 1;
    QByteArray out;
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 24; ++i)
        out += alphabet[random->bounded(size)];
    return out;
}

// Looks at every role of the server, not just the group's: role names share one namespace, so a
// name held by a superuser or an outside role is taken as well.
Result<bool> SyncServerAccounts::exists(PgConnection &admin, const QString &name)
{
    const PgResult r = admin.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {name.toUtf8()});
    if (!r.ok())
        return Result<bool>::failure(r.error().message);
    return r.rows() > 0;
}

Result<void> SyncServerAccounts::create(PgConnection &admin, const QString &name,
                                        const std::optional<QByteArray> &password)
{
    if (!isValidName(name))
        return Result<void>::failure(
            QStringLiteral("An account name is 1 to 63 lower-case letters, digits, \"_\", \".\" or \"-\", beginning "
                           "with a letter or digit."));
    const auto found = exists(admin, name);
    if (!found)
        return Result<void>::failure(found.error());
    if (*found)
        return Result<void>::failure(QStringLiteral("There is an account named %1 already.").arg(name));
    // IN ROLE puts the new role into the group in the same statement, so it never stands outside
    // the group, where list() wouldn't show it.
    QByteArray sql = "CREATE ROLE " + admin.quoteIdentifier(name.toUtf8()) + " LOGIN IN ROLE "
        + admin.quoteIdentifier(group.toUtf8());
    // Without a password the role is made with none, which differs from an empty one.
    if (password) {
        const auto verifier = admin.passwordVerifier(*password, name.toUtf8());
        if (!verifier)
            return Result<void>::failure(QStringLiteral("Couldn't prepare the password."));
        sql += " PASSWORD " + admin.quoteLiteral(*verifier);
    }
    // A name taken since the check above makes the server refuse the statement, and its message is
    // passed on.
    if (const PgResult made = admin.exec(sql.constData()); !made.ok())
        return Result<void>::failure(made.error().message);
    return {};
}

Result<void> SyncServerAccounts::setPassword(PgConnection &admin, const QString &name, const QByteArray &password)
{
    // ALTER ROLE would work on any role the administrator may change, the superuser included;
    // looking the name up in the list first confines it to accounts.
    const auto names = list(admin);
    if (!names)
        return Result<void>::failure(names.error());
    if (!names->contains(name))
        return Result<void>::failure(noAccountSentence(name));
    const auto verifier = admin.passwordVerifier(password, name.toUtf8());
    if (!verifier)
        return Result<void>::failure(QStringLiteral("Couldn't prepare the password."));
    const QByteArray sql
        = "ALTER ROLE " + admin.quoteIdentifier(name.toUtf8()) + " PASSWORD " + admin.quoteLiteral(*verifier);
    if (const PgResult set = admin.exec(sql.constData()); !set.ok())
        return Result<void>::failure(set.error().message);
    return {};
}

// Only direct membership counts: a role that belongs to the group by way of another group isn't
// listed.
Result<QStringList> SyncServerAccounts::list(PgConnection &admin)
{
    // Membership as it is recorded, not pg_has_role: to that a superuser is a member of every role.
    const PgResult r = admin.exec("SELECT r.rolname FROM pg_roles r WHERE r.rolcanlogin AND NOT r.rolsuper"
                                  " AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                                  " WHERE m.member = r.oid AND g.rolname = $1) ORDER BY r.rolname",
                                  {group.toUtf8()});
    if (!r.ok())
        return Result<QStringList>::failure(r.error().message);
    QStringList names;
    for (int i = 0; i < r.rows(); ++i)
        names << r.text(i, 0);
    return names;
}

QString SyncServerAccounts::noAccountSentence(const QString &name)
{
    return QStringLiteral("There is no account named %1 (tobu sync-server status lists them).").arg(name);
}

namespace {

// Runs a statement that takes the account's name as $1 and yields one row of three counts, in the
// order of Data's fields: zones, records, keys. The name is looked up first, so for an unknown one
// the statement isn't run at all.
Result<SyncServerAccounts::Data> dataCall(PgConnection &admin, const char *sql, const QString &name)
{
    const auto names = SyncServerAccounts::list(admin);
    if (!names)
        return Result<SyncServerAccounts::Data>::failure(names.error());
    if (!names->contains(name))
        return Result<SyncServerAccounts::Data>::failure(SyncServerAccounts::noAccountSentence(name));
    const PgResult r = admin.exec(sql, {name.toUtf8()});
    if (!r.ok())
        return Result<SyncServerAccounts::Data>::failure(r.error().message);
    if (r.rows() != 1)
        return Result<SyncServerAccounts::Data>::failure(QStringLiteral("The sync server gave no answer."));
    return SyncServerAccounts::Data{r.text(0, 0).toLongLong(), r.text(0, 1).toLongLong(), r.text(0, 2).toLongLong()};
}

} // namespace

Result<SyncServerAccounts::Data> SyncServerAccounts::data(PgConnection &admin, const QString &name)
{
    return dataCall(admin, "SELECT zones, records, keys FROM tobu_admin.account_data($1)", name);
}

Result<SyncServerAccounts::Data> SyncServerAccounts::wipe(PgConnection &admin, const QString &name)
{
    // One statement, so the wipe and its record commit together or not at all.
    return dataCall(admin, "SELECT zones, records, keys FROM tobu_admin.wipe_account($1)", name);
}
