/*
 * Runs a timed spring that says where changed rows are drawn between their old and new layout.
 * Starting it stores the old places, and each timer tick turns elapsed milliseconds into a
 * progress value and asks for a repaint. The painting reads that progress through the offset,
 * growth and leaving rows until stopping clears them.
 */
#include "list/RowAnimation.h"

#include <QVariantAnimation>
#include <cmath>
#include <numbers>
#include <utility>

namespace {
constexpr qreal response = 0.42;
constexpr qreal dampingFraction = 0.85;
constexpr qreal restTolerance = 0.001;

// A unit mass on a spring whose undamped period is the response, let go one unit from rest.
constexpr qreal natural = 2 * std::numbers::pi / response;
// The damping fraction must stay below 1: at 1 this is zero, and the formulas below divide by it.
const qreal damped = natural * std::sqrt(1 - dampingFraction * dampingFraction);
} // namespace

qreal RowAnimation::springProgress(qreal seconds)
{
    if (seconds <= 0)
        return 0;
    const qreal decay = std::exp(-dampingFraction * natural * seconds);
    // The sine term makes the spring start with zero speed.
    return 1 - decay * (std::cos(damped * seconds) + dampingFraction * natural / damped * std::sin(damped * seconds));
}

// Comes to 619 ms with the constants above.
int RowAnimation::durationMs()
{
    // The displacement never exceeds its envelope, which falls below the tolerance here.
    static const int ms = int(std::ceil(1000 * std::log((1 + dampingFraction * natural / damped) / restTolerance)
                                        / (dampingFraction * natural)));
    return ms;
}

bool RowAnimation::animates(qsizetype shownRows, qsizetype changed, bool sameSidebar, bool expanding)
{
    return sameSidebar && !expanding && shownRows > 0 && changed <= maxChangedRows;
}

RowAnimation::RowAnimation(QObject *parent) : QObject(parent), m_timer(new QVariantAnimation(this))
{
    // Values run from 0 to the duration, so each one is the elapsed milliseconds.
    m_timer->setStartValue(0);
    m_timer->setEndValue(durationMs());
    m_timer->setDuration(durationMs());
    connect(m_timer, &QVariantAnimation::valueChanged, this, [this](const QVariant &ms) { setElapsed(ms.toInt()); });
    connect(m_timer, &QVariantAnimation::finished, this, &RowAnimation::stop);
}

void RowAnimation::start(QHash<QString, QRectF> before, QList<Leaving> leaving, QSet<QString> entering)
{
    m_timer->stop();
    m_before = std::move(before);
    m_leaving = std::move(leaving);
    m_entering = std::move(entering);
    m_progress = 0;
    // Set before the timer starts, since values arriving while inactive are ignored.
    m_active = true;
    m_timer->start();
    emit frame();
}

void RowAnimation::stop()
{
    // Cleared first, so a repeated stop emits nothing.
    const bool was = std::exchange(m_active, false);
    m_timer->stop();
    m_before.clear();
    m_leaving.clear();
    m_entering.clear();
    m_progress = 1;
    if (was) {
        emit frame();
        emit finished();
    }
}

bool RowAnimation::isRunning() const
{
    return m_active;
}

void RowAnimation::setElapsed(int ms)
{
    if (!m_active)
        return;
    // Ends at exactly 1, which the formula only approaches.
    m_progress = ms >= durationMs() ? 1 : springProgress(ms / 1000.0);
    emit frame();
}

qreal RowAnimation::offset(const QString &id, qreal laidOutTop) const
{
    const auto it = m_before.constFind(id);
    if (it == m_before.cend())
        return 0;
    // Old top 100, new top 160, progress 0.25: offset -45, drawn at 115.
    return (it->top() - laidOutTop) * (1 - m_progress);
}

qreal RowAnimation::grown(const QString &id) const
{
    // Clamped because the spring overshoots 1.
    return m_entering.contains(id) ? qBound<qreal>(0, m_progress, 1) : 1;
}
