#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QStringView>
#include <algorithm>

// Range arithmetic the Markdown engine shares: overlap means an intersection of positive length.
namespace Ranges {

constexpr qsizetype notFound = -1;

inline bool overlaps(const TextRange &a, const TextRange &b)
{
    return a.intersects(b);
}

inline TextRange intersection(const TextRange &a, const TextRange &b)
{
    const qsizetype start = qMax(a.location, b.location), stop = qMin(a.end(), b.end());
    return stop > start ? TextRange{start, stop - start} : TextRange{start, 0};
}

inline bool contains(const TextRange &r, qsizetype position)
{
    return position >= r.location && position < r.end();
}

// The breaks that end a line of a note's text.
inline bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Where the line holding `position` starts.
inline qsizetype lineStart(QStringView text, qsizetype position)
{
    while (position > 0 && !isLineBreak(text[position - 1]))
        --position;
    return position;
}

// The line holding a position, without its line break.
inline TextRange lineRange(QStringView text, qsizetype position)
{
    const qsizetype start = lineStart(text, position);
    qsizetype end = qMax(start, position);
    while (end < text.size() && !isLineBreak(text[end]))
        ++end;
    return {start, end - start};
}

// Where the line after `line` begins, past a "\r\n" as one break.
inline qsizetype nextLine(QStringView text, TextRange line)
{
    qsizetype end = line.end();
    if (end < text.size()) {
        if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++end;
        ++end;
    }
    return end;
}

// Ranges asked many times whether any of them overlaps a range: kept in order of their starts, so
// that only those starting before the range's end and long enough to reach into it are looked at.
class Sorted
{
public:
    Sorted() = default;
    explicit Sorted(QList<TextRange> ranges) : m_ranges(std::move(ranges))
    {
        std::sort(m_ranges.begin(), m_ranges.end(),
                  [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        for (const TextRange &r : m_ranges)
            m_longest = qMax(m_longest, r.length);
    }

    bool overlaps(const TextRange &r) const
    {
        auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), r.end(),
                                   [](const TextRange &a, qsizetype v) { return a.location < v; });
        while (it != m_ranges.begin()) {
            --it;
            if (it->location + m_longest <= r.location)
                break;
            if (Ranges::overlaps(*it, r))
                return true;
        }
        return false;
    }
    bool isEmpty() const { return m_ranges.isEmpty(); }

private:
    QList<TextRange> m_ranges;
    qsizetype m_longest = 0;
};

} // namespace Ranges
