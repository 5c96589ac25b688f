/*
 * Pins down the colours, lists and lookups of Theme with exact expected values. Themes come from
 * three places: the built-in ones such as Theme::paper(), the catalogue rows, and Theme::palette,
 * which works out a full set of colours from a few given ones. Most colours are compared as hex
 * texts, so a failure shows both values. The later tests cover grouping by family, display names,
 * colour words, and how Theme::resolve turns a stored choice and a colour scheme into a theme.
 */
#include "theme/Theme.h"
#include "platform/Colors.h"
#include "platform/VolatileDefaults.h"
#include "theme/Prefs.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {
// Alpha does not show in the text: the tag colour further down has alpha 0.18 and still reads
// #F26D67, so its alpha is checked apart.
QString hexOf(const QColor &c)
{
    return Colors::hexString(Colors::hexValue(c));
}

// The looked-up theme sits in a local optional, so a copy goes into a static list to have
// something to return a reference to. The next call may move that list's storage, so finish with
// one result before asking for another. An unknown id fails the test but yields paper, which lets
// the rest run.
const Theme &byId(const QString &id)
{
    static QList<Theme> keep;
    const auto t = Theme::named(id);
    EXPECT_TRUE(t.has_value()) << id.toStdString();
    keep.append(t.value_or(Theme::paper()));
    return keep.last();
}

// Every colour in declaration order, as hex texts.
QStringList colours(const Theme &t)
{
    QStringList out;
    for (const QColor *c : {&t.sidebarBG(), &t.sidebarText(), &t.sidebarMuted(), &t.sidebarSelection(), &t.listBG(),
                            &t.listText(), &t.listMuted(), &t.listSelection(), &t.editorBG(), &t.text(), &t.muted(),
                            &t.accent(), &t.codeBG(), &t.highlight(), &t.separator(), &t.secondary()})
        out.append(hexOf(*c));
    return out;
}
} // namespace

TEST(Theme, ownThemesStoreContrastAdjustedColours)
{
    struct Row
    {
        const char *id, *sidebarMuted, *listMuted, *secondary;
    };
    const Row rows[] = {
        {"paper", "#989490", "#706D68", "#777470"},    {"fog", "#5F6670", "#636C7A", "#68717D"},
        {"sepia", "#A79785", "#726556", "#76695A"},    {"meadow", "#5A6C61", "#647069", "#6A746E"},
        {"blush", "#7F6368", "#7E6A6E", "#806E71"},    {"newsprint", "#9A9895", "#68655E", "#6D6A63"},
        {"contrast", "#6C6C6C", "#4D4D4D", "#686868"}, {"graphite", "#87868B", "#8B8A90", "#959498"},
        {"midnight", "#7A8497", "#7A859A", "#828CA0"}, {"ink", "#797979", "#7A7A7F", "#79797C"},
        {"ember", "#857B72", "#917F6F", "#928274"},
    };
    for (const Row &r : rows) {
        const Theme &t = byId(QString::fromLatin1(r.id));
        SCOPED_TRACE(r.id);
        EXPECT_EQ(hexOf(t.sidebarMuted()), QString::fromLatin1(r.sidebarMuted));
        EXPECT_EQ(hexOf(t.listMuted()), QString::fromLatin1(r.listMuted));
        EXPECT_EQ(hexOf(t.secondary()), QString::fromLatin1(r.secondary));
        EXPECT_EQ(t.family(), "Tobu");
        EXPECT_FALSE(t.credit().has_value());
    }
    // The starting muted colour is stored as given, only secondary is adjusted.
    EXPECT_EQ(hexOf(Theme::paper().muted()), "#B9B5AE");
    EXPECT_EQ(Theme::contrast().name(), "High Contrast");
    EXPECT_EQ(Theme::paper().sidebarIsDark(), true);
}

