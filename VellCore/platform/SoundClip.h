#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QSoundEffect;

// One short sound of the application's own (a resource such as ":/sounds/Complete.wav"), loaded
// on first use and kept. Playing it again restarts it instead of layering a second copy. Where
// the machine has no audio output it plays silently. Main thread.
class SoundClip : public QObject
{
    Q_OBJECT
public:
    explicit SoundClip(const QString &resource, double volume = 1.0, QObject *parent = nullptr);
    ~SoundClip() override;

    const QString &resource() const { return m_resource; }
    // False when the resource is missing: nothing would play.
    bool isAvailable() const;
    void play();
    void stop();
    bool isPlaying() const;

    static bool exists(const QString &resource);
    // Waits, up to the timeout, for every clip still loading its sound. Call before leaving the
    // process: Qt Multimedia's shared sample cache deadlocks in its exit-time destructor while a
    // sound is still loading.
    static void settleLoading(int timeoutMs);
    static bool anyLoading();
    // The bundled beep (the desktop's own bell is silent on Wayland).
    static void beep();
    // A copy of the resource in the cache folder, for programs that take a file (the
    // notification server); nothing when it can't be written.
    static std::optional<QString> fileFor(const QString &resource);

private:
    QString m_resource;
    double m_volume;
    QSoundEffect *m_effect = nullptr;
};
