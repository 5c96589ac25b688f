/*
 * Answers NoteEditor's static calls through MarkdownTextView; with no focus widget at all, the
 * cast also gives null.
 */
#include "editor/NoteEditor.h"

#include <QApplication>

#include "editor/MarkdownTextView.h"

NoteEditor *NoteEditor::focused()
{
    return qobject_cast<MarkdownTextView *>(QApplication::focusWidget());
}

QString NoteEditor::commandTitle(const EditorCommand &command)
{
    return MarkdownTextView::commandTitle(command);
}
