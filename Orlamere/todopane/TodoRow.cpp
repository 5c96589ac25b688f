/*
 * Measures and paints one row of the to-do list. The exact path wraps the title with the real
 * font, and height, agentLabelRect and paint all repeat the same wrapping and spacing, so a change
 * to one has to be made in the others or clicks and drawing drift apart. The estimating path
 * reduces a to-do to a small Shape and works out a height from average letter widths, with its own
 * copy of the paddings and sizes. Members that read the to-do need item to be set first; the
 * static ones don't use it.
 */
#include "TodoRow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "notes/ReminderPresets.h"
#include "todopane/TaskCheckbox.h"
#include "todopane/TodoListView.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {
constexpr int maxLines = 3;
constexpr qreal todoSpacing = 8;
constexpr qreal metaSpacing = 7;
constexpr qreal iconSize = 10;

// Building font metrics is costly next to a lookup, so they are kept for the life of the process
// under the font's key. Nothing locks the cache, so calls have to stay on one thread.
const QFontMetricsF &metrics(const QFont &font)
{
    static QHash<QString, QFontMetricsF> cache;
    const QString key = font.key();
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, QFontMetricsF(font));
    return *it;
}

QFont badgeFont()
{
    return uiFont(10.5, QFont::Medium);
}
} // namespace

QString TodoRow::title() const
{
    return item->task().text().isEmpty() ? QStringLiteral("Untitled to-do") : item->task().text();
}

// shapeOf repeats this condition for the estimate; the two must change together.
bool TodoRow::showsMeta() const
{
    const NoteTask &t = item->task();
    return (showsNote && item->level() == 0) || t.remind || t.due || t.recurrence() || t.agentState();
}

// Dereferences the progress without a test, so call it only when showsBadge() is true.
QString TodoRow::badgeText() const
{
    const auto p = *item->progress();
    return QString::number(p.done) + QLatin1Char('/') + QString::number(p.total);
}

// Evening is tested before today, so a to-do with both flags gets the moon. A done to-do has no
// symbol, and titleWidth then gives that space to the words.
QString TodoRow::daySymbol() const
{
    const NoteTask &t = item->task();
    if (t.done)
        return {};
    if (t.isEvening)
        return QStringLiteral("moon");
    return t.isToday ? QStringLiteral("sun.max") : QString();
}

QFont TodoRow::titleFont() const
{
    return uiFont(isSub() ? 12 : 13);
}

QFont TodoRow::metaFont()
{
    return uiFont(10.5);
}

// Text that fits, empty text included, comes back as one entry without a layout being built.
// Callers can therefore count on at least one line, as paint does when it places the badge after
// the last one.
QList<QPair<QString, qreal>> TodoRow::wrap(const QString &text, const QFont &font, qreal width, int lineLimit)
{
    QList<QPair<QString, qreal>> out;
    const QFontMetricsF &fm = metrics(font);
    if (fm.horizontalAdvance(text) <= width) {
        out.append({text, fm.horizontalAdvance(text)});
        return out;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < lineLimit; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what breaks the line, so the start and length can be read only
        // after this.
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        // The last permitted line takes all the remaining text, not just its own part, so that the
        // elision has something to cut and shows that words are left over.
        if (n == lineLimit - 1 && line.textStart() + line.textLength() < text.size())
            part = fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        // A wrapped line keeps the blank it broke at. Without this the strike-through would run
        // past the last letter and the badge would sit too far right.
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        out.append({part, fm.horizontalAdvance(part)});
    }
    layout.endLayout();
    return out;
}

// The details start under the title's first letter. For a top-level row at left 0 that is 10 + 13
// + 8 = 31, the same x that paint derives from the check box.
qreal TodoRow::metaLeft(const QRectF &row) const
{
    return row.left() + leadingPadding() + checkboxSide() + todoSpacing;
}

int TodoRow::metaLines(qreal rowWidth) const
{
    const AgentStateLabel label = agentLabel();
    if (label.isEmpty())
        return 1;
    const QRectF row(0, 0, rowWidth, 0);
    return int(qMax<qsizetype>(1, label.lines(row.right() - 10 - metaLeft(row)).size()));
}

