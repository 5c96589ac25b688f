#include "store/NoteSearch.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/CorePerf.h"
#include "search/FuzzyMatch.h"
#include "search/NameTable.h"
#include "search/SearchIndex.h"
#include "search/SearchRankings.h"
#include "store/IndexFeeder.h"
#include "store/NoteStore.h"

namespace {

constexpr int kHitLimit = 2000;
constexpr size_t kSnippetRows = 30;

void logTiming(const QString &label, const QElapsedTimer &timer)
{
    if (const auto &sink = CorePerf::log())
        sink(QStringLiteral("  %1: %2 ms").arg(label).arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1));
}

} // namespace

NoteSearch::NoteSearch(const NoteStore &store) : m_store(store) { }

std::optional<QString> NoteSearch::snippet(const QUuid &id)
{
    if (m_pending.contains(id))
        makeExcerpts({id});
    auto it = m_snippets.constFind(id);
    if (it == m_snippets.constEnd())
        return std::nullopt;
    return *it;
}

const QHash<QUuid, QString> &NoteSearch::snippets()
{
    makeExcerpts(m_pending.keys());
    return m_snippets;
}

void NoteSearch::makeExcerpts(const QList<QUuid> &ids)
{
    SearchIndex *index = m_store.searchIndex();
    if (!index || ids.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    // One question to the index per query the excerpts were found by.
    QHash<QString, QList<std::pair<QUuid, QString>>> byQuery;
    for (const QUuid &id : ids)
        if (auto it = m_pending.constFind(id); it != m_pending.constEnd()) {
            byQuery[it->query].append({id, it->key});
            m_pending.erase(it);
        }
    const QString library = IndexKeys::library(m_store.library());
    for (auto it = byQuery.cbegin(); it != byQuery.cend(); ++it) {
        QStringList keys;
        for (const auto &[id, key] : it.value())
            keys << key;
        const auto made = index->snippets(it.key(), library, keys);
        for (const auto &[id, key] : it.value()) {
            const QString snip = made.value(key);
            if (!snip.isEmpty())
                m_snippets.insert(id, snip);
        }
    }
    if (CorePerf::log())
        logTiming(QStringLiteral("  excerpts of %1").arg(ids.size()), timer);
}

bool NoteSearch::holds(const IndexName &name, const Note &note, bool synced)
{
    return name.synced == synced && name.locked == note.isLocked() && name.length == note.contentStamp().length
        && FoldedNames::same(name.file, note.fileURL()) && name.modified == note.modified();
}

NoteSearch::IndexName NoteSearch::indexNameOf(const Note &note, bool synced)
{
    IndexName made{note.fileURL(),        note.modified(), note.contentStamp().length,
                   note.isLocked(),       synced,          IndexKeys::key(note, synced),
                   IndexKeys::stamp(note)};
    made.order = modifiedOrder(note.modified());
    return made;
}

qint64 NoteSearch::modifiedOrder(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

NoteSearch::IndexName &NoteSearch::IndexNames::of(const Note &note, qsizetype position, bool synced, qint64 version)
{
    if (position >= 0 && size_t(position) < places.size()) {
        Slot &slot = places[size_t(position)];
        // Every note is looked up on every typed search: while the notes are as they were, what
        // held for them holds, and comparing dates and paths again was most of the lookup.
        if (slot.filled && slot.id == note.id()
            && ((version >= 0 && slot.version == version) || holds(slot.name, note, synced))) {
            slot.version = version;
            return slot.name;
        }
    }
    auto it = byId.find(note.id());
    if (it == byId.end() || !holds(*it, note, synced))
        it = byId.insert(note.id(), indexNameOf(note, synced));
    if (position < 0)
        return *it;
    if (size_t(position) >= places.size())
        places.resize(size_t(position) + 1);
    Slot &slot = places[size_t(position)];
    slot.id = note.id();
    slot.filled = true;
    slot.version = version;
    slot.name = *it;
    return slot.name;
}

void NoteSearch::IndexNames::trim(qsizetype live)
{
    if (byId.size() > 2 * live + 1024)
        byId.clear();
    if (places.size() > size_t(2 * live + 1024))
        places.clear();
}

void NoteSearch::rankHits(const QList<SearchIndex::Hit> &hits, qsizetype limit, bool byRow,
                          QHash<qint64, double> &rowRanks, QHash<QString, double> &ranks)
{
    const qsizetype ranked = std::min<qsizetype>(hits.size(), limit);
    if (byRow) {
        rowRanks.reserve(hits.size());
        for (qsizetype i = 0; i < ranked; ++i)
            rowRanks.insert(hits[i].rowid, hits[i].rank);
        for (qsizetype i = ranked; i < hits.size(); ++i)
            rowRanks.insert(hits[i].rowid, 0.0);
    } else {
        ranks.reserve(hits.size());
        for (qsizetype i = 0; i < ranked; ++i)
            ranks.insert(hits[i].key, hits[i].rank);
        for (qsizetype i = ranked; i < hits.size(); ++i)
            if (!ranks.contains(hits[i].key))
                ranks.insert(hits[i].key, 0.0);
    }
}

void NoteSearch::RowRanks::assign(const QList<SearchIndex::Hit> &hits, qsizetype limit)
{
    clear();
    if (hits.isEmpty())
        return;
    qint64 first = hits.front().rowid, last = first;
    for (const SearchIndex::Hit &hit : hits) {
        first = std::min(first, hit.rowid);
        last = std::max(last, hit.rowid);
    }
    // Another library's rows between this one's leave gaps: far more gap than hits goes to the hash.
    const quint64 span = quint64(last - first) + 1;
    if (first < 0 || span > quint64(4 * hits.size() + 4096)) {
        QHash<QString, double> byKey;
        rankHits(hits, limit, true, m_spread, byKey);
        return;
    }
    m_flat = true;
    m_first = first;
    m_ranks.assign(span, 0.0);
    m_present.assign(span, 0);
    // As rankHits: past the limit a row ranks 0, and a later hit of a row replaces an earlier one.
    const qsizetype ranked = std::min<qsizetype>(hits.size(), limit);
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const quint64 at = quint64(hits[i].rowid - first);
        m_ranks[at] = i < ranked ? hits[i].rank : 0.0;
        m_present[at] = 1;
    }
}

void NoteSearch::RowRanks::clear()
{
    m_flat = false;
    m_ranks.clear();
    m_present.clear();
    m_spread.clear();
}

int NoteSearch::nameScore(const Note &note, qsizetype position, const TypedWords &words)
{
    if (position < 0)
        return scoreNames(m_names.of(note, position), words);
    int score = 0;
    for (qsizetype w = 0; w < words.words.size(); ++w) {
        std::vector<qint16> &kept = m_wordPoints[size_t(w)]->points;
        qint16 &points = kept[size_t(position)];
        if (points < 0)
            points = qint16(wordPoints(m_names.of(note, position), words.words[w], words.needed[w]));
        if (points == 0)
            return 0;
        score += points;
    }
    return score;
}

void NoteSearch::keepWordPoints(const TypedWords &words)
{
    // Typing on changes the last word only: the points the others earned are taken as they were,
    // while the notes' names are the same.
    const qint64 version = m_store.notesVersion();
    const size_t live = size_t(m_store.notes().size());
    std::vector<WordPoints *> chosen;
    for (const QString &word : words.words) {
        auto kept = std::find_if(m_keptPoints.begin(), m_keptPoints.end(), [&](const WordPoints &k) {
            return k.word == word && k.version == version && k.points.size() == live;
        });
        if (kept == m_keptPoints.end()) {
            // The oldest that no word of this search points at makes room; the ends of the queue
            // move, its other entries stay where they are.
            if (m_keptPoints.size() >= kKeptWords
                && std::find(chosen.cbegin(), chosen.cend(), &m_keptPoints.back()) == chosen.cend())
                m_keptPoints.pop_back();
            m_keptPoints.push_front(WordPoints{word, version, std::vector<qint16>(live, -1)});
            kept = m_keptPoints.begin();
        }
        chosen.push_back(&*kept);
    }
    m_wordPoints = std::move(chosen);
}

NoteSearch::TypedWords::TypedWords(QStringList folded) : words(std::move(folded))
{
    needed.reserve(words.size());
    for (const QString &word : std::as_const(words))
        needed.append(NameTable::needed(word));
}

namespace {

// The tests compare UTF-16 code units as QString's own do, without their dispatch for every case
// and width: every note is scored on every typed search.
bool sameUnits(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(char16_t)) == 0;
}

bool beginsWith(QStringView text, QStringView word)
{
    return text.size() >= word.size()
        && std::memcmp(text.data(), word.data(), size_t(word.size()) * sizeof(char16_t)) == 0;
}

} // namespace

