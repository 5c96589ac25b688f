#include "store/BuiltInLibraryPart.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSemaphore>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <numeric>

#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/FileIO.h"
#include "platform/HeapRelease.h"
#include "platform/SerialQueue.h"
#include "platform/Workers.h"
#include "store/BuiltInLibrary.h"
#include "store/MappedFile.h"
#include "store/NoteStore.h"
#include "store/NoteWriter.h"
#include "store/StoreDelays.h"
#include "store/TypingHandOver.h"

struct BuiltInLibraryPart::Read
{
    enum class Kind { missing, unreadable, damaged, notes, givenUp };
    Kind kind = Kind::missing;
    QString error; // of a damaged or an unreadable file
    QList<Note> notes;
    // Where the texts lie; empty when the notes hold their texts (the general parser read them).
    BuiltInTexts::Places places;
    std::optional<LibrarySnapshot::BuiltInFile> file;
    bool fromSnapshot = false;
};

// A read aside, for the main thread to take when it is done or to wait for.
struct BuiltInLibraryPart::Pending
{
    QMutex lock;
    std::optional<Read> read;
    QSemaphore done;
};

namespace {

using Read = BuiltInLibraryPart::Read;

// The newest `count` rows first, then the rest in the file's order: the top of the list in its
// usual order is shown before the rest is read.
QList<qsizetype> newestFirst(const QList<BuiltInRows::Row> &rows, qsizetype count)
{
    QList<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (count <= 0 || count >= rows.size())
        return order;
    std::nth_element(order.begin(), order.begin() + count, order.end(),
                     [&](qsizetype a, qsizetype b) { return rows[a].modified > rows[b].modified; });
    std::sort(order.begin() + count, order.end());
    return order;
}

// Reads the library's file: from its launch snapshot when that was written for the file as it is,
// else row by row, else through the general parser. `first` is given the newest notes of a large
// library before the rest is made.
Read readFile(const QString &path, BuiltInTexts &texts, const std::shared_ptr<BodyLoader> &loader, bool useSnapshot,
              const std::function<void(const QList<Note> &)> &first)
{
    Read out;
    const std::optional<LibrarySnapshot::BuiltInFile> id = texts.open(path);
    if (!id) {
        // There but unreadable (its permissions, say): it may hold every note, so it is no library
        // to begin anew over.
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            QFile probe(path);
            out.kind = Read::Kind::unreadable;
            out.error
                = probe.open(QIODevice::ReadOnly) ? QStringLiteral("it can\u2019t be opened") : probe.errorString();
        }
        return out;
    }
    out.file = id;
    if (useSnapshot) {
        std::optional<LibrarySnapshot::ListedBuiltIn> listed
            = CorePerf::measure(QStringLiteral("built-in launch snapshot read"), [&] {
                  return LibrarySnapshot::readBuiltIn(
                      path, *id, loader, [&](const LibrarySnapshot::ListedBuiltIn &shown) {
                          BuiltInTexts::Places places;
                          for (qsizetype i = 0; i < shown.notes.size(); ++i)
                              places.insert(shown.notes[i].id(),
                                            {shown.rows[i].textAt, shown.rows[i].textLength, shown.rows[i].escaped});
                          texts.place(places);
                          if (first)
                              first(shown.notes);
                      });
              });
        if (Workers::stopping()) {
            out.kind = Read::Kind::givenUp;
            return out;
        }
        if (listed) {
            for (qsizetype i = 0; i < listed->notes.size(); ++i)
                out.places.insert(listed->notes[i].id(),
                                  {listed->rows[i].textAt, listed->rows[i].textLength, listed->rows[i].escaped});
            texts.place(out.places);
            out.kind = Read::Kind::notes;
            out.notes = std::move(listed->notes);
            out.fromSnapshot = true;
            return out;
        }
    }

