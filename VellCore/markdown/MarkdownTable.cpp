/*
 * Finds the pipe tables of a text and turns their cells into styled, measured ones. find cuts the
 * text into lines, looks for a header line followed by a delimiter row with as many cells, and
 * gathers the rows below; cells splits each of these lines. layout comes after it, since it needs
 * the alignments and rows set there: it styles every cell through inlineStyled, then fixes the
 * column widths and, from those, the row heights. The ranges are offsets into the text given to
 * find and mean nothing once that text changes.
 */
#include "markdown/MarkdownTable.h"

#include "markdown/LinkURL.h"
#include "notes/MarkdownGrammar.h"

#include "platform/FontTrait.h"
#include "platform/TextTrim.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// A tab is a control character to Unicode, not a space separator, so it is tested by itself. The
// category also takes in the no-break space.
bool isTableBlank(QChar c)
{
    return c == '\t' || c.category() == QChar::Separator_Space;
}

// Cells drop every space separator around them, not only spaces and tabs.
QString trimmedSeparators(const QString &s)
{
    return trimmedWhere(s, isTableBlank).toString();
}

bool isTableLineBreak(QChar c)
{
    return c == '\n' || c == '\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

// The view points into the string given to cutLines, which must outlive the line. Neither field
// includes the line break.
struct Line
{
    TextRange range;
    QStringView text;
};

// Offsets count from the start of the text: "a\r\nb" gives the lines {0, 1} and {3, 1}.
QList<Line> cutLines(const QString &text)
{
    QList<Line> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!isTableLineBreak(c))
            continue;
        lines.append({{start, i - start}, QStringView(text).mid(start, i - start)});
        // A carriage return and line feed together are one break; without this step an empty line
        // would appear between them and cut a table in two.
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // What follows the last break is a line too, even when empty: "a\n" gives "a" and an empty
    // line at 2, and an empty text gives one empty line.
    if (start < n || n == 0 || isTableLineBreak(text[n - 1]))
        lines.append({{start, n - start}, QStringView(text).mid(start, n - start)});
    return lines;
}

bool overlapsAny(const TextRange &r, const QList<TextRange> &skipping)
{
    for (const auto &s : skipping)
        if (Ranges::overlaps(r, s))
            return true;
    return false;
}

// A cell under construction: one format per character, folded into runs at the end.
struct Cell
{
    QString text;
    // As long as `text`: formats[i] styles text[i]. Whatever edits one must edit the other by the
    // same amount, as mid and replace do.
    QList<QTextCharFormat> formats;

    Cell mid(qsizetype pos, qsizetype len) const { return {text.mid(pos, len), formats.mid(pos, len)}; }
    void replace(qsizetype pos, qsizetype len, const Cell &with)
    {
        text.replace(pos, len, with.text);
        formats.remove(pos, len);
        for (qsizetype i = 0; i < with.formats.size(); ++i)
            formats.insert(pos + i, with.formats[i]);
    }
};

// Replaces each match by its group `keep`, which drops the markers around it, and lets `style`
// change the formats of the characters kept. It starts from the formats they already have, so what
// earlier passes set and `style` leaves alone stays.
void applyPass(Cell &cell, const QRegularExpression &rx, int keep,
               const std::function<void(QTextCharFormat &, const QRegularExpressionMatch &)> &style)
{
    QList<QRegularExpressionMatch> matches;
    auto it = rx.globalMatch(cell.text);
    while (it.hasNext())
        matches.append(it.next());
    // From the last match to the first, because their offsets belong to the text before this pass.
    // In "**a** **b**" the second match starts at 6; replacing the first one earlier would move it
    // to 2.
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
        Cell copy = cell.mid(m->capturedStart(keep), m->capturedLength(keep));
        for (auto &f : copy.formats)
            style(f, *m);
        cell.replace(m->capturedStart(0), m->capturedLength(0), copy);
    }
}

} // namespace

// Zero until layout has filled the column widths.
qreal MarkdownTable::width() const
{
    qreal sum = 0;
    for (qreal w : columnWidths)
        sum += w;
    return sum;
}

bool MarkdownTable::isDelimiter(const QString &line)
{
    if (!line.contains('-'))
        return false;
    static const QRegularExpression rx = MarkdownGrammar::compiled(MarkdownGrammar::tableDelimiterRow);
    return rx.match(line).hasMatch();
}

