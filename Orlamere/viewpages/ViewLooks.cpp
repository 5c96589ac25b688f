/*
 * Builds and paints the pieces that boards, lists, tiles and page headers are put together from.
 * The make functions assemble widget trees and return them to the caller, while the DS classes and
 * BoardAvatar draw themselves in paintEvent(). A raised DSSurface can't paint its shadow within
 * its own bounds, so it filters its parent's paint events and draws there, and has to ask the
 * parent to repaint when it moves or its shade changes. TileGrid has no layout: place() both
 * measures and positions its tiles.
 */
#include "viewpages/ViewLooks.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <cmath>

#include "agents/base/AgentBrand.h"
#include "agents/boards/BoardFigures.h"
#include "agents/log/NoteActivity.h"
#include "agentviews/AgentAvatar.h"
#include "theme/SymbolSet.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace ViewLooks {

QColor toneColor(DS::Tone tone, const WindowTheme &theme)
{
    // Accent and neutral have to be caught first, since the theme passed to color() below is a
    // fixed one and knows nothing of this window's colours.
    if (tone == DS::Tone::accent)
        return theme.accent;
    if (tone == DS::Tone::neutral)
        return theme.secondary;
    return tone.color(Theme::paper()); // the standard colours don't depend on the theme
}

// Keeps the family and weight and scales only the size: 16 points become 12. It relies on
// DS::font() giving a size in points, as pointSizeF() is -1 for a font set in pixels.
QFont dsFont(DS::TextStyle style)
{
    QFont f = DS::font(style);
    f.setPointSizeF(f.pointSizeF() * 0.75);
    return f;
}

