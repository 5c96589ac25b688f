// Blocks: the line loop, fences, headings, tables, quotes, paragraphs and nested lists.
#include "MarkdownHTML.h"

#include "MarkdownHTMLPatterns.h"
#include "MarkdownHTMLText.h"
#include "markdown/MarkdownTable.h"
#include "notes/TaskMove.h"

using namespace MarkdownText;

namespace {

const MarkdownPatterns::Set &rx()
{
    return MarkdownPatterns::patterns();
}

// ":--:" centres and "--:" aligns right. ":--" and "--" both yield no attribute, which leaves the
// column to the stylesheet.
QString alignmentAttribute(const QString &delimiterCell)
{
    const bool lead = delimiterCell.startsWith(QLatin1Char(':'));
    const bool trail = delimiterCell.endsWith(QLatin1Char(':'));
    if (lead && trail)
        return QStringLiteral(" style=\"text-align:center\"");
    if (trail)
        return QStringLiteral(" style=\"text-align:right\"");
    return QString();
}

// The header and the delimiter line must have equally many cells; `renderTable` relies on this
// when it looks up an alignment by header column. The bound is tested before the next line is
// read.
bool isTableStart(const QStringList &lines, qsizetype i)
{
    return lines[i].contains(QLatin1Char('|')) && i + 1 < lines.size() && MarkdownTable::isDelimiter(lines[i + 1])
        && MarkdownTable::cells(lines[i]).size() == MarkdownTable::cells(lines[i + 1]).size();
}

// Expects `i` on a header that `isTableStart` accepted, and leaves it on the first line after the
// table.
QString renderTable(const QStringList &lines, qsizetype &i)
{
    const QStringList header = MarkdownTable::cells(lines[i]);
    QStringList alignments;
    for (const QString &cell : MarkdownTable::cells(lines[i + 1]))
        alignments.append(alignmentAttribute(cell));
    QString out = QStringLiteral("<table>\n<thead><tr>");
    for (qsizetype k = 0; k < header.size(); ++k)
        out += QStringLiteral("<th") + alignments[k] + QLatin1Char('>') + MarkdownHTML::renderInline(header[k])
            + QStringLiteral("</th>");
    out += QStringLiteral("</tr></thead>\n<tbody>\n");
    i += 2;
    for (; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (!line.contains(QLatin1Char('|')) || trimmedLine(line).isEmpty())
            break;
        const QStringList row = MarkdownTable::cells(line);
        out += QStringLiteral("<tr>");
        // Columns follow the header, not the row: under three headings a row of two cells gets an
        // empty third, and a fourth cell is dropped.
        for (qsizetype k = 0; k < header.size(); ++k)
            out += QStringLiteral("<td") + alignments[k] + QLatin1Char('>')
                + (k < row.size() ? MarkdownHTML::renderInline(row[k]) : QString()) + QStringLiteral("</td>");
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</tbody>\n</table>");
    return out;
}

// Takes a match of the list item pattern: group 1 is the indentation, 2 the marker, 3 the text.
// The marker must not be empty, since its first character decides whether the item is ordered.
MarkdownHTML::ListItem listItem(const QRegularExpressionMatch &m)
{
    MarkdownHTML::ListItem item;
    const QString marker = m.captured(2);
    item.ordered = marker.front().isDigit();
    if (item.ordered) {
        bool ok = false;
        // The last character of the marker is cut off before reading, so "12." gives 12. A number
        // too large for an int falls back to 1.
        const int number = marker.chopped(1).toInt(&ok);
        item.number = ok ? number : 1;
    }
    QString text = m.captured(3);
    // Only bullets can carry a box; in "1. [x] a" the brackets remain part of the text. Any mark
    // other than a space counts as ticked.
    if (!item.ordered && text.startsWith(QLatin1Char('['))) {
        const QRegularExpressionMatch box = rx().taskBox.match(text);
        if (box.hasMatch()) {
            item.task = box.captured(1) != QLatin1String(" ");
            text = text.mid(box.capturedEnd());
        }
    }
    item.indent = indentWidth(m.capturedView(1));
    item.lines.append(text);
    return item;
}

// From the line that starts a list to the line after it; `i` ends on the first line not taken.
QList<MarkdownHTML::ListItem> gatherList(const QStringList &lines, qsizetype &i)
{
    // The caller has already matched an item at `i`, so the first pass fills `items`. The call to
    // `items.last()` further down depends on that.
    QList<MarkdownHTML::ListItem> items;
    while (i < lines.size()) {
        const QString &line = lines[i];
        if (mayBeListItem(line)) {
            const QRegularExpressionMatch m = rx().listItem.match(line);
            if (m.hasMatch()) {
                items.append(listItem(m));
                ++i;
                continue;
            }
        }
        const QStringView trimmed = trimmedLine(line);
        if (!trimmed.isEmpty()) {
            const bool fence = mayBeFence(line) && rx().fence.match(line).hasMatch();
            bool continues = false;
            // A line indented by two or more joins the item whatever it looks like, unless it
            // opens a fence. With less indentation it joins only if it starts no heading, quote or
            // rule: after "- a", the line "b" belongs to the item but "# b" ends the list.
            if (indentWidth(line) >= 2 && !fence)
                continues = true;
            else
                continues = !fence && !(mayBeHeading(line) && rx().heading.match(line).hasMatch())
                    && !(mayBeQuote(line) && rx().quoteStart.match(line).hasMatch())
                    && !(mayBeThematicBreak(line) && rx().thematicBreak.match(line).hasMatch());
            if (!continues)
                break;
            items.last().lines.append(trimmed.toString());
            ++i;
            continue;
        }
        // Blank lines stay inside the list only when another item follows them. Otherwise `i`
        // remains on the first blank line, which the block loop then handles.
        qsizetype next = i;
        while (next < lines.size() && trimmedLine(lines[next]).isEmpty())
            ++next;
        if (next == lines.size() || !mayBeListItem(lines[next]) || !rx().listItem.match(lines[next]).hasMatch())
            break;
        i = next;
    }
    return items;
}

} // namespace

QString MarkdownHTML::html(const QString &markdown, bool checkboxGlyphs)
{
    QString text = markdown;
    if (text.contains(QLatin1Char('\r'))) {
        // Pairs must be replaced before single carriage returns; the other way round, each "\r\n"
        // would become two line feeds and split paragraphs.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return renderBlocks(text.split(QLatin1Char('\n')), checkboxGlyphs);
}

// Does nothing without pending lines, so each block can call it before adding itself. Every line
// break inside the paragraph becomes a visible one.
void MarkdownHTML::flushParagraph(QStringList &paragraph, QStringList &blocks)
{
    if (paragraph.isEmpty())
        return;
    QString out = QStringLiteral("<p>");
    for (qsizetype k = 0; k < paragraph.size(); ++k) {
        if (k > 0)
            out += QStringLiteral("<br>\n");
        out += renderInline(trimmedLine(paragraph[k]).toString());
    }
    out += QStringLiteral("</p>");
    blocks.append(out);
    paragraph.clear();
}

// Tries the block kinds in a fixed order at each line, and each branch must move `i` forward or
// the loop wouldn't end. Lines that fit no kind collect in `paragraph` until another block, a
// blank line or the end writes them out, which keeps the output in source order.
QString MarkdownHTML::renderBlocks(const QStringList &lines, bool checkboxGlyphs)
{
    const MarkdownPatterns::Set &p = rx();
    QStringList blocks;
    QStringList paragraph;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString &line = lines[i];
        if (mayBeFence(line)) {
            const QRegularExpressionMatch m = p.fence.match(line);
            if (m.hasMatch()) {
                flushParagraph(paragraph, blocks);
                const QString run = m.captured(2);
                const QString language = m.captured(3);
                QStringList code;
                // Lines inside a fence are taken as they are, so a "#" or a blank line there
                // starts nothing. A fence that is never closed runs to the last line.
                for (++i; i < lines.size() && !closesFence(lines[i], run); ++i)
                    code.append(lines[i]);
                if (i < lines.size())
                    ++i; // the closing line
                QString out = QStringLiteral("<pre><code");
                if (!language.isEmpty())
                    out += QStringLiteral(" class=\"language-") + escape(language) + QLatin1Char('"');
                // Code is escaped but not sent through the span renderer, so asterisks and
                // brackets in it stay literal.
                out += QLatin1Char('>') + escape(code.join(QLatin1Char('\n'))) + QStringLiteral("</code></pre>");
                blocks.append(out);
                continue;
            }
        }
        if (trimmedLine(line).isEmpty()) {
            flushParagraph(paragraph, blocks);
            ++i;
            continue;
        }
        if (mayBeHeading(line)) {
            QRegularExpressionMatch m = p.heading.match(line);
            // Remembers which pattern matched, because only the first one has a text group to
            // render. The length of group 1 is the level: "###" gives h3.
            const bool full = m.hasMatch();
            if (!full)
                m = p.emptyHeading.match(line);
            if (m.hasMatch()) {
                flushParagraph(paragraph, blocks);
                const QString level = QString::number(m.capturedLength(1));
                blocks.append(QStringLiteral("<h") + level + QLatin1Char('>')
                              + (full ? renderInline(m.captured(2)) : QString()) + QStringLiteral("</h") + level
                              + QLatin1Char('>'));
                ++i;
                continue;
            }
        }
        if (isTableStart(lines, i)) {
            flushParagraph(paragraph, blocks);
            blocks.append(renderTable(lines, i));
            continue;
        }
        // Must come before the list test, since a line such as "* * *" also looks like a bullet
        // item.
        if (mayBeThematicBreak(line) && p.thematicBreak.match(line).hasMatch()) {
            flushParagraph(paragraph, blocks);
            blocks.append(QStringLiteral("<hr>"));
            ++i;
            continue;
        }
        if (mayBeQuote(line) && p.quoteStart.match(line).hasMatch()) {
            flushParagraph(paragraph, blocks);
            QStringList quoted;
            // Strips one quote level from a run of prefixed lines and renders the rest as blocks
            // of their own: "> > a" becomes "> a" and then a quote within a quote. The first line
            // without a prefix ends it. `quotePrefix` has to match whatever `quoteStart` matches,
            // or `i` would stand still.
            for (; i < lines.size(); ++i) {
                const QRegularExpressionMatch prefix = p.quotePrefix.match(lines[i]);
                if (!prefix.hasMatch())
                    break;
                quoted.append(lines[i].mid(prefix.capturedEnd()));
            }
            blocks.append(QStringLiteral("<blockquote>\n") + renderBlocks(quoted, checkboxGlyphs)
                          + QStringLiteral("\n</blockquote>"));
            continue;
        }
        if (mayBeListItem(line) && p.listItem.match(line).hasMatch()) {
            flushParagraph(paragraph, blocks);
            blocks.append(renderList(gatherList(lines, i), checkboxGlyphs));
            continue;
        }
        paragraph.append(line);
        ++i;
    }
    // A paragraph at the very end has no following block to write it out.
    flushParagraph(paragraph, blocks);
    return blocks.join(QLatin1Char('\n'));
}

// Builds nested lists from a flat run of items with a stack of the lists still open. An item's
// "li" is left open after its text, because a deeper list belongs inside it; the next sibling or
// the end of the list closes it. Indents 0, 2, 0 thus give a list holding two items, the first
// with a list of one.
QString MarkdownHTML::renderList(const QList<ListItem> &items, bool checkboxGlyphs)
{
    struct Open
    {
        int indent;
        bool ordered;
    };
    auto openingTag = [](const ListItem &item) {
        if (item.ordered)
            return item.number == 1
                ? QStringLiteral("<ol>\n")
                : QStringLiteral("<ol start=\"") + QString::number(item.number) + QStringLiteral("\">\n");
        // Tests whether the item has a box at all, not whether it is ticked. The first item of a
        // list settles the class for the whole list.
        return item.task ? QStringLiteral("<ul class=\"tasks\">\n") : QStringLiteral("<ul>\n");
    };
    auto closingTag = [](const Open &open) {
        return open.ordered ? QStringLiteral("</li>\n</ol>\n") : QStringLiteral("</li>\n</ul>\n");
    };
    QList<Open> stack;
    QString out;
    for (const ListItem &item : items) {
        if (stack.isEmpty()) {
            out += openingTag(item);
            stack.append({item.indent, item.ordered});
        } else if (item.indent >= stack.last().indent + 2) {
            // Two columns deeper than the open list starts a nested one; a single column is still
            // the same level.
            out += QLatin1Char('\n') + openingTag(item);
            stack.append({item.indent, item.ordered});
        } else {
            // Closes the lists that lie more than one column deeper than the item, but never the
            // outermost. With lists open at 0 and 4, an item at 3 stays in the inner one, while an
            // item at 2 closes it and joins the list at 0.
            while (stack.size() > 1 && stack.last().indent > item.indent + 1)
                out += closingTag(stack.takeLast());
            if (stack.last().ordered == item.ordered) {
                out += QStringLiteral("</li>\n");
            } else {
                // A change between bullets and numbers at the same level needs a new list, as one
                // element can't hold both kinds.
                out += closingTag(stack.takeLast());
                out += openingTag(item);
                stack.append({item.indent, item.ordered});
            }
        }
        QString text;
        for (qsizetype k = 0; k < item.lines.size(); ++k) {
            if (k > 0)
                text += QStringLiteral("<br>\n");
            text += renderInline(item.lines[k]);
        }
        if (!item.task) {
            out += QStringLiteral("<li>") + text;
            continue;
        }
        const bool done = *item.task;
        out += done ? QStringLiteral("<li class=\"task done\">") : QStringLiteral("<li class=\"task\">");
        if (checkboxGlyphs)
            out += done ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
        else
            out += done ? QStringLiteral("<input type=\"checkbox\" disabled checked> ")
                        : QStringLiteral("<input type=\"checkbox\" disabled> ");
        out += text;
    }
    while (!stack.isEmpty())
        out += closingTag(stack.takeLast());
    // The tags written above end in line feeds. They are cut here so that the caller can join
    // blocks with exactly one.
    qsizetype start = 0, end = out.size();
    while (start < end && (out[start] == QLatin1Char('\n') || out[start] == QLatin1Char('\r')))
        ++start;
    while (end > start && (out[end - 1] == QLatin1Char('\n') || out[end - 1] == QLatin1Char('\r')))
        --end;
    return out.mid(start, end - start);
}