// Drops one pipe at either end, then splits at the pipes that are neither escaped nor between
// backticks. "| a \| b | c |" gives "a | b" and "c". There is at least one cell, an empty one for
// an empty line.
QStringList MarkdownTable::cells(const QString &line)
{
    QString s = trimmedSeparators(line);
    if (s.startsWith('|'))
        s.remove(0, 1);
    if (s.endsWith('|') && !s.endsWith(QLatin1String("\\|")))
        s.chop(1);
    QStringList result;
    QString current;
    bool escaped = false, inCode = false;
    for (QChar c : s) {
        if (escaped) {
            // The backslash goes only when it escapes a pipe; before anything else it stays part
            // of the cell.
            if (c != '|')
                current += '\\';
            current += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '`') {
            inCode = !inCode;
            current += c;
        } else if (c == '|' && !inCode) {
            result.append(trimmedSeparators(current));
            current.clear();
        } else {
            current += c;
        }
    }
    result.append(trimmedSeparators(current));
    return result;
}

QList<MarkdownTable> MarkdownTable::find(const QString &text, const QList<TextRange> &skipping)
{
    QList<MarkdownTable> tables;
    if (!text.contains('|'))
        return tables;
    const QList<Line> lines = cutLines(text);
    if (lines.size() < 2)
        return tables;
    qsizetype i = 0;
    while (i + 1 < lines.size()) {
        const Line &header = lines[i];
        const Line &delim = lines[i + 1];
        // The cheap tests come first, so the delimiter pattern runs only on lines that could match
        // it.
        if (!header.text.contains('|') || overlapsAny(header.range, skipping) || !delim.text.contains('-')
            || overlapsAny(delim.range, skipping) || !isDelimiter(delim.text.toString())) {
            ++i;
            continue;
        }
        const QStringList headerCells = cells(header.text.toString());
        const QStringList delimCells = cells(delim.text.toString());
        // On a mismatch the search moves down one line, not two: the second line may itself be the
        // header of a table.
        if (headerCells.size() != delimCells.size()) {
            ++i;
            continue;
        }
        MarkdownTable table;
        for (const QString &cell : delimCells) {
            // ":--:" is centred, "--:" right, and both ":--" and "--" left.
            const bool lead = cell.startsWith(':'), trail = cell.endsWith(':');
            table.alignments.append(lead && trail ? Qt::AlignHCenter : trail ? Qt::AlignRight : Qt::AlignLeft);
        }
        table.rows.append({header.range, headerCells, {}, 0});
        table.delimiter = delim.range;
        // Rows need not have as many cells as the header; layout fills the missing ones and
        // ignores those beyond.
        qsizetype j = i + 2;
        for (; j < lines.size(); ++j) {
            const Line &line = lines[j];
            if (!line.text.contains('|') || line.text.trimmed().isEmpty() || overlapsAny(line.range, skipping))
                break;
            table.rows.append({line.range, cells(line.text.toString()), {}, 0});
        }
        const TextRange last = table.rows.size() > 1 ? table.rows.last().range : header.range;
        table.range = {header.range.location, last.end() - header.range.location};
        tables.append(table);
        // Line j belongs to no table yet, so the search goes on there and no line ends up in two
        // tables.
        i = j;
    }
    return tables;
}