    const MappedFile file(path);
    if (!file.isOpen())
        return out;
    // Replaced between the two opens: the places found would be of another file than the texts'.
    const bool sameFile = LibrarySnapshot::BuiltInFile::of(file.handle()) == id;
    const QByteArrayView bytes = file.bytes();
    std::optional<QList<BuiltInRows::Row>> rows = sameFile ? BuiltInRows::read(bytes) : std::nullopt;
    if (rows) {
        BuiltInTexts::Places places;
        places.reserve(rows->size());
        for (const BuiltInRows::Row &row : std::as_const(*rows))
            places.insert(row.id, row.text);
        // A note twice in the file: its places can't tell the two apart.
        if (places.size() != rows->size())
            rows.reset();
        else
            texts.place(places);
        if (rows) {
            QList<Note> notes(rows->size());
            std::atomic<bool> unread = false;
            const QList<qsizetype> order = newestFirst(*rows, first ? LibrarySnapshot::firstBatch : 0);
            const auto make = [&](qsizetype i) {
                if (unread.load(std::memory_order_relaxed) || Workers::stopping())
                    return unread.store(true);
                const BuiltInRows::Row &row = (*rows)[i];
                const std::optional<QString> text = BuiltInRows::textAt(bytes, row.text);
                if (!text)
                    return unread.store(true);
                Note note(row.id, *text, row.created, row.modified);
                note.setPinned(row.pinned);
                note.setArchived(row.archived);
                note.setTrashed(row.trashed);
                // The text goes back to the file: the note keeps its fields.
                note.releaseText(loader, false);
                notes[i] = std::move(note);
            };
            qsizetype done = 0;
            if (first && rows->size() > LibrarySnapshot::firstBatch) {
                const QList<qsizetype> front = order.first(LibrarySnapshot::firstBatch);
                Workers::general().blockingMap(front, make);
                done = front.size();
                if (!unread) {
                    QList<Note> shown;
                    for (const qsizetype i : front)
                        shown.append(notes[i]);
                    first(shown);
                }
            }
            const QList<qsizetype> rest = order.sliced(done);
            Workers::general().blockingMap(rest, make);
            if (Workers::stopping()) {
                out.kind = Read::Kind::givenUp;
                return out;
            }
            if (!unread) {
                out.kind = Read::Kind::notes;
                out.notes = std::move(notes);
                out.places = std::move(places);
                return out;
            }
        }
    }
    // What the row reader leaves: the general parser says whether the file is damaged, and its
    // notes hold their texts.
    Result<QList<Note>> decoded = BuiltInLibrary::decode(QByteArray(file.bytes().data(), file.bytes().size()));
    if (!decoded.ok()) {
        out.kind = Read::Kind::damaged;
        out.error = decoded.error();
        return out;
    }
    out.kind = Read::Kind::notes;
    out.notes = std::move(decoded).value();
    out.file = LibrarySnapshot::BuiltInFile::of(file.handle());
    return out;
}

} // namespace

BuiltInLibraryPart::BuiltInLibraryPart(NoteStore &store)
    : m_store(store)
    , m_texts(std::make_shared<BuiltInTexts>())
    , m_pool(std::make_unique<WorkerPool>(QStringLiteral("built-in library"), 1))
{ }

BuiltInLibraryPart::~BuiltInLibraryPart()
{
    ++m_generation;
    m_pool.reset();
}

void BuiltInLibraryPart::close()
{
    ++m_generation;
    m_pending.reset();
    m_loading = false;
    m_loaded = false;
    m_kept.clear();
    m_failureReported = false;
    m_places.clear();
    m_file.reset();
    m_shownFirst.clear();
    m_texts->clear();
}

void BuiltInLibraryPart::open(bool aside)
{
    close();
    // Texts a read aside still places go to the texts of their own opening.
    m_texts = std::make_shared<BuiltInTexts>();
    const std::shared_ptr<BodyLoader> loader = BuiltInTexts::loader(m_texts);
    m_store.installBodies(loader);
    const QString path = m_store.libraryURL();
    if (!aside || !QFileInfo::exists(path)) {
        apply(readFile(path, *m_texts, loader, false, {}));
        return;
    }
    m_loading = true;
    m_store.setLoading(true);
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    const quint64 generation = m_generation;
    const std::shared_ptr<BuiltInTexts> texts = m_texts;
    const bool started = m_pool->start([this, path, texts, loader, generation, pending] {
        Read read
            = readFile(path, *texts, loader, true, [&](const QList<Note> &first) { showFirst(generation, first); });
        if (read.kind == Read::Kind::notes)
            qInfo().noquote() << QStringLiteral("[Vell] %1 notes read from the built-in library%2")
                                     .arg(read.notes.size())
                                     .arg(read.fromSnapshot ? QStringLiteral(" by its launch snapshot") : QString());
        HeapRelease::returnFreed();
        {
            QMutexLocker locker(&pending->lock);
            pending->read = std::move(read);
        }
        pending->done.release();
        Workers::post(&m_store, [this, generation, pending] {
            if (generation != m_generation)
                return;
            std::optional<Read> taken;
            {
                QMutexLocker locker(&pending->lock);
                taken = std::exchange(pending->read, std::nullopt);
            }
            if (taken)
                apply(std::move(*taken));
        });
    });
    // Refused at quit: read here, so that nothing the user changes is written over a half list.
    if (!started)
        apply(readFile(path, *m_texts, loader, false, {}));
}

