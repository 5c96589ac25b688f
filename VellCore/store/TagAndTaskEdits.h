#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include "notes/TaskMarkers.h"
#include "notes/TaskMove.h"
#include "platform/Result.h"

class Note;
class NoteStore;
class TypingHandOver;

// The tag and to-do line edits, a part of the note store: each reads the note's current text,
// rewrites it (NoteTextEdits) and hands it to the store's updateText. Locked notes are never
// rewritten: their stored text is the sealed form. See the store's functions of the same names.
class TagAndTaskEdits
{
public:
    // What the part reaches of the store beyond its public face: its notes as held, and the text
    // being typed, taken before a note's text is read to be rewritten.
    struct Store
    {
        NoteStore &face;
        const QList<Note> &notes;
        const TypingHandOver &typed;
    };

    explicit TagAndTaskEdits(Store store) : m_store(store) { }

    Result<void> renameTag(const QString &oldName, const QString &newName);
    void deleteTag(const QString &name);
    void removeTag(const QString &name, const QSet<QUuid> &ids);
    Result<void> addTag(const QString &name, const QList<QUuid> &ids);
    Result<void> addTag(const QString &name, const QSet<QUuid> &ids);
    void toggleTask(const QUuid &id, int line, bool feedback);
    std::optional<int> moveTask(const QUuid &id, int line, int to, TaskMove::Position position);
    bool shiftTask(const QUuid &id, int line, int by);
    void setTaskMarkers(const QUuid &id, int line, const TaskMarkers::When &when, const TaskMarkers::Stamp &remind,
                        const TaskMarkers::Stamp &due, const TaskMarkers::Repeat &every,
                        const TaskMarkers::Stamp &snoozedFrom);
    bool appendTask(const QString &text, const QUuid &id);

private:
    std::optional<QString> currentText(const QUuid &id) const;
    void rewriteTag(const QString &oldName, const QString &newName, const std::optional<QSet<QUuid>> &ids);
    void stripTag(const QString &name, const std::optional<QSet<QUuid>> &ids);
    void editTagFamily(const QString &family, const std::optional<QSet<QUuid>> &ids,
                       const std::function<QString(const QString &tag)> &replacement);
    void editLines(const QUuid &id, const std::function<std::optional<QStringList>(QStringList)> &edit);

    Store m_store;
};