// A 300 wide top-level row leaves 300 - 10 - 10 - 13 - 8 = 259 for the words, and 241 with a day
// icon. The badge follows the last line only, but its text, 10 of padding and a gap of 6 are taken
// off every line, so it fits wherever the title ends. The floor of 40 keeps deep or narrow rows
// from wrapping at no width.
qreal TodoRow::titleWidth(qreal rowWidth) const
{
    qreal w = rowWidth - leadingPadding() - 10 - checkboxSide() - todoSpacing;
    if (!daySymbol().isEmpty())
        w -= iconSize + todoSpacing;
    if (showsBadge())
        w -= metrics(badgeFont()).horizontalAdvance(badgeText()) + 10 + 6;
    return qMax<qreal>(40, w);
}

TodoRow::Estimate TodoRow::Estimate::current()
{
    Estimate e;
    for (int sub = 0; sub < 2; ++sub) {
        const QFontMetricsF &fm = metrics(uiFont(sub ? 12 : 13));
        e.titleLine[sub] = fm.lineSpacing();
        e.titleLetter[sub] = fm.averageCharWidth();
    }
    e.metaLine = metrics(metaFont()).lineSpacing();
    e.badgeDigit = metrics(badgeFont()).horizontalAdvance(QLatin1Char('0'));
    return e;
}

TodoRow::Shape TodoRow::shape() const
{
    return shapeOf(*item, showsNote, shownTicked);
}

TodoRow::Shape TodoRow::shapeOf(const TodoItem &item, bool showsNote, bool shownTicked)
{
    const NoteTask &t = item.task();
    Shape out;
    // An empty title counts as 14 letters, the length of "Untitled to-do". Longer texts are capped
    // at 0xFFFF so they don't wrap round in 16 bits and look short.
    out.letters = quint16(t.text().isEmpty() ? 14 : qMin<qsizetype>(t.text().size(), 0xFFFF));
    if (item.progress() && !shownTicked) {
        const auto digits = [](int n) {
            int d = 1;
            while (n >= 10) {
                n /= 10;
                ++d;
            }
            return d;
        };
        const auto p = *item.progress();
        // The 1 is for the slash: 3/12 gives 1 + 2 + 1 = 4 letters.
        out.badgeLetters = quint8(digits(p.done) + digits(p.total) + 1);
    }
    // The field has 3 bits, so it holds 0 to 7; raising maxIndent above 7 would need a wider one.
    out.indentLevel = quint8(qMin(item.level(), maxIndent));
    out.sub = item.level() > 0;
    out.meta = (showsNote && item.level() == 0) || t.remind || t.due || t.recurrence() || t.agentState();
    out.dayIcon = !t.done && (t.isToday || t.isEvening);
    return out;
}

// Taking 80 letters of average width 7 in a 300 wide top-level row: 560 / 259 rounds up to 3
// lines. With a line spacing of 16 that is 48, plus 14 of padding, so 62. Details count as one
// line here, while height() asks the agent label how many it needs.
qreal TodoRow::estimatedHeight(const Shape &shape, qreal width, const Estimate &e)
{
    const int sub = shape.sub ? 1 : 0;
    const qreal side = shape.sub ? 11 : 13;
    qreal w = width - (shape.indentLevel * indentStep + 10) - 10 - side - todoSpacing;
    if (shape.dayIcon)
        w -= iconSize + todoSpacing;
    if (shape.badgeLetters > 0)
        w -= shape.badgeLetters * e.badgeDigit + 10 + 6;
    w = qMax<qreal>(40, w);
    const int lines = qBound(1, int(std::ceil(shape.letters * e.titleLetter[sub] / w)), maxLines);
    qreal h = qMax(lines * e.titleLine[sub], side + 2);
    if (shape.meta)
        h += 2 + e.metaLine;
    return std::ceil(h + 2 * (shape.sub ? 4 : 7));
}

