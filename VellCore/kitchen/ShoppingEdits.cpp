#include "kitchen/ShoppingEdits.h"

#include <QPointer>
#include <QThread>
#include <QUndoCommand>
#include <QUndoStack>
#include <cstdlib>

#include "kitchen/KitchenText.h"
#include "notes/Note.h"
#include "notes/TaskMove.h"
#include "platform/IcuPattern.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"
#include "store/NoteTextEdits.h"

namespace {

const IcuPattern &itemPrefix()
{
    static const IcuPattern p(u"^[ \\t]*[-*+] \\[[ xX]\\] ?");
    return p;
}

// The text a step leads to from `from`, carried over onto whatever the note holds now. A step
// changes one run of lines; that run is found again in the current text (beside a line it stood
// beside, the nearest such place to where it was) and changed there, so lines that others wrote
// meanwhile stay. None when the run can't be found: the note is then left as it is.
std::optional<QString> carried(const QString &from, const QString &to, const QString &now)
{
    if (now == from)
        return to;
    const QStringList f = from.split(u'\n'), t = to.split(u'\n');
    qsizetype p = 0;
    while (p < f.size() && p < t.size() && f[p] == t[p])
        ++p;
    qsizetype s = 0;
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

// The note's lines, when it has a line `line`.
std::optional<QStringList> linesOf(const NoteStore &store, const QUuid &id, int line)
{
    const std::optional<QString> current = ShoppingEdits::currentText(store, id);
    if (!current)
        return std::nullopt;
    QStringList lines = current->split(u'\n');
    if (line < 0 || line >= lines.size())
        return std::nullopt;
    return lines;
}

// The line with the lines indented under it.
void removeBlock(QStringList &lines, int line)
{
    const TaskMove::Block block = TaskMove::block(lines, line);
    lines.remove(block.lower, block.count());
}

// Pushed after the edit happened: its first redo does nothing.
class ShoppingStep : public QUndoCommand
{
public:
    ShoppingStep(NoteStore &store, const QUuid &id, QString before, QString after, const QString &name)
        : QUndoCommand(name)
        , m_store(&store)
        , m_id(id)
        , m_before(std::move(before))
        , m_after(std::move(after))
    { }

    void undo() override { apply(m_after, m_before); }
    void redo() override
    {
        if (m_first) {
            m_first = false;
            return;
        }
        apply(m_before, m_after);
    }

private:
    void apply(const QString &from, const QString &to)
    {
        Q_ASSERT(m_store.isNull() || m_store->thread() == QThread::currentThread());
        if (!m_store)
            return;
        const std::optional<QString> now = ShoppingEdits::currentText(*m_store, m_id);
        if (!now)
            return;
        if (const std::optional<QString> merged = carried(from, to, *now))
            ShoppingEdits::setText(*m_store, m_id, *merged, text(), nullptr);
    }

    QPointer<NoteStore> m_store;
    QUuid m_id;
    QString m_before;
    QString m_after;
    bool m_first = true;
};

} // namespace

std::optional<QString> ShoppingEdits::currentText(const NoteStore &store, const QUuid &id)
{
    const std::optional<Note> note = store.note(id);
    if (!note)
        return std::nullopt;
    return note->loadText(true);
}

void ShoppingEdits::setText(NoteStore &store, const QUuid &id, const QString &text, const QString &undoName,
                            QUndoStack *undo)
{
    const std::optional<QString> before = currentText(store, id);
    if (!before || *before == text)
        return;
    if (!store.updateText(id, text, true))
        return;
    if (undo)
        undo->push(new ShoppingStep(store, id, *before, text, undoName));
}

void ShoppingEdits::appendItems(NoteStore &store, const QStringList &items, const QUuid &id, QUndoStack *undo)
{
    if (items.isEmpty())
        return;
    const std::optional<QString> current = currentText(store, id);
    if (!current)
        return;
    QString text = *current;
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    QStringList lines;
    for (const QString &item : items)
        lines.append(QStringLiteral("- [ ] ") + KitchenText::trimmed(item));
    text += lines.join(u'\n');
    setText(store, id, text, items.size() == 1 ? addItem : addItems, undo);
}

void ShoppingEdits::removeDoneItems(NoteStore &store, const QUuid &id, QUndoStack *undo)
{
    const std::optional<Note> note = store.note(id);
    const std::optional<QString> current = currentText(store, id);
    if (!note || !current)
        return;
    QStringList lines = current->split(u'\n');
    const QList<NoteTask> &tasks = note->tasks();
    for (auto t = tasks.crbegin(); t != tasks.crend(); ++t) {
        if (!t->done || t->line < 0 || t->line >= lines.size())
            continue;
        removeBlock(lines, t->line);
    }
    setText(store, id, lines.join(u'\n'), clearCart, undo);
}

void ShoppingEdits::removeItem(NoteStore &store, const QUuid &id, int line, QUndoStack *undo)
{
    std::optional<QStringList> lines = linesOf(store, id, line);
    if (!lines)
        return;
    removeBlock(*lines, line);
    setText(store, id, lines->join(u'\n'), deleteItem, undo);
}

void ShoppingEdits::toggleItem(NoteStore &store, const QUuid &id, int line, QUndoStack *undo)
{
    const std::optional<QString> current = currentText(store, id);
    if (!current)
        return;
    const auto toggled = NoteTextEdits::toggledTask(*current, line);
    if (!toggled)
        return;
    if (toggled->second)
        CompletionFeedback::done();
    setText(store, id, toggled->first, toggled->second ? putInCart : putBack, undo);
}

void ShoppingEdits::renameItem(NoteStore &store, const QUuid &id, int line, const QString &from, const QString &to,
                               QUndoStack *undo)
{
    const QString renamed = KitchenText::trimmed(to);
    if (renamed == from)
        return;
    if (renamed.isEmpty()) {
        removeItem(store, id, line, undo);
        return;
    }
    std::optional<QStringList> found = linesOf(store, id, line);
    if (!found)
        return;
    QStringList &lines = *found;
    const QList<IcuPattern::Match> prefix = itemPrefix().matches(lines[line]);
    if (prefix.isEmpty())
        return;
    const qsizetype end = prefix.first().range().length;
    QString rest = lines[line].mid(end);
    const qsizetype at = from.isEmpty() ? -1 : rest.indexOf(from);
    if (at >= 0)
        rest.replace(at, from.size(), renamed);
    else
        rest = renamed;
    lines[line] = lines[line].left(end) + rest;
    setText(store, id, lines.join(u'\n'), editItem, undo);
}

std::optional<int> ShoppingEdits::locate(const NoteStore &store, const QUuid &id, int line, const QString &taskText)
{
    const std::optional<Note> note = store.note(id);
    if (!note)
        return std::nullopt;
    std::optional<int> best;
    for (const NoteTask &task : note->tasks()) {
        if (task.text() != taskText)
            continue;
        if (!best || std::abs(task.line - line) < std::abs(*best - line))
            best = task.line;
    }
    return best;
}
