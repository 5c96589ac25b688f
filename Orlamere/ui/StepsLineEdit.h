#pragma once

#include <QLineEdit>
#include <functional>

class QUndoStack;

// A one-line field whose Undo and Redo, once it has nothing of its own to take back, take the
// window's steps instead. An add field keeps the focus after adding, so Undo there undoes the add
// just made. The keys go the way the menu goes: a line edit takes Ctrl+Z before the menu's
// shortcut sees it, and would only undo its own typing.
class StepsLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    // Where the window's steps are; asked at each Undo, as the store holding them may change.
    void setSteps(std::function<QUndoStack *()> steps) { m_steps = std::move(steps); }
    // The steps that Undo (Redo) takes now: none while the field has typing of its own to take back.
    QUndoStack *undoSteps() const;
    QUndoStack *redoSteps() const;

public slots:
    void undo();
    void redo();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QUndoStack *steps() const { return m_steps ? m_steps() : nullptr; }

    std::function<QUndoStack *()> m_steps;
};
