#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Result.h"

class PgConnection;

// The accounts of a sync server: login roles in the group "tobu_users". Made by a superuser.
class SyncServerAccounts
{
public:
    static inline const QString group = QStringLiteral("tobu_users");

    // Lower-case letters, digits, "_", "." and "-", beginning with a letter or digit, at most 63:
    // a name that zone strings and the server's own rules can carry as it is.
    static bool isValidName(const QString &name);
    // 24 characters from the system's random source, none that reads like another.
    static QByteArray randomPassword();

    // Makes the account. With a password, the server keeps only its SCRAM-SHA-256 verifier (the
    // password never reaches it); without one it can log in only as the rules for the socket allow.
    static Result<void> create(PgConnection &admin, const QString &name, const std::optional<QByteArray> &password);
    static Result<bool> exists(PgConnection &admin, const QString &name);
    // A new password for an account of the group (the server keeps only its verifier); the
    // superuser and roles outside the group are refused.
    static Result<void> setPassword(PgConnection &admin, const QString &name, const QByteArray &password);
    // Every account, by name: the group's members that log in, the superuser never among them.
    static Result<QStringList> list(PgConnection &admin);

    // What an account keeps on the server: its zones, the records standing in them, and keys
    // (its key pair, its zones' keys and the keys others gave it).
    struct Data
    {
        qint64 zones = 0;
        qint64 records = 0;
        qint64 keys = 0;
    };
    static Result<Data> data(PgConnection &admin, const QString &name);
    // Deletes all of it and records that the account's data was wiped, so that its computers
    // stop syncing at their next fetch; answers what went. An unknown name removes nothing.
    static Result<Data> wipe(PgConnection &admin, const QString &name);
    static QString noAccountSentence(const QString &name);
};
