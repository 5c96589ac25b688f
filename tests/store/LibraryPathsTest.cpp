#include "store/LibraryPaths.h"
#include "StoreSupport.h"

TEST(LibraryPathsTest, SanitizeTitles)
{
    const struct
    {
        QString title;
        QString name;
    } cases[] = {
        {"Plan: Q3/Q4?", "Plan- Q3-Q4-"},
        {"Shopping / list?", "Shopping - list-"},
        {"   padded  ", "padded"},
        {"\tTabbed\t", "-Tabbed-"}, // tabs become hyphens before trimming
        {".hidden", "Untitled"},
        {"///", "---"},
        {"", "Untitled"},
        {"    ", "Untitled"},
        {"a\"b<c>d|e*f%g\\h\ni\rj", "a-b-c-d-e-f-g-h-i-j"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LibraryPaths::sanitize(c.title), c.name) << c.title.toStdString();
    EXPECT_EQ(LibraryPaths::sanitize(QString(150, 'x')), QString(100, 'x'));
    // User-perceived characters: a flag is two code points and four UTF-16 units but one character.
    const QString flags = QString("🇩🇪").repeated(120);
    EXPECT_EQ(LibraryPaths::sanitize(QString("🇩🇪").repeated(20)), QString("🇩🇪").repeated(20));
    // ... and a name fits the file system: at most 240 UTF-8 bytes, a flag's 8 bytes never split.
    EXPECT_EQ(LibraryPaths::sanitize(flags), QString("🇩🇪").repeated(30));
}

// Notes of one folder keep one copy of its name; each note still gets its own folder.
TEST(LibraryPathsTest, FolderOfAFileIsSharedWithTheFilesBeforeItInTheSameFolder)
{
    const QString a = LibraryPaths::folderPathOf("/r/lib/Projects/Caf\u00e9/A.md", "/r/lib");
    const QString b = LibraryPaths::folderPathOf("/r/lib/Projects/Caf\u00e9/B.md", "/r/lib");
    EXPECT_EQ(a, "Projects/Caf\u00e9");
    EXPECT_EQ(a.constData(), b.constData());
    EXPECT_EQ(LibraryPaths::folderPathOf("/r/lib/Projects/C.md", "/r/lib"), "Projects");
    EXPECT_EQ(LibraryPaths::folderPathOf("/r/lib/Projects/Caf\u00e9/D.md", "/r/lib"), "Projects/Caf\u00e9");
    EXPECT_EQ(LibraryPaths::folderPathOf("/r/lib/Top.md", "/r/lib"), QString());
    EXPECT_EQ(LibraryPaths::folderPathOf("/elsewhere/x/E.md", "/r/lib"), QString());
    EXPECT_EQ(a, "Projects/Caf\u00e9");
}

TEST(LibraryPathsTest, UniqueFileNamesAndRelativePaths)
{
    const QString dir = VellTest::homeRoot() + "/u";
    VellTest::writeFile(dir + "/Idea.md", "");
    VellTest::writeFile(dir + "/Idea 2.md", "");
    EXPECT_EQ(LibraryPaths::uniqueFileURL(dir, "Idea", "md"), dir + "/Idea 3.md");
    EXPECT_EQ(LibraryPaths::uniqueFileURL(dir, "Other", "txt"), dir + "/Other.txt");

    EXPECT_EQ(LibraryPaths::relPath("/r/lib", "/r/lib"), "");
    EXPECT_EQ(LibraryPaths::relPath("/r/lib/Projects/Plan.md", "/r/./lib/"), "Projects/Plan.md");
    EXPECT_EQ(LibraryPaths::relPath("/elsewhere/Plan.md", "/r/lib"), "Plan.md");
    EXPECT_EQ(LibraryPaths::relPath("/r/library/Plan.md", "/r/lib"), "Plan.md");
    EXPECT_EQ(LibraryPaths::subpath("/r/lib/a/b.md", "/r/lib/"), "a/b.md");
    EXPECT_EQ(LibraryPaths::subpath("/r/lib/a/b.md", "/r/lib"), "a/b.md");
    EXPECT_EQ(LibraryPaths::subpath("/r/other/b.md", "/r/lib"), "b.md");

    // A move rewrites the moved path and what lies below it, never a sibling sharing its prefix.
    const struct
    {
        QString path;
        std::optional<QString> after;
    } moves[] = {
        {"/r/lib/Projects", "/r/lib/Done"},
        {"/r/lib/Projects/Plan.md", "/r/lib/Done/Plan.md"},
        {"/r/lib/Projects2/Plan.md", std::nullopt},
        {"/r/lib/Proj", std::nullopt},
        {"/r/lib", std::nullopt},
    };
    for (const auto &m : moves) {
        EXPECT_EQ(LibraryPaths::rewritten(m.path, "/r/lib/Projects", "/r/lib/Done"), m.after) << m.path.toStdString();
        EXPECT_EQ(LibraryPaths::isAtOrBelow(m.path, "/r/lib/Projects"), m.after.has_value()) << m.path.toStdString();
    }

    EXPECT_TRUE(FolderScan::isInAssetsFolder("Trips/Assets/photo.png"));
    EXPECT_FALSE(FolderScan::isInAssetsFolder("Trips/myassets/photo.png"));
}