// The title area is never lower than the check box plus 2. One line of spacing 16 in a top-level
// row gives max(16, 15) + 14 = 30.
qreal TodoRow::height(qreal width) const
{
    const QFont font = titleFont();
    const int lines = int(wrap(title(), font, titleWidth(width), maxLines).size());
    qreal h = qMax(lines * metrics(font).lineSpacing(), checkboxSide() + 2);
    if (showsMeta())
        h += 2 + metaLines(width) * metrics(metaFont()).lineSpacing();
    return std::ceil(h + 2 * verticalPadding());
}

QRectF TodoRow::agentLabelRect(const QRectF &row) const
{
    const AgentStateLabel label = agentLabel();
    if (label.isEmpty() || !showsMeta())
        return {};
    const QFont font = titleFont();
    const int lines = int(wrap(title(), font, titleWidth(row.width()), maxLines).size());
    // Must match where paint puts y after the title, or the rectangle would no longer lie over the
    // drawn label.
    const qreal titleBottom = qMax(row.top() + verticalPadding() + lines * metrics(font).lineSpacing(),
                                   row.top() + verticalPadding() + checkboxSide() + 2);
    const qreal left = metaLeft(row);
    return label.rect(QPointF(left, titleBottom + 2), row.right() - 10 - left, metrics(metaFont()).lineSpacing());
}

// For a top-level row at 0, 0 the box sits at 10, 9 with side 13, so the hit area starts at 6, 5
// and is 21 square. paint takes the 4 off again to find the box.
QRectF TodoRow::checkboxHitRect(const QRectF &row) const
{
    const qreal side = checkboxSide();
    return QRectF(row.left() + leadingPadding(), row.top() + verticalPadding() + (isSub() ? 2.5 : 2.0), side, side)
        .adjusted(-4, -4, 4, 4);
}

