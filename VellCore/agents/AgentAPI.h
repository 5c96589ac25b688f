#pragma once

#include <QByteArrayList>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "agents/AgentContext.h"
#include "agents/AgentEdits.h"
#include "agents/AgentSessions.h"
#include "notes/Note.h"
#include "platform/Result.h"

// The agent API: one entry for every agent request (over the socket, from plug-ins, from agent
// views), the method table behind it, and the note lookup, records and write gate the methods
// share. Agent-facing failures are `Result` failures whose sentence the reply carries under
// "error". Main thread only: requests never overlap, which is what makes the per-request context
// below safe without locks.
class NoteStore;

class AgentAPI
{
public:
    // The front editor's note and its selected text (none for an empty selection).
    using Context = std::function<std::pair<std::optional<QUuid>, std::optional<QString>>()>;

    // The names advertised to agents, in their order.
    static const QStringList &methods();

    // One request in, its reply envelope out: {"result": …} or {"error": "…"}. Never fails.
    static QJsonObject handle(const QJsonObject &request, std::optional<int> connection);
    // The same reply as compact JSON text, written out directly where that is much cheaper than
    // building it (the to-do lists of a large library). `id`, the request's own id as raw JSON
    // text, leads the envelope: put in front afterwards, it would move every byte of a long reply.
    static QByteArray handleText(const QJsonObject &request, std::optional<int> connection,
                                 const std::optional<QByteArray> &id = std::nullopt);
    // The same text in the pieces it is made of (joined, they are the reply): a long list kept
    // for the next request is handed out as it is kept.
    static QByteArrayList handlePieces(const QJsonObject &request, std::optional<int> connection,
                                       const std::optional<QByteArray> &id = std::nullopt);
    // The method of that name run on the params; the unknown-method failure for a name the table
    // doesn't hold.
    static Result<QJsonValue> dispatch(const AgentContext &context, const QString &method, const QJsonObject &params);

    static void setContext(Context provider);
    static const Context &context();

    // ---- The per-request context, set by `handle` ----
    static std::optional<int> requestConnection();
    static const QString &requestAgent();
    static const std::optional<QString> &requestSession();

    // What the store said went wrong during this request, the latest, as " (<reason>)" to follow a
    // sentence; empty when nothing did.
    static QString heldReason();

    // A non-empty string parameter, else `missing "<key>"`.
    static Result<QString> requiredString(const QJsonObject &params, const QString &key);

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

    // ---- Methods ----
    static QJsonObject ping(const AgentContext &context);
    static QJsonArray listNotes(const QJsonObject &params);
    static QJsonArray listNotes(const AgentContext &context, const QJsonObject &params);
    // The notes whose lower-cased title and text hold every word, in their order.
    static QList<const Note *> notesContaining(const NoteStore &store, const QList<const Note *> &notes,
                                               const QStringList &words);
    static QJsonObject currentNote(const AgentContext &context);
    static Result<QJsonObject> createNote(const AgentContext &context, const QJsonObject &params);
    static Result<QJsonObject> readNote(const AgentContext &context, const QJsonObject &params);
    static Result<QJsonObject> appendText(const AgentContext &context, const QJsonObject &params);
    static Result<QJsonObject> replaceText(const AgentContext &context, const QJsonObject &params);

    // ---- To-dos ----
    static Result<QJsonArray> listTodos(const AgentContext &context, const QJsonObject &params);
    // The same answer as compact JSON text, in pieces to be joined. A group's list is kept for the
    // next request and shared with the reply, so that it is written only once.
    static Result<QByteArrayList> todosText(const AgentContext &context, const QJsonObject &params);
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
        friend class AgentAPI;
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
    static Result<QJsonObject> addTodo(const AgentContext &context, const QJsonObject &params);
    static Result<QJsonObject> setTodoDone(const AgentContext &context, const QJsonObject &params, bool done);
    static Result<QJsonObject> todoDetail(const AgentContext &context, const QJsonObject &params);
    static Result<QJsonObject> setTodoState(const AgentContext &context, const QJsonObject &params);
    static QJsonArray myTodos(const AgentContext &context, const QJsonObject &params);

    // ---- Sessions and events ----
    static Result<QJsonObject> hello(const AgentContext &context, const QJsonObject &params);
    static QJsonObject hook(const AgentContext &context, const QJsonObject &params);
    static QJsonArray listSessions(const AgentContext &context);
    static QJsonObject sessionRecord(const AgentSessions::Session &session, const QList<AgentSessions::Claim> &claims);
    static Result<QJsonObject> events(const AgentContext &context, const QJsonObject &params);
    // "you (this session)" for the request's own session, else the claiming session's name.
    static QString claimedBy(const AgentSessions::Session &holder);

    // ---- Views and post-its ----
    static QJsonArray listViews(const AgentContext &context);
    // "create_view" and "update_view": validated, checked against the library, then saved.
    static Result<QJsonObject> saveView(const AgentContext &context, const QJsonObject &params, bool update);
    static Result<QJsonObject> pinView(const AgentContext &context, const QJsonObject &params, bool pin);
    static Result<QJsonObject> deleteView(const AgentContext &context, const QJsonObject &params);
    static Result<QJsonObject> showPostIt(const AgentContext &context, const QJsonObject &params);
    static Result<QJsonObject> hidePostIt(const AgentContext &context, const QJsonObject &params);

    // ---- The write gate ----
    static Result<void> checkVersion(const QJsonObject &params, const QString &text, const Note &note);
    static Result<QJsonObject> writeGate(const Note &note, const QString &text, const QString &newText);
    static Result<QJsonObject> writeGate(const AgentContext &context, const Note &note, const QString &text,
                                         const QString &newText);
    static int editedLine(const QString &text, const QString &newText);
    static Result<QString> appendEdit(const QJsonObject &params, const QString &text);
    static Result<QString> replaceEdit(const QJsonObject &params, const QString &text);

private:
    // The request's context set up (connection, agent, session, chat); returns the method.
    static QString begin(const QJsonObject &request, std::optional<int> connection);
    static QJsonObject paramsOf(const QJsonObject &request);

public:
    static inline const QString suggestedMessage = QStringLiteral(
        "Not changed yet: this folder is Suggest Only, so your edit waits in the note's Changes for the user to "
        "accept or reject. Read the note again to see what's in it.");
    static constexpr int defaultLimit = 50;
};
