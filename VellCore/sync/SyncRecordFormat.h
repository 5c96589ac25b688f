#pragma once

#include <QString>
#include <optional>

#include "sync/SyncRecord.h"

// The checks an incoming record passes before anything of it is applied: a kind this program
// knows, a name of that kind (with a UUID where the kind names a note), every field it knows of
// the kind a reader accepts for it, sizes within bounds, and paths that stay inside the library.
// A record that fails is refused whole: a note whose text came as a number must not be applied
// as an empty note.
class SyncRecordFormat
{
public:
    SyncRecordFormat() = delete;

    // The longest record name and zone text taken from a server, in characters.
    static constexpr qsizetype maxNameLength = 1024;
    // The longest path or mount, in characters.
    static constexpr qsizetype maxPathLength = 4096;
    // The most bytes of one text (as UTF-8) or one file a record may carry: as much as a note
    // file may hold.
    static qint64 maxValueBytes();

    // Whether a path from a record names a place inside the library: empty (the library itself),
    // or an InsidePath in its normal form.
    static bool isInsidePath(const QString &path);

    // Why the record must be refused; none when it may be applied.
    static std::optional<QString> refusal(const SyncRecord &record);
    // Whether the record may be applied; a refusal is written to the sync log with its reason.
    static bool accept(const SyncRecord &record);
};
