#pragma once

#include <QColor>
#include <QString>

// The colours the main window paints with, read from the resolved colour theme. Views take this
// value whole and compare themes by `id`, as the theme itself is compared.
struct WindowTheme
{
    QString id = QStringLiteral("paper");
    bool isDark = false;
    bool sidebarIsDark = true;
    QColor sidebarBG {0x2D, 0x2C, 0x2E};
    QColor sidebarText {0xE9, 0xE6, 0xE2};
    QColor sidebarMuted {0x8F, 0x8B, 0x87};
    QColor sidebarSelection {0x45, 0x42, 0x46};
    QColor listBG {0xF7, 0xF5, 0xF1};
    QColor listText {0x2B, 0x2A, 0x28};
    QColor listMuted {0x8E, 0x8A, 0x84};
    QColor listSelection {0xEA, 0xE6, 0xDF};
    QColor separator {0xE7, 0xE3, 0xDC};
    QColor editorBG {0xFF, 0xFE, 0xFB};
    QColor codeBG {0xF3, 0xF0, 0xEA};
    QColor secondary {0x8E, 0x8A, 0x84};
    QColor text {0x35, 0x33, 0x31};
    QColor accent {0xDE, 0x4F, 0x4A};

    // The theme the window shows now: the "theme" preference resolved against the desktop's
    // light or dark appearance.
    static WindowTheme current();

    // Colour with an opacity, as the views apply them to theme colours.
    static QColor faded(QColor c, qreal opacity)
    {
        c.setAlphaF(c.alphaF() * opacity);
        return c;
    }
};
