#include "store/NoteWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>
#include <QThread>
#include <QtDebug>

#include "notes/TextMerge.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/HeapRelease.h"
#include "platform/ReadTextFile.h"
#include "platform/SerialQueue.h"
#include "platform/Workers.h"
#include "store/BuiltInLibrary.h"
#include "store/IndexFeeder.h"
#include "store/KnownFiles.h"
#include "store/LibraryPaths.h"
#include "store/LibrarySnapshot.h"
#include "store/NoteStore.h"
#include "store/OutsideWrites.h"
#include "store/ResidentBodies.h"
#include "store/StoreDelays.h"
#include "store/SyncedLibraryPart.h"

#include <sys/stat.h>

#include <vector>

// What a write on the queue found and did.
struct NoteWriter::AsideWrite
{
    QUuid id;
    quint64 library = 0;
    quint64 edits = 0; // the note's edits when its text was taken
    QString path;
    QString text;
    std::optional<FileIO::Identity> readFrom; // the file the note's text came from
    QString within; // the library folder no link on the way may lead out of
    bool changedOutside = false; // nothing written: the merge is made on the main thread
    std::optional<QString> error;
    std::optional<struct stat> written;
    qint64 bytes = 0;
    OutsideWrites::Taken replaced; // the file read and written over
};

struct NoteWriter::AsideResults
{
    QMutex mutex;
    std::vector<AsideWrite> done;
};

namespace {
// The file as the store wrote it, so that the next rescan doesn't take the store's write for
// another program's. The size is the one written, not the one found after: another program that
// appends the moment the file is in place changes it from what the store knows.
void record(KnownFiles &files, const QUuid &id, const std::optional<struct stat> &st, qint64 bytes)
{
    if (!st) {
        files.saw(id, Clock::now(), bytes);
        return;
    }
    files.identify(id, {quint64(st->st_dev), quint64(st->st_ino)});
    const qint64 ms = qint64(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
    files.saw(id, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), bytes);
}

std::optional<struct stat> statOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}
} // namespace

NoteWriter::NoteWriter(NoteStore &store, KnownFiles &files, ResidentBodies &bodies, IndexFeeder &index)
    : m_store(store)
    , m_files(files)
    , m_bodies(bodies)
    , m_index(index)
    , m_asideResults(std::make_shared<AsideResults>())
    , m_outside(std::make_unique<OutsideWrites>([this](const QUuid &id, const QString &before, const TextFile &now,
                                                       bool quiet) { return mergeLateWrite(id, before, now, quiet); }))
    , m_writes(std::make_unique<SerialQueue>(QStringLiteral("fm.dral.orlamere.note-writes")))
{
    m_saveWork.setSingleShot(true);
    m_saveCap.setSingleShot(true);
    m_snapshotWork.setSingleShot(true);
    // A save after a pause in typing hands the snapshot to its queue without waiting for it: on a
    // large library writing it takes far longer than the note itself. Explicit saves (switching
    // libraries, stepping back, quitting) still return with the snapshot on disk.
    QObject::connect(&m_saveWork, &QTimer::timeout, &m_store, [this] { saveAfterPause(); });
    QObject::connect(&m_saveCap, &QTimer::timeout, &m_store, [this] { saveAfterPause(); });
    QObject::connect(&m_snapshotWork, &QTimer::timeout, &m_store, [this] { writeSnapshot(false); });
}

NoteWriter::~NoteWriter() = default;

void NoteWriter::forget(const QUuid &id)
{
    // A write under way would bring the file back after the note left.
    if (m_writingAside.contains(id))
        finishWrites();
    m_dirty.remove(id);
    m_bases.remove(id);
    m_edits.remove(id);
    m_mergeHere.remove(id);
    m_outside->forget(id);
}

void NoteWriter::reset()
{
    finishWrites();
    ++m_library;
    m_edits.clear();
    m_mergeHere.clear();
    m_dirty.clear();
    m_bases.clear();
    m_created.clear();
    m_reportedWriteFailures.clear();
    m_snapshotCurrent.reset();
    m_builtInReadOnly = false;
    m_builtInLoaded = false;
    m_builtInFile.reset();
    m_builtInFailureReported = false;
    m_outside->clear();
}