QLabel *label(const QString &text, qreal points, const QColor &color, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(points, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel *symbol(const QString &name, const QColor &color, int points, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(Icons::pixmap(name, color, points, l->devicePixelRatioF()));
    l->setFixedSize(points + 2, points + 2);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QString columnSymbol(const PluginUI::Board::Column &column)
{
    return SymbolSet::orElse(column.icon.value_or(QString()), QStringLiteral("circle"));
}

} // namespace ViewLooks

using namespace ViewLooks;

// ---- Surface

DSSurface::DSSurface(const WindowTheme &theme, double padding, bool raised, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_padding(int(padding), int(padding), int(padding), int(padding))
    , m_raised(raised)
{
    setAttribute(Qt::WA_Hover);
    // The first parent is hooked here, since QWidget's constructor can't reach this class's
    // event(); later parents are picked up there.
    if (m_raised && parentWidget())
        parentWidget()->installEventFilter(this);
}

namespace {

// The shadow: black, 1 point down, blurred by 1 point at rest and 4 under the pointer.
constexpr qreal shadowOffset = 1;
qreal shadowBlur(bool hover)
{
    return hover ? 4 : 1;
}
qreal shadowOpacity(bool hover)
{
    return hover ? 0.10 : 0.04;
}

} // namespace

// How far the largest shadow reaches outside the card: 4 on each side and 5 below, with the
// offset. The hovered size is used at rest too, so the area repainted when the pointer leaves
// covers what the wider shadow had drawn.
QMargins DSSurface::shadowMargins()
{
    const int blur = int(std::ceil(shadowBlur(true)));
    return {blur, blur, blur, blur + int(shadowOffset)};
}

void DSSurface::paintShadow(QPainter &p, const QRectF &card, bool hover)
{
    // The card's rounded shape blurred: as a Gaussian of deviation blur/2 falls off across an edge,
    // one ring a pixel wide at each distance outside it; inside, the card covers all but the strip
    // the offset uncovers.
    const QRectF base = card.translated(0, shadowOffset);
    const qreal peak = shadowOpacity(hover);
    const qreal sigma = shadowBlur(hover) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    QColor ink(0, 0, 0);
    // At the very edge of a blurred shape half the ink is left, so the fill takes half the peak
    // and the rings go on from there.
    ink.setAlphaF(peak * 0.5);
    p.fillPath(
        [&] {
            QPainterPath path;
            path.addRoundedRect(base, DS::Radius::m, DS::Radius::m);
            return path;
        }(),
        ink);
    // Rings are centred half a pixel out, so strokes 1 wide lie side by side. At rest only d = 0.5
    // is drawn, with an alpha near 0.006; under the pointer d runs 0.5, 1.5, 2.5 and 3.5, falling
    // from about 0.04 to 0.004 and ending 4 outside, within shadowMargins().
    for (qreal d = 0.5; d < shadowBlur(hover) + 0.5; d += 1) {
        const qreal alpha = peak * 0.5 * std::erfc(d / (sigma * M_SQRT2));
        if (alpha < 0.002)
            break;
        ink.setAlphaF(alpha);
        p.setPen(QPen(ink, 1));
        const QRectF ring = base.adjusted(-d, -d, d, d);
        p.drawRoundedRect(ring, DS::Radius::m + d, DS::Radius::m + d);
    }
    p.restore();
}

bool DSSurface::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::ParentAboutToChange:
        // parentWidget() is still the old parent here and already the new one at ParentChange, so
        // the filter moves along with the card.
        if (m_raised && parentWidget())
            parentWidget()->removeEventFilter(this);
        break;
    case QEvent::ParentChange:
        if (m_raised && parentWidget())
            parentWidget()->installEventFilter(this);
        break;
    case QEvent::Move:
        if (m_raised && parentWidget()) {
            const auto *move = static_cast<QMoveEvent *>(e);
            // Both the place left and the place reached are repainted, with their shadow margins;
            // otherwise a moved card would leave its old shadow on the parent.
            parentWidget()->update(QRect(move->oldPos(), size()).marginsAdded(shadowMargins()));
            parentWidget()->update(geometry().marginsAdded(shadowMargins()));
        }
        break;
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A card shown or hidden has to bring or take away its shadow, which lies on the parent.
        if (m_raised && parentWidget())
            parentWidget()->update(geometry().marginsAdded(shadowMargins()));
        break;
    default: break;
    }
    return QWidget::event(e);
}

// The filter runs before the parent's own paintEvent(), so whatever the parent paints there lies
// over the shadow. The isVisible() test keeps a hidden card from leaving a shadow.
bool DSSurface::eventFilter(QObject *watched, QEvent *e)
{
    // Drawn by the parent under its children: a shadow falls outside the card, where the card
    // itself can't draw.
    if (e->type() == QEvent::Paint && watched == parentWidget() && isVisible()) {
        const QRect reach = geometry().marginsAdded(shadowMargins());
        const auto *paint = static_cast<QPaintEvent *>(e);
        if (paint->region().intersects(reach)) {
            QPainter p(parentWidget());
            p.setClipRegion(paint->region());
            paintShadow(p, QRectF(geometry()).adjusted(0.5, 0.5, -0.5, -0.5), m_hover);
        }
    }
    // False from the base class lets the parent go on to its own painting; true would swallow the
    // event.
    return QWidget::eventFilter(watched, e);
}

void DSSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the outline, 1 wide and centred on its path, falls wholly inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(m_raised ? m_theme.editorBG : WindowTheme::faded(m_theme.codeBG, 0.45));
    p.setPen(QPen(WindowTheme::faded(m_theme.separator, m_hover ? 1.0 : 0.7), 1));
    p.drawRoundedRect(r, DS::Radius::m, DS::Radius::m);
}

void DSSurface::shadeChanged()
{
    update();
    if (m_raised && parentWidget())
        parentWidget()->update(geometry().marginsAdded(shadowMargins()));
}

void DSSurface::enterEvent(QEnterEvent *)
{
    m_hover = true;
    shadeChanged();
}

void DSSurface::leaveEvent(QEvent *)
{
    m_hover = false;
    shadeChanged();
}

// ---- Avatar

BoardAvatar::BoardAvatar(const QString &name, int size, QWidget *parent) : QWidget(parent), m_name(name), m_size(size)
{
    setFixedSize(size, size);
}

// Cuts at a grapheme boundary, not after one QChar, so an emoji or an accented letter made of
// several units stays whole; anna gives A. An empty name has no next boundary, the finder returns
// -1 and the result is empty.
QString BoardAvatar::letter(const QString &name)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = f.toNextBoundary();
    return end <= 0 ? QString() : name.left(end).toUpper();
}

void BoardAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (AgentBrand::of(m_name)) {
        p.drawPixmap(rect(), AgentAvatar::pixmap(m_name, m_size, devicePixelRatioF()));
        return;
    }
    const QList<QColor> &palette = NoteActivity::palette();
    p.setPen(Qt::NoPen);
    p.setBrush(palette.value(NoteActivity::colorIndex(m_name), Qt::gray));
    p.drawEllipse(rect());
    p.setPen(Qt::white);
    p.setFont(uiFont(m_size * 0.55, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, letter(m_name));
}

