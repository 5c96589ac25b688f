#include "store/QuietEdits.h"
#include "StoreSupport.h"

using namespace std::chrono_literals;

TEST(QuietEditsTest, TypingHoldsOneAnnouncementBackUntilThePause)
{
    int announced = 0;
    QuietEdits quiet([&] { ++announced; });
    quiet.willChange();
    EXPECT_EQ(announced, 1);

    quiet.whileTyping([&] {
        quiet.willChange();
        quiet.willChange();
    });
    quiet.whileTyping([&] { quiet.willChange(); });
    EXPECT_EQ(announced, 1);
    quiet.flush();
    quiet.flush();
    EXPECT_EQ(announced, 2);

    // A change outside typing announces at once and takes the held announcement with it.
    quiet.whileTyping([&] { quiet.willChange(); });
    quiet.willChange();
    quiet.flush();
    EXPECT_EQ(announced, 3);

    quiet.whileTyping([&] { quiet.willChange(); });
    EXPECT_TRUE(VellTest::waitFor([&] { return announced == 4; }, 2s));
}
