#pragma once

#include <QString>

#include "editor/EditorCommand.h"

class QUndoStack;

// The note editor as the panes, the menus and the keys see it: the commands it runs and its undo
// steps, without the text widget's header and the Markdown machinery behind it.
class NoteEditor
{
public:
    // The editor with the keyboard; none when another widget has it.
    static NoteEditor *focused();
    // A command's name as the menus and its undo step show it ("Bold"); empty for one it doesn't know.
    static QString commandTitle(const EditorCommand &command);

    // Runs a formatting command ("qBold:", "qTodo:" …) and keeps the caret in sight; false for one
    // it doesn't know.
    virtual bool perform(const EditorCommand &command) = 0;
    // The editor's own undo steps, apart from the window's.
    virtual QUndoStack *undoStack() const = 0;

protected:
    ~NoteEditor() = default;
};
