#pragma once

#include <QJSEngine>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class WorkerThread;

// The time limit of scripts. The main thread is busy while a script runs, so a thread of its own
// watches the deadline and interrupts the engine (the one engine call that is safe from another
// thread). Calls nest (a script's call can reach another plug-in's listener): a stopped call stops
// every call made inside it too. The thread is made with the first call, so a start without
// plug-ins makes none.
class ScriptClock
{
public:
    ScriptClock();
    ~ScriptClock();
    ScriptClock(const ScriptClock &) = delete;
    ScriptClock &operator=(const ScriptClock &) = delete;

    // Main thread. `engine` may be interrupted after `ms` until end(); end() answers whether it
    // was, and lets the engine run scripts again.
    void begin(QJSEngine *engine, int ms);
    bool end();

private:
    struct Entry
    {
        QJSEngine *engine = nullptr;
        std::chrono::steady_clock::time_point deadline;
        bool fired = false;
    };
    void watch();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Entry> m_calls; // innermost last
    bool m_quit = false;
    bool m_asleep = false; // waiting without a deadline: a new call must wake it
    std::chrono::steady_clock::time_point m_lastCall;
    static constexpr std::chrono::seconds idleAfter{2};
    std::unique_ptr<WorkerThread> m_thread; // last, so it is joined before what it uses goes
};
