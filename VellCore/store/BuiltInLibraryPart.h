#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "platform/Result.h"
#include "store/BuiltInTexts.h"
#include "store/LibrarySnapshot.h"

class BodyLoader;
class Note;
class NoteStore;
class WorkerPool;

// The built-in library's side of the store: reading its one file into notes that keep their
// fields and leave their texts where they lie in the file, writing the file again (copying the
// texts that didn't change), its launch snapshot, and a damaged file set aside. The application's
// store reads the file on a worker while the window shows the notes of the launch snapshot (or the
// newest notes read first); a store of its own (a test's, a tool's) reads it before opening returns.
class BuiltInLibraryPart
{
public:
    explicit BuiltInLibraryPart(NoteStore &store);
    // Waits for a read under way.
    ~BuiltInLibraryPart();
    BuiltInLibraryPart(const BuiltInLibraryPart &) = delete;
    BuiltInLibraryPart &operator=(const BuiltInLibraryPart &) = delete;

    // Opens the library from its file: read before this returns, or `aside` on a worker, the store
    // loading until the notes are in.
    void open(bool aside);
    // The library closes: a read under way is dropped.
    void close();
    // A read under way is waited for and its notes taken in now: the file is written only once
    // every note of it is known.
    void finishLoading();

    // Writes the whole file; a failure is told to the user once.
    Result<void> save(bool waitForSnapshot);
    bool failed() const { return m_failureReported; }
    // The snapshot of the library as its file holds it, when every note is as written.
    void writeSnapshot(bool now);

    // Whether the file at `path` is a JSON array of at least one element; none when it is missing or
    // not such a file.
    static std::optional<bool> fileHasNotes(const QString &path);
    // Whether the file at `path` holds a note with this id.
    static bool fileHolds(const QString &path, const QUuid &id);

    struct Read;

private:
    void apply(Read read);
    void startWelcome();
    // What a damaged file leaves: set aside, or, when that fails, never written over.
    void setAside(const QString &error);
    // A file there but unreadable is never written over, and the user hears why.
    void keepUnread(const QString &error);
    void showFirst(quint64 generation, const QList<Note> &first);

    NoteStore &m_store;
    std::shared_ptr<BuiltInTexts> m_texts;
    // Where each note's text lies in the file as last read or written.
    BuiltInTexts::Places m_places;
    std::optional<LibrarySnapshot::BuiltInFile> m_file;
    // The notes shown before the whole file was read: kept as the user left them.
    QSet<QUuid> m_shownFirst;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_loaded = false;
    // Why the file is left as it is and nothing is saved over it (damaged and not set aside, or
    // unreadable); empty when it may be written.
    QString m_kept;
    bool m_failureReported = false;
    // The notes' version the file holds (-1: none known; -2 - version: and its snapshot is written).
    qint64 m_writtenVersion = -1;
    struct Pending;
    std::shared_ptr<Pending> m_pending;
    std::unique_ptr<WorkerPool> m_pool;
};
