// The sidebar's sections, top to bottom, rebuilt from the library on every reload.
#include <QDir>
#include <QFileInfo>

#include "base/CommandBus.h"
#include "base/SidebarSources.h"
#include "keys/ShortcutTable.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"
#include "store/Favorites.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "ui/HomePath.h"

namespace {

const QString notePrefix = QStringLiteral("note:");
const QString filePrefix = QStringLiteral("file:");
const QString folderPrefix = QStringLiteral("folder:");

// A favourite note keeps the symbol of its kind; a plain note shows a star.
QString favoriteIcon(const QString &kindSymbol)
{
    return kindSymbol == QStringLiteral("doc.text") ? QStringLiteral("star") : kindSymbol;
}

// Symbolic links resolved where the folder exists, so a mirror reached through a link matches.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

QString entryLastComponent(const QString &path)
{
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

SidebarView::Entry header(const QString &title, bool first = false)
{
    SidebarView::Entry e;
    e.header = true;
    e.first = first;
    e.title = title;
    return e;
}

SidebarView::Entry row(SidebarView::Entry::Kind kind, const QString &id, const QString &title, const QString &icon)
{
    SidebarView::Entry e;
    e.kind = kind;
    e.id = id;
    e.title = title;
    e.icon = icon;
    return e;
}

} // namespace

QList<SidebarView::Entry> SidebarView::buildEntries()
{
    QList<Entry> list;
    appendFavorites(list);
    appendLocations(list, list.isEmpty());
    appendShared(list);
    appendExtensions(list);
    appendLibrary(list);
    appendTags(list);
    return list;
}

// ---- Favourites ----

std::optional<SidebarView::FavoriteItem> SidebarView::favoriteItem(const QString &key) const
{
    NoteStore *s = store();
    if (!s || s->favoriteKeys().isGone(key))
        return std::nullopt;
    FavoriteItem item;
    item.key = key;
    if (key.startsWith(notePrefix)) {
        const QUuid id(QStringView(key).mid(notePrefix.size()));
        const auto note = id.isNull() ? std::nullopt : m_feed->note(id);
        if (!note)
            return std::nullopt;
        item.title = item.detail = note->title;
        item.icon = favoriteIcon(note->kindSymbol);
        return item;
    }
    const bool isFolder = key.startsWith(folderPrefix);
    const QString path = key.mid(isFolder ? folderPrefix.size() : filePrefix.size());
    item.url = path;
    item.detail = homeAbbreviated(path);
    if (isFolder) {
        item.title = entryLastComponent(path);
        item.icon = QStringLiteral("star.square.on.square");
        if (m_feed->isFolderLibrary()) {
            const QString root = QDir::cleanPath(m_feed->libraryFolder());
            const QString p = QDir::cleanPath(path);
            if (p == root || p.startsWith(root + QLatin1Char('/')))
                item.sidebarItem = SidebarItem::makeFolder(LibraryPaths::relPath(p, root));
        }
        return item;
    }
    const auto noteID = m_feed->liveNoteWithFile(path);
    const auto note = noteID ? m_feed->note(*noteID) : std::nullopt;
    if (note) {
        item.title = note->title;
        item.icon = favoriteIcon(note->kindSymbol);
    } else {
        item.title = QFileInfo(path).completeBaseName();
        item.icon = QStringLiteral("star");
    }
    return item;
}

QList<SidebarView::FavoriteItem> SidebarView::favoriteItems() const
{
    QList<FavoriteItem> items;
    if (NoteStore *s = store())
        for (const QString &key : s->favorites())
            if (auto item = favoriteItem(key))
                items << *item;
    return items;
}

QStringList SidebarView::shownFavoriteKeys() const
{
    QStringList keys;
    for (const FavoriteItem &item : favoriteItems())
        keys << item.key;
    return keys;
}

bool SidebarView::favoriteSelected(const FavoriteItem &item) const
{
    if (item.sidebarItem)
        return m_selection == *item.sidebarItem;
    // Otherwise only through the note open in the editor, while its folder is what the list shows.
    if (!m_openNoteID)
        return false;
    const auto note = m_feed->note(*m_openNoteID);
    if (!note)
        return false;
    const bool matches = item.key == notePrefix + note->idString()
        || (item.url && !note->filePath.isEmpty() && QDir::cleanPath(*item.url) == QDir::cleanPath(note->filePath));
    return matches && m_selection == SidebarItem::makeFolder(note->folderPath);
}

void SidebarView::appendFavorites(QList<Entry> &list)
{
    const QList<FavoriteItem> items = favoriteItems();
    if (items.isEmpty())
        return;
    list << header(QStringLiteral("Favorites"), true);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FavoriteItem &item = items[i];
        Entry e = row(Entry::Kind::favorite, QStringLiteral("fav:") + item.key, item.title, item.icon);
        e.key = item.key;
        e.selected = favoriteSelected(item);
        // The first nine open with their keys, which the tooltip names.
        e.toolTip = item.detail;
        if (i < 9)
            e.toolTip += QStringLiteral("  ") + ShortcutTable::keys(QStringLiteral("favoriteIndex:%1").arg(i));
        e.action = [key = item.key] {
            sendCommand(QStringLiteral("favorite:") + key);
        };
        list << e;
    }
}

