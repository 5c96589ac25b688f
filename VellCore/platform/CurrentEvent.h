#pragma once

// The user input the application is handling right now, for code that acts differently when it
// runs because of a click or a key than when a timer or another program made it run. An input
// event counts as current from its arrival until the event loop's next turn. Main thread.
namespace CurrentEvent {

enum class Kind { none, leftMouse, key, otherInput };

Kind kind();
// Starts watching; done once, when the application object exists.
void install();

} // namespace CurrentEvent
