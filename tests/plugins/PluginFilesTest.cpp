// A plug-in's main script is found inside its folder only.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugins/PluginFiles.h"

TEST(PluginFiles, AScriptIsFoundInsideItsFolderOnly)
{
    const QString folder = VellTest::homeRoot() + "/Plugins/p";
    VellTest::writeFile(folder + "/main.js", "1");
    VellTest::writeFile(folder + "/lib/index.js", "2");
    VellTest::writeFile(VellTest::homeRoot() + "/outside.js", "3");
    // The path up/outside.js has no ".." in it, yet this link leads it out of the folder, so
    // checking the text of a path isn't enough.
    ASSERT_TRUE(QFile::link(VellTest::homeRoot(), folder + "/up"));
    ASSERT_TRUE(QFile::link(VellTest::homeRoot() + "/outside.js", folder + "/linked.js"));
    // Found paths come back with links resolved, so the expected ones start from the canonical
    // folder.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const std::pair<const char *, QString> cases[] = {
        {"main.js", real + "/main.js"}, {"./lib/index.js", real + "/lib/index.js"},
        {"lib/missing.js", {}},         {"../outside.js", {}},
        {"up/outside.js", {}},          {"linked.js", {}},
        {"lib\\index.js", {}},          {"", {}},
    };
    for (const auto &[relative, found] : cases) {
        SCOPED_TRACE(relative);
        // A refusal is nullopt, turned here into the empty string that the rows write as {}.
        EXPECT_EQ(PluginFiles::inside(folder, QString::fromLatin1(relative)).value_or(QString()), found);
    }
    EXPECT_FALSE(PluginFiles::inside(folder, VellTest::homeRoot() + "/outside.js"));
}
