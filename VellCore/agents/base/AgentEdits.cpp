/*
 * Finds and applies edits in a note's Markdown, taking texts as strings and returning a new text,
 * a failure or nothing, while the caller's text stays as it was. A to-do is moved by cutting its
 * lines out and appending them through the same routine that adds text under a heading. For diffs,
 * lines become numbers, and a walk through a longest-common-subsequence table yields hunks.
 * Reapplying an edit looks up those hunks' old lines in the current text and gives up rather than
 * guess when they are missing or collide.
 */
#include "AgentEdits.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

#include "notes/MarkdownGrammar.h"
#include "notes/TaskMove.h"
#include "platform/Canonical.h"
#include "platform/LineDiff.h"
#include "platform/TextTrim.h"

namespace {

// Lines, titles and to-do texts compare under canonical equivalence.
QString canonical(const QString &text)
{
    return canonicalText(text);
}

// Lower case comes first, so that whatever it produces is brought to canonical form as well.
QString folded(QStringView text)
{
    return canonical(text.toString().toLower());
}

// Expects `level` marks at the start of the line: "## Plan " at level 2 gives "Plan". Marks at the
// end stay in the title.
QString headingTitle(QStringView line, int level)
{
    return trimmedOf(line.mid(level), u" \t").toString();
}

QStringList newLinesOf(const QString &text)
{
    // Every kind of line break counts at the ends; inside, only the line feed splits.
    const QString trimmed = trimmedWhere(text, [](QChar c) {
                                return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028)
                                    || c == QChar(0x2029) || c == QChar(0x0B) || c == QChar(0x0C);
                            }).toString();
    // An empty text gives one empty line, not an empty list.
    return trimmed.split(u'\n');
}

// The longest-common-subsequence table of two line-id sequences, read row by row as the walk
// moves down. Small tables are built whole; large ones keep every B-th row and rebuild one block
// of B rows at a time from the checkpoint below it.
class LcsTable
{
public:
    // Needs blockRows of at least 1. The table only points at the two sequences, so they must
    // outlive it.
    LcsTable(const int *x, int n, const int *y, int m, int blockRows) : X(x), Y(y), m_n(n), m_m(m), m_rows(blockRows)
    {
        if (m_rows >= m_n)
            return;
        // With 10 lines and blocks of 3, rows 0, 3, 6 and 9 are kept, so 4 checkpoints.
        const int count = m_n / m_rows + 1;
        m_checkpoints.resize(size_t(count));
        // The row past the last line of x is all zeros, as nothing is left to match; every other
        // row is worked out from the one below it.
        std::vector<uint32_t> below(size_t(m_m) + 1, 0), row(size_t(m_m) + 1, 0);
        if (m_n % m_rows == 0)
            m_checkpoints[size_t(m_n / m_rows)] = below;
        for (int i = m_n - 1; i >= 0; --i) {
            computeRow(row.data(), below.data(), i);
            if (i % m_rows == 0)
                m_checkpoints[size_t(i / m_rows)] = row;
            // Only two rows are held during this pass; computeRow overwrites the whole of the old
            // one.
            std::swap(row, below);
        }
    }

