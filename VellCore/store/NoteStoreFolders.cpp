// The library's folder tree: folders made, renamed, moved and trashed, notes moved and renamed,
// and every held path rewritten after a move.
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include "platform/FileIO.h"
#include "platform/InsidePath.h"
#include "platform/Platform.h"
#include "store/Favorites.h"
#include "store/KnownFiles.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "store/NoteWriter.h"
#include "store/SyncedLibraryPart.h"

using LibraryPaths::lastComponent;
using LibraryPaths::parentPart;
using LibraryPaths::rewritten;

Result<QString> NoteStore::checkedName(const QString &name)
{
    // A name, never a path: what would make a path of it is refused, not rewritten. An empty
    // name says nothing and fails without a sentence.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return Result<QString>::failure(QString());
    if (trimmed.contains(u'/') || trimmed.contains(QChar(0)))
        return Result<QString>::failure(QStringLiteral("A name can’t contain “/”."));
    // These two would point at the folder itself or its parent.
    if (trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return Result<QString>::failure(QStringLiteral("“%1” can’t be used as a name.").arg(trimmed));
    return trimmed;
}

// Shows the reason for a refusal itself, so callers just stop on nullopt. An empty name is dropped
// without a message, because checkedName gives it an empty error.
std::optional<QString> NoteStore::acceptedName(const QString &name)
{
    const Result<QString> named = checkedName(name);
    if (named)
        return named.value();
    if (!named.error().isEmpty())
        presentError(named.error());
    return std::nullopt;
}

// Turns a caller's folder path into one relative to the library. Success with an empty string
// means the library folder itself, so callers that rename, move or trash a folder must test for it
// separately from failure.
Result<QString> NoteStore::checkedFolderPath(const QString &path) const
{
    const auto root = m_library.folderURL();
    if (!root)
        return Result<QString>::failure(QStringLiteral("This library has no folders."));
    if (path.startsWith(u'/') || path.startsWith(u'~'))
        return Result<QString>::failure(
            QStringLiteral("The folder “%1” must be given relative to the library folder.").arg(path));
    // Paths with a leading slash were refused above, so just the empty path ends up here.
    if (path.split(u'/', Qt::SkipEmptyParts).isEmpty())
        return QString(); // the library folder itself
    const auto outside = [&path] {
        return Result<QString>::failure(QStringLiteral("The folder “%1” leads outside the library folder.").arg(path));
    };
    const Result<InsidePath> rel = InsidePath::parse(path);
    if (!rel)
        return outside();
    // A link inside the library may still point out of it.
    if (!m_library.isSynced() && !rel->placeIn(*root))
        return outside();
    return rel->text();
}

// Gives nullopt both for a library without folders and for a refused path, without saying which.
// Methods that want to show a reason call checkedFolderPath first.
std::optional<QString> NoteStore::folderURL(const QString &path) const
{
    const auto root = m_library.folderURL();
    if (!root)
        return std::nullopt;
    if (path.isEmpty())
        return *root;
    const Result<QString> checked = checkedFolderPath(path);
    if (!checked)
        return std::nullopt;
    return *root + '/' + checked.value();
}

std::optional<QString> NoteStore::createFolder(const QString &name, const QString &parent)
{
    if (m_library.isSynced())
        return m_synced->createFolder(name, parent);
    if (!m_library.folderURL())
        return std::nullopt;
    // Checked here for the sake of the message, which folderURL would swallow.
    if (const Result<QString> checked = checkedFolderPath(parent); !checked) {
        presentError(checked.error());
        return std::nullopt;
    }
    const auto parentURL = folderURL(parent);
    const std::optional<QString> named = acceptedName(name);
    if (!named)
        return std::nullopt;
    const QString cleaned = *named;
    if (!parentURL)
        return std::nullopt;
    QString candidate = *parentURL + '/' + cleaned;
    // A taken name gets a number instead of an error: Work, then Work 2, then Work 3.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = *parentURL + '/' + cleaned + ' ' + QString::number(n);
    if (auto made = FileIO::createDirectory(candidate); !made) {
        presentError(made.error());
        return std::nullopt;
    }
    rescan(true);
    // The result is built from the candidate, not from the name asked for, so it carries any
    // number added: Work in Projects may come back as Projects/Work 2.
    const QString component = lastComponent(candidate);
    const QString parentRel = checkedFolderPath(parent).valueOr(QString());
    return parentRel.isEmpty() ? component : parentRel + '/' + component;
}

// Shared last step of renameFolder and moveFolder, which have already checked that the destination
// is free. Returns the folder's new path relative to the library.
std::optional<QString> NoteStore::moveDirectory(const QString &from, const QString &to)
{
    // Pending edits must reach the disk while the old paths still hold; written after the move,
    // they would go to a place that is no longer there.
    saveNow();
    if (auto moved = FileIO::move(from, to); !moved) {
        presentError(moved.error());
        return std::nullopt;
    }
    remap(from, to);
    const auto root = m_library.folderURL();
    if (!root)
        return std::nullopt;
    return LibraryPaths::relPath(to, *root);
}

std::optional<QString> NoteStore::renameFolder(const QString &path, const QString &name)
{
    if (m_library.isSynced()) {
        const Result<QString> checked = checkedFolderPath(path);
        return checked ? m_synced->renameFolder(checked.value(), name) : std::nullopt;
    }
    if (!m_library.folderURL())
        return std::nullopt;
    const Result<QString> checked = checkedFolderPath(path);
    if (!checked) {
        presentError(checked.error());
        return std::nullopt;
    }
    // The empty path is the library folder itself, which can't be renamed from here.
    if (checked.value().isEmpty())
        return std::nullopt;
    // Dereferencing relies on the checks above: the library has a folder and the path was
    // accepted.
    const QString url = *folderURL(checked.value());
    const std::optional<QString> named = acceptedName(name);
    if (!named)
        return std::nullopt;
    const QString cleaned = *named;
    if (cleaned == lastComponent(checked.value()))
        return std::nullopt;
    const QString destination = QFileInfo(url).absolutePath() + '/' + cleaned;
    // Unlike createFolder, a rename doesn't add a number to a taken name; it beeps and changes
    // nothing.
    if (QFileInfo::exists(destination)) {
        Platform::beep();
        return std::nullopt;
    }
    return moveDirectory(url, destination);
}

std::optional<QString> NoteStore::moveFolder(const QString &path, const QString &target)
{
    if (m_library.isSynced()) {
        const Result<QString> source = checkedFolderPath(path);
        const Result<QString> into = checkedFolderPath(target);
        return source && into ? m_synced->moveFolder(source.value(), into.value()) : std::nullopt;
    }
    if (!m_library.folderURL())
        return std::nullopt;
    const Result<QString> source = checkedFolderPath(path);
    const Result<QString> into = checkedFolderPath(target);
    if (!source || !into) {
        presentError(!source ? source.error() : into.error());
        return std::nullopt;
    }
    const QString p = source.value(), t = into.value();
    // Refuses to move the library folder, or a folder into itself or below itself, such as A into
    // A/B.
    if (p.isEmpty() || LibraryPaths::isAtOrBelow(t, p))
        return std::nullopt;
    const QString sourceURL = *folderURL(p);
    const QString destination = QDir::cleanPath(*folderURL(t) + '/' + lastComponent(p));
    // Dropping a folder on the parent it already has changes nothing. This has to come before the
    // test for existence, which would find the folder itself and beep.
    if (destination == QDir::cleanPath(sourceURL))
        return std::nullopt;
    if (QFileInfo::exists(destination)) {
        Platform::beep();
        return std::nullopt;
    }
    return moveDirectory(sourceURL, destination);
}

void NoteStore::trashFolder(const QString &path)
{
    if (m_library.isSynced()) {
        if (const Result<QString> checked = checkedFolderPath(path))
            m_synced->trashFolder(checked.value());
        return;
    }
    if (!m_library.folderURL())
        return;
    const Result<QString> checked = checkedFolderPath(path);
    if (!checked) {
        presentError(checked.error());
        return;
    }
    if (checked.value().isEmpty())
        return;
    const QString url = *folderURL(checked.value());
    // Unsaved edits are written first, so the folder goes to the trash with its latest text.
    saveNow();
    if (auto moved = FileIO::trash(url); !moved) {
        presentError(moved.error());
        return;
    }
    // The key must be spelled as favoriteKeyForFolder makes it, with the path cleaned, or it
    // wouldn't match. It is removed after the trash succeeds, so a failure keeps the favourite.
    m_favoriteKeys->set(QStringLiteral("folder:") + QDir::cleanPath(url), false);
    rescan(true);
}

void NoteStore::moveNote(const QUuid &id, const QString &folder)
{
    const auto found = note(id);
    const Result<QString> checked = checkedFolderPath(folder);
    // A library without folders fails the check as well, but that isn't an error to show: the raw
    // folder name is then used as the target.
    if (m_library.folderURL() && !checked) {
        presentError(checked.error());
        return;
    }
    const QString target = checked.valueOr(folder);
    // Both directions call moveNote again, so undo and redo go through the same checks. A note
    // already in the target folder registers nothing.
    if (found && found->folderPath() != target) {
        const QString back = found->folderPath();
        registerUndo(
            QStringLiteral("Move"), [id, back](NoteStore &s) { s.moveNote(id, back); },
            [id, target](NoteStore &s) { s.moveNote(id, target); });
    }
    if (m_library.isSynced()) {
        m_synced->moveNote(id, target);
        return;
    }
    const auto dir = folderURL(target);
    if (!found || !found->fileURL() || !dir || found->folderPath() == target)
        return;
    saveNow();
    const QString from = *found->fileURL();
    const QFileInfo info(from);
    // A file of the same name in the target folder doesn't block the move; the note gets a free
    // name there.
    const QString destination
        = QDir::cleanPath(LibraryPaths::uniqueFileURL(*dir, info.completeBaseName(), info.suffix()));
    if (auto moved = FileIO::move(from, destination); !moved) {
        presentError(moved.error());
        return;
    }
    remap(from, destination);
}

void NoteStore::renameFile(const QUuid &id, const QString &name)
{
    if (m_library.isSynced()) {
        m_synced->renameNote(id, name);
        return;
    }
    const auto found = note(id);
    if (!found || !found->fileURL())
        return;
    const std::optional<QString> named = acceptedName(name);
    if (!named)
        return;
    const QString cleaned = *named;
    const QFileInfo info(*found->fileURL());
    if (cleaned == info.completeBaseName())
        return;
    saveNow();
    // The name given replaces everything before the last suffix, which is kept: Old.md renamed to
    // Plan becomes Plan.md.
    const QString destination
        = info.absolutePath() + '/' + cleaned + (info.suffix().isEmpty() ? QString() : '.' + info.suffix());
    if (QFileInfo::exists(destination)) {
        Platform::beep();
        return;
    }
    const QString from = *found->fileURL();
    if (auto moved = FileIO::move(from, destination); !moved) {
        presentError(moved.error());
        return;
    }
    // Done after the move has succeeded, so a failed rename leaves automatic naming as it was.
    m_writer->stopAutoNaming(id);
    remap(from, destination);
}

// Brings the store in line with a file or folder already moved on disk, so call it just after a
// successful move. Known files, notes, favourites and pins are updated first and the rescan comes
// last, when the held paths already point to the new place.
void NoteStore::remap(const QString &fromURL, const QString &toURL)
{
    const auto rootURL = m_library.folderURL();
    if (!rootURL)
        return;
    const QString from = QDir::cleanPath(fromURL), to = QDir::cleanPath(toURL);

    m_files->moved(from, to);

    const QString rootPrefix = rootURL->endsWith('/') ? *rootURL : *rootURL + '/';
    QList<Note> notes = this->notes();
    bool changed = false;
    for (Note &n : notes) {
        if (!n.fileURL())
            continue;
        // One rule covers both cases: a moved file matches its own note, a moved folder the notes
        // below it. With /lib/A moved to /lib/B/A, the note /lib/A/x/n.md becomes /lib/B/A/x/n.md
        // and its folder path B/A/x.
        const auto moved = rewritten(QDir::cleanPath(*n.fileURL()), from, to);
        if (!moved)
            continue;
        n.setFileURL(*moved);
        const QString rel = moved->startsWith(rootPrefix) ? moved->mid(rootPrefix.size()) : lastComponent(*moved);
        n.setFolderPath(parentPart(rel));
        changed = true;
    }
    // The list is replaced once, after all notes are done, and not at all if none was affected.
    if (changed)
        setNotes(std::move(notes));
    followMove(from, to);
    rescan(true);
}

// Rewrites file and folder keys in place, so the order of the favourites stays. Keys with the
// "note:" prefix hold an id, not a path, and pass through unchanged.
void NoteStore::followMove(const QString &from, const QString &to)
{
    QStringList favorites;
    for (const QString &key : std::as_const(m_favorites)) {
        QString out = key;
        for (const QString &prefix : {QStringLiteral("folder:"), QStringLiteral("file:")}) {
            if (key.startsWith(prefix)) {
                if (const auto moved = rewritten(key.mid(prefix.size()), from, to))
                    out = prefix + *moved;
                break;
            }
        }
        favorites << out;
    }
    if (favorites != m_favorites)
        m_favoriteKeys->store(favorites);
    savePins();
}
