/*
 * Resolves the stored theme id against the desktop's scheme and copies the colours into a plain
 * value. Both current() and the default constructor go through from(), so a new colour field must
 * be copied there too. The value is a snapshot that doesn't follow later changes.
 */
#include "ui/WindowTheme.h"

#include "platform/Defaults.h"
#include "theme/Prefs.h"
#include "theme/SystemAppearance.h"

ColorScheme WindowTheme::systemScheme()
{
    return SystemAppearance::shared().colorScheme();
}

WindowTheme WindowTheme::current()
{
    const QString id = Defaults::standard().stringValue(Prefs::theme, PrefDefault::theme);
    return from(Theme::resolve(id, systemScheme(), Defaults::standard()));
}

WindowTheme::WindowTheme()
{
    *this = from(Theme::paper());
}

WindowTheme WindowTheme::from(const Theme &t)
{
    // The Filled constructor is needed here: the default one calls from() and would recurse
    // without end.
    WindowTheme w(Filled{});
    w.id = t.id();
    w.isDark = t.isDark();
    w.sidebarIsDark = t.sidebarIsDark();
    w.sidebarBG = t.sidebarBG();
    w.sidebarText = t.sidebarText();
    w.sidebarMuted = t.sidebarMuted();
    w.sidebarSelection = t.sidebarSelection();
    w.listBG = t.listBG();
    w.listText = t.listText();
    w.listMuted = t.listMuted();
    w.listSelection = t.listSelection();
    w.separator = t.separator();
    w.editorBG = t.editorBG();
    w.codeBG = t.codeBG();
    w.secondary = t.secondary();
    w.text = t.text();
    w.accent = t.accent();
    return w;
}
