/*
 * Shows a one-line hint with its keys in a floating capsule and sizes itself to its content. The
 * widget is larger than the capsule: a margin of shadowRoom on each side leaves space for the
 * shadow, and capsule() takes it off again for painting.
 */
#include "coach/NudgeToast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "coach/KeyCaps.h"
#include "ui/CardShadow.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

NudgeToast::NudgeToast(const Coach::Nudge &nudge, const WindowTheme &theme, QWidget *parent)
    : QWidget(parent)
    , m_nudge(nudge)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("coachNudge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(shadowRoom + 12, shadowRoom + 7, shadowRoom + 12, shadowRoom + 7);
    row->setSpacing(8);
    auto *bolt = new QLabel(this);
    bolt->setPixmap(Icons::pixmap(QStringLiteral("bolt.fill"), theme.accent, 12, devicePixelRatioF()));
    m_text = new QLabel(sentence(), this);
    m_text->setFont(uiFont(12.5, QFont::Medium));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, theme.text);
    m_text->setPalette(pal);
    row->addWidget(bolt);
    row->addWidget(m_text);
    if (!nudge.keys.isEmpty()) {
        m_caps = new KeyCaps(nudge.keys, theme, 11, this);
        row->addWidget(m_caps);
    }
    // Needs the finished row, since the hint comes from the layout's items. Keys at size 11 are 23
    // high, so where they are the tallest item the capsule is 23 + 2 * 7 = 37.
    resize(sizeHint());
}

QString NudgeToast::sentence() const
{
    return QStringLiteral("Faster next time: ") + m_nudge.title;
}

QRect NudgeToast::capsule() const
{
    return rect().adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
}

void NudgeToast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(capsule()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends full semicircles: a capsule of 37 has an outline 36 high and
    // a radius of 18.
    const double round = r.height() / 2;
    paintCardShadow(p, r, round, 4, 10, 0.15);
    // No blur behind widgets here: the capsule is the page's colour, nearly opaque.
    p.setPen(QPen(m_theme.separator, 1));
    p.setBrush(WindowTheme::faded(m_theme.editorBG, 0.96));
    p.drawRoundedRect(r, round, round);
}
