/*
 * Turns a symbol name into a tinted pixmap: the name leads to an SVG resource, which is rendered
 * in device pixels and recoloured through its alpha. Results stay in a static cache that nothing
 * here empties, and icon() goes through the same cache. The cache has no lock and QPixmap belongs
 * to the GUI thread, so calls must come from there.
 */
#include "ui/Icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include "theme/SymbolSet.h"

QString Icons::resourcePath(const QString &symbol)
{
    const QString drawing = SymbolSet::drawing(symbol);
    if (drawing.isEmpty())
        return {};
    return QStringLiteral(":/icons/") + drawing + QStringLiteral(".svg");
}

bool Icons::has(const QString &symbol)
{
    return SymbolSet::has(symbol);
}

QPixmap Icons::pixmap(const QString &symbol, const QColor &color, int size, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    const QString key = symbol + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|')
        + QString::number(size) + QLatin1Char('|') + QString::number(dpr);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();

    // Size 16 at ratio 1.5 gives 24 device pixels; at least 1, as a zero-sized pixmap can't be
    // painted on.
    const int px = qMax(1, qRound(size * dpr));
    QPixmap result(px, px);
    result.fill(Qt::transparent);
    const QString path = resourcePath(symbol);
    if (!path.isEmpty()) {
        QSvgRenderer renderer(path);
        QPainter p(&result);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
        // The drawings are black on clear: keep their shape, take the requested colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(result.rect(), color);
    }
    // Set after painting, so the drawing above works in plain device pixels.
    result.setDevicePixelRatio(dpr);
    cache.insert(key, result);
    return result;
}

QIcon Icons::icon(const QString &symbol, const QColor &color, int size)
{
    QIcon icon;
    icon.addPixmap(pixmap(symbol, color, size, 1.0));
    icon.addPixmap(pixmap(symbol, color, size, 2.0));
    return icon;
}