// ---- Saving ----

void NoteWriter::scheduleSave()
{
    m_saveWork.start(m_store.library().isSynced() ? StoreDelay::syncedSave : StoreDelay::save);
    if (!m_saveCap.isActive())
        m_saveCap.start(StoreDelay::saveCap);
}

void NoteWriter::save(bool waitForSnapshot)
{
    // Files are moved and merged on the main thread only, between two changes of the notes; a
    // large note's write after a pause is the one taken aside, and this save waits for it first.
    Q_ASSERT(QThread::currentThread() == m_store.thread());
    m_saveWork.stop();
    m_saveCap.stop();
    finishWrites();
    switch (m_store.library().kind()) {
    case NoteStore::Library::folder:
        writeDirtyNotes(false);
        // What another program wrote into a file just replaced is on disk before this returns.
        if (m_outside->checkNow())
            writeDirtyNotes(false);
        writeSnapshot(waitForSnapshot);
        break;
    case NoteStore::Library::builtIn:
        static_cast<void>(saveBuiltIn()); // a failure is told to the user there
        break;
    case NoteStore::Library::synced: m_store.m_synced->save(); break;
    }
}

void NoteWriter::saveAfterPause()
{
    m_saveWork.stop();
    m_saveCap.stop();
    if (m_store.library().kind() != NoteStore::Library::folder) {
        save(false);
        return;
    }
    writeDirtyNotes(true);
    writeSnapshot(false);
}

Result<void> NoteWriter::saveNote(const QUuid &id)
{
    Q_ASSERT(QThread::currentThread() == m_store.thread());
    switch (m_store.library().kind()) {
    case NoteStore::Library::folder: {
        // A write of it under way on the queue may have failed, or be of an earlier text.
        if (m_writingAside.contains(id))
            finishWrites();
        const QHash<QUuid, QString> failures = writeDirtyNotes(false, id);
        if (const auto failed = failures.constFind(id); failed != failures.constEnd())
            return Result<void>::failure(*failed);
        // Nothing left for the pending save but the launch snapshot, which follows the change.
        if (m_dirty.isEmpty()) {
            m_saveWork.stop();
            m_saveCap.stop();
        }
        return {};
    }
    case NoteStore::Library::builtIn:
        m_saveWork.stop();
        m_saveCap.stop();
        return saveBuiltIn();
    case NoteStore::Library::synced:
        m_store.m_synced->save();
        if (m_dirty.contains(id))
            return Result<void>::failure(QStringLiteral("The note couldn\u2019t be saved in the synced library."));
        return {};
    }
    return {};
}

void NoteWriter::finishWrites()
{
    if (m_writingAside.isEmpty())
        return;
    m_writes->waitUntilIdle();
    takeAsideResults();
}

void NoteWriter::writeAside(const Note &note, const QString &path, const QString &text)
{
    m_writingAside.insert(note.id());
    AsideWrite job;
    job.id = note.id();
    job.library = m_library;
    job.edits = m_edits.value(note.id());
    job.path = path;
    job.text = text; // shared: the note's next edit detaches its own copy
    job.readFrom = m_files.identityOf(note.id());
    job.within = m_store.library().folderURL().value_or(QString());
    std::optional<QString> base;
    if (const auto found = m_bases.constFind(note.id()); found != m_bases.constEnd())
        base = *found;
    const qint64 knownSize = m_files.sizes().value(note.id(), -1);
    m_writes->async([job = std::move(job), base = std::move(base), knownSize, results = m_asideResults,
                     context = &m_saveWork, this]() mutable {
        // What writeNote does, up to the merge: a file another program changed since the store
        // read it, or may be writing now, goes back to the main thread unwritten, to be merged there.
        std::shared_ptr<HeldFile> held = HeldFile::open(job.path);
        const std::optional<HeldFile::Read> onDisk = held ? held->steadyRead() : std::nullopt;
        if (onDisk
            && (OutsideWrites::mayBeHalfWritten(*onDisk, knownSize)
                || (onDisk->file.text != job.text && base && onDisk->file.text != *base))) {
            job.changedOutside = true;
        } else {
            const QByteArray bytes = encodeText(job.text, onDisk ? onDisk->file : TextFile{});
            const Result<void> written
                = FileIO::writeData(bytes, job.path, FileIO::defaultPermissions(), job.readFrom, job.within);
            if (written.ok()) {
                job.written = statOf(job.path);
                job.bytes = bytes.size();
                job.replaced = {std::move(held), onDisk};
            } else {
                job.error = written.error();
            }
        }
        {
            QMutexLocker locker(&results->mutex);
            results->done.push_back(std::move(job));
        }
        // Dropped with the writer (its timer); save() takes the results itself meanwhile.
        Workers::post(context, [this] { takeAsideResults(); });
    });
}

