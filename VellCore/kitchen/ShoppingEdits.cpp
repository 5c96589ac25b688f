/*
 * Turns shopping-list actions into whole-text replacements of a note. An edit loads the current
 * text through `currentText`, changes it as a string or as a list of lines, and hands the result
 * with an undo name to `setText`, the one place that writes. Line numbers count from 0 in the text
 * split at newlines and are checked against that text before use. They hold only for the text they
 * were taken from, so a caller that kept one while the note may have changed asks `locate` first.
 */
#include "kitchen/ShoppingEdits.h"

#include "kitchen/KitchenText.h"
#include "notes/MarkdownGrammar.h"
#include "notes/Note.h"
#include "notes/TaskMove.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"
#include "store/NoteTextEdits.h"
#include "store/TextStep.h"

namespace {

// Where an item's text begins: after its to-do box and one space, when there is one.
std::optional<qsizetype> itemTextStart(QStringView line)
{
    const std::optional<MarkdownGrammar::Todo> todo = MarkdownGrammar::readTodo(line);
    if (!todo)
        return std::nullopt;
    // The size check comes first because a line may end right at its box, leaving no character to
    // look at. When the box of "- [ ] milk" ends at index 5, the space there moves the start to 6.
    return todo->end() + (todo->end() < line.size() && line[todo->end()] == u' ' ? 1 : 0);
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

} // namespace

std::optional<QString> ShoppingEdits::currentText(const NoteStore &store, const QUuid &id)
{
    const std::optional<Note> note = store.note(id);
    if (!note)
        return std::nullopt;
    return note->loadText(true);
}

bool ShoppingEdits::setText(NoteStore &store, const QUuid &id, const QString &text, const QString &undoName,
                            QUndoStack *undo)
{
    return TextStep::save(store, id, text, undoName, undo);
}

bool ShoppingEdits::appendItems(NoteStore &store, const QStringList &items, const QUuid &id, QUndoStack *undo)
{
    // Nothing to add counts as success and leaves no undo step, even when the note is missing.
    if (items.isEmpty())
        return true;
    const std::optional<QString> current = currentText(store, id);
    if (!current)
        return false;
    QString text = *current;
    // Keeps the first new item from running into an unfinished last line. An empty text gets no
    // newline, so the list doesn't start with a blank line.
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    QStringList lines;
    for (const QString &item : items)
        lines.append(MarkdownGrammar::newTodoPrefix + KitchenText::trimmed(item));
    text += lines.join(u'\n');
    return setText(store, id, text, items.size() == 1 ? addItem : addItems, undo);
}

void ShoppingEdits::removeDoneItems(NoteStore &store, const QUuid &id, QUndoStack *undo)
{
    const std::optional<Note> note = store.note(id);
    const std::optional<QString> current = currentText(store, id);
    if (!note || !current)
        return;
    QStringList lines = current->split(u'\n');
    const QList<NoteTask> &tasks = note->tasks();
    // Goes from the last task back, so that cutting a block doesn't shift the line numbers of the
    // tasks above it. When a ticked item stands indented under another ticked one, it goes first
    // and the outer block is then measured on the shortened list.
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
    // `second` tells whether the item is ticked after the change; it decides both the feedback and
    // the name of the undo step.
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
    // Clearing the name deletes the item with its indented lines, and the undo step is then named
    // as a deletion.
    if (renamed.isEmpty()) {
        removeItem(store, id, line, undo);
        return;
    }
    std::optional<QStringList> found = linesOf(store, id, line);
    if (!found)
        return;
    QStringList &lines = *found;
    const std::optional<qsizetype> start = itemTextStart(lines[line]);
    if (!start)
        return;
    const qsizetype end = *start;
    QString rest = lines[line].mid(end);
    // An empty `from` would be found at 0 and put the new name in front of the old text, so it
    // counts as not found. Otherwise only the first match changes and the rest of the line stays:
    // "eggs" to "brown eggs" makes "2 eggs (large)" into "2 brown eggs (large)". Without a match
    // the new name replaces everything after the box.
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
