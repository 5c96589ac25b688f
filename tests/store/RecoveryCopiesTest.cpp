#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

#include "TestSupport.h"
#include "store/RecoveryCopies.h"

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

// Each note's text goes to a file of its own named after its title and the moment, readable by
// the user alone in a private folder; two of one title don't overwrite each other. The next start
// takes the list once.
TEST(RecoveryCopies, KeepsEachTextApartAndNamesThemOnce)
{
    const QString folder = VellTest::homeRoot() + "/data/Orlamere/Recovered";
    EXPECT_EQ(RecoveryCopies::folder(), folder);
    const QDateTime when(QDate(2026, 3, 2), QTime(10, 4, 5));
    const QStringList kept = RecoveryCopies::keep(
        {{"Plan", "# Plan\nunsaved"}, {"Plan", "# Plan\nother"}, {"a/b: c?", "odd title"}}, when, folder);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0], folder + "/Plan 2026-03-02 10-04-05.md");
    EXPECT_EQ(kept[1], folder + "/Plan 2026-03-02 10-04-05 2.md");
    EXPECT_EQ(QFileInfo(kept[2]).fileName(), "a-b- c- 2026-03-02 10-04-05.md");
    EXPECT_EQ(VellTest::readFile(kept[0]), "# Plan\nunsaved");
    EXPECT_EQ(VellTest::readFile(kept[1]), "# Plan\nother");
    EXPECT_EQ(modeOf(kept[0]), 0600);
    EXPECT_EQ(modeOf(folder), 0700);

    // A file moved away before the start is not named; the rest are, once.
    QFile::remove(kept[2]);
    EXPECT_EQ(RecoveryCopies::takeUntold(folder), kept.mid(0, 2));
    EXPECT_TRUE(RecoveryCopies::takeUntold(folder).isEmpty());

    // A later quit adds its own; nothing to keep writes nothing.
    EXPECT_TRUE(RecoveryCopies::keep({}, when, folder).isEmpty());
    const QStringList later = RecoveryCopies::keep({{"Later", "text"}}, when.addDays(1), folder);
    EXPECT_EQ(RecoveryCopies::takeUntold(folder), later);
}
