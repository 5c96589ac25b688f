#pragma once

#include <QMutex>
#include <functional>
#include <map>
#include <memory>

#include "sync/SyncStatus.h"

// The current sync status and those who follow it. A follower hears the current status at once,
// then every status sent, on the thread that sends it (a pass's thread); moving it to the main
// thread is the follower's business. Safe on any thread.
class SyncStatusSubject
{
public:
    using Follower = std::function<void(const SyncStatus &status)>;

    // Keeps a follower hearing while it lives; dropping or cancelling it ends that.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { cancel(); }

        void cancel();

    private:
        friend class SyncStatusSubject;
        struct State;
        Subscription(std::weak_ptr<State> state, int id) : m_state(std::move(state)), m_id(id) { }
        std::weak_ptr<State> m_state;
        int m_id = 0;
    };

    SyncStatusSubject();

    SyncStatus value() const;
    // Changes the current status and tells every follower of the whole new value.
    void update(const std::function<void(SyncStatus &status)> &change);
    [[nodiscard]] Subscription subscribe(Follower follower);

private:
    std::shared_ptr<Subscription::State> m_state;
};
