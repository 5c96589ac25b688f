/*
 * Draws the inline link picker and turns a mouse press into a choice; the rows, the highlight and
 * the callbacks live in the model, which the view reads and never changes itself. The model's
 * signal leads to a repaint, and painting goes down the panel: the empty line or the note rows,
 * then the create row, then the key hints. The size hint has to allow for the same parts, or the
 * hints would not fit. Presses use the same row numbering as painting, with the create row after
 * the last note.
 */
#include "linkpanels/LinkPicker.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "kitchen/NoteKind.h"
#include "links/LinkCandidates.h"
#include "ui/CaretPanel.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {
constexpr qreal pickerPadding = 5;
constexpr qreal rowInset = 10;
constexpr qreal pickerIconWidth = 14;
constexpr qreal gap = 8;
constexpr qreal footerTop = 5, footerBottom = 2;

// Has to match how paintEvent() places the hints: the same font size and the same gap above them.
qreal footerHeight()
{
    return footerTop + QFontMetricsF(uiFont(10)).height() + footerBottom;
}

QColor pickerAlpha(QColor c, qreal a)
{
    // Scales the alpha the colour already has, so 0.5 scaled by 0.8 gives 0.4.
    c.setAlphaF(c.alphaF() * a);
    return c;
}

void drawRow(QPainter &p, const QRectF &row, const Theme &theme, bool lit, const QString &symbol, bool accentIcon,
             const QString &title, const QString &detail, Qt::TextElideMode detailElide)
{
    if (lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(pickerAlpha(theme.accent(), theme.isDark() ? 0.25 : 0.14));
        p.drawRoundedRect(row, 6, 6);
    }
    const QRectF content = row.adjusted(rowInset, 0, -rowInset, 0);
    const qreal cy = content.center().y();
    const QColor iconColor = accentIcon || lit ? theme.accent() : theme.listMuted();
    // Centres an 11 wide icon in the 14 wide column: (14 - 11) / 2 = 1.5 from the left, and half
    // of 11 above the middle.
    p.drawPixmap(QPointF(content.left() + 1.5, cy - 5.5),
                 Icons::pixmap(symbol, iconColor, 11, p.device()->devicePixelRatioF()));
    const qreal x = content.left() + pickerIconWidth + gap;
    const QFont detailFont = uiFont(11);
    const QFontMetricsF detailMetrics(detailFont);
    // The location gets at most half the row; the title takes what is left.
    const qreal detailWidth = detail.isEmpty() ? 0 : qMin(detailMetrics.horizontalAdvance(detail), content.width() / 2);
    const QFont titleFont = uiFont(13, lit ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF titleMetrics(titleFont);
    p.setFont(titleFont);
    p.setPen(theme.listText());
    // With content 380 wide and a detail of 100, the title gets 380 - 22 - 108 = 250; without a
    // detail it gets 358.
    const qreal titleRoom = content.right() - x - (detailWidth > 0 ? detailWidth + gap : 0);
    // Centres the text on the row: with an ascent of 12 and a descent of 4 the baseline lies 4
    // below the middle, and the text reaches 8 either way.
    p.drawText(QPointF(x, cy + (titleMetrics.ascent() - titleMetrics.descent()) / 2),
               titleMetrics.elidedText(title, Qt::ElideRight, titleRoom));
    if (detailWidth > 0) {
        p.setFont(detailFont);
        p.setPen(theme.listMuted());
        p.drawText(QPointF(content.right() - detailWidth, cy + (detailMetrics.ascent() - detailMetrics.descent()) / 2),
                   detailMetrics.elidedText(detail, detailElide, detailWidth));
    }
}

} // namespace

LinkPickerView::LinkPickerView(LinkPickerModel *model, QWidget *parent)
    : CaretPickerView({420, 28, pickerPadding, 12}, QStringLiteral("Link to note"), parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("linkPicker"));
    // This only repaints; when the number of rows changes, showLinkPicker() also asks for the
    // resize.
    connect(model, &LinkPickerModel::changed, this, qOverload<>(&QWidget::update));
}

bool LinkPickerView::showsEmptyLine() const
{
    return m_model->results.isEmpty() && !m_model->createTitle;
}

QSize LinkPickerView::sizeHint() const
{
    return panelSize(m_model->rowCount(), showsEmptyLine(), footerHeight());
}

void LinkPickerView::paintEvent(QPaintEvent *)
{
    const Theme &theme = m_model->theme;
    QPainter p(this);
    paintFrame(p, theme);

    qreal y = pickerPadding;
    if (showsEmptyLine()) {
        p.setFont(uiFont(12));
        p.setPen(theme.listMuted());
        const QString text = m_model->query.isEmpty() ? tr("No notes") : tr("No notes match “%1”").arg(m_model->query);
        const QRectF line(pickerPadding + 12, y, m_metrics.panelWidth - 2 * pickerPadding - 24, emptyLineHeight());
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, line.width()));
        y += emptyLineHeight();
    }
    for (int i = 0; i < m_model->results.size(); ++i) {
        const Note &note = m_model->results[i];
        drawRow(p, rowRect(i), theme, i == m_model->index, NoteKind::symbol(note), false, note.title(),
                LinkCandidates::locationLabel(note), Qt::ElideLeft);
        y = rowRect(i).bottom() + 1;
    }
    if (m_model->createTitle) {
        // With three notes this is row 3, the same index handleLinkPickerKey() takes as the create
        // row.
        const int row = int(m_model->results.size());
        drawRow(p, rowRect(row), theme, row == m_model->index, QStringLiteral("plus.circle.fill"), true,
                tr("Create “%1”").arg(*m_model->createTitle), tr("new note"), Qt::ElideLeft);
        y = rowRect(row).bottom() + 1;
    }
    const QFont hint = uiFont(10);
    p.setFont(hint);
    p.setPen(pickerAlpha(theme.listMuted(), 0.8));
    const QFontMetricsF hintMetrics(hint);
    qreal x = pickerPadding + 10;
    const qreal baseline = y + footerTop + hintMetrics.ascent();
    for (const QString &part : {tr("↑↓ choose"), tr("↩ link"), tr("esc close")}) {
        p.drawText(QPointF(x, baseline), part);
        x += hintMetrics.horizontalAdvance(part) + 10;
    }
}

void LinkPickerView::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint(), m_model->rowCount());
    if (row < 0)
        return;
    // The clicked row is picked as it is; the highlight is not moved first.
    if (row < m_model->results.size()) {
        // A copy, because the callback may change the results while it runs, and a reference into
        // the list could then dangle.
        const Note note = m_model->results[row];
        m_model->onPick(note);
    } else if (m_model->createTitle) {
        const QString title = *m_model->createTitle;
        m_model->onCreate(title);
    }
}
