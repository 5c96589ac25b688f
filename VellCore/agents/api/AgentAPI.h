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

#include "agents/base/AgentContext.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentSessions.h"
#include "agents/records/AgentRecords.h"
#include "notes/Note.h"
#include "platform/Result.h"

// The agent API: one entry for every agent request (over the socket, from plug-ins, from agent
// views), the method table behind it, and the write gate the methods share; the note lookup and
// the records they answer with are its base's, which the views read too. Agent-facing failures are
// `Result` failures whose sentence the reply carries under "error". Main thread only: requests
// never overlap, which is what makes the per-request context below safe without locks.
class NoteStore;

class AgentAPI : public AgentRecords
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

    // A non-empty string parameter, else `missing "<key>"`.
    static Result<QString> requiredString(const QJsonObject &params, const QString &key);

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
