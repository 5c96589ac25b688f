/*
 * Keeps a note store in step with a database of notes, in both directions. Opening loads the rows
 * into the store and then observes them; later signature lists are compared with those last
 * applied, missing texts are read on a worker, and the result is merged back into the store's
 * notes, folders and favourites. Edits go the other way: the row is written first, its signature
 * is read back, and both the note and `applied` take it over, so the database's own report of that
 * change finds no difference. Unsaved texts outrank incoming rows until a save has merged them.
 */
#include "store/SyncedLibraryPart.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "notes/BodyLoader.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Workers.h"
#include "store/Favorites.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "store/NoteWriter.h"
#include "store/SyncedLibraryState.h"

namespace {

// Key in the store's defaults for folders made by hand. The rows know a folder only through the
// paths of its notes, so an empty one would be lost without this list.
const QString kEmptyFolders = QStringLiteral("syncedEmptyFolders");
// Favourites are one list of strings, told apart by prefix: a note is "note:" plus the text of its
// id, a folder "folder:" plus its cleaned path.
const QString kSyncedNotePrefix = QStringLiteral("note:");
const QString kSyncedFolderPrefix = QStringLiteral("folder:");
constexpr qsizetype kBodyEntries = 48;
constexpr qint64 kBodyBytes = 8 * 1024 * 1024;
// Versions of a text kept while typing: one per five minutes, and always one before a merge
// that had to keep both sides of the same words.
constexpr double kVersionInterval = 300;

// Favourite keys are compared as plain strings, so every id has to be spelled the same way: upper
// case, without braces. A lower-case key would count as a different favourite.
QString syncedIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A path without "/" comes back whole: lastIndexOf gives -1, and the cut then starts at 0.
QString syncedName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The part after the last dot, so "a.tar.gz" gives "gz". A dot at position 0 doesn't count:
// ".notes" has no extension, and its stem is the full name.
QString syncedExtension(const QString &path)
{
    const QString name = syncedName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString syncedStem(const QString &path)
{
    const QString name = syncedName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

// Rewrites `from` and the folders under it, leaving other paths as they are. The added slash keeps
// mere namesakes out: moving "Work" to "Jobs" turns "Work/2024" into "Jobs/2024" but doesn't touch
// "Workshop". Two inputs may end as the same path; the caller puts the list back into a set, which
// folds them.
QList<QString> movedFolderPaths(const QSet<QString> &paths, const QString &from, const QString &to)
{
    QList<QString> out;
    out.reserve(paths.size());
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

} // namespace

SyncedLibraryPart::SyncedLibraryPart(Store store) : m_store(std::move(store)) { }

SyncedLibraryPart::~SyncedLibraryPart()
{
    // The picture folder it named for the library goes with it.
    if (m_filesFolder)
        Attachments::setSyncedDirectory(std::nullopt);
}

// ---- Opening and following the database ----

void SyncedLibraryPart::open(std::shared_ptr<SyncedLibrary::Rows> rows)
{
    NoteStore &store = m_store.face;
    if (!rows) {
        m_store.presentError(QStringLiteral("The synced library couldn\u2019t be opened."));
        return;
    }
    // Opening a library that is already open does nothing, so the running observation and the
    // applied signatures stay.
    if (store.library().isSynced() && m_state)
        return;
    QElapsedTimer started;
    started.start();
    // Pending edits belong to the library shown until now, so they are written before the store is
    // switched over.
    store.saveNow();
    // The text cache and the error callback hold the rows weakly. They may outlive the state, and
    // a strong reference would keep the database open after close(); once the rows are gone, a
    // read simply yields no text.
    const std::weak_ptr<SyncedLibrary::Rows> source = rows;
    auto bodies = std::make_shared<BodyLoader>(kBodyEntries, kBodyBytes,
                                               [source](const QUuid &id, const std::optional<QString> &) {
                                                   const auto held = source.lock();
                                                   return held ? held->body(id) : std::nullopt;
                                               });
    m_store.switchToSynced(bodies);

    m_state = std::make_unique<SyncedLibraryState>(rows);
    SyncedLibraryState &state = *m_state;
    const QStringList empty = store.defaults().stringList(kEmptyFolders).value_or(QStringList());
    state.extraFolders = QSet<QString>(empty.cbegin(), empty.cend());

    // The first load runs right here and blocks the caller, so the store already has its notes
    // when the observation starts. If the signatures can't be read, their error is passed on as
    // the load's error and handled in the same branch.
    const Result<QList<SyncedLibrary::Signature>> signatures = rows->signatures();
    Result<QHash<QUuid, Note>> loaded = signatures
        ? SyncedLibrary::loadNotes(*signatures, *rows, bodies, SyncedLibrary::loadBatch)
        : Result<QHash<QUuid, Note>>(Failure{signatures.error()});
    if (loaded) {
        // Compared with an empty set of applied signatures, each row counts as new, so the first
        // fill takes the same path as later changes.
        applyChanges(state, SyncedLibrary::diff({}, *signatures), *loaded, *signatures);
    } else {
        rows->log(QStringLiteral("loading the synced library failed: ") + loaded.error());
        // The folders made by hand are shown even so. Since nothing was recorded as applied, the
        // first list from the observation finds all rows new and tries the load again.
        refreshFolders(state);
    }
    rows->log(QString::asprintf("synced library: %d notes ready in %.0f ms", int(m_store.notes.size()),
                                double(started.nsecsElapsed()) / 1e6));

    // The callbacks hold the part as a bare pointer, so they check first that the store and the
    // state's `alive` token still exist. `at` tells receive() which opening of the library a list
    // belongs to.
    QPointer<NoteStore> self(&store);
    const std::weak_ptr<int> alive = state.alive;
    SyncedLibraryState *const at = &state;
    state.observation = rows->observe(
        [self, part = this, alive, at](const QList<SyncedLibrary::Signature> &current) {
            // The state lives in the part: while it is alive, so is the part.
            if (self && !alive.expired())
                part->receive(current, at);
        },
        [source](const QString &error) {
            if (const auto held = source.lock())
                held->log(QStringLiteral("library observation failed: ") + error);
        });
}

void SyncedLibraryPart::close()
{
    // Loads still running for it find it gone through its `alive` token.
    m_state.reset();
}

// Takes a full list of signatures from the observation. A list meant for a state that has since
// been replaced is dropped; the pointer is only compared before that, not followed.
void SyncedLibraryPart::receive(const QList<SyncedLibrary::Signature> &signatures, SyncedLibraryState *state)
{
    if (m_state.get() != state)
        return;
    // Each delivery describes the whole library, so the newest replaces one still waiting. If
    // three arrive during a load, just the third is processed afterwards.
    state->pending = signatures;
    if (!state->loading)
        processPending(*state);
}

// Compares the waiting list with what was applied, reads the needed texts on a worker and merges
// the result back. `loading` lets one such round run at a time, because two could finish in the
// wrong order and put older rows over newer ones.
void SyncedLibraryPart::processPending(SyncedLibraryState &state)
{
    if (!state.pending)
        return;
    const QList<SyncedLibrary::Signature> current = std::move(*state.pending);
    state.pending.reset();
    const SyncedLibrary::Diff diff = SyncedLibrary::diff(state.applied, current);
    // The usual end after the store's own writes: they have already put the new signatures into
    // `applied`.
    if (diff.isEmpty())
        return;
    state.loading = true;
    // Texts of notes with unsaved edits aren't worth reading, as applyChanges would pass them
    // over. The full `diff` still goes along for the other fields and the removals.
    QList<SyncedLibrary::Signature> wanted;
    for (const SyncedLibrary::Signature &s : diff.needBody)
        if (!m_store.writer.dirty().contains(s.id))
            wanted.append(s);
    QPointer<NoteStore> self(&m_store.face);
    const std::weak_ptr<int> alive = state.alive;
    SyncedLibraryState *const at = &state;
    Workers::general().start([self, part = this, alive, at, rows = state.rows, bodies = m_store.face.bodies(), wanted,
                              diff, current] {
        Result<QHash<QUuid, Note>> loaded = SyncedLibrary::loadNotes(wanted, *rows, bodies, SyncedLibrary::loadBatch);
        // A failed load goes on with no texts. Field changes and removals are still applied, while
        // the rows lacking a text stay out of `applied` and so turn up in the next comparison.
        if (!loaded)
            rows->log(QStringLiteral("loading notes failed: ") + loaded.error());
        QHash<QUuid, Note> notes = loaded ? std::move(*loaded) : QHash<QUuid, Note>();
        if (!self)
            return;
        Workers::post(self.data(), [self, part, alive, at, diff, notes = std::move(notes), current] {
            // Checked again after the hop back: the library may have been closed, or closed and
            // opened anew, while the texts were read.
            if (!self || alive.expired() || part->m_state.get() != at)
                return;
            part->applyChanges(*at, diff, notes, current);
            at->loading = false;
            // Handles a list that came in during the load. `loading` has to be cleared first, as
            // the new round sets it again.
            if (at->pending)
                part->processPending(*at);
        });
    });
}

// Merges one comparison into the store. It works on a copy of the notes and hands it over once at
// the end, so the store doesn't see a half-merged list. A signature is recorded in `applied` only
// when its row was really taken over; a skipped row therefore keeps differing and is offered
// again.
void SyncedLibraryPart::applyChanges(SyncedLibraryState &state, const SyncedLibrary::Diff &diff,
                                     const QHash<QUuid, Note> &loaded,
                                     const QList<SyncedLibrary::Signature> &signatures)
{
    QList<Note> notes = m_store.notes;
    // Positions by id, to avoid a search through the notes for every row. They hold while notes
    // are only appended, which is why removals come last.
    QHash<QUuid, qsizetype> index;
    index.reserve(notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i)
        index.insert(notes[i].id(), i);
    bool changed = false;
    // Read anew here, since a note may have been edited after the load began.
    const QSet<QUuid> &dirty = m_store.writer.dirty();
    for (const SyncedLibrary::Signature &s : diff.needBody) {
        const auto made = loaded.constFind(s.id);
        // An unsaved edit wins; the row comes back in a later comparison once it is saved.
        if (made == loaded.constEnd() || dirty.contains(s.id))
            continue;
        if (const auto at = index.constFind(s.id); at != index.constEnd()) {
            Note &held = notes[*at];
            // With equal stamps the held text stays. Otherwise the cached copy must be forgotten
            // too, or the note could go on reading its old text through the cache.
            if (held.contentStamp() != made->contentStamp()) {
                held.adoptContent(*made);
                if (const auto &cache = m_store.face.bodies())
                    cache->forget(s.id);
            }
            SyncedLibrary::apply(s, held);
        } else {
            index.insert(s.id, notes.size());
            notes.append(*made);
        }
        state.applied.insert(s.id, s);
        changed = true;
    }
    // These fields are taken over even for a note with unsaved edits, unlike the texts above.
    for (const SyncedLibrary::Signature &s : diff.metaOnly) {
        const auto at = index.constFind(s.id);
        if (at == index.constEnd())
            continue;
        SyncedLibrary::apply(s, notes[*at]);
        state.applied.insert(s.id, s);
        changed = true;
    }
    // A note deleted elsewhere while it has unsaved edits is kept. The next save finds no stored
    // row for it and inserts one again under the same id.
    QSet<QUuid> gone;
    for (const QUuid &id : diff.removed)
        if (!dirty.contains(id))
            gone.insert(id);
    if (!gone.isEmpty()) {
        notes.removeIf([&gone](const Note &n) { return gone.contains(n.id()); });
        for (const QUuid &id : gone) {
            state.applied.remove(id);
            m_store.writer.dropBase(id);
        }
        changed = true;
    }
    if (changed)
        m_store.setNotes(std::move(notes));
    // Rebuilt from the full list rather than from the differences, so favourites that didn't
    // change are in it as well.
    state.favorites.clear();
    for (const SyncedLibrary::Signature &s : signatures)
        if (s.favorite)
            state.favorites.insert(s.id);
    // Both steps read the store's notes, so they have to follow setNotes.
    refreshFolders(state);
    mergeFavorites(state);
}

// Works out the folders from the paths of notes outside the trash plus those made by hand. The
// store is told only when the set differs, which makes this cheap to call after any change.
void SyncedLibraryPart::refreshFolders(SyncedLibraryState &state)
{
    QList<QString> paths;
    paths.reserve(m_store.notes.size());
    for (const Note &n : m_store.notes)
        if (!n.trashed() && n.fileURL())
            paths.append(SyncedLibrary::relPath(*n.fileURL()));
    const QSet<QString> folders = SyncedLibrary::folders(paths, state.extraFolders);
    if (folders != m_store.face.folders())
        m_store.setFolders(folders);
}

// Brings the store's favourites in line with the database without disturbing the user's order:
// entries that stay keep their place, and missing ones are added at the end.
void SyncedLibraryPart::mergeFavorites(SyncedLibraryState &state)
{
    QSet<QUuid> held;
    for (const Note &n : m_store.notes)
        held.insert(n.id());
    const QStringList &favorites = m_store.face.favorites();
    QStringList kept;
    for (const QString &key : favorites) {
        if (key.startsWith(kSyncedNotePrefix)) {
            // Only a note that is in this library and isn't a favourite in the database loses its
            // key. Folder keys, keys that aren't valid ids and ids of unknown notes are kept.
            const QUuid id(QStringView(key).mid(kSyncedNotePrefix.size()));
            if (!id.isNull() && held.contains(id) && !state.favorites.contains(id))
                continue;
        }
        kept.append(key);
    }
    // A set has no fixed order, so the additions are sorted by id text; otherwise the same
    // favourites could be stored in a different order each time.
    QList<QUuid> ordered(state.favorites.cbegin(), state.favorites.cend());
    std::sort(ordered.begin(), ordered.end(),
              [](const QUuid &a, const QUuid &b) { return syncedIdText(a) < syncedIdText(b); });
    for (const QUuid &id : ordered) {
        const QString key = kSyncedNotePrefix + syncedIdText(id);
        if (!kept.contains(key))
            kept.append(key);
    }
    if (kept != favorites)
        m_store.face.favoriteKeys().store(kept);
}

// Lower-cased paths of all notes, including those in the trash, so names that differ only in case
// count as the same. A note's own path is among them: callers that move a note remove it first, or
// the note would block itself.
QSet<QString> SyncedLibraryPart::takenPaths() const
{
    QSet<QString> taken;
    taken.reserve(m_store.notes.size());
    for (const Note &n : m_store.notes)
        taken.insert(relPath(n).toLower());
    return taken;
}

// The note's path in the library. One without a file URL gets the path the database would choose
// for its text, which means loading that text; with no library open the result is empty.
QString SyncedLibraryPart::relPath(const Note &note) const
{
    if (note.fileURL())
        return SyncedLibrary::relPath(*note.fileURL());
    const QString text = note.loadText(true).value_or(QString());
    return m_state ? m_state->rows->defaultRelPath(text, QString()) : QString();
}

// ---- The mirrored folder ----

void SyncedLibraryPart::setFilesFolder(const std::optional<QString> &folder)
{
    if (folder == m_filesFolder)
        return;
    m_filesFolder = folder;
    Attachments::setSyncedDirectory(folder);
    // Pictures already drawn came from the other folder.
    ImageCache::shared().reloadLocalFiles();
}

// Turns a path under the virtual root into a real one in the mirrored folder. Paths outside the
// root are returned as given.
std::optional<QString> SyncedLibraryPart::placeOnDisk(const QString &path) const
{
    const QString &root = NoteStore::syncedRoot;
    const QString clean = QDir::cleanPath(path);
    if (clean != root && !clean.startsWith(root + QLatin1Char('/')))
        return path;
    // The virtual root exists nowhere: its notes' files are those of the mirrored folder, if any.
    if (!m_filesFolder)
        return std::nullopt;
    const QString folder = QDir::cleanPath(*m_filesFolder);
    QString place = folder + clean.mid(root.size());
    // Climbs to the nearest level that exists. If "a/b/x.md" is asked for and the mirror holds
    // only "a", the answer is "a". The length check stops the climb at the mirrored folder itself;
    // if even that is missing, there is no place.
    while (place.size() > folder.size() && !QFileInfo::exists(place))
        place = QFileInfo(place).path();
    return QFileInfo::exists(place) ? std::optional<QString>(place) : std::nullopt;
}

// ---- Adding and saving ----

std::optional<Note> SyncedLibraryPart::addNote(const QString &body, const QString &folder,
                                               const std::optional<QString> &stem, bool countAsCreated)
{
    if (!m_state)
        return std::nullopt;
    SyncedLibraryState &state = *m_state;
    const QString name = stem.value_or(QStringLiteral("Untitled")) + QStringLiteral(".md");
    const QString path = SyncedLibrary::uniquePath(SyncedLibrary::join(folder, name), takenPaths());
    const QDateTime now = Clock::now();
    const QUuid id = QUuid::createUuid();
    if (const Result<void> inserted = state.rows->insert({id, path, body, now, now}); !inserted) {
        m_store.presentError(inserted.error());
        return std::nullopt;
    }
    // Read back rather than built here, so that the note and `applied` match what the database
    // holds. If this fails, the row stays and comes in with the next comparison.
    const Result<std::optional<SyncedLibrary::Signature>> signature = state.rows->signature(id);
    if (!signature) {
        m_store.presentError(signature.error());
        return std::nullopt;
    }
    if (!*signature)
        return std::nullopt;
    Note note = SyncedLibrary::note(body, **signature);
    if (const auto &cache = m_store.face.bodies())
        note.releaseText(cache, true);
    // Without this entry the observation would report the row as new and have its text read again.
    state.applied.insert(id, **signature);
    if (countAsCreated)
        m_store.writer.noteCreated(id);
    QList<Note> notes = m_store.notes;
    notes.append(note);
    m_store.setNotes(std::move(notes));
    refreshFolders(state);
    return note;
}

// Writes every edited note to its row. A failure is reported for that note and the loop goes on
// with the next. The steps depend on their order: merge and store the text, then name the file by
// the resulting title, and read the signature last so that it covers both.
void SyncedLibraryPart::save()
{
    NoteWriter &writer = m_store.writer;
    const QSet<QUuid> dirty = writer.takeDirty();
    if (!m_state)
        return;
    SyncedLibraryState &state = *m_state;
    SyncedLibrary::Rows &rows = *state.rows;
    // Looks the note up by id each time instead of keeping a position, and changes nothing if the
    // note is gone.
    const auto edit = [this](const QUuid &id, const std::function<void(Note &)> &change) {
        const qsizetype i = m_store.face.indexOf(id);
        m_store.editNotes([&](QList<Note> &notes) {
            if (i >= 0)
                change(notes[i]);
        });
    };
    for (const QUuid &id : dirty) {
        const qsizetype at = m_store.face.indexOf(id);
        if (at < 0)
            continue;
        const Note note = m_store.notes[at];
        const std::optional<QString> text = note.loadText(true);
        if (!text) {
            rows.log(QStringLiteral("not saving note ") + syncedIdText(id) + QStringLiteral(": its text isn't loaded"));
            continue;
        }
        const QString relPath
            = note.fileURL() ? SyncedLibrary::relPath(*note.fileURL()) : rows.defaultRelPath(*text, QString());
        const auto failed = [&](const QString &error) {
            rows.log(QStringLiteral("saving note ") + syncedIdText(id) + QStringLiteral(" failed: ") + error);
            writer.syncedSaveFailed(id, SyncedLibrary::fileURL(relPath), note.title(), error);
        };
        // Read just before writing, because the row may have changed since editing began;
        // textToSave needs this text beside the local one and the base.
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
            const SyncedLibrary::ToSave merged = SyncedLibrary::textToSave(writer.base(id), *text, **stored);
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
        // A merge may have brought in words from the stored text. The note must show them before
        // its text is released and its title read below.
        if (saved != *text)
            edit(id, [&](Note &n) { n.setText(saved); });
        writer.dropBase(id);
        if (const auto &cache = m_store.face.bodies())
            edit(id, [&](Note &n) { n.releaseText(cache, true); });
        const std::optional<Note> now = m_store.face.note(id);
        // Notes created in this session take their file name from their title once they have a
        // real one. Others keep the path they have.
        if (now && writer.createdThisSession().contains(id) && now->title() != QLatin1String("Untitled")) {
            if (const Result<void> named = [&]() -> Result<void> {
                    const QString ext
                        = syncedExtension(relPath).isEmpty() ? QStringLiteral("md") : syncedExtension(relPath);
                    const QString wanted = SyncedLibrary::join(
                        SyncedLibrary::folder(relPath), LibraryPaths::sanitize(now->title()) + QLatin1Char('.') + ext);
                    if (wanted.toLower() == relPath.toLower())
                        return {};
                    // Its own path is taken out so the note may keep a numbered name. Suppose
                    // "Plan.md" belongs to another note and this one became "Plan 2.md": the next
                    // save wants "Plan.md" again, finds it taken and arrives at "Plan 2.md" once
                    // more, not "Plan 3.md".
                    QSet<QString> taken = takenPaths();
                    taken.remove(relPath.toLower());
                    const QString target = SyncedLibrary::uniquePath(wanted, taken);
                    if (Result<void> moved = rows.move(id, target, Clock::now()); !moved)
                        return moved;
                    edit(id, [&](Note &n) {
                        n.setFileURL(SyncedLibrary::fileURL(target));
                        n.setFolderPath(SyncedLibrary::folder(target));
                    });
                    return {};
                }();
                !named) {
                failed(named.error());
                continue;
            }
        }
        const Result<std::optional<SyncedLibrary::Signature>> signature = rows.signature(id);
        if (!signature) {
            failed(signature.error());
            continue;
        }
        writer.syncedSaved(id);
        if (*signature) {
            // Recording the signature keeps the observation from treating this save as a change
            // from elsewhere.
            state.applied.insert(id, **signature);
            edit(id, [&](Note &n) { SyncedLibrary::apply(**signature, n); });
        }
    }
}

// ---- Note edits ----

bool SyncedLibraryPart::updateNotes(const QList<QUuid> &ids,
                                    const std::function<Result<void>(SyncedLibrary::Rows &)> &change)
{
    if (!m_state)
        return false;
    m_store.face.saveNow();
    SyncedLibraryState &state = *m_state;
    if (const Result<void> done = change(*state.rows); !done) {
        m_store.presentError(done.error());
        return false;
    }
    for (const QUuid &id : ids) {
        if (m_store.face.indexOf(id) < 0)
            continue;
        const Result<std::optional<SyncedLibrary::Signature>> signature = state.rows->signature(id);
        if (!signature) {
            m_store.presentError(signature.error());
            // Still true: the change itself is stored, only reading it back failed.
            return true;
        }
        if (!*signature)
            continue;
        const qsizetype i = m_store.face.indexOf(id);
        m_store.editNotes([&](QList<Note> &notes) {
            if (i >= 0)
                SyncedLibrary::apply(**signature, notes[i]);
        });
        state.applied.insert(id, **signature);
    }
    refreshFolders(state);
    return true;
}

void SyncedLibraryPart::togglePin(QUuid id)
{
    const std::optional<Note> found = m_store.face.note(id);
    if (!found)
        return;
    const bool pin = !found->pinned();
    updateNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.setPinned(id, pin, Clock::now()); });
}

// Writes the row and the state's own set, not the store's list of keys. Keeping the set current
// matters because mergeFavorites would otherwise drop or restore the key on its next run.
bool SyncedLibraryPart::setFavorite(const QUuid &id, bool on)
{
    if (!m_state)
        return false;
    if (const Result<void> done = m_state->rows->setFavorite(id, on, Clock::now()); !done) {
        m_store.presentError(done.error());
        return false;
    }
    if (on)
        m_state->favorites.insert(id);
    else
        m_state->favorites.remove(id);
    return true;
}

void SyncedLibraryPart::setTrashed(QUuid id, bool trashed)
{
    updateNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.setTrashed(id, trashed, Clock::now()); });
    // A trashed note doesn't stay a favourite. Taking it out of the trash doesn't make it one
    // again.
    if (trashed && m_state && m_state->favorites.contains(id))
        m_store.face.setFavorite(kSyncedNotePrefix + syncedIdText(id), false);
}