TEST(Theme, paletteDerivesTheWorkedExamples)
{
    // The colours are editor background, list background, optional panel, text, muted, separator,
    // accent and highlight. The stored muted fits a 15% step from the given one towards the editor
    // background: red 0x93 is 147, 0xFD is 253, and 147 + 0.15 × 106 = 162.9, which rounds to 163
    // or 0xA3.
    const Theme light = Theme::palette("x", "X", "F", false, 0xFDF6E3, 0xEEE8D5, std::nullopt, 0x657B83, 0x93A1A1,
                                       0xE4DDC8, 0x268BD2, 0xEBDBAA, std::nullopt);
    EXPECT_EQ(colours(light),
              (QStringList{"#E6E0CE", "#657B83", "#5B605D", "#D9D6C7", "#EEE8D5", "#657B83", "#606969", "#E4E0CF",
                           "#FDF6E3", "#657B83", "#A3AEAB", "#268BD2", "#F6F0DF", "#EBDBAA", "#E4DDC8", "#6A716F"}));
    EXPECT_FALSE(light.sidebarIsDark());
    // Halves round up: red (230 + 101) / 2 = 165.5 gives 166 or 0xA6. This even mix of sidebar
    // background and text is not what gets stored; the sidebar muted above is the darker #5B605D.
    EXPECT_EQ(Theme::mix(0xE6E0CE, 0x657B83, 0.5), 0xA6AEA9u); // the sidebar muted candidate

    const Theme dark = Theme::palette("y", "Y", "F", true, 0x002B36, 0x073642, 0x00212B, 0x839496, 0x586E75, 0x0D3D4A,
                                      0x268BD2, 0x364726, std::nullopt);
    EXPECT_TRUE(dark.sidebarIsDark());
    EXPECT_EQ(hexOf(dark.sidebarText()), "#839496");
    EXPECT_EQ(hexOf(dark.sidebarSelection()), "#113039");
    EXPECT_EQ(hexOf(dark.listSelection()), "#133F4A");
    EXPECT_EQ(hexOf(dark.muted()), "#4B646C");
    EXPECT_EQ(hexOf(dark.codeBG()), "#09323D");
    EXPECT_EQ(hexOf(dark.sidebarMuted()), "#76898B");
    // The dark row again without its panel: the sidebar then gets a darker shade than the list
    // background, #062D37 against #073642, as the light example got #E6E0CE against #EEE8D5.
    const Theme noPanel = Theme::palette("z", "Z", "F", true, 0x002B36, 0x073642, std::nullopt, 0x839496, 0x586E75,
                                         0x0D3D4A, 0x268BD2, 0x364726, std::nullopt);
    EXPECT_EQ(hexOf(noPanel.sidebarBG()), "#062D37");
    const Theme paperish = Theme::palette("p", "P", "F", false, 0xFFFFFF, 0xF7F5F1, std::nullopt, 0x2B2A28, 0x8E8A84,
                                          0xE7E3DC, 0xDE4F4A, 0xFFE59A, std::nullopt);
    EXPECT_EQ(hexOf(paperish.sidebarBG()), "#EEECE9");
}

TEST(Theme, paletteSidebarModeFollowsPanelBrightness)
{
    // A light theme with a dark panel, a dark theme with a light one, and a panel exactly at 0.5.
    const Theme lightDarkPanel = Theme::palette("a", "A", "F", false, 0xFFFFFF, 0xF0F0F0, 0x202020, 0x111111, 0x777777,
                                                0xDDDDDD, 0x3366CC, 0xFFEE99, std::nullopt);
    EXPECT_TRUE(lightDarkPanel.sidebarIsDark());
    // The row's own text #111111 would hardly show on a #202020 panel, so a sidebar whose mode
    // differs from the theme's gets another text colour: #E9E6E2 here, #2B2A28 on the light panel
    // below.
    EXPECT_EQ(hexOf(lightDarkPanel.sidebarText()), "#E9E6E2");
    const Theme darkLightPanel = Theme::palette("b", "B", "F", true, 0x101010, 0x181818, 0xEEEEEE, 0xEEEEEE, 0x777777,
                                                0x333333, 0x3366CC, 0x554411, std::nullopt);
    EXPECT_FALSE(darkLightPanel.sidebarIsDark());
    EXPECT_EQ(hexOf(darkLightPanel.sidebarText()), "#2B2A28");
    // A panel whose raw luminance is exactly 0.5 counts as light.
    const Theme half = Theme::palette("c", "C", "F", true, 0x101010, 0x181818, 0x0DA371, 0xEEEEEE, 0x777777, 0x333333,
                                      0x3366CC, 0x554411, std::nullopt);
    // With weights 0.2126, 0.7152 and 0.0722 on the plain channel values, 0x0DA371 gives 2.7638 +
    // 116.5776 + 8.1586 = 127.5, exactly half of 255. A comparison that took the bound in as dark
    // would flip this case.
    EXPECT_FALSE(half.sidebarIsDark());
    EXPECT_EQ(Theme::mix(0x010101, 0x020202, 0.5), 0x020202u);
    EXPECT_EQ(Theme::mix(0x123456, 0xABCDEF, 0.0), 0x123456u);
    EXPECT_EQ(Theme::mix(0x123456, 0xABCDEF, 1.0), 0xABCDEFu);
}

