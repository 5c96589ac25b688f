#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "agents/base/AgentContext.h"
#include "agents/base/AgentEdits.h"
#include "notes/Note.h"
#include "platform/Result.h"

class NoteStore;

// The library as agents are answered about it: the notes they may see and how a reference names
// one, the folders they write, the note and to-do records, and every to-do the "todos" method
// lists in its every mode. The agent methods answer with these, and the views build their boards
// and pages from them, so that a board shows what an agent asking is told. The agent API is made
// on it (`AgentAPI` derives from it). Main thread only, as the agent API is.
class AgentRecords
{
public:
    // ---- Note lookup ----
    // Notes agents may see: not trashed, not locked, not waiting to download, not in a hidden folder.
    // In place in the store's list: valid until the store's notes change.
    static QList<const Note *> visibleNoteRefs();
    static QList<const Note *> visibleNoteRefs(const NoteStore &store);
    static Result<Note> resolveNote(const QString &reference);
    static Result<Note> resolveNote(const NoteStore &store, const QString &reference);
    static Result<QString> noteText(const Note &note);
    // The folder path, "/" and the title; the title alone at the top level.
    static QString notePath(const Note &note);
    // Names as references compare them: lower-cased and composed, and a note's name against a key
    // made so.
    static QString canonicalLower(const QString &text);
    static bool sameName(QStringView name, QStringView key);

    // ---- Records ----
    static QJsonObject noteRecord(const Note &note);
    static QJsonObject todoRecord(const Note &note, const NoteTask &task);
    // The same, with the note's path and id text written once for all its to-dos.
    static QJsonObject todoRecord(const QString &notePath, const QString &noteID, const NoteTask &task);
    static std::optional<QString> taskDetails(const NoteTask &task, const QString &text);
    // ISO 8601 in the user's time zone, whole seconds, "Z" for a zero offset.
    static QString isoDate(const QDateTime &moment);

    // ---- Folders ----
    static std::optional<QString> existingFolder(NoteStore &store, const QString &path);
    static Result<QString> resolveFolder(const QString &path);
    static Result<QString> resolveFolder(NoteStore &store, const QString &path);
    static Result<QString> makeFolder(NoteStore &store, const QString &path);

    // A non-empty string parameter; none when it is missing, empty or not a string.
    static std::optional<QString> nonEmptyString(const QJsonObject &params, const QString &key);

    // What the store said went wrong during this request, the latest, as " (<reason>)" to follow a
    // sentence; empty when nothing did.
    static QString heldReason();
    // Points `heldReason` at the messages the running request's holder keeps (none after it);
    // returns the ones it pointed at before, for the holder to put back.
    static const QStringList *holdMessages(const QStringList *messages);

    // ---- Every to-do ----
    // What "todos" takes in its every mode: the notes and to-dos it lists, a note's visit recorded.
    struct EveryTodos
    {
        std::optional<QString> folder; // resolved, lower-cased; its subfolders count too
        std::optional<QUuid> note;
        bool withDone = true;
        bool sections = false;
        std::optional<QString> state;
        bool takes(const Note &note) const;
        bool takes(const NoteTask &task) const;
    };
    static Result<EveryTodos> everyTodos(const AgentContext &context, const QJsonObject &params);
    // One to-do the every mode lists, with the way to its record; what its note's records share
    // is written once, when the first of them is made. Valid until the library changes.
    class EveryTodo
    {
    public:
        const Note &note() const { return *m_note; }
        const NoteTask &task() const { return *m_task; }
        QJsonObject record() const;

    private:
        friend class AgentRecords;
        struct Shared;
        const Note *m_note = nullptr;
        const NoteTask *m_task = nullptr;
        std::shared_ptr<Shared> m_shared;
    };
    // The every mode of "todos" itself: each to-do it lists, in its answer's order. Its answer is
    // every one's record; a board reads the same to-dos and makes records only for its cards, so
    // it shows what an agent asking "todos" is answered. An error sentence when the request fails.
    static std::optional<QString> forEveryTodo(const QJsonObject &params,
                                               const std::function<void(const EveryTodo &)> &take);
    static std::optional<QString> forEveryTodo(const AgentContext &context, const QJsonObject &params,
                                               const std::function<void(const EveryTodo &)> &take);
    // The agents at work on a to-do, at most four: the claiming session's, then those whose edits
    // touched it.
    static QJsonArray agentsOn(const Note &note, const NoteTask &task);
    // The title of the heading a line sits under.
    static std::optional<QString> headingAbove(const QList<AgentEdits::Section> &headings, int line);
};
