#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "search/FoldedNames.h"
#include "search/SearchIndex.h"
#include "search/SearchRankings.h"

class Note;
class NoteStore;

// A typed search over notes: names scored first, then the full-text index's rank, with texts
// not yet indexed scanned instead. Keeps the excerpts of the hits and each note's folded names.
class NoteSearch
{
public:
    explicit NoteSearch(const NoteStore &store);

    // The notes that match every word of the query, best first; all of them for no words.
    QList<Note> search(const QString &query, const QList<Note> &notes);
    // The same over references, answered as references to the same notes.
    std::vector<const Note *> search(const QString &query, const std::vector<const Note *> &notes);
    // The notes among these whose names match every word, by name score, then newest first;
    // nothing is asked of the index or read from a text. Each of them is in the answer of
    // `search`, which can only add notes and order equal scores by the index's rank.
    std::vector<const Note *> searchNames(const QString &query, const std::vector<const Note *> &notes);
    // Whether `search` would wait for the index to rank the query.
    bool waitsForIndex(const QString &query) const;
    // The excerpts searches left to make, one question per query, for another thread to make.
    QList<SearchRankings::Excerpts> excerptsToMake() const;
    // Takes excerpts made of `excerptsToMake` (by index key) for the notes that still wait for them.
    void takeExcerpts(const SearchRankings::Excerpts &asked, const QHash<QString, QString> &made);
    // The excerpts made so far, leaving those still to make as they are.
    const QHash<QUuid, QString> &madeSnippets() const { return m_snippets; }
    // A hit's excerpt, made when first asked for.
    std::optional<QString> snippet(const QUuid &id);
    const QHash<QUuid, QString> &snippets();
    // Makes the excerpts still to be made of these notes, one question per query they're from.
    void makeExcerpts(const QList<QUuid> &ids);
    // The notes' folded names, kept for every typed search over this store's notes.
    FoldedNames &names() { return m_names; }

    // A note's key and stamp in the full-text index, with what they were made from.
    struct IndexName
    {
        std::optional<QString> file;
        QDateTime modified;
        qint64 length = 0;
        bool locked = false;
        bool synced = false;
        QString key;
        QString stamp;
        // Whether the index holds the note at this stamp, and in which row, as of the index
        // stamps of `seen`.
        qint64 seen = -1;
        bool current = false;
        qint64 rowid = -1;
        qint64 order = 0; // modifiedOrder of `modified`
    };
    // A date as a number that orders as the dates do (a date that isn't valid comes first):
    // sorting thousands of hits compared dates most of the time.
    static qint64 modifiedOrder(const QDateTime &date);
    // What an index name is made from holds for the note as it is now.
    static bool holds(const IndexName &name, const Note &note, bool synced);
    static IndexName indexNameOf(const Note &note, bool synced);
    // Index names kept by note id, and also by the note's place in the store's notes, where a
    // note found again costs no lookup of its id. Made again only when the note's file, date,
    // length or lock changed since.
    struct IndexNames
    {
        // `position` -1: a note the store doesn't hold, kept by id only. `version`: the store's
        // version of its notes, under which a place found to hold the note still holds it; -1
        // when unknown.
        IndexName &of(const Note &note, qsizetype position, bool synced, qint64 version = -1);
        // Forgets everything once far more is kept than there are live notes.
        void trim(qsizetype live);

        struct Slot
        {
            QUuid id;
            bool filled = false;
            qint64 version = -1; // the notes' version it was last found to hold the note at
            IndexName name;
        };
        QHash<QUuid, IndexName> byId;
        std::vector<Slot> places;
    };
    // Ranks of the index's hits by row (while each key has one row) or else by key: a later hit
    // of a key replaces an earlier one, and past `limit` hits a note ranks 0.
    static void rankHits(const QList<SearchIndex::Hit> &hits, qsizetype limit, bool byRow,
                         QHash<qint64, double> &rowRanks, QHash<QString, double> &ranks);
    // The same ranks by row as `rankHits` gives, in one array while the rows lie close together:
    // a hash filled with every hit and looked up for every note showed on each typed letter.
    class RowRanks
    {
    public:
        void assign(const QList<SearchIndex::Hit> &hits, qsizetype limit);
        void clear();
        // The row's rank; none when no hit is of the row.
        const double *find(qint64 rowid) const
        {
            if (m_flat) {
                const quint64 at = quint64(rowid - m_first);
                return at < m_ranks.size() && m_present[at] ? &m_ranks[at] : nullptr;
            }
            const auto it = m_spread.constFind(rowid);
            return it == m_spread.constEnd() ? nullptr : &*it;
        }

    private:
        bool m_flat = false;
        qint64 m_first = 0;
        std::vector<double> m_ranks;
        std::vector<char> m_present;
        QHash<qint64, double> m_spread;
    };
    // The score of a note's folded names for the folded words: every word must be in a name. Pure,
    // so the command bar's thread ranks exactly as a typed search does.
    static int scoreNames(const FoldedNames::Names &folded, const QStringList &words);
    // Typed words folded, each with the characters a name must hold to hold it.
    struct TypedWords
    {
        explicit TypedWords(QStringList folded);
        QStringList words;
        QList<std::optional<quint64>> needed;
    };
    static int scoreNames(const FoldedNames::Names &folded, const TypedWords &words);
    // The points one word earns in the names (0 when it is in neither); `needed`, the characters
    // it holds when they say so.
    static int wordPoints(const FoldedNames::Names &folded, const QString &word, const std::optional<quint64> &needed);

private:
    // The points of each of the words for every note of the store, as the notes are now.
    void keepWordPoints(const TypedWords &words);
    // `position`: the note's place in the store's notes, or -1 for a note the store doesn't hold.
    int nameScore(const Note &note, qsizetype position, const TypedWords &words);

    // What the previous typed search matched, by position in the notes it was given.
    struct Previous
    {
        QString query;
        QString folded;
        qint64 version = -1;
        bool useIndex = false;
        bool textMode = false;
        SearchIndex::Indexed stamps;
        std::vector<const Note *> pool;
        std::vector<bool> matched;
    };

    const NoteStore &m_store;
    Previous m_previous;
    // Excerpts of the latest hits; an earlier query's stay until a later one replaces them.
    QHash<QUuid, QString> m_snippets;
    // The leading hits whose excerpts are not made yet, with the query and index key they are
    // made from.
    struct Pending
    {
        QString query;
        QString key;
    };
    QHash<QUuid, Pending> m_pending;
    FoldedNames m_names;
    IndexNames m_indexNames;
    // The latest words' points by place in the store's notes (-1: not yet scored), for one version
    // of the notes; the words of the search under way point into it.
    struct WordPoints
    {
        QString word;
        qint64 version = -1;
        std::vector<qint16> points;
    };
    static constexpr size_t kKeptWords = 8;
    std::deque<WordPoints> m_keptPoints;
    std::vector<WordPoints *> m_wordPoints;
    // The index's stamps and rows as last read, and how many different ones were read: a note's
    // `current` and row hold while the index hands out the same stamps.
    SearchIndex::Indexed m_indexed;
    qint64 m_stampsSeen = 0;
    // The index's latest hits and their ranks: by row while each key has one row (an integer
    // looked up for every note instead of its path), else by key.
    QList<SearchIndex::Hit> m_hits;
    RowRanks m_rowRanks;
    QHash<QString, double> m_ranks;
    bool m_ranksByRow = false;
};
