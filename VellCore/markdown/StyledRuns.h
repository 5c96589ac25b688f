#pragma once

#include "markdown/StyledText.h"

#include <QList>

// One run of a styled text: its attributes hold from `start` to the next run's start.
struct StyledRun
{
    qsizetype start = 0;
    StyledText::Attributes attributes;
};
// Formats are a shared pointer and a type: runs move through memory as plain bytes.
Q_DECLARE_TYPEINFO(StyledRun, Q_RELOCATABLE_TYPE);

// The sorted runs of a long text, kept with a gap at the last edit. The runs after the gap hold
// their starts counted back from the text's end, so an edit moves none of them, and runs go in or
// out at the gap without moving the rest: a key costs what lies between it and the key before,
// not what lies after it in the note.
class StyledRuns
{
public:
    StyledRuns() = default;
    // `runs` over a text of `length` characters.
    StyledRuns(const QList<StyledRun> &runs, qsizetype length);

    qsizetype size() const { return m_runs.size() - m_gap; }
    bool isEmpty() const { return size() == 0; }
    qsizetype start(qsizetype index) const
    {
        return index < m_gapAt ? m_runs[index].start : m_runs[index + m_gap].start + m_length;
    }
    const StyledText::Attributes &attributes(qsizetype index) const
    {
        return m_runs[index < m_gapAt ? index : index + m_gap].attributes;
    }
    // The first run that starts at `position` or after it (size() for none).
    qsizetype firstFrom(qsizetype position) const;
    // The run that holds `position`: the last one starting at or before it (0 for none).
    qsizetype holding(qsizetype position) const;

    // The text's length changes by `delta`, every run from `first` on moving with the text's end.
    void shift(qsizetype first, qsizetype delta);
    // Runs [first, last) become `runs` (starts in the text).
    void replace(qsizetype first, qsizetype last, const StyledRun *runs, qsizetype count);

private:
    void moveGap(qsizetype index);

    QList<StyledRun> m_runs;
    qsizetype m_gapAt = 0, m_gap = 0;
    qsizetype m_length = 0;
};
