#pragma once

#include <QKeyCombination>
#include <QList>
#include <QString>
#include <optional>

class Note;
class NoteStore;

// One thing the command bar can do to a note, with the key that does it while the note is the
// bar's target.
struct NoteAction
{
    QString title;
    QString symbol;
    QString command; // handed to the bar's owner ("open" the bar handles itself)
    QString shortcut; // display text
    std::optional<QKeyCombination> key; // none for "Open", which only Return chooses

    // The actions offered for the note now, in order.
    static QList<NoteAction> all(const Note &note, NoteStore &store);
    // The action whose key is exactly this press (shift, control, alt and meta compared; other
    // modifiers ignored); none when no action has it.
    static std::optional<NoteAction> matching(QKeyCombination pressed, const Note &note, NoteStore &store);
    // The press as the table writes it: only the four modifiers, letters in their upper-case key.
    static QKeyCombination normalized(QKeyCombination pressed);
};
