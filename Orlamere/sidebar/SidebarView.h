#pragma once

#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "base/LibraryFeed.h"
#include "sidebar/SidebarRow.h"
#include "ui/WindowTheme.h"

class SidebarModel;
class NoteStore;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QMessageBox;
class QToolButton;

// The left column of the main window: favourites, locations, shared folders, plug-in pages and
// agent views, the library's fixed items, pinned tags and the tag tree under small section
// headers, above a footer with the theme menu and the settings button. Choosing a row asks the
// window to change its selection (`selectionRequested`), sends a command or opens another
// library; the sidebar changes notes only through the note store.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    // One line of the column: a section header or a row.
    struct Entry
    {
        enum class Kind { header, favorite, builtIn, location, shared, extra, library, pinned, tag };
        Kind kind = Kind::header;
        bool header = false;
        bool first = false; // header: the first section of the column
        // The row's id: "fav:", "loc:builtin", "loc:<path>", "shared:<path>", "lib:<case>",
        // "pin:<tag>", "tag:<id>"; empty for the rows the keyboard cursor doesn't reach.
        QString id;
        QString title;
        QString icon;
        std::optional<int> count;
        bool selected = false;
        int depth = 0;
        std::optional<bool> disclosure;
        QString expandKey;
        QString toolTip;
        QString button; // header: the symbol of its trailing button, if it has one
        QString anchor; // where the coach's hints may point
        // What menus and drops work on: the favourite key, the location's or shared folder's
        // full path, the tag name.
        QString key;
        SidebarItem item; // library rows: the item
        std::function<void()> action;
        std::function<void(QMenu &)> menu; // rows that fill their own context menu
        std::optional<QString> avatar; // the agent whose avatar ends the row
    };

    // One favourite that resolves in the open library.
    struct FavoriteItem
    {
        QString key;
        QString title;
        QString icon;
        QString detail;
        std::optional<QString> url; // the file or folder of a "file:" or "folder:" key
        std::optional<SidebarItem> sidebarItem; // a folder inside the open library
    };

    // One shared folder that shows inside the open library.
    struct SharedItem
    {
        QString path; // relative to the library root
        QString url; // full path
        QString title;
        QString detail;
    };

    // Where a header's trailing button sits in the header's rectangle.
    static QRectF headerButtonRect(const QRectF &header, bool first);
    // A row's maker avatar: its size, its room from the row's trailing edge, and where it sits in
    // the rectangle the list gives the row.
    static constexpr int avatarSize = 13;
    static constexpr int avatarPadding = 10;
    static QRectF avatarRect(const QRectF &row);

    explicit SidebarView(LibraryFeed *feed, QWidget *parent = nullptr);
    ~SidebarView() override;

    SidebarItem selection() const { return m_selection; }
    void setSelection(const SidebarItem &item);
    void setScope(const std::optional<QString> &scope);
    void setTheme(const WindowTheme &theme);
    void setOpenNoteID(const std::optional<QUuid> &id);
    // Reads the library again (after its notes or the library itself changed).
    void reload();

    const QList<Entry> &entries() const;
    const Entry *entry(const QString &id) const;
    QListView *listView() const { return m_list; }
    QWidget *footer() const { return m_footer; }
    QToolButton *themeButton() const { return m_themeButton; }
    QToolButton *settingsButton() const { return m_settingsButton; }
    bool isExpanded(const QString &key) const { return m_expanded.contains(key); }
    void toggleExpanded(const QString &key);
    // The section title of a header; also the Library header's scoped form "Library · Projects".
    static QString libraryHeader(const std::optional<QString> &scope);
    static QString tagsHeader(const std::optional<QString> &scope);
    // The row id of a sidebar item, when it has a row of its own.
    std::optional<QString> entryID(const SidebarItem &item) const;
    // Runs the row's action, as a click would.
    void activate(const QString &id);
    // Where the coach's anchor sits in the sidebar; empty when no row carries it or it is scrolled
    // out of sight.
    QRect anchorRect(const QString &anchor) const;

    // ---- Sections ----
    QList<FavoriteItem> favoriteItems() const;
    std::optional<FavoriteItem> favoriteItem(const QString &key) const;
    QList<SharedItem> sharedItems() const;
    // The pinned tags with notes in view, in the order they were pinned.
    QStringList pinnedTags() const;
    static QStringList pinnedTagsRaw();
    static void setPinned(const QString &tag, bool pinned);

    // ---- Menus and dialogs ----
    // The row's context menu; none for a row without one.
    std::unique_ptr<QMenu> contextMenu(const QString &id);
    void moveFavorite(const QString &key, int step);
    void beginRename(const QString &tag);
    void beginDelete(const QString &tag);
    void commitRename();
    void commitDelete();
    void askEmptyTrash();
    std::optional<QString> renaming() const { return m_renaming; }
    std::optional<QString> deleting() const { return m_deleting; }
    bool confirmingEmptyTrash() const { return m_confirmEmptyTrash; }
    void setNewTagName(const QString &text);
    QDialog *renameDialog() const { return m_renameDialog; }
    QMessageBox *deleteDialog() const;
    QMessageBox *emptyTrashDialog() const;

    // ---- Drops ----
    // A drop on the row `id`, `y` points below its top edge; the texts as `DragPayload::texts`
    // reads them. True when the drop was taken.
    bool drop(const QString &id, const QStringList &texts, qreal y);
    // Moves the dropped notes and folders into a folder of the library.
    bool moveDropped(const QStringList &texts, const QString &folder);
    // Adds the tag to the dropped notes.
    bool dropNotes(const QStringList &texts, const QString &tag);
    // Whether the row takes drops at all (the list shows no highlight either way).
    bool acceptsDrops(const QString &id) const;

    // ---- The keyboard cursor ----
    // The entries the cursor walks, in screen order.
    QList<const Entry *> cursorEntries() const;
    std::optional<QString> cursor() const { return m_cursor; }
    bool keyboardCursor() const { return m_keyboardCursor; }
    bool keyboardCursorShown() const;
    // The sidebar's key handler: true when it used the key.
    bool handleKey(QKeyEvent *event);
    // The column took the keyboard; `byKey` when a key moved it here.
    void focusGained(bool byKey);
    void pointerPressed();
    void setCursor(const std::optional<QString> &id);