void NoteWriter::takeAsideResults()
{
    std::vector<AsideWrite> done;
    {
        QMutexLocker locker(&m_asideResults->mutex);
        done.swap(m_asideResults->done);
    }
    bool again = false, failed = false, saved = false;
    QList<QUuid> release;
    for (AsideWrite &job : done) {
        if (job.library != m_library)
            continue;
        m_writingAside.remove(job.id);
        const std::optional<Note> note = m_store.note(job.id);
        if (!m_dirty.contains(job.id) || !note)
            continue; // the note left meanwhile
        if (note->fileURL() != job.path) {
            again = true; // moved meanwhile: written again under its new name
            continue;
        }
        if (job.changedOutside) {
            m_mergeHere.insert(job.id);
            again = true;
            continue;
        }
        if (job.error) {
            failed = true;
            reportWriteFailure(job.id, job.path, note->title(), *job.error);
            continue;
        }
        m_reportedWriteFailures.remove(job.id);
        record(m_files, job.id, job.written, job.bytes);
        m_outside->replaced(job.id, job.replaced);
        if (m_edits.value(job.id) == job.edits) {
            m_dirty.remove(job.id);
            m_bases.remove(job.id);
            saved = true;
            if (m_bodies.loader() && note->holdsText() && note->isSettled())
                release.append(job.id);
        } else {
            // Edited while it was written: the file holds what was written, the base of a merge
            // with what another program writes before the newer text is saved.
            m_bases.insert(job.id, job.text);
            again = true;
        }
    }
    if (!release.isEmpty()) {
        m_store.editNotes([&](QList<Note> &notes) {
            for (const QUuid &id : std::as_const(release)) {
                const qsizetype position = m_store.indexOf(id);
                if (position >= 0 && position < notes.size() && std::as_const(notes)[position].id() == id)
                    notes[position].releaseText(m_bodies.loader(), true);
            }
        });
    }
    // The launch snapshot left the note out while it was unsaved.
    if (saved)
        scheduleSnapshot();
    // Writing may work again without another edit (space freed, permission given back).
    if (failed)
        m_saveWork.start(StoreDelay::saveRetry);
    else if (again && !m_saveWork.isActive())
        m_saveWork.start(m_mergeHere.isEmpty() ? StoreDelay::save : std::chrono::milliseconds(0));
}

void NoteWriter::reportWriteFailure(const QUuid &id, const QString &path, const QString &title, const QString &error)
{
    // Told once (console and user), not on every retry.
    if (m_reportedWriteFailures.contains(id))
        return;
    m_reportedWriteFailures.insert(id);
    m_store.reportFailure(QStringLiteral("Tobu: failed to write ") + path + QStringLiteral(": ") + error,
                          QStringLiteral("“") + title + QStringLiteral("” couldn't be saved. ") + error);
}

void NoteWriter::syncedSaveFailed(const QUuid &id, const QString &path, const QString &title, const QString &error)
{
    markDirty(id);
    reportWriteFailure(id, path, title, error);
    // Writing may work again without another edit (the disk got room).
    m_saveWork.start(StoreDelay::saveRetry);
}

