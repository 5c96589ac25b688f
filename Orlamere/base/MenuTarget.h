#pragma once

#include <memory>

class QString;
class QUndoStack;

// What the menu bar asks of the main window's view, without knowing its panes: the window's own
// undo steps, and the commands that reach the note list or the note shown.
class MenuTarget
{
public:
    // False from the moment the view starts to go. Its widgets go after it, and the focus that
    // leaves each of them tells the menu bar, which must then ask the view nothing.
    std::shared_ptr<const bool> alive() const { return m_alive; }

    virtual QUndoStack *undoStack() = 0;
    // Editing commands for the Markdown editor; false when it doesn't have the keyboard.
    virtual bool performFormat(const QString &selector) = 0;
    // The find interface of the note shown: 1 shows it, 2 finds the next match, 3 the previous.
    virtual void findInNote(int action) = 0;
    virtual void markAll() = 0;

protected:
    ~MenuTarget() { *m_alive = false; }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
