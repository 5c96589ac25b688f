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
                             "pencil.and.scribble",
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
                             "exclamationmark.bubble",
                             "xmark.octagon",
                             "pin",
                             "text.alignleft",
                             "star",
                             "star.square.on.square",
                             "slider.horizontal.3",
                             "bolt",
                             "arrow.up.forward.app",
                             "eye",
                             "chevron.backward",
                             "arrow.up",
                             "arrow.down",
                             "square.and.arrow.up",
                             "printer",
                             "keyboard",
                             "lock",
                             "textformat",
                             "macwindow",
                             "sidebar.left",
                             "list.bullet",
                             "bold",
                             "rectangle.split.3x1",
                             "square.grid.3x2",
                             "square",
                             "checkmark.square.fill",
                             "paperplane",
                             "rectangle.stack",
                             "exclamationmark.triangle",
                             "ellipsis",
                             "cart",
                             "fork.knife",
                             "carrot",
                             "birthday.cake",
                             "fish",
                             "drop",
                             "snowflake",
                             "takeoutbag.and.cup.and.straw",
                             "leaf",
                             "popcorn",
                             "wineglass",
                             "house",
                             "hands.and.sparkles",
                             "basket",
                             "person.2",
                             "minus",
                             "timer",
                             "speaker.slash",
                             "speaker.wave.2.fill",
                             "pencil.line",
                             "bolt.fill",
                             "checkmark.seal.fill"};
        for (const char *name : own)
            map.insert(QString::fromLatin1(name), QString::fromLatin1(name));
        map.insert(QStringLiteral("tag"), QStringLiteral("number"));
        map.insert(QStringLiteral("doc"), QStringLiteral("doc.text"));
        map.insert(QStringLiteral("note"), QStringLiteral("note.text"));
        // The command bar's symbols that share a drawing with a close cousin.
        const char *cousins[][2] = {{"chevron.forward", "chevron.right"},
                                    {"bell.badge", "bell"},
                                    {"sparkle", "sparkles"},
                                    {"star", "star.fill"},
                                    {"eye.slash", "eye"},
                                    {"lock.rotation", "lock"},
                                    {"link.badge.plus", "link"},
                                    {"note.text.badge.plus", "note.text"},
                                    {"folder.badge.plus", "folder"},
                                    {"doc.badge.plus", "doc.text"},
                                    {"doc.richtext", "doc.text"},
                                    {"arrow.up.right.square", "arrow.up.forward.app"},
                                    {"square.and.arrow.up.on.square", "square.and.arrow.up"},
                                    {"text.alignleft", "list.bullet"},
                                    {"list.number", "list.bullet"},
                                    {"rectangle", "macwindow"},
                                    {"rectangle.split.2x1", "sidebar.left"},
                                    {"textformat.size", "textformat"},
                                    {"textformat.size.larger", "textformat"},
                                    {"textformat.size.smaller", "textformat"},
                                    {"graduationcap", "book"},
                                    {"arrow.counterclockwise", "arrow.triangle.2.circlepath"},
                                    {"cart.badge.plus", "cart"},
                                    {"xmark.circle", "xmark.circle.fill"},
                                    {"frying.pan", "fork.knife"},
                                    {"square.grid.2x2", "square.grid.3x2"}};
        for (const auto &c : cousins)
            map.insert(QString::fromLatin1(c[0]), QString::fromLatin1(c[1]));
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