void NoteWriter::refuseEdit(const QUuid &id, const QString &path, const QString &title)
{
    const QString message = QStringLiteral("“") + title + QStringLiteral("” can't be changed. ") + outsideReason(path);
    // An owner that tells the user itself hears of every refusal, its own gesture's; the store's
    // once per note stays as it was for the other callers, though a request (an agent's, say) is
    // still answered with the reason every time it asks.
    if (!m_store.ownerTellsFailures()) {
        if (m_reportedWriteFailures.contains(id)) {
            m_store.holdFailure(message);
            return;
        }
        m_reportedWriteFailures.insert(id);
    }
    m_store.reportFailure(QStringLiteral("Tobu: not editing ") + path
                              + QStringLiteral(": it is a link to a file outside the library"),
                          message);
}

bool NoteWriter::hasUnsavedEdits() const
{
    switch (m_store.library().kind()) {
    // A synced note whose row couldn't be written stays dirty until a save takes it.
    case NoteStore::Library::folder:
    case NoteStore::Library::synced: return !m_dirty.isEmpty();
    case NoteStore::Library::builtIn: return m_builtInFailureReported;
    }
    return false;
}

std::optional<QString> NoteWriter::titledPath(const Note &note, const QString &path)
{
    const QString base = LibraryPaths::sanitize(note.title());
    const QFileInfo info(path);
    if (base == info.completeBaseName())
        return std::nullopt;
    const QString dir = info.path();
    const QString suffix = info.suffix();
    QString candidate;
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + ' ' + QString::number(n);
        candidate = QDir::cleanPath(dir + '/' + name + (suffix.isEmpty() ? QString() : '.' + suffix));
        if (!QFileInfo::exists(candidate) || candidate == QDir::cleanPath(path))
            return candidate;
    }
}

QString NoteWriter::folderOutsideReason(const QString &folder)
{
    return QStringLiteral("Its folder “%1” is now a link to a place outside the library: nothing is written there.")
        .arg(QFileInfo(folder).fileName());
}

QString NoteWriter::outsideReason(const QString &path)
{
    return QStringLiteral("“%1” is a link to a file outside the library: it can be read here but not changed.")
        .arg(QFileInfo(path).fileName());
}

Result<void> NoteWriter::checkWritable(const QUuid &id, const QString &path)
{
    const std::optional<QString> root = m_store.library().folderURL();
    const std::optional<QString> link = root ? LibraryPaths::linkOutside(path, *root) : std::nullopt;
    if (m_files.isOutside(id) || link) {
        m_files.markOutside(id); // its editor turns read-only when the save announces its notes
        // A folder of the note swapped for a link: the file beyond it isn't the note's.
        if (link && QDir::cleanPath(*link) != QDir::cleanPath(path))
            return Result<void>::failure(folderOutsideReason(*link));
        return Result<void>::failure(outsideReason(path));
    }
    const Result<QString> target = FileIO::saveTarget(path, m_files.identityOf(id), root.value_or(QString()));
    if (!target)
        return Result<void>::failure(target.error());
    return {};
}

Result<NoteWriter::Written> NoteWriter::writeNote(Note &note, const QString &path, const QString &text, bool wait)
{
    const QUuid id = note.id();
    const auto base = m_bases.constFind(id);
    // The size the file had when the store last wrote or read it: a file found shorter may be in
    // the middle of being rewritten by another program. Without one, only an empty file is.
    qint64 knownSize = m_files.sizes().value(id, -1);
    if (knownSize < 0 && base != m_bases.constEnd())
        knownSize = base->isEmpty() ? 0 : 1;
    // What is on disk now: another program may have written the file since the store read it.
    OutsideWrites::Taken other = m_outside->take(id, path, knownSize, false, wait);
    QString ours = text;
    bool clash = false;
    for (;;) {
        if (other.later)
            return Written::later;
        const std::optional<TextFile> &onDisk = other.read ? std::optional(other.read->file) : std::nullopt;
        if (!onDisk || onDisk->text == ours || base == m_bases.constEnd() || onDisk->text == *base)
            break;
        // A file that never settled may be cut: it is kept beside the note, never merged into it.
        std::optional<QString> merged = other.settled ? TextMerge::merge(*base, ours, onDisk->text) : std::nullopt;
        if (merged) {
            ours = std::move(*merged);
            break;
        }
        // Ours stays in the note; theirs is kept beside it, once it is whole: the clash is looked at
        // again with the file as it is once it is quiet.
        if (other.quiet || !other.settled) {
            clash = true;
            break;
        }
        other = m_outside->take(id, path, knownSize, true, wait);
    }
    const std::optional<TextFile> onDisk = other.read ? std::optional(other.read->file) : std::nullopt;
    const TextFile format = onDisk ? *onDisk : TextFile{};
    if (clash) {
        const Result<void> kept = keepConflictCopy(path, *onDisk);
        if (!kept.ok())
            return Failure{kept.error()}; // theirs is not dropped: nothing is written until it can be kept
        // Kept once: a retry after a failed write below doesn't make a second copy.
        m_bases.insert(id, onDisk->text);
    }
    if (ours != text) {
        // The editor shows the merge; a retry after a failed write merges against what it took in.
        m_index.noteEdit(note);
        note.setText(ours);
        m_bases.insert(id, onDisk->text);
    }
    const QByteArray bytes = encodeText(ours, format);
    const Result<void> written = FileIO::writeData(bytes, path, FileIO::defaultPermissions(), m_files.identityOf(id),
                                                   m_store.library().folderURL().value_or(QString()));
    if (!written.ok())
        return Failure{written.error()};
    m_bases.remove(id);
    record(m_files, id, statOf(path), bytes.size());
    m_outside->replaced(id, other);
    return Written::yes;
}

