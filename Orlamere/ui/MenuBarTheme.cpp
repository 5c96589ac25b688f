/*
 * Colours a menu bar from the window theme and keeps it in step with later changes. follow()
 * paints once, then ties the same paint step to the settings and the desktop's appearance, with
 * the bar as context object, so the connections end when the bar is destroyed. Each paint reads
 * the current theme afresh.
 */
#include "ui/MenuBarTheme.h"

#include <QMenuBar>

#include "platform/Defaults.h"
#include "theme/EditorStyle.h"
#include "theme/SystemAppearance.h"

namespace MenuBarTheme {

QPalette palette(const WindowTheme &theme, QPalette base)
{
    // Both groups get the same colours, so the bar looks the same when its window loses the focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::Window, theme.listBG);
        base.setColor(group, QPalette::Button, theme.listBG);
        base.setColor(group, QPalette::WindowText, theme.listText);
        base.setColor(group, QPalette::ButtonText, theme.listText);
        base.setColor(group, QPalette::Highlight, theme.listSelection);
        base.setColor(group, QPalette::HighlightedText, theme.listText);
    }
    base.setColor(QPalette::Disabled, QPalette::Window, theme.listBG);
    base.setColor(QPalette::Disabled, QPalette::Button, theme.listBG);
    base.setColor(QPalette::Disabled, QPalette::WindowText, theme.listMuted);
    base.setColor(QPalette::Disabled, QPalette::ButtonText, theme.listMuted);
    return base;
}

void follow(QMenuBar *bar)
{
    const auto paint = [bar] {
        // Built on the application's palette each time, so no colour of an earlier theme stays.
        bar->setPalette(palette(WindowTheme::current(), QPalette()));
        bar->setAutoFillBackground(true);
    };
    paint();
    // The signal names the changed setting; keys that don't concern the theme cause no repaint.
    QObject::connect(&Defaults::standard(), &Defaults::changed, bar, [paint](const QString &key) {
        if (EditorStyle::isThemeKey(key))
            paint();
    });
    QObject::connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, bar, paint);
}

} // namespace MenuBarTheme