    // The length of the longest common subsequence of x from i on and y from j on; both may equal
    // the sequence's length.
    uint32_t at(int i, int j)
    {
        // The cap puts the row past the end into the last block: with 9 lines and blocks of 3, row
        // 9 would fall in block 3 but is read from block 2, which holds rows 6 to 9.
        const int block = std::min(i / m_rows, std::max(0, (m_n - 1) / m_rows));
        if (block != m_block)
            build(block);
        return m_cells[size_t(i - block * m_rows) * size_t(m_m + 1) + size_t(j)];
    }

private:
    void computeRow(uint32_t *row, const uint32_t *below, int i) const
    {
        row[m_m] = 0;
        // Runs from right to left because a cell needs its right neighbour. Equal lines add 1 to
        // the cell diagonally below; otherwise the better of skipping a line of x or of y counts.
        for (int j = m_m - 1; j >= 0; --j)
            row[j] = X[i] == Y[j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
    }

    void build(int block)
    {
        const int first = block * m_rows;
        const int last = std::min(first + m_rows, m_n);
        const size_t width = size_t(m_m) + 1;
        // Each block has one extra row at its end, the start for computing upwards. The zeros are
        // already right for it when the block reaches the end of x; otherwise the checkpoint is
        // copied in.
        m_cells.assign(size_t(last - first + 1) * width, 0);
        if (last < m_n)
            std::copy(m_checkpoints[size_t(last / m_rows)].begin(), m_checkpoints[size_t(last / m_rows)].end(),
                      m_cells.begin() + std::ptrdiff_t(size_t(last - first) * width));
        for (int i = last - 1; i >= first; --i)
            computeRow(&m_cells[size_t(i - first) * width], &m_cells[size_t(i - first + 1) * width], i);
        m_block = block;
    }

    const int *X;
    const int *Y;
    const int m_n, m_m, m_rows;
    std::vector<std::vector<uint32_t>> m_checkpoints;
    std::vector<uint32_t> m_cells;
    int m_block = -1;
};

// Hunks come back in order, as half-open ranges in both lists; none when even the checkpoints
// would take too much room. From A B C to A X C, the equal ends drop off and the one hunk is 1 to
// 2 in both.
std::optional<QList<AgentEdits::Hunk>> hunksOf(const std::vector<int> &a, const std::vector<int> &b, qint64 maxCells)
{
    const int lengthA = int(a.size()), lengthB = int(b.size());
    int p = 0;
    while (p < lengthA && p < lengthB && a[size_t(p)] == b[size_t(p)])
        ++p;
    int endA = lengthA, endB = lengthB;
    // Stopping at p keeps the common end from overlapping the common start when lines repeat.
    while (p < endA && p < endB && a[size_t(endA - 1)] == b[size_t(endB - 1)]) {
        --endA;
        --endB;
    }
    const int n = endA - p, m = endB - p;
    // Multiplied in 64 bits, as the product of two line counts can overflow an int.
    const qint64 cells = qint64(n + 1) * qint64(m + 1);
    int rows = std::max(n, 1);
    if (cells > maxCells) {
        // Blocks of about the square root of n balance the checkpoints against the loaded block:
        // for 10,000 lines, 100 rows per block means some 200 rows in memory instead of 10,001.
        rows = std::max(1, int(std::sqrt(double(n))));
        if (qint64(n / rows + rows + 2) * qint64(m + 1) > AgentEdits::maxCheckpointCells)
            return std::nullopt;
    }
    LcsTable table(a.data() + p, n, b.data() + p, m, rows);

    QList<AgentEdits::Hunk> out;
    const int *X = a.data() + p;
    const int *Y = b.data() + p;
    int i = 0, j = 0, si = 0, sj = 0;
    // si and sj mark where the open hunk began. Adding p turns positions in the trimmed middle
    // back into positions in the full lists.
    const auto flush = [&] {
        if (si < i || sj < j)
            out.append({p + si, p + i, p + sj, p + j});
    };
    while (true) {
        if (i < n && j < m && X[i] == Y[j]) {
            flush();
            ++i;
            ++j;
            si = i;
            sj = j;
        } else if (i == n && j == m) {
            flush();
            break;
        } else if (i == n) {
            ++j;
        } else if (j == m) {
            // Skips the line of b if that loses no common lines, else the line of a. On a tie b
            // goes first, so the walk gives the same result each time.
            ++i;
        } else if (table.at(i + 1, j) <= table.at(i, j + 1)) {
            ++j;
        } else {
            ++i;
        }
    }
    return out;
}

// Lists to be compared must share one interner, so that equal lines get the same number.
std::vector<int> lineIds(LineDiff::Interner &interner, const QStringList &lines)
{
    std::vector<int> ids;
    ids.reserve(size_t(lines.size()));
    for (const QString &line : lines)
        ids.push_back(interner.id(canonical(line)));
    return ids;
}

// The start of the k lines of `block` in `lines` nearest `hint` (the earlier one on a tie).
std::optional<int> locate(const std::vector<int> &lines, const std::vector<int> &block, int hint)
{
    const int k = int(block.size());
    const int count = int(lines.size());
    if (count < k)
        return std::nullopt;
    std::optional<int> best;
    for (int s = 0; s <= count - k; ++s) {
        // The loop's upper bound keeps this comparison within the lines.
        if (!std::equal(block.begin(), block.end(), lines.begin() + s))
            continue;
        // With matches at 2 and 8 and a hint of 6, the one at 8 wins.
        if (!best || std::abs(s - hint) < std::abs(*best - hint))
            best = s;
    }
    return best;
}

} // namespace

