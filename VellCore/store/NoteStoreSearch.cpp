// The store's side of the full-text index: feeding it after changes and first reads, and typed searches.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "platform/CorePerf.h"
#include "platform/SerialQueue.h"
#include "search/FuzzyMatch.h"
#include "search/SearchIndex.h"
#include "store/NoteStore.h"

namespace {

constexpr int kIndexBatch = 100;
// Hits beyond this many still match in search, but with rank 0.0 in place of their own.
constexpr int kHitLimit = 2000;
// Snippets are fetched for the first rows after sorting, not for the whole result.
constexpr int kSnippetRows = 30;

// Names the library inside the index. The folder form must stay the same as the key firstReadFeed
// builds by hand, or the first read and later updates would file the same notes under different
// libraries.
QString libraryKeyOf(const NoteStore::Library &library)
{
    switch (library.kind()) {
    case NoteStore::Library::builtIn: return QStringLiteral("builtin");
    case NoteStore::Library::synced: return QStringLiteral("synced");
    case NoteStore::Library::folder:
        return QStringLiteral("folder:") + QDir::cleanPath(library.folderURL().value_or(QString()));
    }
    return QString();
}

void logTiming(const QString &label, const QElapsedTimer &timer)
{
    if (const auto &sink = CorePerf::log())
        sink(QStringLiteral("  %1: %2 ms").arg(label).arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1));
}

// Failures are logged whatever the count, successes only above 50 notes, which keeps ordinary
// edits out of the log. The format takes the count as %1 and the seconds as %2.
void logUpdate(const Result<int> &result, const QElapsedTimer &timer, const char *format)
{
    if (!result) {
        qWarning().noquote() << QStringLiteral("[Vell] search index update failed: ") + result.error();
        return;
    }
    if (result.value() > 50)
        qInfo().noquote() << QStringLiteral("[Vell] search index: ")
                + QString::fromLatin1(format).arg(result.value()).arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 2);
}

// Texts a folder's first read collects for the index, from many reading threads at once.
struct SearchFeed
{
    QHash<QString, QString> known; // read only after creation
    QMutex lock;
    QHash<QString, QString> texts; // guarded by lock
};

} // namespace

SearchIndex *NoteStore::sharedSearchIndex()
{
    // Opened once, on first use. A failed open is remembered as null and not tried again in this
    // process, so callers have to test the pointer. The static keeps the index alive; the raw
    // pointer returned does not own it.
    static std::shared_ptr<SearchIndex> index = [] {
        auto opened = SearchIndex::open(SearchIndex::defaultURL());
        if (!opened) {
            qWarning().noquote() << QStringLiteral("[Vell] search index unavailable: ") + opened.error();
            return std::shared_ptr<SearchIndex>();
        }
        std::shared_ptr<SearchIndex> idx = opened.value();
        // The warm-up waits two seconds and then runs on the index queue, away from the thread
        // that opened the index. The captured pointer keeps the index alive until then.
        QTimer::singleShot(2000, [idx] { SerialQueue::searchIndex().async([idx] { idx->warmUp(); }); });
        return idx;
    }();
    return index.get();
}

QString NoteStore::searchIndexKey() const
{
    return libraryKeyOf(m_library);
}

// Folder notes are keyed by path because a full first read gives them new ids, so only the path
// finds the same entry again. Synced notes and notes without a file use the id, in upper case and
// without braces.
QString NoteStore::indexKey(const Note &note, bool synced)
{
    if (synced || !note.fileURL())
        return note.id().toString(QUuid::WithoutBraces).toUpper();
    return QDir::cleanPath(*note.fileURL());
}

// Stamps are compared as exact text with those stored in the index, so any change of format makes
// every note look changed. The parts are time, content length, file stem and locked state.
QString NoteStore::indexStamp(const Note &note)
{
    // The division keeps the milliseconds: 978307201500 gives 1.5. A whole number gets a ".0"
    // below, so 978307202000 is written as 2.0.
    const double seconds = double(note.modified().toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    QString time = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!time.contains('.') && !time.contains('e'))
        time += QStringLiteral(".0");
    return time + '|' + QString::number(note.contentStamp().length) + '|' + note.fileStem().value_or(QString()) + '|'
        + (note.isLocked() ? QStringLiteral("true") : QStringLiteral("false"));
}

