/*
 * Brings a database up to date from numbered SQL scripts in the program's resources and records
 * those it applied. migrations() loads and sorts them once; migrate() takes a lock, makes the
 * record table when missing, asks version() where the database stands and applies the higher
 * numbers in order. The lock belongs to the session, so every way out after taking it has to
 * unlock.
 */
#include "syncserver/SyncServerSchema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "syncserver/PgConnection.h"

namespace {

// Taken for the whole of a migration run, so that two runs on one database take turns.
constexpr const char *kLockKey = "744f4255";

// Runs at every migrate(), so each statement has to be repeatable.
const char kRecordTable[] = "CREATE SCHEMA IF NOT EXISTS tobu_meta;"
                            "REVOKE ALL ON SCHEMA tobu_meta FROM PUBLIC;"
                            "CREATE TABLE IF NOT EXISTS tobu_meta.migrations ("
                            " version integer PRIMARY KEY,"
                            " name text NOT NULL,"
                            " applied_at timestamptz NOT NULL DEFAULT now())";

} // namespace

const QList<SyncServerSchema::Migration> &SyncServerSchema::migrations()
{
    static const QList<Migration> all = [] {
        QList<Migration> out;
        const QDir dir(QStringLiteral(":/syncserver"));
        static const QRegularExpression numbered(QStringLiteral("^(\\d+)-.*\\.sql$"));
        for (const QString &file : dir.entryList(QDir::Files)) {
            const auto match = numbered.match(file);
            if (!match.hasMatch())
                continue;
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            out.append({match.captured(1).toInt(), file, f.readAll()});
        }
        // Sorted by number because the folder lists by name, where "10-b.sql" comes before
        // "9-a.sql". latestVersion() and migrate() rely on this order.
        std::sort(out.begin(), out.end(), [](const Migration &a, const Migration &b) { return a.version < b.version; });
        return out;
    }();
    return all;
}

int SyncServerSchema::latestVersion()
{
    return migrations().isEmpty() ? 0 : migrations().last().version;
}

Result<int> SyncServerSchema::version(PgConnection &conn)
{
    // to_regclass() answers null for a missing table instead of failing, so a database never
    // migrated is version 0 and not an error.
    const PgResult exists = conn.exec("SELECT to_regclass('tobu_meta.migrations') IS NOT NULL");
    if (!exists.ok())
        return Result<int>::failure(exists.error().message);
    if (exists.raw(0, 0) != "t")
        return 0;
    const PgResult r = conn.exec("SELECT coalesce(max(version), 0) FROM tobu_meta.migrations");
    if (!r.ok())
        return Result<int>::failure(r.error().message);
    return r.text(0, 0).toInt();
}

Result<int> SyncServerSchema::migrate(PgConnection &admin)
{
    const auto failed = [](const QString &what, const PgError &e) {
        return Result<int>::failure(what + QStringLiteral(": ") + e.message);
    };
    // A session lock, not a transaction's: it outlasts the COMMIT or ROLLBACK of each migration. A
    // second run waits here until the first unlocks.
    if (const PgResult lock = admin.exec("SELECT pg_advisory_lock(('x' || $1)::bit(32)::integer)", {kLockKey});
        !lock.ok())
        return failed(QStringLiteral("Couldn't take the migration lock"), lock.error());
    // Lets go of every advisory lock the session holds, including any the caller took on this
    // connection before.
    const auto unlock = [&] {
        (void)admin.exec("SELECT pg_advisory_unlock_all()");
    };

    if (const PgResult made = admin.script(kRecordTable); !made.ok()) {
        unlock();
        return failed(QStringLiteral("Couldn't make the migrations table"), made.error());
    }
    const Result<int> current = version(admin);
    if (!current) {
        unlock();
        return current;
    }
    int reached = *current;
    for (const Migration &m : migrations()) {
        // Compared with the highest version, not with each record: at version 5, a script numbered
        // 4 that is added later is skipped. Of two scripts with one number, just the first is
        // applied.
        if (m.version <= reached)
            continue;
        // The migration and its record commit together or not at all.
        if (const PgResult begun = admin.exec("BEGIN"); !begun.ok()) {
            unlock();
            return failed(m.name, begun.error());
        }
        // The script runs inside the open transaction, so it must not commit by itself, or the
        // ROLLBACK below couldn't undo it.
        PgResult applied = admin.script(m.sql);
        if (applied.ok())
            applied = admin.exec("INSERT INTO tobu_meta.migrations (version, name) VALUES ($1::integer, $2)",
                                 {QByteArray::number(m.version), m.name.toUtf8()});
        if (applied.ok())
            applied = admin.exec("COMMIT");
        // Earlier migrations stay committed: if 3 fails after 1 and 2, the database stays at 2 and
        // the next run begins with 3.
        if (!applied.ok()) {
            (void)admin.exec("ROLLBACK");
            unlock();
            return failed(QStringLiteral("Migration ") + m.name, applied.error());
        }
        reached = m.version;
    }
    unlock();
    return reached;
}