// Stops at the first row that can't be deleted, yet takes all the given notes out of the store.
void SyncedLibraryPart::deleteNotes(const QList<QUuid> &ids)
{
    if (ids.isEmpty() || !m_state)
        return;
    m_store.face.saveNow();
    SyncedLibraryState &state = *m_state;
    for (const QUuid &id : ids) {
        if (const Result<void> deleted = state.rows->deleteNote(id); !deleted) {
            m_store.presentError(deleted.error());
            break;
        }
    }
    // Rows that failed to go come back with the next comparison of signatures.
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    QList<Note> notes = m_store.notes;
    notes.removeIf([&gone](const Note &n) { return gone.contains(n.id()); });
    m_store.setNotes(std::move(notes));
    for (const QUuid &id : ids) {
        // This is what lets a surviving row return: with no applied signature it counts as new.
        state.applied.remove(id);
        m_store.writer.forget(id);
        m_store.writer.stopAutoNaming(id);
    }
    refreshFolders(state);
}

void SyncedLibraryPart::moveNote(QUuid id, QString folder)
{
    const std::optional<Note> found = m_store.face.note(id);
    if (!found || !m_state || found->folderPath() == folder)
        return;
    const QString current = relPath(*found);
    QSet<QString> taken = takenPaths();
    taken.remove(current.toLower());
    // The file name is kept. If the target folder already has one like it, the note gets a number,
    // so "a.md" becomes "a 2.md".
    const QString target = SyncedLibrary::uniquePath(SyncedLibrary::join(folder, syncedName(current)), taken);
    updateNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.move(id, target, Clock::now()); });
}

