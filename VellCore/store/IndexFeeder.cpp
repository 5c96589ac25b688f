#include "store/IndexFeeder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include "platform/CorePerf.h"
#include "platform/HeapRelease.h"
#include "platform/SerialQueue.h"
#include "platform/Workers.h"
#include "store/StoreDelays.h"

namespace {

constexpr int kIndexBatch = 100;
// A folder's first read writes in larger transactions: each one leaves a segment of the index
// that the closing merge reads back, and fewer, larger segments merge faster.
constexpr int kFirstReadBatch = 500;

void logUpdate(const Result<int> &result, const QElapsedTimer &timer, const char *format)
{
    if (!result) {
        qWarning().noquote() << QStringLiteral("[Vell] search index update failed: ") + result.error();
        return;
    }
    if (const auto &sink = CorePerf::log())
        sink(CorePerf::line(QStringLiteral("search index up to date, %1 notes written").arg(result.value()),
                            double(timer.nsecsElapsed()) / 1e6));
    if (result.value() > 50)
        qInfo().noquote() << QStringLiteral("[Vell] search index: ")
                + QString::fromLatin1(format).arg(result.value()).arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 2);
}

// Texts a folder's first read hands to the index as it reads them, in slices written on the index
// queue while the rest is read, in UTF-8 (the form the index stores). Reading runs ahead of
// writing: past a budget of texts waiting for the queue, a note's text is left for the final
// update to read again from its file, so the first read never holds the library's texts at once.
// The index takes the texts one slice at a time however many wait, so a budget of about two
// slices keeps it busy; more only holds more texts while the library is at its largest.
struct SearchFeed
{
    static constexpr int slice = kFirstReadBatch;
    static constexpr qint64 budget = 6 * 1024 * 1024;

    SearchIndex::Indexed known; // read only after creation
    std::atomic<qint64> waiting = 0; // bytes handed to the queue or gathered, not written yet
    QMutex lock;
    QList<SearchIndex::Entry> gathered; // guarded by lock
    qint64 gatheredBytes = 0; // guarded by lock
};

// After a whole library went through the index: the texts read for it, the decoded snapshot and
// the index's bulk cache are freed by now, but the allocator keeps freed pages of every reading
// thread for later. Give them back, so the library costs what it holds, not what it took to read.
void releaseFreedMemory()
{
    HeapRelease::returnFreed();
}

} // namespace

// ---- Keys ----

namespace IndexKeys {

QString library(const NoteStore::Library &library)
{
    switch (library.kind()) {
    case NoteStore::Library::builtIn: return QStringLiteral("builtin");
    case NoteStore::Library::synced: return QStringLiteral("synced");
    case NoteStore::Library::folder:
        return QStringLiteral("folder:") + QDir::cleanPath(library.folderURL().value_or(QString()));
    }
    return QString();
}

QString key(const Note &note, bool synced)
{
    if (synced || !note.fileURL())
        return note.id().toString(QUuid::WithoutBraces).toUpper();
    return QDir::cleanPath(*note.fileURL());
}

QString stamp(const Note &note)
{
    const double seconds = double(note.modified().toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    QString time = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!time.contains('.') && !time.contains('e'))
        time += QStringLiteral(".0");
    return time + '|' + QString::number(note.contentStamp().length) + '|' + note.fileStem().value_or(QString()) + '|'
        + (note.isLocked() ? QStringLiteral("true") : QStringLiteral("false"));
}

namespace {

SearchIndex::Entry entryWith(const Note &note, bool synced, std::function<std::optional<QString>()> body)
{
    QStringList names{note.title()};
    if (const auto stem = note.fileStem())
        names << *stem;
    // A locked note's words never reach the index; a placeholder has none yet.
    if (note.isLocked() || note.isPlaceholder())
        body = [] {
            return std::optional<QString>(QString());
        };
    return SearchIndex::Entry{key(note, synced), stamp(note), names.join('\n'), std::move(body)};
}

// The note's own text, read when the index writes the entry; an entry waiting in a long update
// holds the note (and through it only a loader), never a text.
std::function<std::optional<QString>()> readLater(const Note &note)
{
    return [note]() -> std::optional<QString> {
        return note.loadText(false);
    };
}

} // namespace

SearchIndex::Entry entry(const Note &note, bool synced, const std::optional<QString> &text)
{
    if (text)
        return entryWith(note, synced, [text] { return text; });
    return entryWith(note, synced, readLater(note));
}

SearchIndex::Entry entry(const Note &note, bool synced, const QByteArray &utf8)
{
    SearchIndex::Entry entry
        = entryWith(note, synced, [utf8] { return std::optional<QString>(QString::fromUtf8(utf8)); });
    // Written as it is, without a round trip through UTF-16 and a second copy while it is written.
    if (!note.isLocked() && !note.isPlaceholder()) {
        entry.utf8 = utf8;
        entry.body = nullptr;
    }
    return entry;
}

} // namespace IndexKeys