// The first 6 bytes of the SHA-256, as 12 hex digits. It covers the exact bytes, so two spellings
// of the same accented letter give different versions.
QString AgentEdits::version(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(6).toHex());
}

// Resolves a line number or a piece of a to-do's text to one to-do, and fails rather than choose
// between several.
Result<NoteTask> AgentEdits::task(const QString &reference, const QList<NoteTask> &tasks)
{
    // \z is used since $ would also accept a line feed after the digits.
    static const QRegularExpression number(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (number.match(reference).hasMatch()) {
        bool ok = false;
        const qint64 n = reference.toLongLong(&ok);
        // A number too large for 64 bits is searched for as text. One that fits is taken as a line
        // only, so 12 fails without a to-do there, even if a text contains "12".
        if (ok) {
            for (const NoteTask &t : tasks) {
                if (t.line == n)
                    return t;
            }
            return Result<NoteTask>::failure(QStringLiteral("no to-do on line %1").arg(n));
        }
    }
    const QString query = folded(trimmedOf(reference, u" \t"));
    QList<NoteTask> open;
    for (const NoteTask &t : tasks) {
        if (!t.done)
            open.append(t);
    }
    // Open to-dos go through all three tests before done ones are considered, so an open "Buy milk
    // today" beats a done "Buy milk" for "buy milk".
    const QList<NoteTask> *pools[] = {&open, &tasks};
    for (const QList<NoteTask> *pool : pools) {
        QList<QString> texts;
        texts.reserve(pool->size());
        for (const NoteTask &t : *pool)
            texts.append(folded(t.text()));
        // Whole text, then beginning, then anywhere. "call ann" finds "Call Ann" at the first
        // test, although "Call Ann back" begins the same way.
        for (int test = 0; test < 3; ++test) {
            QList<NoteTask> found;
            for (qsizetype i = 0; i < pool->size(); ++i) {
                const QString &text = texts[i];
                const bool passes = test == 0 ? text == query
                    : test == 1               ? text.startsWith(query)
                                              : text.contains(query);
                if (passes)
                    found.append(pool->at(i));
            }
            if (found.size() == 1)
                return found.first();
            // Several matches end the search, since a looser test would find at least as many.
            if (found.size() > 1) {
                QStringList lines;
                for (const NoteTask &t : found)
                    lines.append(QString::number(t.line));
                // The reference and the lines go in with one arg call, so that a "%3" in the
                // reference isn't taken for a placeholder.
                return Result<NoteTask>::failure(QStringLiteral("%1 to-dos match \"%2\" (lines %3); pass a line number")
                                                     .arg(found.size())
                                                     .arg(reference, lines.join(QStringLiteral(", "))));
            }
        }
    }
    return Result<NoteTask>::failure(QStringLiteral("no to-do matching \"%1\"").arg(reference));
}

// Lines count from 0, fences included. Headings inside a fence are left out, and a fence that
// isn't closed hides those after it.
QList<AgentEdits::Section> AgentEdits::sections(const QString &text)
{
    QList<Section> out;
    bool fenced = false;
    int index = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (MarkdownGrammar::isSectionFence(line)) {
            fenced = !fenced;
        } else if (!fenced) {
            if (const auto level = MarkdownGrammar::sectionHeadingLevel(line))
                out.append({index, *level, headingTitle(line, *level)});
        }
        ++index;
    }
    return out;
}

