#pragma once

// A speech engine of the test's own. The voice calls it on its speech thread, so what it was told
// is kept under a lock, and the test waits for it. It can be held: a call then waits until the
// test lets it go, as a speech service that doesn't answer keeps its caller waiting.
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>

#include "TestSupport.h"
#include "kitchen/StepVoice.h"

class SpokenLog
{
public:
    void add(const QString &line)
    {
        std::lock_guard locker(m_lock);
        m_lines << line;
    }
    QStringList lines() const
    {
        std::lock_guard locker(m_lock);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard locker(m_lock);
        m_lines.clear();
    }
    // Spins the event loop until the engine was told exactly `expected`.
    bool reaches(const QStringList &expected) const
    {
        return VellTest::waitFor([&] { return lines() == expected; });
    }

    // Spins the event loop until the engine was told `line`, once or more, and nothing else: the
    // voice may be stopped twice on closing (the view stops it, then the voice itself as it goes),
    // and the speech thread may carry the two out as one or as two.
    bool reachesOnly(const QString &line) const
    {
        return VellTest::waitFor([&] {
            const QStringList told = lines();
            return !told.isEmpty() && told.count(line) == told.size();
        });
    }

    // While held, every call waits in the engine.
    void hold()
    {
        std::lock_guard locker(m_lock);
        m_held = true;
    }
    void release()
    {
        std::lock_guard locker(m_lock);
        m_held = false;
        m_free.notify_all();
    }
    void waitWhileHeld()
    {
        std::unique_lock locker(m_lock);
        ++m_waiting;
        m_free.wait(locker, [this] { return !m_held; });
        --m_waiting;
    }
    bool someoneWaits() const
    {
        std::lock_guard locker(m_lock);
        return m_waiting > 0;
    }

private:
    // The standard library's: a race detector sees through them, as it can't through Qt's.
    mutable std::mutex m_lock;
    std::condition_variable m_free;
    QStringList m_lines;
    bool m_held = false;
    int m_waiting = 0;
};

// Holds the engine's calls while it lives.
struct HeldVoice
{
    explicit HeldVoice(SpokenLog &log) : log(log) { log.hold(); }
    ~HeldVoice() { log.release(); }
    SpokenLog &log;
};

// The desktop's speech dispatcher as a test starts it on demand (in the test's runtime folder): it
// would outlive the test, so it is ended when this goes.
struct SpawnedSpeechService
{
    ~SpawnedSpeechService()
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QFile pidFile(runtime + "/speech-dispatcher/pid/speech-dispatcher.pid");
        if (runtime.isEmpty() || !pidFile.open(QIODevice::ReadOnly))
            return;
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Only the dispatcher of this test's own folder. It keeps nothing worth a clean end, and one
        // told to end while it starts may not hear it.
        if (pid > 0 && command.open(QIODevice::ReadOnly) && command.readAll().contains(runtime.toUtf8()))
            ::kill(pid_t(pid), SIGKILL);
    }
};

struct ScriptedVoice : StepVoice::Engine
{
    std::shared_ptr<SpokenLog> log;
    QList<QLocale> installed{QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)};

    explicit ScriptedVoice(std::shared_ptr<SpokenLog> log) : log(std::move(log)) { }
    void stop() override
    {
        log->waitWhileHeld();
        log->add("stop");
    }
    void say(const QString &text, const std::optional<QLocale> &voice) override
    {
        log->waitWhileHeld();
        log->add(text + " @" + (voice ? QLocale::languageToCode(voice->language()) : QString("default")));
    }
    QList<QLocale> voices() const override { return installed; }
};
