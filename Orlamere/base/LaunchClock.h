#pragma once

// The launch clock: started once when the application is created; the timing log measures the
// first painted list and to-dos from it.
namespace LaunchClock {
void start();
// 0 before the clock started.
double milliseconds();
} // namespace LaunchClock
