#pragma once

#include <QListView>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "sidebar/SidebarRow.h"
#include "ui/WindowTheme.h"
#include "window/LibraryFeed.h"

class SidebarModel;

// The left column of the main window: the library's locations, its fixed items, pinned tags and
// the tag tree under small section headers. Choosing a row asks the window to change its
// selection (`selectionRequested`) or opens another library through the feed; the sidebar never
// changes notes itself.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    // One line of the column: a section header or a row.
    struct Entry
    {
        bool header = false;
        bool first = false; // header: the first section of the column
        QString id; // row: "loc:builtin", "loc:<path>", "lib:<case>", "pin:<tag>", "tag:<id>"
        QString title;
        QString icon;
        std::optional<int> count;
        bool selected = false;
        int depth = 0;
        std::optional<bool> disclosure;
        QString expandKey;
        QString toolTip;
        QString button; // header: the symbol of its trailing button, if it has one
        std::function<void()> action;
    };

    // Where a header's trailing button sits in the header's rectangle.
    static QRectF headerButtonRect(const QRectF &header, bool first);

    explicit SidebarView(LibraryFeed *feed, QWidget *parent = nullptr);
    ~SidebarView() override;

    SidebarItem selection() const { return m_selection; }
    void setSelection(const SidebarItem &item);
    void setScope(const std::optional<QString> &scope);
    void setTheme(const WindowTheme &theme);
    void setOpenNoteID(const std::optional<QUuid> &id) { m_openNoteID = id; }
    // Reads the library again (after its notes or the library itself changed).
    void reload();

    const QList<Entry> &entries() const;
    QListView *listView() const { return m_list; }
    bool isExpanded(const QString &key) const { return m_expanded.contains(key); }
    void toggleExpanded(const QString &key);
    // The section title of a header; also the Library header's scoped form "Library · Projects".
    static QString libraryHeader(const std::optional<QString> &scope);
    static QString tagsHeader(const std::optional<QString> &scope);
    // The row id of a sidebar item, when it has a row of its own.
    std::optional<QString> entryID(const SidebarItem &item) const;
    // Runs the row's action, as a click would.
    void activate(const QString &id);

signals:
    // The sidebar's choice of what the window shows.
    void selectionRequested(const SidebarItem &item);

private:
    QList<Entry> buildEntries();
    void selectLibraryItem(const SidebarItem &item);
    void chooseLibraryFolder();

    LibraryFeed *m_feed;
    SidebarItem m_selection;
    std::optional<QString> m_scope;
    std::optional<QUuid> m_openNoteID;
    WindowTheme m_theme;
    QSet<QString> m_expanded;
    SidebarModel *m_model;
    QListView *m_list;
};
