/*
 * Checks how paths become link targets and how targets become paths again. encode and relative
 * serve the writing side, giving the text of a link from a folder to a file. resolve and
 * standardize serve the reading side, giving a local path, or no value for a target that names
 * none. The cases compare plain strings and create no files.
 */
#include <QDir>
#include <gtest/gtest.h>

#include "notes/LinkPath.h"

TEST(LinkPath, EncodesExactlyFiveCharacters)
{
    EXPECT_EQ(LinkPath::encode("My Notes (old)/a<b>.md"), "My%20Notes%20%28old%29/a%3Cb%3E.md");
    // A percent sign is not escaped, so a link can hold a bare one; resolve has to accept that, as
    // "100% done.md" shows further down.
    EXPECT_EQ(LinkPath::encode("100%.md"), "100%.md");
    EXPECT_EQ(LinkPath::encode(""), "");
    EXPECT_EQ(LinkPath::encode(QString::fromUtf8("#tag [x] \u00e9")), QString::fromUtf8("#tag%20[x]%20\u00e9"));
    // A space carrying a combining mark is one character and not a space.
    EXPECT_EQ(LinkPath::encode(QString::fromUtf8("a \u0301b")), QString::fromUtf8("a \u0301b"));
}

TEST(LinkPath, RelativePaths)
{
    EXPECT_EQ(LinkPath::relative("/N", "/N/Plan.md"), "Plan.md");
    EXPECT_EQ(LinkPath::relative("/N/Work", "/N/Home/List.md"), "../Home/List.md");
    EXPECT_EQ(LinkPath::relative("/N", "/N/Sub/x.png"), "Sub/x.png");
    // Only the root is shared, so each of the three base folders costs one "..".
    EXPECT_EQ(LinkPath::relative("/Volumes/A/N", "/Other/x.md"), "../../../Other/x.md");
}

TEST(LinkPath, ResolvesLocalTargetsOnly)
{
    const std::optional<QString> from = QString("/N/Work/Today.md");
    EXPECT_EQ(LinkPath::resolve(QString("Plan%202024.md"), from), "/N/Work/Plan 2024.md");
    EXPECT_EQ(LinkPath::resolve(QString("../Home/List.md#Shop"), from), "/N/Home/List.md");
    EXPECT_EQ(LinkPath::resolve(QString("100% done.md"), from), "/N/Work/100% done.md");
    // The word before this colon counts as part of a file name, unlike "mailto:" or a target with
    // "://".
    EXPECT_EQ(LinkPath::resolve(QString("note:x"), from), "/N/Work/note:x");
    for (const char *refused : {"https://example.com/a.md", "x://y", "mailto:ann@example.com", "#Goals"})
        EXPECT_FALSE(LinkPath::resolve(QString(refused), from).has_value()) << refused;
    EXPECT_FALSE(LinkPath::resolve(QUrl("https://example.com"), from).has_value());
    EXPECT_EQ(LinkPath::resolve(QUrl::fromLocalFile("/a/./b/../c.md"), from), "/a/c.md");

    EXPECT_FALSE(LinkPath::resolve(QString("Plan.md"), std::nullopt).has_value());
    EXPECT_EQ(LinkPath::resolve(QString("/tmp/a.md"), std::nullopt), "/tmp/a.md");
    EXPECT_EQ(LinkPath::resolve(QString("~/a.md"), std::nullopt), QDir::homePath() + "/a.md");
}

// ".." above the root stays at the root, and "localhost" is this computer, not a share.
TEST(LinkPath, StandardizesAtTheRootAndLocalhost)
{
    // One ".." leads from /N to the root, and a second is dropped there. "..x.md" is an ordinary
    // name, so its dots climb nowhere.
    const std::optional<QString> from = QString("/N/a.md");
    struct Row
    {
        const char *target;
        const char *file;
    } rows[] = {
        {"../../x.md", "/x.md"},  {"../../../a/../x.md", "/x.md"}, {"/../x.md", "/x.md"}, {"/..", "/"},
        {"../..x.md", "/..x.md"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(LinkPath::resolve(QString(row.target), from), row.file) << row.target;
    EXPECT_EQ(LinkPath::resolve(QUrl("file://localhost/x/y.md"), from), "/x/y.md");
    EXPECT_EQ(LinkPath::resolve(QUrl("file://LOCALHOST/x/../y.md"), from), "/y.md");
    EXPECT_EQ(LinkPath::resolve(QUrl("file:///x/y.md"), from), "/x/y.md");
    EXPECT_EQ(LinkPath::standardize("/../.."), "/");
}
