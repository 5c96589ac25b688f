#pragma once

#include <QJSEngine>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class WorkerThread;

// The limits of one call into a plug-in's script, in the helper process that runs it: its time,
// and the memory the helper holds. The helper's thread is busy while the script runs, so a thread
// of its own watches both and interrupts the engine (the one engine call that is safe from another
// thread). A script that doesn't come back to the engine once interrupted (one long native step)
// ends the helper after a grace time; time spent waiting for the host's answer to the script's own
// request doesn't count there, as the host may be busy.
class ScriptClock
{
public:
    enum class Stop {
        none,
        time,
        memory,
    };

    ScriptClock();
    ~ScriptClock();
    ScriptClock(const ScriptClock &) = delete;
    ScriptClock &operator=(const ScriptClock &) = delete;

    // `engine` may be interrupted after `ms`, or once the helper holds more than its memory
    // limit, until end(); end() answers why it was, and lets the engine run scripts again. Calls
    // don't nest.
    void begin(QJSEngine *engine, int ms);
    Stop end();
    // Around a wait for the host, inside a call.
    void setWaiting(bool waiting);

    // How often the helper's memory is looked at while a script runs.
    static constexpr std::chrono::milliseconds memoryLook{10};
    // How long an interrupted script has to stop before the helper ends.
    static constexpr std::chrono::milliseconds grace{2000};
    // The helper's resident memory, in bytes; 0 when it can't be read.
    static qint64 resident();

private:
    void watch();

    std::mutex m_lock;
    std::condition_variable m_changed;
    QJSEngine *m_engine = nullptr; // while a call runs
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_firedAt;
    Stop m_fired = Stop::none;
    bool m_waiting = false;
    bool m_quit = false;
    std::unique_ptr<WorkerThread> m_thread; // last, so it is joined before what it uses goes
};
