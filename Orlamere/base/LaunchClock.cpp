/*
 * Measures the time since the first `start`; later calls leave the running clock alone, so
 * readings share one origin.
 */
#include "base/LaunchClock.h"

#include <QElapsedTimer>

namespace {
QElapsedTimer &launchClock()
{
    static QElapsedTimer clock;
    return clock;
}
} // namespace

void LaunchClock::start()
{
    if (!launchClock().isValid())
        launchClock().start();
}

double LaunchClock::milliseconds()
{
    return launchClock().isValid() ? launchClock().nsecsElapsed() / 1e6 : 0.0;
}