AttributedText MarkdownTable::inlineStyled(const QString &text, const QFont &font, const QFont &bold, const QFont &mono,
                                           const QColor &color, const QColor &accent, const QTextOption &paragraph)
{
    Q_UNUSED(bold);
    using MarkdownGrammar::compiled;
    static const QRegularExpression code = compiled(MarkdownGrammar::cellCode);
    static const QRegularExpression strong = compiled(MarkdownGrammar::cellBold);
    static const QRegularExpression em = compiled(MarkdownGrammar::cellItalic);
    static const QRegularExpression strike = compiled(MarkdownGrammar::cellStrike);
    static const QRegularExpression link = compiled(MarkdownGrammar::cellLink);

    QTextCharFormat base;
    base.setFont(font);
    base.setForeground(color);
    Cell cell{text, QList<QTextCharFormat>(text.size(), base)};

    // Each pass works on the text the one before it left. Bold precedes italic, so the
    // single-marker pattern sees the text after the double markers are gone.
    applyPass(cell, code, 1, [&](QTextCharFormat &f, const auto &) { f.setFont(mono); });
    applyPass(cell, strong, 2, [&](QTextCharFormat &f, const auto &) { f.setFont(adding(font, FontTrait::bold)); });
    applyPass(cell, em, 2, [&](QTextCharFormat &f, const auto &) { f.setFont(adding(font, FontTrait::italic)); });
    applyPass(cell, strike, 2, [&](QTextCharFormat &f, const auto &) { f.setFontStrikeOut(true); });
    applyPass(cell, link, 1, [&](QTextCharFormat &f, const QRegularExpressionMatch &m) {
        f.setForeground(accent);
        // An address that gives no URL leaves the words in the accent colour but without an
        // anchor.
        if (auto url = markdownLinkURL(trimmedSeparators(m.captured(2)))) {
            f.setAnchor(true);
            f.setAnchorHref(url->toString(QUrl::FullyEncoded));
        }
    });

    AttributedText out;
    out.text = cell.text;
    out.option = paragraph;
    // Neighbours with equal formats become one run: two plain characters and a bold one give {0,
    // 2} and {2, 1}.
    for (qsizetype i = 0; i < cell.formats.size();) {
        qsizetype j = i + 1;
        while (j < cell.formats.size() && cell.formats[j] == cell.formats[i])
            ++j;
        out.formats.append({int(i), int(j - i), cell.formats[i]});
        i = j;
    }
    return out;
}

void MarkdownTable::layout(qreal width, const QFont &font, const QFont &bold, const QFont &mono, const QColor &color,
                           const QColor &accent)
{
    const qsizetype columns = columnCount();
    QList<qreal> natural(columns, 0);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        Row &row = rows[r];
        row.attributed.clear();
        for (qsizetype c = 0; c < columns; ++c) {
            QTextOption option(alignments[c]);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            // A missing cell is styled as an empty one, so each row has an entry for every column,
            // which the height pass below relies on.
            const QString cellText = c < row.cells.size() ? row.cells[c] : QString();
            row.attributed.append(inlineStyled(cellText, r == 0 ? bold : font, bold, mono, color, accent, option));
            // Rounded up, so that a column at its natural width doesn't wrap its text over a
            // fraction of a pixel.
            const qreal w = std::ceil(row.attributed.last().measure().width()) + 2 * cellPaddingX;
            natural[c] = qMax(natural[c], qMin(w, largestNaturalWidth));
        }
    }
    qreal sum = 0;
    for (qreal &w : natural) {
        w = qMax(w, minimumColumnWidth);
        sum += w;
    }
    if (sum <= width) {
        columnWidths = natural;
    } else {
        // Finds the cap that makes the columns fit: those narrower than an equal share keep their
        // width, and what they leave is shared by the rest. With a width of 300 and natural widths
        // 60, 100 and 400, the shares are 100, 120 and 140, so the cap is 140 and the columns get
        // 60, 100 and 140.
        QList<qreal> sorted = natural;
        std::sort(sorted.begin(), sorted.end());
        qreal remaining = width, cap = columns > 0 ? width / columns : 0;
        qsizetype n = columns;
        for (qreal w : sorted) {
            const qreal share = remaining / n;
            if (share < w) {
                cap = share;
                break;
            }
            remaining -= w;
            --n;
        }
        columnWidths.clear();
        // The minimum wins over the cap, so the table can end up wider than asked: three wide
        // columns in 150 have a cap of 50 but get 60 each, 180 in all.
        for (qreal w : natural)
            columnWidths.append(qMax(qMin(w, cap), minimumColumnWidth));
    }
    // The least height of a row's content, so that a row of empty cells is still one line high.
    const QFontMetricsF metrics(font);
    const qreal lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    for (Row &row : rows) {
        qreal tallest = 0;
        for (qsizetype c = 0; c < columns; ++c)
            tallest = qMax(tallest, std::ceil(row.attributed[c].measure(columnWidths[c] - 2 * cellPaddingX).height()));
        row.height = qMax(tallest, lineHeight) + 2 * cellPaddingY;
    }
}
