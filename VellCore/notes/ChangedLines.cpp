#include "ChangedLines.h"

#include <utility>
#include <vector>

#include "notes/TextMerge.h"
#include "platform/LineDiff.h"

namespace {

// How many characters the two texts share at their start, and then at their end.
std::pair<qsizetype, qsizetype> sharedEnds(QStringView a, QStringView b)
{
    const qsizetype shorter = qMin(a.size(), b.size());
    qsizetype head = 0;
    while (head < shorter && a[head] == b[head])
        ++head;
    qsizetype back = 0;
    while (back < shorter - head && a[a.size() - 1 - back] == b[b.size() - 1 - back])
        ++back;
    return {head, back};
}

} // namespace

QList<ChangedLines::Change> ChangedLines::between(const QString &from, const QString &to)
{
    if (from == to)
        return {};
    // The stretch that differs, widened to whole lines of `from`, is all the line diff reads: an
    // edit of a long note costs its lines, not the note.
    const auto [prefix, suffix] = sharedEnds(from, to);
    const qsizetype start = prefix == 0 ? 0 : from.lastIndexOf(QLatin1Char('\n'), prefix - 1) + 1;
    qsizetype tail = suffix;
    if (const qsizetype end = from.size() - suffix; end < from.size()) {
        const qsizetype lineEnd = from.indexOf(QLatin1Char('\n'), end);
        tail = lineEnd < 0 ? 0 : qMin(suffix, from.size() - lineEnd - 1);
    }
    const QStringList before = TextMerge::lines(from.mid(start, from.size() - tail - start));
    const QStringList after = TextMerge::lines(to.mid(start, to.size() - tail - start));
    LineDiff::Interner interner;
    const std::vector<int> a = interner.ids(before), b = interner.ids(after);
    const LineDiff::Script script = LineDiff::script(a, b);

    QList<Change> changes;
    qsizetype i = 0, j = 0, offset = start;
    while (i < qsizetype(a.size()) || j < qsizetype(b.size())) {
        if (i < qsizetype(a.size()) && j < qsizetype(b.size()) && !script.removed[size_t(i)]
            && !script.inserted[size_t(j)]) {
            offset += before[i].size();
            ++i;
            ++j;
            continue;
        }
        QString removed, added;
        while (i < qsizetype(a.size()) && script.removed[size_t(i)])
            removed += before[i++];
        while (j < qsizetype(b.size()) && script.inserted[size_t(j)])
            added += after[j++];
        // Cut down to the characters that differ: a line that only gained a line break and lines
        // after it (the last line of a note someone appended to) stays as it is on screen.
        const auto [head, back] = sharedEnds(removed, added);
        changes.append({offset + head, removed.size() - head - back, added.mid(head, added.size() - head - back)});
        offset += removed.size();
    }
    return changes;
}

qsizetype ChangedLines::follow(qsizetype position, const QList<Change> &changes, const QString &from)
{
    qsizetype shift = 0;
    for (const Change &change : changes) {
        if (position < change.position)
            break;
        if (position == change.position) {
            // Whole lines put in at the start of the caret's line are lines above it; anything else
            // put in where it stands (lines after the end of its line, words) comes after it, so
            // that what the user types next goes on from what they typed.
            const bool lineStart = position == 0 || from.at(position - 1) == QLatin1Char('\n');
            if (change.length == 0 && lineStart && change.text.endsWith(QLatin1Char('\n'))) {
                shift += change.text.size();
                continue;
            }
            break;
        }
        const qsizetype end = change.position + change.length;
        if (position < end)
            return change.position + shift + change.text.size();
        shift += change.text.size() - change.length;
    }
    return position + shift;
}
