/*
 * Turns editor commands into edits: a range to replace, its new text, and the selection as it
 * stands afterwards. Nothing here changes the text; each function works from the text and
 * selection passed in. Commands on lines mostly go through transformLines, which widens the
 * selection to whole lines and puts a function on lists of lines to work, while those for a bare
 * caret build their edit from lineAt. Where the result is optional, nothing means that the command
 * doesn't apply at this place.
 */
#include "markdown/MarkdownCommands.h"

#include "markdown/MarkdownEditing.h"
#include "notes/MarkdownGrammar.h"

#include <QHash>

TextEdit TextEdit::shifted(qsizetype offset) const
{
    // For an edit worked out on a part of a longer text: with the part starting at 100, a range at
    // 5 moves to 105, and the selection moves along with it.
    return {{range.location + offset, range.length}, text, {selection.location + offset, selection.length}};
}

QString TextEdit::appliedTo(const QString &before) const
{
    return before.left(range.location) + text + before.mid(range.end());
}

namespace MarkdownCommands {

namespace {

// The line holding `position`, without its line break; a position on a line break is on the line
// the break ends.
TextRange lineAt(QStringView text, qsizetype position)
{
    // In "ab\ncd", position 2 (the break) gives the line {0, 2}, and position 3 gives {3, 2}.
    qsizetype start = qBound<qsizetype>(0, position, text.size());
    while (start > 0 && text[start - 1] != u'\n')
        --start;
    qsizetype end = qMax(start, position);
    while (end < text.size() && text[end] != u'\n')
        ++end;
    return {start, end - start};
}

// A line with its line break, when it has one.
TextRange paragraphAt(QStringView text, qsizetype position)
{
    const TextRange line = lineAt(text, position);
    // The last line may have no break to include, so the end is held to the text: in "ab\ncd" the
    // lines are {0, 3} and {3, 2}.
    return {line.location, qMin(line.end() + 1, text.size()) - line.location};
}

QString textIn(QStringView text, TextRange range)
{
    return text.mid(range.location, range.length).toString();
}

TextEdit select(TextRange selection)
{
    // An empty range with empty text replaces nothing, so only the selection changes.
    return {{selection.location, 0}, {}, selection};
}

// How many characters of indentation one outdent takes from the line: a tab, or up to four spaces.
int outdentWidth(QStringView line)
{
    // A tab counts as one step by itself. Six leading spaces give 4, and two spaces before a tab
    // give 2, as the count stops at the tab.
    if (line.startsWith(u'\t'))
        return 1;
    int n = 0;
    while (n < 4 && n < line.size() && line[n] == u' ')
        ++n;
    return n;
}

} // namespace

TextRange selectedLines(QStringView text, TextRange selection)
{
    const TextRange first = lineAt(text, selection.location);
    // A selection that ends right at a line's start takes that line along: {0, 3} in "ab\ncd"
    // covers both lines. moveLines differs on this.
    const TextRange last = lineAt(text, selection.end());
    return {first.location, last.end() - first.location};
}

TextEdit transformLines(QStringView text, TextRange selection, const LineTransform &transform)
{
    const TextRange range = selectedLines(text, selection);
    const QString before = textIn(text, range);
    // Splitting and joining at the same break keeps the line breaks between the lines, and the
    // function may return more or fewer lines than it got.
    const QStringList lines = before.split(u'\n');
    const QString after = transform(lines).join(u'\n');
    // A bare caret on one line ends up behind the new line; anything else selects all the lines
    // afterwards, so the command can be repeated on them.
    const TextRange selected = selection.length == 0 && lines.size() == 1 ? TextRange{range.location + after.size(), 0}
                                                                          : TextRange{range.location, after.size()};
    // Unchanged lines give an edit that only selects, without rewriting the text.
    if (after == before)
        return select(selected);
    return {range, after, selected};
}

TextEdit bodyText(QStringView text, TextRange selection)
{
    return transformLines(text, selection, [](const QStringList &lines) {
        static const QRegularExpression marks = MarkdownGrammar::compiled(MarkdownGrammar::headingMarksBeforeBlank);
        QStringList out;
        // Each line is a copy, because remove works in place.
        for (QString line : lines)
            out.append(line.remove(marks));
        return out;
    });
}

TextEdit toggleDone(QStringView text, TextRange selection, bool *ticks)
{
    // Worked out from the text before the edit, on the same lines transformLines hands to
    // toggleDone. The caller may pass null when it doesn't need to know.
    if (ticks)
        *ticks = MarkdownEditing::ticks(textIn(text, selectedLines(text, selection)).split(u'\n'));
    return transformLines(text, selection, &MarkdownEditing::toggleDone);
}

TextEdit indent(QStringView text, TextRange selection)
{
    if (selection.length > 0)
        return transformLines(text, selection, &MarkdownEditing::indent);
    // The tab goes to the start of the line wherever the caret is, and the caret moves by one to
    // stay beside the same character.
    return {{lineAt(text, selection.location).location, 0}, QStringLiteral("\t"), {selection.location + 1, 0}};
}

std::optional<TextEdit> outdent(QStringView text, TextRange selection)
{
    if (selection.length > 0) {
        return transformLines(text, selection, [](const QStringList &lines) {
            QStringList out;
            for (const QString &line : lines)
                out.append(MarkdownEditing::outdent(line));
            return out;
        });
    }
    const TextRange line = lineAt(text, selection.location);
    const int n = outdentWidth(text.mid(line.location, line.length));
    if (n == 0)
        return std::nullopt;
    // A caret inside the removed indentation stops at the line's start: with the line at 10, the
    // caret at 12 and 4 spaces taken, 8 is raised to 10.
    return TextEdit{{line.location, n}, {}, {qMax(line.location, selection.location - n), 0}};
}

TextEdit toggleWrap(QStringView text, TextRange selection, QStringView marker)
{
    const qsizetype m = marker.size();
    const QString inner = textIn(text, selection);
    // Markers right outside the selection are taken away instead of added. In "**bold**" with {2,
    // 4} selected, the range {0, 8} becomes "bold" and {0, 4} is selected. The bounds are tested
    // first, so that both slices lie within the text.
    if (selection.location >= m && selection.end() + m <= text.size() && text.mid(selection.location - m, m) == marker
        && text.mid(selection.end(), m) == marker)
        return {{selection.location - m, selection.length + 2 * m}, inner, {selection.location - m, selection.length}};
    const QString wrap = marker.toString();
    // The selection stays on the inner text, so the same command undoes the wrap. With a bare
    // caret the caret lands between the two markers.
    return {selection, wrap + inner + wrap, {selection.location + m, selection.length}};
}

std::optional<TextEdit> newline(QStringView text, TextRange selection)
{
    if (selection.length > 0)
        return std::nullopt;
    const qsizetype caret = selection.location;
    const TextRange line = lineAt(text, caret);
    // Only the text before the caret is matched, so what follows the caret can't make the line a
    // list item.
    const QString before = textIn(text, {line.location, caret - line.location});
    const QRegularExpressionMatch match = MarkdownEditing::listPrefix().match(before);
    // The pattern may match with no characters at all, which is no list prefix either.
    if (!match.hasMatch() || match.capturedLength(0) == 0)
        return std::nullopt;
    // The item's own text, from the end of its prefix to the end of the line and so on both sides
    // of the caret. Match positions count from the line's start, hence the added location.
    const QString rest
        = textIn(text, {line.location + match.capturedEnd(0), line.end() - line.location - match.capturedEnd(0)});
    if (const auto next = MarkdownEditing::continuation(before, match, rest))
        return TextEdit{{caret, 0}, *next, {caret + next->size(), 0}};
    // An empty item ends the list.
    return TextEdit{line, {}, {line.location, 0}};
}

std::optional<TextEdit> tab(QStringView text, TextRange selection)
{
    if (selection.length > 0)
        return transformLines(text, selection, &MarkdownEditing::indent);
    const TextRange line = lineAt(text, selection.location);
    // The whole line is matched here, unlike in newline, so the caret may be anywhere in the item.
    const QRegularExpressionMatch match = MarkdownEditing::listPrefix().match(textIn(text, line));
    // A quote is no list to nest.
    const bool listItem = match.hasMatch() && match.capturedLength(0) > 0 && match.capturedStart(5) < 0;
    if (!listItem)
        return std::nullopt;
    return TextEdit{{line.location, 0}, QStringLiteral("\t"), {selection.location + 1, 0}};
}

std::optional<TextEdit> deleteBackward(QStringView text, TextRange selection)
{
    const qsizetype caret = selection.location;
    const TextRange line = lineAt(text, caret);
    // At the line's start there is no prefix before the caret to remove.
    if (selection.length > 0 || caret <= line.location)
        return std::nullopt;
    const QString before = textIn(text, {line.location, caret - line.location});
    const QRegularExpressionMatch match = MarkdownEditing::listPrefix().match(before);
    // The prefix must end exactly at the caret; further into the item's text a backspace is an
    // ordinary one.
    if (!match.hasMatch() || match.capturedLength(0) == 0 || match.capturedEnd(0) != before.size())
        return std::nullopt;
    // While the first group holds something, a press takes one step of indentation away through
    // outdent. Only when it is empty does the whole prefix go.
    if (match.capturedLength(1) > 0)
        return outdent(text, selection);
    const qsizetype start = line.location + match.capturedStart(0);
    return TextEdit{{start, match.capturedLength(0)}, {}, {start, 0}};
}

std::optional<TextEdit> typed(QStringView text, TextRange selection, QChar character)
{
    if (character == u' ') {
        if (selection.length > 0)
            return std::nullopt;
        const TextRange line = lineAt(text, selection.location);
        const TextRange before{line.location, selection.location - line.location};
        // All the text from the line's start to the caret is looked at and replaced. The edit
        // holds just the text returned; the typed space isn't added to it.
        const auto todo = MarkdownEditing::todoFromBrackets(textIn(text, before));
        if (!todo)
            return std::nullopt;
        return TextEdit{before, *todo, {line.location + todo->size(), 0}};
    }
    // Keyed by the opening character: a ")" or "]" typed over a selection gives nothing here.
    static const QHash<QChar, QChar> pairs = {
        {u'*', u'*'}, {u'_', u'_'},   {u'`', u'`'}, {u'~', u'~'}, {u'=', u'='},
        {u'"', u'"'}, {u'\'', u'\''}, {u'(', u')'}, {u'[', u']'},
    };
    const auto partner = pairs.constFind(character);
    // Pairs are made only around a selection, which stays selected inside them: typing "*" twice
    // over "word" gives "**word**".
    if (partner == pairs.constEnd() || selection.length == 0)
        return std::nullopt;
    // Typed over a selection already between "[" and "]", the opening bracket makes a wiki link.
    return TextEdit{
        selection, character + textIn(text, selection) + *partner, {selection.location + 1, selection.length}};
}

std::optional<TextEdit> paste(QStringView text, TextRange selection, const QString &pasted)
{
    // Copied addresses often bring blanks or a line break along, which would end up inside the
    // link.
    const QString address = pasted.trimmed();
    if (selection.length == 0 || !MarkdownEditing::looksLikeURL(address))
        return std::nullopt;
    const QString link = u'[' + textIn(text, selection) + QStringLiteral("](") + address + u')';
    return TextEdit{selection, link, {selection.location + link.size(), 0}};
}

std::optional<TextEdit> toggleBox(QStringView text, qsizetype box, TextRange selection)
{
    const TextRange line = lineAt(text, box);
    const QString before = textIn(text, line);
    // `box` may be any position on the line. If no line comes back, the old one stands in, and the
    // equal texts then mean there is no edit.
    const QString after = MarkdownEditing::toggleDone({before}).value(0, before);
    if (after == before)
        return std::nullopt;
    // Ticking rewrites the line's box; the caret stays where it was.
    const qsizetype shift = selection.location > line.location ? after.size() - before.size() : 0;
    // If the line starts at 10 and grows by 3, a caret at 15 moves to 18, while one at 10 or
    // before stays.
    return TextEdit{line, after, {selection.location + shift, selection.length}};
}

TextEdit insertLink(QStringView text, TextRange selection, const std::optional<QString> &address)
{
    const QString selected = textIn(text, selection);
    // With nothing selected, the caret goes between the brackets, where the label is typed.
    if (selected.isEmpty())
        return {selection, QStringLiteral("[](") + address.value_or(QString()) + u')', {selection.location + 1, 0}};
    // For "word" selected at 0 this is "[word](", 7 characters, so without an address the caret
    // lands at 7, between the parentheses.
    const QString label = u'[' + selected + QStringLiteral("](");
    if (address) {
        const QString link = label + *address + u')';
        return {selection, link, {selection.location + link.size(), 0}};
    }
    // The address is typed next.
    return {selection, label + u')', {selection.location + label.size(), 0}};
}

TextEdit insertCodeBlock(QStringView text, TextRange selection)
{
    static const QString fence = MarkdownGrammar::codeFence.toString();
    if (selection.length > 0) {
        // Whole lines are wrapped, so each fence gets a line to itself even when the selection
        // starts or ends within a line.
        return transformLines(text, selection, [](const QStringList &lines) {
            QStringList out = lines;
            out.prepend(fence);
            out.append(fence);
            return out;
        });
    }
    const qsizetype caret = selection.location;
    const bool atLineStart = caret == lineAt(text, caret).location;
    // A fence must begin its line, so a break goes first when the caret is further in.
    const QString block = (atLineStart ? QString() : QStringLiteral("\n")) + fence + QStringLiteral("\n\n") + fence;
    // Four back from the end are a closing fence of three characters and the break before it,
    // which leaves the caret on the empty line between the fences.
    return {{caret, 0}, block, {caret + block.size() - 4, 0}};
}

TextEdit insertRule(QStringView text, TextRange selection)
{
    const TextRange lines = selectedLines(text, selection);
    const qsizetype end = lines.end();
    // The insertion point is before the last line's own break, so the rule needs a break ahead of
    // it. Only a single empty line has no length here, and it takes the rule itself.
    const QString rule = (end > lines.location ? QStringLiteral("\n") : QString()) + QStringLiteral("---\n");
    return {{end, 0}, rule, {end + rule.size(), 0}};
}

TextEdit replaceSelection(TextRange selection, const QString &inserted)
{
    return {selection, inserted, {selection.location + inserted.size(), 0}};
}

std::optional<TextEdit> moveLines(QStringView text, TextRange selection, bool up)
{
    // A selection that ends right at a line's start does not take that line along.
    const TextRange first = lineAt(text, selection.location);
    // The last selected character decides, not the position behind it: {0, 3} in "ab\ncd" moves
    // just the first line.
    const TextRange last = lineAt(text, selection.length > 0 ? selection.end() - 1 : selection.end());
    const TextRange b{first.location, qMin(last.end() + 1, text.size()) - first.location};
    QString moved = textIn(text, b);
    if (up) {
        if (b.location == 0)
            return std::nullopt;
        // The position before the block is the break that ends the line above, so this is that
        // whole line.
        const TextRange a = paragraphAt(text, b.location - 1);
        QString above = textIn(text, a);
        // The text's last line has no break, so the two lines swap theirs: moving "b" up in "a\nb"
        // gives "b\na", with the length unchanged.
        if (!moved.endsWith(u'\n')) {
            moved += u'\n';
            above.chop(1);
        }
        // One edit replaces both parts, and the selection keeps its distance from the start of the
        // moved block.
        return TextEdit{{a.location, a.length + b.length},
                        moved + above,
                        {a.location + (selection.location - b.location), selection.length}};
    }
    // A text that ends in a break has only an empty line left below its last full one, and nothing
    // moves past that.
    if (b.end() >= text.size())
        return std::nullopt;
    const TextRange c = paragraphAt(text, b.end());
    QString below = textIn(text, c);
    // The same swap the other way. It comes before the selection is placed, as that counts the
    // added break: in "a\nb" the moved "a" lands at 2.
    if (!below.endsWith(u'\n')) {
        below += u'\n';
        moved.chop(1);
    }
    return TextEdit{
        {b.location, b.length + c.length}, below + moved, {selection.location + below.size(), selection.length}};
}

QList<qsizetype> pipes(QStringView text, TextRange row)
{
    QList<qsizetype> found;
    const qsizetype end = qMin(row.end(), text.size());
    for (qsizetype i = qMax<qsizetype>(0, row.location); i < end; ++i) {
        // A backslash takes the next character with it, so in "a\|b|c" only the pipe at 4 divides
        // cells.
        if (text[i] == u'\\')
            ++i;
        else if (text[i] == u'|')
            found.append(i);
    }
    return found;
}

QList<TextRange> cells(QStringView text, TextRange row)
{
    if (row.location < 0 || row.end() > text.size())
        return {};
    QList<qsizetype> bounds = pipes(text, row);
    // A row may leave out its outer pipes. One is then imagined just before the row, so the first
    // cell starts at the row's start: "a|b" at 0 gets the bounds -1, 1 and 3, and the cells {0, 1}
    // and {2, 1}.
    if (bounds.isEmpty() || !MarkdownGrammar::isBlankLine(text.mid(row.location, bounds.first() - row.location)))
        bounds.prepend(row.location - 1);
    // A single bound needs an end even if only blanks follow, as a cell lies between two of them.
    // A row without pipes thus becomes one cell.
    if (bounds.size() == 1 || !MarkdownGrammar::isBlankLine(text.mid(bounds.last() + 1, row.end() - bounds.last() - 1)))
        bounds.append(row.end());
    QList<TextRange> found;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        qsizetype start = bounds[i] + 1;
        qsizetype end = bounds[i + 1];
        while (start < end && text[start] == u' ')
            ++start;
        // Blanks only. In "|  |" the caret position is 2; in "||" it is held to 1, so it doesn't
        // pass the closing pipe.
        if (start == end) {
            // An empty cell: the caret goes after its first blank, where a new row's caret lands.
            start = end = qMin(bounds[i] + 2, bounds[i + 1]);
        } else {
            while (end > start && text[end - 1] == u' ')
                --end;
        }
        found.append({start, end - start});
    }
    return found;
}

