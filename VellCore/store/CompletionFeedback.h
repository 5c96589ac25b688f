#pragma once

#include <functional>

// What happens when the user ticks a to-do off: the coach hears of it, and the completion sound
// plays unless the "completionSound" preference holds false. The sound player and the coach
// install themselves here when they exist.
class CompletionFeedback
{
public:
    static void done();

    static void setSoundPlayer(std::function<void()> play);
    static void setCoachListener(std::function<void()> listener);
};
