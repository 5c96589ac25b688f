#pragma once

#include "platform/TextRange.h"

#include <QList>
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
