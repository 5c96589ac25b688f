// Notes coming into being and going away: create, duplicate, trash, restore, delete, pin, archive,
// and conflict copies resolved.
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUndoCommand>

#include "notes/MarkdownGrammar.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/Platform.h"
#include "store/BuiltInLibrary.h"
#include "store/Favorites.h"
#include "store/KnownFiles.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "store/NoteWriter.h"
#include "store/SyncedLibraryPart.h"

namespace {

// The operation already happened when this is pushed: its first redo does nothing. Undo and redo
// run store operations, which must not register undo entries of their own meanwhile.
class StoreUndo : public QUndoCommand
{
public:
    // The counter belongs to the store and is held by reference, so it may be touched just while
    // the store lives.
    StoreUndo(NoteStore *store, const QString &name, std::function<void(NoteStore &)> undo,
              std::function<void(NoteStore &)> redo, int &suppressed)
        : QUndoCommand(name)
        , m_store(store)
        , m_undo(std::move(undo))
        , m_redo(std::move(redo))
        , m_suppressed(suppressed)
    { }

    void undo() override { run(m_undo); }
    void redo() override
    {
        // Pushing a command on an undo stack runs redo() at once, which would repeat the
        // operation; the first call is therefore swallowed.
        if (m_first) {
            m_first = false;
            return;
        }
        run(m_redo);
    }

private:
    // While the work runs the counter is above 0 and registerUndo() returns early. The store is
    // checked first because the counter lives in it. A count, not a flag, lets such runs nest.
    void run(const std::function<void(NoteStore &)> &work)
    {
        if (!m_store)
            return;
        ++m_suppressed;
        work(*m_store);
        --m_suppressed;
    }

    // Turns null when the store is destroyed, so a command left on the stack then does nothing.
    QPointer<NoteStore> m_store;
    std::function<void(NoteStore &)> m_undo;
    std::function<void(NoteStore &)> m_redo;
    int &m_suppressed;
    bool m_first = true;
};

QString dirOf(const QString &file)
{
    return QFileInfo(file).absolutePath();
}

} // namespace

void NoteStore::registerUndo(const QString &name, std::function<void(NoteStore &)> undo,
                             std::function<void(NoteStore &)> redo)
{
    if (!m_undoManager || m_undoSuppressed > 0)
        return;
    m_undoManager->push(new StoreUndo(this, name, std::move(undo), std::move(redo), m_undoSuppressed));
}

// While m_heldFailures is set the messages are gathered there instead of being shown. With no
// presenter either, the message is dropped.
void NoteStore::presentError(const QString &message)
{
    if (m_heldFailures)
        m_heldFailures->m_messages.append(message);
    else if (m_errorPresenter)
        m_errorPresenter(message);
}

Note NoteStore::create(const QString &text, const QString &folder)
{
    return createNote(text, folder, true);
}

