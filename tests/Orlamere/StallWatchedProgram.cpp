// The window's tests run under the stall watch: a test during which the main thread stalls fails.
#include "StallWatched.h"

namespace {
const bool watched = VellTest::watchStalls();
} // namespace
