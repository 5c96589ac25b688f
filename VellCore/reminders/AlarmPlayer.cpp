/*
 * Plays a sound through one clip per sound, made on first use and kept, or through the beep when
 * the sound has no file. preview() and ring() both begin with stop(), so during a ring m_player is
 * the clip in use and null means the beep; the timer repeats whichever it is.
 */
#include "AlarmPlayer.h"

#include "platform/Platform.h"
#include "platform/SoundClip.h"

AlarmPlayer &AlarmPlayer::shared()
{
    static auto *player = new AlarmPlayer;
    return *player;
}

AlarmPlayer::AlarmPlayer(QObject *parent) : QObject(parent)
{
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        if (--m_remaining < 0) {
            m_repeat.stop();
            return;
        }
        if (m_player) {
            m_player->play();
            emit rang(m_sound);
        } else {
            playOnce(m_sound);
        }
    });
}

AlarmPlayer::~AlarmPlayer() = default;

void AlarmPlayer::playOnce(AlarmSound sound)
{
    const auto location = sound.fileLocation();
    if (!location) {
        // The system sound, or a build without the file: the bundled beep.
        Platform::beep();
        emit rang(sound);
        return;
    }
    SoundClip *&clip = m_clips[sound.value()];
    if (!clip)
        clip = new SoundClip(*location, 1.0, this);
    m_player = clip;
    clip->play();
    emit rang(sound);
}

void AlarmPlayer::preview(AlarmSound sound)
{
    stop();
    m_sound = sound;
    playOnce(sound);
}

void AlarmPlayer::ring(AlarmSound sound, int times, double every)
{
    preview(sound); // stops whatever rang before
    // The first play is already done. With 3 times this is 2: two ticks play, at 1 and 0, and the
    // third reaches -1 and stops the timer, so isRinging() holds for one interval past the last
    // play.
    m_remaining = times - 1;
    if (m_remaining < 1)
        return;
    m_repeat.start(int(std::max(0.0, every) * 1000));
}

void AlarmPlayer::stop()
{
    m_repeat.stop();
    if (m_player)
        m_player->stop();
    m_player = nullptr;
}

bool AlarmPlayer::isPlaying() const
{
    return m_player && m_player->isPlaying();
}