// A synced library adds the note through m_synced and gives an empty Note when that fails. A
// folder library picks a free name, writes the file and binds its path to the id; the built-in one
// has no file per note. In these two the note then joins the list and a save is scheduled.
Note NoteStore::createNote(const QString &text, const QString &folder, bool namedByTitle)
{
    if (m_library.isSynced()) {
        const Result<QString> checked = checkedFolderPath(folder);
        if (!checked)
            presentError(checked.error());
        // A rejected folder path has been told by now, and the note goes to the top level instead
        // of being lost.
        std::optional<Note> added = m_synced->addNote(text, checked.valueOr(QString()), std::nullopt, namedByTitle);
        return added.value_or(Note());
    }
    const QDateTime now = Clock::now();
    Note note(QUuid::createUuid(), text, now, now);
    if (m_library.isFolder()) {
        const QString root = *m_library.folderURL();
        QString dir = root;
        if (!folder.isEmpty()) {
            // A folder named by a caller outside the store must stay inside the library.
            const Result<QString> checked = checkedFolderPath(folder);
            if (!checked) {
                qWarning().noquote() << QStringLiteral("Tobu: not writing ") + folder + QStringLiteral(": ")
                        + checked.error();
                presentError(checked.error());
            } else {
                dir = root + '/' + checked.value();
            }
        }
        // A folder named for the new note may not exist yet (a scope that was just typed, an agent's folder).
        QDir().mkpath(dir);
        QString file
            = QDir::cleanPath(LibraryPaths::uniqueFileURL(dir, QStringLiteral("Untitled"), QStringLiteral("md")));
        if (namedByTitle) {
            // A text that comes with its title (a template, a copy) names its file at once, as the
            // save names a new note's file after the title typed into it: by the title the note
            // has in its file.
            Note named = note;
            named.setFileURL(file);
            const QString base = LibraryPaths::sanitize(named.title());
            if (named.title() != QLatin1String("Untitled") && base != QFileInfo(file).completeBaseName())
                file = QDir::cleanPath(LibraryPaths::uniqueFileURL(dir, base, QStringLiteral("md")));
        }
        if (auto written = FileIO::write(text, file, root); !written) {
            qWarning().noquote() << QStringLiteral("Tobu: failed to write ") + QFileInfo(file).fileName()
                    + QStringLiteral(": ") + written.error();
            presentError(written.error());
        }
        note.setFileURL(file);
        note.setFolderPath(dir == root ? QString() : LibraryPaths::relPath(dir, root));
        m_files->bind(file, note.id());
        m_files->saw(note.id(), now);
    }
    m_writer->noteCreated(note.id());
    QList<Note> notes = this->notes();
    notes.append(note);
    setNotes(std::move(notes));
    scheduleSave();
    return note;
}

// In a folder library the file is first made as Untitled and then moved to the name cleaned from
// the title. Auto-naming is stopped, so a later save doesn't rename the file after the heading in
// its text.
Note NoteStore::createNamed(const QString &title, const QString &folder, const std::optional<QString> &text)
{
    const QString body = text.value_or(MarkdownGrammar::titleHeading(title) + QStringLiteral("\n\n"));
    if (m_library.isSynced()) {
        const Result<QString> checked = checkedFolderPath(folder);
        if (!checked)
            presentError(checked.error());
        return m_synced->addNote(body, checked.valueOr(QString()), LibraryPaths::sanitize(title), false)
            .value_or(Note());
    }
    Note note = createNote(body, folder, false);
    m_writer->stopAutoNaming(note.id());
    if (m_library.isFolder() && note.fileURL()) {
        // Cleaned like every file name made from a title, so that an empty or dot-leading title
        // can't make a hidden file that the next scan would drop.
        const QString base = LibraryPaths::sanitize(title);
        const QString from = *note.fileURL();
        const QString target = QDir::cleanPath(LibraryPaths::uniqueFileURL(dirOf(from), base, QStringLiteral("md")));
        // The store follows the file just when the move worked; otherwise the note keeps its first
        // name.
        if (FileIO::move(from, target).ok())
            remap(from, target);
    }
    // Read again, because remap() works on the stored note and the local copy still has the path
    // from before the move.
    return this->note(note.id()).value_or(note);
}

// The folder must match exactly, and no scope means the top level, not the whole library as in
// inScope(). The title is compared with its case. Without a match the note is made.
QUuid NoteStore::inboxNote(const std::optional<QString> &scope)
{
    const QString folder = scope.value_or(QString());
    for (const Note &n : notes())
        if (!n.archived() && !n.trashed() && n.title() == QLatin1String("Inbox") && n.folderPath() == folder)
            return n.id();
    if (m_library.isSynced())
        return createNamed(QStringLiteral("Inbox"), folder, QStringLiteral("# Inbox\n\n")).id();
    Note note = createNote(QStringLiteral("# Inbox\n\n"), folder, false);
    m_writer->stopAutoNaming(note.id());
    if (m_library.isFolder() && note.fileURL()) {
        const QString from = *note.fileURL();
        const QString target = dirOf(from) + QStringLiteral("/Inbox.md");
        // An Inbox.md already there isn't replaced, and no numbered name is tried; the note then
        // keeps the file it has.
        if (!QFileInfo::exists(target) && FileIO::move(from, target).ok())
            remap(from, target);
    }
    return note.id();
}

// Gives nothing when the note is unknown or its text can't be loaded, so no empty copy is made.
// The copy goes to the same folder and is named after its title through create().
std::optional<Note> NoteStore::duplicate(const QUuid &id)
{
    const auto original = note(id);
    if (!original)
        return std::nullopt;
    const auto text = original->loadText(true);
    if (!text)
        return std::nullopt;
    return create(*text, original->folderPath());
}

