#include "links/LinkCandidates.h"

#include <QSet>
#include <algorithm>

#include "notes/NoteLink.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"
#include "search/FuzzyMatch.h"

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
    const QString wanted = decoded(query);
    QList<Note> first = FuzzyMatch::rank(pool, wanted, limit);
    if (first.size() >= limit)
        return first.mid(0, limit);
    QSet<QUuid> taken;
    for (const Note &n : std::as_const(first))
        taken.insert(n.id());
    QList<Note> rest;
    for (const Note &n : std::as_const(pool))
        if (!taken.contains(n.id()))
            rest << n;
    const std::function<QString(const Note &)> pathOf = [](const Note &n) {
        return n.folderPath() + u'/' + n.fileName().value_or(n.title());
    };
    first += FuzzyMatch::rank(rest, pathOf, wanted, limit - int(first.size()));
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
