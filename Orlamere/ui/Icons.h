#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The application's symbol images, looked up by the symbol names the rest of the system uses
// ("folder.fill", "chevron.right"…) and drawn from the bundled SVG set in one colour.
class Icons
{
public:
    // The resource path of a symbol, or an empty text when the set has no drawing for it.
    static QString resourcePath(const QString &symbol);
    static bool has(const QString &symbol);

    // The symbol drawn in `color` into a square of `size` device-independent pixels at the given
    // device pixel ratio; cached, so painting a long list costs one lookup per row.
    static QPixmap pixmap(const QString &symbol, const QColor &color, int size, qreal dpr = 1.0);
    static QIcon icon(const QString &symbol, const QColor &color, int size = 16);
};
