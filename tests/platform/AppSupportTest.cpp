/*
 * Checks how the data folder is set up and how settings and the library of an earlier product are
 * taken over. takeOver() gets its paths and defaults as arguments, so the first tests run it on
 * made-up files and look at the folder, the copied library, the settings and the marker that
 * prevents a second run. The last test goes through AppSupport::directory(), which does the same
 * work on the standard defaults, once for the whole process.
 */
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/AppSupport.h"
#include "platform/Defaults.h"
#include "platform/VolatileDefaults.h"

#include <sys/stat.h>

namespace {
// Where the data folder and the earlier files lie in a test. The root has to stay the first
// member, since members are initialised in order and the other paths are built from it.
struct Places
{
    QString root = VellTest::homeRoot() + "/takeover";
    QString folder = root + "/data/Orlamere";
    QString earlierSettings = root + "/config/Brask/settings.json";
    QString earlierLibrary = root + "/data/Brask/notes.json";
};
} // namespace

TEST(AppSupport, TakeOverCarriesSettingsAndLibraryOnce)
{
    Places p;
    // One key for each outcome: "theme" is already set on our side, "editorFontSize" is carried
    // over, the three sync keys are left behind, and pins are carried unless their folder lies
    // under a temporary directory.
    QJsonObject earlier{{"theme", "graphite"},
                        {"editorFontSize", 18},
                        {"syncLastSuccess", 1},
                        {"settingsSyncSeeded", true},
                        {"favoritesSyncSeeded", true},
                        {"pins:/tmp/x", QJsonArray{"a"}},
                        {"pins:/private/tmp/y", QJsonArray{"b"}},
                        {"pins:/home/ann/Notes", QJsonArray{"c"}}};
    VellTest::writeFile(p.earlierSettings, QJsonDocument(earlier).toJson());
    VellTest::writeFile(p.earlierLibrary, "[\"earlier\"]");

    VolatileDefaults defaults;
    defaults.setString("theme", "paper");
    AppSupport::takeOver(defaults, p.folder, p.earlierSettings, p.earlierLibrary);

    EXPECT_TRUE(QFileInfo(p.folder).isDir());
    // The mask picks out reading by group and others and entering by others; none of these may be
    // granted.
    EXPECT_EQ(QFileInfo(p.folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_EQ(defaults.stringValue("theme"), "paper"); // ours stays
    EXPECT_EQ(defaults.doubleValue("editorFontSize"), 18);
    for (const char *key :
         {"syncLastSuccess", "settingsSyncSeeded", "favoritesSyncSeeded", "pins:/tmp/x", "pins:/private/tmp/y"})
        EXPECT_FALSE(defaults.contains(key)) << key;
    EXPECT_TRUE(defaults.contains("pins:/home/ann/Notes"));
    EXPECT_EQ(VellTest::readFile(p.folder + "/notes.json"), "[\"earlier\"]");
    EXPECT_TRUE(defaults.boolValue(AppSupport::migratedKey));

    // With the marker set nothing of the earlier product is looked at again.
    QFile::remove(p.folder + "/notes.json");
    // Taken out so that a second take-over would show: the earlier files still hold both the font
    // size and the library.
    defaults.remove("editorFontSize");
    AppSupport::takeOver(defaults, p.folder, p.earlierSettings, p.earlierLibrary);
    EXPECT_FALSE(QFileInfo::exists(p.folder + "/notes.json"));
    EXPECT_FALSE(defaults.contains("editorFontSize"));
}

TEST(AppSupport, ExistingLibraryIsNeverOverwritten)
{
    Places p;
    VellTest::writeFile(p.earlierLibrary, "earlier");
    VellTest::writeFile(p.folder + "/notes.json", "ours");
    VolatileDefaults defaults;
    AppSupport::takeOver(defaults, p.folder, p.earlierSettings, p.earlierLibrary);
    EXPECT_EQ(VellTest::readFile(p.folder + "/notes.json"), "ours");
    // Keeping our own library still counts as a finished take-over, so the marker is set here too.
    EXPECT_TRUE(defaults.boolValue(AppSupport::migratedKey));
}

TEST(AppSupport, AFolderLeftOpenToOthersIsClosedAtTheStart)
{
    Places p;
    QDir().mkpath(p.folder);
    // The mode is set by chmod because the umask may have narrowed what mkpath gave the new
    // folder.
    ASSERT_EQ(::chmod(QFile::encodeName(p.folder).constData(), 0777), 0);
    VolatileDefaults defaults;
    AppSupport::takeOver(defaults, p.folder, p.earlierSettings, p.earlierLibrary);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(p.folder).constData(), &st), 0);
    // The mask also covers the set-id and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(AppSupport, DirectoryIsTheXdgDataFolderAndRunsOnceAcrossThreads)
{
    // The checks below need the first call of directory() in the process, and its result is kept
    // from then on. Where rerunAlone() returns true, the body is skipped here.
    if (VellTest::rerunAlone())
        return;
    // Eight tasks compete for the first call, and each must get the finished path. Calling
    // result() waits for its task, so all are done before the folder is examined.
    QList<QFuture<QString>> futures;
    for (int i = 0; i < 8; ++i)
        futures << QtConcurrent::run([] { return AppSupport::directory(); });
    for (auto &f : futures)
        EXPECT_EQ(f.result(), VellTest::homeRoot() + "/data/Orlamere");
    EXPECT_TRUE(QFileInfo(AppSupport::directory()).isDir());
    EXPECT_TRUE(Defaults::standard().boolValue(AppSupport::migratedKey));
    // Removed while running: not made again, the same path all the same.
    QDir(AppSupport::directory()).removeRecursively();
    EXPECT_EQ(AppSupport::directory(), VellTest::homeRoot() + "/data/Orlamere");
    // The call in the line above must not have made the folder again either.
    EXPECT_FALSE(QFileInfo::exists(AppSupport::directory()));
}
