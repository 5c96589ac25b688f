#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "notes/NoteChange.h"
#include "platform/Result.h"
#include "sync/SyncActivity.h"

class Database;
class LocalStore;
class SyncController;

// The log of who changed which lines of shared notes, kept in the sync database's "noteChange"
// table: each change sync applies or sends is folded into its author's open stretch of the note
// (the newest row, younger than the merge window) or starts a new row. Rows older than the
// retention go as soon as anything new is recorded; a note that becomes locked loses its rows.
class NoteActivityRecorder
{
public:
    NoteActivityRecorder() = delete;

    static constexpr double mergeWindowSeconds = 600;
    static constexpr double retentionSeconds = 5'184'000; // 60 days
    static inline const QString you = QStringLiteral("You");
    static inline const QString someone = QStringLiteral("Someone");
    // The identity that stands for the user in their own records.
    static inline const QString defaultOwner = QStringLiteral("__defaultOwner__");

    // Makes sync record through here; the saved row is announced on the main thread after the
    // write commits (NoteActivity::post). Any thread, any number of times.
    static void install();
    // What the windows read of people's changes comes from this controller's folders and database.
    static void installPeople(SyncController &controller);

    // Inside the caller's write; fails with the database's error, failing that write.
    static Result<void> record(const SyncActivity::Change &change, Database &db);

    // A note's rows by id or by synced path (either matches), newest first; empty with neither,
    // and when the database can't be read.
    static QList<NoteChange> changes(const std::optional<QUuid> &noteID, const std::optional<QString> &relPath,
                                     LocalStore &store);

    // The field's lines without `removing`, then each of `adding` not yet among them.
    static void mergeLines(QString &field, const QStringList &adding, const QStringList &removing);
};