int NoteSearch::scoreNames(const FoldedNames::Names &folded, const QStringList &words)
{
    return scoreNames(folded, TypedWords(words));
}

int NoteSearch::scoreNames(const FoldedNames::Names &folded, const TypedWords &typed)
{
    int score = 0;
    for (qsizetype w = 0; w < typed.words.size(); ++w) {
        const int points = wordPoints(folded, typed.words[w], typed.needed[w]);
        if (points == 0)
            return 0;
        score += points;
    }
    return score;
}

int NoteSearch::wordPoints(const FoldedNames::Names &folded, const QString &word, const std::optional<quint64> &needed)
{
    // A word whose characters aren't all in the names is in neither of them.
    if (needed && !NameTable::holds(folded.letters, *needed))
        return 0;
    const QString *names[] = {&folded.title, folded.hasFile && !folded.stemIsTitle ? &folded.stem : nullptr};
    {
        // The tests pay less the later they come, so the first test that holds for some name is
        // the best any single name earns. Every note is scored on every typed search, so nothing
        // here allocates.
        int points = 0;
        for (const QString *name : names) {
            if (!name)
                continue;
            const QStringView n = *name;
            if (sameUnits(n, word)) {
                points = 1000;
                break;
            }
            if (beginsWith(n, word)) {
                points = std::max(points, 400);
                continue;
            }
            qsizetype at = FuzzyMatch::findUnits(n, word, 0);
            if (at < 0)
                continue;
            int here = 150;
            for (; at >= 0; at = FuzzyMatch::findUnits(n, word, at + 1)) {
                const QChar before = at > 0 ? n[at - 1] : QChar();
                if (before == u' ' || before == u'-' || before == u'_') {
                    here = 250;
                    break;
                }
            }
            points = std::max(points, here);
        }
        return points;
    }
}

