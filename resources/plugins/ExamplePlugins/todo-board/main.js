// A board of the library's to-dos (or one folder's), with the open ones counted in the sidebar.

function todos(folder) {
  var opts = { every: true };
  if (folder) opts.folder = folder;
  return vell.todos.list(opts);
}

function openCount() {
  return todos().filter(function (t) { return !t.done; }).length;
}

vell.ui.pages.add({
  id: "board",
  title: "To-do Board",
  load: function (ctx) {
    var cards = todos(ctx.folder).map(function (t) {
      return { id: t.noteID + ":" + t.line, column: t.done ? "done" : "open", title: t.text,
               subtitle: t.note, note: t.noteID, line: t.line, done: !!t.done };
    });
    return {
      columns: [{ id: "open", title: "Open", icon: "circle" },
                { id: "done", title: "Done", icon: "checkmark.circle", tint: "success" }],
      cards: cards
    };
  },
  onMove: function (card, column) {
    if (column === "done") vell.todos.complete(card.note, card.title);
    else vell.todos.reopen(card.note, card.title);
  }
});

vell.ui.sidebar.add({ id: "board", name: "To-do Board", icon: "checklist", page: "board", badge: openCount });

vell.commands.add({
  id: "count",
  name: "Count Open To-dos",
  run: function () { vell.ui.notify(openCount() + " open to-dos"); }
});

vell.events.on("todo_completed", function (e) { console.log("ticked: " + e.todo); });
