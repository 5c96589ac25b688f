#include "quicksearch/QuickSearch.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

#include "platform/Canonical.h"
#include "platform/TextCase.h"
#include "search/FoldedNames.h"
#include "search/FuzzyMatch.h"
#include "search/NameTable.h"
#include "search/SearchIndex.h"
#include "search/SearchRankings.h"
#include "store/IndexFeeder.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"

namespace {

const QString kEllipsis = QString(QChar(0x2026));

} // namespace

QStringList QuickSearch::folders(const QString &query, NoteStore &store, int limit)
{
    const QString trimmed = FuzzyMatch::trimmed(query);
    if (trimmed.isEmpty() || !store.library().isFolder())
        return {};
    // Sorted and matched by their canonical form, answered as the store holds them: a folder named
    // in decomposed form exists only under that name.
    using Path = std::pair<QString, QString>; // canonical, the store's own
    QList<Path> paths;
    paths.reserve(store.folders().size());
    for (const QString &p : store.folders())
        paths.append({canonicalText(p), p});
    std::stable_sort(paths.begin(), paths.end(), [](const Path &a, const Path &b) { return a.first < b.first; });
    const std::function<QString(const Path &)> last = [](const Path &p) {
        const qsizetype slash = p.first.lastIndexOf(u'/');
        return slash < 0 ? p.first : p.first.mid(slash + 1);
    };
    QStringList found;
    for (const Path &p : FuzzyMatch::rank(paths, last, trimmed, limit))
        found.append(p.second);
    return found;
}

void QuickSearch::rankText(const QString &query, SearchIndex *index, const QString &library)
{
    if (index)
        index->search(FuzzyMatch::trimmed(query), library, 1, 0);
}

class QuickSearch::Memory
{
public:
    const NoteStore *store = nullptr;
    std::shared_ptr<const NameTable> table;
    // The places whose names hold every character the previous text needed: a text needing at
    // least those characters can only match among them.
    bool pooled = false;
    quint64 pooledNeeds = 0;
    std::vector<qsizetype> pool;
    // The latest names ranked, by place in the table's notes.
    QString ranked;
    int rankedLimit = -1;
    qint64 rankedVersion = -1;
    std::vector<qsizetype> rankedPlaces;
    std::shared_ptr<const TextAnswer> answer;

    bool holds(const NoteStore &s) const
    {
        return table && store == &s && table->version() == s.notesVersion() && table->size() == s.notes().size();
    }
    void take(const NoteStore &s, std::shared_ptr<const NameTable> made)
    {
        table = std::move(made);
        store = &s;
        pooled = false;
        rankedVersion = -1;
    }
    const NameTable &tableOf(NoteStore &s)
    {
        if (!holds(s))
            take(s, std::make_shared<const NameTable>(s.notes(), s.textSearch().names(), s.notesVersion()));
        return *table;
    }
};

std::shared_ptr<QuickSearch::Memory> QuickSearch::newMemory()
{
    return std::make_shared<Memory>();
}

void QuickSearch::keep(Memory &memory, std::shared_ptr<const TextAnswer> answer)
{
    memory.answer = std::move(answer);
}

std::optional<QList<Note>> QuickSearch::namesWanted(Memory &memory, NoteStore &store)
{
    if (memory.holds(store))
        return std::nullopt;
    return store.notes();
}

std::shared_ptr<const NameTable> QuickSearch::makeNames(const QList<Note> &notes, qint64 version)
{
    return std::make_shared<const NameTable>(notes, version);
}

void QuickSearch::keep(Memory &memory, NoteStore &store, std::shared_ptr<const NameTable> names)
{
    if (names && !memory.holds(store) && names->version() == store.notesVersion()
        && names->size() == store.notes().size())
        memory.take(store, std::move(names));
}

