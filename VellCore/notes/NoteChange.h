#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// One author's changes to the lines of one note over a short span: the line keys (LineChanges)
// they added, ticked off, unticked, edited and removed, each list joined with line feeds. People's
// changes are rows kept by sync; an agent's edit is shown in the same form with the zone "agent"
// and the agent's name as author.
struct NoteChange
{
    std::optional<qint64> id;
    QUuid noteID;
    QString relPath;
    QString zone;
    QString author;
    QDateTime at;
    QString added;
    QString completed;
    QString reopened;
    QString edited;
    QString removed;
    bool mine = false;

    static inline const QString agentZone = QStringLiteral("agent");
    bool isAgent() const { return zone == agentZone; }

    QStringList addedLines() const { return split(added); }
    QStringList completedLines() const { return split(completed); }
    QStringList reopenedLines() const { return split(reopened); }
    QStringList editedLines() const { return split(edited); }
    QStringList removedLines() const { return split(removed); }

    bool isEmpty() const
    {
        return added.isEmpty() && completed.isEmpty() && reopened.isEmpty() && edited.isEmpty() && removed.isEmpty();
    }
    // One sentence: "added Milk and Eggs, ticked off Bread, removed 5 lines"; empty for no lines.
    QString summary() const;

    friend bool operator==(const NoteChange &, const NoteChange &) = default;

private:
    // An empty field is no line at all, not one empty line.
    static QStringList split(const QString &field) { return field.isEmpty() ? QStringList() : field.split(u'\n'); }
};
