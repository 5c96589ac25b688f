/*
 * Counts what a QuietEdits announces: a change outside whileTyping announces at once, while
 * changes made inside it are held and merged into one, which comes with flush, with the next
 * outside change or by itself after a pause.
 */
#include "store/QuietEdits.h"
#include "StoreSupport.h"

using namespace std::chrono_literals;

TEST(QuietEditsTest, TypingHoldsOneAnnouncementBackUntilThePause)
{
    int announced = 0;
    QuietEdits quiet([&] { ++announced; });
    quiet.changed();
    EXPECT_EQ(announced, 1);

    quiet.whileTyping([&] {
        quiet.changed();
        quiet.changed();
    });
    quiet.whileTyping([&] { quiet.changed(); });
    EXPECT_EQ(announced, 1);
    quiet.flush();
    quiet.flush();
    EXPECT_EQ(announced, 2);

    // A change outside typing announces at once and takes the held announcement with it.
    quiet.whileTyping([&] { quiet.changed(); });
    quiet.changed();
    quiet.flush();
    EXPECT_EQ(announced, 3);

    quiet.whileTyping([&] { quiet.changed(); });
    EXPECT_TRUE(VellTest::waitFor([&] { return announced == 4; }, 2s));
}
