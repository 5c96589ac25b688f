#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "platform/Result.h"
#include "sync/SyncNaming.h"

class Database;
struct StoredNote;
struct SyncRecord;

// Turns fetched records into rows of the sync database, each inside the write that applies the
// whole batch. What it needs to know of this computer: its name (for the titles of the copies
// it keeps of refused notes) and the folder that holds attachment files (none: attachments are
// left alone); and how the transport names pictures, to know a picture's record by its name.
struct Applier
{
    Applier(QString deviceName, std::optional<QString> root, SyncNaming names = {})
        : device(std::move(deviceName))
        , attachmentRoot(std::move(root))
        , naming(std::move(names))
    { }

    QString device;
    std::optional<QString> attachmentRoot;
    SyncNaming naming;

    // A note: created, replaced by the server's version, or merged three ways with unsent local
    // edits. `zonePath` is the note's path inside its shared folder as the record gave it.
    Result<void> applyNote(const SyncRecord &record, const QUuid &id, const std::optional<QString> &zonePath,
                           Database &db) const;
    // The record's path, dates, trash flag and title into the row.
    static void applyNoteFields(const SyncRecord &record, StoredNote &note);
    // A note's pin and favourite: each flag goes the way of its later change.
    Result<void> applyNoteMeta(const SyncRecord &record, const QUuid &noteID, Database &db) const;
    // A setting: the server's value, unless an unsent local one is newer.
    Result<void> applySetting(const SyncRecord &record, const QString &key, Database &db) const;
    // An attachment: its file written when this computer lacks those bytes, and its row.
    Result<void> applyAttachment(const SyncRecord &record, Database &db) const;

    // For a record whose row is gone here: whether a deletion waiting here was made of this very
    // version, so the record is passed over and the deletion still goes. A deletion of an older
    // version is dropped, since the record changed at the server after it.
    static Result<bool> deletionStands(const SyncRecord &record, Database &db);

    // A folder's share: its row made when missing, its permission and people taken.
    Result<void> applyShare(const SyncRecord &record, Database &db) const;
    // A note or attachment record with its path placed in the library (a shared zone's path put
    // under its folder's mount); none when it can't be placed. A zone without a folder gets a
    // placeholder folder.
    Result<std::optional<SyncRecord>> mountedRecord(const SyncRecord &record, Database &db) const;
    // A shared folder's entry: its row made, or moved to the record's mount unless an unsent
    // local change is newer.
    Result<void> applySharedFolder(const SyncRecord &record, Database &db) const;
};