// Key, stamp and names are worked out now, while the body waits in a closure that holds its own
// copy of the note. The index can therefore ask for the text later, on its queue, without touching
// the store.
SearchIndex::Entry NoteStore::indexEntry(const Note &note, bool synced, const std::optional<QString> &text)
{
    QStringList names{note.title()};
    if (const auto stem = note.fileStem())
        names << *stem;
    return SearchIndex::Entry{indexKey(note, synced), indexStamp(note), names.join('\n'),
                              [note, text]() -> std::optional<QString> {
                                  // A locked note's words never reach the index; a placeholder has none yet.
                                  if (note.isLocked() || note.isPlaceholder())
                                      return QString();
                                  if (text)
                                      return text;
                                  return note.loadText(false);
                              }};
}

void NoteStore::scheduleIndexUpdate()
{
    if (!m_searchIndexWorkWired) {
        m_searchIndexWorkWired = true;
        m_searchIndexWork.setSingleShot(true);
        m_searchIndexWork.setInterval(800);
        connect(&m_searchIndexWork, &QTimer::timeout, this, &NoteStore::flushIndexUpdate);
    }
    // Stopping and starting again means the update runs 800 ms after the last change of a run.
    // Without an index the timer stays stopped.
    m_searchIndexWork.stop();
    if (!m_searchIndex)
        return;
    m_searchIndexWork.start();
}

// Takes the note as it was before the edit and keeps the first key seen since the last flush. If
// a.md becomes b.md and then c.md, the index still holds a.md, and that is the key to remove.
// Nothing is kept when a full comparison is due, as that covers every note.
void NoteStore::noteIndexEdit(const Note &before)
{
    if (m_searchIndex && !m_indexEverything && !m_indexEdits.contains(before.id()))
        m_indexEdits.insert(before.id(), indexKey(before, m_library.isSynced()));
}

void NoteStore::flushIndexUpdate()
{
    m_searchIndexWork.stop();
    // A folder scan under way feeds the index itself when it ends.
    if (!m_searchIndex || m_isLoading)
        return;
    const QString library = searchIndexKey();
    const bool synced = m_library.isSynced();
    SearchIndex *index = m_searchIndex;
    // A failed update leaves the index behind in ways only a comparison of every note finds.
    const auto compareAllAfterFailure = [store = QPointer<NoteStore>(this)](const Result<int> &result) {
        // The result arrives on the index queue, but the flag belongs to the store, so the change
        // is posted to the application's thread. The store may be gone by then, hence the guarded
        // pointer. Only the flag is set; the comparison itself waits for the next flush.
        if (!result)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [store] {
                if (store)
                    store->m_indexEverything = true;
            });
    };
    if (!m_indexEverything) {
        // Only edits since the last update: the edited notes are offered, nothing else is compared.
        QList<SearchIndex::Entry> entries;
        QStringList removed;
        for (auto it = m_indexEdits.cbegin(); it != m_indexEdits.cend(); ++it) {
            const std::optional<Note> note = this->note(it.key());
            // A deleted note gives an empty key, which differs from the recorded one, so only the
            // removal is sent. A renamed note sends its new entry and the removal of its old key;
            // a plain edit sends just the entry.
            const QString key = note ? indexKey(*note, synced) : QString();
            if (note)
                entries << indexEntry(*note, synced, std::nullopt);
            if (key != it.value())
                removed << it.value();
        }
        // Cleared before the job runs, so edits made meanwhile collect for the next flush. If the
        // job fails, the full comparison makes up for the lost list.
        m_indexEdits.clear();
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
    // Reset when the job is handed over, not when it succeeds; a failure sets it again.
    m_indexEverything = false;
    m_indexEdits.clear();
    QList<SearchIndex::Entry> entries;
    entries.reserve(m_notes.size());
    for (const Note &note : std::as_const(m_notes))
        entries << indexEntry(note, synced, std::nullopt);
    // Only keys, stamps, names and closures have been gathered so far. Bodies are loaded on the
    // queue, when the index asks for them.
    SerialQueue::searchIndex().async([index, library, entries = std::move(entries), compareAllAfterFailure] {
        QElapsedTimer timer;
        timer.start();
        const Result<int> result = index->update(library, entries, kIndexBatch);
        logUpdate(result, timer, "%1 notes updated in %2s");
        compareAllAfterFailure(result);
    });
}

