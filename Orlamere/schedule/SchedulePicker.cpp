/*
 * Paints the panel of schedule suggestions and turns a click on a row into a pick. The model holds
 * the query, the options and the highlighted row; set() replaces them and emits changed(), which
 * repaints the view. The view keeps no copy and reads the model each time it is measured, painted
 * or clicked. Assignee names come from a single function shared by the whole process, which has to
 * be set first.
 */
#include "schedule/SchedulePicker.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/CaretPanel.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {
constexpr qreal schedulePadding = 5;
constexpr qreal hintTop = 5, hintBottom = 2;

// A static inside a function is created at first use, so it can be set from anywhere, whatever the
// order in which globals are initialised.
std::function<QStringList()> &assigneeSource()
{
    static std::function<QStringList()> source;
    return source;
}

qreal hintHeight()
{
    return hintTop + QFontMetricsF(uiFont(10)).height() + hintBottom;
}

// Scales the alpha the colour already has: 0.8 on a colour at 0.5 gives 0.4.
QColor scheduleAlpha(QColor c, qreal a)
{
    c.setAlphaF(c.alphaF() * a);
    return c;
}
} // namespace

void SchedulePickerModel::set(const QString &newQuery, const QList<ScheduleOption> &newOptions)
{
    // A new query starts at the first row; the same query keeps the row, clamped to the last.
    if (newQuery != query)
        index = 0;
    query = newQuery;
    options = newOptions;
    // With row 4 highlighted and 3 options left, the index becomes 2. Without options it is 0,
    // which is then no valid row.
    index = std::min(index, std::max(int(options.size()) - 1, 0));
    emit changed();
}

SchedulePickerView::SchedulePickerView(SchedulePickerModel *model, QWidget *parent)
    : CaretPickerView({320, 26, schedulePadding, 10}, QStringLiteral("Schedule"), parent)
    , m_model(model)
{
    connect(model, &SchedulePickerModel::changed, this, qOverload<>(&QWidget::update));
}

QSize SchedulePickerView::sizeHint() const
{
    // The hint line is added here because paintEvent() draws it below the rows; both measure it
    // with the same font size.
    return panelSize(m_model->rowCount(), m_model->options.isEmpty(), hintHeight());
}

void SchedulePickerView::paintEvent(QPaintEvent *)
{
    const Theme &theme = m_model->theme;
    const qreal dpr = devicePixelRatioF();
    QPainter p(this);
    paintFrame(p, theme);

    qreal y = schedulePadding;
    if (m_model->options.isEmpty()) {
        p.setFont(uiFont(12));
        p.setPen(theme.listMuted());
        const QString text = tr("Nothing for “%1” — try “fri 9”, “dec 3”, “daily at 8:30”").arg(m_model->query);
        const QRectF line(schedulePadding + 10, y, m_metrics.panelWidth - 2 * schedulePadding - 20, emptyLineHeight());
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, line.width()));
        y += emptyLineHeight();
    }
    for (int i = 0; i < m_model->options.size(); ++i) {
        const ScheduleOption &o = m_model->options[i];
        const bool lit = i == m_model->index;
        const QRectF row = rowRect(i);
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(scheduleAlpha(theme.accent(), theme.isDark() ? 0.25 : 0.14));
            p.drawRoundedRect(row, 6, 6);
        }
        const QRectF content = row.adjusted(10, 0, -10, 0);
        const qreal cy = content.center().y();
        // The icon is 11 high, so starting 5.5 above the middle centres it in the row.
        p.drawPixmap(QPointF(content.left() + 1.5, cy - 5.5),
                     Icons::pixmap(o.symbol, lit ? theme.accent() : theme.listMuted(), 11, dpr));
        qreal x = content.left() + 14 + 8;
        const QFont detailFont = uiFont(11);
        const QFontMetricsF detailMetrics(detailFont);
        const qreal detailWidth = o.detail.isEmpty() ? 0 : detailMetrics.horizontalAdvance(o.detail);
        const QFont titleFont = uiFont(13, lit ? QFont::DemiBold : QFont::Normal);
        const QFontMetricsF titleMetrics(titleFont);
        p.setFont(titleFont);
        p.setPen(theme.listText());
        // The detail keeps its full width plus a gap of 8, and the title is elided to what
        // remains.
        const qreal titleRoom = content.right() - x - (detailWidth > 0 ? detailWidth + 8 : 0);
        // The point given is the baseline: with an ascent of 12 and a descent of 4 it lies 4 below
        // the middle, so the text reaches 8 up and 8 down.
        p.drawText(QPointF(x, cy + (titleMetrics.ascent() - titleMetrics.descent()) / 2),
                   titleMetrics.elidedText(o.title, Qt::ElideRight, titleRoom));
        if (detailWidth > 0) {
            p.setFont(detailFont);
            p.setPen(theme.listMuted());
            p.drawText(
                QPointF(content.right() - detailWidth, cy + (detailMetrics.ascent() - detailMetrics.descent()) / 2),
                o.detail);
        }
        y = row.bottom();
    }
    y = std::max(y, schedulePadding + (m_model->options.isEmpty() ? emptyLineHeight() : 0));
    const QFont hint = uiFont(10);
    p.setFont(hint);
    p.setPen(scheduleAlpha(theme.listMuted(), 0.8));
    const QRectF hintLine(schedulePadding + 10, y + hintTop, m_metrics.panelWidth - 2 * schedulePadding - 20,
                          QFontMetricsF(hint).height());
    p.drawText(hintLine, Qt::AlignLeft | Qt::AlignVCenter, tr("“fri 9”, “due dec 3”, “daily at 8:30”"));
    p.drawText(hintLine, Qt::AlignRight | Qt::AlignVCenter, tr("↩ set") + QStringLiteral("   ") + tr("esc close"));
}

void SchedulePickerView::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint(), m_model->rowCount());
    if (row < 0)
        return;
    // The clicked row is picked as it is; the highlight is not moved first.
    const ScheduleOption option = m_model->options[row];
    // Hands over the copy made above: a handler that calls set() replaces the options, and a
    // reference into them would dangle.
    m_model->onPick(option);
}

void SchedulePickerController::setAssigneeSource(std::function<QStringList()> source)
{
    assigneeSource() = std::move(source);
}

QStringList SchedulePickerController::assignees()
{
    // Calling an empty std::function throws, so without a source the list is simply empty.
    return assigneeSource() ? assigneeSource()() : QStringList();
}
