#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Result.h"
#include "store/SyncedLibrary.h"

class BodyLoader;
class NoteStore;
class NoteWriter;
struct SyncedLibraryState;

// The synced library's side of the note store, a part the store owns: the notes are the rows of
// the sync database. It reads them through their signatures, follows every change of the database
// by comparing signatures, and writes each change of the user's straight into the rows, where it
// waits to be sent. It also keeps the folder that holds the library's notes as files (the mirrored
// folder), where they are shown on disk. Lives on the main thread, as the store does.
class SyncedLibraryPart
{
public:
    // What the part reaches of the store beyond its public face: the notes as held (a typed
    // text's fields are not derived to read them) and the steps that change and publish them.
    struct Store
    {
        NoteStore &face;
        const QList<Note> &notes;
        NoteWriter &writer;
        // Leaves the open library for the synced one, empty, its texts read through `bodies`, and
        // makes it the one the next launch opens.
        std::function<void(std::shared_ptr<BodyLoader> bodies)> switchToSynced;
        std::function<void(QList<Note> notes)> setNotes;
        std::function<void(const std::function<void(QList<Note> &notes)> &change)> editNotes;
        std::function<void(const QSet<QString> &folders)> setFolders;
        std::function<void(const QString &message)> presentError;
    };

    explicit SyncedLibraryPart(Store store);
    ~SyncedLibraryPart();
    SyncedLibraryPart(const SyncedLibraryPart &) = delete;
    SyncedLibraryPart &operator=(const SyncedLibraryPart &) = delete;

    // ---- Opening and following the database ----
    // Opens the library over the rows; nothing when it is open already.
    void open(std::shared_ptr<SyncedLibrary::Rows> rows);
    void close();
    bool isOpen() const { return bool(m_state); }

    // ---- Adding and saving ----
    // A new row in the library; none when it isn't open or the write failed (told).
    std::optional<Note> addNote(const QString &body, const QString &folder, const std::optional<QString> &stem,
                                bool countAsCreated);
    // Writes the writer's dirty notes into their rows, merged with what the rows hold meanwhile.
    void save();

    // ---- Note edits ----
    // The ids and paths these take are their own copies: the notes they publish on the way move
    // a window's selection, which the caller's reference may be.
    void togglePin(QUuid id);
    // False when the row's flag couldn't be written (told).
    bool setFavorite(const QUuid &id, bool on);
    void setTrashed(QUuid id, bool trashed);
    void deleteNotes(const QList<QUuid> &ids);
    void moveNote(QUuid id, QString folder);
    void renameNote(QUuid id, QString name);

    // ---- Folders (relative paths, "" for the root) ----
    std::optional<QString> createFolder(const QString &name, const QString &parent);
    std::optional<QString> renameFolder(QString path, QString name);
    std::optional<QString> moveFolder(QString path, QString parent);
    void trashFolder(QString path);

    // ---- The mirrored folder ----
    void setFilesFolder(const std::optional<QString> &folder);
    // See NoteStore::placeOnDisk.
    std::optional<QString> placeOnDisk(const QString &path) const;

private:
    void receive(const QList<SyncedLibrary::Signature> &signatures, SyncedLibraryState *state);
    void processPending(SyncedLibraryState &state);
    void applyChanges(SyncedLibraryState &state, const SyncedLibrary::Diff &diff, const QHash<QUuid, Note> &loaded,
                      const QList<SyncedLibrary::Signature> &signatures);
    void refreshFolders(SyncedLibraryState &state);
    void mergeFavorites(SyncedLibraryState &state);
    // The lower-cased paths of every note of the library.
    QSet<QString> takenPaths() const;
    QString relPath(const Note &note) const;
    // False when the change couldn't be written (it was told).
    bool updateNotes(const QList<QUuid> &ids, const std::function<Result<void>(SyncedLibrary::Rows &)> &change);
    std::optional<QString> relocateFolder(QString from, QString to);
    void saveEmptyFolders();

    Store m_store;
    std::unique_ptr<SyncedLibraryState> m_state; // while the library is open
    std::optional<QString> m_filesFolder;
};
