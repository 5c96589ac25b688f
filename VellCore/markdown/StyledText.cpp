/*
 * Keeps a text beside a map from run start to attributes, where a run lasts until the next key.
 * Styling a range first cuts the runs at its two ends and then works on whole runs, while
 * replacing characters rebuilds the map around the edit. Lookups rely on a run at 0, which exists
 * even for an empty text.
 */
#include "markdown/StyledText.h"

StyledText::StyledText(QString text) : m_text(std::move(text))
{
    setAll({});
}

void StyledText::setText(const QString &text)
{
    m_text = text;
    m_runs.clear();
    m_runs.emplace(0, Attributes{{}, {}, true});
}

void StyledText::setAll(const Attributes &attributes)
{
    m_runs.clear();
    m_runs.emplace(0, attributes);
}

void StyledText::split(qsizetype position)
{
    if (position <= 0 || position >= m_text.size())
        return;
    // Thanks to the run at 0, stepping back from the first later start lands on the run that holds
    // the position.
    auto it = m_runs.upper_bound(position);
    --it;
    if (it->first != position)
        m_runs.emplace_hint(std::next(it), position, it->second);
}

void StyledText::set(TextRange range, const Attributes &attributes)
{
    if (range.length <= 0)
        return;
    split(range.location);
    split(range.end());
    auto first = m_runs.find(range.location);
    auto last = m_runs.lower_bound(range.end());
    first->second = attributes;
    m_runs.erase(std::next(first), last);
}

StyledText::Attributes StyledText::at(qsizetype position) const
{
    auto it = m_runs.upper_bound(position);
    if (it == m_runs.begin())
        return {};
    return std::prev(it)->second;
}

// After a join the loop stays on the same run, so a chain of equal runs folds into its first.
// Unknown runs stay apart, as they compare unequal even to each other.
void StyledText::coalesce()
{
    auto it = m_runs.begin();
    while (it != m_runs.end()) {
        auto next = std::next(it);
        if (next != m_runs.end() && next->second == it->second)
            m_runs.erase(next);
        else
            it = next;
    }
}

void StyledText::replace(qsizetype position, qsizetype removed, const QString &added)
{
    position = qBound<qsizetype>(0, position, m_text.size());
    removed = qBound<qsizetype>(0, removed, m_text.size() - position);
    const qsizetype delta = added.size() - removed;
    // Read before anything changes: the characters behind the removed ones keep these attributes
    // even when the start of their run is removed.
    const Attributes after = at(position + removed);
    m_text.replace(position, removed, added);

    std::map<qsizetype, Attributes> runs;
    for (auto &[start, attrs] : m_runs) {
        if (start < position)
            runs.emplace_hint(runs.end(), start, std::move(attrs));
        else if (start >= position + removed)
            runs.emplace_hint(runs.end(), start + delta, std::move(attrs));
    }
    if (!added.isEmpty())
        runs[position] = Attributes{{}, {}, true};
    // With runs at 0 and 4 in ten characters, replacing 4 characters at 2 by "ab" drops the start
    // at 4, marks 2 as unknown and resumes the old run at 2 + 2 = 4.
    const qsizetype tail = position + added.size();
    if (tail < m_text.size() && !runs.contains(tail))
        runs[tail] = after;
    if (runs.empty() || runs.begin()->first != 0)
        runs[0] = Attributes{{}, {}, true};
    m_runs = std::move(runs);
}
