/*
 * Moves, indents and outdents blocks of lines in a note, where a block is a line plus the
 * deeper-indented lines after it. block finds that range; move cuts it out, gives it the target's
 * indentation and inserts it again, while shift rewrites the indentation in place. edit runs move
 * on a whole text and reduces the result to one replacement, and the remaining helpers translate
 * between offsets, lines and drop positions. No state is kept, and operations that can't be done
 * return an empty optional.
 */
#include "notes/TaskMove.h"
#include "notes/MarkdownGrammar.h"

#include <QRegularExpression>

#include "platform/TextTrim.h"

namespace {

QString leadingBlanks(const QString &line)
{
    return line.left(MarkdownGrammar::blanksEnd(line));
}

// One more level of nesting in this text: a tab when the text indents with tabs, else the
// smallest indentation of an indented bullet line.
QString indentationUnit(const QStringList &lines)
{
    // Minus one means no indented bullet has been seen. A line starting with a tab settles the
    // answer at once, even after space-indented lines. Bullets indented by 4 and 2 spaces give a
    // unit of 2, and a text with no indented bullet gives a tab.
    qsizetype smallest = -1;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('\t')))
            return QStringLiteral("\t");
        const qsizetype lead = leadingBlanks(line).size();
        // A line made only of blanks has no character at index lead, so it must be skipped before
        // the bullet test.
        if (lead == 0 || lead >= line.size())
            continue;
        if (MarkdownGrammar::isBullet(line.at(lead)))
            smallest = smallest < 0 ? lead : qMin(smallest, lead);
    }
    if (smallest < 0)
        return QStringLiteral("\t");
    return QString(smallest, QLatin1Char(' '));
}

// Nested lines keep their depth below the first line; a line that does not share the first
// line's indentation cannot be placed relative to it and gets exactly the new prefix.
QStringList reindent(const QStringList &block, const QString &prefix)
{
    if (block.isEmpty())
        return block;
    // Only this common part is exchanged. With a first line indented by 2, a child indented by 4
    // and a tab as prefix, the child ends up with a tab and 2 spaces, still one level below.
    const QString old = leadingBlanks(block.first());
    QStringList out;
    out.reserve(block.size());
    for (const QString &line : block) {
        // Blank lines stay as they are, so moving a block doesn't change their whitespace.
        if (isHorizontalSpaceOnly(line))
            out << line;
        else if (line.startsWith(old))
            out << prefix + line.mid(old.size());
        else
            out << prefix + line.mid(leadingBlanks(line).size());
    }
    return out;
}

} // namespace

// A tab adds a flat 4 and doesn't jump to a tab stop, so a space followed by a tab is 5 wide.
int indentWidth(QStringView line)
{
    int width = 0;
    for (QChar c : line) {
        if (c == QLatin1Char(' '))
            width += 1;
        else if (c == QLatin1Char('\t'))
            width += 4;
        else
            break;
    }
    return width;
}

TaskMove::Block TaskMove::block(const QStringList &lines, int at)
{
    // An index outside the list gives an empty range, with a count of 0.
    if (at < 0 || at >= lines.size())
        return {at, at};
    const int base = width(lines[at]);
    int end = at + 1;
    for (int j = at + 1; j < lines.size(); ++j) {
        // A blank line neither ends the block nor joins it by itself, because end advances only on
        // a deeper line. For "- a", blank, "  - b", blank, "- c", the block at 0 is {0, 3}: the
        // first blank is included and the second is not.
        if (isHorizontalSpaceOnly(lines[j]))
            continue;
        if (width(lines[j]) <= base)
            break;
        end = j + 1;
    }
    return {at, end};
}