QList<Note> NoteSearch::search(const QString &query, const QList<Note> &notes)
{
    std::vector<const Note *> refs;
    refs.reserve(size_t(notes.size()));
    for (const Note &note : notes)
        refs.push_back(&note);
    QList<Note> out;
    const std::vector<const Note *> found = search(query, refs);
    out.reserve(qsizetype(found.size()));
    for (const Note *note : found)
        out << *note;
    return out;
}

QList<SearchRankings::Excerpts> NoteSearch::excerptsToMake() const
{
    if (!m_store.searchIndex())
        return {};
    const QString library = IndexKeys::library(m_store.library());
    QHash<QString, SearchRankings::Excerpts> byQuery;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        SearchRankings::Excerpts &asked = byQuery[it->query];
        asked.text = it->query;
        asked.library = library;
        asked.ids << it.key();
        asked.keys << it->key;
    }
    return byQuery.values();
}

void NoteSearch::takeExcerpts(const SearchRankings::Excerpts &asked, const QHash<QString, QString> &made)
{
    // Made for the library open then: a library opened since has its own keys.
    if (asked.library != IndexKeys::library(m_store.library()))
        return;
    for (qsizetype i = 0; i < asked.ids.size(); ++i) {
        auto it = m_pending.find(asked.ids[i]);
        if (it == m_pending.end() || it->query != asked.text || it->key != asked.keys[i])
            continue;
        m_pending.erase(it);
        const QString snip = made.value(asked.keys[i]);
        if (!snip.isEmpty())
            m_snippets.insert(asked.ids[i], snip);
    }
}

