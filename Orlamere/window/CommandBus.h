#pragma once

#include <QObject>
#include <QString>

// The main window's command bus: menus, keys and rows ask the window to act by sending a command
// name ("new", "focusNext", "openFolder:Projects"); the window's dispatcher receives it.
class CommandBus : public QObject
{
    Q_OBJECT
public:
    static CommandBus &shared();

    void send(const QString &name) { emit vellCommand(name); }

signals:
    void vellCommand(const QString &name);
};

inline void sendCommand(const QString &name)
{
    CommandBus::shared().send(name);
}