// ---- Pill

DSPill::DSPill(const WindowTheme &theme, const QString &text, QWidget *parent) : QLabel(text, parent), m_theme(theme)
{
    setTextFormat(Qt::PlainText);
    setFont(uiFont(10.5, QFont::Medium));
    setContentsMargins(5, 1, 5, 1);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, theme.secondary);
    setPalette(pal);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DSPill::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_theme.separator, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), DS::Radius::s, DS::Radius::s);
    // The painter has to end before QLabel::paintEvent() opens its own, as a widget takes one
    // painter at a time. The outline comes first, so the text lies over it.
    p.end();
    QLabel::paintEvent(event);
}

// ---- Chip

DSChip::DSChip(const WindowTheme &theme, const QString &label, const std::optional<QString> &avatar, bool selected,
               QWidget *parent)
    : QPushButton(parent)
    , m_theme(theme)
    , m_selected(selected)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    if (avatar)
        row->addWidget(new BoardAvatar(*avatar, 14));
    auto *text = ViewLooks::label(label, 11.5, selected ? theme.accent : theme.text,
                                  selected ? QFont::DemiBold : QFont::Normal);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// QPushButton would size itself by its own text, which is empty. With a fixed size policy the chip
// takes exactly this hint, so it has to come from the row inside.
QSize DSChip::sizeHint() const
{
    return layout()->sizeHint();
}

void DSChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_selected ? WindowTheme::faded(m_theme.accent, 0.18) : m_theme.codeBG);
    // Half the height as radius makes the ends half circles: 12 for a chip 24 high.
    const qreal r = height() / 2.0;
    p.drawRoundedRect(rect(), r, r);
}

// ---- Progress

DSProgress::DSProgress(const WindowTheme &theme, qint64 done, qint64 total, DS::Tone tone, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_done(done)
    , m_total(total)
    , m_tone(tone)
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// No total gives an empty bar instead of a division by zero; 3 of 4 in a width of 200 gives 150.
double DSProgress::fillWidth(double width, qint64 done, qint64 total)
{
    return total == 0 ? 0 : width * double(done) / double(total);
}

void DSProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_theme.codeBG);
    p.drawRoundedRect(rect(), 2, 2);
    const double w = fillWidth(width(), m_done, m_total);
    if (w > 0) {
        p.setBrush(toneColor(m_tone, m_theme));
        p.drawRoundedRect(QRectF(0, 0, w, height()), 2, 2);
    }
}

// ---- Header, tile, empty

QWidget *makeHeader(const WindowTheme &theme, const DSHeaderSpec &spec, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (spec.agent)
        row->addWidget(new AgentAvatar(*spec.agent, 15));
    else if (spec.icon)
        row->addWidget(symbol(*spec.icon, toneColor(spec.tone, theme), 11));
    auto *title = new QLabel(spec.title);
    title->setTextFormat(Qt::PlainText);
    title->setFont(dsFont(spec.style));
    row->addWidget(title);
    if (spec.count) {
        auto *count = label(QString::number(*spec.count), 11.5, theme.secondary);
        QFont f = count->font();
        f.setStyleHint(QFont::Monospace);
        count->setFont(f);
        row->addWidget(count);
    }
    row->addStretch(1);
    return w;
}

