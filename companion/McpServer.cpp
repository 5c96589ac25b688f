#include "McpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "LineReader.h"

#include <cstdio>

#include <unistd.h>

namespace {

QJsonObject schema(const QJsonObject &properties, const QStringList &required = {})
{
    QJsonObject out{{QStringLiteral("type"), QStringLiteral("object")},
                    {QStringLiteral("properties"), properties},
                    {QStringLiteral("additionalProperties"), false}};
    if (!required.isEmpty())
        out.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    return out;
}

QJsonObject property(const char *type, const char *description)
{
    return {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("description"), QLatin1String(description)}};
}

QJsonObject tool(const char *name, const char *description, const QJsonObject &inputSchema, bool readOnly)
{
    return {{QStringLiteral("name"), QLatin1String(name)},
            {QStringLiteral("description"), QLatin1String(description)},
            {QStringLiteral("inputSchema"), inputSchema},
            {QStringLiteral("annotations"), QJsonObject{{QStringLiteral("readOnlyHint"), readOnly}}}};
}

const char *const noteDescription = "the note: its id, its path (folder/title), its file name or its title; "
                                    "case and a trailing .md don't matter";
const char *const versionDescription = "the \"version\" from your last read; the write is refused when the note "
                                       "changed since, so you never overwrite the user's edits";

QJsonObject todoProperty()
{
    return property("string", "the to-do's text, or its line number");
}

// The tools that tick or untick one to-do name it the same way.
QJsonObject oneTodoSchema()
{
    return schema({{"note", property("string", noteDescription)},
                   {"todo", todoProperty()},
                   {"line", property("integer", "the to-do's line number")},
                   {"version", property("string", versionDescription)}},
                  {"note"});
}

QJsonObject viewProperty()
{
    return property("object",
                    "the view as JSON: schema, apiVersion, title, kind, groupBy and source, or blocks "
                    "for a page; description (ui_catalog)");
}

// Pinning and unpinning name the view and the place alike.
QJsonObject pinSchema()
{
    return schema({{"id", property("string", "the view's id (list_views)")},
                   {"note", property("string", "the note, or \"today\" for the Today list")}},
                  {"id", "note"});
}

QJsonObject rpcError(const QJsonValue &id, int code, const QString &message)
{
    return {
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QJsonObject rpcResult(const QJsonValue &id, const QJsonObject &result)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("result"), result}};
}

QJsonObject toolText(const QString &text, bool isError)
{
    return {{QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
            {QStringLiteral("isError"), isError}};
}

} // namespace

