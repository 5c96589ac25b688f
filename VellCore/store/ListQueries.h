#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "notes/SidebarItem.h"
#include "notes/SortOrder.h"
#include "notes/TreeNode.h"

class Note;
class NoteStore;

// Which notes a sidebar item and a folder scope hold.
namespace Sidebar {
bool matches(const Note &note, const SidebarItem &item);
// An absent or empty scope holds every note; otherwise the notes in that folder or below it.
bool inScope(const Note &note, const std::optional<QString> &scope);
} // namespace Sidebar

// The lists, counts, tag tree and folder queries the sidebar, the note list and the menus ask
// for. Each answer is kept until the notes (or, for the folder queries, the folders) change, so a
// repeated question costs one lookup.
class ListQueries
{
public:
    explicit ListQueries(NoteStore &store);

    // A copy of the list for the caller, made from the kept references.
    QList<Note> filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                         const std::optional<QString> &scope);
    // The same list as references into the store's notes, valid until the notes change or the
    // next list is asked for.
    const std::vector<const Note *> &filteredRefs(const SidebarItem &item, const QString &search, SortOrder sort,
                                                  const std::optional<QString> &scope, bool namesOnly = false);
    // Pinned first, then the chosen order; stable. Notes are large to copy, so they are sorted by
    // reference, and dates are read once instead of at every comparison.
    static void sortRefs(std::vector<const Note *> &order, SortOrder sort);

    int count(const SidebarItem &item, const std::optional<QString> &scope);
    int openTaskCount(const std::optional<QString> &scope);
    QList<TreeNode> tagTree(const std::optional<QString> &scope);

    const QStringList &sortedFolders();
    QList<TreeNode> folderTree() const;
    const QStringList &subfolders(const QString &parent);
    int itemCount(const QString &folder);

    // Drop what the notes decided; what the folder list decided.
    void notesChanged();
    void foldersChanged();
    // One note changed in place: the counts follow by its difference, and what its change can't
    // have touched is kept, so a keystroke or a pin costs no pass over every note afterwards.
    void noteChanged(const Note &before, const Note &after);

private:
    static QString listKey(const SidebarItem &item, const QString &search, SortOrder sort,
                           const std::optional<QString> &scope);
    std::vector<const Note *> searchHits(const SidebarItem &item, const QString &search, SortOrder sort,
                                         bool namesOnly);

    // A kept count and what it counts: the notes of an item, or the open to-dos.
    struct Count
    {
        SidebarItem item;
        std::optional<QString> scope;
        bool openTasks = false;
        int n = 0;
        QDate day; // when it was taken: today's notes change with the date
        // What one note adds to it.
        int of(const Note &note) const;
    };

    NoteStore &m_store;
    QHash<QString, Count> m_counts;
    QHash<QString, std::vector<const Note *>> m_refs;
    // The notes each sidebar item lists before a search narrows them, the same for every letter
    // typed: by reference, while the notes are as they were.
    QHash<QString, std::vector<const Note *>> m_members;
    QHash<QString, QList<TreeNode>> m_tagTrees;
    QHash<QString, QStringList> m_subfolders;
    std::optional<QStringList> m_sortedFolders;
    std::optional<QHash<QString, int>> m_folderCounts;
};