namespace {

// A row of a tile that opens its item.
class TileRow : public QLabel
{
public:
    TileRow(const QString &text, std::function<void()> open) : QLabel(text), m_open(std::move(open))
    {
        setTextFormat(Qt::PlainText);
        if (m_open)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (m_open && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_open();
    }

private:
    std::function<void()> m_open;
};

} // namespace

DSSurface *makeTile(const WindowTheme &theme, const DSTileSpec &spec, QWidget *parent)
{
    auto *tile = new DSSurface(theme, spec.compact ? 8 : 12, false, parent);
    auto *stack = new QVBoxLayout(tile);
    stack->setContentsMargins(tile->padding());
    stack->setSpacing(spec.compact ? 4 : 8);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(makeHeader(theme, spec.header), 1);
    if (spec.compact) {
        auto *n = label(QString::number(spec.metric), 13, theme.text, QFont::DemiBold);
        n->setObjectName(QStringLiteral("metric"));
        head->addWidget(n);
    }
    if (spec.trailing)
        head->addWidget(spec.trailing);
    stack->addLayout(head);
    if (!spec.compact) {
        auto *figure = new QHBoxLayout;
        figure->setSpacing(6);
        auto *n = new QLabel(QString::number(spec.metric));
        n->setObjectName(QStringLiteral("metric"));
        n->setFont(dsFont(DS::TextStyle::metric));
        figure->addWidget(n, 0, Qt::AlignBaseline);
        figure->addWidget(label(spec.metricLabel, 11.5, theme.secondary), 0, Qt::AlignBaseline);
        if (spec.secondary)
            figure->addWidget(label(QStringLiteral("\u00B7 ") + *spec.secondary, 11.5, theme.secondary), 0,
                              Qt::AlignBaseline);
        figure->addStretch(1);
        stack->addLayout(figure);
        stack->addWidget(new DSProgress(theme, spec.done, spec.total, spec.header.tone));
    }
    auto *rows = new QVBoxLayout;
    rows->setSpacing(4);
    // Each of the wanted lines gets a row, even past the last item. With 3 lines and 2 items, rows
    // 0 and 1 can open theirs and row 2 has no handler; its text is what tileRow() gives. A
    // negative count makes no rows.
    for (int n = 0; n < std::max(0, spec.lines); ++n) {
        std::function<void()> open;
        // Copies the handler and the index, because spec may be gone when the row is clicked.
        if (n < spec.items.size() && spec.onItem)
            open = [f = spec.onItem, n] {
                f(n);
            };
        auto *row = new TileRow(BoardFigures::tileRow(spec.items, spec.total, n), open);
        row->setFont(uiFont(11.5));
        QPalette p = row->palette();
        p.setColor(QPalette::WindowText, theme.secondary);
        row->setPalette(p);
        rows->addWidget(row);
    }
    stack->addLayout(rows);
    return tile;
}

QWidget *makeEmpty(const WindowTheme &theme, const QString &text, QWidget *parent)
{
    auto *l = label(text, 11.5, WindowTheme::faded(theme.secondary, 0.7), QFont::Normal, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setContentsMargins(0, 18, 0, 18);
    l->setObjectName(QStringLiteral("empty"));
    return l;
}

QWidget *makePeople(const PluginUI::Board::Card &card, const WindowTheme &theme, int size, QWidget *parent)
{
    // The first match wins: a session at work with its agent, then the stack of agents, then the
    // assignee alone. A session without an assignee and an empty agent list fall through to the
    // next case. Null means that there is nobody to show, so callers have to test the result.
    if (card.assignee && card.session) {
        auto *w = new QWidget(parent);
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto *dot = new QWidget;
        dot->setFixedSize(5, 5);
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(theme.accent.name()));
        row->addWidget(dot);
        row->addWidget(label(*card.session, 10.5, theme.secondary, QFont::Medium));
        row->addWidget(new AgentAvatar(*card.assignee, size));
        w->setToolTip(*card.assignee + QStringLiteral("\u2019s session ") + *card.session
                      + QStringLiteral(" is working on this"));
        return w;
    }
    if (card.agents && !card.agents->isEmpty())
        return new AgentStack(*card.agents, card.assignee, size, parent);
    if (card.assignee) {
        auto *a = new BoardAvatar(*card.assignee, size, parent);
        a->setToolTip(u'@' + *card.assignee);
        return a;
    }
    return nullptr;
}

AgentStack::AgentStack(const QList<PluginUI::Board::AgentRef> &agents, const std::optional<QString> &assignee, int size,
                       QWidget *parent)
    : QWidget(parent)
{
    // The predicate tells stack() which names are known agent brands. Names, overflow and tooltip
    // come from its result, and this widget only lays them out.
    const BoardFigures::Stack s
        = BoardFigures::stack(agents, assignee, [](const QString &name) { return AgentBrand::of(name).has_value(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(-0.3 * size));
    if (s.assignee)
        row->addWidget(new BoardAvatar(*s.assignee, size));
    for (int i = 0; i < s.names.size() && i < BoardFigures::stackAvatars; ++i)
        row->addWidget(new AgentAvatar(s.names[i], size));
    if (s.overflow > 0) {
        auto *more = label(QStringLiteral("+%1").arg(s.overflow), 0.6 * size, palette().color(QPalette::WindowText));
        more->setContentsMargins(int(0.4 * size), 0, 0, 0);
        row->addWidget(more);
    }
    setToolTip(s.tooltip);
}

QLineEdit *makeFilterField(const WindowTheme &theme, bool compact, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(QStringLiteral("Filter"));
    field->setFrame(false);
    field->setFont(uiFont(11.5));
    field->addAction(Icons::icon(QStringLiteral("magnifyingglass"), theme.secondary, 11), QLineEdit::LeadingPosition);
    // The background is written with its alpha, since name() alone would make a translucent colour
    // opaque.
    field->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border-radius:7px;padding:5px 8px;color:%2;}")
                             .arg(theme.codeBG.name(QColor::HexArgb), theme.text.name()));
    if (compact)
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        field->setMaximumWidth(156);
    return field;
}

QWidget *makePageHeader(const WindowTheme &theme, const QString &title, const std::optional<QString> &count,
                        QWidget *controls, bool compact, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("pageHeader"));
    const int h = compact ? 16 : 22;
    // Without a parent until one of the branches below adds it to its layout, which takes over the
    // row and its labels; both branches have to do so.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *t = label(title, compact ? 17 : 15, theme.text, QFont::DemiBold);
    t->setObjectName(QStringLiteral("title"));
    titleRow->addWidget(t, 0, Qt::AlignBaseline);
    if (count) {
        auto *c = label(*count, 11.5, theme.secondary);
        c->setObjectName(QStringLiteral("count"));
        titleRow->addWidget(c, 0, Qt::AlignBaseline);
    }
    titleRow->addStretch(1);
    if (compact) {
        auto *stack = new QVBoxLayout(w);
        stack->setContentsMargins(h, 10, h, 10);
        stack->setSpacing(8);
        stack->addLayout(titleRow);
        if (controls)
            stack->addWidget(controls);
    } else {
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(h, 10, h, 10);
        row->setSpacing(10);
        row->addLayout(titleRow, 1);
        if (controls)
            row->addWidget(controls);
    }
    return w;
}

