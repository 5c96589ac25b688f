/*
 * Builds the application's key table once and answers questions about it by name. A lookup runs
 * from keys() through row() to rows(), whose first call has buildRows() join the written-out rows
 * and the numbered ones; keyCaps() and fill() sit on top of keys(), so all of them give the same
 * key for a name. fill() and namesIn() share one pattern for "{name}" references, which keeps what
 * is replaced and what is reported in step. moved() is a separate list that repeats some of the
 * keys, and overlaps() tells which scopes could compete for one key.
 */
#include "keys/ShortcutTable.h"

#include <QRegularExpression>

namespace {

using Scope = ShortcutTable::Scope;

// A "{name}" in a text that refers to a key.
const QRegularExpression &namePattern()
{
    // A name may hold a colon, so "{qBold:}" and "{section:0}" are references, but no space and no
    // further brace: "{}" and "{a b}" stay plain text. Group 1 is the name without its braces, the
    // form keys() looks up.
    static const QRegularExpression pattern(QStringLiteral("\\{([^{}\\s]+)\\}"));
    return pattern;
}

// The rows written out by hand come first, then three numbered families added by loops. Only the
// static in rows() calls this, so the work is done once.
QList<ShortcutTable::Row> buildRows()
{
    // Shorthands for the two commonest scopes; rows of other scopes are written out in full.
    // `fixed` has to be asked for.
    const auto window = [](const char *name, QStringList keys, bool fixed = false) {
        return ShortcutTable::Row{QString::fromLatin1(name), std::move(keys), Scope::window, fixed};
    };
    const auto editor = [](const char *name, QStringList keys, bool fixed = false) {
        return ShortcutTable::Row{QString::fromLatin1(name), std::move(keys), Scope::editor, fixed};
    };
    // Nothing here checks for clashes: two rows may share a key only where overlaps() is false for
    // their scopes, as "find" (editor) and "searchList" (outsideEditor) share Ctrl+F. The order
    // inside a key list matters too: "textBigger" shows Ctrl++, and Ctrl+= is the second way to
    // it. An empty list, as for "qTidyTable:", is a command without a key.
    QList<ShortcutTable::Row> rows = {
        // File
        window("new", {"Ctrl+N"}, true),
        window("quickOpen", {"Ctrl+K"}, true),
        window("newFolder", {"Ctrl+Shift+N"}),
        window("openLibraryFolder", {"Ctrl+O"}),
        window("export", {"Ctrl+Shift+E"}),
        window("exportAll", {"Ctrl+Alt+E"}),
        window("print", {"Ctrl+P"}),
        window("closeWindow", {"Ctrl+W"}),
        window("quit", {"Ctrl+Q"}),
        {QStringLiteral("newPostIt"), {QStringLiteral("Ctrl+Alt+Shift+N")}, Scope::system, false},
        // Edit
        window("undo", {"Ctrl+Z"}),
        window("redo", {"Ctrl+Shift+Z"}),
        window("cut", {"Ctrl+X"}),
        window("copy", {"Ctrl+C"}),
        window("paste", {"Ctrl+V"}),
        window("selectAll", {"Ctrl+A"}),
        window("settings", {"Ctrl+,"}),
        editor("find", {"Ctrl+F"}),
        editor("findNext", {"Ctrl+G"}),
        editor("findPrevious", {"Ctrl+Shift+G"}),
        window("search", {"Ctrl+Alt+F"}, true),
        {QStringLiteral("searchList"), {QStringLiteral("Ctrl+F")}, Scope::outsideEditor, true},
        window("focusSearch", {"Ctrl+Shift+F"}),
        // Note
        window("next", {"Alt+Down"}, true),
        window("prev", {"Alt+Up"}, true),
        window("openWindow", {"Ctrl+Shift+O"}),
        window("postItSelected", {"Ctrl+Alt+P"}),
        window("read", {"Ctrl+Shift+R"}),
        window("pin", {"Ctrl+Shift+P"}, true),
        window("favoriteSelected", {"Ctrl+Shift+S"}),
        window("addTagSelected", {"Ctrl+Shift+T"}),
        window("moveSelected", {"Ctrl+Alt+M"}),
        window("duplicate", {"Ctrl+D"}),
        window("copyLink", {"Ctrl+Shift+C"}),
        window("archive", {"Ctrl+Alt+A"}),
        window("trash", {"Ctrl+Shift+Backspace"}),
        window("info", {"Ctrl+Alt+I"}, true),
        window("reveal", {"Ctrl+Alt+R"}),
        {QStringLiteral("listDelete"),
         {QStringLiteral("Ctrl+Backspace"), QStringLiteral("Ctrl+Del")},
         Scope::list,
         true},
        {QStringLiteral("listOpen"), {QStringLiteral("Return")}, Scope::list, false},
        // Format
        editor("qBold:", {"Ctrl+B"}, true),
        editor("qItalic:", {"Ctrl+I"}, true),
        editor("qStrike:", {"Ctrl+Shift+X"}, true),
        editor("qHighlight:", {"Ctrl+Shift+H"}, true),
        editor("qCode:", {"Ctrl+Shift+K"}, true),
        editor("qLink:", {"Ctrl+Alt+U"}),
        editor("qLinkToNote:", {"Ctrl+Alt+Shift+U"}),
        editor("qNewNoteFromSelection:", {"Ctrl+Alt+N"}, true),
        editor("qBody:", {"Ctrl+Alt+0"}, true),
        editor("qBullets:", {"Ctrl+L"}, true),
        editor("qNumbered:", {"Ctrl+Shift+L"}, true),
        editor("qTodo:", {"Ctrl+T"}, true),
        editor("qToggleDone:", {"Ctrl+Return"}, true),
        editor("qQuote:", {"Ctrl+'"}, true),
        editor("qCodeBlock:", {"Ctrl+Alt+K"}),
        editor("qInsertTable:", {"Ctrl+Alt+Shift+T"}),
        editor("qTidyTable:", {}),
        editor("qRule:", {"Ctrl+Alt+-"}),
        editor("qDate:", {"Ctrl+Shift+D"}, true),
        editor("qIndent:", {"Ctrl+Alt+]"}, true),
        editor("qOutdent:", {"Ctrl+Alt+["}, true),
        editor("qMoveUp:", {"Ctrl+Shift+Up"}, true),
        editor("qMoveDown:", {"Ctrl+Shift+Down"}, true),
        editor("editorEscape", {"Esc"}),
        // View
        window("layout1", {"Ctrl+Alt+1"}),
        window("layout2", {"Ctrl+Alt+2"}),
        window("layout3", {"Ctrl+Alt+3"}),
        window("hideMarkup", {"Ctrl+Shift+M"}),
        window("textBigger", {"Ctrl++", "Ctrl+="}),
        window("textSmaller", {"Ctrl+-"}),
        window("textNormal", {"Ctrl+0"}),
        // Go
        window("focusNext", {"Ctrl+Shift+]", "Ctrl+Tab"}, true),
        window("focusPrev", {"Ctrl+Shift+[", "Ctrl+Shift+Tab"}, true),
        window("back", {"Ctrl+["}, true),
        window("forward", {"Ctrl+]"}, true),
        // Help
        window("showShortcuts", {"Ctrl+/"}),
    };
    // Here name and key carry the same number: n = 3 gives "qHeading3:" on Ctrl+3.
    for (int n = 1; n <= 6; ++n)
        rows.append({QStringLiteral("qHeading%1:").arg(n), {QStringLiteral("Ctrl+%1").arg(n)}, Scope::editor, true});
    // Names count from 0 but keys from 1: n = 1 gives "section:0" on Ctrl+Shift+1, n = 6 gives
    // "section:5" on Ctrl+Shift+6.
    for (int n = 1; n <= 6; ++n)
        rows.append(
            {QStringLiteral("section:%1").arg(n - 1), {QStringLiteral("Ctrl+Shift+%1").arg(n)}, Scope::window, false});
    // Shifted by one like the sections, from "favoriteIndex:0" on Alt+1 to "favoriteIndex:8" on
    // Alt+9, but fixed.
    for (int n = 1; n <= 9; ++n)
        rows.append(
            {QStringLiteral("favoriteIndex:%1").arg(n - 1), {QStringLiteral("Alt+%1").arg(n)}, Scope::window, true});
    return rows;
}

} // namespace

