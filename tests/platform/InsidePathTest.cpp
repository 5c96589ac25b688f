// The one form of a relative path from outside, on real folders with links in and out of them.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/InsidePath.h"

TEST(InsidePath, TakesOnlyPathsThatStayInside)
{
    // The limit on one name is 255 bytes, not characters: 255 times x passes, 256 is refused, and
    // so are 86 characters of three bytes each. In the last case each name has only 200, but 21 of
    // them with their slashes make 4221, so there the whole path is too long. A path that comes
    // down to nothing, such as "a/..", is refused as well.
    const struct
    {
        QString text;
        QString normal; // empty: refused
    } cases[] = {
        {"Trip/plan.md", "Trip/plan.md"},
        {"./main.js", "main.js"},
        {"lib//a.js/", "lib/a.js"},
        {".hidden/x", ".hidden/x"},
        {"~/notes", "~/notes"},
        {"a..b/c", "a..b/c"},
        {"", ""},
        {".", ""},
        {"/etc/passwd", ""},
        {"../x", ""},
        {"a/../../x", ""},
        {"a/..", ""},
        {"a\\..\\x", ""},
        {QString("a/b") + QChar(0) + "c", ""},
        {"a/\nb", ""},
        {"a/\x7f", ""},
        {QString(256, u'x'), ""},
        {QString(255, u'x'), QString(255, u'x')},
        {QString(86, u'\u6f22'), ""}, // 258 bytes in UTF-8
        {(QString(200, u'x') + '/').repeated(21), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(60).toStdString());
        const Result<InsidePath> path = InsidePath::parse(c.text);
        EXPECT_EQ(path.ok(), !c.normal.isEmpty()) << path.error().toStdString();
        if (path) {
            EXPECT_EQ(path->text(), c.normal);
        }
        // Normal means that parsing would change nothing: "./main.js" is accepted but not normal,
        // as it becomes "main.js". The test for empty is needed because the refused "" equals its
        // own expected text.
        EXPECT_EQ(InsidePath::isNormal(c.text), !c.normal.isEmpty() && c.normal == c.text);
    }
}

// On disk: a link among the folders that leads out of the root (or nowhere) is refused, one that
// stays inside is followed, and what doesn't exist yet is a place that may be made.
TEST(InsidePath, NoLinkOnTheWayLeadsOut)
{
    const QString root = VellTest::homeRoot() + "/Root";
    const QString outside = VellTest::homeRoot() + "/Outside";
    VellTest::writeFile(root + "/Inner/a.txt", "a");
    VellTest::writeFile(outside + "/secret.txt", "s");
    ASSERT_TRUE(QFile::link(outside, root + "/Escape"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", root + "/Inner/secret.txt"));
    ASSERT_TRUE(QFile::link(root + "/Inner", root + "/Alias"));
    ASSERT_TRUE(QFile::link(root, root + "/Back"));
    ASSERT_TRUE(QFile::link(root + "/gone", root + "/Dangling"));
    // A place need not exist yet, but a file must: "Inner/new.txt" is placed and is no file, and
    // neither is the folder "Inner". "Back" is refused although it doesn't leave the root, because
    // it leads to the root itself.
    const struct
    {
        const char *path;
        bool placed;
        bool file;
    } cases[] = {
        {"Inner/a.txt", true, true},
        {"Alias/a.txt", true, true},
        {"Inner", true, false},
        {"New/deeper/b.txt", true, false},
        {"Inner/new.txt", true, false},
        {"Escape/secret.txt", false, false},
        {"Escape/new.txt", false, false},
        {"Escape", false, false},
        {"Inner/secret.txt", false, false},
        {"Back", false, false},
        {"Dangling/x", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Each of these texts is well formed, so the result can be used unchecked and a refusal
        // comes from the links on disk.
        const InsidePath path = *InsidePath::parse(QString::fromLatin1(c.path));
        const Result<QString> place = path.placeIn(root);
        EXPECT_EQ(place.ok(), c.placed) << place.error().toStdString();
        if (place) {
            // The place keeps the path as written, with its links unresolved.
            EXPECT_EQ(*place, root + '/' + c.path);
        }
        const Result<QString> file = path.fileIn(root);
        EXPECT_EQ(file.ok(), c.file) << file.error().toStdString();
    }
    // The file, unlike the place, comes back with its links resolved: Alias/a.txt is given as
    // Inner/a.txt.
    EXPECT_EQ(*InsidePath::parse("Alias/a.txt")->fileIn(root), QFileInfo(root + "/Inner/a.txt").canonicalFilePath());
    // Folders below the root may be missing, but not the root.
    EXPECT_FALSE(InsidePath::parse("a")->placeIn(VellTest::homeRoot() + "/NoSuchRoot"));
}
