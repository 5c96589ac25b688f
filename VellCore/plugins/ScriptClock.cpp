#include "plugins/ScriptClock.h"

#include "platform/Workers.h"

ScriptClock::ScriptClock() = default;

ScriptClock::~ScriptClock()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.reset();
}

void ScriptClock::begin(QJSEngine *engine, int ms)
{
    if (!m_thread && !Workers::stopping()) {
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
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back({engine, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), false});
        m_lastCall = std::chrono::steady_clock::now();
        // A watch that is timing already reaches this deadline by itself: calls come in bursts (an
        // event to every plug-in), and waking the watch for each would cost more than the call.
        wake = m_asleep;
    }
    if (wake)
        m_changed.notify_all();
}

bool ScriptClock::end()
{
    Entry entry;
    {
        std::lock_guard lock(m_lock);
        Q_ASSERT(!m_calls.empty());
        entry = m_calls.back();
        m_calls.pop_back();
        // An outer call still running in the same engine keeps it stopped until it returns too.
        const bool outerStopped = std::any_of(m_calls.begin(), m_calls.end(),
                                              [&](const Entry &e) { return e.engine == entry.engine && e.fired; });
        if (entry.fired && !outerStopped)
            entry.engine->setInterrupted(false);
    }
    return entry.fired;
}

void ScriptClock::watch()
{
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (const Entry &e : m_calls)
            if (!e.fired)
                next = std::min(next, e.deadline);
        if (next == std::chrono::steady_clock::time_point::max()) {
            if (now - m_lastCall > idleAfter) {
                m_asleep = true;
                m_changed.wait(lock);
                m_asleep = false;
                continue;
            }
            // Awake a little longer for the next call of a burst.
            m_changed.wait_until(lock, m_lastCall + idleAfter);
            continue;
        }
        if (next > now) {
            m_changed.wait_until(lock, next);
            continue;
        }
        // The outermost late call and everything inside it.
        for (size_t i = 0; i < m_calls.size(); ++i) {
            if (m_calls[i].fired || m_calls[i].deadline > now)
                continue;
            for (size_t j = i; j < m_calls.size(); ++j) {
                m_calls[j].fired = true;
                m_calls[j].engine->setInterrupted(true);
            }
            break;
        }
    }
}
