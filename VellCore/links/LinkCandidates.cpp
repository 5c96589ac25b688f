#include "links/LinkCandidates.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "notes/NoteLink.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"
#include "search/FuzzyMatch.h"

namespace {

// Titles, file names and paths in the folded form the ranking compares, kept across keystrokes:
// folding is what ranking 10,000 notes spends its time on. Main thread only, like the pickers.
const QString &folded(const QString &text)
{
    static QHash<QString, QString> cache;
    if (const auto it = cache.constFind(text); it != cache.constEnd())
        return *it;
    if (cache.size() > 200000)
        cache.clear();
    return *cache.insert(text, FuzzyMatch::fold(text));
}

// The notes that match, best tier first, at most `limit`; `newestFirst` orders a tier by date,
// else the notes keep the order given.
QList<Note> ranked(const QList<Note> &notes, const QString &query, int limit, bool newestFirst,
                   const std::function<std::optional<FuzzyMatch::Tier>(const Note &, const QString &)> &tierOf)
{
    struct Row
    {
        int tier;
        const Note *note;
    };
    QList<Row> kept;
    for (const Note &n : notes)
        if (const auto t = tierOf(n, query))
            kept << Row{int(*t), &n};
    std::stable_sort(kept.begin(), kept.end(), [newestFirst](const Row &a, const Row &b) {
        if (a.tier != b.tier)
            return a.tier > b.tier;
        return newestFirst && a.note->modified() > b.note->modified();
    });
    QList<Note> out;
    for (qsizetype i = 0; i < kept.size() && i < limit; ++i)
        out << *kept[i].note;
    return out;
}

std::optional<FuzzyMatch::Tier> byTitleOrFile(const Note &n, const QString &q)
{
    std::optional<FuzzyMatch::Tier> best = FuzzyMatch::tierFolded(q, folded(n.title()));
    if (const std::optional<QString> stem = n.fileStem()) {
        const auto byFile = FuzzyMatch::tierFolded(q, folded(*stem));
        if (byFile && (!best || *byFile > *best))
            best = byFile;
    }
    return best;
}

std::optional<FuzzyMatch::Tier> byPath(const Note &n, const QString &q)
{
    return FuzzyMatch::tierFolded(q, folded(n.folderPath() + u'/' + n.fileName().value_or(n.title())));
}

} // namespace

QList<Note> LinkCandidates::candidates(const QList<Note> &notes, const QString &query,
                                       const std::optional<QUuid> &excluding, int limit)
{
    QList<Note> pool;
    for (const Note &n : notes)
        if (!n.archived() && !n.trashed() && (!excluding || n.id() != *excluding))
            pool << n;
    if (trimmedBlanks(query).isEmpty()) {
        std::stable_sort(pool.begin(), pool.end(),
                         [](const Note &a, const Note &b) { return a.modified() > b.modified(); });
        return pool.mid(0, limit);
    }
    // The same tiers as the note store's ranking of titles and file names.
    const QString q = FuzzyMatch::fold(FuzzyMatch::trimmed(decoded(query)));
    QList<Note> first = ranked(pool, q, limit, true, byTitleOrFile);
    if (first.size() >= limit)
        return first.mid(0, limit);
    QSet<QUuid> taken;
    for (const Note &n : std::as_const(first))
        taken.insert(n.id());
    QList<Note> rest;
    for (const Note &n : std::as_const(pool))
        if (!taken.contains(n.id()))
            rest << n;
    first += ranked(rest, q, limit - int(first.size()), false, byPath);
    return first;
}

QString LinkCandidates::decoded(const QString &query)
{
    // The note link's decoding, which refuses broken escapes and bytes that aren't UTF-8.
    return NoteLink::title(NoteLink::scheme + u':' + query).value_or(query);
}

bool LinkCandidates::matchesExactly(const Note &note, const QString &wanted)
{
    const QString key = TextCase::lower(wanted);
    if (TextCase::lower(note.title()) == key)
        return true;
    const std::optional<QString> stem = note.fileStem();
    return stem && TextCase::lower(*stem) == key;
}

std::optional<QString> LinkCandidates::createTitle(const QList<Note> &results, const QString &query)
{
    const QString wanted = trimmedBlanks(decoded(query));
    if (wanted.isEmpty() || wanted.contains(u'/'))
        return std::nullopt;
    if (std::any_of(results.begin(), results.end(), [&](const Note &n) { return matchesExactly(n, wanted); }))
        return std::nullopt;
    return wanted;
}

QString LinkCandidates::folderLabel(const QString &path)
{
    QString label = path;
    return label.replace(u'/', QStringLiteral(" \u203a "));
}

QString LinkCandidates::locationLabel(const Note &note)
{
    if (const std::optional<QString> name = note.fileName())
        return note.folderPath().isEmpty() ? *name
                                           : folderLabel(note.folderPath()) + QStringLiteral(" \u203a ") + *name;
    return note.tags().isEmpty() ? QString() : u'#' + note.tags().first();
}