TEST(Theme, catalogueRowsDeriveAsWorked)
{
    const Theme &solarized = byId("solarized-light");
    // The same sixteen values as the light palette example, so the catalogue row has to derive
    // just as the hand-made palette does.
    EXPECT_EQ(colours(solarized),
              (QStringList{"#E6E0CE", "#657B83", "#5B605D", "#D9D6C7", "#EEE8D5", "#657B83", "#606969", "#E4E0CF",
                           "#FDF6E3", "#657B83", "#A3AEAB", "#268BD2", "#F6F0DF", "#EBDBAA", "#E4DDC8", "#6A716F"}));
    const Theme &nord = byId("nord");
    EXPECT_EQ(colours(nord),
              (QStringList{"#272C36", "#D8DEE9", "#9297A2", "#3E434D", "#3B4252", "#D8DEE9", "#A5AFC1", "#4B5261",
                           "#2E3440", "#D8DEE9", "#6F7B92", "#88C0D0", "#3A404C", "#5D5A53", "#434C5E", "#949EB0"}));
    struct Row
    {
        const char *id, *sidebarMuted, *listMuted, *secondary;
    };
    const Row rows[] = {
        {"everforest-light", "#616460", "#5C6A72", "#637176"},
        {"tokyo-night-day", "#465371", "#565B76", "#3760BF"},
        {"solarized-dark", "#76898B", "#92A1A5", "#809294"},
        {"primer-dark", "#797D83", "#9198A1", "#7D848C"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        const Theme &t = byId(QString::fromLatin1(r.id));
        EXPECT_EQ(hexOf(t.sidebarMuted()), QString::fromLatin1(r.sidebarMuted));
        EXPECT_EQ(hexOf(t.listMuted()), QString::fromLatin1(r.listMuted));
        EXPECT_EQ(hexOf(t.secondary()), QString::fromLatin1(r.secondary));
    }
    EXPECT_EQ(hexOf(byId("everforest-light").sidebarBG()), "#E7E3CD");
}

TEST(Theme, catalogueShapeAndCredits)
{
    const QList<Theme> &catalog = Theme::catalog();
    ASSERT_EQ(catalog.size(), 54);
    QSet<QString> ids;
    for (int i = 0; i < catalog.size(); ++i) {
        const Theme &t = catalog[i];
        SCOPED_TRACE(t.id().toStdString());
        // Light rows come first: 0 to 20 are the 21 light ones, 21 to 53 the 33 dark ones. A new
        // light row must go before the dark ones and moves this bound.
        EXPECT_EQ(t.isDark(), i >= 21);
        // Every row keeps its sidebar in the theme's own mode, so sidebar text is the row's text.
        EXPECT_EQ(t.sidebarIsDark(), t.isDark());
        EXPECT_EQ(t.sidebarText(), t.text());
        EXPECT_NE(t.family(), "Tobu");
        ASSERT_TRUE(t.credit().has_value());
        // Four characters tie a credit to its family and still let the wording differ, as in
        // Nord-inspired for nord-light. The One family is credited as Atom One, so its name does
        // not lead the text.
        EXPECT_TRUE(t.credit()->startsWith(t.family() == "One" ? "Atom One" : t.family().left(4)));
        // Secondary texts stay readable, or are the text colour itself when nothing between reaches it.
        EXPECT_TRUE(Colors::contrast(t.secondary(), t.editorBG()) >= 4.5 || t.secondary() == t.text());
        EXPECT_TRUE(Colors::contrast(t.listMuted(), t.listBG()) >= 4.5 || t.listMuted() == t.listText());
        // Ids must be unique because lookup and equality go by id; a second row with the same id
        // would count as the same theme.
        EXPECT_FALSE(ids.contains(t.id()));
        ids.insert(t.id());
    }
    for (const Theme &own : {Theme::paper(), Theme::graphite(), Theme::contrast(), Theme::ember()})
        EXPECT_FALSE(ids.contains(own.id()));
    EXPECT_TRUE(byId("nord-light").credit()->startsWith("Nord-inspired"));
    EXPECT_TRUE(byId("nord").credit()->startsWith("Nord ·"));
    EXPECT_EQ(*byId("catppuccin-latte").credit(), "Catppuccin");
    EXPECT_EQ(*byId("tokyo-night").credit(), "Tokyo Night · Folke Lemaitre (Apache-2.0)");
    EXPECT_TRUE(byId("alucard").credit()->startsWith("Dracula · "));
}

TEST(Theme, listsAndFamilies)
{
    const QList<Theme> &all = Theme::all();
    ASSERT_EQ(all.size(), 65);
    QStringList firstIds;
    // Twelve ids reach one past the eleven own themes, so the join with the catalogue is checked
    // too.
    for (int i = 0; i < 12; ++i)
        firstIds << all[i].id();
    EXPECT_EQ(firstIds,
              (QStringList{"paper", "fog", "sepia", "meadow", "blush", "newsprint", "contrast", "graphite", "midnight",
                           "ink", "ember", "solarized-light"}));
    // 7 own and 21 catalogue themes are light, 4 and 33 are dark, which adds up to the 65 above.
    EXPECT_EQ(Theme::light().size(), 28);
    EXPECT_EQ(Theme::dark().size(), 37);
    EXPECT_EQ(Theme::dark().first().id(), "graphite");

    const auto groups = Theme::families(Theme::light());
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups[0].first, "Tobu");
    EXPECT_EQ(groups[0].second.size(), 7);
    EXPECT_EQ(groups[1].first, "Solarized");
    EXPECT_EQ(groups.last().first, "Alabaster");
    EXPECT_TRUE(Theme::families({}).isEmpty());
    // Families that are interleaved still gather every member, in input order.
    const auto mixed = Theme::families({Theme::paper(), byId("nord"), Theme::ink(), byId("nord-light")});
    ASSERT_EQ(mixed.size(), 2);
    // This compares ids in order, since equality of themes goes by id.
    EXPECT_EQ(mixed[1].second, (QList<Theme>{byId("nord"), byId("nord-light")}));
}

