#pragma once

#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>

namespace VellTest {

// Puts this program's tests under the stall watch: a test during which the main thread gives its
// event loop no turn for longer than the bound (250 ms; TOBU_STALL_WATCH sets another, 0 none)
// fails with the main thread's stack. A program opts in from a static initialiser of its own:
//   static const bool watched = VellTest::watchStalls();
bool watchStalls();

// The listener that does it, when this program opted in and the build's timing is the release
// build's (the sanitizers slow every step several times over); none otherwise. Made after the
// application object.
testing::TestEventListener *stallWatch();

// For a test of a program that isn't watched as a whole: while it lives, the main thread is
// watched, and a stall past 250 ms fails the test. In a watched program it leaves the watch to
// the program's.
class NoStalls
{
public:
    NoStalls();
    ~NoStalls();
    NoStalls(const NoStalls &) = delete;
    NoStalls &operator=(const NoStalls &) = delete;

private:
    bool m_watching = false;
    QMutex m_lock;
    QStringList m_stalls;
};

} // namespace VellTest
