#pragma once

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

// Trimming by an explicit set of characters: Markdown lines treat only spaces and tabs as blanks,
// where QString::trimmed would also take line breaks and other white space.

// Trimming by a test of each character, for blank sets that are not a short list.
template<class IsBlank>
QStringView trimmedWhere(QStringView text, IsBlank &&isBlank)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

inline QStringView trimmedOf(QStringView text, QStringView characters)
{
    return trimmedWhere(text, [characters](QChar c) { return characters.contains(c); });
}

inline QString trimmedBlanks(QStringView text)
{
    return trimmedOf(text, u" \t").toString();
}

// Horizontal white space: the tab and the Unicode space separators (the space among them); not
// line breaks.
inline bool isHorizontalSpace(QChar c)
{
    if (c.unicode() < 0x80)
        return c == u' ' || c == u'\t';
    return c.category() == QChar::Separator_Space;
}

// A text of horizontal white space alone, or empty.
inline bool isHorizontalSpaceOnly(QStringView text)
{
    return trimmedWhere(text, isHorizontalSpace).isEmpty();
}

inline QString trimmedHorizontal(QStringView text)
{
    return trimmedWhere(text, isHorizontalSpace).toString();
}

// The first `count` user-perceived characters of a text, for names cut to a length.
inline QString firstGraphemes(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int seen = 0; seen < count; ++seen) {
        if (finder.toNextBoundary() < 0)
            return text;
    }
    return text.left(finder.position());
}
