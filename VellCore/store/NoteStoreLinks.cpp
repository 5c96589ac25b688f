// Notes found by title, the notes linking to a note, link titles, and a note's folder breadcrumb.
#include <QFileInfo>
#include <algorithm>

#include "notes/NoteLink.h"
#include "platform/TextCase.h"
#include "store/NoteStore.h"

namespace {

// Empty when fileStem() has no value, so callers test fileURL() or emptiness before they rely on
// it.
QString stemKey(const Note &note)
{
    return TextCase::lower(note.fileStem().value_or(QString()));
}

bool newerFirst(const Note &a, const Note &b)
{
    return a.modified() > b.modified();
}

} // namespace

std::optional<Note> NoteStore::noteTitled(const QString &title) const
{
    const QString key = NoteLink::key(title);
    if (key.isEmpty())
        return std::nullopt;
    const Note *best = nullptr;
    bool bestByTitle = false;
    auto rankOf = [](const Note &n) {
        return n.trashed() ? 0 : (n.archived() ? 1 : 2);
    };
    for (const Note &n : notes()) {
        const bool byTitle = TextCase::lower(n.title()) == key;
        const bool byFile = n.fileURL() && stemKey(n) == key;
        if (!byTitle && !byFile)
            continue;
        bool better = false;
        if (!best) {
            better = true;
        } else if (rankOf(n) != rankOf(*best)) {
            better = rankOf(n) > rankOf(*best);
        } else if (byTitle != bestByTitle) {
            better = byTitle;
        } else {
            // Strictly later, so of two equal matches with the same date the one first in the list
            // stays.
            better = n.modified() > best->modified();
        }
        if (better) {
            best = &n;
            bestByTitle = byTitle;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

// A link may name the target by title or by file stem, so both are tried, and a stem equal to the
// title key is not added twice. With neither key nothing matches and the list is empty.
QList<Note> NoteStore::backlinks(const Note &target) const
{
    QStringList keys;
    if (const QString k = NoteLink::key(target.title()); !k.isEmpty())
        keys << k;
    if (target.fileURL()) {
        const QString stem = stemKey(target);
        if (!stem.isEmpty() && !keys.contains(stem))
            keys << stem;
    }
    QList<Note> out;
    for (const Note &n : notes()) {
        if (n.archived() || n.trashed() || n.id() == target.id() || n.linkTargets().isEmpty())
            continue;
        if (std::any_of(keys.begin(), keys.end(), [&](const QString &k) { return n.linkTargets().contains(k); }))
            out << n;
    }
    std::stable_sort(out.begin(), out.end(), newerFirst);
    return out;
}

// Archived notes count here, as noteTitled() finds them too; trashed notes add nothing.
QSet<QString> NoteStore::linkableTitles() const
{
    QSet<QString> titles;
    for (const Note &n : notes()) {
        if (n.trashed())
            continue;
        titles.insert(TextCase::lower(n.title()));
        if (n.fileURL())
            titles.insert(stemKey(n));
    }
    return titles;
}

QStringList NoteStore::completionTitles() const
{
    QList<Note> live;
    for (const Note &n : notes())
        if (!n.archived() && !n.trashed() && !n.isEffectivelyEmpty())
            live << n;
    // Sorting comes before the duplicates are dropped, so the newest note decides the spelling:
    // Plan from today hides plan from yesterday.
    std::stable_sort(live.begin(), live.end(), newerFirst);
    QStringList titles;
    QSet<QString> seen;
    for (const Note &n : std::as_const(live)) {
        const QString lower = TextCase::lower(n.title());
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        titles << n.title();
    }
    return titles;
}

// Each segment carries the path up to it, built up in so: folder Work/Plans gives the root with an
// empty path, then Work, then Work/Plans.
QList<NoteStore::PathSegment> NoteStore::pathSegments(const Note &note) const
{
    if (!m_library.isFolder())
        return {};
    QList<PathSegment> segments;
    segments << PathSegment{QString(),
                            m_library.isSynced() ? QStringLiteral("Synced Notes")
                                                 : QFileInfo(*m_library.folderURL()).fileName()};
    QStringList so;
    for (const QString &part : note.folderPath().split(u'/', Qt::SkipEmptyParts)) {
        so << part;
        segments << PathSegment{so.join(u'/'), part};
    }
    return segments;
}

QList<Note> NoteStore::notesInFolder(const QString &folder, int limit) const
{
    QList<Note> out;
    for (const Note &n : notes())
        if (!n.archived() && !n.trashed() && n.folderPath() == folder)
            out << n;
    std::stable_sort(out.begin(), out.end(), newerFirst);
    // A negative limit is raised to 0 for resize() and gives an empty list.
    if (out.size() > limit)
        out.resize(std::max(limit, 0));
    return out;
}