TEST(Theme, namesAndColourWords)
{
    // Own themes go without their family name: Paper, not Tobu Paper.
    EXPECT_EQ(Theme::paper().fullName(), "Paper");
    EXPECT_EQ(byId("nord-light").fullName(), "Nord Light");
    EXPECT_EQ(byId("catppuccin-latte").fullName(), "Catppuccin Latte");
    EXPECT_EQ(byId("rose-pine-moon").fullName(), QString::fromUtf8("Rosé Pine Moon"));
    EXPECT_EQ(byId("tokyo-night-moon").fullName(), "Tokyo Night Moon");
    EXPECT_EQ(byId("light-owl").fullName(), "Night Owl Light Owl");
    EXPECT_EQ(byId("tomorrow-night").fullName(), "Tomorrow Night");
    const Theme lower
        = Theme::palette("rp", QString::fromUtf8("rosé pine main"), QString::fromUtf8("Rosé Pine"), true, 0x191724,
                         0x1F1D2E, std::nullopt, 0xE0DEF4, 0x6E6A86, 0x26233A, 0xEBBCBA, 0x403D52, std::nullopt);
    // A name that already starts with its family is left alone, and the comparison ignores case,
    // so no second Rosé Pine is put in front.
    EXPECT_EQ(lower.fullName(), QString::fromUtf8("rosé pine main"));

    const QColor tag = Theme::graphite().tagBG();
    EXPECT_EQ(hexOf(tag), "#F26D67");
    EXPECT_NEAR(tag.alphaF(), 0.18, 1e-4);
    EXPECT_NEAR(Theme::paper().tagBG().alphaF(), 0.11, 1e-4);

    struct Named
    {
        quint32 colour;
        const char *word; // nullptr: no name
    };
    // Two rows sit just outside red: 0xFF0040 has hue 360 - 60 × 64 / 255 = 344.9° and is pink,
    // 0xFF4000 has 15.1° and is orange. 0x8B4513 has hue 25°, between two colours named orange
    // here, and is brown for being darker. Grey has no hue and gets no name.
    const Named named[] = {
        {0x808080, nullptr}, {0x121722, nullptr},  {0xFFA500, "orange"}, {0x8B4513, "brown"},
        {0xFF0040, "pink"},  {0xFF4000, "orange"}, {0x00FF00, "green"},  {0x00CCCC, "teal"},
        {0x0000FF, "blue"},  {0x8000FF, "purple"}, {0xFF00AA, "pink"},   {0xFFFF00, "yellow"},
    };
    for (const Named &n : named) {
        SCOPED_TRACE(Colors::hexString(n.colour).toStdString());
        const auto word = Theme::colorName(Colors::fromHex(n.colour));
        if (n.word)
            EXPECT_EQ(word, std::optional<QString>(QString::fromLatin1(n.word)));
        else
            EXPECT_FALSE(word.has_value());
    }
    // Hues on a bound: #CC0033 is exactly 345°, #CC3300 exactly 15°; #661A00 is 15.3° but dark.
    EXPECT_EQ(Theme::colorName(Colors::fromHex(0xCC0033)), std::optional<QString>("red"));
    // Red takes in its lower bound, 345°, and leaves out its upper one, 15°.
    EXPECT_EQ(Theme::colorName(Colors::fromHex(0xCC3300)), std::optional<QString>("orange"));
    EXPECT_EQ(Theme::colorName(Colors::fromHex(0x661A00)), std::optional<QString>("brown"));

    EXPECT_EQ(Theme::paper().colorWords(), (QStringList{"light", "red"}));
    EXPECT_EQ(Theme::sepia().colorWords(), (QStringList{"light", "orange", "brown"}));
    EXPECT_EQ(Theme::ink().colorWords(), (QStringList{"dark", "red"}));
    EXPECT_EQ(Theme::newsprint().colorWords(), (QStringList{"light"}));
}

