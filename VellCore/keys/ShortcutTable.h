#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Every key of the application in one table, written the Linux way ("Ctrl+Shift+N"). The menus,
// the key layer, the editor's keys, tooltips, the welcome note and the shortcut lists all read it,
// so a key changed here changes everywhere at once.
class ShortcutTable
{
public:
    // Where a key acts. Keys of one scope must differ; `window` overlaps every other scope of the
    // main window, `system` (keys grabbed for the whole desktop) overlaps everything.
    enum class Scope { window, editor, outsideEditor, list, system };

    struct Row
    {
        QString name; // a command name ("new"), an editor command ("qBold:") or an action ("quit")
        QStringList keys; // the first is the one shown
        Scope scope = Scope::window;
        // Answered by the application's key layer ahead of the menus and the focused view.
        bool fixed = false;
    };

    static const QList<Row> &rows();
    static const Row *row(const QString &name);
    // The key shown for a name ("Ctrl+Shift+N"), empty when it has none.
    static QString keys(const QString &name);
    // The same key as key caps: "Ctrl+Shift+N" gives "Ctrl", "Shift", "N".
    static QStringList keyCaps(const QString &name);
    static QStringList splitKeys(const QString &keys);
    // Replaces every "{name}" in a text by the name's key; an unknown name stays as written.
    static QString fill(const QString &text);
    // The names a text refers to with "{name}", in order.
    static QStringList namesIn(const QString &text);
    static bool overlaps(Scope a, Scope b);

    // Keys the plain mapping (Command to Ctrl, Option to Alt, Control to Meta) would give but
    // Linux desktops keep for themselves, with the key chosen instead.
    struct Moved
    {
        QString name;
        QString mapped;
        QString chosen;
        QString why;
    };
    static const QList<Moved> &moved();
};
