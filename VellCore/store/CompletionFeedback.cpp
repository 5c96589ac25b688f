#include "store/CompletionFeedback.h"

#include "keys/ShortcutTable.h"
#include "platform/CurrentEvent.h"
#include "platform/Defaults.h"
#include "platform/SoundClip.h"
#include "theme/Prefs.h"

namespace {
std::function<void()> &soundPlayer()
{
    static std::function<void()> play;
    return play;
}

CompletionFeedback::Coach &coach()
{
    static CompletionFeedback::Coach c;
    return c;
}

void playClip()
{
    // One clip, loaded once: ticks in quick succession restart it instead of layering copies.
    static auto *clip = new SoundClip(QStringLiteral(":/sounds/Complete.wav"), 0.7);
    clip->play();
}
} // namespace

bool CompletionFeedback::soundOn()
{
    return Defaults::standard().boolean(Prefs::completionSound).value_or(PrefDefault::completionSound);
}

void CompletionFeedback::done()
{
    if (coach().event)
        coach().event(QStringLiteral("todoCompleted"));
    // The event above is sent however the to-do was completed; the command is reported just for a
    // click or a key.
    const CurrentEvent::Kind input = CurrentEvent::kind();
    if (coach().used && (input == CurrentEvent::Kind::leftMouse || input == CurrentEvent::Kind::key))
        coach().used(QStringLiteral("tick"), input == CurrentEvent::Kind::key, QStringLiteral("Tick a to-do"),
                     ShortcutTable::keyCaps(QStringLiteral("qToggleDone:")));
    if (soundOn())
        playSound();
}

void CompletionFeedback::playSound()
{
    // Calling an empty std::function throws, so an unset player falls through to the clip.
    if (soundPlayer())
        soundPlayer()();
    else
        playClip();
}

void CompletionFeedback::setCoach(Coach c)
{
    coach() = std::move(c);
}

void CompletionFeedback::setSoundPlayer(std::function<void()> play)
{
    soundPlayer() = std::move(play);
}
