#pragma once

#include <QPointer>
#include <QString>
#include <QUndoCommand>
#include <QUuid>
#include <optional>

class NoteStore;
class QUndoStack;

// A whole new text of a note, handed to the store's ordinary text update, as one named undo step.
// Edits from outside the editor (shopping-list rows, the gestures on agent views) end with it, so
// saving, sync and the to-do model follow as for any edit. Main thread.
//
// Undo and redo put back only what the step changed: a line that an agent, sync or the editor
// wrote to the note meanwhile stays (the step's two texts are carried over onto the note's current
// one), and a step that no longer finds its lines leaves the note as it is.
class TextStep : public QUndoCommand
{
public:
    // The note's text becomes `text`; with a stack, that is one step named `name`. False when the
    // store refused the text (a missing note, an unreadable text, a file changed outside): nothing
    // is pushed then. A text the note already holds changes nothing, pushes nothing and is true.
    static bool save(NoteStore &store, const QUuid &id, const QString &text, const QString &name, QUndoStack *undo);

    // The text a step from `from` to `to` leads to when the note now holds `now`: the run of lines
    // the step changed, found again beside a line it stood beside (the nearest such place to where
    // it was) and changed there. None when the run can't be found.
    static std::optional<QString> carried(const QString &from, const QString &to, const QString &now);

    void undo() override;
    // Pushed after the edit happened: the first redo does nothing.
    void redo() override;

private:
    TextStep(NoteStore &store, const QUuid &id, QString before, QString after, const QString &name);
    void apply(const QString &from, const QString &to);

    QPointer<NoteStore> m_store;
    QUuid m_id;
    QString m_before;
    QString m_after;
    bool m_first = true;
};
