#pragma once

#include <QFont>

enum class FontTrait { bold, italic };

// The font with the trait added; a family without that face is drawn by Qt's nearest match.
inline QFont adding(QFont font, FontTrait trait)
{
    if (trait == FontTrait::bold)
        font.setBold(true);
    else
        font.setItalic(true);
    return font;
}
