#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/Result.h"

class PgConnection;

// The sync server's schema: numbered SQL migrations, shipped with the program, applied in order,
// each once, each in one transaction with the record that it was.
class SyncServerSchema
{
public:
    struct Migration
    {
        int version;
        QString name;
        QByteArray sql;
    };

    // Every migration, in order of its number (the digits that begin its file name).
    static const QList<Migration> &migrations();
    static int latestVersion();

    // The version a database is at: 0 for one never migrated.
    static Result<int> version(PgConnection &conn);
    // Applies what the database lacks, as a superuser; answers the version reached. Two callers
    // at once take turns.
    static Result<int> migrate(PgConnection &admin);
};
