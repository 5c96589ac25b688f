#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <memory>
#include <optional>
#include <utility>

#include "platform/FileIO.h"
#include "platform/Result.h"

class IndexFeeder;
class KnownFiles;
class Note;
class NoteStore;
class OutsideWrites;
class ResidentBodies;
class SerialQueue;
struct TextFile;

// Takes the store's changes to disk: the debounced save, the changed files of a folder library
// (a note created in this session follows its title with its file name), the built-in library
// file, and the launch snapshot of a folder. It keeps which notes have unsaved changes and which
// were created in this session, and tells a failed write to the user once, never as a success.
// Every write of a note's file goes through here.
class NoteWriter
{
public:
    NoteWriter(NoteStore &store, KnownFiles &files, ResidentBodies &bodies, IndexFeeder &index);
    ~NoteWriter(); // waits for the writes under way

    NoteWriter(const NoteWriter &) = delete;
    NoteWriter &operator=(const NoteWriter &) = delete;

    // ---- What is unsaved ----
    // Notes whose text changed since their file was last written.
    const QSet<QUuid> &dirty() const { return m_dirty; }
    void markDirty(const QUuid &id)
    {
        m_dirty.insert(id);
        ++m_edits[id];
    }
    // The synced library saves through the store: it takes the dirty notes and their merge bases.
    QSet<QUuid> takeDirty()
    {
        m_saveWork.stop();
        m_saveCap.stop();
        return std::exchange(m_dirty, {});
    }
    std::optional<QString> base(const QUuid &id) const
    {
        const auto found = m_bases.constFind(id);
        return found == m_bases.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    void dropBase(const QUuid &id) { m_bases.remove(id); }
    // The note left the library: nothing of it is written any more.
    void forget(const QUuid &id);
    // Called before a change of the note: a note about to get unsaved edits remembers the text
    // its file had, to merge what other programs write to the file before it is saved.
    void noteWillChange(const Note &note);
    // The change left the text as it was.
    void unchanged(const QUuid &id)
    {
        if (!m_dirty.contains(id))
            m_bases.remove(id);
    }
    // Tells once (console and user) that an edit of the note was refused: its file is a link to a
    // file outside the library. An owner that tells the user itself hears of each refusal.
    void refuseEdit(const QUuid &id, const QString &path, const QString &title);
    // A save of a synced note's row failed: told once, as a failed file write is, the note kept
    // unsaved and tried again after a while, edit or not. Told again only once it was saved.
    void syncedSaveFailed(const QUuid &id, const QString &path, const QString &title, const QString &error);
    void syncedSaved(const QUuid &id) { m_reportedWriteFailures.remove(id); }
    // Whether a write failed and is still waiting to be retried.
    const QSet<QUuid> &failedNotes() const { return m_reportedWriteFailures; }
    bool builtInFailed() const { return m_builtInFailureReported; }
    const QSet<QUuid> &createdThisSession() const { return m_created; }
    void noteCreated(const QUuid &id) { m_created.insert(id); }
    void stopAutoNaming(const QUuid &id) { m_created.remove(id); }
    // Everything of the library that closes.
    void reset();

    // ---- Saving ----
    void scheduleSave();
    // Writes what the open library needs written, the writes under way included, and returns once
    // they are done; waits for the launch snapshot when asked.
    void save(bool waitForSnapshot);
    // The save after a pause in typing: a large note's file is read back, compared and written on
    // the write queue, the note staying dirty until the result is back (a save that must be on
    // disk when it returns is save()).
    void saveAfterPause();
    // Writes the note's unsaved edits now (the whole file for the built-in library), and says why
    // when it can't: the note then keeps them unsaved, as after any failed save. What a change
    // that is one action, not typing (an agent's), waits for before it is reported as made.
    Result<void> saveNote(const QUuid &id);
    // Waits for the writes under way and takes in their results.
    void finishWrites();
    // The last save left edits unwritten; they are kept for the next save that succeeds.
    bool hasUnsavedEdits() const;

    // ---- The built-in library file ----
    // The notes of the file, or none when it is missing or damaged (and then kept aside, or,
    // when that fails, never written over).
    std::optional<QList<Note>> readBuiltIn();

    // ---- Launch snapshot ----
    void scheduleSnapshot();
    void writeSnapshot(bool now);

    // A note's text from this length on is written on the write queue after a pause in typing.
    static constexpr qsizetype writeAsideChars = 512 * 1024;

    // Why a note whose file links outside the library is never changed, for the user.
    static QString outsideReason(const QString &path);
    // Why a note one of whose folders was swapped for a link out of the library isn't written.
    static QString folderOutsideReason(const QString &folder);

private:
    struct AsideWrite;
    struct AsideResults;
    // Writes the dirty notes (only `only`, when given); why each one that failed did.
    QHash<QUuid, QString> writeDirtyNotes(bool aside, const std::optional<QUuid> &only = std::nullopt);
    void writeAside(const Note &note, const QString &path, const QString &text);
    void takeAsideResults();
    void reportWriteFailure(const QUuid &id, const QString &path, const QString &title, const QString &error);
    // Whether the note's file may be written: not a link to a file outside the library (the note
    // is then marked so), and, where it is a link, one to the very file the note was read from.
    Result<void> checkWritable(const QUuid &id, const QString &path);
    enum class Written {
        yes,
        later, // another program is writing the file: the save is tried again once it settles
    };
    // Writes the note's text over its file in the file's own encoding, merged with what another
    // program wrote since the store last read it; a clash keeps the other text as a conflict copy.
    // A file caught half written is waited for with `wait`, else left for a later save. A written
    // file's identity, date and size go to the known files.
    Result<Written> writeNote(Note &note, const QString &path, const QString &text, bool wait);
    // What another program wrote into the note's file after the store read it, reaching the file a
    // save replaced (see OutsideWrites), merged into the note; a clash is kept beside it once quiet.
    bool mergeLateWrite(const QUuid &id, const QString &before, const TextFile &now, bool quiet);
    // Keeps the other side of a clash beside the note; an empty text has nothing to keep.
    Result<void> keepConflictCopy(const QString &path, const TextFile &theirs);
    Result<void> saveBuiltIn();
    // The free name for a new note's file after its title changed; none when it keeps its name.
    static std::optional<QString> titledPath(const Note &note, const QString &path);

    NoteStore &m_store;
    KnownFiles &m_files;
    ResidentBodies &m_bodies;
    IndexFeeder &m_index;
    QSet<QUuid> m_dirty;
    QHash<QUuid, QString> m_bases; // of dirty notes: their file's text when the edits began
    QSet<QUuid> m_created;
    QTimer m_saveWork;
    QTimer m_saveCap; // started by the first change after a save, not moved by later ones
    QTimer m_snapshotWork;
    // The snapshot last handed to its queue, while the notes stay as they were then: a quit saves
    // twice (its own save, then the store's as the event loop ends) and writes it once.
    struct SnapshotOf
    {
        QString root;
        QSet<QString> folders;
        QSet<QUuid> unsaved; // left out of it
        bool operator==(const SnapshotOf &) const = default;
    };
    std::optional<SnapshotOf> m_snapshotCurrent;
    QSet<QUuid> m_reportedWriteFailures; // told once per failing note, until it is written again
    bool m_builtInFailureReported = false;
    bool m_builtInReadOnly = false; // the damaged library file could not be set aside
    bool m_builtInLoaded = false; // the open built-in library came from its file (or the welcome note)
    std::optional<FileIO::Identity> m_builtInFile; // the library file read or last written
    // Edits of each note so far: a write taken aside clears the note's dirt only when no edit came
    // while it was under way.
    QHash<QUuid, quint64> m_edits;
    QSet<QUuid> m_writingAside; // notes whose write is under way on the queue
    QSet<QUuid> m_mergeHere; // found changed by another program while written aside
    quint64 m_library = 0; // results of a closed library's writes are dropped
    std::shared_ptr<AsideResults> m_asideResults;
    std::unique_ptr<OutsideWrites> m_outside;
    std::unique_ptr<SerialQueue> m_writes; // last: finishes its writes before the rest goes
};
