/*
 * Watches a running script from a second thread and interrupts it when its time or memory runs
 * out. `begin()` hands over the engine and the deadline, `watch()` fires at most once for that
 * call, and `end()` takes the engine back with the reason. The state they share is touched only
 * under `m_lock`.
 */
#include "pluginrunner/ScriptClock.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Workers.h"
#include "pluginrunner/PluginWire.h"

ScriptClock::ScriptClock()
{
    // Started in the body, as `watch()` uses the other members at once.
    m_thread = std::make_unique<WorkerThread>(
        QStringLiteral("plugin script clock"), [this] { watch(); },
        [this] {
            {
                std::lock_guard lock(m_lock);
                m_quit = true;
            }
            m_changed.notify_all();
        });
}

ScriptClock::~ScriptClock()
{
    {
        // Set under the lock, or the wake-up could fall between the loop's check and its wait and
        // be lost.
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.reset();
}

qint64 ScriptClock::resident()
{
    // The second number of statm is the resident size in pages; read with plain calls, as this
    // runs every few milliseconds beside the script.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // "1200 300 90" is read from the first space on: 300 pages, or 1228800 bytes with pages of
    // 4096.
    const char *p = text;
    while (*p && *p != ' ')
        ++p;
    return std::strtoll(p, nullptr, 10) * qint64(::sysconf(_SC_PAGESIZE));
}

void ScriptClock::begin(QJSEngine *engine, int ms)
{
    {
        std::lock_guard lock(m_lock);
        Q_ASSERT(!m_engine);
        m_engine = engine;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_fired = Stop::none;
        m_waiting = false;
    }
    m_changed.notify_all();
}

ScriptClock::Stop ScriptClock::end()
{
    // Under the lock, so the watcher can't interrupt the engine after it was taken back.
    std::lock_guard lock(m_lock);
    const Stop fired = m_fired;
    if (fired != Stop::none)
        m_engine->setInterrupted(false);
    m_engine = nullptr;
    m_fired = Stop::none;
    return fired;
}

void ScriptClock::setWaiting(bool waiting)
{
    std::lock_guard lock(m_lock);
    m_waiting = waiting;
    // The grace time starts again once the answer is in: the script gets it whole to stop.
    if (!waiting && m_fired != Stop::none)
        m_firedAt = std::chrono::steady_clock::now();
}

void ScriptClock::watch()
{
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        if (!m_engine) {
            m_changed.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_fired != Stop::none) {
            if (!m_waiting && now - m_firedAt > grace)
                ::_exit(PluginWire::stuckExit);
            m_changed.wait_for(lock, memoryLook * 10);
            continue;
        }
        Stop fire = Stop::none;
        // Time is asked first, so it is the reason given when both limits are passed.
        if (now >= m_deadline)
            fire = Stop::time;
        else if (resident() > PluginWire::memoryLimit)
            fire = Stop::memory;
        if (fire == Stop::none) {
            // With 4 ms left it sleeps 4, not 10.
            m_changed.wait_until(lock, std::min(m_deadline, now + memoryLook));
            continue;
        }
        m_fired = fire;
        m_firedAt = now;
        m_engine->setInterrupted(true);
    }
}
