#pragma once

#include <QWidget>

class MenuBar;
class QTreeWidget;

// Every key of the application in one list: the menus' items with their keys, as the menu bar
// shows them, then the keys of the note list and the go keys.
class ShortcutsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ShortcutsWindow(MenuBar *menus, QWidget *parent = nullptr);
    // Reads the menus again (their keys follow the shortcut table, their items the library).
    void refresh();
    QTreeWidget *tree() const { return m_tree; }

private:
    MenuBar *m_menus;
    QTreeWidget *m_tree;
};
