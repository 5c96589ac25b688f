/*
 * Splits the difference between an edit's two whole texts into added, completed, reopened, edited
 * and removed lines, and joins each group with line feeds for the note's change list.
 */
#include "AgentChange.h"

#include "notes/LineChanges.h"
#include "notes/NoteChange.h"

NoteChange AgentChange::asNoteChange() const
{
    const LineChanges lines(before, after);
    const QString feed(u'\n');
    NoteChange c;
    c.id = id;
    c.noteID = noteID;
    c.relPath = path;
    c.zone = NoteChange::agentZone;
    c.author = agent;
    c.at = at;
    c.added = lines.added.join(feed);
    c.completed = lines.completed.join(feed);
    c.reopened = lines.reopened.join(feed);
    c.edited = lines.edited.join(feed);
    c.removed = lines.removed.join(feed);
    return c;
}
