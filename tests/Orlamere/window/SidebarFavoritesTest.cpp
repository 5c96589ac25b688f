/*
 * Checks how favourites appear in the sidebar and how they answer clicks, drags and menus. A test
 * builds a library from a map of paths and texts, marks favourites by key in the store, and lets
 * the window settle so that the sidebar catches up. It then addresses a row by its id and compares
 * the sidebar's entries with the store's list. Reordering and removal go through the sidebar but
 * are read back from the store, whose list also holds favourites that have no row.
 */
#include <gtest/gtest.h>

#include "SidebarSupport.h"
#include "store/Favorites.h"
#include "ui/DragPayload.h"
#include "ui/HomePath.h"

namespace {
QString fav(const QString &key)
{
    // A row id is the stored key behind a prefix, so a favourite folder's row can't be mistaken
    // for another row of the same folder.
    return QStringLiteral("fav:") + key;
}
} // namespace

TEST(SidebarFavorites, RowsShowWhatResolvesWithTheirIconsTooltipsAndSelection)
{
    SidebarWindow w({{"Plan.md", "# Plan\n"}, {"Work/Todo.md", "# Todo\n"}});
    const QString outside = testFolder(QStringLiteral("Outside"));
    QDir().mkpath(outside);
    NoteStore &s = w.store;
    const QString planKey = s.favoriteKeys().key(*s.noteTitled("Plan"));
    const QString workKey = *s.favoriteKeys().keyForFolder("Work");
    // The empty path names the library root, which can be a favourite like its subfolders.
    const QString rootKey = *s.favoriteKeys().keyForFolder("");
    // This folder isn't part of the library, so its key is spelled out as the prefix and an
    // absolute path.
    const QString outsideKey = QStringLiteral("folder:") + outside;
    // The order here is the order the rows must have. The last two keys lead nowhere: Gone.md was
    // not written, and the note id is freshly made.
    for (const QString &key : {planKey, workKey, rootKey, outsideKey, QStringLiteral("file:") + w.root + "/Gone.md",
                               QStringLiteral("note:") + QUuid::createUuid().toString(QUuid::WithoutBraces)})
        s.favoriteKeys().set(key, true);
    w.settle();
    SidebarView *sb = w.sidebar();

    // Six ids cover the header, the four rows that resolve and the next header, so a row for
    // either dead key would push Locations out of place.
    EXPECT_EQ(sidebarIDs(*sb).mid(0, 6),
              (QStringList{"## Favorites", fav(planKey), fav(workKey), fav(rootKey), fav(outsideKey), "## Locations"}))
        << "favourites that no longer resolve are left out";
    EXPECT_TRUE(sb->entries().first().first);
    EXPECT_FALSE(sb->entries().at(5).first) << "Locations is no longer the first header";
    EXPECT_EQ(sb->entry(fav(planKey))->icon, QStringLiteral("star"));
    EXPECT_EQ(sb->entry(fav(planKey))->title, QStringLiteral("Plan"));
    EXPECT_EQ(sb->entry(fav(workKey))->icon, QStringLiteral("star.square.on.square"));
    EXPECT_EQ(sb->entry(fav(workKey))->title, QStringLiteral("Work"));
    // Work is the second favourite, hence Alt+2 after the shortened path.
    EXPECT_EQ(sb->entry(fav(workKey))->toolTip, homeAbbreviated(w.root + "/Work") + QStringLiteral("  Alt+2"));
    EXPECT_FALSE(sb->favoriteItem(outsideKey)->sidebarItem) << "a folder outside the library has no sidebar item";

    // The library root's favourite is selected with the whole library; a note's favourite with the
    // note open while its folder is listed.
    ASSERT_EQ(w.view->state().selection, w.id("Plan"));
    EXPECT_TRUE(sb->entry(fav(rootKey))->selected);
    EXPECT_TRUE(sb->entry(fav(planKey))->selected);
    w.view->setSidebar(SidebarItem::makeFolder("Work"));
    w.settle();
    EXPECT_TRUE(sb->entry(fav(workKey))->selected);
    EXPECT_FALSE(sb->entry(fav(rootKey))->selected);
    EXPECT_FALSE(sb->entry(fav(planKey))->selected) << "its folder isn't the one listed";

    // A click opens the favourite through the command bus.
    sb->activate(fav(rootKey));
    w.settle();
    // The root opens as a folder item with an empty path, not as the plain Notes item.
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder(QString()));
}

