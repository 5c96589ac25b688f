/*
 * Paints the reminder panel's black shape and lays the reminder rows over it. Model signals for a
 * new state or new items set a target size and corner radius, and a single animation blends the
 * present values towards it, emitting shapeChanged as it goes. Rows are child widgets visible only
 * while expanded; the compact band, the header and the "more" line are painted here. Hovering is
 * only reported to the model, whose listeners decide what follows.
 */
#include "NotchAlarmView.h"

#include <QEnterEvent>
#include <QLocale>
#include <QPainter>

#include "platform/Clock.h"
#include "reminders/AlarmLook.h"
#include "theme/Motion.h"
#include "theme/VellMark.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

using State = NotchModel::State;

namespace {
// Springs of the shape: opening overshoots a little, closing and resizing settle without.
constexpr int kStateMs = 450;
constexpr int kCloseMs = 420;
constexpr int kItemsMs = 350;
// Time between two flips, so a swing there and back takes 240 ms.
constexpr int kSwingMs = 120;
constexpr double kSwingDegrees = 16;
// Rows and the "more" line use this fixed width, not the animated one, so they stay put while the
// shape grows.
constexpr int kCardWidth = 450;
constexpr int kRowPadding = 18;
} // namespace

NotchAlarmView::NotchAlarmView(NotchModel &model, NotchRow::Act act, int rowHeight, int shown, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_act(std::move(act))
    , m_rowHeight(rowHeight)
    , m_shown(shown)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_shape = NotchShape::forState(m_model.state(), m_model.geometry);
    // The view starts at its target size, so nothing animates on creation.
    m_size = m_to = NotchShape::size(m_model.state(), m_model.geometry, m_model.items().size(), m_rowHeight, m_shown);
    m_radius = m_toRadius = m_shape.bottomRadius;

    // The animation carries only a progress value; the handler below applies it to size and
    // radius.
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        // OutBack takes t past 1 for a moment: from height 40 to 240, t = 1.1 gives 260. The same
        // overshoot towards a smaller height could fall below zero, hence the limit.
        m_size = QSizeF(m_from.width() + (m_to.width() - m_from.width()) * t,
                        std::max(0.0, m_from.height() + (m_to.height() - m_from.height()) * t));
        m_radius = m_fromRadius + (m_toRadius - m_fromRadius) * t;
        update();
        emit shapeChanged();
    });

    connect(&m_model, &NotchModel::stateChanged, this, [this](State state) {
        // Rows appear or vanish at once, before the shape starts to move.
        layoutRows();
        if (state == State::expanded)
            retarget(kStateMs, QEasingCurve(QEasingCurve::OutBack));
        else
            retarget(kCloseMs, QEasingCurve(QEasingCurve::OutCubic));
    });
    connect(&m_model, &NotchModel::itemsChanged, this, [this] {
        rebuildRows();
        retarget(kItemsMs, QEasingCurve(QEasingCurve::OutCubic));
    });
    connect(&m_model, &NotchModel::ringingChanged, this, &NotchAlarmView::ringingChanged);

    m_swingTimer.setInterval(kSwingMs);
    connect(&m_swingTimer, &QTimer::timeout, this, [this] {
        m_swing = !m_swing;
        update();
    });
    // The model may already hold reminders or be ringing, and no signal would announce that again.
    rebuildRows();
    ringingChanged(m_model.ringing());
}

// Starts from the size and radius shown at this moment, so a change in the middle of an animation
// continues without a jump. The shape's other properties switch to the new state immediately.
void NotchAlarmView::retarget(int durationMs, const QEasingCurve &curve)
{
    m_shape = NotchShape::forState(m_model.state(), m_model.geometry);
    const QSizeF target
        = NotchShape::size(m_model.state(), m_model.geometry, m_model.items().size(), m_rowHeight, m_shown);
    m_anim.stop();
    m_from = m_size;
    m_fromRadius = m_radius;
    m_to = target;
    m_toRadius = m_shape.bottomRadius;
    const auto animation = Motion::anim(Motion::Animation{durationMs, curve});
    // Without an animation, or while hidden, the view goes straight to the target, and still emits
    // shapeChanged so listeners learn the final outline.
    if (!animation || !isVisible()) {
        m_size = m_to;
        m_radius = m_toRadius;
        update();
        emit shapeChanged();
        return;
    }
    m_anim.setDuration(animation->durationMs);
    m_anim.setEasingCurve(animation->curve);
    m_anim.start();
}

