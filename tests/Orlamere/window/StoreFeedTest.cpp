#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/EditorColumn.h"
#include "list/NoteListView.h"
#include "sidebar/SidebarView.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"
#include "window/StoreFeed.h"

// The window over a real store: a folder library on disk, read through the feed.
TEST(StoreFeed, WindowShowsAFolderLibrary)
{
    const QString root = VellTest::homeRoot() + QStringLiteral("/WindowFeedLibrary");
    VellTest::writeFile(root + QStringLiteral("/Plan.md"), "# Plan\nfirst steps #work\n- [ ] a\n- [x] b\n");
    VellTest::writeFile(root + QStringLiteral("/Projects/Alpha.md"), "# Alpha\nwords #work/alpha\n");
    VellTest::writeFile(root + QStringLiteral("/Projects/Beta.md"), "# Beta\nmore words\n");
    NoteStore store(VellTest::homeRoot() + QStringLiteral("/windowFeedStore"));
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); }));

    StoreFeed feed(store);
    EXPECT_EQ(feed.libraryKind(), LibraryFeed::Kind::folder);
    EXPECT_EQ(feed.count(SidebarItem(SidebarItem::notes), std::nullopt), 3);
    EXPECT_EQ(feed.openTaskCount(std::nullopt), 1);

    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    EXPECT_EQ(view.sidebar(), SidebarItem::makeFolder(QString()));
    QStringList rows;
    for (const auto &r : view.noteList()->rows())
        rows << (r.isFolder ? r.id() : r.note().title);
    EXPECT_EQ(rows, (QStringList{"folder:Projects", "Plan"}));
    EXPECT_EQ(view.selection(), view.noteList()->rows().at(1).noteID);
    EXPECT_TRUE(view.editorColumn()->shownText().startsWith(QStringLiteral("# Plan")));

    // An edit through the store reaches the list and the editor column.
    const QUuid plan = *view.selection();
    store.updateText(plan, QStringLiteral("# Plan B\nchanged"), true);
    EXPECT_TRUE(
        VellTest::waitFor([&] { return view.noteList()->rows().at(1).note().title == QStringLiteral("Plan B"); }));
    EXPECT_TRUE(view.editorColumn()->shownText().startsWith(QStringLiteral("# Plan B")));

    // Trashing it from the list moves the file to the Trash and the selection on.
    view.noteList()->listView()->setFocus();
    EXPECT_TRUE(view.noteList()->deleteSelection());
    EXPECT_TRUE(VellTest::waitFor([&] { return !store.note(plan); }));
}

// Files another program adds reach the list and the sidebar without any click, also in a library
// opened through a link.
TEST(StoreFeed, OutsideFilesShowAtOnce)
{
    const QString real = VellTest::homeRoot() + QStringLiteral("/RealLibrary");
    const QString root = VellTest::homeRoot() + QStringLiteral("/LinkedLibrary");
    VellTest::writeFile(real + QStringLiteral("/Plan.md"), "# Plan\nfirst\n");
    ASSERT_TRUE(QFile::link(real, root));
    NoteStore &store = NoteStore::shared(); // watches its folder, as the application's store does
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); }));
    StoreFeed feed(store);
    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    auto titles = [&] {
        QStringList out;
        for (const auto &r : view.noteList()->rows())
            out << (r.isFolder ? r.id() : r.note().title);
        return out;
    };
    auto sidebarHas = [&](const QString &title) {
        const auto &entries = view.sidebarView()->entries();
        return std::any_of(entries.cbegin(), entries.cend(), [&](const auto &e) { return e.title.contains(title); });
    };

    VellTest::writeFile(real + QStringLiteral("/Fresh.md"), "# Fresh\nnew #arrived\n");
    QDir().mkpath(real + QStringLiteral("/Later"));
    // Well inside the 30-second poll: only the watcher can bring these in.
    EXPECT_TRUE(VellTest::waitFor([&] { return titles().contains(QStringLiteral("Fresh")); }, std::chrono::seconds(5)));
    EXPECT_TRUE(VellTest::waitFor([&] { return sidebarHas(QStringLiteral("arrived")); }, std::chrono::seconds(5)));
    EXPECT_TRUE(
        VellTest::waitFor([&] { return titles().contains(QStringLiteral("folder:Later")); }, std::chrono::seconds(5)));
}

// A sidebar item asked for again answers the rows it made before, until something they show
// changes: a note's text, a star, the notes of the list.
TEST(StoreFeed, RepeatedListsFollowEveryChange)
{
    const QString root = VellTest::homeRoot() + QStringLiteral("/RepeatedLists");
    VellTest::writeFile(root + QStringLiteral("/Plan.md"), "# Plan\nfirst steps\n");
    VellTest::writeFile(root + QStringLiteral("/Notes/Idea.md"), "# Idea\nwords\n");
    NoteStore store(VellTest::homeRoot() + QStringLiteral("/repeatedListsStore"));
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); }));
    StoreFeed feed(store);
    const SidebarItem notes(SidebarItem::notes), folder = SidebarItem::makeFolder(QStringLiteral("Notes"));
    const auto list = [&](const SidebarItem &item) {
        return feed.filtered(item, QString(), SortOrder::title, std::nullopt);
    };
    const auto titles = [&](const SidebarItem &item) {
        QStringList t;
        for (const NoteRow &r : list(item))
            t << r.title + (r.starred ? QStringLiteral("*") : QString());
        return t;
    };
    ASSERT_EQ(titles(notes), (QStringList{"Idea", "Plan"}));
    ASSERT_EQ(titles(folder), (QStringList{"Idea"}));
    // Back and forth between two items: the same rows, not made again.
    EXPECT_EQ(list(notes).constData(), list(notes).constData());

    const Note plan = *store.noteTitled(QStringLiteral("Plan"));
    store.setFavorite(store.favoriteKey(plan), true);
    EXPECT_EQ(titles(notes), (QStringList{"Idea", "Plan*"}));

    ASSERT_TRUE(store.updateText(plan.id(), QStringLiteral("# Plan B\nfirst steps\n"), true));
    EXPECT_TRUE(VellTest::waitFor([&] { return titles(notes) == QStringList{"Idea", "Plan B*"}; }));

    store.trash(store.noteTitled(QStringLiteral("Idea"))->id());
    EXPECT_TRUE(VellTest::waitFor([&] { return titles(notes) == QStringList{"Plan B*"} && titles(folder).isEmpty(); }));
}