const QStringList &McpServer::protocolVersions()
{
    static const QStringList versions
        = {QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
    return versions;
}

const QJsonArray &McpServer::tools()
{
    static const QJsonArray list = {
        tool("ping", "Check that Tobu is running. Tells the open library and how many notes you can see.", schema({}),
             true),
        tool("notes",
             "List the user's notes, newest first, or search them: every word of \"query\" must appear in the "
             "title or text. Each note comes with its id, title, folder, path, last change, to-do counts and, "
             "when you may not change it freely, its access.",
             schema({{"query", property("string", "words to look for, without regard to case")},
                     {"folder",
                      property("string",
                               "only notes in this folder and its subfolders; \"/\" for the "
                               "top level only")},
                     {"archived", property("boolean", "include archived notes")},
                     {"limit", property("integer", "at most this many notes (default 50)")}}),
             true),
        tool("read",
             "Read a note's whole Markdown text, with its \"version\". Pass the version back when you change the "
             "note.",
             schema({{"note", property("string", noteDescription)}}, {"note"}), true),
        tool("append",
             "Add text at the end of a note, or at the end of the section under a heading. In a Suggest Only "
             "folder the edit waits for the user to accept it.",
             schema({{"note", property("string", noteDescription)},
                     {"text", property("string", "the Markdown to add")},
                     {"under", property("string", "a heading of the note; the text goes at the end of its section")},
                     {"version", property("string", versionDescription)}},
                    {"note", "text"}),
             false),
        tool("replace",
             "Replace one passage of a note: \"old\" must occur exactly once (include enough around it). In a "
             "Suggest Only folder the edit waits for the user to accept it.",
             schema({{"note", property("string", noteDescription)},
                     {"old", property("string", "the exact text to replace")},
                     {"new", property("string", "what takes its place; empty removes it")},
                     {"version", property("string", versionDescription)}},
                    {"note", "old"}),
             false),
        tool("create_note", "Create a note with a title, in a folder (made when missing), with optional text.",
             schema({{"title", property("string", "the note's title; it becomes its first heading")},
                     {"folder", property("string", "a folder path, or the end of one (\"Work\" for \"Clients/Work\")")},
                     {"text", property("string", "Markdown to put under the title")}},
                    {"title"}),
             false),
        tool("current", "The note the user has open in Tobu, with the text they selected, or {\"open\": false}.",
             schema({}), true),
        tool("todos",
             "List to-dos. By default the user's Today list; \"list\" picks another (today, evening, upcoming, "
             "someday, anytime, all, logbook), \"note\" one note's. With \"every\": true, every to-do of the "
             "notes you can see, with who works on it, narrowed by folder, note, done and state.",
             schema({{"every", property("boolean", "every to-do, with sessions and recent agents")},
                     {"note", property("string", noteDescription)},
                     {"list", property("string", "today, evening, upcoming, someday, anytime, all or logbook")},
                     {"limit", property("integer", "at most this many done to-dos (logbook, default 50)")},
                     {"done", property("boolean", "include done to-dos")},
                     {"folder", property("string", "every mode: only this folder and its subfolders")},
                     {"sections", property("boolean", "every mode: add the heading each to-do sits under")},
                     {"state", property("string", "every mode: only to-dos marked working, blocked or failed")}}),
             true),
        tool("add_todo",
             "Add a to-do to a note (at its end, or under a heading), or to the Inbox when no note is given. "
             "Words like \"tomorrow at 10\" become its date.",
             schema({{"text", property("string", "what to do")},
                     {"note", property("string", noteDescription)},
                     {"under", property("string", "a heading of the note")},
                     {"version", property("string", versionDescription)}},
                    {"text"}),
             false),
        tool("complete_todo", "Tick a to-do off; its agent marker and your claim on it go with it.", oneTodoSchema(),
             false),
        tool("reopen_todo", "Untick a done to-do.", oneTodoSchema(), false),
        tool("todo", "One to-do with the lines under it and who, if anyone, works on it.",
             schema({{"note", property("string", noteDescription)}, {"todo", todoProperty()}}, {"note", "todo"}), true),
        tool("set_todo_state",
             "Show the user how you are doing with a to-do: \"working\" claims it for your session, \"blocked\" "
             "asks the user the question in \"message\" (they get a reminder), \"failed\" says why you gave up, "
             "\"none\" clears the marker.",
             schema({{"note", property("string", noteDescription)},
                     {"todo", todoProperty()},
                     {"state", property("string", "working, blocked, failed or none")},
                     {"message", property("string", "blocked: your question for the user; failed: the reason")},
                     {"take_over", property("boolean", "take the to-do from another session working on it")},
                     {"version", property("string", versionDescription)}},
                    {"note", "todo", "state"}),
             false),
        tool("my_todos", "The open to-dos assigned to you (\"@yourname\" at the start of a to-do), with their details.",
             schema({{"agent", property("string", "whose to-dos; yours when left out")},
                     {"include_claimed", property("boolean", "also those another session is working on")}}),
             true),
        tool("hello",
             "Name your session, so the user sees who works on what; your claimed to-dos come back to the same "
             "name after Tobu restarts.",
             schema({{"name", property("string", "a short name for what you are doing")},
                     {"project", property("string", "the project you work in")}}),
             false),
        tool("sessions", "The agent sessions at work now, with their status, activity and the to-dos they work on.",
             schema({}), true),
        tool("events",
             "What happened since the event number you saw last: to-dos added, assigned, ticked or reopened, "
             "notes changed, sessions changing status. Pass the \"latest\" you got back next time.",
             schema({{"since", property("integer", "the last event number you saw; 0 for all kept events")},
                     {"types",
                      QJsonObject{
                          {QStringLiteral("type"), QStringLiteral("array")},
                          {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
                          {QStringLiteral("description"), QStringLiteral("only these event types")}}},
                     {"note", property("string", noteDescription)},
                     {"folder", property("string", "only notes in this folder and below")},
                     {"mine", property("boolean", "only events about to-dos assigned to you")},
                     {"include_own", property("boolean", "also the changes you made yourself")}}),
             true),
        tool("ui_catalog",
             "How to describe a view of the user's to-dos and notes for Tobu to draw: the kinds (board, list, "
             "summary, page), the blocks of a page, the groupings, the to-do query, the limits and two complete "
             "examples.",
             schema({}), true),
        tool("list_views", "The views saved in the open library, by title: each one's id, title, kind and content.",
             schema({}), true),
        tool("create_view",
             "Save a new view (see ui_catalog). It is tried against the library first: a query or a note that "
             "doesn't work is refused with the reason. The user finds it in the sidebar under Views.",
             schema({{"view", viewProperty()}}, {"view"}), false),
        tool("update_view", "Change a saved view. The keys you leave out keep their saved values; its pins stay.",
             schema({{"id", property("string", "the view's id (list_views)")}, {"view", viewProperty()}},
                    {"id", "view"}),
             false),
        tool("delete_view", "Delete a saved view.",
             schema({{"id", property("string", "the view's id (list_views)")}}, {"id"}), false),
        tool("pin_view", "Show a view above a note, or on the user's Today list.", pinSchema(), false),
        tool("unpin_view", "Take a view away from a note, or from the Today list.", pinSchema(), false),
        tool("show_postit",
             "Put a note on the user's screen as a post-it, or make a new post-it note holding your text.",
             schema({{"note", property("string", noteDescription)},
                     {"text", property("string", "the text of a new post-it note, when no note is given")},
                     {"color", property("string", "yellow, pink, blue, green, purple or graphite")}}),
             false),
        tool("hide_postit", "Take a note's post-it off the screen.",
             schema({{"note", property("string", noteDescription)}}, {"note"}), false),
    };
    return list;
}

QJsonObject McpServer::greeting()
{
    return {{QStringLiteral("project"), QFileInfo(QDir::currentPath()).fileName()},
            {QStringLiteral("pid"), qint64(getppid())}};
}

int McpServer::run()
{
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    LineReader in(STDIN_FILENO, maxLine);
    // Until the client closes standard input: the session is over then.
    while (const std::optional<LineReader::Line> line = in.next()) {
        std::optional<QJsonObject> reply;
        if (line->tooLong) {
            reply = rpcError(QJsonValue::Null, -32600,
                             QStringLiteral("the message is longer than %1 MiB").arg(maxLine / (1024 * 1024)));
        } else {
            if (line->bytes.trimmed().isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line->bytes, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                reply = rpcError(QJsonValue::Null, -32700, QStringLiteral("not a JSON-RPC message"));
            else
                reply = handle(document.object());
        }
        if (reply) {
            out.write(QJsonDocument(*reply).toJson(QJsonDocument::Compact) + '\n');
            out.flush();
        }
    }
    return 0;
}

std::optional<QJsonObject> McpServer::handle(const QJsonObject &message)
{
    const QString method = message.value(QStringLiteral("method")).toString();
    if (!message.contains(QStringLiteral("id")))
        return std::nullopt; // notifications (initialized, cancelled) need no answer
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();

    if (method == QLatin1String("initialize")) {
        const QString asked = params.value(QStringLiteral("protocolVersion")).toString();
        const QString name
            = params.value(QStringLiteral("clientInfo")).toObject().value(QStringLiteral("name")).toString();
        const QString fromEnvironment = qEnvironmentVariable("TOBU_AGENT");
        m_agent = !fromEnvironment.isEmpty() ? fromEnvironment : !name.isEmpty() ? name : m_agent;
        m_socket.setGreeting(greeting(), m_agent);
        return rpcResult(
            id,
            {{QStringLiteral("protocolVersion"),
              protocolVersions().contains(asked) ? asked : protocolVersions().first()},
             {QStringLiteral("capabilities"),
              QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
             {QStringLiteral("serverInfo"),
              QJsonObject{{QStringLiteral("name"), QStringLiteral("tobu")},
                          {QStringLiteral("version"), QCoreApplication::applicationVersion()}}},
             {QStringLiteral("instructions"),
              QStringLiteral("Tools for the user's notes in Tobu. Read a note before you change it and pass its "
                             "version back, so the user's own edits are never overwritten.")}});
    }
    if (method == QLatin1String("ping"))
        return rpcResult(id, {});
    if (method == QLatin1String("tools/list"))
        return rpcResult(id, {{QStringLiteral("tools"), tools()}});
    if (method == QLatin1String("tools/call"))
        return callTool(params, id);
    return rpcError(id, -32601, QStringLiteral("no method \"%1\"").arg(method));
}

QJsonObject McpServer::callTool(const QJsonObject &params, const QJsonValue &id)
{
    const QString name = params.value(QStringLiteral("name")).toString();
    const bool known = std::any_of(tools().begin(), tools().end(), [&name](const QJsonValue &t) {
        return t.toObject().value(QStringLiteral("name")).toString() == name;
    });
    if (!known)
        return rpcError(id, -32602, QStringLiteral("no tool \"%1\"").arg(name));
    const QJsonObject arguments = params.value(QStringLiteral("arguments")).toObject();
    QJsonObject sent = arguments;
    if (name == QLatin1String("hello")) {
        // The harness process, like `tobu hook`, so hooks and requests meet in one session.
        sent.insert(QStringLiteral("pid"), qint64(getppid()));
        if (!sent.contains(QStringLiteral("project")))
            sent.insert(QStringLiteral("project"), greeting().value(QStringLiteral("project")));
    }
    const AgentSocket::Reply reply = m_socket.call(name, sent, m_agent);
    // A name the agent gave is said again on every new connection (after the app restarted).
    if (name == QLatin1String("hello") && reply.envelope && reply.envelope->contains(QStringLiteral("result")))
        m_socket.setGreeting(sent, m_agent);
    if (!reply.envelope)
        return rpcResult(id, toolText(reply.failure, true));
    if (reply.envelope->contains(QStringLiteral("error")))
        return rpcResult(id, toolText(reply.envelope->value(QStringLiteral("error")).toString(), true));
    const QJsonValue result = reply.envelope->value(QStringLiteral("result"));
    const QByteArray text = result.isArray() ? QJsonDocument(result.toArray()).toJson(QJsonDocument::Indented)
                                             : QJsonDocument(result.toObject()).toJson(QJsonDocument::Indented);
    return rpcResult(id, toolText(QString::fromUtf8(text), false));
}
