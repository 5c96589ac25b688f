// The synced library's part of the store, over a sync database in a file: what it does when the
// rows can't be had or written, and what it keeps of its own (the folders made here, their
// favourites) as folders move.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "StoreSupport.h"
#include "TestSupport.h"
#include "platform/Defaults.h"
#include "store/Favorites.h"
#include "store/NoteFiles.h"
#include "store/NoteStore.h"
#include "sync/Database.h"
#include "sync/LocalStore.h"
#include "sync/SyncedLibraryRows.h"

using namespace std::chrono_literals;

namespace {

class SyncedLibraryPartTest : public ::testing::Test
{
protected:
    QString home = VellTest::homeRoot();
    std::shared_ptr<LocalStore> db;
    std::unique_ptr<NoteStore> store;
    QStringList presented;

    void SetUp() override
    {
        QDir().mkpath(home + "/db");
        auto opened = LocalStore::open(home + "/db/Synced.sqlite");
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        db = *opened;
        store = std::make_unique<NoteStore>(home + "/iso");
        store->setErrorPresenter([this](const QString &m) { presented.append(m); });
    }

    QUuid add(const QString &body, const QString &path)
    {
        const Result<StoredNote> made
            = db->createNote(body, path, QUuid::createUuid(), QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(made.ok()) << made.error().toStdString();
        return made.ok() ? made->id : QUuid();
    }
    void open()
    {
        SyncedLibraryRows::open(*store, db);
        ASSERT_TRUE(store->library().isSynced());
    }
    // Every write of this kind into the table fails from now on, as a full disk would fail it.
    void refuse(const QByteArray &event, const QByteArray &table)
    {
        const QByteArray name = "refuse_" + event + "_" + table;
        ASSERT_TRUE(db->writer()->write([&](Database &d) -> Result<void> {
            const Result<int> made = d.execute("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table
                                               + " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
            return made ? Result<void>() : Result<void>::failure(made.error());
        }));
    }
    StoredNote row(const QUuid &id)
    {
        const auto found = db->note(id);
        EXPECT_TRUE(found.ok() && found->has_value()) << "no row";
        return found.ok() && found->has_value() ? **found : StoredNote();
    }
};

// Without rows nothing opens; once another library is open, the rows' changes reach it no more,
// and opening the synced library again reads what changed meanwhile.
TEST_F(SyncedLibraryPartTest, OpensOnlyOverRowsAndStopsFollowingThemOnceClosed)
{
    store->openSynced(nullptr);
    EXPECT_EQ(presented, QStringList{QStringLiteral("The synced library couldn\u2019t be opened.")});
    EXPECT_FALSE(store->library().isSynced());

    add("# Alpha\nfirst", "Work/Alpha.md");
    open();
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->defaults().string(QStringLiteral("lastLibrary")), QStringLiteral("synced"));

    const QString folder = home + "/Folder";
    VellTest::writeFile(folder + "/Local.md", "# Local\n");
    store->openFolder(folder);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    add("# Later\nwhile closed", "Later.md");
    VellTest::spin(100ms);
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes()[0].title(), QStringLiteral("Local"));
    EXPECT_EQ(store->folders(), QSet<QString>()) << "the synced library's folders are gone with it";

