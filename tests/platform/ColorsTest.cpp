#include <gtest/gtest.h>

#include "platform/Colors.h"

TEST(Colors, HexValueRoundsHalvesUpAndClamps)
{
    EXPECT_EQ(Colors::hexValue(QColor::fromRgbF(1.0f, 0.5f, 0.0f)), 0xFF8000u);
    EXPECT_EQ(Colors::hexValue(QColor::fromRgbF(1.4f, -0.2f, 0.0f)), 0xFF0000u);
    EXPECT_EQ(Colors::hexValue(Colors::fromHex(0xAB123456)), 0x123456u);
    EXPECT_EQ(Colors::hexString(0x0a0b0c), "#0A0B0C");
}

TEST(Colors, ContrastFollowsWcag)
{
    EXPECT_NEAR(Colors::contrast(Colors::fromHex(0), Colors::fromHex(0xFFFFFF)), 21.0, 1e-9);
    EXPECT_NEAR(Colors::contrast(Colors::fromHex(0x336699), Colors::fromHex(0x336699)), 1.0, 1e-12);
    EXPECT_NEAR(Colors::contrast(Colors::fromHex(0x777777), Colors::fromHex(0xFFFFFF)), 4.478, 1e-3);
}

TEST(Colors, ReadableMovesTowardTheTargetOnlyAsFarAsNeeded)
{
    const QColor white = Colors::fromHex(0xFFFFFF);
    // Already readable: returned as it is, transparency included.
    QColor faint = Colors::fromHex(0x000000, 0.5);
    EXPECT_NEAR(Colors::readable(faint, white, white, 4.5).alphaF(), 0.5, 0.01);
    // Grey on white mixes toward black in 5 % steps and stops at the first that reads.
    const QColor grey = Colors::fromHex(0x999999);
    const QColor fixed = Colors::readable(grey, white, Colors::fromHex(0xEEEEEE), 4.5);
    EXPECT_GE(Colors::contrast(fixed, white), 4.5);
    EXPECT_EQ(fixed.alpha(), 255);
    const quint32 hex = Colors::hexValue(fixed);
    EXPECT_LT(hex & 0xFF, 0x99u);
    EXPECT_GT(hex & 0xFF, 0x40u);
}

TEST(Colors, ReadableChoosesBlackOrWhiteByTheBackgroundsLuminance)
{
    // 0x767676 has a luminance just above 0.18; 0x757575 just below.
    const QColor lighter = Colors::fromHex(0x767676), darker = Colors::fromHex(0x757575);
    ASSERT_GT(Colors::luminance(lighter), 0.18);
    ASSERT_LE(Colors::luminance(darker), 0.18);
    const QColor failing = Colors::fromHex(0x808080);
    EXPECT_EQ(Colors::hexValue(Colors::readable(failing, lighter, failing, 4.5)), 0x000000u);
    EXPECT_EQ(Colors::hexValue(Colors::readable(failing, darker, failing, 4.5)), 0xFFFFFFu);
    // Unreachable ratio: the target itself, not the receiver.
    EXPECT_EQ(Colors::hexValue(Colors::readable(failing, lighter, failing, 7.0)), 0x000000u);
}
