/*
 * Checks the inbox of shared items, where each item is a JSON file that is pending in one folder
 * and moves to another once done. The tests put good and spoiled files beside those written by
 * add() and check which are listed, what survives encoding, and what markDone() leaves on disk.
 * The state is in the files, so a file written directly is seen by the next call on the same
 * inbox. Dates are fixed in UTC, which makes order and encoded text predictable.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "reader/SharedInbox.h"

namespace {

// Sets just the id, kind and date. The rest keeps its defaults, which the encoding test needs to
// see exactly which keys are written.
SharedItem item(const QDateTime &date, SharedItem::Kind kind = SharedItem::Kind::article)
{
    SharedItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.date = date;
    return i;
}

// The minute must be from 0 to 59, or the time is invalid.
QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 3, 1), QTime(9, minute), Qt::UTC);
}

} // namespace

TEST(SharedInbox, ListsReadableItemsOldestFirstAndSkipsTheRest)
{
    const SharedInbox inbox(VellTest::homeRoot() + "/inbox");
    EXPECT_TRUE(inbox.pending().isEmpty()); // no folder yet
    const SharedItem late = item(at(30)), early = item(at(10));
    // The later item is added first, so the order of the list can't come from the order of adding.
    ASSERT_TRUE(inbox.add(late));
    ASSERT_TRUE(inbox.add(early));
    // In Qt's permission flags 0x0070 stands for the group and 0x0007 for others; no bit of either
    // may be set.
    EXPECT_EQ(QFileInfo(inbox.folder()).permissions() & 0x0077, 0) << "the inbox is the user's alone";
    const QByteArray good = early.encoded();
    // Each of the three copies is spoiled in one field, and one missing or unknown value is enough
    // to leave the whole file out.
    QJsonObject noFlag = QJsonDocument::fromJson(good).object();
    noFlag.remove("addToShoppingList");
    QJsonObject badKind = QJsonDocument::fromJson(good).object();
    badKind.insert("kind", "video");
    QJsonObject badDate = QJsonDocument::fromJson(good).object();
    badDate.insert("date", "yesterday");
    // This file and the next carry the early item again, yet it must be listed once.
    VellTest::writeFile(inbox.folder() + "/A.JSON", good);
    VellTest::writeFile(inbox.folder() + "/noextension", good);
    VellTest::writeFile(inbox.folder() + "/noflag.json", QJsonDocument(noFlag).toJson());
    VellTest::writeFile(inbox.folder() + "/kind.json", QJsonDocument(badKind).toJson());
    VellTest::writeFile(inbox.folder() + "/date.json", QJsonDocument(badDate).toJson());
    QDir().mkpath(inbox.doneFolder());
    SharedItem hidden = item(at(20));
    // A leading dot doesn't hide a file from the inbox.
    VellTest::writeFile(inbox.folder() + "/.hidden.json", hidden.encoded());

    const QList<SharedItem> pending = inbox.pending();
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[0], early);
    EXPECT_EQ(pending[1], hidden);
    EXPECT_EQ(pending[2], late);
    EXPECT_TRUE(QFile::exists(inbox.folder() + "/noflag.json")) << "unreadable files stay where they are";

    // Adding an item with an id that is already pending replaces the earlier one.
    SharedItem changed = late;
    changed.title = "Changed";
    ASSERT_TRUE(inbox.add(changed));
    EXPECT_EQ(inbox.item(late.id), changed);
}

TEST(SharedInbox, EncodesOnlyWhatIsThereAndReadsItBack)
{
    SharedItem bare = item(at(30));
    const QJsonObject o = QJsonDocument::fromJson(bare.encoded()).object();
    // QJsonObject gives its keys in alphabetical order. Empty optional fields are left out, but
    // the shopping list flag is written even when false, since an item without it can't be read.
    EXPECT_EQ(o.keys(), QStringList({"addToShoppingList", "date", "id", "kind"}));
    EXPECT_EQ(o.value("date").toString(), "2026-03-01T09:30:00Z");
    EXPECT_EQ(o.value("id").toString(), bare.id.toString(QUuid::WithoutBraces).toUpper());

    SharedItem full = item(at(1), SharedItem::Kind::recipe);
    // The space checks that an address comes back equal after it has been written as text.
    full.url = QUrl("https://example.com/a b");
    full.title = "T";
    full.text = "body";
    full.recipe = WebRecipe{"R", {}, {}, {"1 egg"}, {"Mix."}, {}, {}, {}, {}};
    full.addToShoppingList = true;
    full.noteID = QUuid::createUuid();
    EXPECT_EQ(SharedItem::decode(full.encoded()), full);
    // Ids in lower case are read too.
    QJsonObject lower = QJsonDocument::fromJson(bare.encoded()).object();
    lower.insert("id", bare.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(SharedItem::decode(QJsonDocument(lower).toJson()), bare);
}

TEST(SharedInbox, MarkingDoneKeepsTheNoteAndPurgesOldDoneFiles)
{
    const SharedInbox inbox(VellTest::homeRoot() + "/inbox");
    const SharedItem a = item(at(1));
    ASSERT_TRUE(inbox.add(a));
    QDir().mkpath(inbox.doneFolder());
    // Writes a done file and sets its modification time back by some days. Qt changes the time
    // only on an open file.
    const auto aged = [&](const QString &name, int days) {
        const QString path = inbox.doneFolder() + "/" + name;
        VellTest::writeFile(path, "{}");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-days), QFileDevice::FileModificationTime));
    };
    aged("old.json", 8);
    aged("stray.txt", 9);
    aged("recent.json", 6);

    const QUuid note = QUuid::createUuid();
    // Also clears out old done files: those of 8 and 9 days go, the one of 6 days stays, and the
    // .txt ending protects nothing.
    inbox.markDone(a, note);
    EXPECT_FALSE(inbox.item(a.id));
    ASSERT_TRUE(inbox.saved(a.id));
    EXPECT_EQ(inbox.saved(a.id)->noteID, note);
    EXPECT_FALSE(QFile::exists(inbox.doneFolder() + "/old.json"));
    EXPECT_FALSE(QFile::exists(inbox.doneFolder() + "/stray.txt"));
    EXPECT_TRUE(QFile::exists(inbox.doneFolder() + "/recent.json"));

    // An item whose pending file is already gone is still written as done.
    const SharedItem b = item(at(2));
    inbox.markDone(b, note);
    EXPECT_TRUE(inbox.saved(b.id));
    // Only pending items are marked for the shopping list.
    inbox.markForShoppingList(b.id);
    // The item exists only as done, and marking it must not make it pending again.
    EXPECT_FALSE(inbox.item(b.id));
}

TEST(SharedInbox, NotificationsNameTheirItemByUuid)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(SharedInbox::itemOf({{SharedInbox::itemKey, id.toString(QUuid::WithoutBraces).toUpper()}}), id);
    // Text that isn't a UUID and a missing key both give no item, not a null id.
    EXPECT_FALSE(SharedInbox::itemOf({{SharedInbox::itemKey, "not a uuid"}}));
    EXPECT_FALSE(SharedInbox::itemOf({}));
    // The recipe category comes first and the article one second; each offers to save the item as
    // the other kind.
    const auto categories = SharedInbox::notificationCategories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0].identifier, "vell.sharedRecipe");
    ASSERT_EQ(categories[0].actions.size(), 2);
    EXPECT_EQ(categories[0].actions[0].identifier, "addToShoppingList");
    EXPECT_EQ(categories[0].actions[0].title, "Add to Shopping List");
    EXPECT_EQ(categories[0].actions[1].identifier, "saveAsArticle");
    EXPECT_EQ(categories[1].identifier, "vell.sharedArticle");
    EXPECT_EQ(categories[1].actions[0].identifier, "saveAsRecipe");
}