NoteStore::FirstReadFeed NoteStore::firstReadFeed(const QString &root) const
{
    // Both callbacks stay empty without an index. loadNotes and scanFolder test them before
    // calling.
    if (!m_searchIndex)
        return {};
    SearchIndex *index = m_searchIndex;
    // Built from root, not from m_library, so the texts go to the folder that was read even if the
    // store has moved to another library by then.
    const QString library = QStringLiteral("folder:") + QDir::cleanPath(root);
    auto feed = std::make_shared<SearchFeed>();
    feed->known = index->indexedStamps(library);
    FirstReadFeed out;
    out.onRead = [feed](const Note &note, const QString &text) {
        const QString key = indexKey(note, false);
        // The index already holds this version, so its text is not kept in memory. The table of
        // stamps is not changed after creation, so many threads can read it without the lock.
        if (auto it = feed->known.constFind(key); it != feed->known.constEnd() && *it == indexStamp(note))
            return;
        QMutexLocker locker(&feed->lock);
        feed->texts.insert(key, text);
    };
    out.finish = [feed, index, library](const QList<Note> &notes) {
        SerialQueue::searchIndex().async([feed, index, library, notes] {
            QHash<QString, QString> texts;
            {
                QMutexLocker locker(&feed->lock);
                // Moves the texts out of the shared feed so that they are freed when this job
                // ends, not when the last copy of the callbacks goes.
                texts.swap(feed->texts);
            }
            QList<SearchIndex::Entry> entries;
            entries.reserve(notes.size());
            for (const Note &note : notes) {
                const QString key = indexKey(note, false);
                auto it = texts.constFind(key);
                // A note whose text was skipped as already indexed gets none here; its closure
                // loads the body should the index still ask for it.
                entries << indexEntry(note, false, it != texts.constEnd() ? std::optional<QString>(*it) : std::nullopt);
            }
            QElapsedTimer timer;
            timer.start();
            logUpdate(index->update(library, entries, kIndexBatch), timer,
                      "%1 notes indexed from the first read in %2s");
        });
    };
    return out;
}

std::optional<QString> NoteStore::searchSnippet(const QUuid &id) const
{
    auto it = m_searchSnippets.constFind(id);
    if (it == m_searchSnippets.constEnd())
        return std::nullopt;
    return *it;
}

// Returns a reference into the cache, which a later insertion may move, so it must be used before
// the next call. A changed title or file stem no longer matches the stored names and replaces the
// entry.
const QStringList &NoteStore::foldedNames(const Note &note)
{
    const std::optional<QString> stem = note.fileStem();
    auto it = m_foldedNameCache.find(note.id());
    // Compared in place: a search asks for every note's names, and they rarely change.
    const bool current = it != m_foldedNameCache.end() && it->first.size() == (stem ? 2 : 1)
        && it->first[0] == note.title() && (!stem || it->first[1] == *stem);
    if (!current) {
        QStringList names{note.title()};
        if (stem)
            names << *stem;
        QStringList folded;
        for (const QString &n : names)
            folded << FuzzyMatch::fold(n);
        it = m_foldedNameCache.insert(note.id(), {names, folded});
    }
    return it->second;
}

// Adds up the best points of each word and gives 0 as soon as one word is in no name. For the name
// "meeting notes", the words "meeting" and "no" earn 400 as a prefix and 250 after a space, 650
// together. The words must be folded already, as the names are.
int NoteStore::nameScore(const Note &note, const QStringList &words)
{
    const QStringList &names = foldedNames(note);
    int score = 0;
    for (const QString &word : words) {
        // The tests pay less the later they come, so the first test that holds for some name is
        // the best any single name earns. Every note is scored on every typed search, so nothing
        // here allocates.
        int points = 0;
        for (const QString &n : names) {
            if (n == word) {
                points = 1000;
                break;
            }
            if (n.startsWith(word)) {
                points = std::max(points, 400);
                continue;
            }
            qsizetype at = n.indexOf(word);
            if (at < 0)
                continue;
            int here = 150;
            // Later occurrences are tried as well, since the first may lie inside a word. In
            // "renotes notes", "note" is first found after an e, worth 150, and then after the
            // space, worth 250.
            for (; at >= 0; at = n.indexOf(word, at + 1)) {
                const QChar before = at > 0 ? n[at - 1] : QChar();
                if (before == u' ' || before == u'-' || before == u'_') {
                    here = 250;
                    break;
                }
            }
            points = std::max(points, here);
        }
        if (points == 0)
            return 0;
        score += points;
    }
    return score;
}

