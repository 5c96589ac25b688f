// Showing files in the file manager over a private session bus, where the test itself answers as
// the file manager.
#include <QDBusConnection>
#include <QDesktopServices>
#include <QObject>
#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/FileManager.h"

namespace {

// Answers ShowItems under the interface name given here; the slot's name and argument types form
// the D-Bus signature that a caller must match.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each call, so two files asked for together count once.
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

// Where the desktop would open a folder.
class OpenedFolders : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

TEST(FileManager, AsksTheFileManagerToSelectTheFiles)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    QDBusConnection server = bus.connect();
    FakeFileManager manager;
    // The object is in place before the name is taken, so a caller who finds the name also finds
    // the object.
    ASSERT_TRUE(server.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));

    QDBusConnection client = bus.connect();
    // Empty until the callback runs, which tells no answer from a refusal.
    std::optional<bool> taken;
    FileManager::showItems({"/tmp/a b.md", "/tmp/c.png"}, client, [&](bool ok) { taken = ok; });
    ASSERT_TRUE(VellTest::waitFor([&] { return taken.has_value(); }));
    EXPECT_TRUE(*taken);
    ASSERT_EQ(manager.shown.size(), 1);
    // Paths travel as file URIs, with the space written as %20.
    EXPECT_EQ(manager.shown.first(), (QStringList{"file:///tmp/a%20b.md", "file:///tmp/c.png"}));
}

TEST(FileManager, WithoutAFileManagerTheFolderIsOpened)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    QDBusConnection client = bus.connect();
    OpenedFolders folders;
    // No file manager is registered on this bus. The handler catches file URLs opened by this
    // process, so no real folder window appears.
    QDesktopServices::setUrlHandler("file", &folders, "open");
    std::optional<bool> taken;
    FileManager::showItems({VellTest::homeRoot() + "/notes/a.md"}, client, [&](bool ok) { taken = ok; });
    ASSERT_TRUE(VellTest::waitFor([&] { return taken.has_value(); }));
    // The handler is process-wide and points at a local object, so it has to be removed before
    // that object goes.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_FALSE(*taken);
    // The folder holding a.md is opened, not the file itself.
    EXPECT_EQ(folders.opened, QList<QUrl>{QUrl::fromLocalFile(VellTest::homeRoot() + "/notes")});
}

#include "FileManagerTest.moc"
