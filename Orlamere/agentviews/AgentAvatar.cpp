/*
 * Draws an agent's round icon: a brand image or a white sparkle on a coloured circle. The static
 * pixmap does the work for both the widget's paintEvent and callers that paint avatars themselves.
 */
#include "agentviews/AgentAvatar.h"

#include <QPainter>
#include <QPainterPath>

#include "agents/base/AgentBrand.h"
#include "agents/log/NoteActivity.h"
#include "ui/Icons.h"

AgentAvatar::AgentAvatar(const QString &agent, int size, QWidget *parent)
    : QWidget(parent)
    , m_agent(agent)
    , m_size(size)
{
    setFixedSize(size, size);
    setToolTip(agent);
    // Decoration: whoever shows the avatar names the agent beside it.
    setAccessibleName(QString());
}

QColor AgentAvatar::background(const QString &agent)
{
    if (const auto brand = AgentBrand::of(agent))
        return brand->background();
    // Without a brand, the colour index comes from NoteActivity, so the avatar matches that
    // palette.
    return NoteActivity::palette().at(NoteActivity::colorIndex(agent));
}

QPixmap AgentAvatar::pixmap(const QString &agent, int size, qreal ratio, bool brandRing)
{
    QPixmap out(QSize(size, size) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, size, size);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.setClipPath(clip);
    p.fillRect(circle, background(agent));
    const auto brand = AgentBrand::of(agent);
    const auto image = brand ? brand->image() : std::nullopt;
    if (image) {
        // Size 20 leaves 4 free on each side and 12 for the image.
        const qreal inset = size * 0.2;
        p.drawImage(circle.adjusted(inset, inset, -inset, -inset), *image);
    } else {
        // An agent without a mark of its own.
        const int glyph = std::max(4, int(size * 0.45 + 0.5));
        // The glyph size is rounded to whole pixels: size 22 gives int(10.4) = 10, drawn at (6, 6)
        // to sit in the centre.
        const QPixmap sparkle = Icons::pixmap(QStringLiteral("sparkle"), Qt::white, glyph, ratio);
        p.drawPixmap(QPointF((size - glyph) / 2.0, (size - glyph) / 2.0), sparkle);
    }
    if (brandRing && brand && brand->icon == QLatin1String("openai")) {
        // The circle's clip would also cut into the ring's soft outer edge.
        p.setClipping(false);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 0.5));
        p.setBrush(Qt::NoBrush);
        // Moving in by half the pen's width puts the stroke's outer edge exactly on the circle's
        // edge.
        p.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
    }
    return out;
}

void AgentAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, pixmap(m_agent, m_size, devicePixelRatioF()));
}