// Combines name scores with text matches and returns the matching notes, best first. A query
// without words returns the notes unchanged and in their given order.
QList<Note> NoteStore::search(const QString &query, const QList<Note> &notes)
{
    const QStringList words = FuzzyMatch::fold(query).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return notes;
    // Words of one letter alone search names only: "a b" stays with names, while "a bc" also looks
    // at the text.
    const bool textMode = std::any_of(words.begin(), words.end(), [](const QString &w) { return w.size() >= 2; });
    const bool useIndex = m_searchIndex && textMode;
    const QString library = searchIndexKey();
    const bool synced = m_library.isSynced();
    const bool timing = bool(CorePerf::log());

    QHash<QString, double> ranks;
    QHash<QString, QString> stamps;
    if (useIndex) {
        QElapsedTimer timer;
        timer.start();
        // The cap bounds ranking only: notes past it still match, after every ranked hit. The
        // index scores every match anyway, so one query gives both.
        const auto hits = m_searchIndex->search(query, library, std::numeric_limits<int>::max(), 0);
        const qsizetype ranked = std::min<qsizetype>(hits.size(), kHitLimit);
        ranks.reserve(hits.size());
        for (qsizetype i = 0; i < ranked; ++i)
            ranks.insert(hits[i].key, hits[i].rank);
        for (qsizetype i = ranked; i < hits.size(); ++i)
            if (!ranks.contains(hits[i].key))
                ranks.insert(hits[i].key, 0.0);
        if (timing)
            logTiming(QStringLiteral("  fts '") + query + '\'', timer);
        stamps = m_searchIndex->indexedStamps(library);
    }

    QElapsedTimer pass;
    pass.start();
    int scanned = 0;
    struct Row
    {
        // Points into the caller's list, which has to stay unchanged until the results are copied
        // out at the end.
        const Note *note;
        int score;
        double rank;
        QString key;
    };
    QList<Row> rows;
    for (const Note &note : notes) {
        const QString key = indexKey(note, synced);
        const int score = nameScore(note, words);
        if (!textMode) {
            if (score > 0)
                rows << Row{&note, score, 0.0, key};
            continue;
        }
        bool textMatch = false;
        double rank = 0.0;
        auto stamp = stamps.constFind(key);
        // The index's answer counts only while its stamp matches the note as it is now; then a
        // missing hit means the text does not match. A note that is not indexed, or was edited
        // since, goes to the branch below, where its text is loaded and must contain every word.
        // Without an index that holds for all unlocked notes.
        if (useIndex && stamp != stamps.constEnd() && *stamp == indexStamp(note)) {
            if (auto hit = ranks.constFind(key); hit != ranks.constEnd()) {
                textMatch = true;
                rank = *hit;
            }
        } else if (!note.isLocked()) {
            if (const auto text = note.loadText(false)) {
                ++scanned;
                const QString folded = FuzzyMatch::fold(*text);
                textMatch
                    = std::all_of(words.begin(), words.end(), [&](const QString &w) { return folded.contains(w); });
            }
        }
        if (score > 0 || textMatch)
            rows << Row{&note, score, textMatch ? rank : 0.0, key};
    }
    // The name score comes first, so a match in a name beats any match found only in the text.
    // Equal scores go by the smaller rank, then by the newer date, and full ties keep the order of
    // the input.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.note->modified() > b.note->modified();
    });

    if (useIndex && !rows.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        QStringList keys;
        // The rows are sorted by now, so these are the ones at the top of the result.
        for (qsizetype i = 0; i < rows.size() && i < kSnippetRows; ++i)
            keys << rows[i].key;
        const auto snippets = m_searchIndex->snippets(query, library, keys);
        for (qsizetype i = 0; i < rows.size() && i < kSnippetRows; ++i) {
            const QString snip = snippets.value(rows[i].key);
            if (!snip.isEmpty())
                m_searchSnippets.insert(rows[i].note->id(), snip);
        }
        if (timing)
            logTiming(QStringLiteral("  snippets"), timer);
    }
    if (timing)
        CorePerf::log()(QStringLiteral("    pool %1, read from disk %2, loop %3 ms")
                            .arg(notes.size())
                            .arg(scanned)
                            .arg(double(pass.nsecsElapsed()) / 1e6, 0, 'f', 1));

    QList<Note> out;
    out.reserve(rows.size());
    for (const Row &row : rows)
        out << *row.note;
    return out;
}
