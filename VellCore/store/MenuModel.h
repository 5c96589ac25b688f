/*
 * Holds a handful of values for the menus and announces each change through a signal of its own. A
 * setter stores the value and then signals, without checking whether it differs, so a needless
 * call costs its listeners a needless update. The signals carry no value; listeners read it back
 * through the getters.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include "notes/SidebarItem.h"

// The little the menu bar needs of the store, so that menus are rebuilt only when one of these
// values really changes. Setting a field always signals; writers compare first.
class MenuModel : public QObject
{
    Q_OBJECT
public:
    struct SelectedNote
    {
        bool exists = false;
        bool pinned = false;
        bool archived = false;
        bool trashed = false;
        bool locked = false;
        bool favorite = false;
        bool hasFile = false;
        bool article = false;
        bool shared = false;

        // Compares every field, so a flag added later counts as a change without further work
        // here.
        bool operator==(const SelectedNote &) const = default;
    };

    explicit MenuModel(QObject *parent = nullptr) : QObject(parent) { }

    bool isFolder() const { return m_isFolder; }
    // The getters for lists and the note return references to the model's own fields, so what a
    // caller holds on to changes with the next setter call.
    const QStringList &recentFolders() const { return m_recentFolders; }
    const QStringList &favorites() const { return m_favorites; }
    const QList<SidebarItem> &libraryItems() const { return m_libraryItems; }
    const SelectedNote &note() const { return m_note; }

    void setIsFolder(bool value)
    {
        // Stored before the signal, so that a directly connected slot already reads the new value.
        m_isFolder = value;
        emit isFolderChanged();
    }
    void setRecentFolders(const QStringList &value)
    {
        m_recentFolders = value;
        emit recentFoldersChanged();
    }
    void setFavorites(const QStringList &value)
    {
        m_favorites = value;
        emit favoritesChanged();
    }
    void setLibraryItems(const QList<SidebarItem> &value)
    {
        m_libraryItems = value;
        emit libraryItemsChanged();
    }
    void setNote(const SelectedNote &value)
    {
        m_note = value;
        emit noteChanged();
    }

signals:
    void isFolderChanged();
    void recentFoldersChanged();
    void favoritesChanged();
    void libraryItemsChanged();
    void noteChanged();

private:
    bool m_isFolder = false;
    QStringList m_recentFolders;
    QStringList m_favorites;
    QList<SidebarItem> m_libraryItems;
    SelectedNote m_note;
};