void BuiltInLibraryPart::showFirst(quint64 generation, const QList<Note> &first)
{
    // The rest waits until the main thread has listed these and drawn what that asked for.
    auto listed = std::make_shared<QSemaphore>();
    Workers::post(&m_store, [this, generation, first, listed] {
        QTimer::singleShot(0, &m_store, [listed] { listed->release(); });
        if (generation != m_generation || !m_loading)
            return;
        QList<Note> shown = first;
        for (const Note &note : first)
            m_shownFirst.insert(note.id());
        // A note made meanwhile stays.
        for (const Note &note : std::as_const(m_store.m_notes))
            if (!m_shownFirst.contains(note.id()))
                shown.append(note);
        m_store.setNotes(std::move(shown));
    });
    (void)Workers::acquire(*listed, QDeadlineTimer(StoreDelay::firstListWait));
}

void BuiltInLibraryPart::finishLoading()
{
    if (!m_loading || !m_pending)
        return;
    const std::shared_ptr<Pending> pending = m_pending;
    std::optional<Read> taken;
    if (Workers::acquire(pending->done)) {
        pending->done.release();
        QMutexLocker locker(&pending->lock);
        taken = std::exchange(pending->read, std::nullopt);
    }
    if (!taken || taken->kind == Read::Kind::givenUp)
        taken = readFile(m_store.libraryURL(), *m_texts, m_store.bodies(), false, {});
    apply(std::move(*taken));
}

void BuiltInLibraryPart::apply(Read read)
{
    m_pending.reset();
    const bool wasLoading = std::exchange(m_loading, false);
    if (read.kind == Read::Kind::givenUp)
        return;
    if (read.kind == Read::Kind::damaged)
        setAside(read.error);
    if (read.kind == Read::Kind::unreadable)
        keepUnread(read.error);
    if (read.kind != Read::Kind::notes) {
        startWelcome();
        return;
    }
    QList<Note> notes = std::move(read.notes);
    // The notes shown first, and those made since, are as the user left them: edited, deleted or
    // new. The file then no longer holds the library.
    bool changedMeanwhile = false;
    if (wasLoading && (!m_shownFirst.isEmpty() || !m_store.m_notes.isEmpty())) {
        QHash<QUuid, qsizetype> now;
        const QList<Note> &listed = m_store.m_notes;
        for (qsizetype i = 0; i < listed.size(); ++i)
            now.insert(listed[i].id(), i);
        QSet<QUuid> inFile;
        changedMeanwhile = notes.removeIf([&](const Note &note) {
            return m_shownFirst.contains(note.id()) && !now.contains(note.id());
        }) > 0;
        for (Note &note : notes) {
            inFile.insert(note.id());
            if (const auto it = now.constFind(note.id()); it != now.constEnd()) {
                changedMeanwhile = changedMeanwhile || listed[*it] != note || listed[*it].holdsText();
                note = listed[*it];
            }
        }
        for (const Note &note : listed) {
            if (!inFile.contains(note.id()) && !m_shownFirst.contains(note.id())) {
                notes.append(note);
                changedMeanwhile = true;
            }
        }
    }
    m_shownFirst.clear();
    m_places = std::move(read.places);
    m_file = read.file;
    m_loaded = true;
    // As the file tells it: it holds notes.
    if (!notes.isEmpty() && !m_store.builtInHasNotes())
        m_store.setBuiltInHasNotes(true);
    changedMeanwhile = changedMeanwhile || !m_store.m_writer->dirty().isEmpty();
    m_store.setNotes(std::move(notes));
    m_store.setLoading(false);
    // The next start lists the library from its snapshot.
    m_writtenVersion = changedMeanwhile ? -1 : m_store.notesVersion();
    if (!read.fromSnapshot)
        writeSnapshot(false);
}

void BuiltInLibraryPart::startWelcome()
{
    m_places.clear();
    m_loaded = true;
    const QDateTime now = Clock::now();
    m_store.setNotes({Note(QUuid::createUuid(), BuiltInLibrary::welcomeText(), now, now, std::nullopt)});
    m_store.setLoading(false);
    m_store.saveNow();
}

