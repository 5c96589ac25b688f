#include "markdown/StyledRuns.h"

#include <algorithm>
#include <cstring>

namespace {

// Exchanges two runs as the plain bytes they are (see Q_RELOCATABLE_TYPE): swapping their formats
// would copy each one twice, and a gap that moves across thousands of runs paid that on every key.
void swapRuns(StyledRun &a, StyledRun &b)
{
    alignas(StyledRun) unsigned char bytes[sizeof(StyledRun)];
    std::memcpy(bytes, static_cast<void *>(&a), sizeof(StyledRun));
    std::memcpy(static_cast<void *>(&a), static_cast<const void *>(&b), sizeof(StyledRun));
    std::memcpy(static_cast<void *>(&b), bytes, sizeof(StyledRun));
}

} // namespace

StyledRuns::StyledRuns(const QList<StyledRun> &runs, qsizetype length)
    : m_runs(runs)
    , m_gapAt(runs.size())
    , m_length(length)
{ }

qsizetype StyledRuns::firstFrom(qsizetype position) const
{
    qsizetype low = 0, high = size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (start(middle) < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qsizetype StyledRuns::holding(qsizetype position) const
{
    qsizetype low = 0, high = size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (start(middle) <= position)
            low = middle + 1;
        else
            high = middle;
    }
    return qMax<qsizetype>(0, low - 1);
}

void StyledRuns::moveGap(qsizetype index)
{
    if (index == m_gapAt || m_gap == 0) {
        m_gapAt = index;
        return;
    }
    StyledRun *runs = m_runs.data();
    if (index < m_gapAt) {
        // The runs between come after the gap, counted from the end.
        for (qsizetype i = m_gapAt - 1; i >= index; --i) {
            swapRuns(runs[i], runs[i + m_gap]);
            runs[i + m_gap].start -= m_length;
        }
    } else {
        for (qsizetype i = m_gapAt; i < index; ++i) {
            swapRuns(runs[i], runs[i + m_gap]);
            runs[i].start += m_length;
        }
    }
    m_gapAt = index;
}

void StyledRuns::shift(qsizetype first, qsizetype delta)
{
    moveGap(first);
    // The runs after the gap keep their distance to the end.
    m_length += delta;
}

void StyledRuns::replace(qsizetype first, qsizetype last, const StyledRun *runs, qsizetype count)
{
    moveGap(first);
    m_gap += last - first;
    if (count > m_gap) {
        // Room for many edits: the runs after the gap move once for all of them.
        const qsizetype grow = count - m_gap + qMax<qsizetype>(64, m_runs.size() / 16);
        const qsizetype tail = m_runs.size() - m_gapAt - m_gap;
        m_runs.resize(m_runs.size() + grow);
        StyledRun *data = m_runs.data();
        for (qsizetype i = tail - 1; i >= 0; --i)
            swapRuns(data[m_gapAt + m_gap + grow + i], data[m_gapAt + m_gap + i]);
        m_gap += grow;
    }
    StyledRun *data = m_runs.data();
    for (qsizetype i = 0; i < count; ++i)
        data[m_gapAt + i] = runs[i];
    m_gapAt += count;
    m_gap -= count;
}
