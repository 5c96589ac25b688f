#include "list/NoteCard.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>

#include "notes/DateLabels.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

const QFont &titleFont()
{
    static const QFont f = uiFont(13.5, QFont::DemiBold);
    return f;
}
const QFont &snippetFont()
{
    static const QFont f = uiFont(12);
    return f;
}
const QFont &detailFont()
{
    static const QFont f = uiFont(10.5);
    return f;
}
const QFont &fileNameFont()
{
    static const QFont f = uiFont(13, QFont::Medium);
    return f;
}
const QFont &numericDateFont()
{
    static const QFont f = uiFont(11);
    return f;
}

qreal lineHeight(const QFont &f)
{
    const QFontMetricsF m(f);
    return std::ceil(m.height());
}

QString oneLine(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// The unwrapped width of a preview in the snippet font. Measuring shapes the whole text, and the
// list measures every row again whenever it is laid out anew (a sidebar choice, a resize): the widths
// are kept by text, which they share with the rows, so each preview is shaped once.
qreal snippetWidth(const QString &text)
{
    // Main thread only, as painting is.
    static QHash<QString, qreal> widths;
    if (const auto it = widths.constFind(text); it != widths.constEnd())
        return *it;
    // A bound well above a library's previews, for a long session of edits.
    if (widths.size() >= 100000)
        widths.clear();
    return *widths.insert(text, QFontMetricsF(snippetFont()).horizontalAdvance(text));
}

int wrappedLines(const QString &text, qreal width)
{
    if (text.isEmpty())
        return 0;
    // A cheap measure: a text that fits the width unwrapped takes one line, anything longer two.
    return snippetWidth(text) <= width - 2 ? 1 : 2;
}

// Text the cards draw, laid out once: a search repaints the list on every keystroke (each list it
// shows), mostly with the same titles, dates and tags, and shaping them again was most of each
// paint. Kept by text, font and width; main thread only, as painting is.
class ShapedTexts
{
public:
    enum class Font : quint8 { title, snippet, detail, fileName, numericDate };
    enum class Kind : quint8 { line, elidedRight, elidedMiddle, wrapped };

    // The lines of a text as drawn: one for a line, the elided line, or up to `maxLines`
    // word-wrapped lines, the last cut with an ellipsis when text remains.
    static const QList<QStaticText> &of(const QString &text, Font font, Kind kind, qreal width = 0, int maxLines = 1)
    {
        static QHash<Key, QList<QStaticText>> kept;
        const Key key{text, font, kind, quint8(maxLines), kind == Kind::line ? 0 : qint32(std::lround(width * 64))};
        if (const auto it = kept.constFind(key); it != kept.constEnd())
            return *it;
        // Well above what a few screens of cards draw, for a long session of searches.
        if (kept.size() >= 4096)
            kept.clear();
        const QFont &f = fontOf(font);
        QList<QStaticText> lines;
        const auto add = [&](const QString &line) {
            QStaticText shaped(line);
            shaped.setTextFormat(Qt::PlainText);
            shaped.prepare(QTransform(), f);
            lines.append(shaped);
        };
        const QFontMetricsF metrics(f);
        switch (kind) {
        case Kind::line: add(text); break;
        case Kind::elidedRight: add(metrics.elidedText(text, Qt::ElideRight, width)); break;
        case Kind::elidedMiddle: add(metrics.elidedText(text, Qt::ElideMiddle, width)); break;
        case Kind::wrapped: {
            QTextLayout layout(text, f);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (int n = 0; n < maxLines; ++n) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(width);
                const int end = line.textStart() + line.textLength();
                if (n == maxLines - 1 && end < text.size())
                    add(metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width));
                else
                    add(text.mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
            break;
        }
        }
        return *kept.insert(key, lines);
    }

    static const QFont &fontOf(Font font)
    {
        switch (font) {
        case Font::title: return titleFont();
        case Font::snippet: return snippetFont();
        case Font::detail: return detailFont();
        case Font::fileName: return fileNameFont();
        case Font::numericDate: break;
        }
        return numericDateFont();
    }

private:
    struct Key
    {
        QString text;
        Font font;
        Kind kind;
        quint8 lines;
        qint32 width; // in 64ths of a pixel
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.text, quint8(k.font), quint8(k.kind), k.lines, k.width);
        }
    };
};

using Font = ShapedTexts::Font;
using Kind = ShapedTexts::Kind;

