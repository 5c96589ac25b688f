// Favourites: one ordered list of note, file and folder keys kept in the settings.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Defaults.h"
#include "store/BuiltInLibrary.h"
#include "store/Favorites.h"
#include "store/KnownFiles.h"
#include "store/NoteStore.h"
#include "store/SyncedLibraryPart.h"

namespace {
const QString kFavoritesKey = QStringLiteral("favorites");
const QString kNotePrefix = QStringLiteral("note:");
const QString kFilePrefix = QStringLiteral("file:");
const QString kFolderPrefix = QStringLiteral("folder:");
} // namespace

void Favorites::store(const QStringList &keys)
{
    // The list is replaced before the signal goes out, so a slot that runs during the emit already
    // reads the new one. Nothing here compares old with new: a caller that wants silence on an
    // unchanged list checks first, as reorder does.
    m_store.m_favorites = keys;
    emit m_store.favoritesChanged();
    m_store.updateMenu();
    m_store.m_defaults->setStringList(kFavoritesKey, keys);
}

bool Favorites::contains(const QString &key) const
{
    return m_store.m_favorites.contains(key);
}

QString Favorites::key(const Note &note) const
{
    // Keys are compared as exact strings, so the upper-case form without braces has to stay the
    // same everywhere, or favourites already saved would no longer match.
    if (m_store.library().isSynced() || !note.fileURL())
        return kNotePrefix + note.id().toString(QUuid::WithoutBraces).toUpper();
    return kFilePrefix + *note.fileURL();
}

std::optional<QString> Favorites::keyForFolder(const QString &path) const
{
    const auto url = m_store.folderURL(path);
    if (!url)
        return std::nullopt;
    return kFolderPrefix + QDir::cleanPath(*url);
}

void Favorites::set(const QString &key, bool on)
{
    // A note of the synced library keeps its favourite flag in its row, which travels with it.
    if (m_store.library().isSynced() && key.startsWith(kNotePrefix)) {
        const QUuid id(QStringView(key).mid(kNotePrefix.size()));
        // When the row can't take the flag, the list stays as it was, so the two don't disagree. A
        // key whose id doesn't parse, or whose note isn't in the store, skips the row and changes
        // the list alone.
        if (!id.isNull() && m_store.indexOf(id) >= 0 && !m_store.m_synced->setFavorite(id, on))
            return;
    }
    QStringList list = m_store.m_favorites;
    // Removing first keeps a key from being listed twice; setting one that is already a favourite
    // moves it to the end.
    list.removeAll(key);
    if (on)
        list.append(key);
    store(list);
}

void Favorites::reorder(const QStringList &keys)
{
    QStringList list;
    for (const QString &k : keys)
        if (m_store.m_favorites.contains(k))
            list << k;
    // Favourites the caller didn't name follow in their old order, so a partial list loses none:
    // a, b, c reordered by c, x, a gives c, a, b.
    for (const QString &k : std::as_const(m_store.m_favorites))
        if (!keys.contains(k))
            list << k;
    if (list != m_store.m_favorites)
        store(list);
}

void Favorites::move(const QList<int> &offsets, int destination)
{
    // The destination counts places in the list before the move, as a list's drag-to-reorder reports it.
    QList<int> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QStringList moving;
    QStringList rest;
    int before = 0;
    for (int i = 0; i < m_store.m_favorites.size(); ++i) {
        if (sorted.contains(i)) {
            moving << m_store.m_favorites[i];
            if (i < destination)
                ++before;
        } else {
            rest << m_store.m_favorites[i];
        }
    }
    // Places taken out ahead of the destination shift it back. With a, b, c, d, offsets 0 and 2
    // and destination 3, two go from before it, so a and c land at 1 in b, d: b, a, c, d.
    const int at = std::clamp(destination - before, 0, int(rest.size()));
    QStringList list = rest.mid(0, at) + moving + rest.mid(at);
    store(list);
}

bool Favorites::isGone(const QString &key) const
{
    // Until loading ends the notes and folders may be incomplete, and a missing one proves
    // nothing.
    if (m_store.isLoading())
        return false;
    if (key.startsWith(kNotePrefix)) {
        const QUuid id(QStringView(key).mid(kNotePrefix.size()));
        if (id.isNull())
            return true;
        return !m_store.note(id).has_value();
    }
    const bool isFolderKey = key.startsWith(kFolderPrefix);
    const QString path = key.mid(isFolderKey ? kFolderPrefix.size() : kFilePrefix.size());
    const QString p = QDir::cleanPath(path);
    if (m_store.library().isFolder()) {
        const QString root = QDir::cleanPath(m_store.library().folderURL().value_or(QString()));
        // The slash keeps a sibling such as /x/notes2 from counting as inside /x/notes.
        if (p.startsWith(root + '/')) {
            const QString rel = p.mid(root.size() + 1);
            if (isFolderKey)
                return !m_store.folders().contains(rel);
            if (m_store.m_files->contains(p))
                return false;
            for (const Note &n : m_store.notes())
                if (n.fileURL() && QDir::cleanPath(*n.fileURL()) == p)
                    return false;
            return true;
        }
    }
    // Paths outside the library folder are on none of the store's lists, so the disk decides.
    if (QFileInfo::exists(p))
        return false;
    // A file of a cloud drive that isn't downloaded exists only as its placeholder beside it.
    const QFileInfo info(p);
    return !QFileInfo::exists(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".icloud"));
}
