/*
 * Finds what changed between two sets of note signatures, builds notes from stored rows, and works
 * out the paths, names and texts of synced notes. diff separates notes whose body must be read
 * from those where only other fields differ, for which apply is enough as it leaves the text
 * alone. loadNotes pairs each body with its signature and derives the notes in batches on worker
 * threads while the calling thread reads on. A note's place is its relative path: its URL and
 * folder both come from that.
 */
#include "store/SyncedLibrary.h"

#include <QFuture>

#include <QFileInfo>

#include "notes/BodyLoader.h"
#include "notes/TextMerge.h"
#include "platform/Workers.h"
#include "store/NoteStore.h"

namespace SyncedLibrary {

// With A and B applied, and A under a new content hash plus C current, A and C go to needBody and
// B to removed. The hash is compared first, so a note whose text and pin both changed is listed
// once, under needBody.
Diff diff(const QHash<QUuid, Signature> &applied, const QList<Signature> &current)
{
    Diff out;
    QSet<QUuid> seen;
    seen.reserve(current.size());
    for (const Signature &now : current) {
        seen.insert(now.id);
        const auto before = applied.constFind(now.id);
        if (before == applied.constEnd() || before->contentHash != now.contentHash)
            out.needBody.append(now);
        else if (!(*before == now))
            out.metaOnly.append(now);
    }
    for (auto it = applied.constBegin(); it != applied.constEnd(); ++it)
        if (!seen.contains(it.key()))
            out.removed.append(it.key());
    return out;
}

void apply(const Signature &signature, Note &note)
{
    const QString url = fileURL(signature.relPath);
    // URL and folder both derive from relPath, so one comparison covers the two.
    if (note.fileURL() != url) {
        note.setFileURL(url);
        note.setFolderPath(folder(signature.relPath));
    }
    if (note.pinned() != signature.pinned)
        note.setPinned(signature.pinned);
    if (note.trashed() != signature.isTrashed)
        note.setTrashed(signature.isTrashed);
    if (note.modified() != signature.modifiedAt)
        note.setModified(signature.modifiedAt);
    if (note.created() != signature.createdAt)
        note.setCreated(signature.createdAt);
}

Note note(const QString &body, const Signature &signature)
{
    Note out(signature.id, body, signature.createdAt, signature.modifiedAt, fileURL(signature.relPath));
    out.setFolderPath(folder(signature.relPath));
    out.setPinned(signature.pinned);
    out.setTrashed(signature.isTrashed);
    return out;
}

Result<QHash<QUuid, Note>> loadNotes(const QList<Signature> &signatures, Rows &rows,
                                     const std::shared_ptr<BodyLoader> &bodies, int batch)
{
    QHash<QUuid, Note> out;
    if (signatures.isEmpty())
        return out;
    QHash<QUuid, Signature> byId;
    byId.reserve(signatures.size());
    for (const Signature &s : signatures)
        byId.insert(s.id, s);
    std::optional<QList<QUuid>> ids;
    // Above the limit ids stays unset, and the lookup in the reading callback drops any row
    // without a signature here.
    if (byId.size() <= boundIdLimit)
        ids = byId.keys();

    using Pair = std::pair<const Signature *, QString>;
    using Batch = std::vector<Pair>;
    // Deriving a note's fields is the costly part of a large library: a batch is derived on every
    // core, each slot written by its own iteration.
    const auto derive = [&bodies](const Batch &pairs) {
        return Workers::general().blockingMapped(pairs, [&bodies](const Pair &pair) {
            Note made = note(pair.second, *pair.first);
            if (bodies)
                made.releaseText(bodies, false);
            return made;
        });
    };
    // While one batch is derived, the texts of the next are read; a batch starts only once the one
    // before is done and its notes are in the map, which only this thread fills.
    Batch pending, deriving;
    pending.reserve(size_t(std::max(batch, 1)));
    deriving.reserve(size_t(std::max(batch, 1)));
    std::optional<QFuture<QList<Note>>> running;
    const auto collect = [&] {
        if (!running)
            return;
        running->waitForFinished();
        // A run that was canceled or gave no result is derived again by this call; its batch is
        // still whole, as deriving is cleared only after the notes are in the map.
        const QList<Note> built
            = running->isCanceled() || running->resultCount() == 0 ? derive(deriving) : running->result();
        running.reset();
        for (const Note &made : built)
            out.insert(made.id(), made);
        deriving.clear();
    };
    const auto start = [&] {
        // collect must come before the swap: the worker reads deriving by reference, and collect
        // leaves it empty, so pending gets an empty vector back with its room reserved.
        collect();
        deriving.swap(pending);
        // The worker also refers to locals of this function, so each return after a start goes
        // through collect first.
        running = Workers::general().run([&derive, &deriving] { return derive(deriving); });
    };
    const Result<void> read = rows.readBodies(ids, [&](const QUuid &id, const QString &body) {
        const auto found = byId.constFind(id);
        if (found == byId.constEnd())
            return;
        // The pointer into byId stays valid because the hash isn't changed once reading begins.
        pending.emplace_back(&*found, body);
        // With a batch of 2 and five bodies, runs start after the second and fourth, and the fifth
        // is started once reading ends.
        if (qsizetype(pending.size()) >= batch)
            start();
    });
    if (!read) {
        collect(); // it reads this function's own batch
        return Failure{read.error()};
    }
    if (!pending.empty())
        start();
    collect();
    return out;
}

// A URL outside the synced root is cut to its file name, which puts the note at the top level.
QString relPath(const QString &fileURL)
{
    const QString prefix = NoteStore::syncedRoot + QLatin1Char('/');
    if (fileURL.startsWith(prefix))
        return fileURL.mid(prefix.size());
    return QFileInfo(fileURL).fileName();
}

QString fileURL(const QString &relPath)
{
    return NoteStore::syncedRoot + QLatin1Char('/') + relPath;
}

QString folder(const QString &relPath)
{
    const qsizetype slash = relPath.lastIndexOf(QLatin1Char('/'));
    // "a/b/c.md" gives "a/b"; "c.md" gives an empty folder, the top level.
    return slash < 0 ? QString() : relPath.left(slash);
}

QString join(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

namespace {

// The stem and extension of a path's last component; a dot that begins the name is no extension.
std::pair<QString, QString> stemAndExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)
        return {path, QString()};
    return {path.left(dot), path.mid(dot + 1)};
}

} // namespace