signals:
    // The sidebar's choice of what the window shows.
    void selectionRequested(const SidebarItem &item);
    // The keyboard is to go to the note list.
    void focusListRequested();
    // The open library is to be shown in the file manager.
    void revealLibraryRequested();

private:
    QList<Entry> buildEntries();
    void appendFavorites(QList<Entry> &list);
    void appendLocations(QList<Entry> &list, bool first);
    void appendShared(QList<Entry> &list);
    void appendExtensions(QList<Entry> &list);
    void appendLibrary(QList<Entry> &list);
    void appendTags(QList<Entry> &list);
    void selectLibraryItem(const SidebarItem &item);
    void chooseLibraryFolder();
    void requestSelection(const SidebarItem &item);
    bool favoriteSelected(const FavoriteItem &item) const;
    QStringList shownFavoriteKeys() const;
    QList<QUuid> knownNotes(const QStringList &texts) const;
    void closeRenameDialog();
    void closeDeleteDialog();
    void buildFooter();
    NoteStore *store() const;

    LibraryFeed *m_feed;
    SidebarItem m_selection;
    std::optional<QString> m_scope;
    std::optional<QUuid> m_openNoteID;
    WindowTheme m_theme;
    QSet<QString> m_expanded;
    std::optional<QString> m_cursor;
    bool m_keyboardCursor = false;
    bool m_inKey = false;
    std::optional<QString> m_renaming;
    QString m_newTagName;
    std::optional<QString> m_deleting;
    bool m_confirmEmptyTrash = false;
    QPointer<QDialog> m_renameDialog;
    QLineEdit *m_renameField = nullptr;
    QPointer<QDialog> m_deleteDialog;
    QPointer<QDialog> m_emptyTrashDialog;
    SidebarModel *m_model;
    QListView *m_list;
    QWidget *m_footer = nullptr;
    QToolButton *m_themeButton = nullptr;
    QToolButton *m_settingsButton = nullptr;
};