namespace {

// The live notes whose names match, best first, as FuzzyMatch::rank over the store's kept names
// ranks them, read from the bar's table: only the names holding the query's characters are
// compared, of only the notes the previous text could match when this one needs what it did.
QList<Note> rankNames(QuickSearch::Memory &memory, NoteStore &store, const QString &trimmed, int limit)
{
    const NameTable &table = memory.tableOf(store);
    const QList<Note> &all = store.notes();
    QList<Note> out;
    if (memory.rankedVersion == table.version() && memory.ranked == trimmed && memory.rankedLimit == limit) {
        for (qsizetype at : memory.rankedPlaces)
            out << all[at];
        return out;
    }
    const QString q = FuzzyMatch::fold(trimmed);
    const bool asciiQuery = FuzzyMatch::isAscii(q);
    const std::optional<quint64> needs = NameTable::needed(q);
    const bool narrow = needs && memory.pooled && NameTable::holds(*needs, memory.pooledNeeds);
    std::vector<qsizetype> pool;
    std::vector<FuzzyMatch::Found> found;
    const auto consider = [&](qsizetype at) {
        if (needs) {
            if (!NameTable::holds(table.lettersAt(at), *needs))
                return;
            pool.push_back(at);
        }
        if (table.trashedAt(at))
            return;
        std::optional<FuzzyMatch::Tier> best
            = FuzzyMatch::tierPrepared(q, asciiQuery, table.titleAt(at), table.asciiTitleAt(at));
        if (table.byStemAt(at)) {
            const auto byFile = FuzzyMatch::tierPrepared(q, asciiQuery, table.stemAt(at), table.asciiStemAt(at));
            if (byFile && (!best || *byFile > *best))
                best = byFile;
        }
        if (best)
            found.push_back(FuzzyMatch::Found{int(*best), at, &all[at], table.orderAt(at)});
    };
    if (narrow) {
        for (qsizetype at : memory.pool)
            consider(at);
    } else {
        for (qsizetype at = 0; at < table.size(); ++at)
            consider(at);
    }
    memory.pooled = bool(needs);
    memory.pooledNeeds = needs.value_or(0);
    memory.pool = std::move(pool);
    const size_t wanted = FuzzyMatch::keepBest(found, limit, true);
    memory.rankedPlaces.clear();
    for (size_t i = 0; i < wanted; ++i) {
        memory.rankedPlaces.push_back(found[i].at);
        out << *found[i].note;
    }
    memory.ranked = trimmed;
    memory.rankedLimit = limit;
    memory.rankedVersion = table.version();
    return out;
}

// Whether the store's search would look the text up in the index: some word has two letters.
bool isText(const QString &trimmed)
{
    const QStringList folded = FuzzyMatch::fold(trimmed).split(u' ', Qt::SkipEmptyParts);
    return std::any_of(folded.begin(), folded.end(), [](const QString &w) { return w.size() >= 2; });
}

} // namespace

QuickSearch::NoteResults QuickSearch::notes(const QString &query, NoteStore &store, int names, int total,
                                            bool textLater, Memory *memory)
{
    const QString trimmed = FuzzyMatch::trimmed(query);
    NoteResults out;
    const QList<Note> &all = store.notes(); // a typed text's fields first
    if (memory) {
        out.notes = rankNames(*memory, store, trimmed, names);
    } else {
        // Ranked in place over names folded once: copying and folding every note per keystroke was
        // most of the time. A text asked again over the same notes takes the same answer.
        FoldedNames::Ranking &kept = store.textSearch().names().lastRanking;
        if (kept.version == store.notesVersion() && kept.limit == names && kept.query == trimmed) {
            out.notes = kept.notes;
        } else {
            out.notes = FuzzyMatch::rank(
                all, [](const Note &n) { return !n.trashed(); }, trimmed, names, store.textSearch().names());
            kept = FoldedNames::Ranking{store.notesVersion(), trimmed, names, out.notes};
        }
    }
    const int extra = std::max(total - int(out.notes.size()), 3);
    if (memory && !FuzzyMatch::fold(trimmed).split(u' ', Qt::SkipEmptyParts).isEmpty()) {
        // The answer found off the main thread for these notes, when it is this text's.
        const std::shared_ptr<const TextAnswer> &answer = memory->answer;
        if (answer && answer->text == trimmed && answer->version == store.notesVersion()
            && answer->library == store.searchIndexKey()) {
            bool same = true;
            for (qsizetype i = 0; i < answer->places.size() && same; ++i)
                same = answer->places[i] < all.size() && all[answer->places[i]].id() == answer->ids[i];
            if (same) {
                for (qsizetype at : answer->places) {
                    const Note &n = all[at];
                    out.notes << n;
                    // Without the index the store has no excerpts of this text to make: it shows
                    // what it holds of a note, else the one read from its text.
                    const std::optional<QString> recorded
                        = answer->fromIndex ? std::nullopt : store.textSearch().snippet(n.id());
                    if (recorded)
                        out.snippets.insert(n.id(), kEllipsis + *recorded + kEllipsis);
                    else if (const auto it = answer->snippets.constFind(n.id()); it != answer->snippets.constEnd())
                        out.snippets.insert(n.id(), *it);
                }
                return out;
            }
        }
        if (textLater) {
            auto question = std::make_shared<TextQuestion>();
            question->text = trimmed;
            question->version = store.notesVersion();
            question->library = store.searchIndexKey();
            question->synced = store.library().isSynced();
            question->index = store.searchIndex();
            question->notes = all;
            question->names = memory->table;
            for (const Note &n : std::as_const(out.notes))
                question->taken.insert(n.id());
            question->wanted = extra;
            out.textPending = true;
            out.question = std::move(question);
            return out;
        }
    } else if (textLater && store.searchIndex()) {
        if (isText(trimmed) && !SearchRankings::has(*store.searchIndex(), trimmed, store.searchIndexKey())) {
            out.textPending = true;
            return out;
        }
    }
    QSet<QUuid> taken;
    for (const Note &n : std::as_const(out.notes))
        taken.insert(n.id());

    // By reference: only the few taken are copied, of hits that can be every note.
    const std::vector<const Note *> &hits
        = store.filteredRefs(SidebarItem::notes, trimmed, SortOrder::modified, std::nullopt);
    const QStringList words = trimmed.split(u' ', Qt::SkipEmptyParts);
    const QString word = words.isEmpty() ? trimmed : words.first();
    std::vector<const Note *> chosen;
    for (const Note *hit : hits) {
        if (qsizetype(chosen.size()) >= extra)
            break;
        if (taken.contains(hit->id()))
            continue;
        taken.insert(hit->id());
        chosen.push_back(hit);
    }
    // Their excerpts in one question to the index rather than one each.
    QList<QUuid> ids;
    for (const Note *n : chosen)
        ids << n->id();
    store.textSearch().makeExcerpts(ids);
    for (const Note *hit : chosen) {
        const Note &n = *hit;
        out.notes << n;
        if (const auto recorded = store.textSearch().snippet(n.id())) {
            out.snippets.insert(n.id(), kEllipsis + *recorded + kEllipsis);
        } else if (const auto text = n.loadText(false)) {
            if (const auto snip = snippet(*text, word))
                out.snippets.insert(n.id(), *snip);
        }
    }
    return out;
}