Result<void> NoteWriter::keepConflictCopy(const QString &path, const TextFile &theirs)
{
    if (theirs.text.isEmpty())
        return {};
    const QString copyPath = LibraryPaths::conflictCopyURL(path, QSysInfo::machineHostName(), Clock::now());
    const Result<void> kept = FileIO::writeData(encodeText(theirs.text, theirs), copyPath, FileIO::defaultPermissions(),
                                                std::nullopt, m_store.library().folderURL().value_or(QString()));
    if (kept.ok())
        qInfo().noquote() << QStringLiteral("Tobu: ") + path
                + QStringLiteral(" changed here and elsewhere; kept the other text as ") + copyPath;
    return kept;
}

bool NoteWriter::mergeLateWrite(const QUuid &id, const QString &before, const TextFile &now, bool quiet)
{
    if (now.text == before || !m_store.library().isFolder())
        return true;
    const std::optional<Note> found = m_store.note(id);
    if (!found || !found->fileURL())
        return true; // the note left: its file is no longer the store's
    bool done = true, changed = false;
    m_store.editNotes([&](QList<Note> &notes) {
        const qsizetype position = m_store.indexOf(id);
        if (position < 0 || position >= notes.size() || std::as_const(notes)[position].id() != id)
            return;
        Note &note = notes[position];
        const std::optional<QString> ours = note.loadText(true);
        if (!ours) {
            done = false;
            return;
        }
        std::optional<QString> merged = TextMerge::merge(before, *ours, now.text);
        if (!merged) {
            // Kept beside the note once the file is quiet, so that the copy is whole.
            done = quiet && keepConflictCopy(*note.fileURL(), now).ok();
            return;
        }
        if (*merged == *ours)
            return;
        // The file holds what the note shows now: the base of the merge with it at the next save.
        if (!m_dirty.contains(id))
            m_bases.insert(id, *ours);
        m_index.noteEdit(note);
        note.setText(*merged);
        markDirty(id);
        changed = true;
    });
    if (changed)
        scheduleSave();
    return done;
}

void NoteWriter::noteWillChange(const Note &note)
{
    ++m_edits[note.id()];
    if (m_dirty.contains(note.id()) || !note.fileURL() || !m_store.library().isFolder())
        return;
    // The text the file had when the store last read or wrote it: the base of a merge with what
    // another program writes meanwhile.
    if (std::optional<QString> text = note.loadText(true))
        m_bases.insert(note.id(), std::move(*text));
}