// The tick, the fading and the strike-through follow shownTicked, while the day icon and most
// details follow the to-do's own done flag, so the two can differ for a while. Opacity, pen, brush
// and font changes are undone by the closing restore().
void TodoRow::paint(QPainter *p, const QRectF &row) const
{
    const NoteTask &t = item->task();
    p->save();
    if (dimmed)
        p->setOpacity(0.4);
    p->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QColor fill = theme.listSelection;
        if (focused) {
            fill = theme.accent;
            fill.setAlphaF(theme.isDark ? 0.22 : 0.12);
        }
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(row, 8, 8);
    }
    if (isSub()) {
        p->fillRect(QRectF(row.left() + guideX(), row.top() + 1, 1.5, row.height() - 2),
                    WindowTheme::faded(theme.listMuted, 0.28));
    }

    TaskCheckbox box{shownTicked, theme, checkboxSide()};
    const QRectF boxRect = checkboxHitRect(row).adjusted(4, 4, -4, -4);
    box.paint(p, boxRect);

    const QFont font = titleFont();
    const QFontMetricsF &fm = metrics(font);
    const qreal x = boxRect.right() + todoSpacing;
    qreal y = row.top() + verticalPadding();
    const auto wrapped = wrap(title(), font, titleWidth(row.width()), maxLines);
    QColor textColor = theme.listText;
    textColor.setAlphaF(shownTicked ? 0.45 : isSub() ? 0.82 : 1.0);
    p->setFont(font);
    qreal lastWidth = 0;
    for (const auto &[text, width] : wrapped) {
        p->setPen(textColor);
        p->drawText(QPointF(x, y + fm.ascent()), text);
        if (shownTicked) {
            // Half the x-height above the baseline, so the stroke crosses the middle of the small
            // letters.
            const qreal mid = y + fm.ascent() - fm.xHeight() / 2;
            p->fillRect(QRectF(x, mid, width, 1), theme.listMuted);
        }
        lastWidth = width;
        y += fm.lineSpacing();
    }
    if (showsBadge()) {
        const QFont bf = badgeFont();
        const QFontMetricsF &bm = metrics(bf);
        const QString text = badgeText();
        // The loop has left y below the last line, so one line spacing is taken back to centre the
        // capsule on it.
        const qreal lineTop = y - fm.lineSpacing();
        const QRectF capsule(x + lastWidth + 6, lineTop + (fm.lineSpacing() - bm.height() - 2) / 2,
                             bm.horizontalAdvance(text) + 10, bm.height() + 2);
        p->setPen(Qt::NoPen);
        p->setBrush(theme.listSelection);
        p->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p->setFont(bf);
        p->setPen(theme.listMuted);
        p->drawText(capsule, Qt::AlignCenter, text);
    }
    y = qMax(y, row.top() + verticalPadding() + checkboxSide() + 2);

    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    if (const QString symbol = daySymbol(); !symbol.isEmpty())
        p->drawPixmap(QPointF(row.right() - 10 - iconSize, row.top() + verticalPadding() + 3),
                      Icons::pixmap(symbol, theme.listMuted, int(iconSize), dpr));

    if (showsMeta()) {
        const QFont mf = metaFont();
        const QFontMetricsF &mm = metrics(mf);
        p->setFont(mf);
        qreal mx = x;
        qreal top = y + 2;
        const qreal right = row.right() - 10;
        // Draws one detail at mx and moves mx past it. Each gets what its predecessors left,
        // elided to fit, and is dropped once mx reaches the right edge, so the order of the calls
        // below decides which details survive in a narrow pane.
        const auto label = [&](const QString &symbol, const QString &text, const QColor &color) {
            if (mx >= right)
                return;
            if (!symbol.isEmpty()) {
                p->drawPixmap(QPointF(mx, top + (mm.height() - iconSize) / 2),
                              Icons::pixmap(symbol, color, int(iconSize), dpr));
                mx += iconSize + 3;
            }
            const QString shown = mm.elidedText(text, Qt::ElideRight, qMax<qreal>(0, right - mx));
            p->setPen(color);
            p->drawText(QPointF(mx, top + mm.ascent()), shown);
            mx += mm.horizontalAdvance(shown) + metaSpacing;
        };
        if (const AgentStateLabel agent = agentLabel(); !agent.isEmpty()) {
            // The details that follow go on the label's last line.
            const auto [end, lastLine] = agent.paint(p, QPointF(mx, top), right - mx, mm.lineSpacing());
            p->setFont(mf);
            mx = end + metaSpacing;
            top += lastLine * mm.lineSpacing();
        }
        if (t.remind && !t.done)
            label(QStringLiteral("bell"), ReminderPresets::label(*t.remind),
                  *t.remind < now ? theme.accent : theme.listMuted);
        if (t.recurrence() && !t.done)
            label(QStringLiteral("repeat"), t.recurrence()->label(), theme.listMuted);
        if (showsNote && item->level() == 0)
            label(noteSymbol, noteLabel, theme.listMuted);
        // Compared with the start of the day, not with now: at 15:00 a deadline of 09:00 today is
        // still muted, while a reminder of 09:00 already takes the accent colour.
        if (t.due && !t.done)
            label(QStringLiteral("flag"), TodoListView::deadlineLabel(*t.due),
                  *t.due < startOfToday ? theme.accent : theme.listMuted);
    }

    if (drop) {
        const qreal inset = indentLevel() * 18 + 10;
        const auto mark = [&](qreal markInset, qreal yCenter) {
            const qreal left = row.left() + markInset - 3;
            p->setPen(QPen(theme.accent, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(QRectF(left + 0.75, yCenter - 3.5 + 0.75, 5.5, 5.5));
            p->fillRect(QRectF(left + 7, yCenter - 1, row.right() - 8 - (left + 7), 2), theme.accent);
        };
        // The marks are centred 3.5 inside the row's edge, just enough for the ring and its pen to
        // stay within the row. A drop inside also frames the row and sets its mark 26 further in.
        switch (*drop) {
        case TaskMove::Position::before: mark(inset, row.top() + 3.5); break;
        case TaskMove::Position::after: mark(inset, row.bottom() - 3.5); break;
        case TaskMove::Position::inside:
            p->setPen(QPen(theme.accent, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(row.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
            mark(inset + 26, row.bottom() - 3.5);
            break;
        }
    }
    p->restore();
}
