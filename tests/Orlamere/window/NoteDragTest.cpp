/*
 * Checks what a note drag gives away and what a drop accepts. A NoteDrag offers note ids for this
 * application and a file URL for others; asking for the URLs runs its text callback and writes the
 * file under NoteDrag::folder(). In the other direction, dropStrings takes the application's own
 * strings out of the mime data, and dropOnFolder on the list view turns such strings into moves in
 * the store. Those moves are compared only after settle() has run.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QUrl>

#include "StoreWindow.h"
#include "TestSupport.h"
#include "UnlockedNote.h"
#include "list/NoteDrag.h"
#include "list/NoteListView.h"
#include "notes/LockManager.h"
#include "platform/AppSupport.h"
#include "ui/DragPayload.h"

namespace {
// Gives the first match, so titles must be unique in the test's library. With no match the id is
// null, and the caller has to notice.
QUuid idTitled(const NoteStore &store, const QString &title)
{
    for (const Note &n : store.notes())
        if (n.title() == title)
            return n.id();
    return {};
}
} // namespace

// A note dragged to another application arrives as a Markdown file, written only when asked for,
// in a private folder of ours that the next launch empties.
TEST(NoteDrag, AFileForOtherApplicationsIsPrivateAndWrittenOnDemand)
{
    // Counts calls of the text callback: still 0 after the hasFormat queries, 1 after the first
    // urls(), and still 1 after the second.
    int reads = 0;
    NoteDrag drag(QUuid::createUuid(), NoteDrag::suggestedName("Trip / plans", std::nullopt), [&] {
        ++reads;
        return QStringLiteral("# Trip / plans\nday one");
    });
    EXPECT_TRUE(drag.hasFormat(DragPayload::noteIdsType));
    EXPECT_TRUE(drag.hasFormat("text/uri-list"));
    EXPECT_EQ(reads, 0) << "nothing is written before a receiver asks";

    const QList<QUrl> urls = drag.urls();
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls.at(0).toLocalFile();
    // A slash cannot stand in a file name, so "Trip / plans" becomes "Trip - plans" before ".md"
    // is added.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Trip - plans.md"));
    EXPECT_TRUE(path.startsWith(NoteDrag::folder() + u'/'));
    EXPECT_TRUE(path.startsWith(AppSupport::cacheDirectory() + u'/'));
    EXPECT_EQ(VellTest::readFile(path), QByteArray("# Trip / plans\nday one"));
    // Masking with every group and other bit must leave 0. The file, the drag folder and the
    // directory directly holding the file are each checked, since an open directory would reveal
    // the title in the file name.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
        | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, 0);
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFile::permissions(NoteDrag::folder()) & others, 0);
    EXPECT_EQ(QFile::permissions(QFileInfo(path).path()) & others, 0);
    drag.urls();
    EXPECT_EQ(reads, 1) << "written once per drag";

    // Deletes the file even though its drag object still exists, so a call during a drag would
    // take the file from the receiver.
    NoteDrag::removeOldFiles();
    EXPECT_FALSE(QFileInfo::exists(path));

    struct Name
    {
        QString title;
        std::optional<QString> file;
        QString expected;
    };
    // An empty title falls back to "Note", and leading dots go because they would hide the file on
    // Unix. A note with a file keeps that file's name over its title: "Plan" stored as plan-2.md
    // is offered as plan-2.md.
    const Name names[] = {{"", std::nullopt, "Note.md"},
                          {"..hidden", std::nullopt, "hidden.md"},
                          {"Plan", "/lib/Work/plan-2.md", "plan-2.md"}};
    for (const Name &n : names)
        EXPECT_EQ(NoteDrag::suggestedName(n.title, n.file), n.expected) << n.expected.toStdString();
}

// Drops read only the application's own payload from a drag that started here.
TEST(NoteDrag, DropStringsComeOnlyFromOurOwnDrags)
{
    QMimeData ours;
    ours.setData(DragPayload::folderType, "folder:Work/Old");
    ours.setData(DragPayload::noteIdsType,
                 "AAAAAAAA-0000-0000-0000-000000000001\nAAAAAAAA-0000-0000-0000-000000000002\n");
    // The folder string comes first, then one string per line of ids; the closing newline adds no
    // empty fourth entry.
    EXPECT_EQ(NoteDrag::dropStrings(&ours, true),
              (QStringList{"folder:Work/Old", "AAAAAAAA-0000-0000-0000-000000000001",
                           "AAAAAAAA-0000-0000-0000-000000000002"}));
    // The same data with the flag false gives nothing, so having the right formats is not enough.
    EXPECT_EQ(NoteDrag::dropStrings(&ours, false), QStringList{}) << "from another application";
    QMimeData text;
    text.setText("AAAAAAAA-0000-0000-0000-000000000001");
    EXPECT_EQ(NoteDrag::dropStrings(&text, true), QStringList{}) << "plain text moves nothing";
}

TEST(NoteDrag, DropsOnFolderRowsMoveNotesAndFolders)
{
    StoreWindow w;
    const QString root = testFolder();
    for (const char *name : {"A", "B", "C", "D"})
        VellTest::writeFile(root + "/" + name + ".md", QByteArray("# ") + name + "\n");
    VellTest::writeFile(root + "/Inbox/Keep.md", "# Keep\n");
    VellTest::writeFile(root + "/Old/Inner.md", "# Inner\n");
    w.openFolder(root);
    w.show();
    NoteListView *list = w.view->panes().noteList;
    const auto id = [&](const char *t) {
        return idTitled(w.store, t);
    };
    // Ids are passed as the payload writes them: upper case, without braces.
    const auto idText = [&](const char *t) {
        return id(t).toString(QUuid::WithoutBraces).toUpper();
    };

    // One of three marked notes carries all three; the marks stay.
    w.view->setMarked({id("A"), id("B"), id("C")});
    // Only B is handed over; A and C come along because B is among the marked notes.
    EXPECT_TRUE(list->dropOnFolder({idText("B")}, QStringLiteral("Inbox")));
    w.settle();
    for (const char *t : {"A", "B", "C"})
        EXPECT_EQ(w.store.note(id(t))->folderPath(), QStringLiteral("Inbox")) << t;
    EXPECT_EQ(w.view->state().marked.size(), 3);
    // An unmarked note moves alone.
    EXPECT_TRUE(list->dropOnFolder({idText("D")}, QStringLiteral("Old")));
    w.settle();
    // A, B and C are still marked here, but D is not one of them, so D goes to Old and A stays in
    // Inbox.
    EXPECT_EQ(w.store.note(id("D"))->folderPath(), QStringLiteral("Old"));
    EXPECT_EQ(w.store.note(id("A"))->folderPath(), QStringLiteral("Inbox"));

    // A folder moves into another; a refused move or a stray text is not accepted.
    EXPECT_TRUE(list->dropOnFolder({QStringLiteral("folder:Old")}, QStringLiteral("Inbox")));
    w.settle();
    // Polls for the file, so the test does not rely on the move being on disk as soon as settle()
    // returns.
    EXPECT_TRUE(VellTest::waitFor([&] { return QFileInfo::exists(root + "/Inbox/Old/Inner.md"); }));
    // Old now lies inside Inbox, so this would put Inbox inside itself.
    EXPECT_FALSE(list->dropOnFolder({QStringLiteral("folder:Inbox")}, QStringLiteral("Inbox/Old")));
    EXPECT_FALSE(list->dropOnFolder({QStringLiteral("just some text")}, QStringLiteral("Inbox")));
    EXPECT_EQ(list->dropTarget(), std::nullopt);

    // The drop highlight belongs to the row under the drag; a late leave of the old row keeps it.
    list->setDropTarget(true, QStringLiteral("Inbox"));
    list->setDropTarget(true, QStringLiteral("Other"));
    // The drag has already entered Other when the leave for Inbox arrives. A leave clears the
    // highlight only if it names the current row.
    list->setDropTarget(false, QStringLiteral("Inbox"));
    EXPECT_EQ(list->dropTarget(), QStringLiteral("Other"));
}

// A locked note leaves only in its locked form, even while it is unlocked.
TEST(NoteDrag, ALockedNoteIsHandedOverLocked)
{
    UnlockedNote locked;
    ASSERT_TRUE(locked.open(testFolder(), "# Secret\nthe code is 1234"));
    // forNote returns a plain pointer that the caller owns. The store holds the note unlocked at
    // this point, so its readable text is within reach and must not be what gets written.
    std::unique_ptr<NoteDrag> drag(
        NoteDrag::forNote(&locked.store, locked.id, "Secret", locked.store.note(locked.id)->fileURL()));
    const QString written = QString::fromUtf8(VellTest::readFile(drag->urls().value(0).toLocalFile()));
    EXPECT_TRUE(LockManager::isLocked(written));
    EXPECT_FALSE(written.contains("1234"));
}
