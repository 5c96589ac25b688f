/*
 * Fills a QMenu through ThemeMenu::populate and reads it back, with a fresh VolatileDefaults as
 * the settings. The helpers turn the menu into values that can be compared: row texts, a submenu,
 * the checked actions, one plain item. The first test fixes the grouping, the second the round
 * trip: triggering an item stores its id under Prefs::theme, and aboutToShow moves the check to
 * whatever is stored by then.
 */
#include "theme/views/ThemeMenu.h"
#include "platform/VolatileDefaults.h"
#include "theme/Prefs.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {
QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

// The count goes down on a title match alone, since && stops at the first false test. Tobu has a
// light and a dark submenu, so occurrence 1 skips the light one; null means too few matches.
QMenu *submenu(const QMenu *menu, const QString &title, int occurrence = 0)
{
    for (QAction *a : menu->actions())
        if (a->menu() && a->text() == title && occurrence-- == 0)
            return a->menu();
    return nullptr;
}

// Goes down into submenus, so a size of 1 means one check in the whole tree, not one per level.
QList<QAction *> checked(const QMenu *menu)
{
    QList<QAction *> out;
    for (QAction *a : menu->actions()) {
        if (a->menu())
            out += checked(a->menu());
        else if (a->isChecked())
            out << a;
    }
    return out;
}

QAction *item(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (!a->menu() && a->text() == text)
            return a;
    return nullptr;
}
} // namespace

TEST(ThemeMenu, groupsByModeAndFamily)
{
    VolatileDefaults d;
    QMenu menu;
    ThemeMenu::populate(&menu, d);
    const QStringList top = texts(&menu);
    ASSERT_GE(top.size(), 6);
    EXPECT_EQ(top.mid(0, 4), (QStringList{"Automatic", "—", "Light", "Tobu"}));
    const int dark = top.indexOf("Dark");
    // indexOf gives -1 for a missing heading, and top[dark - 1] below needs a row before it.
    ASSERT_GT(dark, 0);
    EXPECT_EQ(top[dark - 1], "—");
    EXPECT_FALSE(item(&menu, "Light")->isEnabled());

    EXPECT_EQ(texts(submenu(&menu, "Tobu", 0)),
              (QStringList{"Paper", "Fog", "Sepia", "Meadow", "Blush", "Newsprint", "High Contrast"}));
    EXPECT_EQ(texts(submenu(&menu, "Tobu", 1)), (QStringList{"Graphite", "Midnight", "Ink", "Ember"}));
    // A family with one theme in a group is a plain item; a family in both groups appears twice.
    EXPECT_TRUE(item(&menu, "Alabaster") != nullptr);
    EXPECT_TRUE(item(&menu, "Oxocarbon") != nullptr);
    EXPECT_TRUE(item(&menu, "Latte") != nullptr); // Catppuccin's one light theme
    EXPECT_EQ(texts(submenu(&menu, "Catppuccin")), (QStringList{"Frappé", "Macchiato", "Mocha"}));
    EXPECT_EQ(texts(submenu(&menu, "Nightfox", 0)), (QStringList{"Dayfox", "Dawnfox"}));
    EXPECT_EQ(texts(submenu(&menu, "Nightfox", 1)), (QStringList{"Nightfox", "Duskfox", "Nordfox", "Terafox"}));
    EXPECT_EQ(top.indexOf("Solarized Light"), 4); // catalogue families follow in catalogue order
    // dark + 1 is the second Tobu submenu.
    EXPECT_EQ(top.indexOf("Solarized Dark"), dark + 2);
}

TEST(ThemeMenu, checksTheChoiceAndWritesIds)
{
    VolatileDefaults d;
    QMenu menu;
    ThemeMenu::populate(&menu, d);
    ASSERT_EQ(checked(&menu).size(), 1);
    EXPECT_EQ(checked(&menu).first()->text(), "Automatic");

    item(submenu(&menu, "Tobu", 0), "High Contrast")->trigger();
    EXPECT_EQ(d.string(Prefs::theme), std::optional<QString>("contrast"));
    ASSERT_EQ(checked(&menu).size(), 1);
    EXPECT_EQ(checked(&menu).first()->text(), "High Contrast");

    // A change made elsewhere shows the next time the menu opens.
    d.setString(Prefs::theme, "graphite");
    emit menu.aboutToShow();
    ASSERT_EQ(checked(&menu).size(), 1);
    EXPECT_EQ(checked(&menu).first(), item(submenu(&menu, "Tobu", 1), "Graphite"));

    d.setString(Prefs::theme, "no-such-theme");
    emit menu.aboutToShow();
    // An unknown id checks nothing; the check does not fall back to Automatic.
    EXPECT_TRUE(checked(&menu).isEmpty());

    item(&menu, "Automatic")->trigger();
    EXPECT_EQ(d.string(Prefs::theme), std::optional<QString>("system"));
}