TEST(Theme, equalityIsById)
{
    const Theme a = Theme::palette("same", "A", "F", false, 0xFFFFFF, 0xEEEEEE, std::nullopt, 0, 0x777777, 0xDDDDDD,
                                   0x3366CC, 0xFFEE99, std::nullopt);
    const Theme b = Theme::palette("same", "B", "G", true, 0x000000, 0x111111, std::nullopt, 0xFFFFFF, 0x777777,
                                   0x333333, 0xCC6633, 0x554411, std::nullopt);
    const Theme c = Theme::palette("other", "A", "F", false, 0xFFFFFF, 0xEEEEEE, std::nullopt, 0, 0x777777, 0xDDDDDD,
                                   0x3366CC, 0xFFEE99, std::nullopt);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
}

TEST(Theme, lookupAndResolve)
{
    EXPECT_EQ(Theme::named("contrast")->name(), "High Contrast");
    EXPECT_FALSE(Theme::named("High Contrast").has_value());
    EXPECT_FALSE(Theme::named("").has_value());

    VolatileDefaults d;
    // With no theme stored for either scheme, the fallbacks are graphite and paper.
    EXPECT_EQ(Theme::resolve("system", ColorScheme::dark, d).id(), "graphite");
    EXPECT_EQ(Theme::resolve("system", ColorScheme::light, d).id(), "paper");
    d.setString(Prefs::autoDark, "ink");
    d.setString(Prefs::autoLight, "sepia");
    EXPECT_EQ(Theme::resolve("system", ColorScheme::dark, d).id(), "ink");
    EXPECT_EQ(Theme::resolve("system", ColorScheme::light, d).id(), "sepia");
    d.setString(Prefs::autoDark, "nord");
    EXPECT_EQ(Theme::resolve("system", ColorScheme::dark, d).id(), "nord");
    // As a stored dark theme, "system" would point back to the automatic choice itself, so it is
    // treated like an unknown id.
    for (const char *stored : {"system", "unknown"}) {
        d.setString(Prefs::autoDark, stored);
        EXPECT_EQ(Theme::resolve("system", ColorScheme::dark, d).id(), "graphite") << stored;
    }
    d.setDouble(Prefs::autoLight, 3); // a value of the wrong kind reads as missing
    EXPECT_EQ(Theme::resolve("system", ColorScheme::light, d).id(), "paper");
    // A choice made by id ignores the scheme: midnight is a dark theme and is still used under
    // light.
    EXPECT_EQ(Theme::resolve("midnight", ColorScheme::light, d).id(), "midnight");
    EXPECT_EQ(Theme::resolve("Paper", ColorScheme::dark, d).id(), "paper");
    // An unknown choice falls back to paper even under dark, where the automatic choice falls back
    // to graphite.
    EXPECT_EQ(Theme::resolve("unknown", ColorScheme::dark, d).id(), "paper");
    EXPECT_EQ(d.string(Prefs::autoDark), std::optional<QString>("unknown")); // nothing written back

    // The standard settings are read afresh on every call.
    Defaults::standard().setString(Prefs::autoDark, "ember");
    EXPECT_EQ(Theme::resolve("system", ColorScheme::dark).id(), "ember");
    Defaults::standard().setString(Prefs::autoDark, "midnight");
    EXPECT_EQ(Theme::resolve("system", ColorScheme::dark).id(), "midnight");
}
