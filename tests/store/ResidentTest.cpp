/*
 * Tests how a note's text stays in memory while something shows it. KeepsNoteResident turns a
 * view's Show and Hide events into holds on a note, ResidentBodies counts the holds per id, and
 * the loader installed in it keeps a held note's text cached. The tests send the events by hand to
 * plain QObjects, or call ResidentBodies directly, and read the counts. The export test has
 * NoteMarkdown read a released text through such a loader.
 */
#include <QCoreApplication>
#include <QEvent>

#include "StoreSupport.h"
#include "notes/NoteMarkdown.h"
#include "store/KeepsNoteResident.h"
#include "store/ResidentBodies.h"

using StoreTest::byTitle;
using StoreTest::FolderStoreTest;

TEST(ResidentTest, ViewsHoldTheirNoteWhileShownAndFollowSwitches)
{
    // Declared before the views, so it is destroyed after them.
    NoteStore store(VellTest::homeRoot() + "/iso");
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    QObject pane, window;
    auto show = [](QObject &o) {
        QEvent e(QEvent::Show);
        QCoreApplication::sendEvent(&o, &e);
    };
    auto hide = [](QObject &o) {
        QEvent e(QEvent::Hide);
        QCoreApplication::sendEvent(&o, &e);
    };

    auto *paneHold = new KeepsNoteResident(a, store, &pane);
    // The last argument counts the view as shown from the start: window holds a at once, while
    // pane, made without it, waits for its Show event.
    new KeepsNoteResident(a, store, &window, true);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(a), 1);
    show(pane);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(a), 2);
    // A switch while shown moves one hold: a goes from 2 to 1 and b from 0 to 1.
    paneHold->setId(b);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(a), 1);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(b), 1);
    hide(pane);
    // A second Hide in a row must not release again, nor a second Show hold twice, or the count
    // would drift from what is on screen.
    hide(pane);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(b), 0);
    show(pane);
    show(pane);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(b), 1);
    hide(window);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(a), 0);

    // A view showing no note holds nothing, and takes its note's hold when it shows one.
    QObject empty;
    auto *emptyHold = new KeepsNoteResident(QUuid(), store, &empty, true);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(QUuid()), 0);
    emptyHold->setId(a);
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(a), 1);
    emptyHold->setId(QUuid());
    EXPECT_EQ(NoteStoreTestAccess::residents(store).holds(a), 0);
}

TEST(ResidentTest, AViewOutlivingItsStoreLetsItGo)
{
    QObject view;
    {
        NoteStore store(VellTest::homeRoot() + "/iso");
        new KeepsNoteResident(QUuid::createUuid(), store, &view, true);
    }
    QEvent e(QEvent::Hide);
    QCoreApplication::sendEvent(&view, &e); // no store to release in: nothing happens
}

TEST(ResidentTest, MarkdownExportReadsThroughTheCache)
{
    const QString path = VellTest::homeRoot() + "/n.md";
    VellTest::writeFile(path, "# From disk");
    auto loader = BodyLoader::files();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note lazy(QUuid::createUuid(), "# From disk", now, now, path);
    // With its text released, the note has to be read from its file through the loader. A note
    // whose file is gone exports as empty text.
    lazy.releaseText(loader, false);
    EXPECT_EQ(NoteMarkdown(lazy).text(), "# From disk");
    EXPECT_TRUE(loader->isCached(lazy.id()));
    EXPECT_EQ(NoteMarkdown(lazy).mimeData()->text(), "# From disk");

    Note missing(QUuid::createUuid(), "x", now, now, VellTest::homeRoot() + "/gone.md");
    missing.releaseText(loader, false);
    EXPECT_EQ(NoteMarkdown(missing).text(), "");
}

TEST_F(FolderStoreTest, ResidentTextsArePinnedAcrossLibraries)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    s.residentBodies().keep(id);
    s.residentBodies().keep(id);
    s.residentBodies().release(id);
    EXPECT_EQ(NoteStoreTestAccess::residents(s).holds(id), 1);
    // The hold left over, two keeps less one release, has to survive the opening of a folder.
    s.openFolder(root);
    EXPECT_EQ(NoteStoreTestAccess::residents(s).holds(id), 1);
    s.residentBodies().release(id);
    s.residentBodies().release(id);
    EXPECT_EQ(NoteStoreTestAccess::residents(s).holds(id), 0);
}
TEST(ResidentTest, HoldsCarryIntoTheNextCache)
{
    ResidentBodies residents;
    const QUuid id = QUuid::createUuid();
    residents.keep(id);
    auto loader = BodyLoader::withSource([](const QUuid &, const std::optional<QString> &) { return QString("text"); });
    // The hold was taken before there was a loader, so install has to pass it on.
    residents.install(loader);
    ASSERT_EQ(loader->text(id, std::nullopt, false), "text");
    EXPECT_TRUE(loader->isCached(id)); // kept although not asked to cache: the view holds it

    residents.release(id);
    residents.release(id); // one release too many changes nothing
    EXPECT_EQ(residents.holds(id), 0);
    residents.drop();
    EXPECT_FALSE(loader->isCached(id));
    EXPECT_EQ(residents.loader(), nullptr);
}
