#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "platform/Result.h"

class Database;

// Who changed a note of a shared folder: told inside the sync write that applies a fetched note,
// and inside the one that records a note the server took from this device. The log of people's
// changes to to-do lines hooks in with setRecorder; until it does, nothing is kept.
class SyncActivity
{
public:
    SyncActivity() = delete;

    struct Change
    {
        QUuid noteID;
        QString relPath;
        QString zone;
        QString before;
        QString after;
        std::optional<QString> by; // the author's identity at the server
        std::optional<QString> byName; // the author's display name, as the record gave it
        bool mine = false; // this user's own change, sent from here
    };
    using Recorder = std::function<Result<void>(const Change &change, Database &db)>;

    // Set once, before the first pass.
    static void setRecorder(Recorder recorder);
    // Nothing for the user's own main zone, nor for a change of nobody known; otherwise the
    // recorder's outcome, which the caller's write shares.
    static Result<void> record(const Change &change, Database &db);
};