// A note in the synced library is flagged by m_synced, a note with its own file goes to the Trash
// and leaves the list, and another note is just flagged. Undo is offered for the first and last:
// restore() clears a flag and doesn't fetch a file back.
void NoteStore::trash(const QUuid &id)
{
    const auto found = note(id);
    if (found && (!found->fileURL() || m_library.isSynced()))
        registerUndo(
            QStringLiteral("Move to Trash"), [id](NoteStore &s) { s.restore(id); },
            [id](NoteStore &s) { s.trash(id); });
    if (m_library.isSynced()) {
        m_synced->setTrashed(id, true);
        return;
    }
    if (found && found->fileURL()) {
        // The file in the Trash holds the last text: what was typed is written first, and a note
        // whose edits can't be written stays (the failure was told).
        flushTyping();
        if (m_writer->dirty().contains(id)) {
            m_writer->save(false);
            if (m_writer->dirty().contains(id))
                return;
        }
        // Looked up again, since the save may have renamed the file and found still holds the
        // earlier path.
        const QString file = *note(id)->fileURL();
        if (auto moved = FileIO::trash(file); !moved) {
            // The note stays, and so does its favourite.
            presentError(moved.error());
            return;
        }
        // Must come before the note leaves the list, as dropFavorite() looks the note up to get
        // its key.
        dropFavorite(id);
        m_files->unbind(file);
        m_writer->forget(id);
        QList<Note> notes = this->notes();
        notes.removeIf([&](const Note &n) { return n.id() == id; });
        setNotes(std::move(notes));
        savePins();
        return;
    }
    dropFavorite(id);
    modify(id, false, [](Note &n) {
        n.setTrashed(true);
        n.setPinned(false);
    });
}

// Outside a synced library just the trashed flag is cleared; the pin and favourite that trash()
// took away stay off.
void NoteStore::restore(const QUuid &id)
{
    registerUndo(
        QStringLiteral("Restore"), [id](NoteStore &s) { s.trash(id); }, [id](NoteStore &s) { s.restore(id); });
    if (m_library.isSynced()) {
        m_synced->setTrashed(id, false);
        return;
    }
    modify(id, false, [](Note &n) { n.setTrashed(false); });
}

void NoteStore::trashOrDelete(const QUuid &id)
{
    const auto found = note(id);
    if (found && found->trashed())
        deletePermanently(id);
    else
        trash(id);
}

// No undo entry is made. The built-in library file is written from the list, so taking the note
// off and scheduling a save removes it there too.
void NoteStore::deletePermanently(const QUuid &id)
{
    if (m_library.isSynced()) {
        m_synced->deleteNotes({id});
        return;
    }
    const auto found = note(id);
    if (found && found->fileURL()) {
        // A write under way would bring the file back.
        m_writer->finishWrites();
        (void)FileIO::remove(*found->fileURL());
        m_files->unbind(*found->fileURL());
    }
    m_writer->forget(id);
    QList<Note> notes = this->notes();
    notes.removeIf([&](const Note &n) { return n.id() == id; });
    setNotes(std::move(notes));
    scheduleSave();
}

// In a folder library trash() has already taken notes with files off the list, so what is dropped
// here are the flagged ones.
void NoteStore::emptyTrash()
{
    if (m_library.isSynced()) {
        QList<QUuid> trashed;
        for (const Note &n : notes())
            if (n.trashed())
                trashed.append(n.id());
        m_synced->deleteNotes(trashed);
        return;
    }
    QList<Note> notes = this->notes();
    notes.removeIf([](const Note &n) { return n.trashed(); });
    setNotes(std::move(notes));
    scheduleSave();
}

// Toggling is its own reverse, so undo and redo run the same call. The entry's name is chosen from
// the state before the change.
void NoteStore::togglePin(const QUuid &id)
{
    const auto found = note(id);
    registerUndo(
        found && found->pinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
        [id](NoteStore &s) { s.togglePin(id); }, [id](NoteStore &s) { s.togglePin(id); });
    if (m_library.isSynced()) {
        m_synced->togglePin(id);
        return;
    }
    modify(id, false, [](Note &n) { n.setPinned(!n.pinned()); });
    savePins();
}

