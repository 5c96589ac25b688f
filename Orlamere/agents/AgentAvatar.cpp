/*
 * Draws an agent's round icon from its name. The static pixmap does all the drawing and needs no
 * widget, and paintEvent only asks it for a picture at the screen's pixel ratio.
 */
#include "agents/AgentAvatar.h"

#include <QPainter>
#include <QPainterPath>

#include "agents/AgentBrand.h"

namespace {
// Colours for agents without a brand, picked by name so an agent keeps its colour.
const QColor unbranded[] = {QColor(0x5b, 0x6b, 0xd8), QColor(0x2f, 0x9e, 0x8f), QColor(0xb5, 0x5d, 0xc4),
                            QColor(0x4f, 0x8a, 0x3c), QColor(0xc4, 0x7a, 0x2c), QColor(0x6d, 0x6d, 0x78)};
} // namespace

AgentAvatar::AgentAvatar(const QString &agent, int size, QWidget *parent)
    : QWidget(parent)
    , m_agent(agent)
    , m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(agent);
    setToolTip(agent);
}

QColor AgentAvatar::background(const QString &agent)
{
    if (const auto brand = AgentBrand::of(agent))
        return brand->background();
    // Lower-casing gives names that differ only in case one colour, and the remainder keeps the
    // index inside the array.
    return unbranded[qHash(agent.toLower()) % std::size(unbranded)];
}

QPixmap AgentAvatar::pixmap(const QString &agent, int size, qreal ratio)
{
    QPixmap out(QSize(size, size) * ratio);
    // With the ratio set before painting starts, drawing uses logical units: size 20 at ratio 2
    // has 40 pixels a side, yet the circle still spans 0 to 20.
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, size, size);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.setClipPath(clip);
    p.fillRect(circle, background(agent));
    const auto brand = AgentBrand::of(agent);
    // A brand without an image falls through to the initial, still on the brand's colour.
    const auto image = brand ? brand->image() : std::nullopt;
    if (image) {
        // Size 50 leaves 9 free on each side and 32 for the image.
        const qreal inset = size * 0.18;
        p.drawImage(circle.adjusted(inset, inset, -inset, -inset), *image);
    } else {
        QFont font = p.font();
        font.setPixelSize(std::max(6, int(size * 0.58)));
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(Qt::white);
        const QString initial = agent.trimmed().isEmpty() ? QStringLiteral("?") : agent.trimmed().left(1).toUpper();
        p.drawText(circle, Qt::AlignCenter, initial);
    }
    return out;
}

void AgentAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, pixmap(m_agent, m_size, devicePixelRatioF()));
}