void BuiltInLibraryPart::keepUnread(const QString &error)
{
    const QString libraryURL = m_store.libraryURL();
    m_kept = QStringLiteral("the notes file couldn't be read (") + error
        + QStringLiteral("), so nothing is saved over it");
    m_store.reportFailure(QStringLiteral("Tobu: the notes file couldn't be read (") + error
                              + QStringLiteral("); it is left as it is and nothing is saved over it"),
                          QStringLiteral("Your notes couldn\u2019t be read: ") + error
                              + QStringLiteral(". Tobu leaves the notes file as it is and saves nothing over it, so "
                                               "changes made now aren\u2019t kept. Let Tobu read the file (")
                              + libraryURL + QStringLiteral("), then open Tobu again."));
}

void BuiltInLibraryPart::setAside(const QString &error)
{
    // Keep the damaged file before the welcome library replaces it; when it can't be kept, it
    // must not be replaced either.
    const QString libraryURL = m_store.libraryURL();
    const QString backup = BuiltInLibrary::backupPath(libraryURL, Clock::now().toSecsSinceEpoch());
    const Result<void> copied = FileIO::copy(libraryURL, backup);
    if (!copied.ok()) {
        m_kept = QStringLiteral("the notes file is damaged and couldn't be set aside, so nothing is saved over it");
        m_store.reportFailure(
            QStringLiteral("Tobu: the notes file is damaged and couldn't be set aside (") + copied.error()
                + QStringLiteral("); it is left as it is and nothing is saved over it"),
            QStringLiteral("Your notes file is damaged and couldn't be backed up, so Tobu won't save over "
                           "it. The welcome note is shown in its place and changes won't be saved."));
    } else {
        qWarning().noquote() << QStringLiteral("Tobu: the notes file was damaged (") + error
                + QStringLiteral("); it was kept as ") + backup;
    }
}

Result<void> BuiltInLibraryPart::save(bool waitForSnapshot)
{
    if (!m_loaded && m_loading)
        finishLoading();
    // A store that never read the library file has nothing to write over it.
    if (!m_loaded)
        return {};
    if (!m_kept.isEmpty())
        return Result<void>::failure(m_kept);
    const QList<Note> &notes = m_store.notes();
    // Nothing changed since the file was written, and it is still the file written: the same bytes
    // again would only wait for the disk (every save rewrites the whole library).
    if (m_writtenVersion == m_store.notesVersion() || m_writtenVersion == -2 - m_store.notesVersion()) {
        if (m_file && LibrarySnapshot::BuiltInFile::at(m_store.libraryURL()) == m_file) {
            // As a write of them would.
            m_store.setBuiltInHasNotes(
                std::any_of(notes.cbegin(), notes.cend(), [](const Note &note) { return !note.isEffectivelyEmpty(); }));
            writeSnapshot(waitForSnapshot);
            if (waitForSnapshot)
                SerialQueue::snapshot().waitUntilIdle();
            return {};
        }
    }
    // The pieces: the opening, one row each, the end. A text unchanged since the file was written
    // is copied from where it lies; the others are encoded from what the note holds.
    BuiltInTexts::Places places;
    places.reserve(notes.size());
    QByteArray piece;
    qint64 at = 0;
    QString failure;
    const qsizetype count = notes.size();
    const auto pieceAt = [&](qsizetype i) -> std::optional<QByteArrayView> {
        piece.clear();
        if (i == 0) {
            piece = BuiltInRows::start();
        } else if (i == count + 1) {
            piece = BuiltInRows::end(count);
        } else {
            const Note &note = notes[i - 1];
            piece = BuiltInRows::beforeText(note, i - 1);
            bool escaped = false;
            std::optional<QByteArray> text = note.holdsText() ? std::nullopt : m_texts->written(note.id(), escaped);
            if (!text) {
                const std::optional<QString> held = note.loadText(false);
                if (!held) {
                    failure = QStringLiteral("The note's text couldn't be read.");
                    return std::nullopt;
                }
                text = BuiltInRows::escaped(*held);
                escaped = text->contains('\\');
            }
            places.insert(note.id(), {at + piece.size(), text->size(), escaped});
            piece += *text;
            piece += BuiltInRows::afterText(note);
        }
        at += piece.size();
        return QByteArrayView(piece);
    };
    const QString path = m_store.libraryURL();
    // A link at the library's place is written through only to the very file read.
    const std::optional<FileIO::Identity> readFrom
        = m_file ? std::optional<FileIO::Identity>(FileIO::Identity{m_file->device, m_file->inode}) : std::nullopt;
    Result<void> written = FileIO::writeData(count + 2, pieceAt, path, FileIO::privatePermissions(), readFrom);
    if (!written.ok() && !failure.isEmpty())
        written = Result<void>::failure(failure);
    if (!written.ok()) {
        const QString line = QStringLiteral("Tobu: failed to save notes: ") + written.error();
        if (!m_failureReported) {
            m_failureReported = true;
            m_store.reportFailure(line, QStringLiteral("Your notes couldn't be saved. ") + written.error());
        }
        return written;
    }
    m_failureReported = false;
    // The texts are read from the new file from now on; when it can't be opened, the texts stay
    // where they were (the file written over is still open) and the notes keep what they hold.
    if (const std::optional<LibrarySnapshot::BuiltInFile> id = m_texts->open(path)) {
        m_texts->place(places);
        m_places = std::move(places);
        m_file = id;
        // The texts written go back to the file, as a folder's notes' texts go back to theirs; a
        // text still being typed stays with its note.
        const std::shared_ptr<BodyLoader> &loader = m_store.bodies();
        for (qsizetype i = 0; loader && i < m_store.m_notes.size(); ++i) {
            const Note &note = std::as_const(m_store.m_notes)[i];
            if (note.holdsText() && note.isSettled() && m_places.contains(note.id()))
                m_store.m_notes[i].releaseText(loader, true);
        }
        m_writtenVersion = m_store.notesVersion();
    } else {
        m_writtenVersion = -1;
    }
    m_store.setBuiltInHasNotes(
        std::any_of(notes.cbegin(), notes.cend(), [](const Note &note) { return !note.isEffectivelyEmpty(); }));
    writeSnapshot(waitForSnapshot);
    return {};
}