void NoteStore::toggleArchive(const QUuid &id)
{
    if (m_library.isFolder())
        return;
    const auto found = note(id);
    registerUndo(
        found && found->archived() ? QStringLiteral("Unarchive") : QStringLiteral("Archive"),
        [id](NoteStore &s) { s.toggleArchive(id); }, [id](NoteStore &s) { s.toggleArchive(id); });
    // The pin is cleared in both directions, so undoing an archive doesn't bring it back.
    modify(id, false, [](Note &n) {
        n.setArchived(!n.archived());
        n.setPinned(false);
    });
}

void NoteStore::setFavorite(const QString &key, bool on)
{
    m_favoriteKeys->set(key, on);
}

// Needs the note still in the list; for an unknown id, or one that isn't a favourite, nothing is
// stored.
void NoteStore::dropFavorite(const QUuid &id)
{
    const auto found = note(id);
    if (!found)
        return;
    const QString key = m_favoriteKeys->key(*found);
    if (!m_favorites.contains(key))
        return;
    QStringList list = m_favorites;
    list.removeAll(key);
    m_favoriteKeys->store(list);
}

// Works while another library is open by decoding the built-in file from disk. A file that can't
// be opened or decoded gives false.
bool NoteStore::builtInHolds(const QUuid &id) const
{
    if (m_library.kind() == Library::builtIn)
        return note(id).has_value();
    QFile file(m_libraryURL);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const Result<QList<Note>> notes = BuiltInLibrary::decode(file.readAll());
    return notes.ok()
        && std::any_of(notes.value().cbegin(), notes.value().cend(), [&](const Note &n) { return n.id() == id; });
}

// ---- Conflict copies ----

std::optional<Note> NoteStore::conflictOriginal(const Note &copy) const
{
    const QString &marker = SyncedLibrary::conflictMarker;
    const QString spaced = QLatin1Char(' ') + marker;
    const std::optional<QString> copyName = copy.fileName();
    // The marker may be in the title or in the file name; a note with neither is no conflict copy.
    if (!copy.title().contains(marker) && !(copyName && copyName->contains(marker)))
        return std::nullopt;
    QString base;
    // The part before the first space and marker is the original's name, so a stem of Plan, a
    // space, the marker and more gives Plan. The file stem is tried before the title.
    const std::optional<QString> copyStem = copy.fileStem();
    if (copyStem && copyStem->contains(spaced))
        base = copyStem->left(copyStem->indexOf(spaced));
    else if (copy.title().contains(spaced))
        base = copy.title().left(copy.title().indexOf(spaced));
    else
        return std::nullopt;
    for (const Note &n : notes()) {
        const std::optional<QString> name = n.fileName();
        // Other conflict copies, trashed notes and notes in other folders don't count as the
        // original.
        if (n.id() == copy.id() || n.trashed() || n.title().contains(marker) || (name && name->contains(marker))
            || n.folderPath() != copy.folderPath())
            continue;
        const std::optional<QString> stem = n.fileStem();
        if ((stem && *stem == base) || n.title() == base)
            return n;
    }
    return std::nullopt;
}

// Takes the text from whichever note is kept, copy or original, and stops before anything is
// changed when it can't be loaded.
void NoteStore::resolveConflict(QUuid copy, QUuid original, QUuid keeping)
{
    const std::optional<Note> kept = note(keeping);
    if (!kept)
        return;
    const std::optional<QString> text = kept->loadText(true);
    if (!text)
        return;
    resolveConflict(copy, original, *text);
}

void NoteStore::resolveConflict(QUuid copy, QUuid original, QString text)
{
    updateText(original, text, true);
    // With the usual delay the new text could still be unwritten when it is read back below.
    saveNow();
    const std::optional<Note> now = note(original);
    if (!now)
        return;
    // The copy goes only once the original verifiably holds the kept text.
    const std::optional<QString> held = now->loadText(true);
    if (!held || *held != text)
        return;
    if (m_library.isSynced())
        deletePermanently(copy);
    else
        trash(copy);
}
