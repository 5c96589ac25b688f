#pragma once

#include <QString>

namespace testing {
class TestEventListener;
}

// How the test main gives each test a fresh start; tests themselves use TestSupport.h.
namespace VellTest {

// Makes a new private home with its XDG folders and points the process's variables at it.
// Empty when no folder could be made.
QString enterNewHome();
// Taken after the test main's own changes: each test, and each test run again alone, starts with it.
void keepStartingEnvironment();
// Every home made, gone at the end of the process.
void removeHomes();
// Before each test: the starting environment, a new home, the settings read there, and every
// reset given to beforeEachTest().
testing::TestEventListener *freshStarts();

} // namespace VellTest
