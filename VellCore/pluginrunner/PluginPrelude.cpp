/*
 * Holds two JavaScript programs that stand between a plug-in's script and the native side, each a
 * static string handed out by reference. The first puts global functions over the native object
 * and the second builds `vell` and `console` on those, so they have to be evaluated in that order,
 * and before the main script. Outward calls pass through `vell` to a `__vell` function and on as
 * text. Inward calls arrive at functions such as `__vellRun` and `__vellEmit`, which find the
 * script's own functions in the tables `__cmds`, `__listeners`, `__pages` and `__badges`.
 */
#include "pluginrunner/PluginPrelude.h"

// The native object comes in as the argument `n`, so the closures still reach it after its global
// name is deleted. That name is spelled out in the script and must stay equal to `hostObject`.
// `s()` makes text of whatever is passed: 5 goes out as "5", and a missing argument as
// "undefined".
const QString &PluginPrelude::bridge()
{
    static const QString text = QStringLiteral(R"JS(
(function (n) {
    var g = this;
    function s(v) { return String(v); }
    g.__vellCall = function (m, p) { return n.call(s(m), s(p)); };
    g.__vellRegisterCommand = function (id, title) { n.registerCommand(s(id), s(title)); };
    g.__vellListen = function (type) { n.listen(s(type)); };
    g.__vellLog = function (line) { n.log(s(line)); };
    g.__vellNotify = function (text) { n.notify(s(text)); };
    g.__vellUI = function (kind, json) { n.ui(s(kind), s(json)); };
}).call(this, __vellNative);
delete this.__vellNative;
)JS");
    return text;
}

// `vell.call` is the one way to the agent API: it sends the parameters as JSON, throws the reply's
// `error` as an Error and otherwise returns its `result`. Options are copied over the fixed
// parameters, so an option of the same name wins. Functions can't travel as JSON, so `run`,
// `load`, `onMove` and `badge` stay in the tables under their id, and only the description is
// sent.
const QString &PluginPrelude::api()
{
    // The entry points catch what a plug-in throws and report it in their own way: a page load
    // returns an object with `__error`, a move returns the message ("" means it went well), and a
    // badge returns "". `__vellEmit` runs the listeners of the event's type, then those of "*". It
    // walks a joined copy, so a listener added meanwhile waits for the next event, and one that
    // throws doesn't keep the rest from running.
    static const QString text = QStringLiteral(R"JS(
var __cmds = {}, __listeners = {}, __pages = {}, __badges = {};
var console = (function () {
    function line(args) {
        var parts = [];
        for (var i = 0; i < args.length; i++) parts.push(String(args[i]));
        return parts.join(" ");
    }
    return {
        log: function () { __vellLog(line(arguments)); },
        error: function () { __vellLog("error: " + line(arguments)); }
    };
})();
function __vellMsg(e) {
    return String(e !== null && e !== undefined && e.message !== undefined ? e.message : e);
}
function __vellWith(base, extra) {
    if (extra) for (var k in extra) if (Object.prototype.hasOwnProperty.call(extra, k)) base[k] = extra[k];
    return base;
}
var vell = {
    call: function (method, params) {
        var reply = JSON.parse(__vellCall(method, JSON.stringify(params || {})));
        if (reply.error) throw new Error(reply.error);
        return reply.result;
    },
    notes: {
        list: function (opts) { return vell.call("notes", opts); },
        read: function (note) { return vell.call("read", { note: note }); },
        current: function () { return vell.call("current", {}); },
        create: function (title, opts) { return vell.call("create_note", __vellWith({ title: title }, opts)); },
        append: function (note, text, opts) {
            return vell.call("append", __vellWith({ note: note, text: text }, opts));
        },
        replace: function (note, oldText, newText, opts) {
            return vell.call("replace", __vellWith({ note: note, old: oldText, "new": newText }, opts));
        }
    },
    todos: {
        list: function (opts) { return vell.call("todos", opts); },
        add: function (text, opts) { return vell.call("add_todo", __vellWith({ text: text }, opts)); },
        complete: function (note, todo) { return vell.call("complete_todo", { note: note, todo: todo }); },
        reopen: function (note, todo) { return vell.call("reopen_todo", { note: note, todo: todo }); }
    },
    commands: {
        add: function (c) {
            __cmds[c.id] = c.run;
            __vellRegisterCommand(c.id, c.name);
        }
    },
    events: {
        on: function (type, fn) {
            (__listeners[type] = __listeners[type] || []).push(fn);
            __vellListen(type);
        }
    },
    ui: {
        notify: function (text) { __vellNotify(text); },
        sidebar: {
            add: function (o) {
                if (o.badge) __badges[o.id] = o.badge;
                __vellUI("sidebar", JSON.stringify({ id: o.id, name: o.name, icon: o.icon || "square.grid.2x2",
                                                     page: o.page, plugin: "" }));
            }
        },
        pages: {
            add: function (p) {
                __pages[p.id] = p;
                __vellUI("page", JSON.stringify({ id: p.id, title: p.title || p.id, kind: p.kind || "board" }));
            }
        },
        toolbar: {
            add: function (o) {
                __vellUI("toolbar", JSON.stringify({ id: o.id, title: o.title, icon: o.icon || "puzzlepiece.extension",
                                                     command: o.command, plugin: "" }));
            }
        }
    }
};
function __vellRun(id, note) {
    var fn = __cmds[id];
    if (!fn) return;
    try {
        fn({ note: note === "" ? null : note });
    } catch (e) {
        console.error(__vellMsg(e));
        vell.ui.notify(__vellMsg(e));
    }
}
function __vellEmit(json) {
    var event = JSON.parse(json);
    var fns = (__listeners[event.type] || []).concat(event.type === "*" ? [] : (__listeners["*"] || []));
    for (var i = 0; i < fns.length; i++) {
        try {
            fns[i](event);
        } catch (e) {
            console.error("event " + event.type + ": " + __vellMsg(e));
        }
    }
}
function __vellPageLoad(id, context) {
    try {
        return JSON.stringify(__pages[id].load(JSON.parse(context)));
    } catch (e) {
        console.error("page " + id + ": " + __vellMsg(e));
        return JSON.stringify({ __error: __vellMsg(e) });
    }
}
function __vellPageMove(id, card, column, context) {
    try {
        var page = __pages[id];
        if (page.onMove) page.onMove(JSON.parse(card), column, JSON.parse(context));
        return "";
    } catch (e) {
        console.error("move: " + __vellMsg(e));
        return __vellMsg(e);
    }
}
function __vellBadge(id) {
    try {
        var fn = __badges[id];
        if (!fn) return "";
        var value = fn();
        return value === null || value === undefined ? "" : String(value);
    } catch (e) {
        return "";
    }
}
)JS");
    return text;
}
