/*
 * Runs delayed work on single-shot Qt timers, each held in a hash under its ticket. Firing and
 * cancelling both take the entry out, so whichever comes second finds nothing to do.
 */
#include "coach/CoachTimers.h"

#include <QHash>
#include <QObject>
#include <QTimer>

namespace {
class MainThreadTimers final : public CoachTimers
{
public:
    ~MainThreadTimers() override { qDeleteAll(m_timers); }

    Ticket after(double seconds, std::function<void()> work) override
    {
        // Counting up first makes the first ticket 1, which leaves 0 free to mean none.
        const Ticket ticket = ++m_last;
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // deleteLater, because the timer is still emitting and owns this lambda, `work` included.
        QObject::connect(timer, &QTimer::timeout, [this, ticket, work = std::move(work)] {
            // The timer goes before the work runs: the work may schedule or cancel others.
            if (QTimer *done = m_timers.take(ticket))
                done->deleteLater();
            work();
        });
        m_timers.insert(ticket, timer);
        timer->start(std::chrono::milliseconds(qRound64(seconds * 1000.0)));
        return ticket;
    }

    void cancel(Ticket ticket) override
    {
        if (QTimer *timer = m_timers.take(ticket)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QHash<Ticket, QTimer *> m_timers;
    Ticket m_last = 0;
};
} // namespace

std::unique_ptr<CoachTimers> CoachTimers::mainThread()
{
    return std::make_unique<MainThreadTimers>();
}