// ---- Locations ----

void SidebarView::appendLocations(QList<Entry> &list, bool first)
{
    Entry h = header(QStringLiteral("Locations"), first);
    h.button = QStringLiteral("plus");
    h.toolTip = QStringLiteral("Add a folder (%1)").arg(ShortcutTable::keys(QStringLiteral("openLibraryFolder")));
    h.action = [this] {
        chooseLibraryFolder();
    };
    list << h;
    const bool builtInOpen = m_feed->libraryKind() == LibraryFeed::Kind::builtIn;
    if (builtInOpen || m_feed->builtInHasNotes()) {
        Entry e = row(Entry::Kind::builtIn, QStringLiteral("loc:builtin"), QStringLiteral("On This Computer"),
                      QStringLiteral("books.vertical"));
        e.selected = builtInOpen && m_selection == SidebarItem(SidebarItem::notes);
        e.action = [this, builtInOpen] {
            if (builtInOpen)
                requestSelection(SidebarItem(SidebarItem::notes));
            else
                m_feed->switchToBuiltIn();
        };
        list << e;
    }
    // The synced notes are reached through the mirrored folder, a location of its own; the synced
    // library has a row only while it is open (opened by another way than this sidebar).
    const bool syncedOpen = m_feed->libraryKind() == LibraryFeed::Kind::synced;
    if (syncedOpen) {
        Entry e = row(Entry::Kind::extra, QStringLiteral("loc:synced"), QStringLiteral("Synced Notes"),
                      QStringLiteral("arrow.triangle.2.circlepath"));
        // Like a folder's, the synced library's root is its whole list.
        e.selected = m_selection == SidebarItem::makeFolder(QString());
        e.toolTip = QStringLiteral("The notes kept on the sync server");
        e.action = [this] {
            requestSelection(SidebarItem::makeFolder(QString()));
        };
        list << e;
    }
    const QString openFolder = m_feed->libraryKind() == LibraryFeed::Kind::folder ? m_feed->libraryFolder() : QString();
    for (const QString &path : m_feed->recentFolders()) {
        const bool current = !openFolder.isEmpty() && QDir::cleanPath(path) == QDir::cleanPath(openFolder);
        Entry e = row(Entry::Kind::location, QStringLiteral("loc:") + path, entryLastComponent(path),
                      current ? QStringLiteral("folder.fill") : QStringLiteral("folder"));
        e.key = path;
        e.selected = current && m_selection == SidebarItem::makeFolder(QString());
        e.toolTip = homeAbbreviated(path);
        e.action = [this, current, path] {
            if (current)
                requestSelection(SidebarItem::makeFolder(QString()));
            else
                m_feed->openFolder(path);
        };
        list << e;
    }
}

// ---- Shared folders ----

QList<SidebarView::SharedItem> SidebarView::sharedItems() const
{
    QList<SharedItem> items;
    const QList<SidebarSharedFolder> &folders = SidebarSources::shared().sharedFolders();
    NoteStore *s = store();
    if (folders.isEmpty() || !s || !m_feed->isFolderLibrary())
        return items;
    const auto mirror = SidebarSources::shared().mirroredFolder();
    if (!mirror || mirror->isEmpty())
        return items;
    const QString root = resolved(m_feed->libraryFolder());
    const QString base = resolved(*mirror);
    for (const SidebarSharedFolder &folder : folders) {
        const QString location = QDir::cleanPath(base + QLatin1Char('/') + folder.mount);
        if (!location.startsWith(root + QLatin1Char('/')))
            continue;
        const QString rel = location.mid(root.size() + 1);
        if (!s->folders().contains(rel))
            continue;
        SharedItem item;
        item.path = rel;
        item.url = location;
        item.title = entryLastComponent(location);
        if (folder.isOwner)
            item.detail = folder.participantNames.isEmpty()
                ? QStringLiteral("Shared by you")
                : QStringLiteral("Shared by you with ") + folder.participantNames.join(QStringLiteral(", "));
        else
            item.detail = QStringLiteral("Shared with you")
                + (folder.permission == QStringLiteral("readOnly") ? QStringLiteral(" (view only)") : QString());
        items << item;
    }
    return items;
}

void SidebarView::appendShared(QList<Entry> &list)
{
    const QList<SharedItem> items = sharedItems();
    const QList<SidebarSources::Page> &invitations = SidebarSources::shared().invitations();
    if (items.isEmpty() && invitations.isEmpty())
        return;
    list << header(QStringLiteral("Shared"));
    for (qsizetype i = 0; i < invitations.size(); ++i) {
        const SidebarSources::Page &invitation = invitations[i];
        Entry e = row(Entry::Kind::extra, QStringLiteral("invitation:%1").arg(i), invitation.title, invitation.icon);
        e.toolTip = invitation.toolTip;
        e.action = invitation.open;
        list << e;
    }
    for (const SharedItem &item : items) {
        Entry e = row(Entry::Kind::shared, QStringLiteral("shared:") + item.path, item.title,
                      QStringLiteral("folder.fill.badge.person.crop"));
        e.key = item.url;
        e.count = m_feed->itemCount(item.path);
        e.selected = m_selection == SidebarItem::makeFolder(item.path);
        e.toolTip = item.detail;
        e.action = [url = item.url] {
            sendCommand(QStringLiteral("favorite:folder:") + url);
        };
        list << e;
    }
}

