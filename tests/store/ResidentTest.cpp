#include <QCoreApplication>
#include <QEvent>

#include "StoreSupport.h"
#include "notes/NoteMarkdown.h"
#include "store/KeepsNoteResident.h"

TEST(ResidentTest, ViewsHoldTheirNoteWhileShownAndFollowSwitches)
{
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
    new KeepsNoteResident(a, store, &window, true);
    EXPECT_EQ(store.residentCounts().value(a), 1);
    show(pane);
    EXPECT_EQ(store.residentCounts().value(a), 2);
    paneHold->setId(b);
    EXPECT_EQ(store.residentCounts().value(a), 1);
    EXPECT_EQ(store.residentCounts().value(b), 1);
    hide(pane);
    hide(pane);
    EXPECT_FALSE(store.residentCounts().contains(b));
    show(pane);
    show(pane);
    EXPECT_EQ(store.residentCounts().value(b), 1);
    hide(window);
    EXPECT_FALSE(store.residentCounts().contains(a));
}

TEST(ResidentTest, MarkdownExportReadsThroughTheCache)
{
    const QString path = VellTest::homeRoot() + "/n.md";
    VellTest::writeFile(path, "# From disk");
    auto loader = BodyLoader::files();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note lazy(QUuid::createUuid(), "# From disk", now, now, path);
    lazy.releaseText(loader, false);
    EXPECT_EQ(NoteMarkdown(lazy).text(), "# From disk");
    EXPECT_TRUE(loader->isCached(lazy.id()));
    EXPECT_EQ(NoteMarkdown(lazy).mimeData()->text(), "# From disk");

    Note missing(QUuid::createUuid(), "x", now, now, VellTest::homeRoot() + "/gone.md");
    missing.releaseText(loader, false);
    EXPECT_EQ(NoteMarkdown(missing).text(), "");
}
