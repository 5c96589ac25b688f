/*
 * Serves the time and the zone from one mutex-guarded state whose source and zone can be replaced.
 * now() locks on each call, while timeZone() answers from a per-thread copy and uses a generation
 * counter to see when it is stale. A change of zone must therefore bump the counter under the
 * lock.
 */
#include "platform/Clock.h"

#include <QMutex>
#include <atomic>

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

// Every date read on a background scan asks for the zone: each thread keeps its own copy and
// takes the lock only after the zone was changed.
std::atomic<int> g_zoneGeneration{0};

struct ZoneCache
{
    // Differs from the counter's starting 0, so a thread's first call fills its copy.
    int generation = -1;
    QTimeZone zone;
};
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
    // Called outside the lock, because a source that uses Clock itself would block on the
    // non-recursive mutex.
    const QDateTime moment = source ? source() : QDateTime::currentDateTimeUtc();
    return moment.toTimeZone(zone);
}

QTimeZone Clock::timeZone()
{
    thread_local ZoneCache cache;
    const int generation = g_zoneGeneration.load(std::memory_order_acquire);
    if (cache.generation != generation) {
        auto &s = state();
        QMutexLocker lock(&s.mutex);
        cache.zone = s.zone;
        cache.generation = g_zoneGeneration.load(std::memory_order_relaxed);
    }
    return cache.zone;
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
    g_zoneGeneration.fetch_add(1, std::memory_order_release);
}

void Clock::reset()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.source = nullptr;
    s.zone = QTimeZone::systemTimeZone();
    g_zoneGeneration.fetch_add(1, std::memory_order_release);
}