bool NoteSearch::waitsForIndex(const QString &query) const
{
    SearchIndex *index = m_store.searchIndex();
    if (!index)
        return false;
    const QStringList words = FuzzyMatch::fold(query).split(u' ', Qt::SkipEmptyParts);
    const bool textMode = std::any_of(words.begin(), words.end(), [](const QString &w) { return w.size() >= 2; });
    return textMode && !SearchRankings::has(*index, query, IndexKeys::library(m_store.library()));
}

std::vector<const Note *> NoteSearch::searchNames(const QString &query, const std::vector<const Note *> &notes)
{
    const TypedWords words(FuzzyMatch::fold(query).split(u' ', Qt::SkipEmptyParts));
    if (words.words.isEmpty())
        return notes;
    keepWordPoints(words);
    m_names.trim(m_store.notes().size());
    const Note *first = m_store.notes().constData();
    const Note *end = first + m_store.notes().size();
    struct Row
    {
        const Note *note;
        int score;
        qint64 modified;
    };
    std::vector<Row> rows;
    for (const Note *note : notes) {
        const qsizetype position = note >= first && note < end ? note - first : -1;
        if (const int score = nameScore(*note, position, words); score > 0)
            rows.push_back(Row{note, score, modifiedOrder(note->modified())});
    }
    // As `search` orders rows of equal rank.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.modified > b.modified;
    });
    std::vector<const Note *> out;
    out.reserve(rows.size());
    for (const Row &row : rows)
        out.push_back(row.note);
    return out;
}

