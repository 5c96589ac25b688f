#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

// The application's own folders end every start closed to other users, or are refused when they
// aren't this user's.
TEST(PrivateFolder, OursEndsPrivateAnotherUsersIsRefused)
{
    const QString root = VellTest::homeRoot() + "/private";
    QDir().mkpath(root);

    ASSERT_TRUE(PrivateFolder::ensure(root + "/made/Orlamere").ok());
    EXPECT_EQ(modeOf(root + "/made/Orlamere"), 0700u);

    QDir().mkpath(root + "/open");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/open").constData(), 0777), 0);
    ASSERT_TRUE(PrivateFolder::ensure(root + "/open").ok());
    EXPECT_EQ(modeOf(root + "/open"), 0700u);

    // A link of ours to a folder of ours is followed (a support folder kept on another disk).
    QDir().mkpath(root + "/elsewhere");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/elsewhere").constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(root + "/elsewhere", root + "/linked"));
    ASSERT_TRUE(PrivateFolder::ensure(root + "/linked").ok());
    EXPECT_EQ(modeOf(root + "/elsewhere"), 0700u);

    VellTest::writeFile(root + "/file", "x");
    const Result<void> file = PrivateFolder::ensure(root + "/file");
    EXPECT_FALSE(file.ok());
    EXPECT_TRUE(file.error().contains("isn't a folder")) << file.error().toStdString();

    if (::getuid() != 0)
        GTEST_SKIP() << "folders of another user can only be made by root";
    const uid_t other = 65534;
    QDir().mkpath(root + "/theirs");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/theirs").constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(root + "/theirs").constData(), other, other), 0);
    const Result<void> theirs = PrivateFolder::ensure(root + "/theirs");
    EXPECT_FALSE(theirs.ok());
    EXPECT_TRUE(theirs.error().contains("another user")) << theirs.error().toStdString();
    EXPECT_EQ(modeOf(root + "/theirs"), 0777u); // left as it is

    // Their link to a folder of ours (where they could write, as in /tmp) is not followed.
    ASSERT_TRUE(QFile::link(root + "/open", root + "/their-link"));
    ASSERT_EQ(::lchown(QFile::encodeName(root + "/their-link").constData(), other, other), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/open").constData(), 0755), 0);
    EXPECT_FALSE(PrivateFolder::ensure(root + "/their-link").ok());
    EXPECT_EQ(modeOf(root + "/open"), 0755u);
}
