// Favourites: one ordered list of note, file and folder keys kept in the settings.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Defaults.h"
#include "store/BuiltInLibrary.h"
#include "store/KnownFiles.h"
#include "store/NoteStore.h"

namespace {
const QString kFavoritesKey = QStringLiteral("favorites");
const QString kNotePrefix = QStringLiteral("note:");
const QString kFilePrefix = QStringLiteral("file:");
const QString kFolderPrefix = QStringLiteral("folder:");
} // namespace

// The setters below all end here. The new list is in m_favorites before the signal goes out, so a
// slot called directly reads the new order; the settings are written last.
void NoteStore::storeFavorites(const QStringList &keys)
{
    m_favorites = keys;
    emit favoritesChanged();
    updateMenu();
    m_defaults->setStringList(kFavoritesKey, keys);
}

// A note of the synced library, or one without a file, is keyed by its id and keeps that key
// wherever it goes. Other notes are keyed by file path, so followMove has to rewrite their keys
// when the file moves.
QString NoteStore::favoriteKey(const Note &note) const
{
    if (m_library.isSynced() || !note.fileURL())
        return kNotePrefix + note.id().toString(QUuid::WithoutBraces).toUpper();
    return kFilePrefix + *note.fileURL();
}

std::optional<QString> NoteStore::favoriteKeyForFolder(const QString &path) const
{
    const auto url = folderURL(path);
    if (!url)
        return std::nullopt;
    return kFolderPrefix + QDir::cleanPath(*url);
}

void NoteStore::setFavorite(const QString &key, bool on)
{
    QStringList list = m_favorites;
    // Removing first keeps the key from appearing twice, and turning on a key that is already a
    // favourite moves it to the end.
    list.removeAll(key);
    if (on)
        list.append(key);
    storeFavorites(list);
}

void NoteStore::replaceFavorites(const QStringList &keys)
{
    if (keys != m_favorites)
        storeFavorites(keys);
}

// The given keys may be out of step with the stored list: unknown ones are dropped, and favourites
// they leave out follow in their old order. With A, B, C stored, the keys C, X, A give C, A, B.
void NoteStore::reorderFavorites(const QStringList &keys)
{
    QStringList list;
    for (const QString &k : keys)
        if (m_favorites.contains(k))
            list << k;
    for (const QString &k : std::as_const(m_favorites))
        if (!keys.contains(k))
            list << k;
    if (list != m_favorites)
        storeFavorites(list);
}

void NoteStore::moveFavorite(const QList<int> &offsets, int destination)
{
    // The destination counts places in the list before the move, as a list's drag-to-reorder reports it.
    QList<int> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QStringList moving;
    QStringList rest;
    int before = 0;
    for (int i = 0; i < m_favorites.size(); ++i) {
        if (sorted.contains(i)) {
            moving << m_favorites[i];
            if (i < destination)
                ++before;
        } else {
            rest << m_favorites[i];
        }
    }
    // Taking out items that stood before the destination shifts it left by their number. Moving
    // index 0 of A, B, C, D to 3 gives before = 1 and at = 2, so the list becomes B, C, A, D.
    const int at = std::clamp(destination - before, 0, int(rest.size()));
    QStringList list = rest.mid(0, at) + moving + rest.mid(at);
    storeFavorites(list);
}

bool NoteStore::favoriteIsGone(const QString &key) const
{
    // While the library loads, a note not found yet may still turn up, so no favourite is reported
    // as gone.
    if (m_isLoading)
        return false;
    if (key.startsWith(kNotePrefix)) {
        const QUuid id(QStringView(key).mid(kNotePrefix.size()));
        if (id.isNull())
            return true;
        return !note(id).has_value();
    }
    const bool isFolderKey = key.startsWith(kFolderPrefix);
    const QString path = key.mid(isFolderKey ? kFolderPrefix.size() : kFilePrefix.size());
    const QString p = QDir::cleanPath(path);
    if (m_library.isFolder()) {
        const QString root = QDir::cleanPath(m_library.folderURL().value_or(QString()));
        // The added slash keeps a sibling such as /lib2 from passing as part of /lib. Paths under
        // the root are answered from the store's own lists, others from the disk.
        if (p.startsWith(root + '/')) {
            const QString rel = p.mid(root.size() + 1);
            if (isFolderKey)
                return !m_folders.contains(rel);
            if (m_files->contains(p))
                return false;
            for (const Note &n : notes())
                if (n.fileURL() && QDir::cleanPath(*n.fileURL()) == p)
                    return false;
            return true;
        }
    }
    if (QFileInfo::exists(p))
        return false;
    // A file of iCloud Drive that isn't downloaded exists only as its placeholder beside it.
    const QFileInfo info(p);
    // For /a/b.md the placeholder looked for is /a/.b.md.icloud.
    return !QFileInfo::exists(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".icloud"));
}

bool NoteStore::builtInHolds(const QUuid &id) const
{
    if (m_library.kind() == Library::builtIn)
        return note(id).has_value();
    // With another library open, the built-in one isn't in memory, so its file is decoded. A file
    // that can't be opened or decoded counts as not holding the note.
    QFile file(m_libraryURL);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const Result<QList<Note>> notes = BuiltInLibrary::decode(file.readAll());
    return notes.ok()
        && std::any_of(notes.value().cbegin(), notes.value().cend(), [&](const Note &n) { return n.id() == id; });
}
