// One command, for the note the menu was opened on (or the open note), and a toolbar button for it.

vell.commands.add({
  id: "stamp",
  name: "Add Time Stamp",
  run: function (ctx) {
    if (!ctx.note) { vell.ui.notify("Open a note first."); return; }
    vell.notes.append(ctx.note, "\n" + new Date().toLocaleString());
  }
});

vell.ui.toolbar.add({ id: "stamp", title: "Add Time Stamp", icon: "clock", command: "stamp" });
