#pragma once

#include <QString>
#include <optional>

#include "platform/Result.h"

class Database;

// Who the user is to the people they share folders with.
class People
{
public:
    People() = delete;

    // The user's own display name: the name the sync state keeps under "people.myName", else the
    // first word of the system's full name for this user; none when neither has one.
    static Result<std::optional<QString>> myName(Database &db);
};