// Unlike a move, a rename to a taken name is refused with a beep instead of getting a number. The
// extension is kept, or "md" is used when there is none.
void SyncedLibraryPart::renameNote(QUuid id, QString name)
{
    const std::optional<Note> found = m_store.face.note(id);
    if (!found || !m_state)
        return;
    const QString cleaned = SyncedLibrary::cleanedName(name);
    const QString current = relPath(*found);
    const QString ext = syncedExtension(current).isEmpty() ? QStringLiteral("md") : syncedExtension(current);
    if (cleaned.isEmpty() || cleaned == syncedStem(current))
        return;
    const QString target = SyncedLibrary::join(found->folderPath(), cleaned + QLatin1Char('.') + ext);
    QSet<QString> taken = takenPaths();
    // With its own path out of the way, a change of case alone, such as "plan" to "Plan", is
    // allowed.
    taken.remove(current.toLower());
    if (taken.contains(target.toLower())) {
        Platform::beep();
        return;
    }
    // Comes before updateNotes because that begins by saving, and a save can rename a new note
    // after its title.
    m_store.writer.stopAutoNaming(id);
    updateNotes({id}, [&](SyncedLibrary::Rows &rows) { return rows.move(id, target, Clock::now()); });
}

// ---- Folders ----

void SyncedLibraryPart::saveEmptyFolders()
{
    if (!m_state)
        return;
    QStringList list(m_state->extraFolders.cbegin(), m_state->extraFolders.cend());
    // Sorted because a set has no fixed order; the same folders are then stored as the same list.
    list.sort();
    m_store.face.defaults().setStringList(kEmptyFolders, list);
}