// ---- Feeding ----

IndexFeeder::IndexFeeder(NoteStore &store) : m_store(store)
{
    m_work.setSingleShot(true);
    m_work.setInterval(StoreDelay::indexUpdate);
    connect(&m_work, &QTimer::timeout, this, &IndexFeeder::flush);
}

SearchIndex *IndexFeeder::sharedIndex()
{
    // Never destroyed: at exit the index's own statics (its kept rankings) may already be gone
    // when a static holding it would be, and closing it then crashed the quit. Its database is
    // complete after every commit; the log left behind is taken in at the next opening.
    static const std::shared_ptr<SearchIndex> &index = *new std::shared_ptr<SearchIndex>([] {
        auto opened = SearchIndex::openUnprepared(SearchIndex::defaultURL());
        if (!opened) {
            qWarning().noquote() << QStringLiteral("[Vell] search index unavailable: ") + opened.error();
            return std::shared_ptr<SearchIndex>();
        }
        std::shared_ptr<SearchIndex> idx = opened.value();
        // Set up on the index's own queue, ahead of its first update, so that a log left by a run
        // that quit mid-copy is taken in there rather than before the window's first paint.
        SerialQueue::searchIndex().async([idx] { (void)idx->prepared(); });
        QTimer::singleShot(StoreDelay::indexWarmUp,
                           [idx] { SerialQueue::searchIndex().async([idx] { idx->warmUp(); }); });
        return idx;
    }());
    return index.get();
}

void IndexFeeder::schedule()
{
    m_work.stop();
    if (!m_store.searchIndex())
        return;
    m_work.start();
}

void IndexFeeder::noteEdit(const Note &before)
{
    if (m_store.searchIndex() && !m_everything && !m_edits.contains(before.id()))
        m_edits.insert(before.id(), IndexKeys::key(before, m_store.library().isSynced()));
}

void IndexFeeder::flush()
{
    m_work.stop();
    SearchIndex *index = m_store.searchIndex();
    // A folder scan under way feeds the index itself when it ends.
    if (!index || m_store.isLoading())
        return;
    const QString library = IndexKeys::library(m_store.library());
    const bool synced = m_store.library().isSynced();
    // A failed update leaves the index behind in ways only a comparison of every note finds.
    const auto compareAllAfterFailure = [feeder = QPointer<IndexFeeder>(this)](const Result<int> &result) {
        if (!result)
            Workers::post(QCoreApplication::instance(), [feeder] {
                if (feeder)
                    feeder->m_everything = true;
            });
    };
    if (!m_everything) {
        // Only edits since the last update: the edited notes are offered, nothing else is compared.
        QList<SearchIndex::Entry> entries;
        QStringList removed;
        for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
            const std::optional<Note> note = m_store.note(it.key());
            const QString key = note ? IndexKeys::key(*note, synced) : QString();
            if (note)
                entries << IndexKeys::entry(*note, synced, std::nullopt);
            if (key != it.value())
                removed << it.value();
        }
        m_edits.clear();
        if (entries.isEmpty() && removed.isEmpty())
            return;
        SerialQueue::searchIndex().async(
            [index, library, entries = std::move(entries), removed = std::move(removed), compareAllAfterFailure] {
                QElapsedTimer timer;
                timer.start();
                const Result<int> result = index->amend(library, entries, removed, kIndexBatch);
                logUpdate(result, timer, "%1 notes updated in %2s");
                compareAllAfterFailure(result);
            });
        return;
    }
    m_everything = false;
    m_edits.clear();
    // The entries are made on the index's queue from a shared copy of the list: for a large
    // library that is a pause the main thread would otherwise take (a launch snapshot ends in one).
    SerialQueue::searchIndex().async([index, library, synced, notes = m_store.notes(), compareAllAfterFailure] {
        QList<SearchIndex::Entry> entries;
        entries.reserve(notes.size());
        for (const Note &note : notes)
            entries << IndexKeys::entry(note, synced, std::nullopt);
        QElapsedTimer timer;
        timer.start();
        const Result<int> result = index->update(library, entries, kIndexBatch);
        logUpdate(result, timer, "%1 notes updated in %2s");
        compareAllAfterFailure(result);
        entries.clear();
        releaseFreedMemory();
    });
}

