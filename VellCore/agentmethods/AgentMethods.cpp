/*
 * Holds the table that describes the agent methods and derives the name lookup, the list of names
 * and the tool list from it. made() writes out the rows with small parameter builders, and all()
 * keeps them for the life of the process. find() indexes those rows by name, listed() filters them
 * by reach, and tools() turns the ones not kept for the companion into JSON with an input schema.
 * The results are built on first use and then stay as they are.
 */
#include "agentmethods/AgentMethods.h"

#include <QHash>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace AgentMethods {

namespace {

// A QLatin1StringView points at its characters without owning them. String literals last as long
// as the process; a text assembled at run time would leave the row dangling.
constexpr QLatin1StringView noteDescription = "the note: its id, its path (folder/title), its file name or its title; "
                                              "case and a trailing .md don't matter"_L1;
constexpr QLatin1StringView versionDescription = "the \"version\" from your last read; the write is refused when the "
                                                 "note changed since, so you never overwrite the user's edits"_L1;
constexpr QLatin1StringView viewDescription = "the view as JSON: schema, apiVersion, title, kind, groupBy and source, "
                                              "or blocks for a page; description (ui_catalog)"_L1;
constexpr QLatin1StringView viewIDDescription = "the view's id (list_views)"_L1;

Param note(Need need = Need::optional)
{
    return {"note"_L1, Kind::text, need, noteDescription};
}

// Optional wherever it is used, so the schema lets an agent write without a read before it.
Param version()
{
    return {"version"_L1, Kind::text, Need::optional, versionDescription};
}

Param todoText(Need need)
{
    return {"todo"_L1, Kind::text, need, "the to-do's text, or its line number"_L1};
}

Param viewID()
{
    return {"id"_L1, Kind::text, Need::required, viewIDDescription};
}

// The tools that tick or untick one to-do name it the same way.
QList<Param> oneTodo()
{
    return {note(Need::required),
            todoText(Need::optional),
            {"line"_L1, Kind::integer, Need::optional, "the to-do's line number"_L1},
            version()};
}

// Pinning and unpinning name the view and the place alike.
QList<Param> pinPlace()
{
    // Written out instead of calling note(), because "today" is a valid value here too and the
    // description has to say so.
    return {viewID(), {"note"_L1, Kind::text, Need::required, "the note, or \"today\" for the Today list"_L1}};
}

// What harness hooks report; the companion's `tobu hook` sends them, no agent does.
QList<Param> hookParams()
{
    // The last value sets offered to false, which keeps the key out of inputSchema(). An empty
    // description is enough, since no tool shows it.
    const auto text = [](QLatin1StringView key) {
        return Param{key, Kind::text, Need::optional, {}, false};
    };
    return {{"pid"_L1, Kind::integer, Need::optional, {}, false},
            text("event"_L1),
            text("chat"_L1),
            text("project"_L1),
            text("title"_L1),
            {"custom_title"_L1, Kind::boolean, Need::optional, {}, false},
            text("message"_L1),
            text("activity"_L1),
            text("subagent_id"_L1),
            text("subagent_type"_L1),
            text("subagent_task"_L1)};
}

// The order of the rows counts: listed() and tools() both keep it, so a new method goes where its
// name should appear. Names must be unique. If two rows shared one, find() would return the later
// row while both still appeared in the lists.
QList<Method> made()
{
    // Within this function the name means the enum value and hides the listed() function of the
    // namespace.
    const Reach listed = Reach::listed;
    // Fields are positional: id, name, reach, readOnly, grant, description, parameters. The bare
    // true or false is readOnly, which tools() passes on as a hint. It can't be worked out from
    // the grant: rows with Grant::read are read-only and rows with Grant::write are not, but
    // Grant::none has both, as in ping (true) and create_view (false).
    return {
        {Id::ping,
         "ping"_L1,
         listed,
         true,
         Grant::none,
         "Check that Tobu is running. Tells the open library and how many notes you can see."_L1,
         {}},
        {Id::notes,
         "notes"_L1,
         listed,
         true,
         Grant::read,
         "List the user's notes, newest first, or search them: every word of \"query\" must appear in the "
         "title or text. Each note comes with its id, title, folder, path, last change, to-do counts and, "
         "when you may not change it freely, its access."_L1,
         {{"query"_L1, Kind::text, Need::optional, "words to look for, without regard to case"_L1},
          {"folder"_L1, Kind::text, Need::optional,
           "only notes in this folder and its subfolders; \"/\" for the top level only"_L1},
          {"archived"_L1, Kind::boolean, Need::optional, "include archived notes"_L1},
          {"limit"_L1, Kind::integer, Need::optional, "at most this many notes (default 50)"_L1}}},
        {Id::read,
         "read"_L1,
         listed,
         true,
         Grant::read,
         "Read a note's whole Markdown text, with its \"version\". Pass the version back when you change the "
         "note."_L1,
         {note(Need::required)}},
        {Id::todos,
         "todos"_L1,
         listed,
         true,
         Grant::read,
         "List to-dos. By default the user's Today list; \"list\" picks another (today, evening, upcoming, "
         "someday, anytime, all, logbook), \"note\" one note's. With \"every\": true, every to-do of the "
         "notes you can see, with who works on it, narrowed by folder, note, done and state."_L1,
         {{"every"_L1, Kind::boolean, Need::optional, "every to-do, with sessions and recent agents"_L1},
          note(),
          {"list"_L1, Kind::text, Need::optional, "today, evening, upcoming, someday, anytime, all or logbook"_L1},
          {"limit"_L1, Kind::integer, Need::optional, "at most this many done to-dos (logbook, default 50)"_L1},
          {"done"_L1, Kind::boolean, Need::optional, "include done to-dos"_L1},
          {"folder"_L1, Kind::text, Need::optional, "every mode: only this folder and its subfolders"_L1},
          {"sections"_L1, Kind::boolean, Need::optional, "every mode: add the heading each to-do sits under"_L1},
          {"state"_L1, Kind::text, Need::optional, "every mode: only to-dos marked working, blocked or failed"_L1}}},
        {Id::addTodo,
         "add_todo"_L1,
         listed,
         false,
         Grant::write,
         "Add a to-do to a note (at its end, or under a heading), or to the Inbox when no note is given. "
         "Words like \"tomorrow at 10\" become its date."_L1,
         {{"text"_L1, Kind::text, Need::required, "what to do"_L1},
          note(),
          {"under"_L1, Kind::text, Need::optional, "a heading of the note"_L1},
          version()}},
        {Id::completeTodo, "complete_todo"_L1, listed, false, Grant::write,
         "Tick a to-do off; its agent marker and your claim on it go with it."_L1, oneTodo()},
        {Id::reopenTodo, "reopen_todo"_L1, listed, false, Grant::write, "Untick a done to-do."_L1, oneTodo()},
        {Id::append,
         "append"_L1,
         listed,
         false,
         Grant::write,
         "Add text at the end of a note, or at the end of the section under a heading. In a Suggest Only "
         "folder the edit waits for the user to accept it."_L1,
         {note(Need::required),
          {"text"_L1, Kind::text, Need::required, "the Markdown to add"_L1},
          {"under"_L1, Kind::text, Need::optional, "a heading of the note; the text goes at the end of its section"_L1},
          version()}},
        {Id::replace,
         "replace"_L1,
         listed,
         false,
         Grant::write,
         "Replace one passage of a note: \"old\" must occur exactly once (include enough around it). In a "
         "Suggest Only folder the edit waits for the user to accept it."_L1,
         {note(Need::required),
          {"old"_L1, Kind::text, Need::required, "the exact text to replace"_L1},
          {"new"_L1, Kind::text, Need::optional, "what takes its place; empty removes it"_L1},
          version()}},
        {Id::createNote,
         "create_note"_L1,
         listed,
         false,
         Grant::write,
         "Create a note with a title, in a folder (made when missing), with optional text."_L1,
         {{"title"_L1, Kind::text, Need::required, "the note's title; it becomes its first heading"_L1},
          {"folder"_L1, Kind::text, Need::optional,
           "a folder path, or the end of one (\"Work\" for \"Clients/Work\")"_L1},
          {"text"_L1, Kind::text, Need::optional, "Markdown to put under the title"_L1}}},
        {Id::current,
         "current"_L1,
         listed,
         true,
         Grant::read,
         "The note the user has open in Tobu, with the text they selected, or {\"open\": false}."_L1,
         {}},
        {Id::myTodos,
         "my_todos"_L1,
         listed,
         true,
         Grant::read,
         "The open to-dos assigned to you (\"@yourname\" at the start of a to-do), with their details."_L1,
         {{"agent"_L1, Kind::text, Need::optional, "whose to-dos; yours when left out"_L1},
          {"include_claimed"_L1, Kind::boolean, Need::optional, "also those another session is working on"_L1}}},
        {Id::setTodoState,
         "set_todo_state"_L1,
         listed,
         false,
         Grant::write,
         "Show the user how you are doing with a to-do: \"working\" claims it for your session, \"blocked\" "
         "asks the user the question in \"message\" (they get a reminder), \"failed\" says why you gave up, "
         "\"none\" clears the marker."_L1,
         {note(Need::required),
          todoText(Need::required),
          {"state"_L1, Kind::text, Need::required, "working, blocked, failed or none"_L1},
          {"message"_L1, Kind::text, Need::optional, "blocked: your question for the user; failed: the reason"_L1},
          {"take_over"_L1, Kind::boolean, Need::optional, "take the to-do from another session working on it"_L1},
          version()}},
        {Id::hello,
         "hello"_L1,
         listed,
         false,
         Grant::none,
         "Name your session, so the user sees who works on what; your claimed to-dos come back to the same "
         "name after Tobu restarts."_L1,
         {{"name"_L1, Kind::text, Need::optional, "a short name for what you are doing"_L1},
          {"project"_L1, Kind::text, Need::optional, "the project you work in"_L1},
          // The harness's process: the companion adds it, as `tobu hook` does.
          {"pid"_L1, Kind::integer, Need::optional, {}, false}}},
        {Id::sessions,
         "sessions"_L1,
         listed,
         true,
         Grant::none,
         "The agent sessions at work now, with their status, activity and the to-dos they work on."_L1,
         {}},
        {Id::todo,
         "todo"_L1,
         listed,
         true,
         Grant::read,
         "One to-do with the lines under it and who, if anyone, works on it."_L1,
         {note(Need::required), todoText(Need::required)}},
        {Id::events,
         "events"_L1,
         listed,
         true,
         Grant::none,
         "What happened since the event number you saw last: to-dos added, assigned, ticked or reopened, "
         "notes changed, sessions changing status. Pass the \"latest\" you got back next time."_L1,
         {{"since"_L1, Kind::integer, Need::optional, "the last event number you saw; 0 for all kept events"_L1},
          {"types"_L1, Kind::texts, Need::optional, "only these event types"_L1},
          note(),
          {"folder"_L1, Kind::text, Need::optional, "only notes in this folder and below"_L1},
          {"mine"_L1, Kind::boolean, Need::optional, "only events about to-dos assigned to you"_L1},
          {"include_own"_L1, Kind::boolean, Need::optional, "also the changes you made yourself"_L1}}},
        {Id::uiCatalog,
         "ui_catalog"_L1,
         listed,
         true,
         Grant::none,
         "How to describe a view of the user's to-dos and notes for Tobu to draw: the kinds (board, list, "
         "summary, page), the blocks of a page, the groupings, the to-do query, the limits and two complete "
         "examples."_L1,
         {}},
        {Id::listViews,
         "list_views"_L1,
         listed,
         true,
         Grant::none,
         "The views saved in the open library, by title: each one's id, title, kind and content."_L1,
         {}},
        {Id::createView,
         "create_view"_L1,
         listed,
         false,
         Grant::none,
         "Save a new view (see ui_catalog). It is tried against the library first: a query or a note that "
         "doesn't work is refused with the reason. The user finds it in the sidebar under Views."_L1,
         {{"view"_L1, Kind::object, Need::asked, viewDescription}}},
        {Id::updateView,
         "update_view"_L1,
         listed,
         false,
         Grant::none,
         "Change a saved view. The keys you leave out keep their saved values; its pins stay."_L1,
         {viewID(), {"view"_L1, Kind::object, Need::asked, viewDescription}}},
        {Id::deleteView, "delete_view"_L1, listed, false, Grant::none, "Delete a saved view."_L1, {viewID()}},
        {Id::pinView, "pin_view"_L1, listed, false, Grant::none,
         "Show a view above a note, or on the user's Today list."_L1, pinPlace()},
        {Id::unpinView, "unpin_view"_L1, listed, false, Grant::none,
         "Take a view away from a note, or from the Today list."_L1, pinPlace()},
        {Id::showPostIt,
         "show_postit"_L1,
         Reach::tool,
         false,
         Grant::none,
         "Put a note on the user's screen as a post-it, or make a new post-it note holding your text."_L1,
         {note(),
          {"text"_L1, Kind::text, Need::optional, "the text of a new post-it note, when no note is given"_L1},
          {"color"_L1, Kind::text, Need::optional, "yellow, pink, blue, green, purple or graphite"_L1}}},
        {Id::hidePostIt,
         "hide_postit"_L1,
         Reach::tool,
         false,
         Grant::none,
         "Take a note's post-it off the screen."_L1,
         {note(Need::required)}},
        {Id::presence,
         "presence"_L1,
         Reach::companion,
         true,
         Grant::none,
         "Keep the asking session alive without doing anything."_L1,
         {}},
        {Id::hook, "hook"_L1, Reach::companion, false, Grant::none,
         "Report a harness event (a prompt, a tool call, a stop) to the session it belongs to."_L1, hookParams()},
    };
}

// Gives the JSON Schema type name of a kind. For texts that is just "array"; inputSchema() adds
// the type of the elements.
const char *typeName(Kind kind)
{
    // There is no default case, so a compiler that checks enum switches can warn when a new Kind
    // is missing here.
    switch (kind) {
    case Kind::text: return "string";
    case Kind::integer: return "integer";
    case Kind::boolean: return "boolean";
    case Kind::object: return "object";
    case Kind::texts: return "array";
    }
    // Reached only by a value outside the enum.
    return "string";
}

// Builds the schema in one pass over the parameters, collecting the properties and the required
// keys side by side. For read this gives one string property "note" and required ["note"]; for
// ping, an empty properties object and no required key.
QJsonObject inputSchema(const Method &method)
{
    QJsonObject properties;
    QStringList required;
    for (const Param &p : method.params) {
        // Skipped before both collections, so a hidden parameter is neither described nor
        // required. hello therefore shows "name" and "project" but not "pid".
        if (!p.offered)
            continue;
        QJsonObject property{{u"type"_s, QLatin1String(typeName(p.kind))}, {u"description"_s, p.description}};
        // An array needs its element type under "items": "types" of events becomes an array of
        // strings.
        if (p.kind == Kind::texts)
            property.insert(u"items"_s, QJsonObject{{u"type"_s, u"string"_s}});
        // QJsonObject sorts its keys, so create_note's properties come out as folder, text, title
        // whatever the row's order. A key used twice in a row would keep only its last
        // description.
        properties.insert(p.key, property);
        // Tested against optional rather than for required, so that Need::asked counts as well:
        // update_view yields ["id", "view"], though its view is only asked for.
        if (p.need != Need::optional)
            required.append(p.key);
    }
    // additionalProperties is false, so a key missing from the row doesn't fit the schema. A new
    // parameter has to be added to the table before a client that follows the schema will send it.
    QJsonObject schema{{u"type"_s, u"object"_s}, {u"properties"_s, properties}, {u"additionalProperties"_s, false}};
    // Left out when empty, as for notes, whose parameters are all optional; older drafts of JSON
    // Schema don't allow an empty required array.
    if (!required.isEmpty())
        schema.insert(u"required"_s, QJsonArray::fromStringList(required));
    return schema;
}

} // namespace

