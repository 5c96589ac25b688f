#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

#include "platform/Result.h"

class Database;
struct SyncRecord;

// Who the user is to the people they share folders with.
class People
{
public:
    People() = delete;

    // The user's own display name: the name the sync state keeps under "people.myName", else the
    // first word of the system's full name for this user; none when neither has one.
    static Result<std::optional<QString>> myName(Database &db);
    // Keeps a non-empty name as the user's own.
    static Result<void> setMyName(const QString &name, Database &db);
    // Display names by the identity a person has at the server; unreadable state reads as none.
    static Result<QHash<QString, QString>> names(Database &db);
    // Keeps the name for an identity that has none yet: a share's list of people, once learnt,
    // wins over what a record says.
    static Result<void> learnName(const QString &name, const QString &identity, Database &db);
    // The identities that stand for this user in shared folders.
    static Result<QSet<QString>> me(Database &db);
    // What a folder's share says of its people, inside the caller's write: "people" (one line
    // each: their identity, a tab, their name) replaces the names it gives, "me" adds an identity
    // of this user, a non-empty "myName" becomes the user's own name. Fields that hold no text
    // are passed over.
    static Result<void> learn(const SyncRecord &share, Database &db);
};
