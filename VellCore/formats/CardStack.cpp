/*
 * Turns row heights into running tops once, then finds the rows in a span by binary search.
 * Heights 40 and 60 with spacing 8 and bottom 12 give tops 0 and 48 and a total of 120.
 */
#include "formats/CardStack.h"

#include <algorithm>

CardStack::CardStack(const QList<int> &heights, int spacing, int bottom) : m_heights(heights)
{
    m_tops.reserve(heights.size());
    int y = 0;
    for (qsizetype i = 0; i < heights.size(); ++i) {
        if (i > 0)
            y += spacing;
        m_tops.append(y);
        y += std::max(0, heights[i]);
    }
    m_total = y + bottom;
}

std::pair<qsizetype, qsizetype> CardStack::rowsIn(int from, int to) const
{
    if (from >= to || m_tops.isEmpty())
        return {0, 0};
    // The first row whose bottom lies below `from`: tops and bottoms both grow with the row.
    const auto bottomBelow = [this](qsizetype row, int y) {
        return m_tops[row] + m_heights[row] <= y;
    };
    qsizetype lo = 0, hi = m_tops.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (bottomBelow(mid, from))
            lo = mid + 1;
        else
            hi = mid;
    }
    const qsizetype first = lo;
    const qsizetype end = std::lower_bound(m_tops.begin() + first, m_tops.end(), to) - m_tops.begin();
    // A span inside a gap overlaps nothing: in that example 41 to 47 makes first and end both 1,
    // given back as {0, 0}.
    return first < end ? std::pair{first, end} : std::pair<qsizetype, qsizetype>{0, 0};
}