// The paths in taken must be lower case, as only the candidate is lowered here. With "a/note.md"
// taken, "a/Note.md" becomes "a/Note 2.md", keeping its own case.
QString uniquePath(const QString &path, const QSet<QString> &taken)
{
    if (!taken.contains(path.toLower()))
        return path;
    const auto [stem, ext] = stemAndExtension(path);
    for (int n = 2; n <= 100000; ++n) {
        QString candidate = stem + QLatin1Char(' ') + QString::number(n);
        if (!ext.isEmpty())
            candidate += QLatin1Char('.') + ext;
        if (!taken.contains(candidate.toLower()))
            return candidate;
    }
    return path;
}

QSet<QString> folders(const QList<QString> &relPaths, const QSet<QString> &extra)
{
    QSet<QString> out;
    const auto addWithAncestors = [&out](QString path) {
        // A path already in the set got its ancestors along with it, so the climb can stop there:
        // after "a/b/c", adding "a/b/d" inserts only itself.
        while (!path.isEmpty() && !out.contains(path)) {
            out.insert(path);
            path = folder(path);
        }
    };
    for (const QString &path : relPaths)
        addWithAncestors(folder(path));
    for (const QString &path : extra)
        addWithAncestors(path);
    return out;
}

ToSave textToSave(const std::optional<QString> &base, const QString &local, const QString &stored)
{
    // Without a base there is nothing to merge against, and the local text is taken as it is. It
    // is also taken when the stored text is still the base or equals the local one; only when the
    // stored text has moved away from both is a three-way merge needed.
    if (!base || *base == stored || local == stored)
        return {local, false};
    const TextMerge::Reconciled merged = TextMerge::reconcile(*base, local, stored);
    return {merged.text, merged.overlapped};
}

// Trims spaces and tabs, then turns slashes into dashes so that a name can't add a folder level: "
// a/b " becomes "a-b". Blank names and dot names both come out empty.
QString cleanedName(const QString &name)
{
    qsizetype from = 0;
    qsizetype to = name.size();
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t');
    };
    while (from < to && blank(name[from]))
        ++from;
    while (to > from && blank(name[to - 1]))
        --to;
    QString out = name.mid(from, to - from);
    out.replace(QLatin1Char('/'), QLatin1Char('-'));
    // Dot names would walk out of their folder once the mirror writes them as paths.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        return QString();
    return out;
}

} // namespace SyncedLibrary
