#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

// Where the coach's delayed steps wait: the real one runs them on the main thread's event loop;
// tests step a virtual clock instead, so the coach's seconds and hours cost no waiting.
class CoachTimers
{
public:
    using Ticket = quint64;

    virtual ~CoachTimers() = default;
    // Runs the work once, the given number of seconds from now. Never 0.
    virtual Ticket after(double seconds, std::function<void()> work) = 0;
    // Forgets a ticket's work; a ticket that already ran or was cancelled is ignored.
    virtual void cancel(Ticket ticket) = 0;

    // Single-shot timers on the calling (main) thread.
    static std::unique_ptr<CoachTimers> mainThread();
};
