#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <optional>

class QKeyEvent;

// The main window's fixed keys, answered ahead of the menus and the focused view: each sends a
// command or hands an editing command to the Markdown editor. Beside them the go keys: single
// letters that move around while no text field has the keyboard, and "g" followed by a letter or
// digit that jumps to a place.
class FastShortcuts
{
public:
    struct Action
    {
        enum Kind { command, editor } kind = command;
        QString name;
        bool operator==(const Action &) const = default;
    };

    // Built once from the fixed rows of the shortcut table.
    static const QHash<QKeyCombination, Action> &table();
    // The event's key as the table writes it: layout-independent for brackets, the apostrophe,
    // Return and the arrows; none for a key without a code or a lone modifier.
    static std::optional<QKeyCombination> key(const QKeyEvent *event);
    // True when the event was used and must go no further.
    static bool handle(QKeyEvent *event);

    // Go keys. True when the event was used.
    static bool handleGoKey(QKeyEvent *event);
    static void endGoKeys();
    static QString hintText();

    struct SingleKey
    {
        QChar key;
        const char *description;
        const char *command;
    };
    struct GoTarget
    {
        QChar key;
        const char *label;
        const char *command;
    };
    static const QList<SingleKey> &singleKeyCommands();
    static const QList<GoTarget> &goTargets();

    // Whether a panel that takes the keyboard shows (KeyPanels): no fixed key and no go key fires.
    static bool panelOpen();
    static constexpr int goTimeoutMs = 2000;
};
