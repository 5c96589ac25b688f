#pragma once

#include <QJsonArray>
#include <QLatin1StringView>
#include <QList>
#include <QStringList>
#include <QStringView>

// The agent methods, each described once: its name, what it does in a line, whether it changes
// anything, who may call it and what it takes. The socket's method table, the companion's MCP
// tools and the plug-ins' permissions are all made from this one list, so they can't disagree.
// Plain data and Qt Core only: the companion starts for every harness hook and links nothing more.
namespace AgentMethods {

// One per method; the socket's handlers are chosen by a switch over it, so a method without a
// handler doesn't compile.
enum class Id {
    ping,
    notes,
    read,
    todos,
    addTodo,
    completeTodo,
    reopenTodo,
    append,
    replace,
    createNote,
    current,
    myTodos,
    setTodoState,
    hello,
    sessions,
    todo,
    events,
    uiCatalog,
    listViews,
    createView,
    updateView,
    deleteView,
    pinView,
    unpinView,
    presence,
    hook,
    showPostIt,
    hidePostIt,
};

// Who finds the method: named in the unknown-method list and offered as a tool; offered as a tool
// only; or sent by the companion itself and offered to no one.
enum class Reach { listed, tool, companion };

// What a plug-in's manifest must grant to call it; most methods are not for plug-ins at all.
enum class Grant { none, read, write };

enum class Kind { text, integer, boolean, object, texts };

// Required: a non-empty text, else `missing "<key>"`. Asked: the tool's schema requires it, though
// the socket also takes what it holds at the top level of the parameters.
enum class Need { optional, required, asked };

struct Param
{
    QLatin1StringView key;
    Kind kind;
    Need need;
    QLatin1StringView description;
    // Filled in by the companion (the harness's process) or read only from in-process callers:
    // not shown in the tool's schema.
    bool offered = true;
};

struct Method
{
    Id id;
    QLatin1StringView name;
    Reach reach;
    bool readOnly;
    Grant grant;
    QLatin1StringView description;
    QList<Param> params;
};

// In the order the unknown-method message lists them, the companion's own methods last.
const QList<Method> &all();
// The method of exactly this name (case and every character count), or null.
const Method *find(const QString &name);
// The names in the unknown-method message, in their order.
const QStringList &listed();
// The MCP tools: name, description, input schema and the read-only hint of each offered method.
const QJsonArray &tools();

} // namespace AgentMethods
