#pragma once

#include <QIcon>
#include <QString>

// The application's icon: the logo mark on its tile, one SVG drawing for every size.
struct AppIcon
{
    static QString resourcePath() { return QStringLiteral(":/app/tobu.svg"); }
    static QIcon icon();
};
