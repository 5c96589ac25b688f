/*
 * Checks how command line arguments turn into a LaunchRequest and how that request travels as one
 * line of JSON. Relative paths are resolved against a given working folder, and what can't be
 * opened is collected as refused. Decoding either gives back an equal request or no value.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "desktop/LaunchRequest.h"

TEST(LaunchRequest, ArgumentsBecomeAbsolutePathsAndLinks)
{
    const QString cwd = VellTest::homeRoot() + "/work";
    // The file has to exist before the rows run: the last one expects "notes:2024.md" to be taken
    // as a path because it is on disk, not refused as an unknown scheme.
    VellTest::writeFile(cwd + "/notes:2024.md", "# a file whose name looks like a link");
    struct Row
    {
        const char *name;
        QStringList arguments;
        QStringList items;
        bool background = false;
        QStringList refused = {};
    } rows[] = {
        {"relative folder", {"Notes"}, {cwd + "/Notes"}},
        {"absolute file, dots cleaned", {"/tmp/a/../b.md"}, {"/tmp/b.md"}},
        {"background flag takes no value", {"-VellBackground", "/tmp/Notes"}, {"/tmp/Notes"}, true},
        {"a setting and its value are skipped", {"-editorFontSize", "18", "x.md"}, {cwd + "/x.md"}},
        {"after -- everything is a path", {"--", "-odd.md"}, {cwd + "/-odd.md"}},
        {"file URL", {"file:///tmp/a%20b.md"}, {"/tmp/a b.md"}},
        {"note link kept as it is", {"vell-note:Trip%20plan"}, {"vell-note:Trip%20plan"}},
        {"other schemes refused",
         {"https://example.com/x.md", "vell-note:%zz"},
         {},
         false,
         {"https://example.com/x.md", "vell-note:%zz"}},
        {"remote file URL refused", {"file://host/x.md"}, {}, false, {"file://host/x.md"}},
        {"an existing file wins over a scheme", {"notes:2024.md"}, {cwd + "/notes:2024.md"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const LaunchRequest request = LaunchRequest::fromArguments(row.arguments, cwd);
        EXPECT_EQ(request.items, row.items);
        EXPECT_EQ(request.background, row.background);
        EXPECT_EQ(request.refused, row.refused);
    }
}

TEST(LaunchRequest, TravelsAsOneLineAndRefusesAnythingElse)
{
    LaunchRequest request;
    // The link holds an encoded newline. It must stay as %0A, since the newline that ends the
    // message is the only one allowed in it.
    request.items = {"/tmp/Notes", "vell-note:A%0Ab"};
    request.background = true;
    const QByteArray line = request.encode();
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(LaunchRequest::decode(line), request);

    // In turn: empty input, text that isn't JSON, an array at the top, "open" as a string, a
    // number inside "open", and "background" as a string instead of a boolean.
    for (const char *bad :
         {"", "not json", "[]", "{\"open\": \"/tmp\"}", "{\"open\": [1]}", "{\"open\": [], \"background\": \"yes\"}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(LaunchRequest::decode(bad).has_value());
    }
}