// ---- Plug-in pages and agent views ----

void SidebarView::appendExtensions(QList<Entry> &list)
{
    auto section = [&](const QString &title, const QList<SidebarSources::Page> &pages, const QString &anchor) {
        if (pages.isEmpty())
            return;
        Entry h = header(title);
        h.anchor = anchor;
        list << h;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const SidebarSources::Page &page = pages[i];
            // Rows with a menu get an id, so the context menu can find them.
            Entry e = row(Entry::Kind::extra, page.menu ? QStringLiteral("ext:%1:%2").arg(title).arg(i) : QString(),
                          page.title, page.icon);
            e.action = page.open;
            e.count = page.count;
            e.toolTip = page.toolTip;
            e.selected = page.selected;
            e.menu = page.menu;
            e.avatar = page.avatar;
            list << e;
        }
    };
    section(QStringLiteral("Plugins"), SidebarSources::shared().pluginPages(), QString());
    section(QStringLiteral("Views"), SidebarSources::shared().agentViews(), QStringLiteral("sidebar.views"));
}

// ---- The library's fixed items ----

void SidebarView::appendLibrary(QList<Entry> &list)
{
    if (m_scope && !m_scope->isEmpty()) {
        Entry h = header(libraryHeader(m_scope));
        h.button = QStringLiteral("xmark");
        h.toolTip = QStringLiteral("Show everything, not just ") + entryLastComponent(*m_scope);
        h.action = [] {
            sendCommand(QStringLiteral("clearScope"));
        };
        list << h;
    } else {
        list << header(libraryHeader(m_scope));
    }
    for (const SidebarItem &item : m_feed->libraryItems()) {
        const QString name = SidebarItem::kindName(item.kind());
        Entry e = row(Entry::Kind::library, QStringLiteral("lib:") + name, item.title(), item.icon());
        e.anchor = QStringLiteral("sidebar.") + name;
        e.item = item;
        if (item.kind() == SidebarItem::todo)
            e.count = m_feed->openTaskCount(m_scope);
        else if (item.kind() != SidebarItem::archive && item.kind() != SidebarItem::trash)
            e.count = m_feed->count(item, m_scope);
        e.selected = m_selection == item;
        e.action = [this, item] {
            selectLibraryItem(item);
        };
        list << e;
    }
}

// ---- Tags ----

QStringList SidebarView::pinnedTagsRaw()
{
    return Defaults::standard().stringValue(QStringLiteral("pinnedTags")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SidebarView::setPinned(const QString &tag, bool pinned)
{
    QStringList pieces = pinnedTagsRaw();
    pieces.removeAll(tag);
    if (pinned)
        pieces << tag;
    Defaults::standard().setString(QStringLiteral("pinnedTags"), pieces.join(QLatin1Char('\n')));
}

QStringList SidebarView::pinnedTags() const
{
    QStringList shown;
    for (const QString &name : pinnedTagsRaw())
        if (m_feed->count(SidebarItem::makeTag(name), m_scope) > 0)
            shown << name;
    return shown;
}

void SidebarView::appendTags(QList<Entry> &list)
{
    const QStringList pinned = pinnedTags();
    if (!pinned.isEmpty()) {
        list << header(QStringLiteral("Pinned"));
        for (const QString &name : pinned) {
            Entry e = row(Entry::Kind::pinned, QStringLiteral("pin:") + name, name, QStringLiteral("pin"));
            e.key = name;
            e.count = m_feed->count(SidebarItem::makeTag(name), m_scope);
            e.selected = m_selection == SidebarItem::makeTag(name);
            e.action = [this, name] {
                requestSelection(SidebarItem::makeTag(name));
            };
            list << e;
        }
    }

    // The tag tree, expanded where the user opened it.
    const QList<TreeNode> tags = m_feed->tagTree(m_scope);
    if (tags.isEmpty())
        return;
    list << header(tagsHeader(m_scope));
    std::function<void(const QList<TreeNode> &, int)> walk = [&](const QList<TreeNode> &nodes, int depth) {
        for (const TreeNode &node : nodes) {
            Entry e = row(Entry::Kind::tag, QStringLiteral("tag:") + node.id, node.name, QStringLiteral("number"));
            e.key = node.id;
            e.depth = depth;
            e.selected = m_selection == SidebarItem::makeTag(node.id);
            const bool open = m_expanded.contains(e.id);
            if (!node.children.isEmpty()) {
                e.disclosure = open;
                e.expandKey = e.id;
            }
            e.action = [this, tagID = node.id] {
                requestSelection(SidebarItem::makeTag(tagID));
            };
            list << e;
            if (open)
                walk(node.children, depth + 1);
        }
    };
    walk(tags, 0);
}