void BuiltInLibraryPart::writeSnapshot(bool now)
{
    if (m_store.isolated() || !m_loaded || m_loading || !m_file
        || m_store.library().kind() != NoteStore::Library::builtIn)
        return;
    // Only a library whose every note is as its file holds it.
    const QList<Note> notes = m_store.notes();
    if (m_writtenVersion != m_store.notesVersion() || m_store.m_typed->hasUnsettled())
        return;
    QList<LibrarySnapshot::BuiltInRow> rows;
    rows.reserve(notes.size());
    for (const Note &note : notes) {
        const auto place = m_places.constFind(note.id());
        if (place == m_places.constEnd() || note.holdsText())
            return;
        rows.append({place->at, place->length, place->escaped, note.pinned(), note.archived(), note.trashed()});
    }
    auto write = [notes, rows = std::move(rows), file = *m_file, path = m_store.libraryURL()] {
        LibrarySnapshot::writeBuiltIn(notes, rows, file, path);
        HeapRelease::returnFreed();
    };
    // Written once per state of the file: a quit saves twice.
    m_writtenVersion = -2 - m_store.notesVersion();
    if (now)
        SerialQueue::snapshot().sync(std::move(write));
    else
        SerialQueue::snapshot().async(std::move(write));
}

std::optional<bool> BuiltInLibraryPart::fileHasNotes(const QString &path)
{
    // The launch snapshot of the very file knows without a look at the file.
    if (const std::optional<qsizetype> count = LibrarySnapshot::builtInNotes(path))
        return *count > 0;
    const MappedFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    if (const std::optional<QList<BuiltInRows::Row>> rows = BuiltInRows::read(file.bytes()))
        return !rows->isEmpty();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(file.bytes().data(), file.bytes().size()));
    if (!doc.isArray())
        return std::nullopt;
    return !doc.array().isEmpty();
}

bool BuiltInLibraryPart::fileHolds(const QString &path, const QUuid &id)
{
    const MappedFile file(path);
    if (!file.isOpen())
        return false;
    if (const std::optional<QList<BuiltInRows::Row>> rows = BuiltInRows::read(file.bytes()))
        return std::any_of(rows->cbegin(), rows->cend(), [&](const BuiltInRows::Row &row) { return row.id == id; });
    const Result<QList<Note>> notes = BuiltInLibrary::decode(QByteArray(file.bytes().data(), file.bytes().size()));
    return notes.ok()
        && std::any_of(notes.value().cbegin(), notes.value().cend(), [&](const Note &n) { return n.id() == id; });
}
