#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include "reminders/AlarmSound.h"

class SoundClip;

// The one player of alarm sounds: a single preview, or a ring repeated at a fixed interval until
// it has played the given number of times or is stopped. Main thread.
class AlarmPlayer : public QObject
{
    Q_OBJECT
public:
    static AlarmPlayer &shared();
    explicit AlarmPlayer(QObject *parent = nullptr);
    ~AlarmPlayer() override;

    // Stops whatever rings and plays the sound once.
    void preview(AlarmSound sound);
    // Plays `times` times in all (once when 1 or less): at once, then every `every` seconds.
    void ring(AlarmSound sound, int times, double every);
    void stop();

    bool isRinging() const { return m_repeat.isActive(); }
    bool isPlaying() const;

signals:
    // Each time a sound starts, the beep of the system sound included.
    void rang(AlarmSound sound);

private:
    void playOnce(AlarmSound sound);

    QHash<int, SoundClip *> m_clips;
    SoundClip *m_player = nullptr;
    AlarmSound m_sound;
    QTimer m_repeat;
    int m_remaining = 0;
};
