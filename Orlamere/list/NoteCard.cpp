#include "list/NoteCard.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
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

// Draws up to `maxLines` word-wrapped lines, the last one cut with an ellipsis when text remains.
void drawWrapped(QPainter *p, const QString &text, const QFont &font, const QRectF &rect, int maxLines,
                 qreal extraSpacing)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const qreal lh = lineHeight(font) + extraSpacing;
    qreal y = rect.top();
    const QFontMetricsF metrics(font);
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        const bool last = n == maxLines - 1;
        const int end = line.textStart() + line.textLength();
        if (last && end < text.size()) {
            const QString rest = text.mid(line.textStart()).trimmed();
            p->drawText(QPointF(rect.left(), y + metrics.ascent()),
                        metrics.elidedText(rest, Qt::ElideRight, rect.width()));
        } else {
            p->drawText(QPointF(rect.left(), y + metrics.ascent()), text.mid(line.textStart(), line.textLength()));
        }
        y += lh;
    }
    layout.endLayout();
}

} // namespace

QString NoteCard::fileName() const
{
    return QFileInfo(note.filePath).fileName();
}

QString NoteCard::dateLabel() const
{
    return usesFileNameLayout() ? numericDateLabel(note.modified) : shortDateLabel(note.modified);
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
        const QFontMetricsF dm(numericDateFont());
        const qreal dateWidth = dm.horizontalAdvance(date);
        p->setFont(numericDateFont());
        p->setPen(theme.listMuted);
        const QFontMetricsF fm(fileNameFont());
        const qreal baseline = inner.top() + fm.ascent();
        p->drawText(QPointF(inner.right() - dateWidth, baseline), date);
        const qreal badgesLeft = drawBadges(inner.right() - dateWidth - 6, cy);
        const qreal nameWidth = qMax<qreal>(0, badgesLeft - 4 - textLeft);
        p->setFont(fileNameFont());
        p->setPen(theme.listText);
        p->drawText(QPointF(textLeft, baseline), fm.elidedText(fileName(), Qt::ElideMiddle, nameWidth));

        const QString preview = oneLine(note.filePreview);
        if (!preview.isEmpty()) {
            p->setFont(snippetFont());
            p->setPen(WindowTheme::faded(theme.listText, 0.55));
            drawWrapped(p, preview, snippetFont(),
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
    p->drawText(QPointF(inner.left(), y + tm.ascent()),
                tm.elidedText(note.title, Qt::ElideRight, qMax<qreal>(0, badgesLeft - 4 - inner.left())));
    y += titleLine;

    const QString snippet = oneLine(note.snippet);
    const int lines = wrappedLines(snippet, inner.width());
    if (lines > 0) {
        y += 3;
        p->setFont(snippetFont());
        p->setPen(WindowTheme::faded(theme.listText, 0.58));
        drawWrapped(p, snippet, snippetFont(), QRectF(inner.left(), y, inner.width(), inner.height()), lines, 1);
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
    p->drawText(QPointF(x, baseline), date);
    x += dm.horizontalAdvance(date) + 8;
    if (note.todoTotal >= 1) {
        p->drawPixmap(QPointF(x, cy - 5), Icons::pixmap(todoSymbol(), theme.listMuted, 10, dpr));
        x += 10 + 3;
        const QString progress = todoText();
        p->drawText(QPointF(x, baseline), progress);
        x += dm.horizontalAdvance(progress) + 8;
    }
    const QString tag = tagText();
    if (!tag.isEmpty()) {
        p->setPen(WindowTheme::faded(theme.accent, 0.85));
        p->drawText(QPointF(x, baseline), dm.elidedText(tag, Qt::ElideRight, qMax<qreal>(0, inner.right() - x)));
    }
    p->restore();
}
