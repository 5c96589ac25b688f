#include "links/LinkCandidates.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "notes/NoteLink.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"
#include "search/FoldedNames.h"
#include "search/FuzzyMatch.h"

namespace {

// Titles, file names and paths in the folded form the ranking compares, kept across keystrokes:
// folding is what ranking 10,000 notes spends its time on. Main thread only, like the pickers.
FoldedNames &foldedNames()
{
    static FoldedNames names;
    return names;
}

using Pool = std::vector<const Note *>;
using TierOf = std::optional<FuzzyMatch::Tier> (*)(const Note &, const QString &, bool, qsizetype);

// The notes that match, best tier first, at most `limit`; `newestFirst` orders a tier by date,
// else the notes keep the order given. `list` is where the notes live: a note's place in it keys
// its folded names.
Pool ranked(const Pool &notes, const Note *list, const QString &query, int limit, bool newestFirst, TierOf tierOf)
{
    const bool ascii = FuzzyMatch::isAscii(query);
    std::vector<FuzzyMatch::Found> kept;
    for (size_t i = 0; i < notes.size(); ++i)
        if (const auto t = tierOf(*notes[i], query, ascii, notes[i] - list))
            kept.push_back(FuzzyMatch::Found{int(*t), qsizetype(i), notes[i]});
    const size_t wanted = FuzzyMatch::keepBest(kept, limit, newestFirst);
    Pool out;
    out.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i)
        out.push_back(kept[i].note);
    return out;
}

std::optional<FuzzyMatch::Tier> byTitleOrFile(const Note &n, const QString &q, bool ascii, qsizetype position)
{
    return foldedNames().titleOrFileTier(n, q, ascii, position);
}

std::optional<FuzzyMatch::Tier> byPath(const Note &n, const QString &q, bool ascii, qsizetype position)
{
    return foldedNames().pathTier(n, q, ascii, position);
}

QList<Note> copies(const Pool &notes, int limit)
{
    QList<Note> out;
    for (size_t i = 0; i < notes.size() && i < size_t(std::max(limit, 0)); ++i)
        out << *notes[i];
    return out;
}

} // namespace

QList<Note> LinkCandidates::candidates(const QList<Note> &notes, const QString &query,
                                       const std::optional<QUuid> &excluding, int limit)
{
    foldedNames().trim(notes.size());
    // Pointers into the list, which outlives the call: copying every note per keystroke was as
    // slow as ranking them.
    Pool pool;
    pool.reserve(size_t(notes.size()));
    for (const Note &n : notes)
        if (!n.archived() && !n.trashed() && (!excluding || n.id() != *excluding))
            pool.push_back(&n);
    if (trimmedBlanks(query).isEmpty()) {
        // The newest few, ties in the list's order: as a stable sort of every note would give them.
        std::vector<FuzzyMatch::Found> all;
        all.reserve(pool.size());
        for (const Note *n : pool)
            all.push_back(FuzzyMatch::Found{0, n - notes.constData(), n});
        const size_t wanted = FuzzyMatch::keepBest(all, limit, true);
        Pool newest;
        for (size_t i = 0; i < wanted; ++i)
            newest.push_back(all[i].note);
        return copies(newest, limit);
    }
    // The same tiers as the note store's ranking of titles and file names.
    const QString q = FuzzyMatch::fold(FuzzyMatch::trimmed(decoded(query)));
    Pool first = ranked(pool, notes.constData(), q, limit, true, byTitleOrFile);
    if (first.size() >= size_t(std::max(limit, 0)))
        return copies(first, limit);
    const QSet<const Note *> taken(first.begin(), first.end());
    Pool rest;
    rest.reserve(pool.size());
    for (const Note *n : pool)
        if (!taken.contains(n))
            rest.push_back(n);
    const Pool more = ranked(rest, notes.constData(), q, limit - int(first.size()), false, byPath);
    first.insert(first.end(), more.begin(), more.end());
    return copies(first, limit);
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