namespace {

using IndexName = NoteSearch::IndexName;

struct IndexNames
{
    QMutex lock;
    NoteSearch::IndexNames names;
    SearchIndex::Indexed indexed;
    qint64 seen = 0;
};

IndexNames &indexNames()
{
    static IndexNames kept;
    return kept;
}

} // namespace

std::shared_ptr<const QuickSearch::TextAnswer> QuickSearch::answerText(const TextQuestion &question)
{
    auto answer = std::make_shared<TextAnswer>();
    answer->text = question.text;
    answer->version = question.version;
    answer->library = question.library;
    const NoteSearch::TypedWords folded(FuzzyMatch::fold(question.text).split(u' ', Qt::SkipEmptyParts));
    const QStringList &words = folded.words;
    if (!question.names || question.names->size() != question.notes.size() || words.isEmpty())
        return answer;
    // Texts of single letters are matched by name alone.
    const bool textMode = std::any_of(words.begin(), words.end(), [](const QString &w) { return w.size() >= 2; });
    SearchIndex *index = textMode ? question.index : nullptr;
    answer->fromIndex = index;
    // The store's search: names scored first, then the index's rank (past its ranking cap a hit
    // ranks 0, a later hit of a key replacing an earlier one), then the newer note, then the
    // earlier place; a note the index holds no current entry of is read and scanned instead.
    constexpr qsizetype hitLimit = 2000;
    const QList<SearchIndex::Hit> hits = index
        ? index->search(question.text, question.library, std::numeric_limits<int>::max(), 0)
        : QList<SearchIndex::Hit>();
    SearchIndex::Indexed indexed = index ? index->indexed(question.library) : SearchIndex::Indexed();
    const bool byRow = indexed.keysUnique;
    QHash<qint64, double> rowRanks;
    QHash<QString, double> ranks;
    NoteSearch::rankHits(hits, hitLimit, byRow, rowRanks, ranks);
    struct Row
    {
        qsizetype at;
        int score;
        double rank;
        qint64 modified;
        QString key;
    };
    std::vector<Row> rows;
    {
        IndexNames &kept = indexNames();
        QMutexLocker locked(&kept.lock);
        const qsizetype live = question.notes.size();
        kept.names.trim(live);
        // The index hands out the same stamps while it holds the same entries.
        if (index && !indexed.isSharedWith(kept.indexed)) {
            kept.indexed = std::move(indexed);
            ++kept.seen;
        }
        for (qsizetype at = 0; at < live; ++at) {
            const NameTable::Row &names = question.names->at(at);
            if (!names.active)
                continue;
            const Note &note = question.notes[at];
            if (question.taken.contains(note.id()))
                continue;
            const int score = NoteSearch::scoreNames(*names.names, folded);
            if (!textMode) {
                if (score > 0)
                    rows.push_back(Row{at, score, 0.0, NoteSearch::modifiedOrder(note.modified()), QString()});
                continue;
            }
            IndexName &name = kept.names.of(note, at, question.synced);
            if (index && name.seen != kept.seen) {
                name.rowid = kept.indexed.currentRow(name.key, name.stamp);
                name.current = name.rowid >= 0;
                name.seen = kept.seen;
            }
            bool textMatch = false;
            double rank = 0.0;
            if (index && name.current) {
                if (byRow) {
                    if (auto hit = rowRanks.constFind(name.rowid); hit != rowRanks.constEnd()) {
                        textMatch = true;
                        rank = *hit;
                    }
                } else if (auto hit = ranks.constFind(name.key); hit != ranks.constEnd()) {
                    textMatch = true;
                    rank = *hit;
                }
            } else if (!note.isLocked()) {
                if (const auto text = note.loadText(false)) {
                    const QString folded = FuzzyMatch::fold(*text);
                    textMatch
                        = std::all_of(words.begin(), words.end(), [&](const QString &w) { return folded.contains(w); });
                }
            }
            if (score > 0 || textMatch)
                rows.push_back(Row{at, score, textMatch ? rank : 0.0, name.order, name.key});
        }
    }
    const size_t wanted = std::min(rows.size(), size_t(std::max(question.wanted, 0)));
    std::partial_sort(rows.begin(), rows.begin() + qsizetype(wanted), rows.end(), [](const Row &a, const Row &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.at < b.at;
    });
    rows.resize(wanted);
    // Their excerpts in one question to the index; a note it has none of is read instead.
    QStringList keys;
    for (const Row &row : rows)
        keys << row.key;
    const QHash<QString, QString> made
        = keys.isEmpty() || !index ? QHash<QString, QString>() : index->snippets(question.text, question.library, keys);
    const QStringList typed = question.text.split(u' ', Qt::SkipEmptyParts);
    const QString word = typed.isEmpty() ? question.text : typed.first();
    for (const Row &row : rows) {
        const Note &note = question.notes[row.at];
        answer->places << row.at;
        answer->ids << note.id();
        if (const QString recorded = made.value(row.key); !recorded.isEmpty()) {
            answer->snippets.insert(note.id(), kEllipsis + recorded + kEllipsis);
        } else if (const auto text = note.loadText(false)) {
            if (const auto snip = snippet(*text, word))
                answer->snippets.insert(note.id(), *snip);
        }
    }
    return answer;
}

