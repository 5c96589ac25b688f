#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class MenuTarget;
class NoteStore;
class QAction;
class QMenu;
class QMenuBar;
class Updates;

// The main window's menu bar: File, Edit, Format, View, Note, Plugins, Go and Help. Every item acts
// in one of four ways: a command on the command bus, an editing command for the Markdown editor,
// a direct operation (opening a library folder, the text size), or opening a window. Menus are
// rebuilt from the store's menu model and the stored settings whenever they change.
class MenuBar : public QObject
{
    Q_OBJECT
public:
    // Direct operations and windows that belong to other parts of the application; each part
    // registers its handler. An item whose operation has no handler is shown disabled.
    enum class Operation {
        newPostIt,
        openLibraryFolder,
        enableSync,
        foldersSharedWithYou,
        importFiles,
        exportAll,
        importReminders,
        cleanUpImages,
        settings,
        pluginSettings,
        installCommandLineTool,
        about,
        acknowledgements,
        shortcutsWindow,
        skills,
        toggleTips,
        togglePostIts,
        quit,
    };

    MenuBar(QMenuBar *bar, MenuTarget *content, NoteStore &store, QObject *parent = nullptr);

    void setHandler(Operation operation, std::function<void()> handler);
    bool hasHandler(Operation operation) const { return m_handlers.contains(int(operation)); }
    void perform(Operation operation);

    // State of parts that are not here: sync, post-its and the coach's tips.
    void setSyncEnabled(bool enabled);
    void setPostIts(bool hidden, bool any);
    void setTipsShown(bool shown);

    // The update checker whose item follows "About Tobu" (the application's own by default).
    void setUpdates(Updates &updates);

    QMenuBar *menuBar() const { return m_bar; }
    QMenu *menu(const QString &title) const;
    // The item of a menu (or of its submenus) with this title, or null.
    QAction *item(const QString &menuTitle, const QString &itemTitle) const;
    // Rebuilds every menu now (the changes that trigger it do so on their own).
    void rebuild();

    // A favourite's title in the Go menu: the note's title, or the last part of the path, whose
    // extension is dropped only for a file.
    static QString favoriteTitle(const QString &key, const NoteStore &store);
    // The site behind the Help menu's links.
    static QString website();

private:
    QAction *command(QMenu *menu, const QString &title, const QString &name);
    QAction *format(QMenu *menu, const QString &title, const QString &selector);
    QAction *format(QMenu *menu, const QString &selector);
    QAction *operation(QMenu *menu, const QString &title, Operation operation, const QString &keysName = {});
    void section(QMenu *menu, const QString &title);
    void buildFile();
    void buildEdit();
    void buildFormat();
    void buildView();
    void buildNote();
    void buildPlugins();
    void buildGo();
    void buildHelp();
    enum Menus { File = 1, Edit = 2, Format = 4, View = 8, Note = 16, Plugins = 32, Go = 64, Help = 128, All = 255 };
    void scheduleRebuild(int menus);
    void rebuild(int menus);
    void undo(bool redo);
    void editAction(const char *slot);
    void refreshUndo();

    QMenuBar *m_bar;
    MenuTarget *content() const;
    MenuTarget *m_content;
    std::shared_ptr<const bool> m_contentAlive; // the view behind m_content, which may go first
    NoteStore &m_store;
    QHash<int, std::function<void()>> m_handlers;
    QHash<QString, QMenu *> m_menus;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    bool m_syncEnabled = true;
    bool m_postItsHidden = false;
    bool m_anyPostIts = false;
    bool m_tipsShown = true;
    Updates *m_updates = nullptr;
    int m_dirty = 0; // the menus waiting to be rebuilt
};
