#pragma once

#include "platform/TextRange.h"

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

} // namespace Ranges
