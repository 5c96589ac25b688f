/*
 * Turns key events on the text view into editor commands. The binding list is built once from the
 * shortcut table, then serves the lookup from keys to command, the reverse lookup to readable
 * keys, and the event filter on the view. A bound key meets the filter first as a shortcut
 * override, then as the key press that performs its command.
 */
#include "editor/EditorShortcuts.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "editor/MarkdownTextView.h"
#include "keys/ShortcutTable.h"

namespace {
constexpr Qt::KeyboardModifiers relevant = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
}

const QList<EditorShortcuts::Binding> &EditorShortcuts::bindings()
{
    // The editor's commands and their keys as the application's one shortcut table gives them.
    static const QList<Binding> table = [] {
        QList<Binding> list;
        for (const ShortcutTable::Row &row : ShortcutTable::rows()) {
            if (row.scope != ShortcutTable::Scope::editor || !row.name.endsWith(u':'))
                continue;
            for (const QString &keys : row.keys) {
                const QKeySequence sequence(keys, QKeySequence::PortableText);
                // Only the first chord of a sequence is bound; an empty sequence has none to read.
                if (!sequence.isEmpty())
                    list.append({sequence[0], row.name});
            }
        }
        return list;
    }();
    return table;
}

std::optional<EditorCommand> EditorShortcuts::commandFor(const QKeyEvent *event)
{
    int key = event->key();
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    // The mask drops the keypad flag, so Ctrl with the keypad's Enter compares equal to
    // Ctrl+Return.
    const QKeyCombination pressed(event->modifiers() & relevant, Qt::Key(key));
    for (const Binding &binding : bindings())
        if (binding.keys == pressed)
            return binding.command;
    return std::nullopt;
}

QString EditorShortcuts::keysFor(const EditorCommand &command)
{
    // With several keys for one command, the first in table order is shown.
    for (const Binding &binding : bindings())
        if (binding.command == command)
            return QKeySequence(binding.keys).toString(QKeySequence::NativeText);
    return {};
}

void EditorShortcuts::install(MarkdownTextView *view)
{
    view->installEventFilter(new EditorShortcuts(view));
}

EditorShortcuts::EditorShortcuts(MarkdownTextView *view) : QObject(view), m_view(view) { }

bool EditorShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const auto command = commandFor(key);
    if (!command)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting keeps the window's shortcuts from taking the key; it then arrives as a key press.
        event->accept();
        return true;
    }
    m_view->perform(*command);
    // Stops the event here, so the view doesn't also handle the key as typing.
    return true;
}
