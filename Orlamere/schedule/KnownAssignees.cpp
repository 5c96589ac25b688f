/*
 * Gathers the lower-cased assignees from the to-dos of notes that are neither archived nor
 * trashed, and keeps them in function statics between calls.
 */
#include "schedule/KnownAssignees.h"

#include <QDateTime>

#include "platform/TextCase.h"
#include "store/NoteStore.h"

QStringList knownAssignees(const NoteStore &store)
{
    static constexpr int lifetimeSecs = 60;
    static QDateTime gathered;
    static QStringList names;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // After 59 seconds the kept names are returned, after 60 they are gathered again. An empty
    // result is kept too.
    if (gathered.isValid() && gathered.secsTo(now) < lifetimeSecs)
        return names;
    QStringList found;
    for (const Note &note : store.notes()) {
        if (note.archived() || note.trashed())
            continue;
        for (const NoteTask &task : note.tasks())
            if (task.assignee)
                found << TextCase::lower(*task.assignee);
    }
    found.sort();
    found.removeDuplicates();
    names = found;
    gathered = now;
    return names;
}
