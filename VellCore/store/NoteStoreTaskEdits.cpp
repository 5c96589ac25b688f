// Tag and to-do line edits of the note store, made by its part (TagAndTaskEdits).
#include "store/NoteStore.h"
#include "store/TagAndTaskEdits.h"

// The methods from here on do no work of their own: each hands its arguments unchanged to
// `m_edits` and passes back any result. The pointer is used without a null check, so the part must
// exist before the first call.
Result<void> NoteStore::renameTag(const QString &oldName, const QString &newName)
{
    return m_edits->renameTag(oldName, newName);
}

void NoteStore::deleteTag(const QString &name)
{
    m_edits->deleteTag(name);
}

void NoteStore::removeTag(const QString &name, const QSet<QUuid> &ids)
{
    m_edits->removeTag(name, ids);
}

// Passes the ids in the caller's order, duplicates included. The overload for a QSet has no
// duplicates and no fixed order.
Result<void> NoteStore::addTag(const QString &name, const QList<QUuid> &ids)
{
    return m_edits->addTag(name, ids);
}

Result<void> NoteStore::addTag(const QString &name, const QSet<QUuid> &ids)
{
    return m_edits->addTag(name, ids);
}

void NoteStore::toggleTask(const QUuid &id, int line, bool feedback)
{
    m_edits->toggleTask(id, line, feedback);
}

// The optional comes back untouched, so a caller has to be ready for an empty one.
std::optional<int> NoteStore::moveTask(const QUuid &id, int line, int to, TaskMove::Position position)
{
    return m_edits->moveTask(id, line, to, position);
}

bool NoteStore::shiftTask(const QUuid &id, int line, int by)
{
    return m_edits->shiftTask(id, line, by);
}

void NoteStore::setTaskMarkers(const QUuid &id, int line, const TaskMarkers::When &when,
                               const TaskMarkers::Stamp &remind, const TaskMarkers::Stamp &due,
                               const TaskMarkers::Repeat &every, const TaskMarkers::Stamp &snoozedFrom)
{
    m_edits->setTaskMarkers(id, line, when, remind, due, every, snoozedFrom);
}

bool NoteStore::appendTask(const QString &text, const QUuid &id)
{
    return m_edits->appendTask(text, id);
}
