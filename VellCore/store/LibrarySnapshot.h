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

    // The built-in library's snapshot, named and checked as a folder's with the library's file in
    // place of the folder: its notes' fields without their texts, and beside them what the one
    // file holds of each note (flags and where its text lies) and which file that was.
    struct BuiltInFile
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        friend bool operator==(const BuiltInFile &, const BuiltInFile &) = default;
        // The file at `path` as it is now; none when there is none.
        static std::optional<BuiltInFile> at(const QString &path);
        // The open file's.
        static std::optional<BuiltInFile> of(int descriptor);
    };
    struct BuiltInRow
    {
        qint64 textAt = -1;
        qint64 textLength = 0;
        bool escaped = false;
        bool pinned = false;
        bool archived = false;
        bool trashed = false;
    };
    // `rows`: one for each of `notes`, in order; the file the rows lie in.
    static void writeBuiltIn(const QList<Note> &notes, const QList<BuiltInRow> &rows, const BuiltInFile &file,
                             const QString &libraryFile);
    struct ListedBuiltIn
    {
        QList<Note> notes;
        QList<BuiltInRow> rows; // one for each note
    };
    // The snapshot when it was written for the library's file as `file` describes it: the notes
    // with their flags, their texts left in `loader` (which reads them where `rows` places them).
    static std::optional<ListedBuiltIn> readBuiltIn(const QString &libraryFile, const BuiltInFile &file,
                                                    const std::shared_ptr<BodyLoader> &loader,
                                                    const std::function<void(const ListedBuiltIn &first)> &first = {});

    // How many notes the built-in library's file holds, when its snapshot was written for it as it
    // is now; none otherwise. Reads the snapshot's lead only.
    static std::optional<qsizetype> builtInNotes(const QString &libraryFile);

private:
    static void writeEntries(const QList<Note> &notes, const QSet<QUuid> &skip, QStringList folders,
                             const QString &folder, const std::optional<QByteArray> &builtIn);
    static std::optional<Listed>
    readEntries(const QString &folder, const std::function<bool(const std::optional<QByteArrayView> &builtIn)> &accept,
                const std::function<Note(const Note::Snapshot &, qsizetype)> &makeNote,
                const std::function<void(const Listed &first)> &first);
};
