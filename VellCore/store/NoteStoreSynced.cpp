/*
 * Keeps the store's in-memory notes in step with the rows of the sync database, in both
 * directions. Incoming changes arrive as a full list of signatures, are compared with
 * `state.applied`, have the needed texts loaded on a worker and are merged by applySyncedChanges
 * on the way back. The user's own changes go to the rows first; the new signature is then read
 * back and put into `state.applied`, so that the next comparison doesn't report the store's own
 * write as news. Folders aren't rows: they are derived from the paths of the notes, plus a
 * remembered set of empty ones. Unsaved edits are protected throughout by the writer's set of
 * dirty ids.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "notes/BodyLoader.h"
#include "notes/LockManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Workers.h"
#include "store/Favorites.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "store/NoteWriter.h"
#include "store/ResidentBodies.h"
#include "store/SyncedLibraryState.h"

// The synced library: the notes are the rows of the sync database. The store reads them through
// their signatures, follows every change of the database by comparing signatures, and writes each
// change of the user's straight into the rows, where it waits to be sent.

namespace {

const QString kSyncedLastLibrary = QStringLiteral("lastLibrary");
const QString kEmptyFolders = QStringLiteral("syncedEmptyFolders");
// These prefixes are part of the stored favorite keys. Changing one would leave the keys already
// stored unrecognized by the code that compares them.
const QString kSyncedNotePrefix = QStringLiteral("note:");
const QString kSyncedFolderPrefix = QStringLiteral("folder:");
constexpr qsizetype kBodyEntries = 48;
constexpr qint64 kBodyBytes = 8 * 1024 * 1024;
// Versions of a text kept while typing: one per five minutes, and always one before a merge
// that had to keep both sides of the same words.
constexpr double kVersionInterval = 300;

// Upper case without braces is the one spelling used in favorite keys. The keys are compared as
// plain strings, so a different spelling of the same id would count as another favorite.
QString syncedIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString syncedName(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString syncedExtension(const QString &path)
{
    const QString name = syncedName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // `dot <= 0` covers both no dot and a leading one, so ".md" has no extension, while "b.tar.gz"
    // gives "gz".
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString syncedStem(const QString &path)
{
    const QString name = syncedName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Uses the same rule for dots as syncedExtension, so the two always split a name alike:
    // "b.tar.gz" gives "b.tar", and ".md" stays whole.
    return dot <= 0 ? name : name.left(dot);
}

} // namespace

// ---- Opening and following the database ----

void NoteStore::openSynced(std::shared_ptr<SyncedLibrary::Rows> rows)
{
    if (!rows) {
        presentError(QStringLiteral("The synced library couldn\u2019t be opened."));
        return;
    }
    if (m_library.isSynced() && m_synced)
        return;
    QElapsedTimer started;
    started.start();
    // Pending edits must be saved while the previous library is still the current one, before the
    // reset below.
    saveNow();
    resetForLibrarySwitch();
    setNotes({});
    setFolders({});
    // The body loader and the error callback hold the rows weakly, so neither keeps the database
    // alive after the library is closed. A body asked for later is simply reported as absent.
    const std::weak_ptr<SyncedLibrary::Rows> source = rows;
    auto bodies = std::make_shared<BodyLoader>(kBodyEntries, kBodyBytes,
                                               [source](const QUuid &id, const std::optional<QString> &) {
                                                   const auto held = source.lock();
                                                   return held ? held->body(id) : std::nullopt;
                                               });
    installBodies(bodies);
    setLibrary(Library::makeSynced());
    m_defaults->setString(kSyncedLastLibrary, QStringLiteral("synced"));
    setLoading(false);

    m_synced = std::make_unique<SyncedLibraryState>(rows);
    SyncedLibraryState &state = *m_synced;
    // A folder without notes leaves no trace in the rows, so such folders are remembered in the
    // defaults and put back here.
    const QStringList empty = m_defaults->stringList(kEmptyFolders).value_or(QStringList());
    state.extraFolders = QSet<QString>(empty.cbegin(), empty.cend());

    const Result<QList<SyncedLibrary::Signature>> signatures = rows->signatures();
    // A failure to read the signatures is carried on as a failed load, so one branch below handles
    // both cases.
    Result<QHash<QUuid, Note>> loaded = signatures
        ? SyncedLibrary::loadNotes(*signatures, *rows, bodies, SyncedLibrary::loadBatch)
        : Result<QHash<QUuid, Note>>(Failure{signatures.error()});
    if (loaded) {
        // Comparing with an empty set treats the whole library as new, which lets the first load
        // take the same path as every later change.
        applySyncedChanges(state, SyncedLibrary::diff({}, *signatures), *loaded, *signatures);
    } else {
        rows->log(QStringLiteral("loading the synced library failed: ") + loaded.error());
        // Nothing has been entered in `state.applied` here, so the next delivery of signatures is
        // compared with nothing and tries the whole library again. Until then only the remembered
        // empty folders show.
        refreshSyncedFolders(state);
    }
    rows->log(QString::asprintf("synced library: %d notes ready in %.0f ms", int(m_notes.size()),
                                double(started.nsecsElapsed()) / 1e6));

    QPointer<NoteStore> self(this);
    // The token tells whether the state behind the raw pointer `at` still exists. The address
    // alone wouldn't do, because a library opened later could get the same one.
    const std::weak_ptr<int> alive = state.alive;
    SyncedLibraryState *const at = &state;
    state.observation = rows->observe(
        [self, alive, at](const QList<SyncedLibrary::Signature> &current) {
            if (self && !alive.expired())
                self->receiveSyncedSignatures(current, at);
        },
        [source](const QString &error) {
            if (const auto held = source.lock())
                held->log(QStringLiteral("library observation failed: ") + error);
        });
}

void NoteStore::closeSyncedLibrary()
{
    // Loads still running for it find it gone through its `alive` token.
    m_synced.reset();
}

void NoteStore::receiveSyncedSignatures(const QList<SyncedLibrary::Signature> &signatures, SyncedLibraryState *state)
{
    if (m_synced.get() != state)
        return;
    // Each delivery is a complete list, so a newer one replaces an older one that still waits.
    // Three deliveries during one load lead to a single further pass, with the third list.
    state->pending = signatures;
    if (!state->loading)
        processPendingSynced(*state);
}

void NoteStore::processPendingSynced(SyncedLibraryState &state)
{
    if (!state.pending)
        return;
    // The waiting list is taken out before the load starts, so anything found in `pending`
    // afterwards is a newer delivery.
    const QList<SyncedLibrary::Signature> current = std::move(*state.pending);
    state.pending.reset();
    const SyncedLibrary::Diff diff = SyncedLibrary::diff(state.applied, current);
    if (diff.isEmpty())
        return;
    // Allows one load at a time. A second one would be compared with a `state.applied` that the
    // first hasn't updated yet.
    state.loading = true;
    QList<SyncedLibrary::Signature> wanted;
    // Texts of notes with unsaved edits aren't even read. They are then missing from the loaded
    // notes, so applySyncedChanges passes over them and they turn up again in a later comparison.
    for (const SyncedLibrary::Signature &s : diff.needBody)
        if (!m_writer->dirty().contains(s.id))
            wanted.append(s);
    QPointer<NoteStore> self(this);
    const std::weak_ptr<int> alive = state.alive;
    SyncedLibraryState *const at = &state;
    // The worker holds its own references to the rows and the body loader, so closing the library
    // during a load doesn't pull them away from it.
    Workers::general().start([self, alive, at, rows = state.rows, bodies = bodies(), wanted, diff, current] {
        Result<QHash<QUuid, Note>> loaded = SyncedLibrary::loadNotes(wanted, *rows, bodies, SyncedLibrary::loadBatch);
        if (!loaded)
            rows->log(QStringLiteral("loading notes failed: ") + loaded.error());
        // After a failed load the pass goes on with no texts: changes of metadata and removals
        // still apply, and the notes that needed a text stay out of `state.applied`, to be wanted
        // again next time.
        QHash<QUuid, Note> notes = loaded ? std::move(*loaded) : QHash<QUuid, Note>();
        if (!self)
            return;
        Workers::post(self.data(), [self, alive, at, diff, notes = std::move(notes), current] {
            // The library may have been closed or reopened while the worker ran; the result is
            // then dropped. The token is tested first, before `at` is used for anything.
            if (!self || alive.expired() || self->m_synced.get() != at)
                return;
            self->applySyncedChanges(*at, diff, notes, current);
            // Cleared only after the result is applied, so that the next pass compares with the
            // updated `state.applied`. A list that arrived meanwhile is then processed at once.
            at->loading = false;
            if (at->pending)
                self->processPendingSynced(*at);
        });
    });
}

void NoteStore::applySyncedChanges(SyncedLibraryState &state, const SyncedLibrary::Diff &diff,
                                   const QHash<QUuid, Note> &loaded, const QList<SyncedLibrary::Signature> &signatures)
{
    // All changes are made to a copy and published by one setNotes call, and only when something
    // changed.
    QList<Note> notes = m_notes;
    QHash<QUuid, qsizetype> index;
    index.reserve(notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i)
        index.insert(notes[i].id(), i);
    bool changed = false;
    const QSet<QUuid> &dirty = m_writer->dirty();
    for (const SyncedLibrary::Signature &s : diff.needBody) {
        const auto made = loaded.constFind(s.id);
        // An unsaved edit wins; the row comes back in a later comparison once it is saved.
        if (made == loaded.constEnd() || dirty.contains(s.id))
            continue;
        if (const auto at = index.constFind(s.id); at != index.constEnd()) {
            Note &held = notes[*at];
            // With equal content stamps the text in memory is still right, so only the metadata is
            // applied. Otherwise the cached body has to be forgotten too, or a later read could
            // return the old text.
            if (held.contentStamp() != made->contentStamp()) {
                held.adoptContent(*made);
                if (const auto &cache = bodies())
                    cache->forget(s.id);
            }
            SyncedLibrary::apply(s, held);
        } else {
            index.insert(s.id, notes.size());
            notes.append(*made);
        }
        // Recorded only for a row that was really taken over. A skipped row keeps its old entry,
        // or none, and so differs again at the next comparison.
        state.applied.insert(s.id, s);
        changed = true;
    }
    for (const SyncedLibrary::Signature &s : diff.metaOnly) {
        const auto at = index.constFind(s.id);
        if (at == index.constEnd())
            continue;
        SyncedLibrary::apply(s, notes[*at]);
        state.applied.insert(s.id, s);
        changed = true;
    }
    QSet<QUuid> gone;
    // A note deleted elsewhere while it has unsaved edits stays. When it is saved, saveSyncedNotes
    // finds no stored body and inserts the row again under the same id.
    for (const QUuid &id : diff.removed)
        if (!dirty.contains(id))
            gone.insert(id);
    if (!gone.isEmpty()) {
        notes.removeIf([&gone](const Note &n) { return gone.contains(n.id()); });
        for (const QUuid &id : gone) {
            state.applied.remove(id);
            m_writer->dropBase(id);
        }
        changed = true;
    }
    if (changed)
        setNotes(std::move(notes));
    // Rebuilt from the full list and not from the difference, so the set also covers rows that
    // didn't change.
    state.favorites.clear();
    for (const SyncedLibrary::Signature &s : signatures)
        if (s.favorite)
            state.favorites.insert(s.id);
    // Both calls read `m_notes`, so they must come after setNotes.
    refreshSyncedFolders(state);
    mergeSyncedFavorites(state);
}

void NoteStore::refreshSyncedFolders(SyncedLibraryState &state)
{
    QList<QString> paths;
    paths.reserve(m_notes.size());
    // Trashed notes don't hold their folder: once its last live note is trashed, a folder stays
    // listed only if it is among the extra folders or above another listed path.
    for (const Note &n : std::as_const(m_notes))
        if (!n.trashed() && n.fileURL())
            paths.append(SyncedLibrary::relPath(*n.fileURL()));
    const QSet<QString> folders = SyncedLibrary::folders(paths, state.extraFolders);
    if (folders != m_folders)
        setFolders(folders);
}

void NoteStore::mergeSyncedFavorites(SyncedLibraryState &state)
{
    // Brings the ordered favorite keys in line with the flags of the rows. Existing keys keep the
    // user's order, and new ones go to the end.
    QSet<QUuid> held;
    for (const Note &n : std::as_const(m_notes))
        held.insert(n.id());
    QStringList kept;
    for (const QString &key : std::as_const(m_favorites)) {
        if (key.startsWith(kSyncedNotePrefix)) {
            const QUuid id(QStringView(key).mid(kSyncedNotePrefix.size()));
            // A note key is dropped only when its note is present and its row isn't a favorite.
            // Keys of notes that aren't loaded, and keys with an unreadable id, are kept, so a
            // failed load doesn't wipe favorites.
            if (!id.isNull() && held.contains(id) && !state.favorites.contains(id))
                continue;
        }
        kept.append(key);
    }
    // A QSet has no stable order, so the ids are sorted by their text to make the order of newly
    // added keys repeatable.
    QList<QUuid> ordered(state.favorites.cbegin(), state.favorites.cend());
    std::sort(ordered.begin(), ordered.end(),
              [](const QUuid &a, const QUuid &b) { return syncedIdText(a) < syncedIdText(b); });
    for (const QUuid &id : ordered) {
        const QString key = kSyncedNotePrefix + syncedIdText(id);
        if (!kept.contains(key))
            kept.append(key);
    }
    if (kept != m_favorites)
        m_favoriteKeys->store(kept);
}

QSet<QString> NoteStore::syncedTakenPaths() const
{
    // Paths are lowered so that names differing only in case count as the same, which means
    // callers must look up lowered paths too. Trashed notes are included, so their paths stay
    // reserved. A caller that moves a note takes out that note's own path first.
    QSet<QString> taken;
    taken.reserve(m_notes.size());
    for (const Note &n : std::as_const(m_notes))
        taken.insert(syncedRelPath(n).toLower());
    return taken;
}

QString NoteStore::syncedRelPath(const Note &note) const
{
    if (note.fileURL())
        return SyncedLibrary::relPath(*note.fileURL());
    // A note without a file URL gets the path that the rows derive from its text, which may mean
    // loading the text. With no synced library open the result is empty.
    const QString text = note.loadText(true).value_or(QString());
    return m_synced ? m_synced->rows->defaultRelPath(text, QString()) : QString();
}

void NoteStore::setSyncedFilesFolder(const std::optional<QString> &folder)
{
    if (folder == m_syncedFilesFolder)
        return;
    m_syncedFilesFolder = folder;
    // The new directory has to be in place before the images are reloaded, or they would be looked
    // up in the old folder again.
    Attachments::setSyncedDirectory(folder);
    // Pictures already drawn came from the other folder.
    ImageCache::shared().reloadLocalFiles();
    ImageCache::shared().postImagesLoaded(QStringLiteral("files"));
}

std::optional<QString> NoteStore::placeOnDisk(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    // The slash matters: without it a sibling whose name merely starts with the root's name would
    // pass as being inside. Paths outside the root are returned as given.
    if (clean != syncedRoot && !clean.startsWith(syncedRoot + QLatin1Char('/')))
        return path;
    // The virtual root exists nowhere: its notes' files are those of the mirrored folder, if any.
    if (!m_syncedFilesFolder)
        return std::nullopt;
    const QString folder = QDir::cleanPath(*m_syncedFilesFolder);
    QString place = folder + clean.mid(syncedRoot.size());
    // Climbs to the nearest place that exists, but not above the mirrored folder. With the folder
    // "/m" and "a/b.md" below the root, it tries "/m/a/b.md", then "/m/a", then "/m"; if that is
    // missing too, the result is empty.
    while (place.size() > folder.size() && !QFileInfo::exists(place))
        place = QFileInfo(place).path();
    return QFileInfo::exists(place) ? std::optional<QString>(place) : std::nullopt;
}

QList<QString> NoteStore::movedFolderPaths(const QSet<QString> &paths, const QString &from, const QString &to)
{
    QList<QString> out;
    out.reserve(paths.size());
    // The trailing slash keeps similar names apart. Moving "a" to "b" turns "a" into "b" and "a/x"
    // into "b/x", but leaves "ab" alone.
    const QString below = from + QLatin1Char('/');
    for (const QString &path : paths) {
        if (path == from)
            out.append(to);
        else if (path.startsWith(below))
            out.append(to + path.mid(from.size()));
        else
            out.append(path);
    }
    return out;
}

// ---- Adding and saving ----

std::optional<Note> NoteStore::addSyncedNote(const QString &body, const QString &folder,
                                             const std::optional<QString> &stem, bool countAsCreated)
{
    if (!m_synced)
        return std::nullopt;
    SyncedLibraryState &state = *m_synced;
    const QString name = stem.value_or(QStringLiteral("Untitled")) + QStringLiteral(".md");
    // A name already in use leads to another free path and not to an error, so adding a second
    // "Untitled" works.
    const QString path = SyncedLibrary::uniquePath(SyncedLibrary::join(folder, name), syncedTakenPaths());
    const QDateTime now = Clock::now();
    const QUuid id = QUuid::createUuid();
    if (const Result<void> inserted = state.rows->insert({id, path, body, now, now}); !inserted) {
        presentError(inserted.error());
        return std::nullopt;
    }
    // The signature is read back from the row and not built here, so that memory and
    // `state.applied` hold what the database holds.
    const Result<std::optional<SyncedLibrary::Signature>> signature = state.rows->signature(id);
    if (!signature) {
        presentError(signature.error());
        return std::nullopt;
    }
    if (!*signature)
        return std::nullopt;
    Note note = SyncedLibrary::note(body, **signature);
    if (const auto &cache = bodies())
        note.releaseText(cache, true);
    // Without this entry the observation would report the store's own insert as a new note.
    state.applied.insert(id, **signature);
    // Lets saveSyncedNotes name the file after the note's title once it has one.
    if (countAsCreated)
        m_writer->noteCreated(id);
    QList<Note> notes = m_notes;
    notes.append(note);
    setNotes(std::move(notes));
    refreshSyncedFolders(state);
    return note;
}

// Saves each edited note in a fixed order: merge with the stored text, write, rename a new note
// after its title, then read the signature. A failure ends the work on that note only; the others
// are still saved.
void NoteStore::saveSyncedNotes()
{
    const QSet<QUuid> dirty = m_writer->takeDirty();
    if (!m_synced)
        return;
    SyncedLibraryState &state = *m_synced;
    SyncedLibrary::Rows &rows = *state.rows;
    for (const QUuid &id : dirty) {
        const qsizetype at = indexOf(id);
        if (at < 0)
            continue;
        const Note note = std::as_const(m_notes)[at];
        const std::optional<QString> text = note.loadText(true);
        // Without its text there is nothing to write, and writing an empty one would wipe the row.
        if (!text) {
            rows.log(QStringLiteral("not saving note ") + syncedIdText(id) + QStringLiteral(": its text isn't loaded"));
            continue;
        }
        const QString relPath
            = note.fileURL() ? SyncedLibrary::relPath(*note.fileURL()) : rows.defaultRelPath(*text, QString());
        // Reports a failure to the log and to the writer, which gets the path and title along with
        // the error.
        const auto failed = [&](const QString &error) {
            rows.log(QStringLiteral("saving note ") + syncedIdText(id) + QStringLiteral(" failed: ") + error);
            m_writer->syncedSaveFailed(id, SyncedLibrary::fileURL(relPath), note.title(), error);
        };
        // The stored text is read right before writing, because another device may have changed
        // the row since the edit began.
        const Result<std::optional<QString>> stored = rows.storedBody(id);
        if (!stored) {
            failed(stored.error());
            continue;
        }
        QString saved = *text;
        if (!*stored) {
            if (const Result<void> inserted = rows.insert({id, relPath, saved, note.created(), note.modified()});
                !inserted) {
                failed(inserted.error());
                continue;
            }
        } else {
            // A three-way merge: the text the edit started from, the edited text and the one
            // stored now. An interval of 0 after a conflict keeps the five-minute spacing from
            // holding back the version that must precede such a merge.
            const SyncedLibrary::ToSave merged = SyncedLibrary::textToSave(m_writer->base(id), *text, **stored);
            if (merged.conflict)
                rows.log(QStringLiteral("note ") + syncedIdText(id)
                         + QStringLiteral(" changed elsewhere while editing, on the same words; both kept"));
            saved = merged.text;
            if (const Result<void> updated
                = rows.updateBody(id, saved, note.modified(), merged.conflict ? 0 : kVersionInterval);
                !updated) {
                failed(updated.error());
                continue;
            }
        }
        // The merge brought in words from elsewhere, so the note in memory has to take them over.
        // Otherwise the next save would start from a text without them.
        if (saved != *text) {
            const qsizetype i = indexOf(id);
            editNotes([&](QList<Note> &notes) {
                if (i >= 0)
                    notes[i].setText(saved);
            });
        }
        // The base belonged to the edit just written; kept longer, it would make the next merge
        // start from an outdated text.
        m_writer->dropBase(id);
        if (const auto &cache = bodies()) {
            const qsizetype i = indexOf(id);
            editNotes([&](QList<Note> &notes) {
                if (i >= 0)
                    notes[i].releaseText(cache, true);
            });
        }
        const std::optional<Note> now = this->note(id);
        // Only notes created in this session are named after their title, and not while that title
        // is still "Untitled". A note at "Work/Untitled.md" with the title "Plan" moves to
        // "Work/Plan.md", or to another free path if that one is taken.
        if (now && m_writer->createdThisSession().contains(id) && now->title() != QLatin1String("Untitled")) {
            if (const Result<void> named = [&]() -> Result<void> {
                    const QString ext
                        = syncedExtension(relPath).isEmpty() ? QStringLiteral("md") : syncedExtension(relPath);
                    const QString wanted = SyncedLibrary::join(
                        SyncedLibrary::folder(relPath), LibraryPaths::sanitize(now->title()) + QLatin1Char('.') + ext);
                    // The file already has the wanted name, apart from case at most, so there is
                    // nothing to move.
                    if (wanted.toLower() == relPath.toLower())
                        return {};
                    QSet<QString> taken = syncedTakenPaths();
                    taken.remove(relPath.toLower());
                    const QString target = SyncedLibrary::uniquePath(wanted, taken);
                    if (Result<void> moved = rows.move(id, target, Clock::now()); !moved)
                        return moved;
                    const qsizetype i = indexOf(id);
                    editNotes([&](QList<Note> &notes) {
                        if (i >= 0) {
                            notes[i].setFileURL(SyncedLibrary::fileURL(target));
                            notes[i].setFolderPath(SyncedLibrary::folder(target));
                        }
                    });
                    return {};
                }();
                !named) {
                failed(named.error());
                continue;
            }
        }
        // Read last, so that it covers both the new text and the move. An earlier signature would
        // make the next comparison report the store's own move.
        const Result<std::optional<SyncedLibrary::Signature>> signature = rows.signature(id);
        if (!signature) {
            failed(signature.error());
            continue;
        }
        m_writer->syncedSaved(id);
        if (*signature) {
            state.applied.insert(id, **signature);
            const qsizetype i = indexOf(id);
            editNotes([&](QList<Note> &notes) {
                if (i >= 0)
                    SyncedLibrary::apply(**signature, notes[i]);
            });
        }
    }
}

// ---- Note edits ----

void NoteStore::updateSyncedNotes(const QList<QUuid> &ids,
                                  const std::function<Result<void>(SyncedLibrary::Rows &)> &change)
{
    if (!m_synced)
        return;
    // Pending text goes into the rows first, so the change works on current rows and the
    // signatures read below include that text.
    saveNow();
    SyncedLibraryState &state = *m_synced;
    // The rows are changed before memory. If the change fails partway, nothing in memory or
    // `state.applied` is touched, and the rows already changed are found by the next comparison.
    if (const Result<void> done = change(*state.rows); !done) {
        presentError(done.error());
        return;
    }
    for (const QUuid &id : ids) {
        if (indexOf(id) < 0)
            continue;
        const Result<std::optional<SyncedLibrary::Signature>> signature = state.rows->signature(id);
        if (!signature) {
            presentError(signature.error());
            return;
        }
        if (!*signature)
            continue;
        const qsizetype i = indexOf(id);
        editNotes([&](QList<Note> &notes) {
            if (i >= 0)
                SyncedLibrary::apply(**signature, notes[i]);
        });
        // Marks the change as known, so the observation doesn't bring it back as one from
        // elsewhere.
        state.applied.insert(id, **signature);
    }
    refreshSyncedFolders(state);
}

void NoteStore::toggleSyncedPin(QUuid id)
{
    const std::optional<Note> found = note(id);
    if (!found)
        return;
    const bool pin = !found->pinned();
    updateSyncedNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.setPinned(id, pin, Clock::now()); });
}

bool NoteStore::setSyncedFavorite(const QUuid &id, bool on)
{
    if (!m_synced)
        return false;
    if (const Result<void> done = m_synced->rows->setFavorite(id, on, Clock::now()); !done) {
        presentError(done.error());
        return false;
    }
    // setSyncedTrashed reads this set, so it follows the row at once and doesn't wait for the next
    // signatures to rebuild it.
    if (on)
        m_synced->favorites.insert(id);
    else
        m_synced->favorites.remove(id);
    return true;
}

void NoteStore::setFavorite(const QString &key, bool on)
{
    m_favoriteKeys->set(key, on);
}

void NoteStore::setSyncedTrashed(QUuid id, bool trashed)
{
    updateSyncedNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.setTrashed(id, trashed, Clock::now()); });
    // A trashed note also leaves the list of favorites. Taking it out of the trash doesn't put the
    // key back.
    if (trashed && m_synced && m_synced->favorites.contains(id))
        setFavorite(kSyncedNotePrefix + syncedIdText(id), false);
}

void NoteStore::deleteSyncedNotes(const QList<QUuid> &ids)
{
    if (ids.isEmpty() || !m_synced)
        return;
    saveNow();
    SyncedLibraryState &state = *m_synced;
    for (const QUuid &id : ids) {
        if (const Result<void> deleted = state.rows->deleteNote(id); !deleted) {
            presentError(deleted.error());
            // Stops at the first failure, so the ids after it keep their rows as well.
            break;
        }
    }
    // Rows that failed to go come back with the next comparison of signatures.
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    QList<Note> notes = m_notes;
    notes.removeIf([&gone](const Note &n) { return gone.contains(n.id()); });
    setNotes(std::move(notes));
    for (const QUuid &id : ids) {
        // Taking out the entry is what lets a row that failed to go count as new in the next
        // comparison and return to the list.
        state.applied.remove(id);
        m_writer->forget(id);
        m_writer->stopAutoNaming(id);
    }
    refreshSyncedFolders(state);
}

void NoteStore::moveSyncedNote(QUuid id, QString folder)
{
    const std::optional<Note> found = note(id);
    if (!found || !m_synced || found->folderPath() == folder)
        return;
    const QString relPath = syncedRelPath(*found);
    QSet<QString> taken = syncedTakenPaths();
    // The note's own path mustn't count as taken, or it would compete with itself for a name. The
    // file name is kept, and a clash in the new folder leads to another free path.
    taken.remove(relPath.toLower());
    const QString target = SyncedLibrary::uniquePath(SyncedLibrary::join(folder, syncedName(relPath)), taken);
    updateSyncedNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.move(id, target, Clock::now()); });
}

void NoteStore::renameSyncedNote(QUuid id, QString name)
{
    const std::optional<Note> found = note(id);
    if (!found || !m_synced)
        return;
    const QString cleaned = SyncedLibrary::cleanedName(name);
    const QString relPath = syncedRelPath(*found);
    const QString ext = syncedExtension(relPath).isEmpty() ? QStringLiteral("md") : syncedExtension(relPath);
    // An empty or unchanged name ends here. A change of case only goes on, and passes the clash
    // test because the note's own path is taken out first.
    if (cleaned.isEmpty() || cleaned == syncedStem(relPath))
        return;
    const QString target = SyncedLibrary::join(found->folderPath(), cleaned + QLatin1Char('.') + ext);
    QSet<QString> taken = syncedTakenPaths();
    taken.remove(relPath.toLower());
    // Unlike a move, a rename doesn't look for another free name: the user chose this one, so a
    // clash is refused with a beep.
    if (taken.contains(target.toLower())) {
        Platform::beep();
        return;
    }
    // Has to come before the move, so that a later save doesn't replace the chosen name with one
    // made from the title.
    m_writer->stopAutoNaming(id);
    updateSyncedNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.move(id, target, Clock::now()); });
}

// ---- Folders ----

void NoteStore::saveSyncedEmptyFolders()
{
    if (!m_synced)
        return;
    QStringList list(m_synced->extraFolders.cbegin(), m_synced->extraFolders.cend());
    // Sorted because a QSet has no stable order; the same folders are then always stored as the
    // same list.
    list.sort();
    m_defaults->setStringList(kEmptyFolders, list);
}

std::optional<QString> NoteStore::createSyncedFolder(const QString &name, const QString &parent)
{
    if (!m_synced)
        return std::nullopt;
    const QString cleaned = SyncedLibrary::cleanedName(name);
    if (cleaned.isEmpty())
        return std::nullopt;
    QSet<QString> existing;
    for (const QString &f : std::as_const(m_folders))
        existing.insert(f.toLower());
    QString path = SyncedLibrary::join(parent, cleaned);
    // Numbers start at 2 and names are compared without case: with "Plans" and "plans 2" present,
    // a new "Plans" becomes "Plans 3".
    for (int n = 2; existing.contains(path.toLower()); ++n)
        path = SyncedLibrary::join(parent, cleaned + QLatin1Char(' ') + QString::number(n));
    // A new folder has no notes yet, so without this entry refreshSyncedFolders would have nothing
    // to derive it from.
    m_synced->extraFolders.insert(path);
    saveSyncedEmptyFolders();
    refreshSyncedFolders(*m_synced);
    return path;
}

std::optional<QString> NoteStore::renameSyncedFolder(QString path, QString name)
{
    const QString cleaned = SyncedLibrary::cleanedName(name);
    if (!m_synced || cleaned.isEmpty())
        return std::nullopt;
    return relocateSyncedFolder(path, SyncedLibrary::join(SyncedLibrary::folder(path), cleaned));
}

std::optional<QString> NoteStore::moveSyncedFolder(QString path, QString parent)
{
    // A folder can't move into itself or into one of its own subfolders. The slash lets "a" move
    // into "ab".
    if (!m_synced || parent == path || parent.startsWith(path + QLatin1Char('/')))
        return std::nullopt;
    return relocateSyncedFolder(path, SyncedLibrary::join(parent, syncedName(path)));
}

// Shared by renaming and moving a folder. A folder has no row of its own, so relocating it means
// giving each note in it a new path and then rewriting the remembered empty folders and the
// favorite key.
std::optional<QString> NoteStore::relocateSyncedFolder(QString from, QString to)
{
    if (!m_synced || from.isEmpty() || from == to || to.startsWith(from + QLatin1Char('/')))
        return std::nullopt;
    for (const QString &f : std::as_const(m_folders)) {
        if (f.toLower() == to.toLower()) {
            Platform::beep();
            return std::nullopt;
        }
    }
    // The new paths are collected before any row changes, because updateSyncedNotes replaces notes
    // in `m_notes` as it goes. Trashed notes are included, so one that is restored later appears
    // in the relocated folder.
    QList<std::pair<QUuid, QString>> moves;
    const QString below = from + QLatin1Char('/');
    for (const Note &n : std::as_const(m_notes)) {
        const QString &f = n.folderPath();
        if (f != from && !f.startsWith(below))
            continue;
        const QString current = syncedRelPath(n);
        // Keeps the part below the folder: moving "a" to "b/c" turns "a/x" into "b/c/x".
        const QString folder = f == from ? to : to + f.mid(from.size());
        moves.append({n.id(), folder + QLatin1Char('/') + syncedName(current)});
    }
    QList<QUuid> ids;
    for (const auto &m : moves)
        ids.append(m.first);
    updateSyncedNotes(ids, [&](SyncedLibrary::Rows &rows) -> Result<void> {
        for (const auto &[id, path] : moves)
            if (Result<void> moved = rows.move(id, path, Clock::now()); !moved)
                return moved;
        return {};
    });
    const QList<QString> extra = movedFolderPaths(m_synced->extraFolders, from, to);
    m_synced->extraFolders = QSet<QString>(extra.cbegin(), extra.cend());
    saveSyncedEmptyFolders();
    const std::optional<QString> oldURL = folderURL(from);
    const std::optional<QString> newURL = folderURL(to);
    if (oldURL && newURL) {
        QStringList list = m_favorites;
        const qsizetype at = list.indexOf(kSyncedFolderPrefix + QDir::cleanPath(*oldURL));
        if (at >= 0) {
            // Replaced in place, so the folder keeps its position among the favorites.
            list[at] = kSyncedFolderPrefix + QDir::cleanPath(*newURL);
            m_favoriteKeys->store(list);
        }
    }
    // updateSyncedNotes already refreshed the folders, but with the old set of empty ones, so it
    // has to be done again.
    refreshSyncedFolders(*m_synced);
    return to;
}

void NoteStore::trashSyncedFolder(QString path)
{
    // An empty path would stand for the top of the library, which can't be trashed as a folder.
    if (!m_synced || path.isEmpty())
        return;
    const QString below = path + QLatin1Char('/');
    QList<QUuid> ids;
    for (const Note &n : std::as_const(m_notes))
        if (!n.trashed() && (n.folderPath() == path || n.folderPath().startsWith(below)))
            ids.append(n.id());
    updateSyncedNotes(ids, [&](SyncedLibrary::Rows &rows) -> Result<void> {
        for (const QUuid &id : ids)
            if (Result<void> done = rows.setTrashed(id, true, Clock::now()); !done)
                return done;
        return {};
    });
    // The notes alone don't make the folder go: remembered empty folders at or below the path
    // would keep it listed.
    m_synced->extraFolders.removeIf([&](const QString &f) { return f == path || f.startsWith(below); });
    saveSyncedEmptyFolders();
    if (const std::optional<QString> url = folderURL(path))
        setFavorite(kSyncedFolderPrefix + QDir::cleanPath(*url), false);
    refreshSyncedFolders(*m_synced);
}

// ---- Conflict copies ----

std::optional<Note> NoteStore::conflictOriginal(const Note &copy) const
{
    const QString &marker = SyncedLibrary::conflictMarker;
    const QString spaced = QLatin1Char(' ') + marker;
    const std::optional<QString> copyName = copy.fileName();
    if (!copy.title().contains(marker) && !(copyName && copyName->contains(marker)))
        return std::nullopt;
    QString base;
    const std::optional<QString> copyStem = copy.fileStem();
    // The original's name is what stands before the first space and marker. The file stem is tried
    // before the title; if neither has the marker after a space, no original can be named.
    if (copyStem && copyStem->contains(spaced))
        base = copyStem->left(copyStem->indexOf(spaced));
    else if (copy.title().contains(spaced))
        base = copy.title().left(copy.title().indexOf(spaced));
    else
        return std::nullopt;
    for (const Note &n : notes()) {
        const std::optional<QString> name = n.fileName();
        // The original must be a live note in the same folder and not a conflict copy itself, so
        // one copy is never taken for the original of another.
        if (n.id() == copy.id() || n.trashed() || n.title().contains(marker) || (name && name->contains(marker))
            || n.folderPath() != copy.folderPath())
            continue;
        const std::optional<QString> stem = n.fileStem();
        if ((stem && *stem == base) || n.title() == base)
            return n;
    }
    return std::nullopt;
}

void NoteStore::resolveConflict(QUuid copy, QUuid original, QUuid keeping)
{
    const std::optional<Note> kept = note(keeping);
    if (!kept)
        return;
    // The text is taken out before anything changes, since either of the two notes may be the one
    // kept and both are about to be changed or removed.
    const std::optional<QString> text = kept->loadText(true);
    if (!text)
        return;
    resolveConflict(copy, original, *text);
}

void NoteStore::resolveConflict(QUuid copy, QUuid original, QString text)
{
    updateText(original, text, true);
    saveNow();
    const std::optional<Note> now = note(original);
    if (!now)
        return;
    // The copy goes only once the original verifiably holds the kept text.
    const std::optional<QString> held = now->loadText(true);
    // Saving may have merged in a change from elsewhere, which leaves the original with a
    // different text. The copy then stays, so nothing is lost and the user can decide again.
    if (!held || *held != text)
        return;
    if (m_library.isSynced())
        deletePermanently(copy);
    else
        trash(copy);
}
