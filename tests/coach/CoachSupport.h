#pragma once

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <vector>

#include "coach/CoachTimers.h"
#include "platform/Clock.h"

// The coach's timers on a virtual clock: advancing runs what falls due, in order, with the shared
// clock set to each moment, so hours of rest and seconds of celebration cost nothing.
class VirtualTimers final : public CoachTimers
{
public:
    explicit VirtualTimers(QDateTime epoch) : m_epoch(std::move(epoch)) { Clock::setFixedNow(m_epoch); }

    Ticket after(double seconds, std::function<void()> work) override
    {
        m_items.push_back({m_now + seconds, ++m_last, std::move(work)});
        return m_last;
    }
    void cancel(Ticket ticket) override
    {
        std::erase_if(m_items, [ticket](const Item &i) { return i.ticket == ticket; });
    }

    void advance(double seconds)
    {
        const double target = m_now + seconds;
        for (;;) {
            auto next = std::min_element(m_items.begin(), m_items.end(), [](const Item &a, const Item &b) {
                return a.due != b.due ? a.due < b.due : a.ticket < b.ticket;
            });
            if (next == m_items.end() || next->due > target + 1e-9)
                break;
            Item item = std::move(*next);
            m_items.erase(next);
            setNow(item.due);
            item.work();
        }
        setNow(target);
    }
    double now() const { return m_now; }

private:
    struct Item
    {
        double due;
        Ticket ticket;
        std::function<void()> work;
    };
    void setNow(double t)
    {
        m_now = t;
        Clock::setFixedNow(m_epoch.addMSecs(qint64(t * 1000)));
    }

    QDateTime m_epoch;
    double m_now = 0;
    Ticket m_last = 0;
    std::vector<Item> m_items;
};
