#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

struct NoteChange;

// One agent edit of a note as the change log keeps it: the whole text before and after, who made
// it, and where it stands (applied, waiting as a suggestion, rejected or undone).
struct AgentChange
{
    std::optional<qint64> id;
    QUuid noteID;
    QString path; // the note's file path, or its upper-case UUID when it has no file
    QString agent;
    std::optional<QString> session;
    QDateTime at;
    QString before;
    QString after;
    bool undone = false;
    bool pending = false;
    bool rejected = false;

    bool isApplied() const { return !undone && !pending && !rejected; }
    // The edit as the note's Changes show it: its lines from the texts before and after, by the
    // agent, in the zone "agent"; never stored.
    NoteChange asNoteChange() const;
    // A note's id as the log and agents write it: upper case, without braces.
    static QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
    friend bool operator==(const AgentChange &, const AgentChange &) = default;
};
