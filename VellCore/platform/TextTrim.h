#pragma once

#include <QString>
#include <QStringView>

// Trimming by an explicit set of characters: Markdown lines treat only spaces and tabs as blanks,
// where QString::trimmed would also take line breaks and other white space.
inline QStringView trimmedOf(QStringView text, QStringView characters)
{
    qsizetype start = 0, end = text.size();
    while (start < end && characters.contains(text[start]))
        ++start;
    while (end > start && characters.contains(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

inline QString trimmedBlanks(QStringView text)
{
    return trimmedOf(text, u" \t").toString();
}
