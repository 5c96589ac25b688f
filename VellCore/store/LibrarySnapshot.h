#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "notes/Note.h"

class BodyLoader;

// What a folder library looked like when it was last saved: every clean note's derived fields
// without its text, and the folder list. Read at the next opening so the list shows at once.
//
// The file is one CBOR map {"version", "root", "folders", "notes"}; each entry of "notes" is a
// byte string holding one note's CBOR-encoded snapshot record, so that entries are encoded and
// decoded in parallel and an unchanged note's entry is reused from the previous write.
class LibrarySnapshot
{
public:
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    QString root; // the library folder, standardized
    QStringList folders; // sorted
    QList<Note::Snapshot> notes;

    // Snapshots/<64-bit FNV-1a of the standardized folder path, lower-case hex>.cbor in the
    // application's folder.
    static QString fileURL(const QString &folder);
    static quint64 fnv1a(const QByteArray &bytes);

    QByteArray encode() const;
    static std::optional<LibrarySnapshot> decode(const QByteArray &bytes);

    // Writes atomically; failures are silent (the next opening scans in full).
    static void write(const LibrarySnapshot &snapshot, const QString &folder);
    // The snapshot of the folder when it is there, decodes, has the current version and was
    // written for this very folder.
    static std::optional<LibrarySnapshot> read(const QString &folder);

    // The store's path: the snapshot of `notes` (those in `skip` left out), built and written on
    // the calling thread.
    static void writeLibrary(const QList<Note> &notes, const QSet<QUuid> &skip, QStringList folders,
                             const QString &folder);
    // The store's reading path: the listed notes, their texts left in `loader`.
    struct Listed
    {
        QList<Note> notes;
        QStringList folders;
    };
    // When `first` is given and the library is larger than `firstBatch`, it gets the most recently
    // modified notes before the rest is decoded (on the calling thread), so they can be shown at
    // once; the full list that follows holds those very notes again.
    static constexpr qsizetype firstBatch = 400;
    static std::optional<Listed> readLibrary(const QString &folder, const std::shared_ptr<BodyLoader> &loader,
                                             const std::function<void(const Listed &first)> &first = {});
};