void NotchAlarmView::ringingChanged(bool ringing)
{
    // With reduced motion the bell leans to one side instead of swinging.
    if (ringing && !Motion::reduced()) {
        m_swingTimer.start();
    } else {
        m_swingTimer.stop();
        // The timer no longer flips the side, so it is fixed here: leaning while ringing, reset
        // otherwise.
        m_swing = ringing;
    }
    update();
}

QRectF NotchAlarmView::shapeRect() const
{
    return QRectF((width() - m_size.width()) / 2.0, 0, m_size.width(), m_size.height());
}

// Combines the current state's shape with the blended radius, so the outline fits the animated
// frame.
QPainterPath NotchAlarmView::shapePath() const
{
    NotchShape shape = m_shape;
    shape.bottomRadius = m_radius;
    return shape.path(shapeRect());
}

QString NotchAlarmView::moreText() const
{
    // Five reminders with three rows give "2 more".
    const qsizetype more = m_model.items().size() - m_shown;
    return more > 0 ? QString::number(more) + QStringLiteral(" more") : QString();
}

// Keeps the row widgets of unchanged reminders and replaces the rest. A reminder with the same id
// but other contents gets a new row.
void NotchAlarmView::rebuildRows()
{
    const QList<DueReminder> shown = m_model.items().mid(0, m_shown);
    QList<NotchRow *> keep;
    for (NotchRow *row : std::as_const(m_rows)) {
        const bool stays = std::any_of(shown.cbegin(), shown.cend(), [&](const DueReminder &r) {
            return r.id == row->item().id && r == row->item();
        });
        if (stays)
            keep.append(row);
        else
            row->deleteLater();
    }
    QList<NotchRow *> rows;
    const QColor accent = AlarmLook::accentOnBlack();
    for (const DueReminder &r : shown) {
        // Kept rows already equal their reminder, so the id is enough to find them. Building from
        // the shown list also puts reused rows in the model's order.
        const auto it = std::find_if(keep.cbegin(), keep.cend(), [&](NotchRow *row) { return row->item().id == r.id; });
        rows.append(it != keep.cend() ? *it : new NotchRow(r, accent, m_act, this));
    }
    m_rows = rows;
    // Also shows the new rows: a child created under a visible parent stays hidden until told
    // otherwise.
    layoutRows();
}

void NotchAlarmView::layoutRows()
{
    const NotchGeometry &g = m_model.geometry;
    const int top = int(g.hasNotch ? g.notchHeight : 6);
    // The card is centred in the widget: a width of 500 gives 25 + 18 = 43, with rows 414 wide.
    const int left = (width() - kCardWidth) / 2 + kRowPadding;
    const bool visible = m_model.state() == State::expanded;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setGeometry(left, top + i * m_rowHeight, kCardWidth - 2 * kRowPadding, m_rowHeight);
        m_rows[i]->setVisible(visible);
    }
}

void NotchAlarmView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rows and shape are both centred on the widget's width, so a resize moves them.
    layoutRows();
    emit shapeChanged();
}

void NotchAlarmView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // NotchAlarm answers this by silencing a ringing alarm and reopening a compact panel.
    m_model.setHovering(true);
}

void NotchAlarmView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_model.setHovering(false);
}

void NotchAlarmView::drawBell(QPainter &p, const QPointF &topCentre, bool ringing, const QColor &accent) const
{
    constexpr int size = 14;
    p.save();
    // Moving the origin to the bell's top centre makes it swing from there like a hanging bell.
    p.translate(topCentre);
    if (ringing)
        p.rotate(m_swing ? kSwingDegrees : -kSwingDegrees);
    const QPixmap pm = Icons::pixmap(QStringLiteral("bell.fill"), accent, size, devicePixelRatioF());
    p.drawPixmap(QRectF(-size / 2.0, 0, size, size), pm, pm.rect());
    p.restore();
}