const QList<ShortcutTable::Row> &ShortcutTable::rows()
{
    // Filled on the first call and const from then on, which is what lets row() hand out pointers
    // into it.
    static const QList<Row> table = buildRows();
    return table;
}

// Matches the exact name, case and colon included: "qBold:" is found, "qBold" is not. The row
// belongs to the table, so the pointer stays good and must not be deleted; an unknown name gives
// null.
const ShortcutTable::Row *ShortcutTable::row(const QString &name)
{
    // `r` has to stay a reference: its address is returned, and a copy would be gone after the
    // loop.
    for (const Row &r : rows())
        if (r.name == name)
            return &r;
    return nullptr;
}

QString ShortcutTable::keys(const QString &name)
{
    // An unknown name and a row with no keys both give an empty string; only row() tells them
    // apart.
    const Row *r = row(name);
    return r && !r->keys.isEmpty() ? r->keys.first() : QString();
}

// Takes modifiers off the front until none is left, then adds what remains as the last cap. Caps
// keep the written order, and an empty text gives an empty list.
QStringList ShortcutTable::splitKeys(const QString &keys)
{
    QStringList caps;
    QString rest = keys;
    static const QStringList modifiers
        = {QStringLiteral("Ctrl+"), QStringLiteral("Alt+"), QStringLiteral("Shift+"), QStringLiteral("Meta+")};
    bool found = true;
    // One pass tries the modifiers in the list's order, so another order needs more passes:
    // "Shift+Ctrl+N" loses Shift in the first, Ctrl in the second, and the third finds nothing and
    // ends the loop.
    while (found) {
        found = false;
        for (const QString &m : modifiers) {
            // "Ctrl++" is Ctrl and the plus key: a modifier needs something after its "+".
            if (rest.startsWith(m) && rest.size() > m.size()) {
                caps << m.chopped(1);
                rest = rest.mid(m.size());
                found = true;
            }
        }
    }
    // For "Ctrl++" the rest is "+", which becomes a cap of its own.
    if (!rest.isEmpty())
        caps << rest;
    return caps;
}

