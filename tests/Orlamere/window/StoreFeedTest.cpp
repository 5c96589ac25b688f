#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/StoreFeed.h"
#include "editor/EditorColumn.h"
#include "list/NoteListView.h"
#include "platform/SerialQueue.h"
#include "search/SearchIndex.h"
#include "sidebar/SidebarView.h"
#include "store/Favorites.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"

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
    EXPECT_EQ(view.state().sidebar, SidebarItem::makeFolder(QString()));
    QStringList rows;
    for (const auto &r : view.panes().noteList->rows())
        rows << (r.isFolder ? r.id() : r.note().title);
    EXPECT_EQ(rows, (QStringList{"folder:Projects", "Plan"}));
    EXPECT_EQ(view.state().selection, view.panes().noteList->rows().at(1).noteID);
    EXPECT_TRUE(view.panes().editorColumn->shownText().startsWith(QStringLiteral("# Plan")));

    // An edit through the store reaches the list and the editor column.
    const QUuid plan = *view.state().selection;
    store.updateText(plan, QStringLiteral("# Plan B\nchanged"), true);
    EXPECT_TRUE(VellTest::waitFor(
        [&] { return view.panes().noteList->rows().at(1).note().title == QStringLiteral("Plan B"); }));
    EXPECT_TRUE(view.panes().editorColumn->shownText().startsWith(QStringLiteral("# Plan B")));

    // Trashing it from the list moves the file to the Trash and the selection on.
    view.panes().noteList->listView()->setFocus();
    EXPECT_TRUE(view.panes().noteList->deleteSelection());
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
        for (const auto &r : view.panes().noteList->rows())
            out << (r.isFolder ? r.id() : r.note().title);
        return out;
    };
    auto sidebarHas = [&](const QString &title) {
        const auto &entries = view.panes().sidebarView->entries();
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
    const auto first = [&] {
        return &feed.listed(notes, QString(), SortOrder::title, std::nullopt).at(0);
    };
    EXPECT_EQ(first(), first());

    const Note plan = *store.noteTitled(QStringLiteral("Plan"));
    store.favoriteKeys().set(store.favoriteKeys().key(plan), true);
    EXPECT_EQ(titles(notes), (QStringList{"Idea", "Plan*"}));

    ASSERT_TRUE(store.updateText(plan.id(), QStringLiteral("# Plan B\nfirst steps\n"), true));
    EXPECT_TRUE(VellTest::waitFor([&] { return titles(notes) == QStringList{"Idea", "Plan B*"}; }));

    store.trash(store.noteTitled(QStringLiteral("Idea"))->id());
    EXPECT_TRUE(VellTest::waitFor([&] { return titles(notes) == QStringList{"Plan B*"} && titles(folder).isEmpty(); }));
}

// A typed search lists references and makes each row when it is read: rows read late are the
// rows made at once, even after another search, and a note changed or deleted in between gives its
// row as it is now instead of a stale reference.
TEST(StoreFeed, RowsMadeLateMatchRowsMadeAtOnce)
{
    const QString root = VellTest::homeRoot() + QStringLiteral("/LateRows");
    for (int i = 0; i < 40; ++i)
        VellTest::writeFile(root + QStringLiteral("/Note %1.md").arg(i),
                            QStringLiteral("# Note %1\nthe harbour meeting at %1 o'clock\n\n%2\nthen budget talk\n")
                                .arg(i)
                                .arg(QStringLiteral("and more words here ").repeated(10))
                                .toUtf8());
    std::shared_ptr<SearchIndex> index = SearchIndex::openInMemory().value();
    NoteStore store(VellTest::homeRoot() + QStringLiteral("/lateRowsStore"), index.get());
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); }));
    store.flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    StoreFeed feed(store);
    const SidebarItem notes(SidebarItem::notes);
    const QString query = QStringLiteral("harbour");

    const QList<NoteRow> atOnce = feed.filtered(notes, query, SortOrder::modified, std::nullopt);
    ASSERT_EQ(atOnce.size(), 40);
    const NoteRowList late = feed.listed(notes, query, SortOrder::modified, std::nullopt);
    // Another search over the same notes before the rows are read.
    ASSERT_FALSE(feed.filtered(notes, QStringLiteral("budget"), SortOrder::modified, std::nullopt).isEmpty());
    ASSERT_EQ(late.size(), atOnce.size());
    for (qsizetype i = atOnce.size() - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        const NoteRow &row = late.at(i);
        EXPECT_EQ(row.id, atOnce[i].id);
        EXPECT_EQ(row.title, atOnce[i].title);
        EXPECT_EQ(row.snippet, atOnce[i].snippet);
        EXPECT_EQ(row.modified, atOnce[i].modified);
    }

    // Between listing and drawing, one note is edited and another deleted.
    const NoteRowList listed = feed.listed(notes, query, SortOrder::modified, std::nullopt);
    const qsizetype edited = 5, deleted = 6;
    ASSERT_TRUE(store.updateText(listed.id(edited), QStringLiteral("# Renamed\nthe harbour\n"), true));
    store.deletePermanently(listed.id(deleted));
    ASSERT_FALSE(store.note(listed.id(deleted)));
    EXPECT_EQ(listed.at(edited).title, QStringLiteral("Renamed"));
    EXPECT_EQ(listed.at(deleted).id, listed.id(deleted));
    EXPECT_TRUE(listed.at(deleted).title.isEmpty());
    for (qsizetype i : {qsizetype(0), edited + 2, listed.size() - 1})
        EXPECT_EQ(listed.at(i).title, store.note(listed.id(i))->title()) << i;
}
