#include "StallWatched.h"

#include <QList>
#include <QMutex>
#include <chrono>

#include "platform/StallWatch.h"

namespace {

bool &optedIn()
{
    static bool on = false;
    return on;
}

class StallListener final : public testing::EmptyTestEventListener
{
public:
    explicit StallListener(std::chrono::milliseconds bound) : m_bound(bound) { }

    bool start()
    {
        return StallWatch::start(m_bound, [this](const StallWatch::Stall &stall) {
            QMutexLocker locker(&m_lock);
            m_stalls.append(stall);
        });
    }

    void OnTestStart(const testing::TestInfo &) override
    {
        {
            QMutexLocker locker(&m_lock);
            m_stalls.clear();
        }
        StallWatch::arm();
    }

    // Runs before the result is printed (listeners hear of a test's end in the reverse order of
    // its start, and this one is added last), so a stall fails the test it happened in.
    void OnTestEnd(const testing::TestInfo &) override
    {
        StallWatch::disarm();
        QList<StallWatch::Stall> stalls;
        {
            QMutexLocker locker(&m_lock);
            stalls.swap(m_stalls);
        }
        for (const StallWatch::Stall &stall : std::as_const(stalls))
            ADD_FAILURE() << StallWatch::describe(stall, m_bound).toStdString();
    }

private:
    const std::chrono::milliseconds m_bound;
    QMutex m_lock;
    QList<StallWatch::Stall> m_stalls;
};

} // namespace

namespace VellTest {

bool watchStalls()
{
    optedIn() = true;
    return true;
}

testing::TestEventListener *stallWatch()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers every step takes several times as long: the bound is the release
    // build's, and what it holds is timed there.
    return nullptr;
#else
    if (!optedIn())
        return nullptr;
    bool set = false;
    const int ms = qEnvironmentVariableIntValue("TOBU_STALL_WATCH", &set);
    if (set && ms <= 0)
        return nullptr;
    auto *listener = new StallListener(std::chrono::milliseconds(set ? ms : 250));
    if (!listener->start()) {
        delete listener;
        return nullptr;
    }
    return listener;
#endif
}

} // namespace VellTest
