#include "ui/Icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Symbol names the set answers to; a symbol and its close cousins may share one drawing.
const QHash<QString, QString> &symbolFiles()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> map;
        const char *own[] = {"note.text",
                             "checklist",
                             "sun.max",
                             "clock",
                             "book",
                             "archivebox",
                             "trash",
                             "number",
                             "folder",
                             "folder.fill",
                             "folder.fill.badge.person.crop",
                             "books.vertical",
                             "plus",
                             "xmark",
                             "chevron.down",
                             "chevron.right",
                             "circle",
                             "checkmark.circle.fill",
                             "pin.fill",
                             "lock.fill",
                             "star.fill",
                             "exclamationmark.triangle.fill",
                             "doc.text",
                             "gearshape",
                             "paintpalette",
                             "square.and.pencil",
                             "magnifyingglass",
                             "tray",
                             "calendar.badge.clock",
                             "hourglass",
                             "checkmark.circle",
                             "moon",
                             "bell",
                             "repeat",
                             "flag",
                             "calendar",
                             "sparkles",
                             "sunrise",
                             "person.crop.circle.badge.checkmark",
                             "bell.fill",
                             "checkmark",
                             "moon.zzz.fill",
                             "arrowshape.turn.up.left.fill",
                             "text.cursor",
                             "icloud",
                             "checkmark.icloud",
                             "icloud.and.arrow.up",
                             "exclamationmark.icloud",
                             "arrow.triangle.2.circlepath",
                             "command",
                             "puzzlepiece.extension",
                             "play.circle",
                             "link",
                             "plus.circle.fill",
                             "arrow.turn.down.right",
                             "arrow.right.doc.on.clipboard",
                             "chevron.left",
                             "arrow.up.arrow.down",
                             "trash.slash",
                             "xmark.circle.fill",
                             "info.circle",
                             "ellipsis.circle",
                             "pin",
                             "text.alignleft",
                             "star",
                             "star.square.on.square",
                             "slider.horizontal.3"};
        for (const char *name : own)
            map.insert(QString::fromLatin1(name), QString::fromLatin1(name));
        map.insert(QStringLiteral("tag"), QStringLiteral("number"));
        map.insert(QStringLiteral("doc"), QStringLiteral("doc.text"));
        map.insert(QStringLiteral("note"), QStringLiteral("note.text"));
        return map;
    }();
    return files;
}

} // namespace

QString Icons::resourcePath(const QString &symbol)
{
    const auto it = symbolFiles().constFind(symbol);
    if (it == symbolFiles().constEnd())
        return {};
    return QStringLiteral(":/icons/") + it.value() + QStringLiteral(".svg");
}

bool Icons::has(const QString &symbol)
{
    return symbolFiles().contains(symbol);
}

QPixmap Icons::pixmap(const QString &symbol, const QColor &color, int size, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    const QString key = symbol + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|')
        + QString::number(size) + QLatin1Char('|') + QString::number(dpr);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();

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
