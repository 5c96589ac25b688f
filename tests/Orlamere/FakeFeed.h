/*
 * Answers a window's questions about its library from plain public fields that a test fills in
 * beforehand. Each query walks the one list of notes afresh, so a change to a field shows in the
 * next answer without any cache to refresh. The rules for which notes belong where sit in two
 * helpers that the lists and counts share. Writing to the fields directly, or adding a note, sends
 * no signal; trashing, deleting and switching library do, after the state has changed.
 */
#pragma once

#include <QCollator>
#include <QDir>
#include <algorithm>

#include "base/LibraryFeed.h"

// A library in memory for the window tests: a flat list of notes with folders, tags and to-dos,
// answering the feed's queries by the same membership rules the store applies.
class FakeFeed : public LibraryFeed
{
public:
    Kind kind = Kind::builtIn;
    QString folder;
    QStringList recents;
    // Set by the test and not derived from the notes in the list.
    bool hasBuiltInNotes = true;
    bool loading = false;
    QList<NoteRow> all;
    // Full paths such as "Work/Plans", and the only source of the folder tree: adding a note in a
    // folder doesn't enter that folder here.
    QStringList folders;
    QHash<QUuid, QString> texts;
    // Lets a test tell how often the list was queried, for instance that a step caused no further
    // query.
    int filteredCalls = 0;

    Kind libraryKind() const override { return kind; }
    QString libraryFolder() const override { return folder; }
    bool builtInHasNotes() const override { return hasBuiltInNotes; }
    QStringList recentFolders() const override { return recents; }
    QList<SidebarItem> libraryItems() const override
    {
        // A folder library offers neither archive nor trash.
        if (kind == Kind::folder)
            return {SidebarItem::notes, SidebarItem::todo, SidebarItem::recent, SidebarItem::reading};
        return {SidebarItem::notes,   SidebarItem::todo,    SidebarItem::recent,
                SidebarItem::reading, SidebarItem::archive, SidebarItem::trash};
    }
    bool isLoading() const override { return loading; }

    static bool inScope(const NoteRow &n, const std::optional<QString> &scope)
    {
        // The slash keeps out names that merely begin alike: the scope "Work" takes "Work" and
        // "Work/Plans" but not "Workshop". No scope, or an empty one, takes everything.
        return !scope || scope->isEmpty() || n.folderPath == *scope
            || n.folderPath.startsWith(*scope + QLatin1Char('/'));
    }

    bool member(const NoteRow &n, const SidebarItem &item, bool below) const
    {
        // Archive and trash come first because they want the very notes the next test turns away.
        // A note that is both archived and trashed shows only in the trash.
        switch (item.kind()) {
        case SidebarItem::archive: return n.archived && !n.trashed;
        case SidebarItem::trash: return n.trashed;
        default: break;
        }
        if (n.archived || n.trashed)
            return false;
        switch (item.kind()) {
        // A note without to-dos has 0 of 0 and stays out, as does one with all of them done.
        case SidebarItem::todo: return n.todoDone < n.todoTotal;
        case SidebarItem::tag:
            return std::any_of(n.tags.begin(), n.tags.end(), [&](const QString &t) {
                return t == item.text() || t.startsWith(item.text() + QLatin1Char('/'));
            });
        // With below set, notes of nested folders count too; otherwise only those directly in the
        // folder.
        case SidebarItem::folder: return below ? inScope(n, item.text()) : n.folderPath == item.text();
        default: return true;
        }
    }

