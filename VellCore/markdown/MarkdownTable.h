#pragma once

#include "markdown/AttributedText.h"
#include "markdown/Ranges.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

// One pipe table of a note's text and, once laid out, its styled cells, column widths and row heights.
// Values only: a table is found afresh from the text at every pass and never updated in place.
class MarkdownTable
{
public:
    struct Row
    {
        TextRange range; // the line without its break
        QStringList cells;
        QList<AttributedText> attributed; // columnCount cells after layout
        qreal height = 0; // both vertical paddings included, after layout
    };

    static constexpr qreal cellPaddingX = 10;
    static constexpr qreal cellPaddingY = 6;
    static constexpr qreal minimumColumnWidth = 60;
    static constexpr qreal largestNaturalWidth = 2000;

    TextRange range; // header start to the end of the last row's content
    QList<Row> rows; // header first
    TextRange delimiter;
    QList<Qt::Alignment> alignments;
    QList<qreal> columnWidths;
    bool rendered = false;

    qsizetype columnCount() const { return alignments.size(); }
    qreal width() const;

    static bool isDelimiter(const QString &line);
    static QStringList cells(const QString &line);
    // Every table of the text in text order; lines overlapping a skipped range are never part of one.
    static QList<MarkdownTable> find(const QString &text, const QList<TextRange> &skipping);
    // One cell's text with its inline Markdown applied (code, bold, italic, strike-through, links), the
    // markers removed. `bold` plays no part: header cells are styled with the header font as `font`.
    static AttributedText inlineStyled(const QString &text, const QFont &font, const QFont &bold, const QFont &mono,
                                       const QColor &color, const QColor &accent, const QTextOption &paragraph);

    void layout(qreal width, const QFont &font, const QFont &bold, const QFont &mono, const QColor &color,
                const QColor &accent);
};