// ---- Tile grid

TileGrid::TileGrid(QList<QWidget *> tiles, double minimum, double maximum, double spacing, QWidget *parent)
    : QWidget(parent)
    , m_tiles(std::move(tiles))
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_spacing(spacing)
{
    // The tiles become children of the grid and are deleted with it; with no layout, place() alone
    // positions them.
    for (QWidget *t : std::as_const(m_tiles))
        t->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measures and, if apply is set, positions in one pass, so the height reported fits what is laid
// out. Needs at least one tile per row from gridColumns(), as it divides by that number and steps
// by it.
int TileGrid::place(int width, bool apply) const
{
    const int perRow = BoardFigures::gridColumns(width, m_minimum, m_spacing);
    // With 3 per row, width 620 and spacing 10, each tile gets (620 - 20) / 3 = 200 if the maximum
    // allows, and the tiles start at 0, 210 and 420. The maximum keeps a few tiles from stretching
    // over a wide page.
    const double tileWidth = std::min(m_maximum, (width - (perRow - 1) * m_spacing) / perRow);
    int y = 0;
    for (int start = 0; start < m_tiles.size(); start += perRow) {
        int rowHeight = 0;
        for (int i = start; i < std::min<qsizetype>(start + perRow, m_tiles.size()); ++i) {
            QWidget *t = m_tiles[i];
            const int h = t->hasHeightForWidth() ? t->heightForWidth(int(tileWidth)) : t->sizeHint().height();
            // Tiles keep their own height; the tallest sets where the next row starts.
            rowHeight = std::max(rowHeight, h);
            if (apply)
                t->setGeometry(int((i - start) * (tileWidth + m_spacing)), y, int(tileWidth), h);
        }
        y += rowHeight + int(m_spacing);
    }
    // Drops the gap added after the last row: rows of 80 and 100 with spacing 10 bring y to 200,
    // so the height is 190.
    return m_tiles.isEmpty() ? 0 : y - int(m_spacing);
}

int TileGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize TileGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : int(m_maximum * 2);
    return {w, place(w, false)};
}

QSize TileGrid::minimumSizeHint() const
{
    // One tile's width is the least; the height is left at 0 here because resizeEvent() sets the
    // true minimum once the width is known.
    return {int(m_minimum), 0};
}

void TileGrid::resizeEvent(QResizeEvent *)
{
    place(width(), true);
    // Keeps a surrounding layout from squeezing the tiles. The height depends on the width alone,
    // so a further resize this causes at the same width gives the same value and it ends there.
    setMinimumHeight(place(width(), false));
}