// Adds lines at the end of the note, or at the end of the first section whose title matches.
Result<QString> AgentEdits::append(const QString &text, const std::optional<QString> &heading, const QString &body)
{
    QStringList lines = body.split(u'\n');
    const QStringList added = newLinesOf(text);
    if (!heading || heading->isEmpty()) {
        // Blank lines at the end make way, and the result ends in one line feed: "A\n\n" with "B"
        // becomes "A\nB\n".
        while (lines.size() > 1 && MarkdownGrammar::isBlankLine(lines.last()))
            lines.removeLast();
        // An empty note splits into one empty line, which would otherwise stay above the new text.
        if (lines.size() == 1 && lines.first().isEmpty())
            lines.clear();
        lines.append(added);
        return lines.join(u'\n') + u'\n';
    }

    // Marks around the wanted heading are dropped, so "Plan" and "## Plan" find the same section,
    // whatever its level.
    const QString target = folded(trimmedOf(*heading, u"# "));
    int found = -1, foundLevel = 0;
    int end = int(lines.size());
    bool fenced = false;
    for (int i = 0; i < int(lines.size()); ++i) {
        const QString &line = lines[i];
        if (MarkdownGrammar::isSectionFence(line)) {
            fenced = !fenced;
            continue;
        }
        if (fenced)
            continue;
        const auto level = MarkdownGrammar::sectionHeadingLevel(line);
        if (!level)
            continue;
        if (found < 0) {
            if (folded(headingTitle(line, *level)) == target) {
                found = i;
                // Deeper headings belong to the section: for A in "## A", "### B", "## C", the end
                // is at C and new lines land after B's text.
                foundLevel = *level;
            }
        } else if (*level <= foundLevel) {
            end = i;
            break;
        }
    }
    if (found < 0)
        return Result<QString>::failure(QStringLiteral("no heading \"%1\" in the note").arg(*heading));

    // Steps back over blank lines, so the new text joins the section's last line and the gap
    // before the next heading stays.
    int at = end;
    while (at > found + 1 && MarkdownGrammar::isBlankLine(lines[at - 1]))
        --at;
    QStringList insert;
    if (at == found + 1)
        insert.append(QString());
    insert.append(added);
    // Without such a gap one is made: adding y to "## A", "x", "## B" gives "## A", "x", "y", "",
    // "## B".
    if (at == end && end < int(lines.size()))
        insert.append(QString());
    for (qsizetype k = 0; k < insert.size(); ++k)
        lines.insert(at + k, insert[k]);
    return lines.join(u'\n');
}

// Replaces the text only if it occurs exactly once, comparing character by character, case
// included.
Result<QString> AgentEdits::replace(const QString &old, const QString &with, const QString &body)
{
    if (old.isEmpty())
        return Result<QString>::failure(QStringLiteral("nothing to replace"));
    int count = 0;
    qsizetype first = -1;
    // Continues after each match, so overlapping ones count once: "aa" is found twice in "aaaa".
    for (qsizetype at = body.indexOf(old); at >= 0; at = body.indexOf(old, at + old.size())) {
        if (count++ == 0)
            first = at;
    }
    if (count == 0)
        return Result<QString>::failure(QStringLiteral("the text to replace isn't in the note"));
    if (count > 1)
        return Result<QString>::failure(
            QStringLiteral("the text to replace is in the note %1 times; include more of what's around it").arg(count));
    QString out = body;
    out.replace(first, old.size(), with);
    return out;
}