QHash<QUuid, QString> NoteWriter::writeDirtyNotes(bool aside, const std::optional<QUuid> &only)
{
    QHash<QUuid, QString> failures;
    if (!m_store.library().isFolder() || m_dirty.isEmpty() || (only && !m_dirty.contains(*only)))
        return failures;
    const auto writes = [&only](const QUuid &id) {
        return !only || id == *only;
    };
    // A note whose file is gone may have been renamed or moved by another program: the rescan
    // finds it under its new name first, so the old name isn't written again beside it.
    const bool fileGone = std::any_of(m_dirty.cbegin(), m_dirty.cend(), [&](const QUuid &id) {
        const std::optional<Note> note = writes(id) ? m_store.note(id) : std::nullopt;
        return note && note->fileURL() && !QFileInfo::exists(*note->fileURL());
    });
    if (fileGone)
        m_store.rescan(true);
    QList<std::pair<QString, QString>> renamed;
    bool failed = false, settling = false;
    // Changed in place (the array is copied only while someone else holds it) and announced once.
    m_store.editNotes([&](QList<Note> &notes) {
        QSet<QUuid> stillDirty;
        // In list order, so that of two new notes with one title the older one gets the plain name.
        for (qsizetype position = 0; position < notes.size(); ++position) {
            if (!m_dirty.contains(std::as_const(notes)[position].id()))
                continue;
            const QUuid id = std::as_const(notes)[position].id();
            if (m_writingAside.contains(id) || !writes(id)) {
                stillDirty.insert(id); // the write under way decides, or its own save writes it
                continue;
            }
            Note &note = notes[position];
            if (!note.fileURL())
                continue;
            QString path = *note.fileURL();
            const std::optional<QString> text = note.loadText(true);
            if (!text) {
                qWarning().noquote() << QStringLiteral("Tobu: not writing ") + path
                        + QStringLiteral(": its text isn't loaded");
                continue;
            }

            // A note that may not be written (a link to a file outside the library, or to another
            // file than the one read) keeps its edits unsaved; its name doesn't change, and nothing
            // of the file is read into it for a merge.
            if (const Result<void> writable = checkWritable(id, path); !writable) {
                stillDirty.insert(id);
                failed = true;
                reportWriteFailure(id, path, note.title(), writable.error());
                continue;
            }

            if (m_created.contains(id) && note.title() != QStringLiteral("Untitled")) {
                if (const std::optional<QString> target = titledPath(note, path);
                    target && FileIO::move(path, *target).ok()) {
                    m_files.unbind(path);
                    m_files.bind(*target, id);
                    m_index.noteEdit(note);
                    note.setFileURL(*target);
                    renamed.append({path, *target});
                    path = *target;
                }
            }

            if (aside && text->size() >= writeAsideChars && !m_mergeHere.contains(id)) {
                writeAside(note, path, *text);
                stillDirty.insert(id);
                continue;
            }
            const bool mergeHere = m_mergeHere.remove(id);
            const Result<Written> written = writeNote(note, path, *text, !aside);
            if (!written.ok()) {
                // The note keeps its edits and stays dirty, so the next save tries again; the
                // failure is told once (console and user), not on every retry.
                stillDirty.insert(id);
                failed = true;
                failures.insert(id, written.error());
                reportWriteFailure(id, path, note.title(), written.error());
                continue;
            }
            if (written.value() == Written::later) {
                stillDirty.insert(id);
                if (mergeHere)
                    m_mergeHere.insert(id);
                settling = true;
                continue;
            }
            m_reportedWriteFailures.remove(id);
            // A text still derived aside stays held: releasing it would derive it here.
            if (m_bodies.loader() && note.holdsText() && note.isSettled())
                note.releaseText(m_bodies.loader(), true);
        }
        m_dirty = stillDirty;
    });
    // A new note's file that took its title keeps its pin and favourite, as any move in the app.
    for (const auto &[from, to] : std::as_const(renamed))
        m_store.followMove(from, to);
    // Writing may work again without another edit (space freed, permission given back).
    if (failed)
        m_saveWork.start(StoreDelay::saveRetry);
    else if (settling && !m_saveWork.isActive())
        m_saveWork.start(OutsideWrites::retryDelay());
    return failures;
}

