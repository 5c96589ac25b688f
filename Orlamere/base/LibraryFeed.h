#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "notes/SidebarItem.h"
#include "notes/SortOrder.h"
#include "notes/TreeNode.h"
#include "store/LibraryKind.h"

class NoteStore;
class NoteRowList;

// What the main window shows of one note: the derived fields the sidebar, the list and the cards
// read, never the text itself.
struct NoteRow
{
    QUuid id;
    QString title;
    QString snippet;
    QString filePreview;
    QString filePath; // the note's Markdown file; empty in the built-in library
    QString folderPath;
    QDateTime created;
    QDateTime modified;
    QStringList tags;
    int todoDone = 0;
    int todoTotal = 0;
    bool pinned = false;
    bool archived = false;
    bool trashed = false;
    bool locked = false;
    bool conflictCopy = false;
    bool starred = false;
    QString kindSymbol = QStringLiteral("doc.text");

    QString idString() const { return id.toString(QUuid::WithoutBraces).toUpper(); }
};

// The open library as the main window reads it. The window keeps no note data of its own: every
// read goes through this seam to the note store, which keeps the lists and counts cached, and
// every change comes back as a signal. Tests hand the window a feed of their own.
class LibraryFeed : public QObject
{
    Q_OBJECT
public:
    using Kind = LibraryKind;

    using QObject::QObject;
    ~LibraryFeed() override = default;

    virtual Kind libraryKind() const = 0;
    // The open folder library's folder (full path); empty for the built-in library.
    virtual QString libraryFolder() const = 0;
    bool isFolderLibrary() const { return libraryKind() != Kind::builtIn; }
    virtual bool builtInHasNotes() const = 0;
    virtual QStringList recentFolders() const = 0; // full paths, most recent first
    virtual QList<SidebarItem> libraryItems() const = 0;
    virtual bool isLoading() const = 0;

    virtual QList<NoteRow> filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                                    const std::optional<QString> &scope)
        = 0;
    // The same list with each row made when it is first read; a feed of its own need not say.
    virtual NoteRowList listed(const SidebarItem &item, const QString &search, SortOrder sort,
                               const std::optional<QString> &scope);
    // What a list can show at once while typing: a feed whose search waits for its full-text index
    // lists the name matches, marked as waiting for the rest (`NoteRowList::textPending`).
    virtual NoteRowList listedAtOnce(const SidebarItem &item, const QString &search, SortOrder sort,
                                     const std::optional<QString> &scope);
    virtual int count(const SidebarItem &item, const std::optional<QString> &scope) = 0;
    virtual int openTaskCount(const std::optional<QString> &scope) = 0;
    virtual QList<TreeNode> tagTree(const std::optional<QString> &scope) = 0;
    virtual QStringList subfolders(const QString &folder) = 0;
    virtual int itemCount(const QString &folder) = 0;

    virtual std::optional<NoteRow> note(const QUuid &id) = 0;
    // The first note that is neither archived nor trashed whose file has exactly this path.
    virtual std::optional<QUuid> liveNoteWithFile(const QString &path) = 0;
    // The note's whole Markdown text; empty when it can't be read.
    virtual QString text(const QUuid &id) = 0;

    // Moves a note to the Trash, or deletes it for good; the store reports its own failures.
    virtual void trash(const QUuid &id) = 0;
    virtual void deletePermanently(const QUuid &id) = 0;
    // Deletes every note in the Trash for good.
    virtual void emptyTrash() { }

    // The store behind the feed, for the commands that change notes and the panes that work on
    // to-do lines; none for a feed of its own.
    virtual NoteStore *noteStore() const { return nullptr; }

    virtual void switchToBuiltIn() = 0;
    virtual void openFolder(const QString &path) = 0;

signals:
    // The notes or anything derived from them changed (lists and counts must be read again).
    void notesChanged();
    // Another library was opened.
    void libraryChanged();
    void loadingChanged(bool loading);
};