// The static is built on the first call, so other code may use the table at any time, even during
// static initialization. It is const and outlives its callers, so references and pointers to its
// rows stay valid.
const QList<Method> &all()
{
    static const QList<Method> methods = made();
    return methods;
}

// Looks the name up in a hash built once from all(). The comparison is exact: "Ping" or "ping "
// gives null.
const Method *find(const QString &name)
{
    static const QHash<QString, const Method *> byName = [] {
        QHash<QString, const Method *> out;
        // The loop variable must stay a reference. Its address then points into the static list,
        // while a copy's address would dangle after the iteration.
        for (const Method &m : all())
            out.insert(m.name, &m);
        return out;
    }();
    const auto found = byName.constFind(name);
    return found == byName.cend() ? nullptr : *found;
}

// Keeps the rows whose reach is listed. show_postit and hide_postit (tool) drop out, as do
// presence and hook (companion).
const QStringList &listed()
{
    static const QStringList names = [] {
        QStringList out;
        for (const Method &m : all()) {
            if (m.reach == Reach::listed)
                out.append(m.name);
        }
        return out;
    }();
    return names;
}

// Wider than listed(): the rows with Reach::tool are included, so show_postit is offered here
// though listed() leaves it out.
const QJsonArray &tools()
{
    static const QJsonArray list = [] {
        QJsonArray out;
        for (const Method &m : all()) {
            if (m.reach == Reach::companion)
                continue;
            // The key names are those of the Model Context Protocol and must keep their spelling.
            // readOnlyHint informs the client and enforces nothing.
            out.append(QJsonObject{{u"name"_s, m.name},
                                   {u"description"_s, m.description},
                                   {u"inputSchema"_s, inputSchema(m)},
                                   {u"annotations"_s, QJsonObject{{u"readOnlyHint"_s, m.readOnly}}}});
        }
        return out;
    }();
    return list;
}

} // namespace AgentMethods
