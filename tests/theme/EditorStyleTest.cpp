/*
 * Checks how stored preferences become the font and style an editor uses. The font tests cover the
 * raw strings that are stored and the faces they resolve to; the style tests start from an empty
 * store, fill it, then spoil some of its values, so each block in that test depends on what the
 * blocks before it left in the store. The last test settles what makes two styles equal.
 */
#include "theme/EditorStyle.h"
#include "platform/VolatileDefaults.h"
#include "theme/EditorFont.h"
#include "theme/Prefs.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <cmath>
#include <gtest/gtest.h>

TEST(EditorFont, rawValuesAndOrder)
{
    QStringList raw;
    for (const EditorFont &f : EditorFont::allCases())
        raw << f.rawValue();
    EXPECT_EQ(raw, (QStringList{"avenir", "system", "serif", "rounded", "mono"}));
    for (const QString &r : raw)
        EXPECT_EQ(EditorFont::fromRawValue(r)->rawValue(), r);
    // Lookup is case-sensitive and takes the raw value, not the family name: "avenir" is known,
    // "Avenir" and "Avenir Next" are not.
    for (const char *bad : {"Avenir", "Avenir Next", "", "MONO"})
        EXPECT_FALSE(EditorFont::fromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(EditorFont(), EditorFont(EditorFont::avenir));
    EXPECT_EQ(qHash(EditorFont(EditorFont::mono)), qHash(QStringLiteral("mono")));
}

TEST(EditorFont, facesAreCachedAndLabelledWithWhatIsDrawn)
{
    const QFont a = EditorFont(EditorFont::serif).font(16, QFont::Bold);
    const QFont b = EditorFont(EditorFont::serif).font(16, QFont::Bold);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(EditorFont(EditorFont::serif).font(17).pointSizeF(), 17);
    // The mono face is drawn at 0.92 of the size asked for, so 16 gives 14.72, while serif above
    // keeps its 17 unchanged.
    EXPECT_DOUBLE_EQ(EditorFont(EditorFont::mono).font(16).pointSizeF(), 14.72);
    EXPECT_TRUE(QFontInfo(EditorFont(EditorFont::mono).font(16)).fixedPitch());

    for (const EditorFont &f : EditorFont::allCases()) {
        SCOPED_TRACE(f.rawValue().toStdString());
        // The label names the family Qt really resolved, so on a machine without the preferred
        // family it shows the substitute.
        EXPECT_EQ(f.label(), QFontInfo(f.font(16)).family());
        // When the mapped family is installed, the label is exactly that family.
        if (f.value() != EditorFont::system && QFontDatabase::hasFamily(f.preferredFamily())) {
            EXPECT_EQ(f.label(), f.preferredFamily());
        }
    }
}

TEST(EditorStyle, builtFromPreferencesWithDefaults)
{
    VolatileDefaults d;
    const EditorStyle light = EditorStyle::fromPreferences(ColorScheme::light, d);
    EXPECT_EQ(light.theme.id(), "paper");
    EXPECT_EQ(light.font, EditorFont(EditorFont::avenir));
    EXPECT_EQ(light.size, 16);
    EXPECT_EQ(light.lineHeight, 1.4);
    EXPECT_EQ(light.maxWidth, 720);
    EXPECT_TRUE(light.hideMarkup);
    EXPECT_TRUE(light.spellcheck);
    EXPECT_EQ(EditorStyle::fromPreferences(ColorScheme::dark, d).theme.id(), "graphite");

    d.setString(Prefs::theme, "nord");
    d.setString(Prefs::font, "mono");
    d.setDouble(Prefs::size, 13.5);
    d.setDouble(Prefs::lineHeight, 1.8);
    d.setDouble(Prefs::width, 900);
    d.setBool(Prefs::hideMarkup, false);
    d.setBool(Prefs::spellcheck, false);
    const EditorStyle chosen = EditorStyle::fromPreferences(ColorScheme::light, d);
    EXPECT_EQ(chosen, (EditorStyle{*Theme::named("nord"), EditorFont::mono, 13.5, 1.8, 900, false, false}));

    // Values of the wrong kind read as their defaults, and nothing is written back.
    d.setString(Prefs::font, "Mono");
    // Replaces the 13.5 stored above with text, so the expected 16 is the default and not a
    // leftover. The theme likewise goes from "nord" to a number, and falls back to graphite
    // because the scheme passed is dark.
    d.setString(Prefs::size, "big");
    d.setString(Prefs::hideMarkup, "no");
    d.setDouble(Prefs::theme, 2);
    const EditorStyle mistyped = EditorStyle::fromPreferences(ColorScheme::dark, d);
    EXPECT_EQ(mistyped.font, EditorFont(EditorFont::avenir));
    EXPECT_EQ(mistyped.size, 16);
    EXPECT_TRUE(mistyped.hideMarkup);
    EXPECT_EQ(mistyped.theme.id(), "graphite");
    EXPECT_EQ(d.string(Prefs::font), std::optional<QString>("Mono"));

    // The store still holds line height 1.8 and width 900 here, yet 1.3 and 10000 are expected: a
    // post-it does not take those two from the preferences.
    const EditorStyle postIt = EditorStyle::forPostIt(Theme::sepia(), d);
    EXPECT_EQ(postIt, (EditorStyle{Theme::sepia(), EditorFont::avenir, 14, 1.3, 10000, true, false}));
}

TEST(EditorStyle, equality)
{
    // Has the id "paper" but another name and other colours. The style holding it must still equal
    // base, so themes are compared by id alone.
    const Theme recoloured = Theme::palette("paper", "Other", "F", true, 0, 0x111111, std::nullopt, 0xFFFFFF, 0x777777,
                                            0x333333, 0xCC6633, 0x554411, std::nullopt);
    const EditorStyle base{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, true};
    EXPECT_EQ(base, (EditorStyle{recoloured, EditorFont::avenir, 16, 1.4, 720, true, true}));
    EXPECT_NE(base, (EditorStyle{Theme::paper(), EditorFont::avenir, 16, 1.4, 721, true, true}));
    EXPECT_NE(base, (EditorStyle{Theme::paper(), EditorFont::serif, 16, 1.4, 720, true, true}));
    EXPECT_NE(base, (EditorStyle{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, false}));
    const EditorStyle nan{Theme::paper(), EditorFont::avenir, std::nan(""), 1.4, 720, true, true};
    // NaN is unequal to itself, and the style's comparison must let that through, so a style with
    // a NaN size does not even equal its own copy.
    EXPECT_NE(nan, nan);
}
