// Paths that other devices send (records' paths, mirrored files' paths, the server's rows) are
// taken by one check: the same paths pass everywhere, and attachments are found only inside their
// folder, never through a link out of it.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "sync/FolderMirror.h"
#include "sync/PostgresWire.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordFormat.h"

TEST(PathBoundaries, OneCheckForEveryPathFromAnotherDevice)
{
    const std::pair<QString, bool> cases[] = {
        {"Trip/plan.md", true}, {"assets/Trip/01.png", true},
        {"../x", false},        {"a/../../x", false},
        {"/etc/passwd", false}, {"a//b", false},
        {"./a", false},         {"a\\b", false},
        {"a/\tb", false},       {QString(256, u'x'), false},
    };
    for (const auto &[path, inside] : cases) {
        SCOPED_TRACE(path.left(40).toStdString());
        EXPECT_EQ(SyncRecordFormat::isInsidePath(path), inside);
        EXPECT_EQ(PostgresWire::staysInside(path), inside);
        // A mirrored file's name too long for the disk is cut to fit; the rest is the same check.
        if (path.size() < 256) {
            EXPECT_EQ(FolderMirror::isInside(path), inside);
        }
    }
    EXPECT_TRUE(SyncRecordFormat::isInsidePath("")) << "the library itself";
    EXPECT_TRUE(FolderMirror::isInside(QString(300, u'x') + ".md"));
}

TEST(PathBoundaries, AttachmentsAreFoundOnlyInsideTheirFolder)
{
    const QString root = VellTest::homeRoot() + "/Attachments";
    const QString outside = VellTest::homeRoot() + "/Elsewhere";
    VellTest::writeFile(root + "/Trip/01.png", "png");
    VellTest::writeFile(outside + "/key.png", "secret");
    ASSERT_TRUE(QFile::link(outside, root + "/Escape"));
    EXPECT_EQ(SyncEngine::attachmentFile(root, "Trip/01.png"), QFileInfo(root + "/Trip/01.png").canonicalFilePath());
    for (const char *path : {"Escape/key.png", "Trip/../../Elsewhere/key.png", "./Trip/01.png", "Trip"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SyncEngine::attachmentFile(root, path));
    }
    const auto place = SyncEngine::attachmentTarget(root, "Escape/new.png");
    ASSERT_TRUE(place.ok());
    EXPECT_TRUE(place->refusal.has_value()) << "never written through the link";
    EXPECT_FALSE(QFile::exists(outside + "/new.png"));
}
