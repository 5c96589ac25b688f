/*
 * Keeps the current place between two stacks whose next step is at the end. A visit pushes the
 * current place onto the back stack and drops the forward one; going back or forward runs the same
 * move with the stacks swapped.
 */
#include "base/PlaceHistory.h"

void PlaceHistory::visit(const Place &place)
{
    if (m_current == place)
        return;
    // Choosing a note in the list just entered refines that place rather than adding a step.
    if (m_current && m_current->list == place.list && !m_current->note) {
        m_current = place;
        return;
    }
    if (m_current) {
        // With 200 places behind, the oldest goes before the new one is added.
        if (m_back.size() >= limit)
            m_back.removeFirst();
        m_back.append(*m_current);
    }
    m_forward.clear();
    m_current = place;
}

std::optional<Place> PlaceHistory::move(QList<Place> &from, QList<Place> &to, std::optional<Place> &current,
                                        const Usable &usable)
{
    while (!from.isEmpty()) {
        // Taken off before the test, so a rejected place or a repeat of the current one isn't met
        // again. With A, B behind and C current, going back returns B, leaves A behind and puts C
        // ahead.
        const Place candidate = from.takeLast();
        if (!usable(candidate) || candidate == current)
            continue;
        if (current)
            to.append(*current);
        current = candidate;
        return candidate;
    }
    return std::nullopt;
}

std::optional<Place> PlaceHistory::goBack(const Usable &usable)
{
    return move(m_back, m_forward, m_current, usable);
}

std::optional<Place> PlaceHistory::goForward(const Usable &usable)
{
    return move(m_forward, m_back, m_current, usable);
}