std::optional<QString> SyncedLibraryPart::createFolder(const QString &name, const QString &parent)
{
    if (!m_state)
        return std::nullopt;
    const QString cleaned = SyncedLibrary::cleanedName(name);
    if (cleaned.isEmpty())
        return std::nullopt;
    QSet<QString> existing;
    for (const QString &f : m_store.face.folders())
        existing.insert(f.toLower());
    QString path = SyncedLibrary::join(parent, cleaned);
    // Names are compared without regard to case and numbered from 2: with "Ideas" and "ideas 2"
    // present, a new "Ideas" becomes "Ideas 3".
    for (int n = 2; existing.contains(path.toLower()); ++n)
        path = SyncedLibrary::join(parent, cleaned + QLatin1Char(' ') + QString::number(n));
    m_state->extraFolders.insert(path);
    saveEmptyFolders();
    refreshFolders(*m_state);
    return path;
}

std::optional<QString> SyncedLibraryPart::renameFolder(QString path, QString name)
{
    const QString cleaned = SyncedLibrary::cleanedName(name);
    if (!m_state || cleaned.isEmpty())
        return std::nullopt;
    return relocateFolder(path, SyncedLibrary::join(SyncedLibrary::folder(path), cleaned));
}

std::optional<QString> SyncedLibraryPart::moveFolder(QString path, QString parent)
{
    // A folder can't go into itself or into one of its own subfolders.
    if (!m_state || parent == path || parent.startsWith(path + QLatin1Char('/')))
        return std::nullopt;
    return relocateFolder(path, SyncedLibrary::join(parent, syncedName(path)));
}

