#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class FoldedNames;
class Note;

// How well a typed query matches one text, and lists ranked by it (quick open, pickers, the
// command bar). Stateless; safe on any thread.
class FuzzyMatch
{
public:
    enum class Tier { subsequence = 0, substring = 1, wordStart = 2, prefix = 3 };

    // Case-, diacritic- and width-insensitive form of a text.
    static QString fold(const QString &text);
    // Blanks and tabs removed from both ends (line breaks stay).
    static QString trimmed(const QString &text);

    // The query is used as given (callers fold and trim it); the candidate is folded here.
    static std::optional<Tier> tier(const QString &query, const QString &candidate);
    // Same, with the candidate already folded.
    static std::optional<Tier> tierFolded(const QString &query, const QString &foldedCandidate);

    // The same as `tier` for a candidate folded beforehand; the flags say which of the two texts
    // are plain ASCII, which takes the quicker path.
    static std::optional<Tier> tierPrepared(const QString &foldedQuery, bool asciiQuery, const QString &foldedCandidate,
                                            bool asciiCandidate);
    // The same for a folded candidate that lies within a longer text.
    static std::optional<Tier> tierPrepared(const QString &foldedQuery, bool asciiQuery, QStringView foldedCandidate,
                                            bool asciiCandidate);
    static bool isAscii(QStringView text);

    static bool isStrongMatch(const QString &query, const QString &candidate);

    template<class T>
    static QList<T> rank(const QList<T> &items, const std::function<QString(const T &)> &title, const QString &query,
                         int limit)
    {
        const QString q = fold(trimmed(query));
        struct Row
        {
            int tier;
            qsizetype number;
        };
        QList<Row> kept;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (auto t = tier(q, title(items[i])))
                kept << Row{int(*t), i};
        std::stable_sort(kept.begin(), kept.end(), [](const Row &a, const Row &b) { return a.tier > b.tier; });
        QList<T> out;
        for (qsizetype i = 0; i < kept.size() && i < limit; ++i)
            out << items[kept[i].number];
        return out;
    }

    // Notes by the better tier of their title and file name, newest first within a tier.
    // A note found at a tier, and its place among the notes searched.
    struct Found
    {
        int tier;
        qsizetype at;
        const Note *note;
        // The note's modification as a number that orders as the dates do; keepBest fills it in
        // where the caller doesn't.
        qint64 order = unknownOrder;
    };
    // Where `word` occurs in `text` from `from` on (-1: nowhere), by code units as QString's own
    // search does, without its dispatch for every case and width: every note's names are searched
    // on every keystroke.
    static qsizetype findUnits(QStringView text, QStringView word, qsizetype from);
    static constexpr qint64 unknownOrder = std::numeric_limits<qint64>::max();
    // A modification date as such a number (a date that isn't valid comes first).
    static qint64 orderOf(const QDateTime &date)
    {
        return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    }
    // Puts the best `limit` of `found` first, in order: the higher tier, then (with `newestFirst`)
    // the newer note, then the earlier place. The place breaks the ties a stable sort would keep,
    // so the few are the ones a sort of all would have put first. Returns how many that is.
    static size_t keepBest(std::vector<Found> &found, int limit, bool newestFirst);

    static QList<Note> rank(const QList<Note> &notes, const QString &query, int limit);
    // The same over notes picked by `keep`, with names folded beforehand.
    static QList<Note> rank(const QList<Note> &notes, const std::function<bool(const Note &)> &keep,
                            const QString &query, int limit, FoldedNames &names);
};
