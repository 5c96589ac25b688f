#pragma once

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

} // namespace VellTest
