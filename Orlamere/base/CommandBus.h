#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>

// Who asked for a command. The application's own menus, keys and views may name any favourite;
// plug-ins and other outside callers only what the library already holds.
enum class CommandOrigin { app, outside };

// The main window's command bus and the other application-wide requests to it. Menus, keys,
// gestures, rows and plug-ins name a command ("new", "focusNext", "openFolder:Projects") and the
// window's dispatcher decides what it means; nobody else changes the window.
class CommandBus : public QObject
{
    Q_OBJECT
public:
    static CommandBus &shared();

    // False for the commands whose work is still to be built: the menus show them disabled and the
    // command bar leaves them out, rather than offering what can only fail or do nothing.
    static bool isBuilt(const QString &name);

    // A command's title and its keys as key caps ("Ctrl", "Shift", "N"), as the command bar shows
    // them: what a click on a command tells the coach.
    struct Keys
    {
        QString title;
        QStringList keys;
        bool operator==(const Keys &) const = default;
    };
    // Where a clicked command's title and keys are read (the command bar's table); none before.
    static void setKeysSource(std::function<std::optional<Keys>(const QString &name)> source);

    // Tells the coach how the command was invoked, then posts it.
    void send(const QString &name, CommandOrigin origin = CommandOrigin::app);

    // What was going on when a command was sent: a click, a key, or neither (code, a timer).
    enum class Trigger { none, mouse, key };
    Q_ENUM(Trigger)
    static Trigger currentTrigger();
    // Set by the key layer while it handles an input event; cleared once that event is done.
    static void noteInput(Trigger trigger);

signals:
    void vellCommand(const QString &name, CommandOrigin origin);
    // How a command was invoked, for the coach: by mouse (with the command's title and keys, when
    // it has them), by keyboard, or from code.
    void commandUsed(const QString &name, CommandBus::Trigger trigger, const QString &title, const QStringList &keys);

    // The other requests of the main window.
    void vellSelectNote(const QUuid &id);
    void vellNewNoteWithText(const QString &text);
    // "id" (a note id) and "line" (an integer).
    void vellRevealTask(const QVariantMap &request);
    void vellOpenNoteTitled(const QString &title);
    void vellSendIngredients(const QVariant &pick);
    // Posted by the window for the note list.
    void vellRevealInTree(const QStringList &folders, const QUuid &id);
    void vellListDelete();
    // The go keys' hint; a null value hides it.
    void vellKeyHint(const QVariant &text);
    // The settings window, over the window's library (the sidebar's Settings button).
    void vellShowSettings();
};

inline void sendCommand(const QString &name, CommandOrigin origin = CommandOrigin::app)
{
    CommandBus::shared().send(name, origin);
}