std::optional<TextEdit> moveToCell(QStringView text, const MarkdownTable &table, TextRange selection, bool forward)
{
    QList<TextRange> all;
    // All cells go into one list in row order, so the step after a row's last cell is the first
    // cell of the next row.
    for (const MarkdownTable::Row &row : table.rows)
        all.append(cells(text, row.range));
    if (all.isEmpty())
        return std::nullopt;
    // The first row's cells head the list, so an index below this count is also the column number
    // that tablePlaceholder takes.
    const qsizetype headerCells = table.rows.isEmpty() ? 0 : cells(text, table.rows.first().range).size();
    const qsizetype caret = selection.location;
    qsizetype current = 0;
    // The last cell that starts at or before the caret is the current one, also from the blanks
    // behind its text. A caret ahead of all cells counts as in the first.
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].location <= caret)
            current = i;
    const qsizetype target = current + (forward ? 1 : -1);
    if (target < 0)
        return std::nullopt;
    if (target < all.size()) {
        // A header that still has its placeholder is selected whole, so typing replaces it;
        // elsewhere the caret goes behind the cell's text.
        if (target < headerCells && text.mid(all[target].location, all[target].length) == tablePlaceholder(target))
            return select(all[target]);
        return select({all[target].end(), 0});
    }
    const qsizetype end = table.range.end();
    // Going forward from the last cell adds a row: for two columns "\n|  |  |". Three characters
    // in, past the break, the pipe and one blank, is where cells() puts the caret of an empty
    // cell.
    const QString row = QStringLiteral("\n|") + QStringLiteral("  |").repeated(table.columnCount());
    return TextEdit{{end, 0}, row, {end + 3, 0}};
}

} // namespace MarkdownCommands