std::optional<TaskMove::Moved> TaskMove::move(const QStringList &lines, int from, int to, Position position)
{
    const int count = int(lines.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return std::nullopt;
    const Block moving = block(lines, from);
    // A block can't be dropped onto itself or its own nested lines, since the target would be cut
    // out along with it.
    if (moving.contains(to))
        return std::nullopt;

    const QString target = leadingBlanks(lines[to]);
    int insertAt = to;
    QString prefix = target;
    // Both after and inside go below everything nested under the target. Inserting right at to + 1
    // would separate the target from its children; this way inside makes the block the last child.
    if (position != Position::before)
        insertAt = block(lines, to).upper;
    if (position == Position::inside)
        prefix += indentationUnit(lines);

    QStringList moved = reindent(lines.mid(moving.lower, moving.count()), prefix);
    QStringList result = lines;
    result.remove(moving.lower, moving.count());
    // insertAt was found in the original list, so it must drop by the number of lines removed
    // above it. Moving block {0, 2} after a single line at 3 gives insertAt 4, which becomes 2.
    // insertAt can't fall within the moved block, because a target block that holds its first line
    // holds all of it.
    if (moving.lower < insertAt)
        insertAt -= moving.count();
    while (moved.size() > 1 && isHorizontalSpaceOnly(moved.last()))
        moved.removeLast();
    for (int i = 0; i < moved.size(); ++i)
        result.insert(insertAt + i, moved[i]);
    return Moved{result, insertAt};
}

std::optional<QStringList> TaskMove::shift(const QStringList &lines, int line, int by)
{
    if (line < 0 || line >= lines.size())
        return std::nullopt;
    const QString lead = leadingBlanks(lines[line]);
    QString prefix;
    if (by <= 0) {
        if (lead.isEmpty())
            return std::nullopt;
        if (lead.startsWith(QLatin1Char('\t')))
            prefix = lead.mid(1);
        else
            prefix = lead.mid(qMin(indentationUnit(lines).size(), lead.size()));
    } else {
        // A line can only be nested under a line at least as deep as itself.
        if (line == 0 || isHorizontalSpaceOnly(lines[line - 1]) || width(lines[line - 1]) < width(lines[line]))
            return std::nullopt;
        prefix = lead + indentationUnit(lines);
    }
    // reindent returns one line for each line it gets, so the block can be overwritten in place
    // and line indexes stay valid.
    const Block b = block(lines, line);
    const QStringList shifted = reindent(lines.mid(b.lower, b.count()), prefix);
    QStringList result = lines;
    for (int i = 0; i < shifted.size(); ++i)
        result[b.lower + i] = shifted[i];
    return result;
}

std::optional<TaskMove::Edit> TaskMove::edit(const QString &text, int from, int to, Position position)
{
    const auto moved = move(text.split(QLatin1Char('\n')), from, to, position);
    if (!moved)
        return std::nullopt;
    const QString after = moved->lines.join(QLatin1Char('\n'));

    const qsizetype oldLength = text.size();
    const qsizetype newLength = after.size();
    // The shared start and end of both texts are left out of the edit, so only the part between
    // them is replaced.
    qsizetype p = 0;
    while (p < oldLength && p < newLength && text.at(p) == after.at(p))
        ++p;
    qsizetype s = 0;
    // The end may not reach into the start already counted in p. Swapping two equal lines in
    // "a\na" gives p = 3, and without the bound s would count the same characters again; with it
    // the edit is empty at offset 3.
    while (s < oldLength - p && s < newLength - p && text.at(oldLength - 1 - s) == after.at(newLength - 1 - s))
        ++s;

    // This offset refers to the text after the edit, not before it: one line feed is passed for
    // each line above the moved one.
    qsizetype start = 0;
    for (int skipped = 0; skipped < moved->line; ++skipped) {
        const qsizetype feed = after.indexOf(QLatin1Char('\n'), start);
        if (feed < 0) {
            start = newLength;
            break;
        }
        start = feed + 1;
    }
    return Edit{{p, oldLength - p - s}, after.mid(p, newLength - s - p), start};
}

int TaskMove::lineIndex(const QString &text, qsizetype offset)
{
    return int(QStringView(text).left(qMin(offset, text.size())).count(QLatin1Char('\n')));
}

TextRange TaskMove::lineRange(const QString &text, int line)
{
    qsizetype start = 0;
    for (int skipped = 0; skipped < line; ++skipped) {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), start);
        // A line number beyond the last line gives an empty range at the end of the text.
        if (feed < 0)
            return {text.size(), 0};
        start = feed + 1;
    }
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    return {start, end - start};
}

TaskMove::Position TaskMove::position(double fraction, bool ontoListLine)
{
    // Nesting is offered only on a list line, so other rows are split in half. On a list line the
    // middle band, including exactly 0.3 and 0.7, means inside.
    if (!ontoListLine)
        return fraction < 0.5 ? Position::before : Position::after;
    if (fraction < 0.3)
        return Position::before;
    if (fraction > 0.7)
        return Position::after;
    return Position::inside;
}

bool TaskMove::isListLine(const QString &line)
{
    static const QRegularExpression rx = MarkdownGrammar::compiled(MarkdownGrammar::dropListLine);
    return rx.match(line).hasMatch();
}