std::optional<QString> QuickSearch::snippet(const QString &text, const QString &word)
{
    if (word.isEmpty())
        return std::nullopt;
    // Characters are graphemes; each is folded on its own so that a match maps back to them.
    QList<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype b = finder.toNextBoundary(); b != -1; b = finder.toNextBoundary())
        if (b > bounds.last())
            bounds << b;
    const qsizetype count = bounds.size() - 1;
    QString folded;
    QList<qsizetype> owner; // folded position -> grapheme index
    for (qsizetype g = 0; g < count; ++g) {
        const QString f = TextCase::fold(text.mid(bounds[g], bounds[g + 1] - bounds[g]));
        folded += f;
        for (qsizetype k = 0; k < f.size(); ++k)
            owner << g;
    }
    const QString needle = TextCase::fold(word);
    if (needle.isEmpty())
        return std::nullopt;
    const qsizetype at = folded.indexOf(needle);
    if (at < 0)
        return std::nullopt;
    const qsizetype firstG = owner[at];
    const qsizetype lastG = owner[at + needle.size() - 1];
    const qsizetype startG = std::max<qsizetype>(0, firstG - 40);
    const qsizetype endG = std::min(count, lastG + 1 + 60);
    QString excerpt = text.mid(bounds[startG], bounds[endG] - bounds[startG]);
    excerpt.replace(u'\n', u' ');
    static const QRegularExpression marks(QStringLiteral("[#*_`>\\[\\]]+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    excerpt.remove(marks);
    excerpt = FuzzyMatch::trimmed(excerpt);
    if (startG > 0)
        excerpt.prepend(kEllipsis);
    if (endG < count)
        excerpt.append(kEllipsis);
    return excerpt;
}
