#include "quicksearch/QuickSearch.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "platform/Canonical.h"
#include "platform/TextCase.h"
#include "search/FoldedNames.h"
#include "search/FuzzyMatch.h"
#include "search/SearchIndex.h"
#include "search/SearchRankings.h"
#include "store/NoteStore.h"

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// Case and accents folded, width kept.
QString foldCaseAndMarks(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return TextCase::fold(out);
}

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

QuickSearch::NoteResults QuickSearch::notes(const QString &query, NoteStore &store, int names, int total,
                                            bool textLater)
{
    const QString trimmed = FuzzyMatch::trimmed(query);
    NoteResults out;
    // Ranked in place over names folded once: copying and folding every note per keystroke was
    // most of the time. A text asked again over the same notes (the bar asks once at once and
    // again when the index has ranked it) takes the same answer.
    const QList<Note> &all = store.notes(); // a typed text's fields first
    FoldedNames::Ranking &kept = store.foldedNames().lastRanking;
    if (kept.version == store.notesVersion() && kept.limit == names && kept.query == trimmed) {
        out.notes = kept.notes;
    } else {
        out.notes = FuzzyMatch::rank(
            all, [](const Note &n) { return !n.trashed(); }, trimmed, names, store.foldedNames());
        kept = FoldedNames::Ranking{store.notesVersion(), trimmed, names, out.notes};
    }
    if (textLater && store.searchIndex()) {
        // The store asks the index only when some word has two letters or more.
        const QStringList folded = FuzzyMatch::fold(trimmed).split(u' ', Qt::SkipEmptyParts);
        const bool text = std::any_of(folded.begin(), folded.end(), [](const QString &w) { return w.size() >= 2; });
        if (text && !SearchRankings::has(*store.searchIndex(), trimmed, store.searchIndexKey())) {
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
    const int extra = std::max(total - int(out.notes.size()), 3);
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
    store.makeSearchSnippets(ids);
    for (const Note *hit : chosen) {
        const Note &n = *hit;
        out.notes << n;
        if (const auto recorded = store.searchSnippet(n.id())) {
            out.snippets.insert(n.id(), kEllipsis + *recorded + kEllipsis);
        } else if (const auto text = n.loadText(false)) {
            if (const auto snip = snippet(*text, word))
                out.snippets.insert(n.id(), *snip);
        }
    }
    return out;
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
        const QString f = foldCaseAndMarks(text.mid(bounds[g], bounds[g + 1] - bounds[g]));
        folded += f;
        for (qsizetype k = 0; k < f.size(); ++k)
            owner << g;
    }
    const QString needle = foldCaseAndMarks(word);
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