NoteStore::FirstReadFeed IndexFeeder::firstReadFeed(const QString &root) const
{
    SearchIndex *index = m_store.searchIndex();
    if (!index)
        return {};
    const QString library = IndexKeys::library(NoteStore::Library::makeFolder(root));
    auto feed = std::make_shared<SearchFeed>();
    feed->known = index->indexed(library);
    // Writes a slice; the first slice opens the bulk session the final update closes.
    const auto write = [feed, index, library](QList<SearchIndex::Entry> entries, qint64 bytes) {
        SerialQueue::searchIndex().async([feed, index, library, entries = std::move(entries), bytes] {
            index->beginBulk();
            const Result<int> written = index->amend(library, entries, {}, kFirstReadBatch);
            if (!written)
                qWarning().noquote() << QStringLiteral("[Vell] search index update failed: ") + written.error();
            feed->waiting -= bytes;
        });
    };
    NoteStore::FirstReadFeed out;
    out.onRead = [feed, write](const Note &note, const QString &text) {
        const QString key = IndexKeys::key(note, false);
        if (feed->known.currentRow(key, IndexKeys::stamp(note)) >= 0)
            return;
        const qint64 size = note.utf8Length();
        if (feed->waiting.fetch_add(size) + size > SearchFeed::budget) {
            feed->waiting -= size;
            return;
        }
        // The encoder leaves room for three bytes per character: the budget counts what is kept.
        QByteArray utf8 = text.toUtf8();
        utf8.squeeze();
        SearchIndex::Entry entry = IndexKeys::entry(note, false, utf8);
        QList<SearchIndex::Entry> slice;
        qint64 sliceBytes = 0;
        {
            QMutexLocker locker(&feed->lock);
            feed->gathered.append(std::move(entry));
            feed->gatheredBytes += size;
            // Long notes go out in fewer to a slice: a slice that could never fill within the
            // budget would hold it until the end, and every text after it would be read twice.
            if (feed->gathered.size() >= SearchFeed::slice || feed->gatheredBytes >= SearchFeed::budget / 2) {
                slice.swap(feed->gathered);
                std::swap(sliceBytes, feed->gatheredBytes);
            }
        }
        if (!slice.isEmpty())
            write(std::move(slice), sliceBytes);
    };
    out.finish = [feed, index, library](const QList<Note> &notes) {
        SerialQueue::searchIndex().async([feed, index, library, notes = QList<Note>(notes)]() mutable {
            // What is left of the texts read; every other note is written already or read again.
            QHash<QString, SearchIndex::Entry> left;
            {
                QMutexLocker locker(&feed->lock);
                for (SearchIndex::Entry &entry : feed->gathered)
                    left.insert(entry.key, std::move(entry));
                feed->gathered.clear();
            }
            QList<SearchIndex::Entry> entries;
            entries.reserve(notes.size());
            {
                // A note whose slice already went in is only offered to keep its row: it holds no
                // copy of the note to read its text with. Nothing else writes to the index
                // meanwhile (this runs on its queue), so its row stays as compared here.
                const SearchIndex::Indexed indexed = index->indexed(library);
                for (const Note &note : std::as_const(notes)) {
                    const QString key = IndexKeys::key(note, false);
                    if (const auto it = left.find(key); it != left.end()) {
                        entries << std::move(*it);
                        continue;
                    }
                    SearchIndex::Entry entry = IndexKeys::entry(note, false, std::nullopt);
                    if (indexed.currentRow(key, entry.stamp) >= 0)
                        entry.body = nullptr;
                    entries << std::move(entry);
                }
            }
            // The list stays the store's; this copy would only outlive it while the index is written.
            notes = QList<Note>();
            left.clear();
            QElapsedTimer timer;
            timer.start();
            // Every note can be found once its slice is committed; the merge of the slices into
            // one segment only makes later searches and edits cheaper, and follows. The notes left
            // to it are read again in small slices: two slices' texts are held at a time.
            logUpdate(CorePerf::measure(QStringLiteral("first read indexed"),
                                        [&] { return index->update(library, entries, kIndexBatch); }),
                      timer, "%1 notes indexed from the first read in %2s");
            entries.clear();
            CorePerf::measure(QStringLiteral("first read index merged"), [&] { index->endBulk(); });
            releaseFreedMemory();
        });
    };
    return out;
}