TEST(SidebarFavorites, OnlyTheFirstNineNameTheirKeys)
{
    QHash<QString, QString> files;
    // The trailing slash asks for an empty folder. A QHash has no order, so the order of the
    // favourites comes from the second loop, which marks F1 to F10 in turn.
    for (int i = 1; i <= 10; ++i)
        files.insert(QStringLiteral("F%1/").arg(i), QString());
    SidebarWindow w(files);
    for (int i = 1; i <= 10; ++i)
        w.store.favoriteKeys().set(*w.store.favoriteKeys().keyForFolder(QStringLiteral("F%1").arg(i)), true);
    w.settle();
    const QStringList keys = w.store.favorites();
    // Index 8 is the ninth favourite and ends in Alt+9. Index 9 is the tenth, and its tooltip is
    // the bare path.
    EXPECT_TRUE(w.sidebar()->entry(fav(keys.at(8)))->toolTip.endsWith(QStringLiteral("/F9  Alt+9")));
    EXPECT_EQ(w.sidebar()->entry(fav(keys.at(9)))->toolTip, homeAbbreviated(w.root + "/F10"));
}

TEST(SidebarFavorites, ReorderByDragAndByMenuKeepsHiddenFavouritesLast)
{
    SidebarWindow w({{"A/", ""}, {"B/", ""}, {"C/", ""}});
    NoteStore &s = w.store;
    // No note has this id, so the favourite has no row but keeps its place in the store's list.
    const QString hidden = QStringLiteral("note:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString a = *s.favoriteKeys().keyForFolder("A"), b = *s.favoriteKeys().keyForFolder("B"),
                  c = *s.favoriteKeys().keyForFolder("C");
    // The hidden key starts in second place, so that a reorder can be seen to move it to the end.
    for (const QString &key : {a, hidden, b, c})
        s.favoriteKeys().set(key, true);
    w.settle();
    SidebarView *sb = w.sidebar();
    auto dragged = [](const QString &key) {
        return QStringList{DragPayload::favoritePrefix + key};
    };

    // Here key is the favourite being dragged, onto the one whose row it lands on, and y the
    // height within that row. The order is the store's whole list afterwards, hidden key included.
    struct Row
    {
        const char *name;
        QString key, onto;
        qreal y;
        bool taken;
        QStringList order;
    };
    // The rows build on one another. The refused first drop leaves a, hidden, b, c. Dropping c at
    // 5 on a puts it before a, giving c, a, b, hidden; dropping c at 20 on b puts it after b,
    // giving a, b, c, hidden. The last drop is refused and changes nothing.
    const Row rows[] = {
        {"onto its own row", a, a, 5, false, {a, hidden, b, c}},
        {"onto the upper half of the first row", c, a, 5, true, {c, a, b, hidden}},
        {"onto the lower half of the last row", c, b, 20, true, {a, b, c, hidden}},
        {"a key that is no favourite", "folder:/etc", a, 5, false, {a, b, c, hidden}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sb->drop(fav(row.onto), dragged(row.key), row.y), row.taken);
        EXPECT_EQ(s.favorites(), row.order);
    }

    // A favourite drag that another application made up is plain text, and is refused.
    auto *outside = new QMimeData;
    outside->setText(DragPayload::favoritePrefix + c);
    // The drag carries the favourite type as well as the text, so having the right type is not
    // enough to be accepted.
    outside->setData(DragPayload::favoriteType, (DragPayload::favoritePrefix + c).toUtf8());
    EXPECT_FALSE(dropOnRow(sb, fav(a), outside, 5));
    delete outside;
    EXPECT_EQ(s.favorites(), (QStringList{a, b, c, hidden}));

    // The menu moves one place at a time, never past the ends.
    auto menu = sb->contextMenu(fav(a));
    EXPECT_EQ(menuTitles(menu.get()),
              (QStringList{"Open", "Show in Files", "Agent Access", "", "Move Up (off)", "Move Down", "",
                           "Remove from Favorites"}));
    EXPECT_TRUE(menuTitles(sb->contextMenu(fav(c)).get()).contains("Move Down (off)"));
    // From a, b, c the steps give b, a, c, then b, c, a, then b, a once c is removed. The hidden
    // key stays last throughout.
    EXPECT_TRUE(triggerMenu(sb, fav(a), "Move Down"));
    EXPECT_EQ(s.favorites(), (QStringList{b, a, c, hidden}));
    EXPECT_TRUE(triggerMenu(sb, fav(c), "Move Up"));
    EXPECT_EQ(s.favorites(), (QStringList{b, c, a, hidden}));
    EXPECT_TRUE(triggerMenu(sb, fav(c), "Remove from Favorites"));
    EXPECT_EQ(s.favorites(), (QStringList{b, a, hidden}));
    EXPECT_EQ(sb->entry(fav(c)), nullptr);
}

TEST(SidebarFavorites, DropsOnAFavouriteFolderMoveOnlyTheLibrarysOwnNotesAndFolders)
{
    SidebarWindow w({{"Plan.md", "# Plan\n"},
                     {"Memo.md", "# Memo\n"},
                     {"Work/", ""},
                     {"Spare/", ""},
                     {"Other/Deep.md", "# Deep\n"}});
    NoteStore &s = w.store;
    s.favoriteKeys().set(*s.favoriteKeys().keyForFolder("Work"), true);
    s.favoriteKeys().set(s.favoriteKeys().key(*s.noteTitled("Memo")), true);
    w.settle();
    SidebarView *sb = w.sidebar();
    const QString work = fav(*s.favoriteKeys().keyForFolder("Work"));

    struct Row
    {
        const char *name;
        QStringList texts;
        bool taken;
    };
    // Notes are named by bare id and folders by "folder:" and a library path. The refused rows
    // come first, as the last one really moves Plan and Other into Work.
    const Row rows[] = {
        {"a note id the store doesn't have", {QUuid::createUuid().toString(QUuid::WithoutBraces)}, false},
        {"a folder the library doesn't have", {"folder:../../etc"}, false},
        {"a text that is neither", {"hello"}, false},
        {"a note and a folder of the library", {w.idText("Plan"), "folder:Other"}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sb->drop(work, row.texts, 14), row.taken);
    }
    EXPECT_EQ(s.noteTitled("Plan")->folderPath(), QStringLiteral("Work"));
    EXPECT_TRUE(s.folders().contains("Work/Other"));
    // The move is made on disk too, and the folder takes its note along.
    EXPECT_TRUE(QFileInfo::exists(w.root + "/Work/Other/Deep.md"));

    // Plain text from another application names no folder, even when it looks like one; a note id
    // of this library it may name.
    auto *outside = new QMimeData;
    // One line is refused and the other accepted, so the drop as a whole counts as taken.
    outside->setText("folder:Spare\n" + w.idText("Memo"));
    EXPECT_TRUE(dropOnRow(sb, work, outside));
    delete outside;
    EXPECT_TRUE(s.folders().contains("Spare")) << "the folder stays where it is";
    EXPECT_EQ(s.noteTitled("Memo")->folderPath(), QStringLiteral("Work"));

    // A note's favourite takes no drops.
    EXPECT_FALSE(sb->drop(fav(s.favoriteKeys().key(*s.noteTitled("Memo"))), {w.idText("Deep")}, 14));
}