    open();
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_TRUE(StoreTest::byTitle(*store, QStringLiteral("Later")));
    EXPECT_EQ(store->folders(), QSet<QString>{QStringLiteral("Work")});
    EXPECT_EQ(presented.size(), 1);
}

// A row write that fails is told once and leaves the note as its row is: nothing claims a change
// the database doesn't hold. A note whose row couldn't be deleted comes back with the next change.
TEST_F(SyncedLibraryPartTest, ARowWriteThatFailsIsToldAndTheNoteStaysAsItsRowIs)
{
    const QUuid plan = add("# Plan\nsteps", "Work/Plan.md");
    add("# Other\n", "Other.md");
    open();
    const qsizetype count = store->notes().size();

    const struct
    {
        const char *name;
        QByteArray event, table;
        std::function<void()> act;
        std::function<void()> check;
    } cases[] = {
        {"a new note", "INSERT", "note",
         [&] { EXPECT_TRUE(store->create(QStringLiteral("# New\n"), QString()).id().isNull()); },
         [&] {
             EXPECT_EQ(store->notes().size(), count);
             EXPECT_EQ(db->noteCount().value(), count);
         }},
        {"a pin", "UPDATE", "noteMeta", [&] { store->togglePin(plan); },
         [&] {
             EXPECT_FALSE(store->note(plan)->pinned());
             EXPECT_FALSE(db->meta(plan)->has_value() && db->meta(plan)->value().pinned);
         }},
        {"a move", "UPDATE", "note", [&] { store->moveNote(plan, QString()); },
         [&] {
             EXPECT_EQ(store->note(plan)->folderPath(), QStringLiteral("Work"));
             EXPECT_EQ(row(plan).relPath, QStringLiteral("Work/Plan.md"));
         }},
        {"a trash", "UPDATE", "note", [&] { store->trash(plan); },
         [&] {
             EXPECT_FALSE(store->note(plan)->trashed());
             EXPECT_FALSE(row(plan).isTrashed);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        presented.clear();
        refuse(c.event, c.table);
        if (c.table == "noteMeta")
            refuse("INSERT", c.table);
        c.act();
        ASSERT_EQ(presented.size(), 1);
        EXPECT_TRUE(presented[0].contains(QStringLiteral("full"))) << presented[0].toStdString();
        c.check();
        ASSERT_TRUE(db->writer()->write([&](Database &d) -> Result<void> {
            for (const QByteArray event : {QByteArray("INSERT"), c.event})
                if (const Result<int> dropped = d.execute("DROP TRIGGER IF EXISTS refuse_" + event + "_" + c.table);
                    !dropped)
                    return Result<void>::failure(dropped.error());
            return {};
        }));
    }

    presented.clear();
    refuse("DELETE", "note");
    store->deletePermanently(plan);
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(row(plan).body, QStringLiteral("# Plan\nsteps")) << "the row stays";
    add("# Next\n", "Next.md");
    ASSERT_TRUE(VellTest::waitFor([&] { return store->note(plan).has_value(); })) << "the row still there is the note";
    EXPECT_EQ(StoreTest::textOf(*store, plan), QStringLiteral("# Plan\nsteps"));
}

// The folders made here that hold no note yet are kept on this computer only, follow a rename
// and a move with their favourites, and go with the folder trashed around them.
TEST_F(SyncedLibraryPartTest, FoldersMadeHereAreKeptOnThisComputerAndFollowTheirMoves)
{
    add("# Plan\n", "Work/Plan.md");
    open();
    const QString emptyKey = QStringLiteral("syncedEmptyFolders");
    const auto kept = [&] {
        return store->defaults().stringList(emptyKey).value_or(QStringList());
    };

    ASSERT_EQ(store->createFolder(QStringLiteral("Ideas"), QString()), QStringLiteral("Ideas"));
    EXPECT_EQ(kept(), QStringList{QStringLiteral("Ideas")});
    EXPECT_TRUE(store->folders().contains(QStringLiteral("Ideas")));
    const std::optional<QString> ideasKey = store->favoriteKeys().keyForFolder(QStringLiteral("Ideas"));
    ASSERT_TRUE(ideasKey);
    store->setFavorite(*ideasKey, true);

    ASSERT_EQ(store->renameFolder(QStringLiteral("Ideas"), QStringLiteral("Later")), QStringLiteral("Later"));
    ASSERT_EQ(store->moveFolder(QStringLiteral("Later"), QStringLiteral("Work")), QStringLiteral("Work/Later"));
    EXPECT_EQ(kept(), QStringList{QStringLiteral("Work/Later")});
    EXPECT_EQ(store->folders(), (QSet<QString>{QStringLiteral("Work"), QStringLiteral("Work/Later")}));
    EXPECT_EQ(store->favorites(), QStringList{*store->favoriteKeys().keyForFolder(QStringLiteral("Work/Later"))});

    store->trashFolder(QStringLiteral("Work"));
    EXPECT_TRUE(kept().isEmpty());
    EXPECT_TRUE(store->folders().isEmpty());
    EXPECT_TRUE(StoreTest::byTitle(*store, QStringLiteral("Plan"))->trashed());
    EXPECT_TRUE(presented.isEmpty()) << presented.join('\n').toStdString();
}

// A folder rename or move whose rows can't be written answers no new path: the notes, the folders
// made here and the folder's favourite stay where they were.
TEST_F(SyncedLibraryPartTest, AFolderWhoseRowsCantMoveStaysAndNoNewPathIsAnswered)
{
    const QUuid plan = add("# Plan\n", "Work/Plan.md");
    open();
    ASSERT_EQ(store->createFolder(QStringLiteral("Ideas"), QStringLiteral("Work")), QStringLiteral("Work/Ideas"));
    const std::optional<QString> workKey = store->favoriteKeys().keyForFolder(QStringLiteral("Work"));
    ASSERT_TRUE(workKey);
    store->setFavorite(*workKey, true);
    refuse("UPDATE", "note");

    EXPECT_EQ(store->renameFolder(QStringLiteral("Work"), QStringLiteral("Job")), std::nullopt);
    EXPECT_EQ(store->moveFolder(QStringLiteral("Work"), QStringLiteral("Work/Ideas")), std::nullopt)
        << "nor into a folder of its own";
    store->createFolder(QStringLiteral("Archive"), QString());
    EXPECT_EQ(store->moveFolder(QStringLiteral("Work"), QStringLiteral("Archive")), std::nullopt);

    EXPECT_EQ(presented.size(), 2) << presented.join('\n').toStdString();
    EXPECT_EQ(row(plan).relPath, QStringLiteral("Work/Plan.md"));
    EXPECT_EQ(store->note(plan)->folderPath(), QStringLiteral("Work"));
    EXPECT_EQ(store->folders(),
              (QSet<QString>{QStringLiteral("Work"), QStringLiteral("Work/Ideas"), QStringLiteral("Archive")}));
    EXPECT_EQ(store->favorites(), QStringList{*workKey});
}

// Files imported into the synced library become rows at its root, named after the files and
// waiting to be sent; the note to select is the last one made, and a file that can't be read is
// named while the others still come in.
TEST_F(SyncedLibraryPartTest, ImportedFilesBecomeRowsWaitingToBeSent)
{
    add("# Groceries\nold", "Groceries.md");
    open();
    ASSERT_EQ(store->notes().size(), 1);
    const QString out = home + "/out";
    VellTest::writeFile(out + "/Groceries.txt", "milk");
    VellTest::writeFile(out + "/Plan: next.md", QByteArray("# Plan\ncaf\xe9"));

    const std::optional<QUuid> last
        = store->noteFiles().importFiles({out + "/Groceries.txt", out + "/Missing.md", out + "/Plan: next.md"});
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(store->notes().size(), 3);
    const StoredNote plan = row(*last);
    EXPECT_EQ(plan.relPath, QStringLiteral("Plan- next.md"));
    EXPECT_EQ(plan.body, QStringLiteral("# Plan\ncaf\u00e9")) << "a file that isn't UTF-8 is read as Latin 1";
    EXPECT_TRUE(plan.needsUpload);
    const QUuid groceries = store->notes()[1].id();
    EXPECT_EQ(row(groceries).relPath, QStringLiteral("Groceries 2.md")) << "beside the note of that name";
    EXPECT_EQ(row(groceries).body, QStringLiteral("milk")) << "the text as it was read";
    ASSERT_EQ(presented.size(), 1);
    EXPECT_TRUE(presented.first().contains(QStringLiteral("Missing.md"))) << presented.first().toStdString();

    presented.clear();
    EXPECT_EQ(store->noteFiles().importFiles({out + "/Missing.md"}), std::nullopt);
    EXPECT_EQ(presented.size(), 1);
}

} // namespace