// Renames and moves share this path. A folder exists only as part of note paths and in the list of
// folders made by hand, so relocating it means moving each note's row and then rewriting that
// list. Returns the new path, or none when nothing was relocated.
std::optional<QString> SyncedLibraryPart::relocateFolder(QString from, QString to)
{
    if (!m_state || from.isEmpty() || from == to || to.startsWith(from + QLatin1Char('/')))
        return std::nullopt;
    for (const QString &f : m_store.face.folders()) {
        if (f.toLower() == to.toLower()) {
            Platform::beep();
            return std::nullopt;
        }
    }
    // The new paths are worked out before any row moves. Notes in the trash come along too, and
    // file names stay: from "Work" to "Jobs", "Work/2024/a.md" becomes "Jobs/2024/a.md".
    QList<std::pair<QUuid, QString>> moves;
    const QString below = from + QLatin1Char('/');
    for (const Note &n : m_store.notes) {
        const QString &f = n.folderPath();
        if (f != from && !f.startsWith(below))
            continue;
        const QString current = relPath(n);
        const QString folder = f == from ? to : to + f.mid(from.size());
        moves.append({n.id(), folder + QLatin1Char('/') + syncedName(current)});
    }
    QList<QUuid> ids;
    for (const auto &m : moves)
        ids.append(m.first);
    // Rows that couldn't move keep their notes where they were: the folders made here and the
    // favourite stay with them, and the caller hears of no new path.
    const bool moved = updateNotes(ids, [&](SyncedLibrary::Rows &rows) -> Result<void> {
        for (const auto &[id, path] : moves)
            if (Result<void> done = rows.move(id, path, Clock::now()); !done)
                return done;
        return {};
    });
    if (!moved)
        return std::nullopt;
    const QList<QString> extra = movedFolderPaths(m_state->extraFolders, from, to);
    m_state->extraFolders = QSet<QString>(extra.cbegin(), extra.cend());
    saveEmptyFolders();
    const std::optional<QString> oldURL = m_store.face.folderURL(from);
    const std::optional<QString> newURL = m_store.face.folderURL(to);
    if (oldURL && newURL) {
        QStringList list = m_store.face.favorites();
        const qsizetype at = list.indexOf(kSyncedFolderPrefix + QDir::cleanPath(*oldURL));
        if (at >= 0) {
            // Replaced in place, so the folder keeps its position among the favourites.
            list[at] = kSyncedFolderPrefix + QDir::cleanPath(*newURL);
            m_store.face.favoriteKeys().store(list);
        }
    }
    // Needed again: the refresh inside updateNotes still ran with the old list of folders made by
    // hand.
    refreshFolders(*m_state);
    return to;
}

void SyncedLibraryPart::trashFolder(QString path)
{
    if (!m_state || path.isEmpty())
        return;
    const QString below = path + QLatin1Char('/');
    // Notes already in the trash are left out, so their rows aren't written again.
    QList<QUuid> ids;
    for (const Note &n : m_store.notes)
        if (!n.trashed() && (n.folderPath() == path || n.folderPath().startsWith(below)))
            ids.append(n.id());
    updateNotes(ids, [&](SyncedLibrary::Rows &rows) -> Result<void> {
        for (const QUuid &id : ids)
            if (Result<void> done = rows.setTrashed(id, true, Clock::now()); !done)
                return done;
        return {};
    });
    // Trashed notes no longer count towards the folders, but an entry made by hand would keep the
    // folder visible, so it and those below it are removed before the refresh.
    m_state->extraFolders.removeIf([&](const QString &f) { return f == path || f.startsWith(below); });
    saveEmptyFolders();
    if (const std::optional<QString> url = m_store.face.folderURL(path))
        m_store.face.setFavorite(kSyncedFolderPrefix + QDir::cleanPath(*url), false);
    refreshFolders(*m_state);
}
