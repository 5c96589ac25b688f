#include "coach/Glow.h"

#include <QPainter>

#include "theme/Motion.h"

namespace {
constexpr double halo = 16; // room around the frame for its light
// Swells this many times, then rests swollen: an endless pulse would keep the process busy for as
// long as a lesson waits, which may be all day.
constexpr int pulses = 4;
constexpr double glowRadius = 9;
} // namespace

Glow::Glow(const WindowTheme &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(1100);
    m_pulse.setEasingCurve(QEasingCurve::InOutSine);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update();
    });
    // Swells and settles again, 2.2 s a full cycle, for as long as it is shown.
    connect(&m_pulse, &QVariantAnimation::finished, this, [this] {
        m_pulse.setDirection(m_pulse.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
        m_pulse.start();
    });
}

void Glow::setAnchor(const QRectF &anchor)
{
    m_anchor = anchor;
    const QRectF frame = anchor.adjusted(-5, -4, 5, 4);
    setGeometry(frame.adjusted(-halo, -halo, halo, halo).toAlignedRect());
    update();
}

void Glow::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    update();
}

void Glow::showEvent(QShowEvent *)
{
    m_phase = 0;
    m_swings = 0;
    if (!m_pulses || Motion::reduced()) {
        m_phase = 1;
        return;
    }
    m_pulse.setDirection(QAbstractAnimation::Forward);
    m_pulse.start();
}

void Glow::hideEvent(QHideEvent *)
{
    m_pulse.stop();
}

void Glow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF frame = m_anchor.adjusted(-5, -4, 5, 4).translated(-geometry().topLeft());
    const double scale = 1.0 + 0.03 * m_phase;
    p.translate(frame.center());
    p.scale(scale, scale);
    p.translate(-frame.center());
    // The light: the accent fading outwards, stronger and wider while swollen.
    const double spread = 4 + 10 * m_phase;
    const double strength = 0.15 + 0.40 * m_phase;
    constexpr int rings = 8;
    p.setBrush(Qt::NoBrush);
    for (int i = rings; i >= 1; --i) {
        const double d = spread * i / rings;
        p.setPen(QPen(WindowTheme::faded(m_theme.accent, strength * (1.0 - double(i) / (rings + 1)) / 2.5), 2));
        p.drawRoundedRect(frame.adjusted(-d, -d, d, d), glowRadius + d, glowRadius + d);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(WindowTheme::faded(m_theme.accent, 0.08));
    p.drawRoundedRect(frame, glowRadius, glowRadius);
    p.setPen(QPen(m_theme.accent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), glowRadius - 1, glowRadius - 1);
}