    QList<NoteRow> filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                            const std::optional<QString> &scope) override
    {
        ++filteredCalls;
        QList<NoteRow> out;
        for (const NoteRow &n : all) {
            // Searching widens a folder to its subfolders, while just opening it lists its own
            // notes.
            if (!member(n, item, !search.trimmed().isEmpty()))
                continue;
            // A folder item carries its own path, so the scope applies only to the other items.
            if (!item.isFolder() && !inScope(n, scope))
                continue;
            if (!search.trimmed().isEmpty() && !n.title.contains(search.trimmed(), Qt::CaseInsensitive))
                continue;
            out.append(n);
        }
        // Pinned notes lead under each sort order, and the dates run newest first. The stable sort
        // leaves equal notes in the order they were added, which keeps a test's expectations
        // fixed.
        std::stable_sort(out.begin(), out.end(), [&](const NoteRow &a, const NoteRow &b) {
            if (a.pinned != b.pinned)
                return a.pinned;
            if (sort == SortOrder::title)
                return a.title < b.title;
            if (sort == SortOrder::created)
                return a.created > b.created;
            return a.modified > b.modified;
        });
        return out;
    }
    int count(const SidebarItem &item, const std::optional<QString> &scope) override
    {
        int c = 0;
        // Counts a folder with its subfolders: one note in "Work" and two in "Work/Plans" make 3
        // for "Work", though filtered() without a search lists one.
        for (const NoteRow &n : all)
            if (member(n, item, true) && (item.isFolder() || inScope(n, scope)))
                ++c;
        return c;
    }
    int openTaskCount(const std::optional<QString> &scope) override
    {
        int c = 0;
        for (const NoteRow &n : all)
            if (!n.archived && !n.trashed && inScope(n, scope))
                c += n.todoTotal - n.todoDone;
        return c;
    }
    QList<TreeNode> tagTree(const std::optional<QString> &scope) override
    {
        QStringList tags;
        for (const NoteRow &n : all)
            if (!n.archived && !n.trashed && inScope(n, scope))
                tags += n.tags;
        tags.removeDuplicates();
        return TreeNode::build(tags);
    }
    QStringList subfolders(const QString &parent) override
    {
        QStringList out;
        for (const QString &f : folders) {
            const int slash = f.lastIndexOf(QLatin1Char('/'));
            // The parent of "a/b/c" is "a/b"; a top-level folder has the empty string, so asking
            // with an empty parent gives the top level.
            if ((slash < 0 ? QString() : f.left(slash)) == parent)
                out.append(f);
        }
        // A fixed locale makes the order independent of the machine. Numeric mode puts "Part 2"
        // before "Part 10", and only the last part of each path is compared.
        QCollator collator{QLocale(QLocale::English)};
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(out.begin(), out.end(), [&](const QString &a, const QString &b) {
            return collator.compare(a.section(QLatin1Char('/'), -1), b.section(QLatin1Char('/'), -1)) < 0;
        });
        return out;
    }
    int itemCount(const QString &f) override
    {
        // Direct subfolders plus the live notes directly inside; nothing deeper is counted.
        int c = int(subfolders(f).size());
        for (const NoteRow &n : all)
            if (n.folderPath == f && !n.archived && !n.trashed)
                ++c;
        return c;
    }
    std::optional<NoteRow> note(const QUuid &id) override
    {
        for (const NoteRow &n : all)
            if (n.id == id)
                return n;
        return std::nullopt;
    }
    std::optional<QUuid> liveNoteWithFile(const QString &path) override
    {
        // Notes of the built-in library have no file, so an empty path must not match them.
        for (const NoteRow &n : all)
            if (!n.filePath.isEmpty() && n.filePath == path && !n.archived && !n.trashed)
                return n.id;
        return std::nullopt;
    }
    QString text(const QUuid &id) override { return texts.value(id); }
    QStringList deletions; // "trash:<title>" or "delete:<title>", in order
    void trash(const QUuid &id) override
    {
        for (NoteRow &n : all)
            if (n.id == id) {
                n.trashed = true;
                // A trashed note loses its pin, so it doesn't lead the trash list.
                n.pinned = false;
                deletions << QStringLiteral("trash:") + n.title;
            }
        emit notesChanged();
    }
    void deletePermanently(const QUuid &id) override
    {
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].id == id) {
                // Recorded before the removal, while the title can still be read.
                deletions << QStringLiteral("delete:") + all[i].title;
                all.removeAt(i);
                break;
            }
        emit notesChanged();
    }
    void switchToBuiltIn() override
    {
        kind = Kind::builtIn;
        folder.clear();
        emit libraryChanged();
    }
    void openFolder(const QString &path) override
    {
        kind = Kind::folder;
        // Set before the signal, so that listeners already read the new folder. The notes in the
        // list stay as they are.
        folder = path;
        emit libraryChanged();
    }

    // A note in the built-in library (or in `folderPath` of a folder library), modified `age` minutes ago.
    NoteRow &add(const QString &title, int age = 0, const QString &folderPath = QString())
    {
        // Returns a reference into the list so that a test can set further fields. Use it at once:
        // the next add may move the notes in memory.
        NoteRow n;
        n.id = QUuid::createUuid();
        n.title = title;
        n.snippet = QStringLiteral("Some words about ") + title;
        n.folderPath = folderPath;
        // Created counts from a fixed morning, modified from now: an age of 90 gives 07:30 on that
        // day and a change 90 minutes ago. A higher age therefore sorts later by either date.
        n.created = QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addSecs(-age * 60);
        n.modified = QDateTime::currentDateTime().addSecs(-age * 60);
        // Needs kind and folder set beforehand. With the folder "/lib", the path "Work" and the
        // title "Plan" this gives "/lib/Work/Plan.md".
        if (kind != Kind::builtIn)
            n.filePath = folder + QLatin1Char('/') + (folderPath.isEmpty() ? QString() : folderPath + QLatin1Char('/'))
                + title + QStringLiteral(".md");
        texts.insert(n.id, QStringLiteral("# ") + title + QStringLiteral("\n\nSome words about ") + title);
        all.append(n);
        return all.last();
    }
};
