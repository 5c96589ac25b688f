#pragma once

#include <QColor>
#include <QString>

#include "theme/Theme.h"

// The colours the main window paints with, read from the resolved colour theme. Views take this
// value whole and compare themes by `id`, as the theme itself is compared.
struct WindowTheme
{
    // The light fallback theme until a preference says otherwise.
    WindowTheme();

    QString id;
    bool isDark = false;
    bool sidebarIsDark = true;
    QColor sidebarBG;
    QColor sidebarText;
    QColor sidebarMuted;
    QColor sidebarSelection;
    QColor listBG;
    QColor listText;
    QColor listMuted;
    QColor listSelection;
    QColor separator;
    QColor editorBG;
    QColor codeBG;
    QColor secondary;
    QColor text;
    QColor accent;

    // The theme the window shows now: the "theme" preference resolved against the desktop's
    // light or dark appearance.
    static WindowTheme current();
    static WindowTheme from(const Theme &theme);
    // The desktop's appearance as last reported; light until the desktop says otherwise.
    static ColorScheme systemScheme();

    // Colour with an opacity, as the views apply them to theme colours.
    static QColor faded(QColor c, qreal opacity)
    {
        c.setAlphaF(c.alphaF() * opacity);
        return c;
    }

private:
    struct Filled
    {
    };
    explicit WindowTheme(Filled) { }
};
