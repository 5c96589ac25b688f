#pragma once

#include <QString>
#include <optional>

#include "sync/SyncRecord.h"

// The checks an incoming record passes before anything of it is applied: a kind this program
// knows, a name of that kind (with a UUID where the kind names a note), and every field it
// knows of the kind a reader accepts for it. A record that fails is refused whole: a note whose
// text came as a number must not be applied as an empty note.
class SyncRecordFormat
{
public:
    SyncRecordFormat() = delete;

    // Why the record must be refused; none when it may be applied.
    static std::optional<QString> refusal(const SyncRecord &record);
    // Whether the record may be applied; a refusal is written to the sync log with its reason.
    static bool accept(const SyncRecord &record);
};