// Draws the text's lines from `top`, `lineHeight` apart, the painter's font set to its font.
void drawShaped(QPainter *p, qreal left, qreal top, qreal lineHeight, const QList<QStaticText> &lines)
{
    qreal y = top;
    for (const QStaticText &line : lines) {
        p->drawStaticText(QPointF(left, y), line);
        y += lineHeight;
    }
}

// Draws up to `maxLines` word-wrapped lines, the last one cut with an ellipsis when text remains.
void drawWrapped(QPainter *p, const QString &text, Font font, const QRectF &rect, int maxLines, qreal extraSpacing)
{
    drawShaped(p, rect.left(), rect.top(), lineHeight(ShapedTexts::fontOf(font)) + extraSpacing,
               ShapedTexts::of(text, font, Kind::wrapped, rect.width(), maxLines));
}

// One line whose baseline is at `baseline`, in the painter's font `font`.
void drawLine(QPainter *p, qreal left, qreal baseline, const QList<QStaticText> &lines, Font font)
{
    drawShaped(p, left, baseline - QFontMetricsF(ShapedTexts::fontOf(font)).ascent(), 0, lines);
}

} // namespace

QString NoteCard::fileName() const
{
    return QFileInfo(note.filePath).fileName();
}

QString NoteCard::todoSymbol() const
{
    if (note.todoTotal < 1)
        return {};
    return note.todoDone == note.todoTotal ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

QString NoteCard::todoText() const
{
    if (note.todoTotal < 1)
        return {};
    return QString::number(note.todoDone) + QLatin1Char('/') + QString::number(note.todoTotal);
}

QString NoteCard::tagText() const
{
    if (note.tags.isEmpty())
        return {};
    QString s = QLatin1Char('#') + note.tags.first();
    if (note.tags.size() >= 2)
        s += QStringLiteral("  +") + QString::number(note.tags.size() - 1);
    return s;
}

QStringList NoteCard::badges() const
{
    QStringList b;
    if (note.conflictCopy)
        b << QStringLiteral("exclamationmark.triangle.fill");
    if (note.locked)
        b << QStringLiteral("lock.fill");
    if (starred)
        b << QStringLiteral("star.fill");
    if (note.pinned)
        b << QStringLiteral("pin.fill");
    return b;
}

QColor NoteCard::background() const
{
    if (!selected)
        return Qt::transparent;
    if (focused)
        return WindowTheme::faded(theme.accent, theme.isDark ? 0.22 : 0.12);
    return theme.listSelection;
}

int NoteCard::height(qreal width) const
{
    if (usesFileNameLayout()) {
        const qreal textWidth = width - 20 - 13 - 7;
        return heightFor(true, wrappedLines(oneLine(note.filePreview), textWidth));
    }
    return heightFor(false, wrappedLines(oneLine(note.snippet), width - 24));
}

int NoteCard::heightFor(bool fileNameLayout, int lines)
{
    if (fileNameLayout) {
        qreal h = 7 + lineHeight(fileNameFont()) + 7;
        if (lines > 0)
            h += 2 + lines * (lineHeight(snippetFont()) + 1) - 1;
        return int(std::ceil(h));
    }
    qreal h = 9 + lineHeight(titleFont());
    if (lines > 0)
        h += 3 + lines * (lineHeight(snippetFont()) + 1) - 1;
    h += 3 + 1 + lineHeight(detailFont()) + 9;
    return int(std::ceil(h));
}

void NoteCard::paint(QPainter *p, const QRectF &rect) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(rect, 8, 8);
        p->fillPath(shape, background());
    }
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;

    // The badge group, right-aligned before `right`; returns where it starts.
    auto drawBadges = [&](qreal right, qreal centerY) {
        const QStringList list = badges();
        qreal x = right;
        for (int i = list.size() - 1; i >= 0; --i) {
            const QString &symbol = list.at(i);
            QColor c = theme.accent;
            if (symbol == QLatin1String("exclamationmark.triangle.fill"))
                c = QColor(0xFF, 0x95, 0x00);
            else if (symbol == QLatin1String("lock.fill"))
                c = theme.listMuted;
            x -= 10;
            p->drawPixmap(QPointF(x, centerY - 5), Icons::pixmap(symbol, c, 10, dpr));
            x -= 3;
        }
        return list.isEmpty() ? right : x - 3;
    };

    if (usesFileNameLayout()) {
        const QRectF inner = rect.adjusted(10, 7, -10, -7);
        const qreal firstLine = lineHeight(fileNameFont());
        const qreal cy = inner.top() + firstLine / 2;
        p->drawPixmap(QPointF(inner.left() + 0.5, cy - 6), Icons::pixmap(note.kindSymbol, theme.listMuted, 12, dpr));
        const qreal textLeft = inner.left() + 13 + 7;

        const QString date = numericDateLabel(note.modified);
        const qreal dateWidth = ShapedTexts::of(date, Font::numericDate, Kind::line).first().size().width();
        p->setFont(numericDateFont());
        p->setPen(theme.listMuted);
        const QFontMetricsF fm(fileNameFont());
        const qreal baseline = inner.top() + fm.ascent();
        drawLine(p, inner.right() - dateWidth, baseline, ShapedTexts::of(date, Font::numericDate, Kind::line),
                 Font::numericDate);
        const qreal badgesLeft = drawBadges(inner.right() - dateWidth - 6, cy);
        const qreal nameWidth = qMax<qreal>(0, badgesLeft - 4 - textLeft);
        p->setFont(fileNameFont());
        p->setPen(theme.listText);
        drawLine(p, textLeft, baseline, ShapedTexts::of(fileName(), Font::fileName, Kind::elidedMiddle, nameWidth),
                 Font::fileName);

        const QString preview = oneLine(note.filePreview);
        if (!preview.isEmpty()) {
            p->setFont(snippetFont());
            p->setPen(WindowTheme::faded(theme.listText, 0.55));
            drawWrapped(p, preview, Font::snippet,
                        QRectF(textLeft, inner.top() + firstLine + 2, inner.right() - textLeft, inner.height()), 2, 1);
        }
        p->restore();
        return;
    }

    const QRectF inner = rect.adjusted(12, 9, -12, -9);
    qreal y = inner.top();
    const QFontMetricsF tm(titleFont());
    const qreal titleLine = lineHeight(titleFont());
    const qreal badgesLeft = drawBadges(inner.right(), y + titleLine / 2);
    p->setFont(titleFont());
    p->setPen(theme.listText);
    drawLine(p, inner.left(), y + tm.ascent(),
             ShapedTexts::of(note.title, Font::title, Kind::elidedRight, qMax<qreal>(0, badgesLeft - 4 - inner.left())),
             Font::title);
    y += titleLine;

    const QString snippet = oneLine(note.snippet);
    const int lines = wrappedLines(snippet, inner.width());
    if (lines > 0) {
        y += 3;
        p->setFont(snippetFont());
        p->setPen(WindowTheme::faded(theme.listText, 0.58));
        drawWrapped(p, snippet, Font::snippet, QRectF(inner.left(), y, inner.width(), inner.height()), lines, 1);
        y += lines * (lineHeight(snippetFont()) + 1) - 1;
    }

    y += 3 + 1;
    const QFontMetricsF dm(detailFont());
    const qreal detailLine = lineHeight(detailFont());
    const qreal baseline = y + dm.ascent();
    const qreal cy = y + detailLine / 2;
    p->setFont(detailFont());
    p->setPen(theme.listMuted);
    qreal x = inner.left();
    const QString date = shortDateLabel(note.modified);
    const QList<QStaticText> &dateText = ShapedTexts::of(date, Font::detail, Kind::line);
    drawLine(p, x, baseline, dateText, Font::detail);
    x += dateText.first().size().width() + 8;
    if (note.todoTotal >= 1) {
        p->drawPixmap(QPointF(x, cy - 5), Icons::pixmap(todoSymbol(), theme.listMuted, 10, dpr));
        x += 10 + 3;
        const QString progress = todoText();
        const QList<QStaticText> &progressText = ShapedTexts::of(progress, Font::detail, Kind::line);
        drawLine(p, x, baseline, progressText, Font::detail);
        x += progressText.first().size().width() + 8;
    }
    const QString tag = tagText();
    if (!tag.isEmpty()) {
        p->setPen(WindowTheme::faded(theme.accent, 0.85));
        drawLine(p, x, baseline,
                 ShapedTexts::of(tag, Font::detail, Kind::elidedRight, qMax<qreal>(0, inner.right() - x)),
                 Font::detail);
    }
    p->restore();
}
