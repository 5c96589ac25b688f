#pragma once

#include "base/LibraryFeed.h"
#include "base/NoteRowList.h"
#include "notes/Note.h"

class NoteStore;

// The library feed over the note store: the window's reads go to the store's cached queries and
// the store's change signals come back as the feed's.
class StoreFeed : public LibraryFeed
{
    Q_OBJECT
public:
    explicit StoreFeed(NoteStore &store, QObject *parent = nullptr);

    NoteStore &store() const { return m_store; }
    NoteRow row(const Note &note) const;

    Kind libraryKind() const override;
    QString libraryFolder() const override;
    bool builtInHasNotes() const override;
    QStringList recentFolders() const override;
    QList<SidebarItem> libraryItems() const override;
    bool isLoading() const override;
    QList<NoteRow> filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                            const std::optional<QString> &scope) override;
    NoteRowList listed(const SidebarItem &item, const QString &search, SortOrder sort,
                       const std::optional<QString> &scope) override;
    NoteRowList listedAtOnce(const SidebarItem &item, const QString &search, SortOrder sort,
                             const std::optional<QString> &scope) override;
    int count(const SidebarItem &item, const std::optional<QString> &scope) override;
    int openTaskCount(const std::optional<QString> &scope) override;
    QList<TreeNode> tagTree(const std::optional<QString> &scope) override;
    QStringList subfolders(const QString &folder) override;
    int itemCount(const QString &folder) override;
    std::optional<NoteRow> note(const QUuid &id) override;
    std::optional<QUuid> liveNoteWithFile(const QString &path) override;
    QString text(const QUuid &id) override;
    void trash(const QUuid &id) override;
    void deletePermanently(const QUuid &id) override;
    void emptyTrash() override;
    NoteStore *noteStore() const override { return &m_store; }
    void switchToBuiltIn() override;
    void openFolder(const QString &path) override;

private:
    NoteRowList list(const SidebarItem &item, const QString &search, SortOrder sort,
                     const std::optional<QString> &scope, bool atOnce);

    NoteStore &m_store;
    // The rows last listed for a few of the store's kept lists: a click back to a sidebar item
    // reuses the rows already made instead of making them again.
    struct MadeKey
    {
        qint64 version = -1; // the store's notes when the rows were made
        SidebarItem item;
        SortOrder sort;
        std::optional<QString> scope;
        bool operator==(const MadeKey &) const = default;
    };
    struct MadeRows
    {
        MadeKey key;
        NoteRowList rows;
    };
    QList<MadeRows> m_made; // newest first
};