std::vector<const Note *> NoteSearch::search(const QString &query, const std::vector<const Note *> &notes)
{
    const TypedWords typed(FuzzyMatch::fold(query).split(u' ', Qt::SkipEmptyParts));
    const QStringList &words = typed.words;
    if (words.isEmpty())
        return notes;
    keepWordPoints(typed);
    // Searches may run over part of the store, so entries are counted against all of its notes.
    const qsizetype live = m_store.notes().size();
    m_names.trim(live);
    m_indexNames.trim(live);
    const bool textMode = std::any_of(words.begin(), words.end(), [](const QString &w) { return w.size() >= 2; });
    SearchIndex *index = m_store.searchIndex();
    const bool useIndex = index && textMode;
    const QString library = IndexKeys::library(m_store.library());
    const bool synced = m_store.library().isSynced();
    const qint64 version = m_store.notesVersion();
    const bool timing = bool(CorePerf::log());

    SearchIndex::Indexed stamps;
    if (useIndex) {
        QElapsedTimer timer;
        timer.start();
        // The cap bounds ranking only: notes past it still match, after every ranked hit. The
        // index scores every match anyway, so one query gives both.
        const auto hits = index->search(query, library, std::numeric_limits<int>::max(), 0);
        SearchIndex::Indexed indexed = index->indexed(library);
        const bool byRow = indexed.keysUnique;
        if (!indexed.isSharedWith(m_indexed)) {
            m_indexed = std::move(indexed);
            ++m_stampsSeen;
        }
        stamps = m_indexed;
        // The index hands out the same list for the same query and state: its ranks are kept
        // with it. A later hit of a key replaces an earlier one; past the cap a key ranks 0.
        if (!hits.isSharedWith(m_hits) || hits.isEmpty() || byRow != m_ranksByRow) {
            m_rowRanks.clear();
            m_ranks.clear();
            if (byRow) {
                m_rowRanks.assign(hits, kHitLimit);
            } else {
                QHash<qint64, double> notByRow;
                rankHits(hits, kHitLimit, false, notByRow, m_ranks);
            }
            m_hits = hits;
            m_ranksByRow = byRow;
        }
        if (timing)
            logTiming(QStringLiteral("  fts '") + query + '\'', timer);
    }

    // A query typed on from the previous one over the same notes, names and index matches only
    // notes the previous one matched: every word still has to occur, the last one longer.
    const QString folded = words.join(u' ');
    Previous &previous = m_previous;
    const bool narrowing = textMode && previous.textMode && previous.useIndex == useIndex
        && previous.version == m_store.notesVersion() && query.startsWith(previous.query)
        && folded.startsWith(previous.folded) && (!useIndex || stamps.isSharedWith(previous.stamps))
        && notes == previous.pool;
    std::vector<bool> matched(notes.size(), false);

    QElapsedTimer pass;
    pass.start();
    int scanned = 0;
    // Small, so that sorting thousands of them moves little: the index key of the few rows that
    // need it is looked up again after the sort.
    struct Row
    {
        const Note *note;
        double rank;
        qint64 modified; // modifiedOrder
        int score;
        int at; // in `notes`: equal rows keep their order
    };
    std::vector<Row> rows;
    rows.reserve(notes.size());
    // Notes the store holds are known by their place among its notes.
    const Note *first = m_store.notes().constData();
    const Note *end = first + m_store.notes().size();
    const auto positionOf = [&](const Note *n) -> qsizetype {
        return n >= first && n < end ? n - first : -1;
    };
    for (size_t at = 0; at < notes.size(); ++at) {
        if (narrowing && !previous.matched[at])
            continue;
        const Note &note = *notes[at];
        const qsizetype position = positionOf(&note);
        const int score = nameScore(note, position, typed);
        if (!textMode) {
            // Without the index there are no excerpts, so the row needs no key.
            if (score > 0)
                rows.push_back(Row{&note, 0.0, modifiedOrder(note.modified()), score, int(at)});
            continue;
        }
        IndexName &indexed = m_indexNames.of(note, position, synced, version);
        const QString &key = indexed.key;
        bool textMatch = false;
        double rank = 0.0;
        if (useIndex && indexed.seen != m_stampsSeen) {
            // Compared once per note and index state rather than on every keystroke.
            indexed.rowid = m_indexed.currentRow(key, indexed.stamp);
            indexed.current = indexed.rowid >= 0;
            indexed.seen = m_stampsSeen;
        }
        if (useIndex && indexed.current) {
            if (m_ranksByRow) {
                if (const double *hit = m_rowRanks.find(indexed.rowid)) {
                    textMatch = true;
                    rank = *hit;
                }
            } else if (auto hit = m_ranks.constFind(key); hit != m_ranks.constEnd()) {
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
        if (score > 0 || textMatch) {
            rows.push_back(Row{&note, textMatch ? rank : 0.0, indexed.order, score, int(at)});
            matched[at] = true;
        }
    }
    // Kept only for notes held by the store, whose changes it counts.
    if (textMode && std::all_of(notes.begin(), notes.end(), [&](const Note *n) { return n >= first && n < end; }))
        previous = Previous{query, folded, m_store.notesVersion(), useIndex, true, stamps, notes, std::move(matched)};
    else
        previous = Previous();
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.at < b.at;
    });

    if (useIndex && !rows.empty()) {
        // Made when first read: quick open shows a few of them, the list those it draws. Until
        // then a note's excerpt of an earlier query is not shown for this one.
        if (m_pending.size() > 2 * live + 1024)
            m_pending.clear();
        for (size_t i = 0; i < rows.size() && i < kSnippetRows; ++i) {
            const Note &note = *rows[i].note;
            m_snippets.remove(note.id());
            m_pending.insert(note.id(), Pending{query, m_indexNames.of(note, positionOf(&note), synced, version).key});
        }
    }
    if (timing)
        CorePerf::log()(QStringLiteral("    pool %1, read from disk %2, loop %3 ms")
                            .arg(qsizetype(notes.size()))
                            .arg(scanned)
                            .arg(double(pass.nsecsElapsed()) / 1e6, 0, 'f', 1));

    std::vector<const Note *> out;
    out.reserve(rows.size());
    for (const Row &row : rows)
        out.push_back(row.note);
    return out;
}
