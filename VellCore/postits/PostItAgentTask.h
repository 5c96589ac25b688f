#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include "notes/NoteTask.h"

class Note;
class NoteStore;

// A to-do of a note assigned to a coding agent ("- [ ] @name do this"), as a post-it would show
// it: who has it, where it stands, its text without the mention and the lines indented under it.
// Also the three writes that ask an agent and answer it. Main thread only.
struct PostItAgentTask
{
    struct Status
    {
        enum Kind { working, needsYou, failed, waiting, done } kind = waiting;
        std::optional<QString> text; // working: the session's name; needsYou: the question; failed: the note
        friend bool operator==(const Status &, const Status &) = default;
    };

    // Who claimed which to-do: the session's display name by claim key (note id upper-case, "|",
    // to-do key); none when unclaimed. A claim whose session is gone answers an empty optional
    // inside: claimed, by nobody known.
    using Claims = std::function<std::optional<std::optional<QString>>(const QString &claimKey)>;

    int line = 0;
    QString key;
    QString agent;
    QString text;
    Status status;
    QStringList notes;

    const QString &id() const { return key; }
    friend bool operator==(const PostItAgentTask &, const PostItAgentTask &) = default;

    // The note's top-level assigned to-dos, in order; an unreadable text counts as empty.
    static QList<PostItAgentTask> all(const Note &note, const Claims &claims = {});
    static PostItAgentTask parse(const NoteTask &task, const Note &note, const QStringList &lines,
                                 const Claims &claims = {});
    static QStringList noteLines(const NoteTask &task, const QStringList &lines);

    // Appends "- [ ] @agent question" to the note; the new to-do's key, none when nothing was written.
    static std::optional<QString> askAgent(NoteStore &store, const QString &agent, const QString &question,
                                           const QUuid &noteID);
    // The answer's lines under the to-do, without bullets; false when the note, the to-do or its
    // text can't be had.
    static bool writeAgentAnswer(NoteStore &store, const QString &answer, const QString &taskKey, const QUuid &noteID);
    // The answer as one "- " line under the to-do.
    static void answerAgent(NoteStore &store, const QString &answer, const QString &taskKey, const QUuid &noteID);
    // Inserts the lines, one tab deeper than the to-do, after what is already indented under it,
    // and takes the to-do's reminder away.
    static QString insertingLines(const QStringList &lines, const NoteTask &task, const QString &text);
    static QString insertingAnswer(const QString &answer, const NoteTask &task, const QString &text);
};