QStringList ShortcutTable::keyCaps(const QString &name)
{
    // Only the first key is split; a name without a key gives no caps.
    return splitKeys(keys(name));
}

// Copies the text piece by piece. In "Press {new} now" the match covers 6 to 11, so "Press " is
// copied, "Ctrl+N" added, `last` becomes 11 and " now" follows after the loop. The matches come
// from `text` and not from `out`, so an inserted key is never searched again.
QString ShortcutTable::fill(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (auto it = namePattern().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString k = keys(match.captured(1));
        out += QStringView(text).mid(last, match.capturedStart() - last);
        // A known command without a key also keeps its "{name}" as written.
        out += k.isEmpty() ? match.captured(0) : k;
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Repeated names are listed each time, and names missing from the table are listed too, so a
// caller can check them with row().
QStringList ShortcutTable::namesIn(const QString &text)
{
    QStringList names;
    for (auto it = namePattern().globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// The order of the two scopes makes no difference. After the first test only editor, outsideEditor
// and list remain, in unequal pairs, and of these just outsideEditor with list can clash.
bool ShortcutTable::overlaps(Scope a, Scope b)
{
    if (a == b || a == Scope::window || b == Scope::window || a == Scope::system || b == Scope::system)
        return true;
    // The list is outside the editor; the editor and the list never hold the keyboard together.
    return (a == Scope::outsideEditor && b == Scope::list) || (a == Scope::list && b == Scope::outsideEditor);
}

const QList<ShortcutTable::Moved> &ShortcutTable::moved()
{
    // `chosen` repeats the key from buildRows() by hand, so a key changed there has to be changed
    // here as well. The "section:0" and "favoriteIndex:0" entries each stand for their whole
    // numbered family.
    static const QList<Moved> list = {
        {QStringLiteral("next"), QStringLiteral("Ctrl+Alt+Down"), QStringLiteral("Alt+Down"),
         QStringLiteral("switches workspaces")},
        {QStringLiteral("prev"), QStringLiteral("Ctrl+Alt+Up"), QStringLiteral("Alt+Up"),
         QStringLiteral("switches workspaces")},
        {QStringLiteral("trash"), QStringLiteral("Ctrl+Alt+Backspace"), QStringLiteral("Ctrl+Shift+Backspace"),
         QStringLiteral("kills the X server")},
        {QStringLiteral("qLink:"), QStringLiteral("Ctrl+Alt+L"), QStringLiteral("Ctrl+Alt+U"),
         QStringLiteral("locks the screen")},
        {QStringLiteral("qLinkToNote:"), QStringLiteral("Ctrl+Meta+L"), QStringLiteral("Ctrl+Alt+Shift+U"),
         QStringLiteral("Meta belongs to the desktop")},
        {QStringLiteral("qInsertTable:"), QStringLiteral("Ctrl+Alt+T"), QStringLiteral("Ctrl+Alt+Shift+T"),
         QStringLiteral("opens a terminal")},
        {QStringLiteral("archive"), QStringLiteral("Ctrl+Meta+A"), QStringLiteral("Ctrl+Alt+A"),
         QStringLiteral("Meta belongs to the desktop")},
        {QStringLiteral("moveSelected"), QStringLiteral("Ctrl+Meta+M"), QStringLiteral("Ctrl+Alt+M"),
         QStringLiteral("Meta belongs to the desktop")},
        {QStringLiteral("qMoveUp:"), QStringLiteral("Ctrl+Meta+Up"), QStringLiteral("Ctrl+Shift+Up"),
         QStringLiteral("switches desktops")},
        {QStringLiteral("qMoveDown:"), QStringLiteral("Ctrl+Meta+Down"), QStringLiteral("Ctrl+Shift+Down"),
         QStringLiteral("switches desktops")},
        {QStringLiteral("section:0"), QStringLiteral("Ctrl+Meta+1"), QStringLiteral("Ctrl+Shift+1"),
         QStringLiteral("Meta belongs to the desktop (likewise 2 to 6)")},
        {QStringLiteral("favoriteIndex:0"), QStringLiteral("Meta+1"), QStringLiteral("Alt+1"),
         QStringLiteral("activates dock entries (likewise 2 to 9)")},
        {QStringLiteral("newPostIt"), QStringLiteral("Meta+Alt+N"), QStringLiteral("Ctrl+Alt+Shift+N"),
         QStringLiteral("Meta belongs to the desktop")},
    };
    return list;
}
