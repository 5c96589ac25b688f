/*
 * Draws one reminder as a line of buttons and turns their clicks into calls of the `m_act`
 * callback. Opening, snoozing and closing call it at once, closing with no action set; ticking
 * paints the tick first and calls it after a delay. The painted buttons keep no state of their
 * own: they read the row's reminder and tick whenever they draw, so a change in the row needs only
 * a repaint.
 */
#include "NotchRow.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

const QColor kTickGreen(0x34, 0xC7, 0x59);

QColor white(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// A round button drawn by a function of the button and its painter.
class RoundButton : public QAbstractButton
{
public:
    RoundButton(int size, std::function<void(QPainter &, const QRectF &)> draw, QWidget *parent)
        : QAbstractButton(parent)
        , m_draw(std::move(draw))
    {
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
    }

    // Only the circle takes clicks, by squared distance from the centre: at size 22 the limit is
    // 11 * 11 = 121, so the corner (0, 0), at 242, is outside.
    bool hitButton(const QPoint &pos) const override
    {
        const QPointF c = QRectF(rect()).center();
        const double dx = pos.x() - c.x(), dy = pos.y() - c.y();
        return dx * dx + dy * dy <= (width() / 2.0) * (width() / 2.0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_draw(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter &, const QRectF &)> m_draw;
};

void drawIcon(QPainter &p, const QString &symbol, const QColor &color, const QRectF &box, int size)
{
    // The pixmap is asked for at the device's pixel ratio and its whole pixel rectangle is then
    // mapped to `size` logical units, so the icon is sharp on dense screens without growing.
    const QPixmap pm = Icons::pixmap(symbol, color, size, p.device()->devicePixelRatioF());
    const QRectF target(box.center().x() - size / 2.0, box.center().y() - size / 2.0, size, size);
    p.drawPixmap(target, pm, pm.rect());
}

// The reminder's text over its note's title; the whole rectangle opens the note.
class TextButton : public QAbstractButton
{
public:
    TextButton(const DueReminder &item, const bool &ticked, QWidget *parent)
        : QAbstractButton(parent)
        , m_item(item)
        , m_ticked(ticked)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return {200, 36}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont title = uiFont(14, QFont::DemiBold);
        title.setStrikeOut(m_ticked);
        const QFont note = uiFont(11);
        const QFontMetrics tm(title), nm(note);
        // The two lines and the gap of 2 are centred as one block: with line heights 20 and 14 the
        // total is 36, so a button 52 high starts the title at 8 and the note at 30.
        const int total = tm.height() + 2 + nm.height();
        int y = (height() - total) / 2;
        p.setFont(title);
        p.setPen(Qt::white);
        p.drawText(QRect(0, y, width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(m_item.text, Qt::ElideRight, width()));
        y += tm.height() + 2;
        p.setFont(note);
        p.setPen(white(underMouse() ? 0.75 : 0.5));
        p.drawText(QRect(0, y, width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(m_item.noteTitle, Qt::ElideRight, width()));
    }

    // The note's line is brighter under the pointer, so entering and leaving must repaint. These
    // events arrive because the constructor sets `WA_Hover`.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(e);
    }

private:
    // References, not copies: both must outlive the button. The row passes its own members and is
    // the button's parent, so a tick shows at the next paint without a setter.
    const DueReminder &m_item;
    const bool &m_ticked;
};

} // namespace

// The handlers below run long after the constructor has returned, so they use the row's own
// `m_item` and `m_act` and never the arguments.
NotchRow::NotchRow(const DueReminder &item, const QColor &accent, Act act, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_act(std::move(act))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // A question can't be ticked off here: its button opens the note as a click on the text does,
    // so `m_ticked` stays false in such a row.
    if (item.isQuestion) {
        m_check = new RoundButton(
            22,
            [](QPainter &p, const QRectF &r) {
                p.setPen(QPen(white(0.55), 1.6));
                // Inset by half the pen's width of 1.6, so the ring's outer edge just touches the
                // button's edge instead of being clipped.
                p.drawEllipse(r.adjusted(0.8, 0.8, -0.8, -0.8));
                drawIcon(p, QStringLiteral("arrowshape.turn.up.left.fill"), white(0.85), r, 11);
            },
            this);
        m_check->setToolTip(QStringLiteral("Answer in the note"));
        connect(m_check, &QAbstractButton::clicked, this, [this] { m_act(ReminderAction::open, m_item); });
    } else {
        m_check = new RoundButton(
            22,
            [this](QPainter &p, const QRectF &r) {
                // `m_ticked` is read at each paint: unticked, only the ring is drawn; ticked, a
                // filled disc and a black check mark go over it.
                p.setPen(QPen(m_ticked ? kTickGreen : white(0.55), 1.6));
                p.drawEllipse(r.adjusted(0.8, 0.8, -0.8, -0.8));
                if (!m_ticked)
                    return;
                p.setPen(Qt::NoPen);
                p.setBrush(kTickGreen);
                p.drawEllipse(r.adjusted(1, 1, -1, -1));
                drawIcon(p, QStringLiteral("checkmark"), Qt::black, r, 11);
            },
            this);
        m_check->setToolTip(QStringLiteral("Complete"));
        connect(m_check, &QAbstractButton::clicked, this, &NotchRow::complete);
    }
    layout->addWidget(m_check);

    m_text = new TextButton(m_item, m_ticked, this);
    m_text->setToolTip(QStringLiteral("Open the note"));
    connect(m_text, &QAbstractButton::clicked, this, [this] { m_act(ReminderAction::open, m_item); });
    layout->addWidget(m_text, 1);

    m_snooze = new QToolButton(this);
    m_snooze->setText(QStringLiteral("Snooze"));
    m_snooze->setIcon(Icons::icon(QStringLiteral("moon.zzz.fill"), Qt::white, 12));
    m_snooze->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_snooze->setFont(uiFont(12, QFont::DemiBold));
    m_snooze->setToolTip(QStringLiteral("Snooze 10 minutes (hold for more)"));
    m_snooze->setCursor(Qt::PointingHandCursor);
    // A click snoozes ten minutes; holding the button opens the longer choices.
    m_snooze->setPopupMode(QToolButton::DelayedPopup);
    QColor tint = accent;
    tint.setAlphaF(0.85f);
    // The normal background is written with its alpha (`HexArgb`); plain `name()` drops alpha, so
    // the pressed colour is opaque as well as darker.
    m_snooze->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border: none;"
                                           " border-radius: 6px; padding: 3px 8px; }"
                                           "QToolButton:pressed { background: %2; }"
                                           "QToolButton::menu-indicator { image: none; width: 0; }")
                                .arg(tint.name(QColor::HexArgb), accent.darker(125).name()));
    // `setMenu` does not take ownership; the button is the menu's parent and deletes it.
    auto *menu = new QMenu(m_snooze);
    for (ReminderAction a : {ReminderAction::snooze10, ReminderAction::snooze60, ReminderAction::tomorrow})
        menu->addAction(ReminderActions::title(a), this, [this, a] { m_act(a, m_item); });
    m_snooze->setMenu(menu);
    // The longer choices are also a right click away.
    m_snooze->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_snooze, &QWidget::customContextMenuRequested, this, [this] { m_snooze->showMenu(); });
    connect(m_snooze, &QToolButton::clicked, this, [this] { m_act(ReminderAction::snooze10, m_item); });
    layout->addWidget(m_snooze);

    m_close = new RoundButton(
        20,
        [](QPainter &p, const QRectF &r) {
            p.setPen(Qt::NoPen);
            p.setBrush(white(0.12));
            p.drawEllipse(r);
            drawIcon(p, QStringLiteral("xmark"), white(0.6), r, 10);
        },
        this);
    m_close->setToolTip(QStringLiteral("Close"));
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_act(std::nullopt, m_item); });
    layout->addWidget(m_close);
}

// Shows the tick at once and sends the answer after `completeDelayMs`. The delayed call holds
// copies of the callback and the reminder, since the row may be deleted by then. A row without a
// parent is its own context, so deleting it drops the call.
void NotchRow::complete()
{
    // A second click during the delay would otherwise send the answer twice. Nothing sets the flag
    // back.
    if (m_ticked)
        return;
    m_ticked = true;
    m_check->update();
    m_text->update();
    // The answer goes out even when the row has left meanwhile: it is bound to the parent view.
    QTimer::singleShot(completeDelayMs, parentWidget() ? static_cast<QObject *>(parentWidget()) : this,
                       [act = m_act, item = m_item] { act(ReminderAction::complete, item); });
}
