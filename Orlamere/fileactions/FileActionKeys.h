#pragma once

#include <QObject>

class ContentView;
class FileActions;
class QWidget;

// The main window's way to the file actions until its menu bar exists: the File menu's keys
// (Ctrl+Shift+E export, Ctrl+Alt+E export all, Ctrl+P print, Ctrl+Alt+R show in Files, Ctrl+O open
// a folder; Ctrl+Alt+H, Ctrl+Alt+I and Ctrl+Alt+U for the items that have none), and the window's
// commands "export", "exportHTML", "print" and "reveal" on the note it shows.
class FileActionKeys : public QObject
{
    Q_OBJECT
public:
    FileActionKeys(FileActions &actions, ContentView &content, QWidget &window);

    // Runs one of the four note commands on the shown note; false for any other command.
    bool dispatch(const QString &command);

private:
    FileActions &m_actions;
    ContentView &m_content;
};