Result<void> NoteWriter::saveBuiltIn()
{
    // A store that never read the library file has nothing to write over it.
    if (!m_builtInLoaded)
        return {};
    if (m_builtInReadOnly)
        return Result<void>::failure(
            QStringLiteral("the notes file is damaged and couldn't be set aside, so nothing is saved over it"));
    const QList<Note> &notes = m_store.notes();
    Result<QByteArray> bytes = BuiltInLibrary::encode(notes);
    Result<void> written = bytes.ok()
        ? FileIO::writeData(bytes.value(), m_store.libraryURL(), FileIO::privatePermissions(), m_builtInFile)
        : Result<void>(Failure{bytes.error()});
    if (!written.ok()) {
        const QString line = QStringLiteral("Tobu: failed to save notes: ") + written.error();
        if (!m_builtInFailureReported) {
            m_builtInFailureReported = true;
            m_store.reportFailure(line, QStringLiteral("Your notes couldn't be saved. ") + written.error());
        }
        m_saveWork.start(StoreDelay::saveRetry);
        return written;
    }
    m_builtInFailureReported = false;
    m_builtInFile = FileIO::identityOf(m_store.libraryURL());
    m_store.setBuiltInHasNotes(
        std::any_of(notes.cbegin(), notes.cend(), [](const Note &note) { return !note.isEffectivelyEmpty(); }));
    return {};
}

// ---- The built-in library file ----

std::optional<QList<Note>> NoteWriter::readBuiltIn()
{
    m_builtInLoaded = true;
    const QString libraryURL = m_store.libraryURL();
    QFile file(libraryURL);
    m_builtInFile.reset();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    m_builtInFile = FileIO::identityOf(libraryURL);
    const QByteArray bytes = file.readAll();
    file.close();
    Result<QList<Note>> decoded = BuiltInLibrary::decode(bytes);
    if (decoded.ok())
        return std::move(decoded).value();
    // Keep the damaged file before the welcome library replaces it; when it can't be kept, it
    // must not be replaced either.
    const QString backup = BuiltInLibrary::backupPath(libraryURL, Clock::now().toSecsSinceEpoch());
    const Result<void> copied = FileIO::copy(libraryURL, backup);
    if (!copied.ok()) {
        m_builtInReadOnly = true;
        m_store.reportFailure(
            QStringLiteral("Tobu: the notes file is damaged and couldn't be set aside (") + copied.error()
                + QStringLiteral("); it is left as it is and nothing is saved over it"),
            QStringLiteral("Your notes file is damaged and couldn't be backed up, so Tobu won't save over "
                           "it. The welcome note is shown in its place and changes won't be saved."));
    } else {
        qWarning().noquote() << QStringLiteral("Tobu: the notes file was damaged (") + decoded.error()
                + QStringLiteral("); it was kept as ") + backup;
    }
    return std::nullopt;
}

// ---- Launch snapshot ----

void NoteWriter::scheduleSnapshot()
{
    m_snapshotCurrent.reset();
    if (m_store.isolated() || m_store.library().kind() != NoteStore::Library::folder || m_store.isLoading())
        return;
    m_snapshotWork.start(StoreDelay::snapshot);
}

void NoteWriter::writeSnapshot(bool now)
{
    m_snapshotWork.stop();
    if (m_store.isolated() || m_store.library().kind() != NoteStore::Library::folder)
        return;
    const QString root = QDir::cleanPath(*m_store.library().folderURL());
    // A snapshot of a half-read folder would show a half library at the next launch.
    if (m_store.isLoading())
        return;
    const QSet<QString> &folders = m_store.folders();
    const SnapshotOf handed{root, folders, m_dirty};
    if (m_snapshotCurrent == handed) {
        // Handed over already; an explicit save still returns with it on disk.
        if (now)
            SerialQueue::snapshot().waitUntilIdle();
        return;
    }
    m_snapshotCurrent = handed;
    // The notes are handed over as they are (a shared copy); building and encoding the entries
    // happens on the snapshot queue.
    auto write
        = [notes = m_store.notes(), skip = m_dirty, folders = QStringList(folders.begin(), folders.end()), root] {
              LibrarySnapshot::writeLibrary(notes, skip, folders, root);
              // Its entries came to the size of the file in small blocks, now free: they go back.
              HeapRelease::returnFreed();
          };
    if (now)
        SerialQueue::snapshot().sync(std::move(write));
    else
        SerialQueue::snapshot().async(std::move(write));
}
