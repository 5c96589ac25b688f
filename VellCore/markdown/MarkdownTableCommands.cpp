// The table commands that rewrite a table's text: a new table, and one tidied so that its columns
// line up in the plain text too.
#include <QTextBoundaryFinder>

#include "markdown/MarkdownCommands.h"

namespace MarkdownCommands {

namespace {

constexpr qsizetype newTableColumns = 3;

// Widths count what the reader sees as one character, so accents and emoji line up.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder returns -1 once it is past the end, so an empty cell counts 0. A letter followed
    // by a combining accent counts 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// "| Column 1 | Column 2 | Column 3 |", its delimiter row and one empty row, each line ended.
QString newTable()
{
    QString header = QStringLiteral("|"), delimiter = header, row = header;
    for (qsizetype i = 0; i < newTableColumns; ++i) {
        header += u' ' + tablePlaceholder(i) + QStringLiteral(" |");
        delimiter += QStringLiteral(" --- |");
        row += QStringLiteral("  |");
    }
    return header + u'\n' + delimiter + u'\n' + row + u'\n';
}

} // namespace

// Columns count from 0 here and from 1 in the text. insertTable selects the first placeholder by
// this text's length, so newTable must write the very same words.
QString tablePlaceholder(qsizetype column)
{
    return QStringLiteral("Column %1").arg(column + 1);
}

// Puts the table on the caret's line when that is empty, else below it. Only the selection's
// location counts: the edit replaces nothing, so selected text stays.
TextEdit insertTable(QStringView text, TextRange selection)
{
    const qsizetype caret = qBound<qsizetype>(0, selection.location, text.size());
    qsizetype start = caret;
    while (start > 0 && text[start - 1] != u'\n')
        --start;
    qsizetype contentsEnd = caret;
    while (contentsEnd < text.size() && text[contentsEnd] != u'\n')
        ++contentsEnd;
    const bool lastLine = contentsEnd == text.size();
    const bool empty = contentsEnd == start;

    qsizetype at = start;
    QString prefix;
    // The prefix leaves a blank line above the table. A last line has no break of its own, so it
    // needs two: "abc" gets the table at 3 after two breaks. In "abc\ndef" the table goes in at 4,
    // past the break, and one is enough.
    if (empty) {
        at = start;
    } else if (lastLine) {
        at = contentsEnd;
        prefix = QStringLiteral("\n\n");
    } else {
        at = contentsEnd + 1;
        prefix = QStringLiteral("\n");
    }
    // The line the table lands above: a table row runs on into any line of text right under it.
    qsizetype nextEnd = at;
    while (nextEnd < text.size() && text[nextEnd] != u'\n')
        ++nextEnd;
    const QStringView following = text.mid(at, nextEnd - at);
    const bool textFollows = at < text.size() && !MarkdownGrammar::isBlankLine(following);
    const QString inserted = prefix + newTable() + (textFollows ? QStringLiteral("\n") : QString());
    // The selection counts in the text after the edit, and the 2 steps over "| ". For "abc" that
    // is 3 + 2 + 2 = 7, where "Column 1" starts.
    return TextEdit{{at, 0}, inserted, {at + prefix.size() + 2, tablePlaceholder(0).size()}};
}

TextEdit tidyTable(const MarkdownTable &table)
{
    const qsizetype n = table.columnCount();
    QList<QStringList> rows;
    for (const MarkdownTable::Row &row : table.rows) {
        QStringList cells;
        for (qsizetype i = 0; i < n; ++i) {
            // A short row gets empty cells up to the column count, so the loops below can index
            // every column.
            QString cell = row.cells.value(i);
            // MarkdownTable::cells took the backslash off, and a bare pipe would split the cell.
            // Done before measuring, so the backslash counts in the width.
            cell.replace(u'|', QStringLiteral("\\|"));
            cells.append(cell);
        }
        rows.append(cells);
    }
    // At least 3, so that a centred column still has a dash between its colons.
    QList<qsizetype> widths(n, 3);
    for (const QStringList &cells : rows)
        for (qsizetype i = 0; i < n; ++i)
            widths[i] = qMax(widths[i], graphemeCount(cells[i]));

    const auto alignment = [&](qsizetype i) {
        return table.alignments[i] & Qt::AlignHorizontal_Mask;
    };
    const auto line = [](const QStringList &cells) {
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList delimiter;
    // Every form fills the column's width: at 5 these are "----:", ":---:" and "-----".
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype w = widths[i];
        if (alignment(i) == Qt::AlignRight)
            delimiter.append(QString(w - 1, u'-') + u':');
        else if (alignment(i) == Qt::AlignHCenter)
            delimiter.append(u':' + QString(w - 2, u'-') + u':');
        else
            delimiter.append(QString(w, u'-'));
    }
    QStringList lines;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList padded;
        for (qsizetype i = 0; i < n; ++i) {
            const QString &cell = rows[r][i];
            const qsizetype p = widths[i] - graphemeCount(cell);
            // An odd blank goes to the right: 3 blanks are split into 1 before and 2 after.
            if (alignment(i) == Qt::AlignHCenter)
                padded.append(QString(p / 2, u' ') + cell + QString(p - p / 2, u' '));
            else if (alignment(i) == Qt::AlignRight)
                padded.append(QString(p, u' ') + cell);
            else
                padded.append(cell + QString(p, u' '));
        }
        lines.append(line(padded));
        if (r == 0)
            lines.append(line(delimiter));
    }
    const QString tidied = lines.join(u'\n');
    // The last line gets no break, as the table's range ends before its own. The caret goes to the
    // end of the new text.
    return TextEdit{table.range, tidied, {table.range.location + tidied.size(), 0}};
}

} // namespace MarkdownCommands
