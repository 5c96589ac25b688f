/*
 * Checks how renaming a path carries over to the map from paths to ids.
 */
#include "store/KnownFiles.h"
#include "StoreSupport.h"

TEST(KnownFilesTest, AMoveRewritesOnlyPathsAtOrBelowItsSource)
{
    KnownFiles files;
    const QUuid inside = QUuid::createUuid(), same = QUuid::createUuid(), sibling = QUuid::createUuid(),
                prefix = QUuid::createUuid();
    files.bind("/lib/Trip/Day.md", inside);
    files.bind("/lib/Trip", same);
    // This path and the next continue "/lib/Trip" without a slash, so a bare prefix test would
    // wrongly move them.
    files.bind("/lib/Trip.md", sibling);
    files.bind("/lib/Trips/x.md", prefix);
    files.moved("/lib/Trip", "/lib/Archive/Trip");
    // Comparing the whole map also catches old keys left behind.
    EXPECT_EQ(files.ids(),
              (QHash<QString, QUuid>{{"/lib/Archive/Trip/Day.md", inside},
                                     {"/lib/Archive/Trip", same},
                                     {"/lib/Trip.md", sibling},
                                     {"/lib/Trips/x.md", prefix}}));
}
