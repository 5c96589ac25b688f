/*
 * Changes a note's text through the store and records the change as an undo step that can still be
 * applied after the note has moved on. save reads the earlier text, updates the store and then
 * pushes the step; undo and redo go through apply, which lets carried fit the change into the
 * current text and saves the result without a new step.
 */
#include "store/TextStep.h"

#include <QThread>
#include <QUndoStack>
#include <cstdlib>

#include "notes/Note.h"
#include "store/NoteStore.h"

namespace {

std::optional<QString> currentText(const NoteStore &store, const QUuid &id)
{
    const std::optional<Note> note = store.note(id);
    if (!note)
        return std::nullopt;
    return note->loadText(true);
}

} // namespace

bool TextStep::save(NoteStore &store, const QUuid &id, const QString &text, const QString &name, QUndoStack *undo)
{
    const std::optional<QString> before = currentText(store, id);
    if (!before)
        return false;
    if (*before == text)
        return true;
    if (!store.updateText(id, text, true))
        return false;
    // The stack takes ownership of the step and calls its redo() at once.
    if (undo)
        undo->push(new TextStep(store, id, *before, text, name));
    return true;
}

// Lines shared at the start and end are cut off, leaving the run `old` that `fresh` replaces. From
// "a\nb" to "a\nx\nb", `old` is empty and `fresh` is "x"; if the note now holds "a\nb\nc", the
// place after "a" fits and the result is "a\nx\nb\nc".
std::optional<QString> TextStep::carried(const QString &from, const QString &to, const QString &now)
{
    if (now == from)
        return to;
    const QStringList f = from.split(u'\n'), t = to.split(u'\n');
    qsizetype p = 0;
    while (p < f.size() && p < t.size() && f[p] == t[p])
        ++p;
    qsizetype s = 0;
    // Stops short of the lines already counted from the start: from "a\na" to "a", p is 1 and s
    // stays 0, so one "a" is removed.
    while (s < f.size() - p && s < t.size() - p && f[f.size() - 1 - s] == t[t.size() - 1 - s])
        ++s;
    const QStringList old = f.mid(p, f.size() - p - s), fresh = t.mid(p, t.size() - p - s);
    const std::optional<QString> before = p > 0 ? std::optional<QString>(f[p - 1]) : std::nullopt;
    const std::optional<QString> after = s > 0 ? std::optional<QString>(f[f.size() - s]) : std::nullopt;
    QStringList n = now.split(u'\n');
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i + old.size() <= n.size(); ++i) {
        if (n.mid(i, old.size()) != old)
            continue;
        const bool besideBefore = before && i > 0 && n[i - 1] == *before;
        const bool besideAfter = after && i + old.size() < n.size() && n[i + old.size()] == *after;
        const bool atStart = !before && i == 0;
        const bool atEnd = !after && i + old.size() == n.size();
        // A run that was the whole text has no neighbour to match, so it is accepted at the very
        // start or end of the current text.
        if (!(besideBefore || besideAfter || (atStart && (besideAfter || !after))
              || (atEnd && (besideBefore || !before))))
            continue;
        if (!best || std::abs(i - p) < std::abs(*best - p))
            best = i;
    }
    if (!best)
        return std::nullopt;
    n.remove(*best, old.size());
    for (qsizetype k = 0; k < fresh.size(); ++k)
        n.insert(*best + k, fresh[k]);
    return n.join(u'\n');
}

TextStep::TextStep(NoteStore &store, const QUuid &id, QString before, QString after, const QString &name)
    : QUndoCommand(name)
    , m_store(&store)
    , m_id(id)
    , m_before(std::move(before))
    , m_after(std::move(after))
{ }

void TextStep::undo()
{
    apply(m_after, m_before);
}

void TextStep::redo()
{
    if (m_first) {
        m_first = false;
        return;
    }
    apply(m_before, m_after);
}

void TextStep::apply(const QString &from, const QString &to)
{
    Q_ASSERT(m_store.isNull() || m_store->thread() == QThread::currentThread());
    if (!m_store)
        return;
    const std::optional<QString> now = currentText(*m_store, m_id);
    if (!now)
        return;
    if (const std::optional<QString> merged = carried(from, to, *now))
        save(*m_store, m_id, *merged, text(), nullptr);
}
