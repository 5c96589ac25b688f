#include "Clock.h"

#include <QMutex>

namespace {
struct ClockState
{
    QMutex mutex;
    std::function<QDateTime()> source;
    QTimeZone zone = QTimeZone::systemTimeZone();
};

ClockState &state()
{
    static ClockState s;
    return s;
}
} // namespace

QDateTime Clock::now()
{
    auto &s = state();
    std::function<QDateTime()> source;
    QTimeZone zone;
    {
        QMutexLocker lock(&s.mutex);
        source = s.source;
        zone = s.zone;
    }
    const QDateTime moment = source ? source() : QDateTime::currentDateTimeUtc();
    return moment.toTimeZone(zone);
}

QTimeZone Clock::timeZone()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    return s.zone;
}

void Clock::setNow(std::function<QDateTime()> source)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.source = std::move(source);
}

void Clock::setFixedNow(const QDateTime &moment)
{
    setNow([moment] { return moment; });
}

void Clock::setTimeZone(const QTimeZone &zone)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.zone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

void Clock::reset()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.source = nullptr;
    s.zone = QTimeZone::systemTimeZone();
}