void NotchAlarmView::drawMark(QPainter &p, const QRectF &box, const QColor &accent) const
{
    VellMark{Qt::white, accent}.draw(p, box);
}

void NotchAlarmView::paintEvent(QPaintEvent *)
{
    const QRectF shape = shapeRect();
    if (shape.height() <= 0 || shape.width() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = shapePath();
    p.fillPath(outline, Qt::black);
    // Keeps the painted contents inside the outline while it is still growing or shrinking.
    p.setClipPath(outline);
    const QColor accent = AlarmLook::accentOnBlack();
    const NotchGeometry &g = m_model.geometry;
    const qsizetype count = m_model.items().size();

    if (m_model.state() == State::compact) {
        // Logo on one side, the bell and the number of waiting reminders on the other; beside
        // a notch the space between spans the camera.
        const QRectF band = shape.adjusted(6, 0, -6, 0);
        drawMark(p, QRectF(band.left(), band.center().y() - 7.5, 40, 15), accent);
        p.setFont(uiFont(13, QFont::DemiBold));
        p.setPen(accent);
        const QString number = QString::number(count);
        const QRectF right(band.right() - 40, band.top(), 40, band.height());
        const double textWidth = p.fontMetrics().horizontalAdvance(number);
        // Bell, gap and number are centred as one group. A number 9 wide makes 26, so the group
        // starts 7 into the 40-wide box, with the number 17 after the group's start.
        const double groupWidth = 14 + 3 + textWidth;
        const double x = right.center().x() - groupWidth / 2;
        drawBell(p, QPointF(x + 7, band.center().y() - 7), false, accent);
        p.drawText(QRectF(x + 17, right.top(), textWidth + 1, right.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   number);
        return;
    }
    // In the remaining state only the black shape is painted as it closes.
    if (m_model.state() != State::expanded)
        return;
    if (g.hasNotch && g.notchHeight > 0) {
        // The header exists only beside a notch: logo left of the camera, bell and time right.
        const QRectF header(shape.left() + 26, shape.top(), shape.width() - 52, g.notchHeight);
        drawMark(p, QRectF(header.left(), header.center().y() - 8, 16, 16), accent);
        if (count > 0) {
            p.setFont(uiFont(12, QFont::DemiBold));
            p.setPen(accent);
            // The first reminder in the list gives the time, converted to the clock's time zone.
            const QString time = QLocale().toString(m_model.items().first().date.toTimeZone(Clock::timeZone()).time(),
                                                    QLocale::ShortFormat);
            const double w = p.fontMetrics().horizontalAdvance(time);
            p.drawText(QRectF(header.right() - w, header.top(), w + 1, header.height()), Qt::AlignVCenter, time);
            // Measured leftwards from the edge: a time 30 wide puts the bell's centre at 42, so
            // its 14-pixel icon ends 5 before the text.
            drawBell(p, QPointF(header.right() - w - 5 - 7, header.center().y() - 7), m_model.ringing(), accent);
        } else {
            drawBell(p, QPointF(header.right() - 7, header.center().y() - 7), m_model.ringing(), accent);
        }
    }
    if (const QString more = moreText(); !more.isEmpty()) {
        // Starts right under the last row, with the same top offset as layoutRows: without a
        // notch, three rows of 54 give 6 + 162 = 168.
        const int top = int(g.hasNotch ? g.notchHeight : 6) + m_shown * m_rowHeight;
        p.setFont(uiFont(11));
        QColor c(Qt::white);
        c.setAlphaF(0.55f);
        p.setPen(c);
        p.drawText(
            QRectF((width() - kCardWidth) / 2.0 + kRowPadding, top, kCardWidth - 2 * kRowPadding, m_rowHeight * 0.5),
            Qt::AlignLeft | Qt::AlignVCenter, more);
    }
}
