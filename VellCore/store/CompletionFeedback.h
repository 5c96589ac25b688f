#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// What happens when the user ticks a to-do off: the coach hears of it (and of the "tick" command
// when a click or a key did it), and the completion sound plays unless "completionSound" holds
// false. Main thread.
class CompletionFeedback
{
public:
    // Where the coach listens, once it exists.
    struct Coach
    {
        std::function<void(const QString &event)> event;
        std::function<void(const QString &command, bool keyboard, const QString &shortcutTitle,
                           const QStringList &keys)>
            used;
    };

    static void done();
    // The completion sound alone (restarted when still playing), whatever the setting says.
    static void playSound();
    // Read afresh each time: only a stored false silences the sound.
    static bool soundOn();

    static void setCoach(Coach coach);
    // Stands in for the bundled sound (tests count plays with it); empty restores the sound.
    static void setSoundPlayer(std::function<void()> play);
};
