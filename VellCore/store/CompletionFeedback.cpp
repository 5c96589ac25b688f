#include "store/CompletionFeedback.h"

#include "platform/Defaults.h"
#include "theme/Prefs.h"

namespace {
std::function<void()> &soundPlayer()
{
    static std::function<void()> play;
    return play;
}

std::function<void()> &coachListener()
{
    static std::function<void()> listener;
    return listener;
}
} // namespace

void CompletionFeedback::done()
{
    if (coachListener())
        coachListener()();
    // Only a stored false silences it: a missing or odd value keeps the default.
    const bool soundOn = Defaults::standard().boolean(Prefs::completionSound).value_or(PrefDefault::completionSound);
    if (soundOn && soundPlayer())
        soundPlayer()();
}

void CompletionFeedback::setSoundPlayer(std::function<void()> play)
{
    soundPlayer() = std::move(play);
}

void CompletionFeedback::setCoachListener(std::function<void()> listener)
{
    coachListener() = std::move(listener);
}
