/*
 * Checks two accessibility settings, text scale and reduced motion, which share one rule: a usable
 * value in the app's own store wins, otherwise the desktop's value applies, otherwise a neutral
 * default. The pure functions are tested with a private store and the desktop value passed in. The
 * calls without a store argument are driven through Defaults::standard(), so those tests put the
 * setting back before they end.
 */
#include "TestSupport.h"
#include "platform/VolatileDefaults.h"
#include "theme/Motion.h"
#include "theme/ScaledFont.h"
#include "theme/views/ScaledFontModifier.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(ScaledFont, textStyleForSize)
{
    // Sizes fall into bands, and the rows probe their edges: 30.9 is still title while 31 is
    // already largeTitle.
    const std::pair<double, TextStyle> rows[] = {
        {11, TextStyle::caption2},      {11.5, TextStyle::caption},   {12.5, TextStyle::footnote},
        {13.5, TextStyle::subheadline}, {14, TextStyle::subheadline}, {15.5, TextStyle::callout},
        {16.5, TextStyle::body},        {17, TextStyle::body},        {19, TextStyle::title3},
        {21, TextStyle::title2},        {25, TextStyle::title},       {30.9, TextStyle::title},
        {31, TextStyle::largeTitle},    {48, TextStyle::largeTitle},
    };
    for (const auto &[size, style] : rows)
        EXPECT_EQ(ScaledFont::textStyle(size), style) << size;
}

TEST(ScaledFont, scaleIsOursSeededFromTheDesktop)
{
    VolatileDefaults d;
    EXPECT_EQ(ScaledFont::textScale(d, std::nullopt), 1.0);
    EXPECT_EQ(ScaledFont::textScale(d, 1.25), 1.25);
    d.setDouble(ScaledFont::textScaleKey, 1.5);
    EXPECT_EQ(ScaledFont::textScale(d, 1.25), 1.5);
    d.setDouble(ScaledFont::textScaleKey, 40); // unusable: the desktop's value stands
    EXPECT_EQ(ScaledFont::textScale(d, 1.25), 1.25);
    // The result is the size times the scale, 14 * 1.5 = 21; the style does not alter it here.
    EXPECT_DOUBLE_EQ(ScaledFont::scaledSize(14, TextStyle::largeTitle, 1.5), 21);

    // With nothing set anywhere the size is the size asked for, whatever style it is tied to.
    EXPECT_DOUBLE_EQ(ScaledFont::font(13, QFont::Medium).pointSizeF(), 13);
    EXPECT_DOUBLE_EQ(ScaledFont::font(13, QFont::Normal, FontDesign::serif, TextStyle::largeTitle).pointSizeF(), 13);
    EXPECT_EQ(ScaledFont::font(13, QFont::Medium).weight(), QFont::Medium);
}

TEST(Motion, reducedIsOursSeededFromTheDesktop)
{
    VolatileDefaults d;
    EXPECT_FALSE(Motion::reduced(d, std::nullopt));
    // The second argument says whether the desktop has animations on, the opposite sense of the
    // result: true means motion is not reduced, false means it is.
    EXPECT_FALSE(Motion::reduced(d, true));
    EXPECT_TRUE(Motion::reduced(d, false));
    d.setBool(Motion::reduceMotionKey, false);
    // A stored false is a choice, not an absence, so it overrides a desktop that has animations
    // off.
    EXPECT_FALSE(Motion::reduced(d, false));
    d.setBool(Motion::reduceMotionKey, true);
    EXPECT_TRUE(Motion::reduced(d, true));

    const Motion::Animation slide{400, QEasingCurve::OutCubic};
    EXPECT_EQ(Motion::anim(slide), std::optional<Motion::Animation>(slide));
    EXPECT_EQ(Motion::anim(std::nullopt), std::nullopt);
    Defaults::standard().setBool(Motion::reduceMotionKey, true); // read afresh on every call
    EXPECT_EQ(Motion::anim(slide), std::nullopt);
    Defaults::standard().setBool(Motion::reduceMotionKey, false);
    EXPECT_EQ(Motion::anim(slide), std::optional<Motion::Animation>(slide));
}

TEST(ScaledFont, widgetsFollowTheTextSize)
{
    QLabel label;
    ScaledFontModifier::apply(&label, 14, QFont::DemiBold);
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), 14);
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    Defaults::standard().setDouble(ScaledFont::textScaleKey, 1.5);
    // The label follows the store without a new apply(), but not necessarily at once, hence the
    // wait for 14 * 1.5 = 21.
    EXPECT_TRUE(VellTest::waitFor([&] { return label.font().pointSizeF() == 21; }));
    // Applying again replaces the earlier binding.
    ScaledFontModifier::apply(&label, 10);
    // The binding lives as a child of the label. If the old one stayed, it would go on setting
    // sizes based on 14 against the new one's 10.
    EXPECT_EQ(label.findChildren<ScaledFontModifier *>().size(), 1);
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), 15);
    Defaults::standard().remove(ScaledFont::textScaleKey);
    // Removing the key counts as a change too, and brings the label back from 15 to its unscaled
    // 10.
    EXPECT_TRUE(VellTest::waitFor([&] { return label.font().pointSizeF() == 10; }));
}