// Moves a line, counted from 0, with the deeper indented lines right below it. None when the line
// doesn't exist or the section isn't found.
std::optional<QString> AgentEdits::move(int line, const QString &section, const QString &body)
{
    QStringList lines = body.split(u'\n');
    if (line < 0 || line >= lines.size())
        return std::nullopt;
    const int width = indentWidth(lines[line]);
    // The block ends at a blank line or at one indented no deeper than the first.
    int end = line + 1;
    while (end < lines.size() && !MarkdownGrammar::isBlankLine(lines[end]) && indentWidth(lines[end]) > width)
        ++end;
    QStringList block = lines.mid(line, end - line);
    lines.remove(line, end - line);
    // Takes off the first line's indent and leaves what goes beyond it: at width 4, a child behind
    // two tabs keeps one. A tab counts as 4 and is removed whole.
    for (QString &l : block) {
        int stripped = 0, at = 0;
        while (at < l.size() && stripped < width && (l[at] == u' ' || l[at] == u'\t')) {
            stripped += l[at] == u'\t' ? 4 : 1;
            ++at;
        }
        l.remove(0, at);
    }
    // The section is looked up in the text without the block, so the line positions there are
    // already the final ones.
    const Result<QString> moved = append(block.join(u'\n'), section, lines.join(u'\n'));
    if (!moved)
        return std::nullopt;
    return moved.value();
}

std::optional<QList<AgentEdits::Hunk>> AgentEdits::hunks(const QStringList &from, const QStringList &to,
                                                         qint64 maxCells)
{
    LineDiff::Interner interner;
    const std::vector<int> a = lineIds(interner, from);
    const std::vector<int> b = lineIds(interner, to);
    return hunksOf(a, b, maxCells);
}

// Carries the change from `before` to `after` over to a text that has moved on. Changing b to B in
// a, b, c turns x, a, b, c into x, a, B, c. None when a hunk has no place.
std::optional<QString> AgentEdits::reapply(const QString &before, const QString &after, const QString &current)
{
    const QStringList A = before.split(u'\n');
    const QStringList B = after.split(u'\n');
    QStringList C = current.split(u'\n');
    LineDiff::Interner interner;
    const std::vector<int> a = lineIds(interner, A);
    const std::vector<int> b = lineIds(interner, B);
    const std::vector<int> c = lineIds(interner, C);
    const auto found = hunksOf(a, b, fullTableCells);
    if (!found)
        return std::nullopt;

    // Positions refer to the current text before any of the edits is applied.
    struct Edit
    {
        int position;
        int count;
        QStringList lines;
    };
    QList<Edit> edits;
    for (const Hunk &h : *found) {
        const QStringList added = B.mid(h.bStart, h.bEnd - h.bStart);
        if (h.aEnd > h.aStart) {
            // The old lines must still stand together as one run; their former position only
            // decides between several such runs.
            const std::vector<int> removed(a.begin() + h.aStart, a.begin() + h.aEnd);
            const auto at = locate(c, removed, h.aStart);
            if (!at)
                return std::nullopt;
            edits.append({*at, h.aEnd - h.aStart, added});
        } else if (h.aStart > 0) {
            // A pure insertion has no old lines to look for, so it goes after the line that stood
            // above it.
            const auto at = locate(c, {a[size_t(h.aStart - 1)]}, h.aStart - 1);
            if (!at)
                return std::nullopt;
            edits.append({*at + 1, 0, added});
        } else {
            // Nothing stood above the insertion, so it goes to the top of the current text.
            edits.append({0, 0, added});
        }
    }
    // Repeated lines can place hunks out of order. The stable sort keeps insertions at one spot in
    // their original order.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &x, const Edit &y) { return x.position < y.position; });
    for (qsizetype k = 1; k < edits.size(); ++k) {
        if (edits[k].position < edits[k - 1].position + edits[k - 1].count)
            return std::nullopt;
    }
    // From the last to the first, so that the positions still to be handled don't shift.
    for (qsizetype k = edits.size() - 1; k >= 0; --k) {
        const Edit &e = edits[k];
        C.remove(e.position, e.count);
        for (qsizetype n = 0; n < e.lines.size(); ++n)
            C.insert(e.position + n, e.lines[n]);
    }
    return C.join(u'\n');
}
