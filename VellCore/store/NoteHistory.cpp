/*
 * Keeps visited notes as two stacks around the current one: a visit pushes the current note onto
 * the back stack and empties the forward one, while a step pops from one stack and pushes onto the
 * other.
 */
#include "store/NoteHistory.h"

namespace {
void appendCapped(QList<QUuid> &list, const QUuid &id)
{
    list.append(id);
    if (list.size() > NoteHistory::limit)
        list.remove(0, list.size() - NoteHistory::limit);
}
} // namespace

void NoteHistory::visit(const std::optional<QUuid> &id)
{
    if (!id || id == current)
        return;
    if (current)
        appendCapped(back, *current);
    forward.clear();
    current = id;
}

std::optional<QUuid> NoteHistory::step(QList<QUuid> &from, QList<QUuid> &to, const Exists &exists)
{
    while (!from.isEmpty()) {
        const QUuid id = from.takeLast();
        // The current note can turn up here once deleted notes between two visits to it are
        // skipped.
        if (!exists(id) || id == current)
            continue;
        if (current && exists(*current))
            appendCapped(to, *current);
        current = id;
        return id;
    }
    return std::nullopt;
}

std::optional<QUuid> NoteHistory::goBack(const Exists &exists)
{
    return step(back, forward, exists);
}

std::optional<QUuid> NoteHistory::goForward(const Exists &exists)
{
    return step(forward, back, exists);
}
